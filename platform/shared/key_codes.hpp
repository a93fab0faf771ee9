// BIOS key codes: the scan code in the high byte, the character (0 for an extended key) in the low
// byte, as the PC's keyboard service gives them. The one table of them for the sysop's keyboard, the
// caller's key sequences, the sysop hotkeys and the doors.
#pragma once

#include <cstdint>

namespace key_code {
inline constexpr uint16_t escape = 0x011B;
inline constexpr uint16_t backspace = 0x0E08;
inline constexpr uint16_t tab = 0x0F09;
inline constexpr uint16_t back_tab = 0x0F00;
inline constexpr uint16_t enter = 0x1C0D;
inline constexpr uint16_t line_feed = 0x1C0A;
inline constexpr uint16_t space = 0x3920;
inline constexpr uint16_t alt_left_bracket = 0x1A00;
inline constexpr uint16_t up = 0x4800, down = 0x5000, left = 0x4B00, right = 0x4D00;
inline constexpr uint16_t home = 0x4700, end = 0x4F00, page_up = 0x4900, page_down = 0x5100;
inline constexpr uint16_t insert = 0x5200, del = 0x5300;
inline constexpr uint16_t f1 = 0x3B00, f2 = 0x3C00, f3 = 0x3D00, f4 = 0x3E00, f5 = 0x3F00;
inline constexpr uint16_t f6 = 0x4000, f7 = 0x4100, f8 = 0x4200, f9 = 0x4300, f10 = 0x4400;
inline constexpr uint16_t f11 = 0x8500, f12 = 0x8600;
inline constexpr uint16_t alt_c = 0x2E00, alt_d = 0x2000, alt_h = 0x2300, alt_j = 0x2400, alt_k = 0x2500;
inline constexpr uint16_t alt_l = 0x2600, alt_n = 0x3100;

constexpr uint8_t scan_of(uint16_t code) { return uint8_t(code >> 8); }
}  // namespace key_code
