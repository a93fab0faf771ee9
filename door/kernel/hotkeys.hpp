// Sysop hotkeys: a local key acted on by the kernel, or typed into the door.
#pragma once

#include <cstddef>
#include <cstdint>

#include "door/base/door_control.hpp"
#include "door/term/key_queue.hpp"

// The shell key's action. The shell lives in the layer above the kernel, so start-up installs it here;
// until then (and after hotkeys_reset) the shell key does nothing.
using SysopShellRunner = void (*)();

struct HotkeysState {
    // An application hook is running (call_hook_marked).
    bool in_hook = false;
    // Bit 0: the chat key was pressed while a hook ran; acted on once it returns (a second press cancels).
    uint8_t deferred_keys = 0;
    // Set while the shell key's program runs (by the action start-up installs).
    bool sysop_shell_active = false;
    // What the shell key runs (hotkeys_install_shell).
    SysopShellRunner shell_runner = nullptr;
};

// The program's one record of the hotkeys.
HotkeysState& hotkeys_state();

// Calls an application hook (none when null) with in_hook set for its length, so that the kernel passes
// its output runs know they are inside it.
void call_hook_marked(DoorHook hook);

// Handles one key with the source it came from. A local key (key_source_local) may be a sysop function;
// a key from the caller (key_source_remote) never is, whatever its code: it is typed into the door, and
// only while the caller's keyboard is on. Returns true when the kernel's key loop must end now with the
// status refresh forced (sysop-next, keyboard off/on, more or less time).
bool hotkey_handle(uint16_t key, uint8_t source = key_source_local);
// A run of the caller's character keys (none of them 0), typed into the door in order: the same as
// hotkey_handle for each with key_source_remote.
void hotkey_type_caller_run(const uint8_t* keys, size_t count);

// Installs the shell key's action.
void hotkeys_install_shell(SysopShellRunner runner);

// Handles a press of the chat key (also the deferred one).
void hotkey_chat_pressed();

// Back to the program-start state: no hook running, no keys deferred, no shell running or installed; and
// chat's unfinished word forgotten.
void hotkeys_reset();
void chat_reset();
