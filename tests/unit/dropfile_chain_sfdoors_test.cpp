// CHAIN.TXT and SFDOORS.DAT: reading, their line rules and writing back.
#include "tests/unit/dropfile_support.hpp"

#include <cstring>
#include <functional>
#include <utility>

namespace {

using namespace dropfile_test;

using Lines = std::vector<std::pair<int, std::string>>;

// Runs the reader and writer of two text drop files against real files on disk. Each test puts a
// file in place, calls dropfile_read, looks at the fields this leaves in the shared door_control,
// and in most tests then calls dropfile_write_back and compares the file with what is expected.
// The tables of line rules go through check_case, which edits a good file line by line, so that a
// row states just what differs from it. A read has to succeed before the write back, and files cut
// short must make the read fail.
class DropfileChainSfdoors : public DropfileFixture {
  protected:
    // Writes `base` with lines replaced under `name`, reads it, checks, writes back, and compares the
    // lines written with `base` after the replacements and then the `written` lines.
    void check_case(const std::string& name, const std::vector<std::string>& base, const Lines& replaced,
                    const std::function<void(const DoorControl&)>& check, const Lines& written) {
        // A copy, because the caller hands the same base to every row of its table and the edits
        // of one row must not reach the next.
        std::vector<std::string> lines = base;
        // Line numbers in the tables count from 1, so {16, "86400"} lands at index 15. Nothing
        // checks the range: a row must name a line that base has.
        for (const auto& [number, text] : replaced) lines[size_t(number - 1)] = text;
        write_file(name, join_lines(lines, "\r\n"));
        // The reader fills a global. Without this reset a field that the read leaves alone would
        // keep the value of the previous row and could pass its check by accident.
        door_control = DoorControl{};
        // A failed ASSERT returns from check_case alone: the rest of this row is skipped, and the
        // caller's loop goes on with the next row.
        ASSERT_TRUE(dropfile_read());
        check(door_control);
        dropfile_write_back();
        // Laid over the lines already replaced, so an empty `written` asks that the edited file
        // come back exactly as it was put down. A row has to list each line that the writer puts
        // in another form.
        for (const auto& [number, text] : written) lines[size_t(number - 1)] = text;
        EXPECT_EQ(read_file(name), join_lines(lines, "\r\n"));
    }
};

TEST_F(DropfileChainSfdoors, ChainTxtReadsAndRoundTrips) {
    fs::path path = place("dropfile/chain_txt/CHAIN.TXT");
    ASSERT_TRUE(dropfile_read());
    const DoorControl& c = door_control;
    EXPECT_EQ(c.info_type, InfoType::chain_txt);
    EXPECT_EQ(c.user_record, 42);
    EXPECT_STREQ(c.user_alias, "Johnny");
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.chain_line4, "Ka1abc");
    EXPECT_EQ(c.chain_sex, 'M');
    EXPECT_STREQ(c.user_last_date, "01/15/95");
    EXPECT_EQ(c.user_screen_width, 80);
    EXPECT_EQ(c.user_screen_length, 24);
    EXPECT_EQ(c.user_security, 50);
    EXPECT_EQ(c.ansi, 1);
    EXPECT_EQ(c.time_left, 60);
    EXPECT_EQ(c.bps, 38400u);
    // Ports are held counting from 0, one less than the number in the file.
    EXPECT_EQ(c.port, 0);
    EXPECT_STREQ(c.user_password, "Anna Keeper");
    dropfile_write_back();
    EXPECT_EQ(read_file(path), fixture("dropfile/chain_txt/CHAIN.TXT"));
}

TEST_F(DropfileChainSfdoors, ChainTxtLineRules) {
    std::vector<std::string> base = split_lines(fixture("dropfile/chain_txt/CHAIN.TXT"));
    struct Case {
        const char* what;
        Lines replaced;
        std::function<void(const DoorControl&)> check;
        Lines written;
    };
    const Case cases[] = {
        {"a whole day in seconds",
         {{16, "86400"}},
         [](const DoorControl& c) { EXPECT_EQ(c.time_left, 1440); },
         {{16, "    86400.00"}}},
        {"seconds round toward zero",
         {{16, "  119.99"}},
         [](const DoorControl& c) { EXPECT_EQ(c.time_left, 1); },
         {{16, "    60.00"}}},
        {"KB is a local call", {{20, "KB"}, {15, "0"}}, [](const DoorControl& c) { EXPECT_EQ(c.bps, 0u); }, {}},
        {"local call written as KB", {{20, "KB"}}, [](const DoorControl&) {}, {{15, "0"}}},
        {"port 2", {{21, "2"}}, [](const DoorControl& c) { EXPECT_EQ(c.port, 1); }, {}},
        // A port line of 0 (none) goes back as 0, not as 256.
        {"no port", {{21, "0"}}, [](const DoorControl& c) { EXPECT_EQ(c.port, 0xFF); }, {}},
        // An empty line 6 goes back empty, and every later line stays on its own line.
        {"empty line 6", {{6, ""}}, [](const DoorControl& c) { EXPECT_EQ(c.chain_sex, '\0'); }, {}},
        {"names cased",
         {{2, "THE ALIAS"}, {3, "john SMITH"}, {23, "anna keeper"}},
         [](const DoorControl& c) {
             EXPECT_STREQ(c.user_alias, "The Alias");
             EXPECT_STREQ(c.user_name, "John Smith");
             EXPECT_STREQ(c.user_password, "Anna Keeper");
         },
         {{2, "The Alias"}, {3, "John Smith"}, {23, "Anna Keeper"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check_case("CHAIN.TXT", base, c.replaced, c.check, c.written);
    }
}

// An alias of 34 characters fills the line's limit: its newline is read as line 3, and every later
// line moves down by one.
TEST_F(DropfileChainSfdoors, ChainTxtAliasOf34CharactersShiftsTheLines) {
    place("dropfile/chain_txt_alias34/chain.txt");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(door_control.user_alias, "The Quite Extraordinarily Long One");
    EXPECT_STREQ(door_control.user_name, "");
    EXPECT_STREQ(door_control.chain_line4, "John Smith");
    // Still right, because the record number is read ahead of the alias and so is not moved.
    EXPECT_EQ(door_control.user_record, 42);
    EXPECT_EQ(door_control.chain_sex, '3');          // the age on line 5 is read as line 6
    EXPECT_EQ(door_control.user_screen_length, 80);  // the width on line 9 is read as line 10
}

TEST_F(DropfileChainSfdoors, SfdoorsReadsAndWritesBack) {
    fs::path path = place("dropfile/sfdoors_dat_33/SFDOORS.DAT");
    ASSERT_TRUE(dropfile_read());
    const DoorControl& c = door_control;
    EXPECT_EQ(c.info_type, InfoType::sfdoors_dat);
    EXPECT_EQ(c.user_record, 42);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_password, "Secret");
    EXPECT_EQ(c.bps, 38400u);
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.time_left, 60);
    EXPECT_EQ(c.ansi, 1);
    EXPECT_EQ(c.user_security, 50);
    EXPECT_EQ(c.user_uploads, 10u);
    EXPECT_EQ(c.user_downloads, 20u);
    EXPECT_STREQ(c.login_time, "10:15");  // 615 minutes after midnight
    EXPECT_EQ(c.sysop_next, 0);
    EXPECT_EQ(c.error_free_connection, 1);
    EXPECT_EQ(c.node_number, 1);
    EXPECT_EQ(c.user_today_kb, 300u);
    EXPECT_EQ(c.user_upload_kb, 1024u);
    EXPECT_EQ(c.user_download_kb, 2048u);
    EXPECT_STREQ(c.user_home_phone, "555-123-4567");
    EXPECT_STREQ(c.user_location, "Springfield, Il");
    dropfile_write_back();
    EXPECT_EQ(read_file(path), fixture("dropfile/sfdoors_dat_33/SFDOORS.DAT"));  // 33 lines in, 33 out

    // 32 lines, CRLF, lower-case name, name and password in another case: 32 lines back, name cased.
    fs::remove(path);
    path = place("dropfile/sfdoors_dat_32/sfdoors.dat");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(door_control.user_password, "Secret");
    dropfile_write_back();
    // Compared with a separate expected file and not with the input, since the name goes back in
    // another case than it came.
    EXPECT_EQ(read_file(path), fixture("dropfile/sfdoors_dat_32/expected"));
}

TEST_F(DropfileChainSfdoors, SfdoorsLineRules) {
    std::vector<std::string> base = split_lines(fixture("dropfile/sfdoors_dat_33/SFDOORS.DAT"));
    struct Case {
        const char* what;
        Lines replaced;
        std::function<void(const DoorControl&)> check;
        Lines written;
    };
    const Case cases[] = {
        {"log-on time", {{15, "5"}}, [](const DoorControl& c) { EXPECT_STREQ(c.login_time, "00:05"); }, {}},
        // Two digits at least on each side, the sign counted apart from them.
        {"negative log-on time", {{15, "-5"}}, [](const DoorControl& c) { EXPECT_STREQ(c.login_time, "00:-0"); }, {}},
        {"log-on time out of range",
         {{15, "99999"}},
         [](const DoorControl& c) { EXPECT_EQ(std::strlen(c.login_time), 5u); },
         {}},
        {"flags",
         {{10, "false"}, {17, "true"}, {21, "F"}},
         [](const DoorControl& c) {
             // The flags are accepted in lower case or as a single letter, but go back as the full
             // upper-case word, which is why this row lists all three lines as written.
             EXPECT_EQ(c.ansi, 0);
             EXPECT_EQ(c.sysop_next, 1);
             EXPECT_EQ(c.error_free_connection, 0);
         },
         {{10, "FALSE"}, {17, "TRUE"}, {21, "FALSE"}}},
        {"no port", {{6, "0"}}, [](const DoorControl& c) { EXPECT_EQ(c.port, 0xFF); }, {}},
        {"lines 22 and 23",
         {{22, "7"}, {23, "65535"}},
         [](const DoorControl& c) {
             EXPECT_EQ(c.sf_line22, 7);
             // The largest unsigned 16-bit value has to survive as it is; read as a signed 16-bit
             // number it would turn into -1.
             EXPECT_EQ(c.sf_line23, 65535);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        check_case("SFDOORS.DAT", base, c.replaced, c.check, c.written);
    }
}

// A last line without its newline goes back the same way.
TEST_F(DropfileChainSfdoors, LastLineWithoutNewlineRoundTrips) {
    for (const char* relative : {"dropfile/chain_txt/CHAIN.TXT", "dropfile/sfdoors_dat_33/SFDOORS.DAT"}) {
        std::string name = fs::path(relative).filename().string();
        // The fixture must hold more than line ends, as the loop below calls back(), which is
        // undefined on an empty string.
        std::string contents = fixture(relative);
        while (contents.back() == '\n' || contents.back() == '\r') contents.pop_back();
        write_file(name, contents);
        ASSERT_TRUE(dropfile_read()) << name;
        dropfile_write_back();
        EXPECT_EQ(read_file(name), contents) << name;
        // Removed so that the next round cannot find the file of the other format.
        fs::remove(name);
    }
}

TEST_F(DropfileChainSfdoors, MissingRequiredLinesFail) {
    struct Case {
        const char* relative;
        const char* name;
        size_t required;
    };
    // `required` is the smallest number of lines that may succeed, so the last count tried is one
    // below it: 29 for CHAIN.TXT and 31 for SFDOORS.DAT.
    const Case cases[] = {{"dropfile/chain_txt/CHAIN.TXT", "CHAIN.TXT", 30},
                          {"dropfile/sfdoors_dat_33/SFDOORS.DAT", "SFDOORS.DAT", 32}};
    for (const Case& c : cases) {
        std::vector<std::string> lines = split_lines(fixture(c.relative));
        // Starts at 0, so an empty file is tried too. Each round overwrites the file of the round
        // before.
        for (size_t count = 0; count < c.required; ++count) {
            write_file(c.name, join_lines(std::vector<std::string>(lines.begin(), lines.begin() + long(count))));
            EXPECT_FALSE(dropfile_read()) << c.name << " with " << count << " lines";
        }
        fs::remove(c.name);
    }
}

}  // namespace
