// The other lines a BBS hands a door: a serial device (a pty standing in for the modem) and standard
// input and output (a socketpair, or a pty in line mode).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <ostream>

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

// A modem on a device the door opens itself, found set to hang up when it is closed (a pty of the test's
// own stands in for it, so that its settings can be made before the door starts). The door ends without
// hanging up, so the caller must stay connected for the BBS: the device is left so that closing it does
// not drop DTR, and every other setting is back as it was found.
TEST(E2eSerial, OwnDeviceIsLeftSoThatClosingItKeepsTheCall) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    modes.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
    ASSERT_NE(ttyname(slave), nullptr);
    const std::string device = ttyname(slave);

    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.arguments = {"--device", device};
    ASSERT_TRUE(door.start(options)) << door.failure();
    std::string seen;
    auto read_caller = [&] {
        pollfd ready{master, POLLIN, 0};
        char bytes[4096];
        while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t got = read(master, bytes, sizeof bytes);
            if (got <= 0) break;
            seen.append(bytes, size_t(got));
        }
    };
    const bool wall_shown = door.pump_until(
        [&] {
            read_caller();
            return seen.find("bout") != std::string::npos;  // the last label of the wall's bar
        },
        start_limit);
    EXPECT_TRUE(wall_shown) << seen;
    if (wall_shown) {
        ASSERT_EQ(write(master, "N", 1), 1);
    } else {
        door.send_signal(SIGTERM);
    }
    const auto status = door.wait_exit(exit_limit);
    read_caller();
    EXPECT_TRUE(ended_with(status, wall_shown ? 0 : 1));

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "closing the device would hang up the caller";
    termios expected = modes;
    expected.c_cflag &= ~tcflag_t(HUPCL);
    EXPECT_EQ(termios_difference(expected, after), "");
    close(master);
    close(slave);
}

// A crash of the door still gives the line its modes back: the BBS gets the line after the door, and a pty
// left raw and non-blocking, or a modem left with the door's settings, breaks what the BBS does next.
struct CrashCase {
    const char* name;
    CallerLine caller;
};
void PrintTo(const CrashCase& test, std::ostream* out) { *out << test.name; }

class E2eLineCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(E2eLineCrash, FatalSignalStillPutsTheLineModesBack) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = GetParam().caller;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    const bool on_standard_input = GetParam().caller == CallerLine::stdio_pty;
    const auto modes_before = on_standard_input ? door.console_termios_at_start() : door.serial_termios_at_start();
    ASSERT_TRUE(modes_before);
    // The modes really were changed while the door ran (else the check below proves nothing).
    const auto modes_during = on_standard_input ? door.console_termios() : door.serial_termios();
    ASSERT_FALSE(same_modes(modes_before, modes_during));

    door.send_signal(SIGSEGV);
    const auto status = door.wait_exit(exit_limit);
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    EXPECT_TRUE(same_modes(modes_before, on_standard_input ? door.console_termios() : door.serial_termios()));
}

INSTANTIATE_TEST_SUITE_P(Lines, E2eLineCrash,
                         ::testing::Values(CrashCase{"StdioPty", CallerLine::stdio_pty},
                                           CrashCase{"SerialDevice", CallerLine::serial_pty}),
                         [](const auto& info) { return std::string(info.param.name); });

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
