// The local text screen driver: cells written straight into the screen memory, with a window, a cursor,
// wrapping and scrolling. Coordinates given to these operations count from 1; rectangles and cursor
// positions are relative to the window's top-left corner.
#pragma once

#include <cstddef>
#include <cstdint>

struct ConsoleInfo {
    uint8_t left, top, right, bottom;  // window, 1-based screen coordinates
    uint8_t attribute;
    uint8_t cursor_column, cursor_row;  // 1-based, window-relative
};

namespace console {

// What the driver keeps between calls: where the screen memory is, the window, the cursor, the current
// attribute and the window saved by console_save. One value, so that a program (or a test) can put the
// driver back to its state before console_init.
struct DriverState {
    uint16_t screen_segment = 0;
    uint8_t screen_page = 0;
    uint8_t* screen_cells = nullptr;
    uint8_t window_left = 0, window_top = 0, window_right = 0, window_bottom = 0;  // 0-based, corners included
    uint8_t cursor_col = 0, cursor_row = 0;                                        // 0-based, window-relative
    uint8_t attribute = 0;
    bool scroll_enabled = false;
    bool cursor_shown = false;
    ConsoleInfo saved_console{};
};

// The program's one driver state.
DriverState& state();

// Puts the driver back to its state before console_init.
void reset();

}  // namespace console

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
// `length` bytes as console_putch would write them one by one (a zero byte is a cell like any other).
void console_write(const uint8_t* bytes, size_t length);
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_clrscr();
int console_gettext(int left, int top, int right, int bottom, uint8_t* buffer);
int console_puttext(int left, int top, int right, int bottom, const uint8_t* buffer);
int console_movetext(int left, int top, int right, int bottom, int dest_left, int dest_top);
