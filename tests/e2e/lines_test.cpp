// The other lines a BBS hands a door: a serial device (a pty standing in for the modem) and standard
// input and output (a socketpair, or a pty in line mode).
#include <gtest/gtest.h>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

// The caller opens the about screen and comes back to the wall: proof that keys go in and screens come
// out on this line.
::testing::AssertionResult round_trip_through_about(Door& door) {
    door.caller_type("A");
    if (!door.wait_for_caller_text(9, "Name:", screen_limit))
        return ::testing::AssertionFailure() << "no about screen\n" << door.caller.dump();
    door.caller_type("x");
    if (!door.wait_for_caller_text(1, wall_title, screen_limit))
        return ::testing::AssertionFailure() << "no wall after the about screen\n" << door.caller.dump();
    return ::testing::AssertionSuccess();
}

DoorOptions serial_caller() {
    DoorOptions options;
    options.caller = CallerLine::serial_pty;
    return options;
}

TEST(E2eSerial, DeviceCarriesTheSessionAndGetsItsModesBack) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, serial_caller()));
    EXPECT_TRUE(round_trip_through_about(door));
    // A modem line carries no telnet.
    EXPECT_TRUE(door.wire.negotiations().empty());
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(same_modes(door.serial_termios_at_start(), door.serial_termios()));
    EXPECT_TRUE(door_sys_written_back(door));
}

TEST(E2eSerial, LineGoingAwayIsCarrierLoss) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, serial_caller()));
    door.caller_hang_up();
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 1));
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

TEST(E2eStdio, SocketpairCarriesTheSessionWithAHeadlessConsole) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::stdio_socket;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(round_trip_through_about(door));
    // Nothing of the sysop's screen may reach the caller: no alternate screen, no status line.
    EXPECT_EQ(door.caller_raw.find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(door.caller.find_row("[F9]=Help"), 0) << door.caller.dump();
    EXPECT_EQ(door.caller.find_row("Security:"), 0) << door.caller.dump();
    EXPECT_TRUE(door.wire.negotiations().empty());

    door.caller_hang_up();
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 1));
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

TEST(E2eStdio, TerminalInLineModeIsMadeRawAndPutBack) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(door.console_termios_at_start());
    ASSERT_TRUE(door.console_termios_at_start()->c_lflag & ICANON) << "the pty did not start in line mode";
    // In line mode a lone "A" would wait for a line end; the about screen shows only if the door made
    // the terminal raw.
    EXPECT_TRUE(round_trip_through_about(door));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(same_modes(door.console_termios_at_start(), door.console_termios()));
    EXPECT_TRUE(door_sys_written_back(door));
}

}  // namespace
}  // namespace e2e
