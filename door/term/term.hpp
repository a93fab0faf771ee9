// The door's output and input operations on the caller's line and the sysop's screen at once.
#pragma once

#include <cstdint>

// The key codes door_get_key returns, by name (key_code::enter, key_code::up, ...).
#include "platform/shared/key_codes.hpp"

// Output.
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint8_t door_colour_from_name(const char* text);
void door_set_attrib(int16_t attr);
void door_set_cursor(int16_t row, int16_t column);
void door_clr_scr();
void door_disp(const void* block, uint16_t length, bool local_echo);
void door_disp_str(const char* text);
void door_putch(uint8_t ch);

// Input.
uint16_t door_get_key(int16_t wait);
// As door_get_key, but keys that are not among `keys` (a NUL-terminated list of key codes) are taken
// and dropped on the way; a 0, the first half of an extended key, is always returned.
uint16_t door_get_key_among(int16_t wait, const char* keys);
void door_input_str(char* buffer, int16_t max_length, uint8_t min_char, uint8_t max_char);
