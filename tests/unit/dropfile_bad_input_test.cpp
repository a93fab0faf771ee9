// Drop files that are damaged or hostile: every reader either fails or gives what its rules produce,
// never reads or writes outside a buffer, and a write-back is always a whole file.
#include <gmock/gmock.h>

#include "tests/unit/dropfile_support.hpp"

#include <cstring>
#include <random>
#include <utility>

namespace {

using namespace dropfile_test;

const char* const format_names[] = {"DORINFO1.DEF", "CALLINFO.BBS", "DOOR.SYS",
                                    "CHAIN.TXT",    "SFDOORS.DAT",  "DOOR32.SYS"};

template <size_t N>
void expect_ended(const char (&field)[N], const char* what) {
    EXPECT_LT(strnlen(field, N), N) << what;
}

void expect_texts_ended(const DoorControl& c) {
    expect_ended(c.system_name, "system_name");
    expect_ended(c.sysop_name, "sysop_name");
    expect_ended(c.user_name, "user_name");
    expect_ended(c.user_location, "user_location");
    expect_ended(c.user_password, "user_password");
    expect_ended(c.user_home_phone, "user_home_phone");
    expect_ended(c.user_data_phone, "user_data_phone");
    expect_ended(c.user_alias, "user_alias");
    expect_ended(c.user_comment, "user_comment");
    expect_ended(c.login_time, "login_time");
    expect_ended(c.chain_line4, "chain_line4");
    expect_ended(c.user_last_date, "user_last_date");
}

class DropfileBadInput : public DropfileFixture {
  protected:
    // The lines a writer gives for the format read: fewest and most (SFDOORS.DAT has an optional 33rd).
    static std::pair<size_t, size_t> expected_line_counts() {
        switch (door_control.info_type) {
            case InfoType::door_sys_5:
                return {5, 5};
            case InfoType::door_sys_31:
                return {31, 31};
            case InfoType::door_sys_52:
                return {52, 52};
            case InfoType::chain_txt:
                return {30, 30};
            default:
                return {32, 33};
        }
    }

    // Reads `contents` under each format's name; where the read succeeds, writes back and checks the
    // file is whole and alone. The names under which the read succeeded go to `read` when given.
    void run_all_formats(const std::string& contents, const char* what, std::vector<std::string>* read = nullptr) {
        for (const char* name : format_names) {
            SCOPED_TRACE(std::string(what) + " as " + name);
            fs::remove_all(directory() / "case");
            fs::create_directories(directory() / "case");
            fs::path path = directory() / "case" / name;
            write_file(path, contents);
            door_control = DoorControl{};
            if (!read_named(path)) continue;
            if (read) read->push_back(name);
            expect_texts_ended(door_control);
            dropfile_write_back();
            std::string written = read_file(path);
            bool rewritten =
                door_control.info_type == InfoType::door_sys_5 || door_control.info_type == InfoType::door_sys_31 ||
                door_control.info_type == InfoType::door_sys_52 || door_control.info_type == InfoType::chain_txt ||
                door_control.info_type == InfoType::sfdoors_dat;
            if (!rewritten) {
                EXPECT_EQ(written, contents);
                continue;
            }
            // A file whose last line ended goes back whole: every line the format writes, each ended.
            if (contents.back() == '\n') {
                ASSERT_FALSE(written.empty());
                EXPECT_EQ(written.back(), '\n');
                auto [fewest, most] = expected_line_counts();
                size_t lines = split_lines(written).size();
                EXPECT_TRUE(lines >= fewest && lines <= most) << lines << " lines: " << written.substr(0, 200);
            }
            size_t entries = 0;
            for (const auto& entry : fs::directory_iterator(directory() / "case")) {
                (void)entry;
                ++entries;
            }
            EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
        }
    }
};

TEST_F(DropfileBadInput, EmptyFileFailsEveryFormat) {
    for (const char* name : format_names) {
        write_file(directory() / name, "");
        EXPECT_FALSE(read_named(directory() / name)) << name;
        fs::remove(directory() / name);
    }
}

TEST_F(DropfileBadInput, VeryLongLines) {
    std::vector<std::string> lines(60, std::string(10000, 'A'));
    run_all_formats(join_lines(lines), "10,000-character lines");
    run_all_formats(join_lines(lines, "\r\n"), "10,000-character CRLF lines");
    // A long-form DOOR.SYS whose every line is long: each splits into many lines and the file still reads.
    lines[0] = "COM1:";
    std::vector<std::string> read;
    run_all_formats(join_lines(lines), "long DOOR.SYS lines", &read);
    EXPECT_THAT(read, testing::Contains("DOOR.SYS"));
    lines.assign(60, std::string(10000, ','));
    lines[0] = "COM1:";
    run_all_formats(join_lines(lines), "comma lines");
}

TEST_F(DropfileBadInput, NumbersOutOfRange) {
    std::vector<std::string> lines(60, "-99999999999999999999999999");
    run_all_formats(join_lines(lines), "huge numbers");
    lines[0] = "COM9:";
    run_all_formats(join_lines(lines), "huge numbers after a port");
    lines.assign(60, "4294967296");
    run_all_formats(join_lines(lines), "numbers past 32 bits");
    lines.assign(60, "-9223372036854775808");  // the lowest 64-bit number: nothing may subtract from it
    run_all_formats(join_lines(lines), "the lowest 64-bit number");
}

TEST_F(DropfileBadInput, BinaryGarbage) {
    std::mt19937 random(99);
    for (int round = 0; round < 20; ++round) {
        std::string contents(size_t(random() % 6000), '\0');
        for (char& byte : contents) {
            // Mostly bytes, with enough line ends for the readers to get far.
            unsigned value = random() % 300;
            byte = value >= 256 ? '\n' : char(value);
        }
        if (round % 2 == 0) contents.insert(0, "COM1:\r\n");
        run_all_formats(contents, "binary");
    }
}

}  // namespace
