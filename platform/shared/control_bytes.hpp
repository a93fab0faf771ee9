// The control characters the runtime acts on or sends, by name: the caller's line, the sysop's
// terminal and the door's own text all give them the same meaning.
#pragma once

#include <cstdint>

namespace control_byte {
inline constexpr uint8_t bell = 0x07;
inline constexpr uint8_t backspace = 0x08;
inline constexpr uint8_t tab = 0x09;
inline constexpr uint8_t line_feed = 0x0A;
inline constexpr uint8_t form_feed = 0x0C;  // clears the screen of an ANSI or AVATAR terminal
inline constexpr uint8_t carriage_return = 0x0D;
inline constexpr uint8_t escape = 0x1B;
inline constexpr uint8_t del = 0x7F;  // what many terminals send for the backspace key
}  // namespace control_byte
