// The end of a session: time accounting, the application's hook, write-back, hang-up, and the program's end.
#include <cstring>

#include "door/console/console.hpp"
#include "door/console/window.hpp"
#include "door/door.hpp"
#include "door/serial/serial.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/exitinfo.hpp"
#include "door/session/startup.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "platform/video.hpp"

namespace {

// Set while door_pre_exit runs the exit steps: the program is already ending through its own exit, so
// the steps return to the exit handler instead of ending it a second time.
bool pre_exit_running = false;

// Thrown by a door_exit that was entered from inside the exit handler's own exit (the hook's output ran
// a kernel pass that ended the session again). That exit has done every step; the program is already
// ending, so nothing may end it again, and returning into the code that asked for the end would let the
// interrupted outer exit resume on released buffers. It unwinds straight back to door_pre_exit.
struct PreExitDone {};

// Set from the first step of an exit to its end. A second door_exit can begin inside the first (the
// hook's output runs a kernel pass that finds the carrier gone); it must not charge the caller's time a
// second time, and it finds bps already put back to the drop file's speed.
bool exit_in_progress = false;
uint32_t exit_line_bps = 0;  // the speed the link runs at, taken when the first exit began

constexpr uint8_t terminating_call_attribute = 0x19;  // bright blue on blue
constexpr int terminating_call_top = 10;
constexpr int terminating_call_bottom = 14;
constexpr int terminating_call_text_row = 12;
// The longest text whose box still lies on the 80-column screen (w = 79 starts in column 1).
constexpr size_t terminating_call_max_length = 75;

struct TerminatingCallBox {
    int left = 0;
    int right = 0;
    uint8_t* saved_area = nullptr;
};

TerminatingCallBox open_terminating_call_box(const char* text) {
    // The DOS runtime sized the box from the whole text, so a long text put the frame off the screen;
    // the text is cut to what fits instead.
    char shown[terminating_call_max_length + 1] = {};
    std::strncpy(shown, text, terminating_call_max_length);

    const int width = int(std::strlen(shown)) + 4;
    TerminatingCallBox box;
    box.left = 40 - width / 2;
    box.right = box.left + width - 1;
    box.saved_area = console_open_window(box.left, terminating_call_top, box.right, terminating_call_bottom,
                                         terminating_call_attribute, "", terminating_call_attribute);
    if (box.saved_area != nullptr) {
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
    const int64_t elapsed = int64_t(platform::clock_seconds()) - session_start_time;
    // The DOS runtime divided the difference as an unsigned number, so a clock set back during the
    // session became tens of millions of minutes and left user_minutes_today at a meaningless value; a
    // clock that went back counts as no time spent.
    if (elapsed <= 0) return 0;
    return uint32_t(elapsed) / 60u;
}

void release_dropfile_lines() {
    for (char*& line : dropfile_lines) {
        delete[] line;
        line = nullptr;
    }
}

// Every step of the exit but the program's end. Returns only when the program is ending through its
// own exit (door_pre_exit) or from door_exit, which then ends it.
void run_exit_steps(uint8_t hang_up) {
    if (!runtime_started) door_init();

    // The DOS runtime did both of these again in an exit begun inside another, which charged the
    // caller's minutes twice.
    if (!exit_in_progress) {
        exit_in_progress = true;

        // The caller is charged what the door used minus what the sysop took away or gave: the time the
        // BBS already subtracts from the caller's allowance is corrected by the minutes spent here.
        const uint16_t time_used_by_door = uint16_t(uint16_t(time_left_at_start) - uint16_t(door_control.time_left));
        door_control.user_minutes_today = int16_t(
            uint16_t(uint16_t(door_control.user_minutes_today) + time_used_by_door - uint16_t(minutes_in_door())));

        // The speed read from the drop file goes back, not the preset one the link may have used.
        exit_line_bps = door_control.bps;
        door_control.bps = session_bps;
    }

    // Before anything is torn down or written, so what the hook changes is written back.
    if (door_control.before_exit_hook != nullptr) door_control.before_exit_hook();

    TerminatingCallBox box;
    const bool show_box = hang_up != 0 && door_control.text_terminating_call != nullptr;
    if (show_box) box = open_terminating_call_box(door_control.text_terminating_call);

    if (door_control.extended_info) exitinfo_write_back();
    dropfile_write_back();
    release_dropfile_lines();

    // The hang-up and the close go by the speed the link runs at. The DOS runtime used the drop file's
    // speed here too, so a local drop file with a speed preset for every session (option 0x0008) left an
    // open line neither hung up nor closed: a FOSSIL port still initialised, or the UART's interrupt
    // still pointing into the ended program. The two differ in that case only.
    door_control.bps = exit_line_bps;
    if (door_control.bps != 0 && hang_up != 0) {
        serial_drain(192);  // about 10.5 seconds at most
        serial_set_dtr(0);
        serial_wait_carrier_drop(5);
        serial_set_dtr(1);
    }

    if (box.saved_area != nullptr)
        console_close_window(box.left, terminating_call_top, box.right, terminating_call_bottom, box.saved_area);

    console_window(1, 1, platform::video_columns, platform::video_rows);
    console_set_attrib(0x07);
    if (door_control.clear_local_screen) console_clrscr();
    platform::video_flush();

    serial_close();
    door_control.bps = session_bps;
    exit_in_progress = false;
    runtime_started = false;
}

}  // namespace

void door_exit(int16_t errorlevel, uint8_t hang_up) {
    run_exit_steps(hang_up);
    if (pre_exit_running) throw PreExitDone{};
    session_log_end(errorlevel, true);
    // Only the low 8 bits of the errorlevel reach the BBS.
    platform::process_end(uint8_t(errorlevel));
}

void door_pre_exit() {
    if (!runtime_started) return;
    pre_exit_running = true;
    // This is door_exit(6, 0): no hang-up, and the 6 is not used, since the program ends with the code
    // its own exit asked for.
    try {
        run_exit_steps(0);
    } catch (const PreExitDone&) {
    }
    session_log_end(6, false);
    pre_exit_running = false;
}

void exit_reset() {
    pre_exit_running = false;
    exit_in_progress = false;
    exit_line_bps = 0;
}
