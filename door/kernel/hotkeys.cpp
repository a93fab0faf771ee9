// Sysop hotkeys: each local key read by the kernel is either a sysop function or typed into the door.
#include "door/kernel/hotkeys.hpp"
#include "door/base/errorlevels.hpp"

#include <algorithm>

#include "door/base/door_control.hpp"
#include "door/base/upcalls.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/session_services.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/output_limits.hpp"
#include "door/term/key_queue.hpp"
#include "platform/shared/control_bytes.hpp"
#include "platform/shared/lasting.hpp"

HotkeysState& hotkeys_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<HotkeysState> state;
    return state.get();
}

namespace {

constexpr int16_t most_minutes = 1440;
constexpr int custom_key_slots = 16;
constexpr int status_page_slots = personality_code::no_status_line + 1;

// An unassigned binding (0) never matches a key.
bool bound_to(uint16_t binding, uint16_t key) { return binding != 0 && binding == key; }

void queue_key(uint16_t key, uint8_t source) {
    const uint8_t character = uint8_t(key & 0xFF);
    if (character != 0) {
        key_queue_add(character, source);
    } else if (key_queue_room() >= 2) {
        // A key without a character (function, cursor, Alt keys) takes two slots: 0, then the scan code.
        // Both go in or neither: a lone 0 would make the next key a scan code.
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
    kernel_state().last_key_local = true;
}

// A key from the caller. Its code may equal a sysop binding (a caller's Up arrow is the more-time key's
// code), which is why the source, not the code, decides.
void type_caller_key(uint16_t key) {
    if (!door_control.user_keyboard_on) return;
    queue_key(key, key_source_remote);
    kernel_state().last_key_local = false;
}

// What a sysop function did with a local key.
enum class KeyOutcome {
    passed_on,          // not this function's key
    taken,              // acted on
    taken_refresh_now,  // acted on, and it changed something the status line shows
};

// The sysop's hang-up acts at once whatever the caller's line holds.
[[noreturn]] void hang_up_by_sysop(const DoorControl& dc) {
    serial_end_output_within(ending_output_grace_ms);
    upcall_end(kernel_errorlevel(errorlevel::sysop_hang_up, dc.errorlevel_hangup), exit_hang_up);
}

KeyOutcome hang_up_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_hangup, key)) return KeyOutcome::passed_on;
    hang_up_by_sysop(dc);
}

KeyOutcome drop_to_bbs_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_drop_to_bbs, key)) return KeyOutcome::passed_on;
    upcall_end(kernel_errorlevel(errorlevel::drop_to_bbs, dc.errorlevel_drop_to_bbs), exit_keep_line);
}

// Ignored while a shell or chat hook runs: the shell would start in the middle of the hook that goes
// around another shell or a chat.
KeyOutcome shell_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_shell, key)) return KeyOutcome::passed_on;
    if (!hotkeys_state().in_hook && hotkeys_state().shell_runner != nullptr) hotkeys_state().shell_runner();
    return KeyOutcome::taken;
}

KeyOutcome chat_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_chat, key)) return KeyOutcome::passed_on;
    hotkey_chat_pressed();
    return KeyOutcome::taken;
}

KeyOutcome sysop_next_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_sysop_next, key)) return KeyOutcome::passed_on;
    dc.sysop_next = dc.sysop_next ? 0 : 1;
    return KeyOutcome::taken_refresh_now;
}

// ESC (with any scan code) ends a chat that runs.
KeyOutcome escape_ends_chat(DoorControl& dc, uint16_t key) {
    if ((key & 0xFF) != control_byte::escape || !dc.chat_active) return KeyOutcome::passed_on;
    dc.chat_active = 0;
    return KeyOutcome::taken;
}

// Locks the caller out: no security left in the record written back, then the hang-up.
KeyOutcome lockout_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_lockout, key)) return KeyOutcome::passed_on;
    dc.user_security = 0;
    hang_up_by_sysop(dc);
}

KeyOutcome keyboard_off_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_keyboard_off, key)) return KeyOutcome::passed_on;
    dc.user_keyboard_on = dc.user_keyboard_on ? 0 : 1;
    return KeyOutcome::taken_refresh_now;
}

KeyOutcome more_time_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_more_time, key)) return KeyOutcome::passed_on;
    if (dc.time_left < most_minutes) dc.time_left = int16_t(dc.time_left + 1);
    return KeyOutcome::taken_refresh_now;
}

KeyOutcome less_time_key(DoorControl& dc, uint16_t key) {
    if (!bound_to(dc.key_less_time, key)) return KeyOutcome::passed_on;
    if (dc.time_left > 0) dc.time_left = int16_t(dc.time_left - 1);
    return KeyOutcome::taken_refresh_now;
}

// A status key is taken even while the status line is off, so that it never reaches the door.
KeyOutcome status_page_key(DoorControl& dc, uint16_t key) {
    for (int page = 0; page < status_page_slots; ++page) {
        if (!bound_to(dc.key_status_page[page], key)) continue;
        if (page != status_line_state().status_page && dc.status_enabled) door_set_statusline(int8_t(page));
        return KeyOutcome::taken;
    }
    return KeyOutcome::passed_on;
}

// The application's own keys: the personality hears of the key, then the slot's handler runs.
KeyOutcome custom_key(DoorControl& dc, uint16_t key) {
    // The count is the application's; never look past the 16 slots.
    const int custom_count = std::clamp<int>(dc.custom_key_count, 0, custom_key_slots);
    for (int slot = 0; slot < custom_count; ++slot) {
        if (!bound_to(dc.custom_keys[slot], key)) continue;
        dc.last_custom_key = key;
        if (dc.status_personality != nullptr) dc.status_personality(personality_code::custom_key);
        if (dc.custom_key_handlers[slot] != nullptr) dc.custom_key_handlers[slot]();
        return KeyOutcome::taken;
    }
    return KeyOutcome::passed_on;
}

using SysopFunction = KeyOutcome (*)(DoorControl& dc, uint16_t key);

// The sysop functions in the order they are tried. The order decides when one key is bound to two of
// them (the first takes it), and ESC ends a chat only when no function before it takes that key.
constexpr SysopFunction sysop_functions[] = {
    hang_up_key, drop_to_bbs_key,  shell_key,     chat_key,      sysop_next_key,  escape_ends_chat,
    lockout_key, keyboard_off_key, more_time_key, less_time_key, status_page_key, custom_key,
};

}  // namespace

void hotkey_chat_pressed() {
    DoorControl& dc = door_control;
    if (hotkeys_state().in_hook) {
        // Pressed while a hook runs: acted on once the hook returns; a second press cancels it.
        hotkeys_state().deferred_keys ^= 1;
        return;
    }
    if (dc.chat_active) {
        dc.chat_active = 0;
        return;
    }
    // Chat runs inside this pass with the pass unmarked, so that nested passes keep the session going
    // and see the key that ends the chat.
    pass_state().kernel_busy = false;
    door_chat();
    pass_state().kernel_busy = true;
}

void hotkey_type_caller_run(const uint8_t* keys, size_t count) {
    if (!door_control.user_keyboard_on || count == 0) return;
    key_queue_add_run(keys, count, key_source_remote);
    kernel_state().last_key_local = false;
}

bool hotkey_handle(uint16_t key, uint8_t source) {
    if (source != key_source_local) {
        type_caller_key(key);
        return false;
    }
    for (const SysopFunction function : sysop_functions) {
        const KeyOutcome outcome = function(door_control, key);
        if (outcome != KeyOutcome::passed_on) return outcome == KeyOutcome::taken_refresh_now;
    }
    type_local_key(key);
    return false;
}

void call_hook_marked(DoorHook hook) {
    if (hook == nullptr) return;
    hotkeys_state().in_hook = true;
    hook();
    hotkeys_state().in_hook = false;
}

void hotkeys_install_shell(SysopShellRunner runner) { hotkeys_state().shell_runner = runner; }

void hotkeys_reset() { hotkeys_state() = {}; }
