// Sysop hotkeys: each local key read by the kernel is either a sysop function or typed into the door.
#include "door/kernel/hotkeys.hpp"
#include "door/base/errorlevels.hpp"

#include "door/door.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/output_limits.hpp"
#include "door/term/key_queue.hpp"
#include "platform/shared/control_bytes.hpp"

bool in_hook = false;
uint8_t deferred_keys = 0;
bool sysop_shell_active = false;

namespace {

constexpr int16_t most_minutes = 1440;
constexpr int custom_key_slots = 16;
constexpr int status_page_slots = personality_code::no_status_line + 1;

// What the shell key runs: installed by start-up from the layer above (hotkeys_install_shell).
SysopShellRunner shell_runner = nullptr;

// An unassigned binding (0) never matches a key.
bool bound_to(uint16_t binding, uint16_t key) { return binding != 0 && binding == key; }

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
        if (!in_hook && shell_runner != nullptr) shell_runner();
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

void hotkeys_install_shell(SysopShellRunner runner) { shell_runner = runner; }

void hotkeys_reset() {
    in_hook = false;
    shell_runner = nullptr;
    deferred_keys = 0;
    sysop_shell_active = false;
}
