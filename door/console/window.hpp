// Local windows: framed boxes over the local screen with the cells under them saved.
#pragma once

#include <cstdint>

// Returns the saved area (release it with console_close_window), or null when it cannot be had.
uint8_t* console_open_window(int left, int top, int right, int bottom, uint8_t frame_attribute, const char* title,
                             uint8_t title_attribute);
void console_close_window(int left, int top, int right, int bottom, uint8_t* saved_area);
