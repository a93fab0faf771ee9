// The limits on waiting for a caller's line to take output: the stalled line that counts as lost, and
// the short grace held output gets once the session is ending.
#include "door/serial/output_limits.hpp"

#include <algorithm>
#include <climits>

#include "door/door.hpp"
#include "door/kernel/kernel.hpp"
#include "platform/clock.hpp"
#include "platform/keyboard.hpp"
#include "platform/link.hpp"
#include "platform/process.hpp"

namespace {

constexpr int64_t ms_per_second = 1000;
constexpr int64_t seconds_per_minute = 60;
// The limit taken from the time left never comes below this, so that output held for a moment at the
// last minute's tick is not taken for a dead line before the time-up pass has run.
constexpr int64_t shortest_stall_limit_ms = 1000;

bool grace_running = false;
uint32_t grace_start_tick = 0;
int64_t grace_ticks = 0;
bool output_dropped = false;

bool link_open() { return door_control.serial_method == SerialMethod::system_driver && door_control.bps != 0; }

// Ticks since a count taken earlier, across midnight.
int64_t ticks_since(uint32_t start) {
    const uint32_t now = platform::clock_ticks();
    if (now >= start) return int64_t(now) - start;
    return int64_t(now) + platform::ticks_per_day - start;
}

int64_t ms_to_ticks(int64_t ms) { return (ms * 1193180 + 65535999) / 65536000; }
int64_t ticks_to_ms(int64_t ticks) { return (ticks * 65536000 + 1193179) / 1193180; }

int64_t grace_left_ms() {
    if (!grace_running) return INT64_MAX;
    return std::max<int64_t>(0, ticks_to_ms(grace_ticks - ticks_since(grace_start_tick)));
}

void drop_held_output() {
    output_dropped = true;
    if (link_open()) platform::link_discard_output(door_control.port, false);
}

// How long held output may stand still: the inactivity time-out, or the time the caller has left when
// that is shorter. INT64_MAX when neither applies.
int64_t stall_limit_ms() {
    const DoorControl& dc = door_control;
    int64_t limit = INT64_MAX;
    if (dc.inactivity_timeout > 0) limit = int64_t(dc.inactivity_timeout) * ms_per_second;
    if ((dc.option_flags & door_option::no_time_limit) == 0) {
        // The minute now running ends at next_minute; the caller's last one ends time_left - 1 later.
        const int64_t seconds_left = dc.time_left <= 0 ? 0
                                                       : (int64_t(dc.time_left) - 1) * seconds_per_minute +
                                                             (int64_t(next_minute) - platform::clock_seconds());
        limit = std::min(limit, std::max(shortest_stall_limit_ms, seconds_left * ms_per_second));
    }
    return limit;
}

}  // namespace

void serial_end_output_within(uint32_t grace_ms) {
    const int64_t ticks = ms_to_ticks(grace_ms);
    if (grace_running && grace_ticks - ticks_since(grace_start_tick) <= ticks) return;
    grace_running = true;
    grace_start_tick = platform::clock_ticks();
    grace_ticks = ticks;
}

bool serial_output_dropped() { return output_dropped; }

bool serial_output_stalled_past_limit() {
    if (!link_open()) return false;
    const uint32_t stalled = platform::link_output_stalled_ms(door_control.port);
    if (stalled == 0 || int64_t(stalled) < stall_limit_ms()) return false;
    // The caller has taken nothing for as long as they may sit idle: a terminal that stopped reading
    // or a network path that died. Either way the session ends as on a dropped carrier.
    platform::link_discard_output(door_control.port, true);
    return true;
}

bool serial_stop_waiting_for_room() {
    if (output_dropped) return true;
    if (platform::process_termination_requested()) {
        // The BBS wants the node back at once: nothing more is waited for.
        drop_held_output();
        return true;
    }
    if (grace_running) {
        if (grace_left_ms() > 0) return false;
        drop_held_output();
        return true;
    }
    if (serial_output_stalled_past_limit()) return true;
    // A pass that is itself waiting (its message finds no room) cannot read the sysop's keys or end the
    // session on time. A key at the console gives up the rest of that message, so that the pass ends
    // and the next one acts on the key (a hang-up, say) at once.
    return kernel_busy && platform::keyboard_key_waiting();
}

bool serial_wait_within_grace() {
    if (!grace_running) return false;
    const int64_t left = grace_left_ms();
    if (left > 0 && link_open())
        platform::link_wait_drained(door_control.port, uint32_t(std::min<int64_t>(left, INT32_MAX)));
    return true;
}

int32_t serial_output_limit_time() {
    if (!link_open() || grace_running || output_dropped) return INT32_MAX;
    const uint32_t stalled = platform::link_output_stalled_ms(door_control.port);
    if (stalled == 0) return INT32_MAX;
    const int64_t limit = stall_limit_ms();
    if (limit == INT64_MAX) return INT32_MAX;
    const int64_t remaining_ms = std::max<int64_t>(0, limit - stalled);
    const int64_t at = int64_t(platform::clock_seconds()) + (remaining_ms + ms_per_second - 1) / ms_per_second;
    return int32_t(std::min<int64_t>(at, INT32_MAX));
}

void serial_finish_output_within_grace() {
    if (!link_open()) return;
    if (!output_dropped && platform::process_termination_requested()) drop_held_output();
    if (!grace_running || output_dropped) return;
    serial_wait_within_grace();
    drop_held_output();
}
