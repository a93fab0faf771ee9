// A caller who stops reading but stays connected (or whose network path died): the door's output
// stands still in the line's buffers. The door must not be held by such a line: it counts as lost after
// the idle limit, and the sysop's hang-up and a termination signal act at once whatever output waits.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

constexpr const char* faketime_library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Small socket buffers on both ends: a few wall screens are enough to fill them.
constexpr int small_socket_buffer = 4096;
// Redraws asked for at once: far more wall than the door's and the system's buffers hold.
constexpr int redraws_to_hold_output = 40;

// The caller's line as each way of reaching the caller sets it up: a telnet socket with small buffers
// on both ends, and a serial pty through the system driver and through the internal method (--uart).
// Every one must hold to the same limits when the caller stops reading.
struct StalledLine {
    const char* name;
    CallerLine caller;
    int socket_buffer_bytes;
    std::vector<std::string> arguments;
    // Whether the caller's end sees the hang-up as an end of stream (a socket does; the pty the harness
    // keeps open does not).
    bool hang_up_ends_the_stream;
};

const StalledLine stalled_lines[] = {
    {"Telnet", CallerLine::telnet, small_socket_buffer, {}, true},
    {"SerialSystemDriver", CallerLine::serial_pty, 0, {}, false},
    {"SerialInternalUart", CallerLine::serial_pty, 0, {"--uart"}, false},
};

DoorOptions caller_who_will_stop_reading(const StalledLine& line) {
    DoorOptions options;
    options.caller = line.caller;
    options.socket_buffer_bytes = line.socket_buffer_bytes;
    options.arguments = line.arguments;
    return options;
}

void PrintTo(const StalledLine& line, std::ostream* out) { *out << line.name; }

class E2eStalledLine : public ::testing::TestWithParam<StalledLine> {};

// The caller stops reading and asks for redraw after redraw: the door's output is held from then on.
// Waits until the door's output has stopped arriving, so the door sits waiting for room.
void hold_the_door_output(Door& door) {
    door.settle();
    door.caller_pause_reading(true);
    door.caller_type(std::string(redraws_to_hold_output, 'R'));
    door.pump(300ms);
}

TEST_P(E2eStalledLine, CallerWhoStopsReadingIsDroppedAfterTheIdleLimitWithTheFilesWritten) {
    ASSERT_TRUE(std::filesystem::exists(faketime_library)) << "libfaketime is not installed";
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options = caller_who_will_stop_reading(GetParam());
    // Fifty door seconds to a real one: the idle limit of 200 s is four real seconds.
    options.environment = {
        {"LD_PRELOAD", faketime_library},
        {"FAKETIME", "+0 x50"},
        {"FAKETIME_NO_CACHE", "1"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    hold_the_door_output(door);
    const auto held_from = Clock::now();

    // The caller keeps typing a key the wall's bar ignores, about every 50 door seconds: never idle,
    // so only the line that takes nothing can end the session.
    while (!door.exit_status() && Clock::now() - held_from < 20s) {
        door.caller_type(" ");
        door.pump(1000ms);
    }
    ASSERT_TRUE(ended_with(door.exit_status(), 1));
    // Not before the limit: 200 door seconds are 4 real ones; allow for the clock's start-up skew.
    EXPECT_GE(door.exit_status()->when - held_from, 3s);
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

// The bounds of a door's exit after a termination signal. A door built with the sanitizers runs its
// instrumented code two to four times slower, so there they are wider; the fault they catch, a wait
// that turned into a busy loop, cost 250 ms of CPU, far beyond either.
#if defined(__SANITIZE_ADDRESS__)
constexpr auto termination_exit_limit = 200ms;
constexpr auto termination_cpu_limit = 20ms;
#else
constexpr auto termination_exit_limit = 50ms;
constexpr auto termination_cpu_limit = 5ms;
#endif

TEST_P(E2eStalledLine, TerminationWithOutputHeldEndsAtOnceWithoutSpinning) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options = caller_who_will_stop_reading(GetParam());
    // Under a sanitizer the leak check at the program's end alone takes more than the door's whole
    // exit; it is left out here, so the figure is the door's own work (other tests check for leaks).
    options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    hold_the_door_output(door);

    const auto cpu_before = door.cpu_time_so_far();
    const auto sent = Clock::now();
    door.send_signal(SIGTERM);
    ASSERT_TRUE(ended_with(door.wait_exit(exit_limit), 1));
    const ExitStatus& status = *door.exit_status();
    RecordProperty("exit_us", int(std::chrono::duration_cast<std::chrono::microseconds>(status.when - sent).count()));
    RecordProperty("cpu_us", int((status.cpu_time - cpu_before).count()));
    EXPECT_LT(status.when - sent, termination_exit_limit);
    EXPECT_LT(status.cpu_time - cpu_before, termination_cpu_limit);
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

TEST_P(E2eStalledLine, SysopHangUpWithOutputHeldHangsUpWithinASecond) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, caller_who_will_stop_reading(GetParam())));
    hold_the_door_output(door);

    const auto pressed = Clock::now();
    door.sysop_type(keys::alt('h'));
    ASSERT_TRUE(ended_with(door.wait_exit(exit_limit), 2));
    RecordProperty(
        "exit_ms",
        int(std::chrono::duration_cast<std::chrono::milliseconds>(door.exit_status()->when - pressed).count()));
    EXPECT_LT(door.exit_status()->when - pressed, 1s);
    // The line was hung up: once the caller reads again, what was held ends in an end of stream.
    door.caller_pause_reading(false);
    if (GetParam().hang_up_ends_the_stream) {
        EXPECT_TRUE(door.pump_until([&] { return door.caller_saw_end_of_stream(); }, screen_limit));
    }
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

INSTANTIATE_TEST_SUITE_P(Lines, E2eStalledLine, ::testing::ValuesIn(stalled_lines),
                         [](const ::testing::TestParamInfo<StalledLine>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2e
