// A sysop's console on a terminal nobody reads (a BBS that runs every door on a pty and reads only the
// caller's socket): the console never holds up the caller, and a signal still ends the door at once.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

size_t count_of(std::string_view text, std::string_view part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(E2eConsoleBacklog, UnreadConsoleNeverBlocksAndSigtermEndsWithinASecond) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.read_console = false;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));

    // 100 screens, every one different from the one before on the console: the wall, then the about
    // screen, and back. A console that waited for its terminal would stop the caller's screens once the
    // pty's buffer is full, long before the last.
    for (int round = 0; round < 50; ++round) {
        door.caller_type("A");
        ASSERT_TRUE(door.wait_for_caller_text(9, "Name:", screen_limit)) << "round " << round << "\n"
                                                                         << door.caller.dump();
        door.caller_type("x");
        ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, screen_limit)) << "round " << round << "\n"
                                                                            << door.caller.dump();
    }
    EXPECT_GE(count_of(door.caller_data, "Murkhold Scrawlery v1.10"), 50u);

    const auto signalled = Clock::now();
    door.send_signal(SIGTERM);
    const auto status = door.wait_exit(exit_limit);
    EXPECT_TRUE(ended_with(status, 1));
    ASSERT_TRUE(status);
    EXPECT_LT(status->when - signalled, 1000ms) << "the door took that long to end after SIGTERM";
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    EXPECT_TRUE(door_sys_written_back(door));
}

}  // namespace
}  // namespace e2e
