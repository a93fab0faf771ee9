// The BBS ending the door with a signal while the caller is on the wall: the door ends as on carrier
// loss, gives the drop file back, saves the wall and leaves the sysop's terminal as it found it.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

struct SignalCase {
    const char* name;
    int signal_number;
    bool local;  // a local session at the console instead of a telnet caller
};
void PrintTo(const SignalCase& test, std::ostream* out) { *out << test.name; }

class E2eSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(E2eSignal, EndsLikeCarrierLossAndRestoresTheTerminal) {
    const SignalCase& test = GetParam();
    Door door;
    DoorOptions options;
    if (test.local) {
        options.arguments = {"-L"};
    } else {
        door.install_fixture("DOOR.SYS");
        options.caller = CallerLine::telnet;
    }
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(door.wait_for_sysop_text(1, wall_title, screen_limit)) << door.sysop.dump();

    door.send_signal(test.signal_number);
    // A BBS follows SIGHUP with SIGTERM and then SIGKILL: the door must end on the first signal, by
    // itself and through its carrier-loss exit (the limit only keeps a door that never ends from
    // hanging the test).
    const auto status = door.wait_exit(exit_limit);
    ASSERT_TRUE(ended_with(status, 1)) << door.sysop.dump();
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    if (!test.local) {
        EXPECT_TRUE(door_sys_written_back(door));
    }
    EXPECT_TRUE(same_modes(door.console_termios_at_start(), door.console_termios()));
    EXPECT_FALSE(door.sysop.alternate_screen());
    EXPECT_TRUE(door.sysop.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Signals, E2eSignal,
                         ::testing::Values(SignalCase{"HangUpTelnet", SIGHUP, false},
                                           SignalCase{"TerminateTelnet", SIGTERM, false},
                                           SignalCase{"HangUpLocal", SIGHUP, true},
                                           SignalCase{"TerminateLocal", SIGTERM, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
