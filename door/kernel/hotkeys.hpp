// Sysop hotkeys: a local key acted on by the kernel, or typed into the door.
#pragma once

#include <cstdint>

extern bool in_hook;
extern uint8_t deferred_keys;
extern bool sysop_shell_active;

// Handles one local key. Returns true when the kernel's key loop must end now with the status refresh
// forced (sysop-next, keyboard off/on, more or less time).
bool hotkey_handle(uint16_t key);

// Handles a press of the chat key (also the deferred one).
void hotkey_chat_pressed();
