// BIOS key codes (scan code high, character low) of the keys without a character, as the sysop's
// keyboard gives them and as the caller's cursor keys are decoded into. In the key queue such a key is
// a 0 followed by its scan code.
#pragma once

#include <cstdint>

namespace key_code {
inline constexpr uint16_t up = 0x4800, down = 0x5000, left = 0x4B00, right = 0x4D00;
inline constexpr uint16_t home = 0x4700, end = 0x4F00, page_up = 0x4900, page_down = 0x5100;
inline constexpr uint16_t insert = 0x5200, del = 0x5300;

// The scan code of an extended key, the byte that follows its 0 in the key queue.
constexpr uint8_t scan_of(uint16_t code) { return uint8_t(code >> 8); }
}  // namespace key_code
