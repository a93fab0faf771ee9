// The wall's files byte for byte: scrawl.dat read and written back, the node lock, scrawl.cfg, and the
// exit hook on every way out.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "tests/unit/wall_fixture.hpp"

namespace {

using wall_test::RunResult;
using wall_test::sample_wall;
using wall_test::WallCaseFixture;
using wall_test::WallFixture;

using WallFile = WallFixture;

std::string line_ends(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\r\n";
    return text;
}

// sample_wall(true) after the caller "Ghost" added one entry: the oldest entry is gone.
std::string wall_after_one_entry(const std::string& message) {
    std::string text;
    for (int k = 1; k < 10; ++k)
        text += "Name " + std::to_string(k) + "\r\nMessage number " + std::to_string(k) + "\r\n";
    return text + "Ghost\r\n" + message;
}

// The wall file's lines split at LF, each keeping its line end.
std::vector<std::string> file_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t feed = text.find('\n', start);
        size_t end = feed == std::string::npos ? text.size() : feed + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

TEST_F(WallFile, MissingWallStartsEmptyAndIsSavedAsNineteenLineEnds) {
    wall_load();
    // The load leaves an empty file behind.
    EXPECT_EQ(read_file("scrawl.dat"), "");
    for (int index = 0; index < wall_line_count; ++index) EXPECT_EQ(line_text(index), "") << index;
    wall_before_exit();
    EXPECT_EQ(read_file("scrawl.dat"), line_ends(19));
}

// What stands at the wall's name when it cannot be read: nothing (a new empty wall, saved at the end), a
// link to nothing or a directory (left alone, logged, never saved over), or nothing in a place that takes
// no new file (logged; the wall starts empty).
TEST_F(WallFile, WhatStandsAtAnUnreadableWallNameDecidesWhatTheVisitDoes) {
    struct Case {
        const char* name;
        void (*make)();
        const char* logged;  // part of the line the load logs; empty: nothing is logged
        bool saved;
    };
    const Case cases[] = {
        {"nothing", [] {}, "", true},
        {"a link to nothing", [] { std::filesystem::create_symlink("nowhere.dat", "scrawl.dat"); },
         "cannot be read (a symbolic link to nothing); this visit's wall will not be saved", false},
        {"a directory", [] { std::filesystem::create_directory("scrawl.dat"); },
         "cannot be read (a directory); this visit's wall will not be saved", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        std::filesystem::remove_all("scrawl.dat", ignored);
        wall_state() = {};
        sim::machine().log_lines.clear();
        c.make();
        const auto found = std::filesystem::symlink_status("scrawl.dat").type();
        wall_load();
        EXPECT_EQ(wall_state().wall_unreadable, !c.saved);
        const auto& log = sim::machine().log_lines;
        const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
            return *c.logged != '\0' && line.find(c.logged) != std::string::npos;
        });
        EXPECT_EQ(logged, *c.logged != '\0');
        wall_before_exit();
        if (c.saved)
            EXPECT_EQ(read_file("scrawl.dat"), line_ends(19));
        else
            EXPECT_EQ(std::filesystem::symlink_status("scrawl.dat").type(), found) << "what stood there was changed";
        EXPECT_FALSE(std::filesystem::exists("nowhere.dat")) << "the link's target was made";
    }
}

// A fault that escapes the wall (here from inside its wait for the caller's key) still ends the session
// through the runtime's exit: the lock is let go, the wall kept, the fault logged, and the errorlevel is
// the critical one, not the 0 of a visit that went well.
TEST_F(WallFile, AFaultThatEscapesTheWallEndsWithTheCriticalErrorlevel) {
    write_file("scrawl.dat", sample_wall(true));
    door_control.critical_errorlevel = 9;
    sim::machine().on_release = [](int32_t) { throw std::runtime_error("the disk went away"); };
    int exit_code = -1;
    try {
        wall_run();
    } catch (const sim::ProgramEnd& end) {
        exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, 9);
    EXPECT_FALSE(read_file("scrawl.who").has_value());
    EXPECT_EQ(read_file("scrawl.dat"), sample_wall(true));
    const auto& log = sim::machine().log_lines;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("the wall stopped on a fault: the disk went away") != std::string::npos;
    }));
}

// A replacement renames a new file over the old one: the inode tells whether the file was written.
TEST_F(WallFile, OnlyAWallThatWouldChangeIsWrittenAtTheEnd) {
    struct Case {
        const char* name;
        std::string found;
        std::string saved;  // what the file holds after a visit that added nothing
        bool replaced;
    };
    const Case cases[] = {
        {"unchanged", sample_wall(true), sample_wall(true), false},
        {"unchanged LF without final line end", sample_wall(false, "\n"), sample_wall(false, "\n"), false},
        {"nineteen line ends", line_ends(19), line_ends(19), false},
        {"empty: written once", "", line_ends(19), true},
        {"short: the missing lines are written", "Only\r\nOne entry\r\n", "Only\r\nOne entry\r\n" + line_ends(17),
         true},
        {"lines past the twentieth dropped", sample_wall(true) + "Extra\r\n", sample_wall(true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wall_state() = {};
        write_file("scrawl.dat", c.found);
        struct stat before {};
        ASSERT_EQ(::stat("scrawl.dat", &before), 0);
        wall_load();
        wall_before_exit();
        struct stat after {};
        ASSERT_EQ(::stat("scrawl.dat", &after), 0);
        EXPECT_EQ(read_file("scrawl.dat"), c.saved);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    }
}

TEST_F(WallFile, LockHolderDiscardsTheTemporaryFilesOfAKilledSave) {
    // What a visit killed between writing its temporary file and the rename leaves behind.
    write_file(".scrawl.dat.replace-Ab3xYz", "half a wall");
    write_file(".scrawl.who.create-Q9w8e7", "3");
    // A sysop's own copy, whose suffix happens to be six characters long, is not a leftover.
    write_file("scrawl.dat.backup", "the sysop's copy");
    write_file("scrawl.dat", sample_wall(true));
    ASSERT_EQ(wall_lock().state, WallLockState::taken);
    wall_load();
    EXPECT_FALSE(std::filesystem::exists(".scrawl.dat.replace-Ab3xYz"));
    EXPECT_FALSE(std::filesystem::exists(".scrawl.who.create-Q9w8e7"));
    EXPECT_EQ(read_file("scrawl.dat.backup"), "the sysop's copy");
    EXPECT_EQ(read_file("scrawl.dat"), sample_wall(true));
}

TEST_F(WallFile, ShortWallFileLeavesTheMissingLinesEmpty) {
    write_file("scrawl.dat", "Only\r\nOne entry\r\n");
    wall_load();
    EXPECT_EQ(line_text(0), "Only\r\n");
    EXPECT_EQ(line_text(1), "One entry\r\n");
    for (int index = 2; index < wall_line_count; ++index) EXPECT_EQ(line_text(index), "") << index;
    wall_before_exit();
    EXPECT_EQ(read_file("scrawl.dat"), "Only\r\nOne entry\r\n" + line_ends(17));
}

struct WallCase {
    const char* name;
    std::string text;
};

void PrintTo(const WallCase& c, std::ostream* out) { *out << c.name; }

using WallFileRoundTrip = WallCaseFixture<WallCase>;

TEST_P(WallFileRoundTrip, UnchangedWallIsWrittenBackByteForByte) {
    write_file("scrawl.dat", GetParam().text);
    wall_load();
    wall_before_exit();
    EXPECT_EQ(read_file("scrawl.dat"), GetParam().text);
}

std::string seventy(char c) { return std::string(70, c); }

std::string full_length_mixed_line_ends() {
    std::string text;
    for (int i = 0; i < 20; ++i) text += seventy(char('a' + i)) + (i % 2 ? "\n" : "\r\n");
    return text;
}

std::string empty_lines_between() { return "Name\r\n\r\n\n\nx\r\n" + line_ends(14) + seventy('z'); }

INSTANTIATE_TEST_SUITE_P(Walls, WallFileRoundTrip,
                         testing::Values(WallCase{"CRLF with final line end", sample_wall(true)},
                                         WallCase{"CRLF without final line end", sample_wall(false)},
                                         WallCase{"LF with final line end", sample_wall(true, "\n")},
                                         WallCase{"LF without final line end", sample_wall(false, "\n")},
                                         WallCase{"full length mixed line ends", full_length_mixed_line_ends()},
                                         WallCase{"empty lines between", empty_lines_between()}));

TEST_F(WallFile, NewEntryEndsTheFileWithoutALineEndAndDropsTheOldest) {
    write_file("scrawl.dat", sample_wall(true));
    type("YFresh paint\rYN");
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);
    EXPECT_EQ(result.exit_code, 0);

    EXPECT_EQ(read_file("scrawl.dat"), wall_after_one_entry("Fresh paint"));
    EXPECT_FALSE(read_file("scrawl.who").has_value());
}

TEST_F(WallFile, SeventyCharacterMessageSurvivesBeingMovedUp) {
    const std::string longest = seventy('m');
    write_file("scrawl.dat", sample_wall(false));
    // The first entry has a message of the full length; a second entry moves it up off the last line.
    type("Y" + longest + "x\rY");
    type("Ysecond\rYN");
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);

    std::optional<std::string> saved = read_file("scrawl.dat");
    ASSERT_TRUE(saved.has_value());
    std::vector<std::string> lines = file_lines(*saved);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[15], "Message number 9\r\n");  // had no line end, got one when it moved up
    EXPECT_EQ(lines[16], "Ghost\r\n");
    EXPECT_EQ(lines[17], longest + "\r\n");
    EXPECT_EQ(lines[18], "Ghost\r\n");
    EXPECT_EQ(lines[19], "second");

    // And it reads back whole.
    wall_state() = {};
    wall_load();
    EXPECT_EQ(line_text(17), longest + "\r\n");
    EXPECT_EQ(line_text(19), "second");
}

TEST_F(WallFile, OverlongLineKeepsSeventyCharactersAndNeverShiftsTheRest) {
    std::string text = std::string(100, 'L') + "\r\n" + "after\r\n" + std::string(75, 'n') + "\n" + "x\r\n";
    text += line_ends(15);
    text += std::string(90, 'e');  // the last line, overlong and without a line end
    write_file("scrawl.dat", text);
    wall_load();
    EXPECT_EQ(line_text(0), seventy('L') + "\r\n");
    EXPECT_EQ(line_text(1), "after\r\n");
    EXPECT_EQ(line_text(2), seventy('n') + "\n");
    EXPECT_EQ(line_text(3), "x\r\n");
    EXPECT_EQ(line_text(19), seventy('e'));
    wall_before_exit();
    std::string expected =
        seventy('L') + "\r\n" + "after\r\n" + seventy('n') + "\n" + "x\r\n" + line_ends(15) + seventy('e');
    EXPECT_EQ(read_file("scrawl.dat"), expected);
}

TEST_F(WallFile, LinesBeyondTheTwentiethAreNotKept) {
    std::string text = sample_wall(true) + "Extra name\r\nExtra message\r\n";
    write_file("scrawl.dat", text);
    wall_load();
    wall_before_exit();
    EXPECT_EQ(read_file("scrawl.dat"), sample_wall(true));
}

struct NodeCase {
    int16_t node;
    std::string lock;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << "node " << c.node; }

using WallFileLock = WallCaseFixture<NodeCase>;

TEST_P(WallFileLock, LockHoldsTheNodeNumberWithoutLineEnd) {
    door_control.node_number = GetParam().node;
    WallLockResult result = wall_lock();
    EXPECT_EQ(result.state, WallLockState::taken);
    EXPECT_EQ(read_file("scrawl.who"), GetParam().lock);
    // A second node now finds it held.
    WallLockResult second = wall_lock();
    EXPECT_EQ(second.state, WallLockState::in_use);
    // The notice names the whole node number, not its first two digits.
    EXPECT_EQ(second.holder, GetParam().lock);
    // Taking the lock, and failing to, leave nothing but the lock behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"scrawl.who"});
}

INSTANTIATE_TEST_SUITE_P(Nodes, WallFileLock,
                         testing::Values(NodeCase{7, "7"}, NodeCase{0, "1"}, NodeCase{1, "1"}, NodeCase{12, "12"},
                                         NodeCase{250, "250"}, NodeCase{100, "100"}));

TEST_F(WallFile, HookRemovesOnlyTheLockThisVisitTook) {
    door_control.node_number = 3;
    ASSERT_EQ(wall_lock().state, WallLockState::taken);
    wall_before_exit();
    EXPECT_FALSE(read_file("scrawl.who").has_value());

    // Another live node's lock, found on a refused visit, is never removed by a later hook.
    write_held_lock("5");
    ASSERT_EQ(wall_lock().state, WallLockState::in_use);
    wall_state().hook_done = false;
    wall_before_exit();
    EXPECT_EQ(read_file("scrawl.who"), "5");
}

TEST_F(WallFile, LockThatCannotBeReadStillKeepsTheVisitOut) {
    // A name that exists but does not open for reading (here a link to nothing; on a BBS whose nodes
    // run as different users, a lock with a private mode): another node holds the wall.
    std::filesystem::create_symlink("held-elsewhere", "scrawl.who");
    type("x");
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(sent().find("Murkhold Scrawlery is in use on node ."), std::string::npos);
    EXPECT_FALSE(wall_state().lock_held);
    EXPECT_TRUE(std::filesystem::is_symlink("scrawl.who"));
    EXPECT_FALSE(std::filesystem::exists("scrawl.dat")) << "the refused visit writes no wall";
}

TEST_F(WallFile, CarrierLossSavesTheWallAndRemovesTheLock) {
    write_file("scrawl.dat", sample_wall(true));
    type("YNew one\rY");
    drop_carrier_when_done();
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_FALSE(read_file("scrawl.who").has_value());
    std::optional<std::string> saved = read_file("scrawl.dat");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, wall_after_one_entry("New one"));
}

TEST_F(WallFile, EndInsideTheEntryScreenSavesTheWallAsBefore) {
    const std::string original = sample_wall(false);
    write_file("scrawl.dat", original);
    // The carrier drops while the caller is still typing the message.
    type("Yhalf a mess");
    drop_carrier_when_done();
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(read_file("scrawl.dat"), original);
    EXPECT_FALSE(read_file("scrawl.who").has_value());
}

TEST_F(WallFile, EndOnTheConfirmationBarSavesTheWallAsBefore) {
    const std::string original = sample_wall(true);
    write_file("scrawl.dat", original);
    type("Ydone typing\r");
    drop_carrier_when_done();
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);
    EXPECT_EQ(read_file("scrawl.dat"), original);
}

TEST_F(WallFile, MissingConfigGivesTheSampleColours) {
    wall_state().name_colour = -5;
    wall_state().message_colour = -5;
    wall_read_config();
    EXPECT_EQ(wall_state().name_colour, 14);
    EXPECT_EQ(wall_state().message_colour, 7);
}

TEST_F(WallFile, ShippedSampleConfigMatchesTheDefaults) {
    std::optional<std::string> sample = read_file(FIXTURES_DIR "/../../app/scrawl.cfg");
    ASSERT_TRUE(sample.has_value());
    write_file("scrawl.cfg", *sample);
    wall_read_config();
    EXPECT_EQ(wall_state().name_colour, wall_default_name_colour);
    EXPECT_EQ(wall_state().message_colour, wall_default_message_colour);
}

struct ConfigCase {
    const char* name;
    std::string text;
    int16_t name_colour, message_colour;
};

void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

using WallFileConfig = WallCaseFixture<ConfigCase>;

TEST_P(WallFileConfig, IntegersAfterFourLines) {
    write_file("scrawl.cfg", GetParam().text);
    wall_read_config();
    EXPECT_EQ(wall_state().name_colour, GetParam().name_colour);
    EXPECT_EQ(wall_state().message_colour, GetParam().message_colour);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WallFileConfig,
    testing::Values(
        ConfigCase{"one per line", "a\nb\nc\nd\n14\n7\n", 14, 7},
        ConfigCase{"blank lines and tabs", "a\r\nb\r\nc\r\nd\r\n\r\n  15 \t\r\n\r\n8", 15, 8},
        // The four lines are skipped whatever they hold, digits included.
        ConfigCase{"digits in the text lines", "1\n2\n3\n4\n5 6", 5, 6},
        ConfigCase{"out of range", "a\nb\nc\nd\n16 -1", 16, -1}, ConfigCase{"signs", "a\nb\nc\nd\n+3 -0", 3, 0},
        // Missing or unreadable integers count as 0; nothing is read after one that fails.
        ConfigCase{"no integers", "a\nb\nc\nd\n", 0, 0}, ConfigCase{"second unreadable", "a\nb\nc\nd\n5 x", 5, 0},
        ConfigCase{"first unreadable", "a\nb\nc\nd\nx 5", 0, 0}, ConfigCase{"two lines only", "a\nb\n", 0, 0},
        // Beyond 16 bits the value is pinned, so it never wraps into a colour.
        ConfigCase{"beyond 16 bits", "a\nb\nc\nd\n65550 -70000", 32767, -32768}));

struct ColourCase {
    int16_t name_colour, message_colour;
    uint8_t name_attribute, message_attribute;
};

void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << "names " << c.name_colour << " messages " << c.message_colour;
}

using WallFileColours = WallCaseFixture<ColourCase>;

TEST_P(WallFileColours, OutOfRangeColourLeavesTheAttribute) {
    wall_state().name_colour = GetParam().name_colour;
    wall_state().message_colour = GetParam().message_colour;
    std::string name = "Writer";
    std::string message = "Words";
    name.copy(wall_state().lines[18].data(), name.size());
    message.copy(wall_state().lines[19].data(), message.size());
    wall_draw();
    EXPECT_EQ(screen_text(20, 3, 6), name);
    EXPECT_EQ(screen_text(21, 5, 5), message);
    EXPECT_EQ(sim::screen_attribute(3, 20), GetParam().name_attribute);
    EXPECT_EQ(sim::screen_attribute(5, 21), GetParam().message_attribute);
}

INSTANTIATE_TEST_SUITE_P(Colours, WallFileColours,
                         testing::Values(ColourCase{14, 7, 0x0E, 0x07}, ColourCase{16, -1, 0x07, 0x07},
                                         ColourCase{16, 12, 0x07, 0x0C}, ColourCase{2, -1, 0x02, 0x02},
                                         ColourCase{0, 15, 0x00, 0x0F}));

TEST_F(WallFile, ColourCodeInAMessageCarriesOnToTheNextMessages) {
    wall_state().name_colour = 14;
    wall_state().message_colour = 7;
    std::string coloured = "A `red on black`red";
    coloured.copy(wall_state().lines[1].data(), coloured.size());
    std::string plain = "plain";
    plain.copy(wall_state().lines[3].data(), plain.size());
    wall_draw();
    EXPECT_EQ(screen_text(3, 5, 6), "A red ");
    EXPECT_EQ(sim::screen_attribute(5, 3), 0x07);
    EXPECT_EQ(sim::screen_attribute(7, 3), 0x04);
    EXPECT_EQ(sim::screen_attribute(5, 5), 0x04);
}

}  // namespace
