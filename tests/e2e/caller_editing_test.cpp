// What callers on today's terminals do at the wall: edit the entry line with their cursor keys, paste
// several lines at once, end lines with CR LF or CR NUL on every kind of line, and call in without ANSI.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

DoorOptions caller_on(CallerLine line) {
    DoorOptions options;
    options.caller = line;
    return options;
}

bool about_shown(const Door& door) { return door.caller.find_row("Name:") == 9; }

// DOOR32.SYS for the caller's socket, with line 10 (the emulation) 0: no ANSI, no AVATAR.
void install_door32_without_ansi(Door& door) {
    door.install_door32(3);
    std::string door32 = read_file(door.file("DOOR32.SYS"));
    size_t line_10 = 0;
    for (int line = 1; line < 10; ++line) line_10 = door32.find('\n', line_10) + 1;
    door32.replace(line_10, 1, "0");
    write_file(door.file("DOOR32.SYS"), door32);
}

// The last row (1-based) that contains the text, or 0.
int last_row(const Screen& screen, std::string_view text) {
    for (int row = screen.rows(); row >= 1; --row)
        if (screen.row(row).find(text) != std::string::npos) return row;
    return 0;
}

// A telnet caller with DOOR.SYS who has picked Yes at the wall and sees the entry screen.
::testing::AssertionResult telnet_caller_on_the_entry_screen(Door& door) {
    door.install_fixture("DOOR.SYS");
    if (::testing::AssertionResult started = start_and_wait_for_wall(door, caller_on(CallerLine::telnet)); !started)
        return started;
    if (!wait_for_wall_on_yes(door)) return ::testing::AssertionFailure() << "no wall\n" << door.caller.dump();
    door.caller_type("Y");
    if (!door.wait_for_caller_text(11, "Enter your message below", screen_limit))
        return ::testing::AssertionFailure() << "no entry screen\n" << door.caller.dump();
    return ::testing::AssertionSuccess();
}

// N at the wall ends the visit with errorlevel 0; the entry the saved wall ends with.
std::string leave_and_read_the_last_entry(Door& door) {
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const auto lines = read_lines(door.file("scrawl.dat"));
    return lines.empty() ? std::string("(no wall saved)") : lines.back();
}

// The line ends as terminals send them, on each kind of line the door is given.
struct LineEndCase {
    const char* name;
    CallerLine line;
    std::string ending;  // sent after the CR that picks About
};

void PrintTo(const LineEndCase& c, std::ostream* out) { *out << c.name; }

class E2eLineEnds : public ::testing::TestWithParam<LineEndCase> {};

// Enter on the bar's About item opens the about screen, which any key leaves. The LF or NUL that the
// terminal sends after its CR is the same Enter, so the about screen stays.
TEST_P(E2eLineEnds, CarriageReturnAndWhatFollowsItAreOneEnter) {
    const LineEndCase& c = GetParam();
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, caller_on(c.line)));
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    door.caller_type("4");
    ASSERT_TRUE(door.pump_until([&] { return bar_markers_at(door.caller, 23, 62, 72); }, screen_limit))
        << door.caller.dump();
    door.caller_type("\r" + c.ending);
    ASSERT_TRUE(door.pump_until([&] { return about_shown(door); }, screen_limit)) << door.caller.dump();
    door.settle(300ms);
    EXPECT_TRUE(about_shown(door)) << "a second key left the about screen\n" << door.caller.dump();
    door.caller_type("x");
    ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, screen_limit)) << door.caller.dump();
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

INSTANTIATE_TEST_SUITE_P(Lines, E2eLineEnds,
                         ::testing::Values(LineEndCase{"TelnetCr", CallerLine::telnet, ""},
                                           LineEndCase{"TelnetCrLf", CallerLine::telnet, "\n"},
                                           LineEndCase{"TelnetCrNul", CallerLine::telnet, std::string(1, '\0')},
                                           LineEndCase{"RawSocketCr", CallerLine::raw_socket, ""},
                                           LineEndCase{"RawSocketCrLf", CallerLine::raw_socket, "\n"},
                                           LineEndCase{"RawSocketCrNul", CallerLine::raw_socket, std::string(1, '\0')},
                                           LineEndCase{"SerialCr", CallerLine::serial_pty, ""},
                                           LineEndCase{"SerialCrLf", CallerLine::serial_pty, "\n"},
                                           LineEndCase{"SerialCrNul", CallerLine::serial_pty, std::string(1, '\0')},
                                           LineEndCase{"StdioCr", CallerLine::stdio_socket, ""},
                                           LineEndCase{"StdioCrLf", CallerLine::stdio_socket, "\n"},
                                           LineEndCase{"StdioCrNul", CallerLine::stdio_socket, std::string(1, '\0')}),
                         [](const ::testing::TestParamInfo<LineEndCase>& info) {
                             return std::string(info.param.name);
                         });

// A LF with no CR before it is a key of its own: it leaves the about screen.
class E2eLoneLineFeed : public ::testing::TestWithParam<CallerLine> {};

TEST_P(E2eLoneLineFeed, IsAKeyOfItsOwn) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, caller_on(GetParam())));
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    door.caller_type("A");
    ASSERT_TRUE(door.pump_until([&] { return about_shown(door); }, screen_limit)) << door.caller.dump();
    door.caller_type("\n");
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

INSTANTIATE_TEST_SUITE_P(Lines, E2eLoneLineFeed,
                         ::testing::Values(CallerLine::telnet, CallerLine::raw_socket, CallerLine::serial_pty,
                                           CallerLine::stdio_socket));

// "Hello", then Left Left Right Delete Home End Up Down as a terminal sends them: the line is "Hell" on
// both screens, and a ">" typed at its start goes in front.
TEST(E2eCallerEditing, CursorKeysEditTheEntryLineAndTheEditedLineIsSaved) {
    Door door;
    ASSERT_TRUE(telnet_caller_on_the_entry_screen(door));
    door.caller_type("Hello\x1b[D\x1b[D\x1b[C\x1b[3~\x1b[H\x1b[F\x1b[A\x1b[B");
    ASSERT_TRUE(door.pump_until([&] { return door.caller.text_at(13, 5, 6) == "Hell  "; }, screen_limit))
        << door.caller.dump();
    door.caller_type("\x1bOH>");
    ASSERT_TRUE(door.pump_until([&] { return door.caller.text_at(13, 5, 6) == ">Hell "; }, screen_limit))
        << door.caller.dump();
    EXPECT_EQ(door.caller.cursor(), std::make_pair(13, 6)) << "the cursor stands after the >";
    ASSERT_TRUE(door.pump_until([&] { return door.sysop.text_at(13, 5, 6) == ">Hell "; }, screen_limit))
        << door.sysop.dump();
    door.caller_type("\r");
    ASSERT_TRUE(door.pump_until([&] { return bar_markers_at(door.caller, 16, 9, 17); }, screen_limit));
    door.caller_type("y");
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    EXPECT_EQ(door.caller.text_at(21, 5, 6), ">Hell ");
    EXPECT_EQ(leave_and_read_the_last_entry(door), ">Hell");
}

// The sysop breaks into the entry screen with a chat: when it ends, both screens are the entry screen
// again with the line as far as it was typed, and the line goes on where the cursor stood.
TEST(E2eCallerEditing, AfterAChatTheEntryScreenAndItsLineAreBack) {
    Door door;
    ASSERT_TRUE(telnet_caller_on_the_entry_screen(door));
    door.caller_type("befor\x1b[D");
    ASSERT_TRUE(door.pump_until([&] { return door.caller.cursor() == std::make_pair(13, 9); }, screen_limit))
        << door.caller.dump();

    door.sysop_type(keys::alt('c'));
    ASSERT_TRUE(door.wait_for_caller_text(0, "placed you in chat mode", screen_limit)) << door.caller.dump();
    door.sysop_type("A word from the sysop");
    ASSERT_TRUE(door.wait_for_caller_text(0, "A word from the sysop", screen_limit)) << door.caller.dump();
    door.sysop_type("\x1b");
    for (const Screen* screen : {&door.caller, &door.sysop}) {
        ASSERT_TRUE(door.pump_until(
            [&] {
                return screen->find_row("A word from the sysop") == 0 && screen->find_row("Chat mode ended.") == 0 &&
                       screen->text_at(11, 16, 24) == "Enter your message below" &&
                       screen->text_at(13, 5, 6) == "befor ";
            },
            screen_limit))
            << screen->dump();
    }
    EXPECT_EQ(door.caller.cursor(), std::make_pair(13, 9)) << door.caller.dump();

    door.caller_type("e\x1b[F!\r");
    ASSERT_TRUE(door.pump_until([&] { return bar_markers_at(door.caller, 16, 9, 17); }, screen_limit))
        << door.caller.dump();
    door.caller_type("y");
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    EXPECT_EQ(leave_and_read_the_last_entry(door), "befoer!");
}

// The same for a caller without ANSI: the chat's lines stay, and the line being typed comes back on a
// line of its own with the cursor where it stood.
TEST(E2eCallerEditing, AfterAChatACallerWithoutAnsiGetsTheLineBack) {
    Door door;
    install_door32_without_ansi(door);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.terminal = CallerTerminal::utf8;
    options.add_line_flag = false;
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(door.wait_for_caller_text(0, "[A]bout:", start_limit)) << door.caller.dump();
    door.caller_type("Y");
    ASSERT_TRUE(door.wait_for_caller_text(0, "Enter your message below", screen_limit)) << door.caller.dump();
    door.caller_type("befor\x1b[D");
    const int typed_row = door.caller.find_row("Enter your message below") + 1;
    ASSERT_TRUE(door.pump_until([&] { return door.caller.cursor() == std::make_pair(typed_row, 5); }, screen_limit))
        << door.caller.dump();

    door.sysop_type(keys::alt('c'));
    ASSERT_TRUE(door.wait_for_caller_text(0, "placed you in chat mode", screen_limit)) << door.caller.dump();
    door.sysop_type("A word from the sysop\x1b");
    ASSERT_TRUE(door.pump_until(
        [&] {
            const int ended = door.caller.find_row("Chat mode ended.");
            return ended != 0 && last_row(door.caller, "befor") > ended &&
                   door.caller.cursor() == std::make_pair(last_row(door.caller, "befor"), 5);
        },
        screen_limit))
        << door.caller.dump();

    door.caller_type("e\x1b[F!\r");
    ASSERT_TRUE(door.wait_for_caller_text(0, "Is this ok?", screen_limit)) << door.caller.dump();
    door.caller_type("y");
    ASSERT_TRUE(door.wait_for_caller_text(0, "Johnny: befoer!", screen_limit)) << door.caller.dump();
    EXPECT_EQ(leave_and_read_the_last_entry(door), "befoer!");
}

// Three lines pasted at once: the entry is the first, and the confirmation bar waits for a key pressed
// after it is shown instead of taking the rest of the paste for answers.
TEST(E2eCallerEditing, APasteOfThreeLinesEntersTheFirstAndTheBarWaits) {
    Door door;
    ASSERT_TRUE(telnet_caller_on_the_entry_screen(door));
    door.caller_type("first line\rand a second line\r\nthe third\r");
    ASSERT_TRUE(door.pump_until([&] { return bar_markers_at(door.caller, 16, 9, 17); }, screen_limit))
        << door.caller.dump();
    door.settle(300ms);
    EXPECT_FALSE(door.exit_status().has_value()) << door.exit_status()->describe();
    EXPECT_TRUE(bar_markers_at(door.caller, 16, 9, 17)) << door.caller.dump();
    EXPECT_EQ(door.caller.text_at(13, 5, 11), "first line ");
    door.caller_type("y");
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    EXPECT_EQ(door.caller.text_at(21, 5, 11), "first line ");
    EXPECT_EQ(leave_and_read_the_last_entry(door), "first line");
}

// DOOR32.SYS says the caller's terminal has no ANSI (line 10 is 0): the caller, on a terminal of today,
// reads the wall as lines and adds an entry with the same keys.
TEST(E2eCallerEditing, ACallerWithoutAnsiGetsTheWallAsLines) {
    Door door;
    install_door32_without_ansi(door);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.terminal = CallerTerminal::utf8;
    options.add_line_flag = false;
    ASSERT_TRUE(door.start(options)) << door.failure();

    const std::string menu = "Scrawl the Murkhold? [Y]es [N]o [R]edraw [A]bout:";
    ASSERT_TRUE(door.wait_for_caller_text(0, menu, start_limit)) << door.caller.dump();
    // The title, a blank line, no entries on an empty wall, a blank line, the menu.
    EXPECT_EQ(door.caller.find_row(wall_title) + 3, door.caller.find_row(menu)) << door.caller.dump();
    door.caller_type("Y");
    ASSERT_TRUE(door.wait_for_caller_text(0, "Enter your message below, you have 70 characters.", screen_limit))
        << door.caller.dump();
    door.caller_type("plain words\r");
    ASSERT_TRUE(door.wait_for_caller_text(0, "Is this ok? [Y]es [N]o [A]bort:", screen_limit)) << door.caller.dump();
    EXPECT_EQ(door.caller.find_row("plain words") + 1, door.caller.find_row("Is this ok?"));
    door.caller_type("y");
    ASSERT_TRUE(door.wait_for_caller_text(0, "Johnny: plain words", screen_limit)) << door.caller.dump();
    ASSERT_TRUE(door.pump_until(
        [&] { return last_row(door.caller, menu) == door.caller.find_row("Johnny: plain words") + 2; }, screen_limit))
        << door.caller.dump();
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_EQ(door.caller_data.find('\x1b'), std::string::npos) << "no escape sequence reached the caller";
    const auto lines = read_lines(door.file("scrawl.dat"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "plain words");
}

}  // namespace
}  // namespace e2e
