// Internal pieces of the output paths.
#pragma once

#include <cstdint>

// The 512-byte formatting buffer of door_printf: output past 511 characters is cut there.
inline constexpr int door_printf_buffer_size = 512;

// A colour description read up to a stop character (0: none, read to the end of the text).
struct ColourDescription {
    uint8_t attribute;
    const char* stop;  // where reading ended: at the stop character or at the terminating NUL
};
ColourDescription colour_description_read(const char* text, char stop_character);

// Back to the program-start state: no door_printf running (the formatting buffer, once allocated, stays).
void colour_printf_reset();
