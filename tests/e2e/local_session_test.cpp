// A local session (-L) at the sysop's terminal: the status line, the sysop's page and time keys, and the
// keys that end the session.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

DoorOptions local_session() {
    DoorOptions options;
    options.arguments = {"-L"};
    return options;
}

// The minutes shown after "Time:" on row 25 (column 24 on), or -1.
int minutes_shown(const Screen& screen) {
    const std::string field = screen.text_at(25, 24, 10);
    try {
        return std::stoi(field);
    } catch (...) {
        return -1;
    }
}

class E2eLocal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_and_wait_for_wall(door, local_session()));
        ASSERT_TRUE(door.wait_for_sysop_text(25, "[F9]=Help", screen_limit)) << door.sysop.dump();
    }
    Door door;
};

TEST_F(E2eLocal, StatusLineShowsTheCallerNodeSecurityAndTime) {
    const Screen& screen = door.sysop;
    EXPECT_EQ(screen.text_at(1, 27, 24), wall_title);
    // The built-in local caller: the sysop at the console, no line.
    EXPECT_EQ(screen.text_at(24, 1, 31), "Sysop of Local Console at 0 BPS");
    EXPECT_EQ(screen.text_at(24, 70, 9), "[Node: 1]");
    EXPECT_EQ(screen.text_at(25, 1, 9), "Security:");
    EXPECT_EQ(screen.text_at(25, 11, 3), "255");
    EXPECT_EQ(screen.text_at(25, 18, 5), "Time:");
    EXPECT_EQ(screen.text_at(25, 24, 7), "60 mins");
    EXPECT_EQ(screen.text_at(25, 40, 6), "[ANSI]");
    EXPECT_EQ(screen.text_at(25, 70, 10), "[F9]=Help ");
    // Black on light grey across both rows, the last cell included.
    for (int column : {1, 40, 69, 80}) {
        EXPECT_EQ(screen.cell(24, column).pc_attribute, 0x70) << "row 24 column " << column;
        EXPECT_EQ(screen.cell(25, column).pc_attribute, 0x70) << "row 25 column " << column;
    }
    // The door's own output stays above the status line.
    EXPECT_EQ(screen.row(23).find("Security:"), std::string::npos);
}

TEST_F(E2eLocal, F9ShowsHelpF10RemovesTheStatusLineF1BringsItBack) {
    door.sysop_type(keys::f9);
    ASSERT_TRUE(door.wait_for_sysop_text(24, "[H]angup", screen_limit)) << door.sysop.dump();
    EXPECT_EQ(door.sysop.row(24), "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          ");
    EXPECT_EQ(door.sysop.row(25), std::string(80, ' '));
    EXPECT_EQ(door.sysop.cell(25, 80).pc_attribute, 0x70);

    door.sysop_type(keys::f10);
    ASSERT_TRUE(door.pump_until([&] { return door.sysop.row(24) == std::string(80, ' '); }, screen_limit))
        << door.sysop.dump();
    door.settle();
    EXPECT_EQ(door.sysop.row(25), std::string(80, ' '));
    EXPECT_EQ(door.sysop.cell(24, 1).pc_attribute, 0x07);
    EXPECT_EQ(door.sysop.cell(25, 80).pc_attribute, 0x07);

    door.sysop_type(keys::f1);
    ASSERT_TRUE(door.wait_for_sysop_text(25, "Security:", screen_limit)) << door.sysop.dump();
    EXPECT_EQ(door.sysop.text_at(24, 1, 5), "Sysop");
    // The wall was not disturbed by the pages coming and going.
    EXPECT_EQ(door.sysop.text_at(1, 27, 24), wall_title);
}

TEST_F(E2eLocal, AltKFlagsTheCallersKeyboardAndAltKAgainClearsIt) {
    door.sysop_type(keys::alt('k'));
    ASSERT_TRUE(door.wait_for_sysop_text(24, "[Keyboard]", screen_limit)) << door.sysop.dump();
    EXPECT_EQ(door.sysop.text_at(24, 58, 10), "[Keyboard]");
    EXPECT_TRUE(door.sysop.cell(24, 58).blink);
    EXPECT_EQ(door.sysop.cell(24, 58).pc_attribute, 0xF0);

    door.sysop_type(keys::alt('k'));
    ASSERT_TRUE(door.pump_until([&] { return door.sysop.text_at(24, 58, 10) == std::string(10, ' '); }, screen_limit))
        << door.sysop.dump();
}

TEST_F(E2eLocal, UpAndDownChangeTheMinutesLeft) {
    ASSERT_EQ(minutes_shown(door.sysop), 60) << door.sysop.dump();
    door.sysop_type(keys::up);
    ASSERT_TRUE(door.pump_until([&] { return minutes_shown(door.sysop) == 61; }, screen_limit)) << door.sysop.dump();
    door.sysop_type(keys::down);
    door.sysop_type(keys::down);
    ASSERT_TRUE(door.pump_until([&] { return minutes_shown(door.sysop) == 59; }, screen_limit)) << door.sysop.dump();
    // "59 mins" over "61 mins": no digit of the old value is left behind.
    EXPECT_EQ(door.sysop.text_at(25, 24, 10), "59 mins   ");
    // The arrows are the sysop's: the wall's light bar did not see them as keys.
    EXPECT_EQ(door.sysop.text_at(1, 27, 24), wall_title);
}

struct EndingKey {
    const char* name;
    char letter;
    int errorlevel;
};
void PrintTo(const EndingKey& test, std::ostream* out) { *out << test.name; }

class E2eLocalEnding : public ::testing::TestWithParam<EndingKey> {};

TEST_P(E2eLocalEnding, SysopKeyEndsTheSessionAndPutsTheTerminalBack) {
    Door door;
    ASSERT_TRUE(start_and_wait_for_wall(door, local_session()));
    door.sysop_type(keys::alt(GetParam().letter));
    const auto status = door.wait_exit(exit_limit);
    EXPECT_TRUE(ended_with(status, GetParam().errorlevel)) << door.sysop.dump();
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    EXPECT_TRUE(same_modes(door.console_termios_at_start(), door.console_termios()));
    EXPECT_FALSE(door.sysop.alternate_screen());
    EXPECT_TRUE(door.sysop.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Keys, E2eLocalEnding,
                         ::testing::Values(EndingKey{"AltD_BackToTheBbs", 'd', 5}, EndingKey{"AltH_HangUp", 'h', 2},
                                           EndingKey{"AltL_LockOut", 'l', 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
