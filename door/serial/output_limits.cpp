// The limits on waiting for a caller's line to take output: the stalled line that counts as lost, and
// the short grace held output gets once the session is ending.
#include "door/serial/output_limits.hpp"

#include <algorithm>
#include <climits>

#include "door/base/door_control.hpp"
#include "door/base/pass_state.hpp"
#include "door/serial/serial.hpp"
#include "platform/clock.hpp"
#include "platform/keyboard.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"

namespace {

constexpr int64_t ms_per_second = 1000;
constexpr int64_t seconds_per_minute = 60;

struct OutputLimitsState {
    bool grace_running = false;
    uint32_t grace_start_tick = 0;
    int64_t grace_ticks = 0;
    bool output_dropped = false;
};

OutputLimitsState& limits() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<OutputLimitsState> state;
    return state.get();
}

// Ticks since a count taken earlier, across midnight.
int64_t ticks_since(uint32_t start) {
    const uint32_t now = platform::clock_ticks();
    if (now >= start) return int64_t(now) - start;
    return int64_t(now) + platform::ticks_per_day - start;
}

int64_t ms_to_ticks(int64_t ms) { return (ms * 1193180 + 65535999) / 65536000; }
int64_t ticks_to_ms(int64_t ticks) { return (ticks * 65536000 + 1193179) / 1193180; }

int64_t grace_left_ms() {
    if (!limits().grace_running) return INT64_MAX;
    return std::max<int64_t>(0, ticks_to_ms(limits().grace_ticks - ticks_since(limits().grace_start_tick)));
}

void drop_held_output() {
    limits().output_dropped = true;
    if (serial_line_open()) serial_discard_output(false);
}

// Output that has stood still this long counts as stuck for good when the time is up as well.
constexpr int64_t stuck_output_ms = 1000;
// The time-up pass gets this long past the end of the caller's time before a stuck line ends it.
constexpr int64_t time_up_grace_seconds = 1;

// The calendar second at which the caller's time runs out (INT64_MAX when no time limit applies): the
// minute now running ends at next_minute, the caller's last one time_left - 1 minutes later. While a
// pass is stuck waiting for room, no minute is taken, but the moment stays the same.
int64_t time_runs_out_at() {
    const DoorControl& dc = door_control;
    if ((dc.option_flags & door_option::no_time_limit) != 0) return INT64_MAX;
    return int64_t(pass_state().next_minute) + (int64_t(dc.time_left) - 1) * seconds_per_minute;
}

// The inactivity time-out in milliseconds; INT64_MAX when it is off.
int64_t idle_limit_ms() {
    const int16_t timeout = door_control.inactivity_timeout;
    return timeout > 0 ? int64_t(timeout) * ms_per_second : INT64_MAX;
}

// Whether held output that has stood still for `stalled` ms counts as a lost line: it has stood still
// for the inactivity time-out, or (when a pass is stuck waiting for room, so that no pass can end the
// session on time) the caller's time ran out while it stood still.
bool stall_past_limit(uint32_t stalled, bool pass_stuck) {
    if (stalled == 0) return false;
    if (int64_t(stalled) >= idle_limit_ms()) return true;
    if (!pass_stuck) return false;
    const int64_t time_up = time_runs_out_at();
    return time_up != INT64_MAX && int64_t(stalled) >= stuck_output_ms &&
           int64_t(platform::clock_seconds()) >= time_up + time_up_grace_seconds;
}

}  // namespace

void serial_end_output_within(uint32_t grace_ms) {
    const int64_t ticks = ms_to_ticks(grace_ms);
    if (limits().grace_running && limits().grace_ticks - ticks_since(limits().grace_start_tick) <= ticks) return;
    limits().grace_running = true;
    limits().grace_start_tick = platform::clock_ticks();
    limits().grace_ticks = ticks;
}

bool serial_output_dropped() { return limits().output_dropped; }

namespace {

bool declare_lost_if_stalled(bool pass_stuck) {
    if (!serial_line_open()) return false;
    if (!stall_past_limit(serial_output_stalled_ms(), pass_stuck)) return false;
    // The caller has taken nothing for as long as they may sit idle: a terminal that stopped reading
    // or a network path that died. Either way the session ends as on a dropped carrier.
    serial_discard_output(true);
    return true;
}

}  // namespace

bool serial_output_stalled_past_limit() { return declare_lost_if_stalled(false); }

bool serial_stop_waiting_for_room() {
    if (limits().output_dropped) return true;
    if (platform::process_termination_requested()) {
        // The BBS wants the node back at once: nothing more is waited for.
        drop_held_output();
        return true;
    }
    if (limits().grace_running) {
        if (grace_left_ms() > 0) return false;
        drop_held_output();
        return true;
    }
    // Inside a pass (its message finds no room) the time limit is watched here; otherwise the pass the
    // sender has just run watches it.
    if (declare_lost_if_stalled(pass_state().kernel_busy)) return true;
    // A pass that is itself waiting (its message finds no room) cannot read the sysop's keys or end the
    // session on time. A key at the console gives up the rest of that message, so that the pass ends
    // and the next one acts on the key (a hang-up, say) at once.
    return pass_state().kernel_busy && platform::keyboard_key_waiting();
}

bool serial_wait_within_grace() {
    if (!limits().grace_running) return false;
    const int64_t left = grace_left_ms();
    if (left > 0 && serial_line_open()) serial_wait_output_drained(uint32_t(std::min<int64_t>(left, INT32_MAX)));
    return true;
}

int32_t serial_output_limit_time() {
    if (!serial_line_open() || limits().grace_running || limits().output_dropped) return INT32_MAX;
    const uint32_t stalled = serial_output_stalled_ms();
    if (stalled == 0) return INT32_MAX;
    int64_t at = INT64_MAX;
    const int64_t idle_limit = idle_limit_ms();
    if (idle_limit != INT64_MAX) {
        const int64_t remaining_ms = std::max<int64_t>(0, idle_limit - stalled);
        at = int64_t(platform::clock_seconds()) + (remaining_ms + ms_per_second - 1) / ms_per_second;
    }
    const int64_t time_up = time_runs_out_at();
    if (time_up != INT64_MAX) at = std::min(at, time_up + time_up_grace_seconds);
    return int32_t(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
}

void serial_finish_output_within_grace() {
    if (!serial_line_open()) return;
    if (!limits().output_dropped && platform::process_termination_requested()) drop_held_output();
    if (!limits().grace_running || limits().output_dropped) return;
    serial_wait_within_grace();
    drop_held_output();
}

void serial_output_limits_reset() { limits() = {}; }
