// The local text screen driver: cells written straight into the screen memory, with a window, a cursor,
// wrapping and scrolling. Coordinates given to these operations count from 1; rectangles and cursor
// positions are relative to the window's top-left corner.
#pragma once

#include <cstdint>

struct ConsoleInfo {
    uint8_t left, top, right, bottom;  // window, 1-based screen coordinates
    uint8_t attribute;
    uint8_t cursor_column, cursor_row;  // 1-based, window-relative
};

extern uint16_t screen_segment;
extern uint8_t screen_page;
extern uint8_t* screen_cells;
extern uint8_t window_left, window_top, window_right, window_bottom;  // 0-based, corners included
extern uint8_t cursor_col, cursor_row;                                 // 0-based, window-relative
extern uint8_t attribute;
extern bool scroll_enabled;
extern bool cursor_shown;
extern ConsoleInfo saved_console;

void console_init();
void console_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void console_gotoxy(uint8_t column, uint8_t row);
void console_set_attrib(uint8_t attr);
void console_set_scroll(bool flag);
void console_cursor(bool on);
void console_get_info(ConsoleInfo* info);
void console_save();
void console_restore();
void console_putch(uint8_t ch);
int console_puts(const char* text);
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_clrscr();
int console_gettext(int left, int top, int right, int bottom, uint8_t* buffer);
int console_puttext(int left, int top, int right, int bottom, const uint8_t* buffer);
int console_movetext(int left, int top, int right, int bottom, int dest_left, int dest_top);
