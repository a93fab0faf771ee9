// The local text screen driver: character cells written straight into the video page, a window, a cursor
// that follows whatever else moved it, wrapping, scrolling and rectangle copies.
#include "door/console/console.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/shared/lasting.hpp"
#include "platform/video.hpp"

namespace console {
DriverState& state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<DriverState> driver;
    return driver.get();
}

void reset() { state() = DriverState{}; }
}  // namespace console

namespace {

constexpr int columns = platform::video_columns;
constexpr int rows = platform::video_rows;
constexpr int row_bytes = columns * 2;

constexpr uint16_t monochrome_segment = 0xB000;
constexpr uint16_t colour_segment = 0xB800;
constexpr uint16_t page_paragraphs = 0xFA;  // 4000 bytes

constexpr uint8_t mode_monochrome = 7;
constexpr uint8_t mode_colour_40 = 2;
constexpr uint8_t mode_colour_80 = 3;
constexpr uint8_t mode_monochrome_alias = 0x21;

constexpr uint8_t cursor_hide_bit = 0x20;
constexpr uint8_t cursor_start_mask = 0x1F;

constexpr uint8_t blank = 0x20;

// The page memory is asked for on every use rather than trusted from console_init, so that the driver
// never writes through an address the platform has since replaced.
uint8_t* cells() {
    console::state().screen_cells = platform::video_page_cells(console::state().screen_page);
    return console::state().screen_cells;
}

int window_width() { return console::state().window_right - console::state().window_left + 1; }
int window_height() { return console::state().window_bottom - console::state().window_top + 1; }

// The driver's state is open to the rest of the runtime; whatever was stored in it, every operation
// works on a window that lies on the screen and a cursor inside that window.
void settle() {
    console::state().window_right = std::min<uint8_t>(console::state().window_right, columns - 1);
    console::state().window_bottom = std::min<uint8_t>(console::state().window_bottom, rows - 1);
    console::state().window_left = std::min(console::state().window_left, console::state().window_right);
    console::state().window_top = std::min(console::state().window_top, console::state().window_bottom);
    console::state().cursor_col = uint8_t(std::min<int>(console::state().cursor_col, window_width() - 1));
    console::state().cursor_row = uint8_t(std::min<int>(console::state().cursor_row, window_height() - 1));
}

void place_hardware_cursor() {
    if (!console::state().cursor_shown) return;
    platform::video_set_cursor(console::state().screen_page,
                               uint8_t(console::state().window_top + console::state().cursor_row),
                               uint8_t(console::state().window_left + console::state().cursor_col));
}

// Output continues where anything else (a BIOS call, another program) left the hardware cursor.
void take_cursor_back() {
    if (!console::state().cursor_shown) return;
    uint8_t row = 0, column = 0;
    platform::video_get_cursor(console::state().screen_page, row, column);
    // A cursor outside the window is pulled onto its nearest row and column: above or left of the window
    // to the first, below or right of it to the last.
    console::state().cursor_row = uint8_t(std::clamp(int(row) - console::state().window_top, 0, window_height() - 1));
    console::state().cursor_col =
        uint8_t(std::clamp(int(column) - console::state().window_left, 0, window_width() - 1));
}

// The cell at a 0-based screen row and column, counted in the pointer's own width.
uint8_t* cell_at(uint8_t* screen, int row, int column) {
    return screen + ptrdiff_t(row) * row_bytes + ptrdiff_t(column) * 2;
}

void fill_row(uint8_t* screen, int row, uint8_t fill_attribute) {
    // The width is taken once: the stores below are bytes, which the compiler must assume may land in the
    // driver's state, and would otherwise read the window's corners again for every cell.
    const int width = window_width();
    uint8_t* cell = cell_at(screen, row, console::state().window_left);
    for (int column = 0; column < width; ++column) {
        cell[ptrdiff_t(column) * 2] = blank;
        cell[ptrdiff_t(column) * 2 + 1] = fill_attribute;
    }
}

void scroll_window_up(uint8_t fill_attribute) {
    uint8_t* screen = cells();
    const size_t span = size_t(window_width()) * 2;
    for (int row = console::state().window_top; row < console::state().window_bottom; ++row)
        std::memmove(cell_at(screen, row, console::state().window_left),
                     cell_at(screen, row + 1, console::state().window_left), span);
    fill_row(screen, console::state().window_bottom, fill_attribute);
}

// One character with control handling, in the given console::state().attribute; the caller places the hardware cursor.
void write_character(uint8_t character, uint8_t write_attribute) {
    switch (character) {
        case 7:
            platform::video_bell();
            return;
        case 8:
            if (console::state().cursor_col > 0) --console::state().cursor_col;
            return;
        case 10:
            if (console::state().cursor_row + 1 >= window_height()) {
                if (console::state().scroll_enabled) scroll_window_up(write_attribute);
            } else {
                ++console::state().cursor_row;
            }
            return;
        case 13:
            console::state().cursor_col = 0;
            return;
        default:
            break;
    }
    uint8_t* cell = cell_at(cells(), console::state().window_top + console::state().cursor_row,
                            console::state().window_left + console::state().cursor_col);
    cell[0] = character;
    cell[1] = write_attribute;
    if (console::state().cursor_col + 1 < window_width()) {
        ++console::state().cursor_col;
        return;
    }
    console::state().cursor_col = 0;
    if (console::state().cursor_row + 1 < window_height()) {
        ++console::state().cursor_row;
    } else if (console::state().scroll_enabled) {
        scroll_window_up(write_attribute);
    }
}

// The bytes write_character treats as controls rather than as cells.
bool is_control(uint8_t character) { return character == 7 || character == 8 || character == 10 || character == 13; }

// Bytes in the given attribute, as write_character takes them one by one: a run of characters that are
// not controls goes into the cursor's row in one pass, up to the window's right edge, where the cursor
// wraps (and the window scrolls) exactly as it does after a single character in the last column.
void write_text(const uint8_t* text, const uint8_t* end, uint8_t write_attribute) {
    console::DriverState& driver = console::state();
    while (text < end) {
        if (is_control(*text)) {
            write_character(*text++, write_attribute);
            continue;
        }
        const int width = window_width();
        const int room = width - driver.cursor_col;
        int run = 1;
        while (run < room && text + run < end && !is_control(text[run])) ++run;
        uint8_t* cell = cell_at(cells(), driver.window_top + driver.cursor_row, driver.window_left + driver.cursor_col);
        for (int index = 0; index < run; ++index) {
            cell[ptrdiff_t(index) * 2] = text[index];
            cell[ptrdiff_t(index) * 2 + 1] = write_attribute;
        }
        text += run;
        if (run < room) {
            driver.cursor_col = uint8_t(driver.cursor_col + run);
            continue;
        }
        driver.cursor_col = 0;
        if (driver.cursor_row + 1 < window_height()) {
            ++driver.cursor_row;
        } else if (driver.scroll_enabled) {
            scroll_window_up(write_attribute);
        }
    }
}

// The on-screen part of a rectangle given relative to the window, as screen rows and columns (0-based,
// corners included), with the rectangle's own origin for finding cells in the buffer.
struct ScreenSpan {
    long long first_row, last_row, first_column, last_column;
    long long origin_row, origin_column, width;
    bool empty() const { return first_row > last_row || first_column > last_column; }
};

// No buffer of a real rectangle comes near this; sides beyond it are refused so that offsets into the
// buffer cannot overflow.
constexpr long long longest_side = 1 << 16;

ScreenSpan screen_span(int left, int top, int right, int bottom) {
    ScreenSpan span{};
    span.origin_column = (long long)console::state().window_left + left - 1;
    span.origin_row = (long long)console::state().window_top + top - 1;
    span.width = (long long)right - left + 1;
    span.first_column = std::max(span.origin_column, 0LL);
    span.first_row = std::max(span.origin_row, 0LL);
    span.last_column = std::min((long long)console::state().window_left + right - 1, (long long)columns - 1);
    span.last_row = std::min((long long)console::state().window_top + bottom - 1, (long long)rows - 1);
    if (span.width > longest_side || (long long)bottom - top + 1 > longest_side) span.last_row = -1;
    return span;
}

}  // namespace

void console_init() {
    uint8_t mode = platform::video_get_mode().mode & 0x7F;
    bool clear = false;
    if (mode == mode_monochrome) {
        console::state().screen_segment = monochrome_segment;
        clear = true;
    } else if (mode == mode_colour_40 || mode == mode_colour_80) {
        console::state().screen_segment = colour_segment;
        clear = true;
    } else if (mode == mode_monochrome_alias) {
        console::state().screen_segment = monochrome_segment;
        platform::video_set_mode(mode_monochrome);
    } else {
        console::state().screen_segment = colour_segment;
        platform::video_set_mode(mode_colour_80);
    }

    console::state().screen_page = platform::video_get_mode().page;
    if (console::state().screen_page != 0)
        console::state().screen_segment =
            uint16_t(console::state().screen_segment + console::state().screen_page * page_paragraphs);
    cells();

    // The page memory above is the screen: there is no shadow buffer to ask a multitasker for.

    console::state().window_left = 0;
    console::state().window_top = 0;
    console::state().window_right = columns - 1;
    console::state().window_bottom = rows - 1;
    console::state().attribute = 7;
    console::state().scroll_enabled = true;
    if (clear) console_clrscr();

    console::state().cursor_shown = false;
    console_cursor(true);
}

void console_window(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    // Corners are pulled onto the screen, and a right or bottom corner before its opposite one onto it,
    // so the window always names cells that exist.
    left = uint8_t(std::clamp<int>(left, 1, columns));
    top = uint8_t(std::clamp<int>(top, 1, rows));
    right = uint8_t(std::clamp<int>(right, left, columns));
    bottom = uint8_t(std::clamp<int>(bottom, top, rows));
    console::state().window_left = uint8_t(left - 1);
    console::state().window_top = uint8_t(top - 1);
    console::state().window_right = uint8_t(right - 1);
    console::state().window_bottom = uint8_t(bottom - 1);
    if (console::state().cursor_col >= window_width()) console::state().cursor_col = uint8_t(window_width() - 1);
    if (console::state().cursor_row >= window_height()) console::state().cursor_row = uint8_t(window_height() - 1);
    place_hardware_cursor();
}

void console_gotoxy(uint8_t column, uint8_t row) {
    settle();
    // Column or row 0 does not exist; it is taken as the first.
    console::state().cursor_col = uint8_t(std::clamp<int>(column, 1, window_width()) - 1);
    console::state().cursor_row = uint8_t(std::clamp<int>(row, 1, window_height()) - 1);
    place_hardware_cursor();
}

void console_set_attrib(uint8_t attr) { console::state().attribute = attr; }

void console_set_scroll(bool flag) { console::state().scroll_enabled = flag; }

void console_cursor(bool on) {
    if (on == console::state().cursor_shown) return;
    settle();
    uint8_t start_line = 0, end_line = 0;
    platform::video_get_cursor_shape(start_line, end_line);
    start_line &= cursor_start_mask;
    if (!on) start_line |= cursor_hide_bit;
    platform::video_set_cursor_shape(start_line, end_line);
    console::state().cursor_shown = on;
    if (on) {
        place_hardware_cursor();
    } else {
        platform::video_set_cursor(console::state().screen_page, rows, columns);
    }
}

void console_get_info(ConsoleInfo* info) {
    if (info == nullptr) return;
    info->left = uint8_t(console::state().window_left + 1);
    info->top = uint8_t(console::state().window_top + 1);
    info->right = uint8_t(console::state().window_right + 1);
    info->bottom = uint8_t(console::state().window_bottom + 1);
    info->attribute = console::state().attribute;
    info->cursor_column = uint8_t(console::state().cursor_col + 1);
    info->cursor_row = uint8_t(console::state().cursor_row + 1);
}

void console_save() { console_get_info(&console::state().saved_console); }

void console_restore() {
    console_window(console::state().saved_console.left, console::state().saved_console.top,
                   console::state().saved_console.right, console::state().saved_console.bottom);
    console_set_attrib(console::state().saved_console.attribute);
    console_gotoxy(console::state().saved_console.cursor_column, console::state().saved_console.cursor_row);
}

void console_putch(uint8_t ch) {
    settle();
    take_cursor_back();
    write_character(ch, console::state().attribute);
    place_hardware_cursor();
}

void console_write(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return;
    settle();
    take_cursor_back();
    write_text(bytes, bytes + length, console::state().attribute);
    place_hardware_cursor();
}

int console_puts(const char* text) {
    if (text == nullptr) return 0;
    settle();
    take_cursor_back();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    write_text(bytes, bytes + std::strlen(text), console::state().attribute);
    place_hardware_cursor();
    return 0;
}

int console_printf(const char* format, ...) {
    // Text longer than a screen row is cut at 80 characters.
    char buffer[81];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0) return 0;
    console_puts(buffer);
    return std::min(length, int(sizeof buffer) - 1);
}

void console_clrscr() {
    settle();
    uint8_t* screen = cells();
    // One row of blanks made once and copied into every row of the window.
    const int top = console::state().window_top, bottom = console::state().window_bottom;
    const size_t span = size_t(window_width()) * 2;
    const uint8_t fill_attribute = console::state().attribute;
    std::array<uint8_t, row_bytes> blanks{};
    for (size_t offset = 0; offset < span; offset += 2) {
        blanks[offset] = blank;
        blanks[offset + 1] = fill_attribute;
    }
    for (int row = top; row <= bottom; ++row)
        std::memcpy(cell_at(screen, row, console::state().window_left), blanks.data(), span);
    console::state().cursor_col = 0;
    console::state().cursor_row = 0;
    place_hardware_cursor();
}

// A rectangle may reach past the screen: cells off the screen are skipped, and the buffer keeps the
// rectangle's layout, its bytes for those cells left alone.
int console_gettext(int left, int top, int right, int bottom, uint8_t* buffer) {
    if (buffer == nullptr) return 1;
    settle();
    const ScreenSpan span = screen_span(left, top, right, bottom);
    if (span.empty()) return 1;
    const uint8_t* screen = cells();
    const size_t count = size_t(span.last_column - span.first_column + 1) * 2;
    for (long long row = span.first_row; row <= span.last_row; ++row) {
        const size_t offset =
            size_t(((row - span.origin_row) * span.width + (span.first_column - span.origin_column)) * 2);
        std::memcpy(buffer + offset, screen + row * row_bytes + span.first_column * 2, count);
    }
    return 1;
}

int console_puttext(int left, int top, int right, int bottom, const uint8_t* buffer) {
    if (buffer == nullptr) return 1;
    settle();
    const ScreenSpan span = screen_span(left, top, right, bottom);
    if (span.empty()) return 1;
    uint8_t* screen = cells();
    const size_t count = size_t(span.last_column - span.first_column + 1) * 2;
    for (long long row = span.first_row; row <= span.last_row; ++row) {
        const size_t offset =
            size_t(((row - span.origin_row) * span.width + (span.first_column - span.origin_column)) * 2);
        std::memcpy(screen + row * row_bytes + span.first_column * 2, buffer + offset, count);
    }
    return 1;
}

int console_movetext(int left, int top, int right, int bottom, int dest_left, int dest_top) {
    settle();
    const int width = window_width();
    const int height = window_height();
    auto in_columns = [width](int column) { return column >= 1 && column <= width; };
    auto in_rows = [height](int row) { return row >= 1 && row <= height; };
    if (!in_columns(left) || !in_columns(right) || !in_columns(dest_left) || !in_rows(top) || !in_rows(bottom) ||
        !in_rows(dest_top))
        return 0;
    // A rectangle given right to left or bottom to top has no cells to copy.
    if (right < left || bottom < top) return 0;
    const int rectangle_width = right - left + 1;
    const int rectangle_height = bottom - top + 1;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(rectangle_width) * rectangle_height * 2]);
    if (!buffer) return 0;
    console_gettext(left, top, right, bottom, buffer.get());
    console_puttext(dest_left, dest_top, dest_left + rectangle_width - 1, dest_top + rectangle_height - 1,
                    buffer.get());
    return 1;
}
