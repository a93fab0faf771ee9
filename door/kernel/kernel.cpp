// The session kernel pass: carrier, inactivity, the caller's minutes, local keys, status line, caller input.
#include "door/kernel/kernel.hpp"
#include "door/base/errorlevels.hpp"

#include <algorithm>
#include <cstdio>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/kernel/caller_input.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/kernel/session_services.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/output_limits.hpp"
#include "door/serial/serial.hpp"
#include "door/term/format_text.hpp"
#include "door/term/key_queue.hpp"
#include "door/term/term.hpp"
#include "platform/clock.hpp"
#include "platform/keyboard.hpp"
#include "platform/link.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/video.hpp"

KernelState& kernel_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<KernelState> state;
    return state.get();
}

namespace {

// Room for one formatted time warning, terminator included.
constexpr size_t time_warning_buffer_size = 80;

// Formats the application's time-warning text with the minutes left. The text is the application's
// own (a default or a field it set), formatted like a printf format with one int argument.
void send_time_warning(int16_t minutes_left) {
    const char* format = door_control.text_time_warning;
    if (format == nullptr || !format_text_usable(format, time_warning_arguments)) return;
    char message[time_warning_buffer_size];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(message, sizeof message, format, int(minutes_left));
#pragma GCC diagnostic pop
    kernel_send_text(message);
}

// The idle seconds allowed, widened with its sign as the comparisons want it.
int64_t timeout_seconds() { return int64_t(door_control.inactivity_timeout); }

}  // namespace

void kernel_send_text(const char* text) {
    if (text == nullptr) return;
    if (door_control.text_display_hook != nullptr)
        door_control.text_display_hook(text);
    else
        door_disp_str(text);
}

uint8_t kernel_errorlevel(uint8_t default_code, uint8_t custom_code) {
    return door_control.errorlevel_custom != 0 ? custom_code : default_code;
}

int32_t kernel_next_work_time() {
    const DoorControl& dc = door_control;
    const int64_t now = platform::clock_seconds();

    int64_t earliest = pass_state().next_minute;
    // The timed refresh only moves the status line's clock: nobody looking, nothing to wake for.
    if (dc.status_enabled && status_line_state().status_page != personality_code::no_status_line) {
        if (platform::video_seen())
            earliest = std::min<int64_t>(earliest, int64_t(status_line_state().next_status_update) + 1);
        if (platform::video_viewer_arrivals() != kernel_state().viewer_arrivals_seen) earliest = now;
    }
    if (dc.status_redraw || status_line_state().status_refresh_due ||
        bool(dc.status_enabled) != kernel_state().status_enabled_seen)
        earliest = now;
    if (dc.inactivity_timeout != kernel_state().inactivity_timeout_seen) earliest = now;
    const int64_t timeout = timeout_seconds();
    if (timeout != 0) {
        // The pass drops the caller once last_activity + T < now, and warns once
        // last_activity + T < now + inactivity_warning.
        const int64_t drop_at = int64_t(dc.last_activity) + timeout + 1;
        const int64_t warn_at = drop_at - int64_t(dc.inactivity_warning);
        earliest = std::min(earliest, drop_at);
        if (!kernel_state().inactivity_warned) {
            earliest = std::min(earliest, warn_at);
        } else if (now < warn_at) {
            // Activity came after the warning was sent: only a pass before the warning moment clears
            // the mark, and a pass that first runs at that moment would find it still set and never
            // warn again. Run one now.
            earliest = now;
        }
    }
    if ((hotkeys_state().deferred_keys & 1) != 0 && !hotkeys_state().in_hook) earliest = now;
    // Held output that keeps standing still ends the session at its limit.
    if (dc.bps != 0) earliest = std::min<int64_t>(earliest, serial_output_limit_time());
    if (dc.time_left <= 0 && (dc.option_flags & door_option::no_time_limit) == 0) earliest = now;

    // While a pass is running (a wait inside it, such as a full transmit side), no other pass can do
    // that work: waking for it would only spin, so such a wait sleeps until input, room or a second on.
    if (pass_state().kernel_busy) earliest = std::max(earliest, now + 1);
    return int32_t(std::clamp<int64_t>(earliest, INT32_MIN, INT32_MAX));
}

NextWork kernel_next_work() { return {kernel_next_work_time(), caller_input_wait_ms()}; }

namespace {

// The steps of one pass, in the order they run. A step that ends the session calls door_exit, which
// does not return.

// A hang-up or termination signal counts as carrier loss, also in a local session, so that every such
// end goes through the ordinary exit with its write-back.
void end_on_carrier_loss(const DoorControl& dc) {
    const bool carrier_watched = dc.bps != 0 && (dc.option_flags & door_option::no_carrier_check) == 0;
    if (platform::process_termination_requested() || (carrier_watched && !serial_carrier()))
        upcall_end(kernel_errorlevel(errorlevel::carrier_lost, dc.errorlevel_carrier), exit_keep_line);
}

// Switching the timeout on during a session starts the idle clock at this pass.
void follow_timeout_setting(DoorControl& dc, int32_t now) {
    if (dc.inactivity_timeout == kernel_state().inactivity_timeout_seen) return;
    if (kernel_state().inactivity_timeout_seen == 0) dc.last_activity = now;
    kernel_state().inactivity_timeout_seen = dc.inactivity_timeout;
}

// Inactivity: warning, then drop. A timeout of 0 switches both off. Activity after the warning, which
// moves the idle limit out of the warning span, arms the warning again.
void watch_inactivity(const DoorControl& dc, int32_t now) {
    const int64_t timeout = timeout_seconds();
    const int64_t idle_limit = int64_t(dc.last_activity) + timeout;
    if (idle_limit < now) {
        if (timeout != 0) {
            kernel_send_text(dc.text_inactivity_drop);
            upcall_end(kernel_errorlevel(errorlevel::inactivity, dc.errorlevel_inactivity), exit_hang_up);
        }
    } else if (idle_limit < int64_t(now) + dc.inactivity_warning) {
        if (!kernel_state().inactivity_warned && timeout != 0) {
            kernel_send_text(dc.text_inactivity_warning);
            kernel_state().inactivity_warned = true;
        }
    } else {
        kernel_state().inactivity_warned = false;
    }
}

// One minute of the caller's time per pass at most; after a long stall the following passes catch up.
void charge_minute(DoorControl& dc, int32_t now) {
    if (now < pass_state().next_minute) return;
    pass_state().next_minute += 60;
    status_line_state().status_refresh_due = true;
    dc.time_left = int16_t(dc.time_left - 1);
    if (dc.time_left <= 3 && (dc.option_flags & door_option::no_time_limit) == 0) send_time_warning(dc.time_left);
}

// A chat key pressed while a hook ran is acted on once no hook runs. Returns whether it was, since the
// chat it runs takes time.
bool run_deferred_chat() {
    if ((hotkeys_state().deferred_keys & 1) == 0 || hotkeys_state().in_hook) return false;
    hotkeys_state().deferred_keys &= uint8_t(~1u);
    hotkey_chat_pressed();
    return true;
}

// Local keyboard: sysop keys act at once, the others are typed into the door. `now` follows the clock
// across the loop: a key may have run a chat or a shell for minutes, and the keys read after it are
// activity of that later moment, not of the time the pass began (which would drop the caller at the
// next pass). Returns true when a key changed a shown flag, which ends the loop and forces the refresh.
bool read_local_keys(DoorControl& dc, int32_t& now) {
    for (;;) {
        if (run_deferred_chat()) now = platform::clock_seconds();
        if (!platform::keyboard_key_waiting()) return false;
        const uint16_t key = platform::keyboard_read_key();
        dc.last_activity = now;
        const bool refresh_now = hotkey_handle(key);
        now = platform::clock_seconds();
        if (refresh_now) return true;
    }
}

// The status line follows the door's switch and its redraw request. Skipped in a pass whose key forced
// the refresh: the watch then waits for the next pass, which the wake-up time brings at once.
void watch_status_setting(DoorControl& dc) {
    if (bool(dc.status_enabled) != kernel_state().status_enabled_seen) {
        door_set_statusline(0);
        kernel_state().status_enabled_seen = dc.status_enabled != 0;
    }
    if (dc.status_redraw) {
        door_set_statusline(status_line_state().status_page);
        dc.status_redraw = 0;
    }
}

// Status refresh: every 4 seconds while someone sees the console, at a minute tick, at once after a
// sysop key changed a flag, and at once for someone who just began to look.
void refresh_status_when_due(const DoorControl& dc, int32_t now, bool forced) {
    const uint32_t arrivals = platform::video_viewer_arrivals();
    if (arrivals != kernel_state().viewer_arrivals_seen) {
        kernel_state().viewer_arrivals_seen = arrivals;
        forced = true;
    }
    const bool timed = now > status_line_state().next_status_update && platform::video_seen();
    if (!timed && !status_line_state().status_refresh_due && !forced) return;
    status_line_state().next_status_update = now + 3;
    status_line_state().status_refresh_due = false;
    if (dc.status_enabled && status_line_state().status_page != personality_code::no_status_line) status_refresh();
}

// The time is up whatever the caller's line does: held output gets a short grace, no more.
void end_when_time_is_up(const DoorControl& dc) {
    if (dc.time_left > 0 || (dc.option_flags & door_option::no_time_limit) != 0) return;
    serial_end_output_within(ending_output_grace_ms);
    kernel_send_text(dc.text_time_up);
    upcall_end(kernel_errorlevel(errorlevel::time_used_up, dc.errorlevel_time), exit_keep_line);
}

// Whether every step below would find nothing to do at `now`: each test is the condition under which
// its step acts, taken in the same order. The output paths run a pass before and after every block, so
// most passes while a screen is drawn come here, and this answers them without asking the line, the
// output limits or the status line anything more than the cheapest of questions.
bool nothing_due(const DoorControl& dc, int32_t now) {
    if (platform::process_termination_requested()) return false;
    // The caller's line: carrier, received bytes and held output, for the system driver alone (the
    // internal method's rings are looked at by the full pass). Held output that stood still past its
    // limit is declared lost here as the carrier test would, and the full pass then ends the session.
    if (dc.bps != 0) {
        if (dc.serial_method != SerialMethod::system_driver || !platform::link_quiet(dc.port)) return false;
        if (!caller_input_idle()) return false;
        if ((dc.option_flags & door_option::no_carrier_check) == 0 && serial_output_stalled_past_limit()) return false;
    }
    if (dc.inactivity_timeout != kernel_state().inactivity_timeout_seen) return false;
    const int64_t timeout = timeout_seconds();
    const int64_t idle_limit = int64_t(dc.last_activity) + timeout;
    if (idle_limit < now) {
        if (timeout != 0) return false;
    } else if (idle_limit < int64_t(now) + dc.inactivity_warning) {
        if (!kernel_state().inactivity_warned && timeout != 0) return false;
    } else if (kernel_state().inactivity_warned) {
        return false;
    }
    if (now >= pass_state().next_minute) return false;
    if ((hotkeys_state().deferred_keys & 1) != 0 && !hotkeys_state().in_hook) return false;
    if (bool(dc.status_enabled) != kernel_state().status_enabled_seen || dc.status_redraw) return false;
    if (status_line_state().status_refresh_due) return false;
    if (platform::video_viewer_arrivals() != kernel_state().viewer_arrivals_seen) return false;
    if (now > status_line_state().next_status_update && platform::video_seen()) return false;
    if (dc.time_left <= 0 && (dc.option_flags & door_option::no_time_limit) == 0) return false;
    // Last, as it reads the sysop's keyboard (and the watchers' keys): a key waiting is left for the
    // full pass to read.
    return !platform::keyboard_key_waiting();
}

void run_pass(DoorControl& dc) {
    if (dc.kernel_hook != nullptr) dc.kernel_hook();
    int32_t now = platform::clock_seconds();
    if (dc.kernel_hook == nullptr && nothing_due(dc, now)) return;
    end_on_carrier_loss(dc);
    follow_timeout_setting(dc, now);
    watch_inactivity(dc, now);
    charge_minute(dc, now);
    const bool refresh_forced = read_local_keys(dc, now);
    if (!refresh_forced) watch_status_setting(dc);
    refresh_status_when_due(dc, now, refresh_forced);
    // The caller's bytes; each counts as activity even when the caller's keyboard is off.
    caller_input_pass(now);
    end_when_time_is_up(dc);
}

}  // namespace

void door_kernel() {
    upcall_start_if_needed();
    // Passes do not nest: a pass run from output inside this one (a hook that prints) returns at once.
    if (pass_state().kernel_busy) return;
    pass_state().kernel_busy = true;
    run_pass(door_control);
    pass_state().last_kernel_tick = platform::clock_ticks();
    pass_state().kernel_busy = false;
}

void kernel_reset() { kernel_state() = {}; }
