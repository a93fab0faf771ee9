// Sysop hotkeys: each local key read by the kernel is either a sysop function or typed into the door.
#include "door/kernel/hotkeys.hpp"
#include "door/base/errorlevels.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "door/console/console.hpp"
#include "door/door.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/output_limits.hpp"
#include "door/spawn/screen_return.hpp"
#include "door/spawn/spawn.hpp"
#include "door/term/key_queue.hpp"
#include "platform/process.hpp"
#include "platform/shared/control_bytes.hpp"
#include "platform/video.hpp"

bool in_hook = false;
uint8_t deferred_keys = 0;
bool sysop_shell_active = false;

namespace {

constexpr int16_t most_minutes = 1440;
constexpr int custom_key_slots = 16;
constexpr int status_page_slots = personality_code::no_status_line + 1;

// Events reported to event_hook.
constexpr int16_t event_shell_starts = 6;
constexpr int16_t event_shell_ended = 7;

// An unassigned binding (0) never matches a key.
bool bound_to(uint16_t binding, uint16_t key) { return binding != 0 && binding == key; }

// Tells the sysop something on the local screen only. The note goes on the last row of the output
// window and the console is left as it was.
void show_sysop_note(const char* note) {
    char row[platform::video_columns];
    std::snprintf(row, sizeof row, "%-79.79s", note);
    const ConsoleInfo earlier_save = console::state.saved_console;
    console_save();
    const ConsoleInfo here = console::state.saved_console;
    console_gotoxy(1, uint8_t(here.bottom - here.top + 1));
    console_puts(row);
    console::state.saved_console = here;
    console_restore();
    console::state.saved_console = earlier_save;
}

void show_shell_failure(const char* program, int error_number) {
    char note[platform::video_columns];
    std::snprintf(note, sizeof note, "Shell %s not run: %s", program, std::strerror(error_number));
    show_sysop_note(note);
}

// The command interpreter: "COMSPEC" as on DOS when the sysop sets it, else the login shell, else the
// standard one ("COMMAND.COM", the DOS fallback, does not exist here).
const char* shell_program() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* program = platform::process_getenv(name);
        if (program != nullptr && *program != '\0') return program;
    }
    return "/bin/sh";
}

void run_sysop_shell() {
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
    const KeptScreen kept = shell_screen_keep();
    if (dc.text_shell_wait != nullptr) door_disp_str(dc.text_shell_wait);

    const char* program = shell_program();
    sysop_shell_active = true;
    const int16_t result = spawn_shell(program, nullptr, nullptr);
    const int error_number = errno;
    sysop_shell_active = false;

    if (dc.text_shell_back != nullptr) door_disp_str(dc.text_shell_back);
    shell_screen_return(kept);
    // A shell the door stopped waiting for (it was told to end) did run: the session ends now anyway.
    if (result == -1 && error_number != EINTR) show_shell_failure(program, error_number);
    call_hook_marked(dc.after_shell_hook);
    if (dc.event_hook != nullptr) dc.event_hook(event_shell_ended);
}

void queue_key(uint16_t key, uint8_t source) {
    const uint8_t character = uint8_t(key & 0xFF);
    if (character != 0) {
        key_queue_add(character, source);
    } else {
        // A key without a character (function, cursor, Alt keys) takes two slots: 0, then the scan code.
        key_queue_add(0, source);
        key_queue_add(uint8_t(key >> 8), source);
    }
}

// A key that no sysop function took: typed into the door from the local side.
void type_local_key(uint16_t key) {
    DoorControl& dc = door_control;
    if (dc.local_key_hook != nullptr) dc.local_key_hook(key);
    if ((dc.option_flags & door_option::no_local_input) != 0) return;
    queue_key(key, key_source_local);
    last_key_local = true;
}

// A key from the caller. Its code may equal a sysop binding (a caller's Up arrow is the more-time key's
// code), which is why the source, not the code, decides.
void type_caller_key(uint16_t key) {
    if (!door_control.user_keyboard_on) return;
    queue_key(key, key_source_remote);
    last_key_local = false;
}

}  // namespace

void hotkey_chat_pressed() {
    DoorControl& dc = door_control;
    if (in_hook) {
        // Pressed while a hook runs: acted on once the hook returns; a second press cancels it.
        deferred_keys ^= 1;
        return;
    }
    if (dc.chat_active) {
        dc.chat_active = 0;
        return;
    }
    // Chat runs inside this pass with the pass unmarked, so that nested passes keep the session going
    // and see the key that ends the chat.
    kernel_busy = false;
    door_chat();
    kernel_busy = true;
}

bool hotkey_handle(uint16_t key, uint8_t source) {
    DoorControl& dc = door_control;
    if (source != key_source_local) {
        type_caller_key(key);
        return false;
    }

    if (bound_to(dc.key_hangup, key)) {
        // The sysop's hang-up acts at once whatever the caller's line holds.
        serial_end_output_within(ending_output_grace_ms);
        door_exit(kernel_errorlevel(errorlevel::sysop_hang_up, dc.errorlevel_hangup), exit_hang_up);
    }
    if (bound_to(dc.key_drop_to_bbs, key))
        door_exit(kernel_errorlevel(errorlevel::drop_to_bbs, dc.errorlevel_drop_to_bbs), exit_keep_line);
    if (bound_to(dc.key_shell, key)) {
        if (!in_hook) run_sysop_shell();
        return false;
    }
    if (bound_to(dc.key_chat, key)) {
        hotkey_chat_pressed();
        return false;
    }
    if (bound_to(dc.key_sysop_next, key)) {
        dc.sysop_next = dc.sysop_next ? 0 : 1;
        return true;
    }
    if ((key & 0xFF) == control_byte::escape && dc.chat_active) {
        dc.chat_active = 0;
        return false;
    }
    if (bound_to(dc.key_lockout, key)) {
        dc.user_security = 0;
        serial_end_output_within(ending_output_grace_ms);
        door_exit(kernel_errorlevel(errorlevel::sysop_hang_up, dc.errorlevel_hangup), exit_hang_up);
    }
    if (bound_to(dc.key_keyboard_off, key)) {
        dc.user_keyboard_on = dc.user_keyboard_on ? 0 : 1;
        return true;
    }
    if (bound_to(dc.key_more_time, key)) {
        if (dc.time_left < most_minutes) dc.time_left = int16_t(dc.time_left + 1);
        return true;
    }
    if (bound_to(dc.key_less_time, key)) {
        if (dc.time_left > 0) dc.time_left = int16_t(dc.time_left - 1);
        return true;
    }
    for (int page = 0; page < status_page_slots; ++page) {
        if (!bound_to(dc.key_status_page[page], key)) continue;
        if (page != status_page && dc.status_enabled) door_set_statusline(int8_t(page));
        return false;
    }
    // The count is the application's; never look past the 16 slots.
    const int custom_count = dc.custom_key_count < 0                  ? 0
                             : dc.custom_key_count > custom_key_slots ? custom_key_slots
                                                                      : dc.custom_key_count;
    for (int slot = 0; slot < custom_count; ++slot) {
        if (!bound_to(dc.custom_keys[slot], key)) continue;
        dc.last_custom_key = key;
        if (dc.status_personality != nullptr) dc.status_personality(personality_code::custom_key);
        if (dc.custom_key_handlers[slot] != nullptr) dc.custom_key_handlers[slot]();
        return false;
    }
    type_local_key(key);
    return false;
}

void call_hook_marked(DoorHook hook) {
    if (hook == nullptr) return;
    in_hook = true;
    hook();
    in_hook = false;
}

void hotkeys_reset() {
    in_hook = false;
    deferred_keys = 0;
    sysop_shell_active = false;
}
