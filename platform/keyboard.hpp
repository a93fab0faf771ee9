// The sysop's keyboard, read as BIOS key codes (scan code in the high byte, character in the low byte).
#pragma once

#include <cstdint>

namespace platform {

// Whether a key is waiting on the local keyboard.
bool keyboard_key_waiting();

// Takes the next waiting key; 0 when none is waiting.
uint16_t keyboard_read_key();

}  // namespace platform
