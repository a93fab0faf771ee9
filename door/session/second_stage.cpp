// The second stage of start-up: settings and texts, the caller's line, the local screen and status line,
// the kernel's clocks and the exit handler.
#include "door/session/second_stage.hpp"

#include <cstring>

#include "door/base/door_control.hpp"
#include "door/console/console.hpp"
#include "door/kernel/caller_input.hpp"
#include "door/kernel/default_texts.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/session_services.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/serial/serial.hpp"
#include "door/session/served_console.hpp"
#include "door/session/startup.hpp"
#include "door/spawn/sysop_shell.hpp"
#include "door/term/term.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "platform/video.hpp"

namespace {

// door_pre_exit goes onto the exit-handler list once per program run.
bool& exit_handler_unregistered() {
    static bool unregistered = true;
    return unregistered;
}

}  // namespace

void door_second_stage() {
    DoorControl& dc = door_control;

    dc.attrib_char = '@';
    dc.colour_delimiter = '`';
    dc.inactivity_timeout = 200;
    dc.inactivity_warning = 10;
    dc.current_attrib = -1;
    dc.clear_local_screen = 1;
    if (dc.chat_sysop_colour == 0) dc.chat_sysop_colour = 0x0C;
    if (dc.chat_user_colour == 0) dc.chat_user_colour = 0x0F;

    install_default_texts();

    session_state().time_left_at_start = dc.time_left;
    if (dc.sysop_name[0] == '\0') std::strcpy(dc.sysop_name, "Sysop");

    session_state().session_bps = dc.bps;
    serial_choose_line();
    door_choose_console_target();
    door_serve_console();
    serial_open();

    const int32_t now = platform::clock_seconds();
    status_line_state().next_status_update = now + 3;
    dc.last_activity = now;
    pass_state().next_minute = now + 60;

    // The kernel's remembered copy matches, so its first pass sees no change of the setting.
    dc.status_enabled = 1;
    kernel_state().status_enabled_seen = true;
    kernel_state().viewer_arrivals_seen = platform::video_viewer_arrivals();

    console_init();
    console_window(1, 1, platform::video_columns, output_last_row);

    // The shell key runs the sysop's shell, which sits above the kernel that reads the key.
    hotkeys_install_shell(sysop_shell_run);

    dc.status_personality = status_standard_personality;
    dc.status_personality(personality_code::assign_keys);
    door_set_statusline(0);

    if (exit_handler_unregistered()) {
        platform::process_at_exit(door_pre_exit);
        exit_handler_unregistered() = false;
    }

    // Before anything is shown to the caller: the character set, asked of the terminal where needed. The
    // caller's input starts empty and takes what the caller typed while the terminal was asked.
    caller_input_reset();
    serial_settle_charset(caller_input_feed);

    if (dc.rip) door_clr_scr();
}

void second_stage_reset() { exit_handler_unregistered() = true; }
