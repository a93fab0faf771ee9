// The internal serial method (--uart) on a serial device: a pty stands in for the modem. The session
// runs through the door's own rings, a caller's burst while the door is busy keeps what the receive
// ring holds and loses the rest, and a port with no device is the critical error the sysop knows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

DoorOptions uart_caller() {
    DoorOptions options;
    options.caller = CallerLine::serial_pty;
    options.arguments = {"--uart"};
    return options;
}

TEST(E2eUart, WallIsPlayedThroughAndTheDeviceIsLeftAsFound) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, uart_caller()));
    door.caller_type("A");
    ASSERT_TRUE(door.wait_for_caller_text(9, "Name:", screen_limit)) << door.caller.dump();
    door.caller_type("x");
    ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, screen_limit)) << door.caller.dump();
    // The sysop's console mirrors what the caller sees.
    EXPECT_NE(door.sysop.find_row(wall_title), 0) << door.sysop.dump();
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(same_modes(door.serial_termios_at_start(), door.serial_termios()));
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    // A pty reports no I/O port, IRQ or FIFO, so there is nothing to tell the sysop.
    EXPECT_EQ(stderr_without_log_lines(door.stderr_text), "");
}

// The door is stopped (as busy as a door can be) while the caller sends more than the receive ring of
// 256 bytes holds. What the ring holds is kept, all of it: 254 bar moves, "A" for the about screen and
// the "x" that leaves it, although the door's key queue holds only 255 keys (the last byte waits in the
// ring until the queue has room). Everything after is lost: had the "N"s that follow survived, the door
// would have ended.
TEST(E2eUart, BurstLargerThanTheReceiveRingKeepsItsStartAndDropsTheRest) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, uart_caller()));
    door.settle();

    const std::string burst = std::string(254, '6') + "Ax" + std::string(600, 'N');
    ASSERT_EQ(kill(door.pid(), SIGSTOP), 0);
    door.caller_type(burst);
    std::this_thread::sleep_for(300ms);  // the line holds the burst before the door looks again
    ASSERT_EQ(kill(door.pid(), SIGCONT), 0);

    // 254 moves of the bar from Yes leave it on Redraw, where it stays over the about screen.
    ASSERT_TRUE(door.pump_until([&] { return bar_markers_at(door.caller, 23, 43, 54); }, screen_limit))
        << door.caller.dump();
    door.settle(500ms);
    EXPECT_FALSE(door.exit_status().has_value()) << door.exit_status()->describe();
    EXPECT_NE(door.caller_raw.find("reator"), std::string::npos) << "the about screen was never shown";
    EXPECT_EQ(door.caller.find_row("Name:"), 0) << "the about screen was not left\n" << door.caller.dump();
    EXPECT_NE(door.caller.find_row(wall_title), 0) << door.caller.dump();

    // The line still works after the loss.
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(same_modes(door.serial_termios_at_start(), door.serial_termios()));
}

// COM6 has no device and the drop file gives no address: the internal method cannot find the port.
TEST(E2eUart, PortWithoutDeviceIsAnUnknownAddress) {
    Door door;
    std::string door_sys = read_file(fixture_path("DOOR.SYS"));
    ASSERT_EQ(door_sys.rfind("COM1:", 0), 0u);
    door_sys.replace(0, 5, "COM6:");
    write_file(door.file("DOOR.SYS"), door_sys);
    DoorOptions options;
    options.arguments = {"--uart"};
    options.sysop_pty = false;
    options.add_line_flag = false;
    ASSERT_TRUE(door.start(options)) << door.failure();
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));  // critical_errorlevel, 0 for the wall
    EXPECT_EQ(door.stdout_text, "Critical Error [Portcullis]: Serial port address unknown.\n\n");
    EXPECT_EQ(read_file(door.file("DOOR.SYS")), door_sys) << "nothing is written back";
    EXPECT_FALSE(std::filesystem::exists(door.file("scrawl.who")));
}

}  // namespace
}  // namespace e2e
