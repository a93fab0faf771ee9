// The sysop's shell key: the command interpreter run with the session suspended, and the screen given back.
#include "door/spawn/sysop_shell.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/console/console.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/spawn/spawn.hpp"
#include "door/term/screen_keep.hpp"
#include "door/term/term.hpp"
#include "platform/process.hpp"
#include "platform/video.hpp"

namespace {

// Events reported to event_hook.
constexpr int16_t event_shell_starts = 6;
constexpr int16_t event_shell_ended = 7;

// Tells the sysop something on the local screen only. The note goes on the last row of the output
// window and the console is left as it was.
void show_sysop_note(const char* note) {
    char row[platform::video_columns];
    std::snprintf(row, sizeof row, "%-79.79s", note);
    const ConsoleInfo earlier_save = console::state().saved_console;
    console_save();
    const ConsoleInfo here = console::state().saved_console;
    console_gotoxy(1, uint8_t(here.bottom - here.top + 1));
    console_puts(row);
    console::state().saved_console = here;
    console_restore();
    console::state().saved_console = earlier_save;
}

void show_shell_failure(const char* program, int error_number) {
    char note[platform::video_columns];
    std::snprintf(note, sizeof note, "Shell %s not run: %s", program, std::strerror(error_number));
    show_sysop_note(note);
}

// The command interpreter: "COMSPEC" when the sysop sets it, else the login shell, else the standard one.
const char* shell_program() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* program = platform::process_getenv(name);
        if (program != nullptr && *program != '\0') return program;
    }
    return "/bin/sh";
}

}  // namespace

void sysop_shell_run() {
    DoorControl& dc = door_control;
    // A shell needs a terminal; a headless node (its console served to a viewer, or none) has none to
    // give, and the caller is not told to wait for something that does not come.
    if (!platform::process_has_terminal()) {
        show_sysop_note("No shell: this node's console has no terminal to run one on");
        return;
    }
    if (dc.event_hook != nullptr) dc.event_hook(event_shell_starts);
    call_hook_marked(dc.before_shell_hook);
    // The screen as the caller left it, to give back once the texts around the shell are through.
    const KeptScreen kept = screen_keep();
    if (dc.text_shell_wait != nullptr) door_disp_str(dc.text_shell_wait);

    const char* program = shell_program();
    hotkeys_state().sysop_shell_active = true;
    const int16_t result = spawn_shell(program, nullptr, nullptr);
    const int error_number = errno;
    hotkeys_state().sysop_shell_active = false;

    if (dc.text_shell_back != nullptr) door_disp_str(dc.text_shell_back);
    screen_give_back(kept);
    // A shell the door stopped waiting for (it was told to end) did run: the session ends now anyway.
    if (result == -1 && error_number != EINTR) show_shell_failure(program, error_number);
    call_hook_marked(dc.after_shell_hook);
    if (dc.event_hook != nullptr) dc.event_hook(event_shell_ended);
}
