// The end of a session: time accounting, the application's hook, write-back, hang-up, and the program's end.
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/base/errorlevels.hpp"
#include "door/console/console.hpp"
#include "door/console/window.hpp"
#include "door/serial/serial.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/exitinfo.hpp"
#include "door/session/session.hpp"
#include "door/session/startup.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/video.hpp"

namespace {

// What the exit keeps while it runs. An exit can begin inside another: the before-exit hook's output runs
// a kernel pass that finds the carrier gone, or the hook calls door_exit itself.
struct ExitState {
    // Set while door_pre_exit runs the exit steps: the program is already ending through its own exit.
    bool inside_program_exit = false;
    // Set from the first step of an exit to its end. An exit begun inside it must not charge the
    // caller's time a second time, and it finds bps already put back to the drop file's speed.
    bool in_progress = false;
    uint32_t line_bps = 0;  // the speed the link runs at, taken when the first exit began
};
ExitState& exit_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<ExitState> state;
    return state.get();
}

// The one unwind of the exit. A door_exit begun while the program's own exit runs the exit steps does
// every step and then throws this, caught only by door_pre_exit. Nothing else can take its place: the
// code that called door_exit (the application's hook, or a kernel pass inside the hook's output) must
// not go on, since door_exit does not return and the interrupted outer exit would resume on released
// buffers; and the program, already inside its exit, can neither begin that exit again nor end sooner
// without losing the exit code it asked for and the exit handlers still to run.
struct ExitDoneWithinProgramExit {};

constexpr uint8_t terminating_call_attribute = 0x19;  // bright blue on blue
constexpr int terminating_call_top = 10;
constexpr int terminating_call_bottom = 14;
constexpr int terminating_call_text_row = 12;
// The longest text whose box still lies on the 80-column screen (w = 79 starts in column 1).
constexpr size_t terminating_call_max_length = 75;

LocalWindow open_terminating_call_box(const char* text) {
    // A text too long for the screen is cut to what fits, so that the frame stays on the screen.
    char shown[terminating_call_max_length + 1] = {};
    std::strncpy(shown, text, terminating_call_max_length);

    const int width = int(std::strlen(shown)) + 4;
    const int left = 40 - width / 2;
    LocalWindow box({left, terminating_call_top, left + width - 1, terminating_call_bottom}, terminating_call_attribute,
                    "", terminating_call_attribute);
    if (box.is_open()) {
        console_gotoxy(uint8_t(42 - width / 2), uint8_t(terminating_call_text_row));
        console_set_attrib(terminating_call_attribute);
        console_puts(shown);
        // Shown at once: the hang-up that follows may block for seconds, and the sysop should see why.
        platform::video_flush();
    }
    return box;
}

// Minutes spent in the door, whole minutes rounded down.
uint32_t minutes_in_door() {
    const int64_t elapsed = int64_t(platform::clock_seconds()) - session_state().session_start_time;
    // A clock that went back during the session counts as no time spent.
    if (elapsed <= 0) return 0;
    return uint32_t(elapsed) / 60u;
}

void release_dropfile_lines() {
    for (char*& line : startup_state().dropfile_lines) {
        delete[] line;
        line = nullptr;
    }
}

// The caller is charged what the door used minus what the sysop took away or gave: the time the BBS
// already subtracts from the caller's allowance is corrected by the minutes spent here. It is done once
// per session: an exit begun inside another does not charge again.
void charge_the_callers_time() {
    const uint16_t time_used_by_door =
        uint16_t(uint16_t(session_state().time_left_at_start) - uint16_t(door_control.time_left));
    door_control.user_minutes_today =
        int16_t(uint16_t(uint16_t(door_control.user_minutes_today) + time_used_by_door - uint16_t(minutes_in_door())));
}

// The first exit charges the time and puts back the speed read from the drop file, not the preset one
// the link may have used; an exit begun inside it finds both done.
void begin_exit_once() {
    if (exit_state().in_progress) return;
    exit_state().in_progress = true;
    charge_the_callers_time();
    exit_state().line_bps = door_control.bps;
    door_control.bps = session_state().session_bps;
}

void write_back_drop_files() {
    if (door_control.extended_info) exitinfo_write_back();
    dropfile_write_back();
    release_dropfile_lines();
}

// Drops the caller when asked and the session has a line: what is still held goes out first.
void hang_up_line(uint8_t hang_up) {
    if (door_control.bps == 0 || hang_up == 0) return;
    serial_drain(192);  // about 10.5 seconds at most
    serial_set_dtr(0);
    serial_wait_carrier_drop(5);
    serial_set_dtr(1);
}

// The local screen handed back whole: the full-screen window, the standard colour, cleared unless the
// door asked to keep what it shows.
void restore_local_screen() {
    console_window(1, 1, platform::video_columns, platform::video_rows);
    console_set_attrib(0x07);
    if (door_control.clear_local_screen) console_clrscr();
    platform::video_flush();
}

// Closes the line and marks the runtime stopped, the record left with the drop file's speed.
void close_line_and_stop() {
    serial_close();
    door_control.bps = session_state().session_bps;
    exit_state().in_progress = false;
    session_state().runtime_started = false;
}

// Every step of the exit but the program's end, in order.
void run_exit_steps(uint8_t hang_up) {
    if (!session_state().runtime_started) door_init();
    begin_exit_once();

    // The files the exit replaces (the door's own in its hook, then the drop files) are each synced at
    // once; their directories once each, when all are written, before the line is dropped.
    platform::files_hold_directory_syncs();
    // Before anything is torn down or written, so what the hook changes is written back.
    if (door_control.before_exit_hook != nullptr) door_control.before_exit_hook();

    LocalWindow box;
    const bool show_box = hang_up != 0 && door_control.text_terminating_call != nullptr;
    if (show_box) box = open_terminating_call_box(door_control.text_terminating_call);

    write_back_drop_files();
    platform::files_sync_held_directories();

    // The hang-up and the close go by the speed the link runs at, not the drop file's: a local drop file
    // with a speed preset for every session (option 0x0008) still has an open line to hang up and close.
    // The two differ in that case only.
    door_control.bps = exit_state().line_bps;
    hang_up_line(hang_up);

    box.close();

    restore_local_screen();
    close_line_and_stop();
}

}  // namespace

void door_exit(int16_t errorlevel, uint8_t hang_up) {
    run_exit_steps(hang_up);
    if (exit_state().inside_program_exit) throw ExitDoneWithinProgramExit{};
    session_log_end(errorlevel, true);
    // Only the low 8 bits of the errorlevel reach the BBS.
    platform::process_end(uint8_t(errorlevel));
}

void door_pre_exit() {
    if (!session_state().runtime_started) return;
    exit_state().inside_program_exit = true;
    // This is door_exit(errorlevel::program_ended, exit_keep_line), but the errorlevel only goes to the
    // log: the program ends with the code its own exit asked for.
    try {
        run_exit_steps(exit_keep_line);
    } catch (const ExitDoneWithinProgramExit&) {
        // An exit begun inside the steps did them all.
    }
    session_log_end(errorlevel::program_ended, false);
    exit_state().inside_program_exit = false;
}

void exit_reset() { exit_state() = ExitState{}; }
