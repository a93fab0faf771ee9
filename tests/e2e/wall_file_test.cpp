// scrawl.dat byte for byte after real visits by a telnet caller: a wall that was not there, walls read
// and written back unchanged, one new entry, and a full-length message moved up by a later visit.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

namespace e2e {
namespace {

std::string crlf_lines(int count) {
    std::string text;
    for (int line = 0; line < count; ++line) text += "\r\n";
    return text;
}

// A telnet caller with the DOOR.SYS fixture (or the given DOOR.SYS text) in the directory of `home`.
::testing::AssertionResult start_visit(Door& door, const Door& home, const std::string& door_sys = {}) {
    if (door_sys.empty() && !std::filesystem::exists(home.file("DOOR.SYS")))
        std::filesystem::copy_file(fixture_path("DOOR.SYS"), home.file("DOOR.SYS"));
    else if (!door_sys.empty())
        write_file(home.file("DOOR.SYS"), door_sys);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.directory = home.directory();
    if (auto started = start_and_wait_for_wall(door, options); !started) return started;
    if (!wait_for_wall_on_yes(door)) return ::testing::AssertionFailure() << "no bar\n" << door.caller.dump();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult leave_with_no(Door& door, const Door& home) {
    door.caller_type("N");
    if (auto ended = ended_with(door.wait_exit(exit_limit), 0); !ended) return ended;
    return wall_saved_and_unlocked(home);
}

struct UnchangedCase {
    const char* name;
    std::optional<std::string> before;  // no value: no scrawl.dat at the start
    std::string after;
};
void PrintTo(const UnchangedCase& test, std::ostream* out) { *out << test.name; }

std::string overlong_wall() {
    std::string text = sample_wall();
    return text.replace(0, 8, std::string(100, 'L'));  // "Writer 0" becomes a line of 100 characters
}

const UnchangedCase unchanged_cases[] = {
    // The load creates the file; the save writes 20 empty lines, the last one without a line end.
    {"NoFileGivesNineteenLineEnds", std::nullopt, crlf_lines(19)},
    {"FullWallWithCrLf", sample_wall(), sample_wall()},
    {"LastLineWithoutLineEnd", sample_wall("\r\n", false), sample_wall("\r\n", false)},
    {"LineFeedsOnly", sample_wall("\n"), sample_wall("\n")},
    // Three lines: the other 17 are empty, 16 of them written with CRLF and the last bare.
    {"ShortFileIsFilledWithEmptyLines", std::string("a\r\nb\r\nc\r\n"), "a\r\nb\r\nc\r\n" + crlf_lines(16)},
    // A line longer than the door writes keeps its first 70 characters; the lines after it stay put.
    {"OverlongLineIsCutWithoutShiftingTheRest", overlong_wall(), overlong_wall().replace(0, 100, std::string(70, 'L'))},
};

class E2eWallFileUnchanged : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(E2eWallFileUnchanged, VisitWithoutAnEntryWritesTheWallBack) {
    const UnchangedCase& test = GetParam();
    Door door;
    if (test.before) write_file(door.file("scrawl.dat"), *test.before);
    ASSERT_TRUE(start_visit(door, door));
    if (!test.before) {
        // Created empty by the load, before anything is saved.
        ASSERT_TRUE(std::filesystem::exists(door.file("scrawl.dat")));
        EXPECT_EQ(std::filesystem::file_size(door.file("scrawl.dat")), 0u);
    }
    EXPECT_EQ(read_file(door.file("scrawl.who")), "1") << "the drop file's node 1 holds the lock";
    ASSERT_TRUE(leave_with_no(door, door));
    EXPECT_EQ(read_file(door.file("scrawl.dat")), test.after);
    // Nothing left over from writing the new file beside the old.
    for (const auto& entry : std::filesystem::directory_iterator(door.directory()))
        EXPECT_EQ(entry.path().filename().string().rfind("scrawl.dat.", 0), std::string::npos)
            << "left behind: " << entry.path().filename();
}

INSTANTIATE_TEST_SUITE_P(Walls, E2eWallFileUnchanged, ::testing::ValuesIn(unchanged_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The name of a new entry: the alias when the drop file has one, else the caller's name, name-cased.
struct NameCase {
    const char* name;
    bool blank_alias;
    std::string expected_name;
};
void PrintTo(const NameCase& test, std::ostream* out) { *out << test.name; }

class E2eWallFileEntry : public ::testing::TestWithParam<NameCase> {};

TEST_P(E2eWallFileEntry, NewEntryEndsTheFileAndDropsTheOldest) {
    const NameCase& test = GetParam();
    Door door;
    std::string door_sys;
    if (test.blank_alias) {
        // Line 10 the caller's name, written oddly cased by the BBS; line 36 the alias, left empty.
        door_sys = read_file(fixture_path("DOOR.SYS"));
        door_sys.replace(door_sys.find("John Doe\r\n"), 8, "jOHN dOE");
        door_sys.replace(door_sys.find("Johnny\r\n"), 6, "");
    }
    const std::string wall = sample_wall();
    write_file(door.file("scrawl.dat"), wall);
    ASSERT_TRUE(start_visit(door, door, door_sys));
    const std::string message = "Scratched into the stone at last!";
    ASSERT_TRUE(add_entry(door, message));
    EXPECT_EQ(door.caller.text_at(20, 3, int(test.expected_name.size()) + 1), test.expected_name + " ");
    ASSERT_TRUE(leave_with_no(door, door));

    const std::string text = read_file(door.file("scrawl.dat"));
    const std::vector<std::string> lines = read_lines(door.file("scrawl.dat"));
    ASSERT_EQ(lines.size(), 20u) << text;
    EXPECT_EQ(lines[0], "Writer 1") << "the oldest entry is gone";
    EXPECT_EQ(lines[17], "Message 9 was scratched here");
    EXPECT_EQ(lines[18], test.expected_name);
    EXPECT_EQ(lines[19], message);
    EXPECT_TRUE(text.ends_with("\r\n" + message)) << "the new message has no line end";
    EXPECT_EQ(text, wall_after_entry(wall, test.expected_name, message));
}

INSTANTIATE_TEST_SUITE_P(Callers, E2eWallFileEntry,
                         ::testing::Values(NameCase{"AliasFromTheDropFile", false, "Johnny"},
                                           NameCase{"NameCasedFullNameWithoutAlias", true, "John Doe"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(E2eWallFile, SeventyCharacterMessageSurvivesBeingMovedUpByTheNextVisit) {
    Door first;
    const std::string wall = sample_wall();
    write_file(first.file("scrawl.dat"), wall);
    const std::string seventy = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*";
    ASSERT_EQ(seventy.size(), 70u);

    // First visit: two characters past the limit are typed; the line input keeps the first 70.
    ASSERT_TRUE(start_visit(first, first));
    first.caller_type("Y");
    ASSERT_TRUE(first.wait_for_caller_text(11, "Enter your message", screen_limit)) << first.caller.dump();
    first.caller_type(seventy + "+-");
    first.caller_type("\r");
    ASSERT_TRUE(first.wait_for_caller_text(15, "Is this ok?", screen_limit)) << first.caller.dump();
    EXPECT_EQ(first.caller.text_at(13, 5, 72), seventy + "  ");
    first.caller_type("Y");
    ASSERT_TRUE(wait_for_wall_on_yes(first)) << first.caller.dump();
    ASSERT_TRUE(leave_with_no(first, first));
    const std::string after_first = read_file(first.file("scrawl.dat"));
    ASSERT_EQ(after_first, wall_after_entry(wall, "Johnny", seventy));

    // Second visit: the message shows whole on the newest message row, then a new entry moves it up.
    Door second;
    ASSERT_TRUE(start_visit(second, first));
    EXPECT_EQ(second.caller.text_at(21, 5, 70), seventy);
    ASSERT_TRUE(add_entry(second, "short one"));
    EXPECT_EQ(second.caller.text_at(19, 5, 70), seventy);
    ASSERT_TRUE(leave_with_no(second, first));
    const std::vector<std::string> lines = read_lines(first.file("scrawl.dat"));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[17], seventy);
    EXPECT_EQ(read_file(first.file("scrawl.dat")), wall_after_entry(after_first, "Johnny", "short one"));
}

}  // namespace
}  // namespace e2e
