// The sysop's status line on rows 24 and 25: switching pages and the kernel's refresh of the fields.
#include "door/kernel/status_line.hpp"

#include <array>
#include <cstddef>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/console/console.hpp"
#include "door/kernel/session_services.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/video.hpp"

StatusLineState& status_line_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<StatusLineState> state;
    return state.get();
}

namespace {

constexpr uint8_t blank_attribute = 0x07;

template <size_t Count>
constexpr std::array<char, Count + 1> blanks() {
    // Zero-initialised with one element to spare, so the blanks end in a terminator.
    std::array<char, Count + 1> text{};
    for (size_t i = 0; i < Count; ++i) text[i] = ' ';
    return text;
}
constexpr auto blank_row = blanks<platform::video_columns>();
constexpr auto blank_row_but_last = blanks<platform::video_columns - 1>();

void remove_status_rows() {
    console_set_attrib(blank_attribute);
    console_gotoxy(1, status_first_row);
    console_puts(blank_row.data());
    // The corner cell is set directly and the last row is written one blank short, because a full
    // row there would scroll the screen.
    status_put_last_cell(blank_attribute);
    console_gotoxy(1, status_last_row);
    console_puts(blank_row_but_last.data());
}

}  // namespace

void door_set_statusline(int8_t page) {
    upcall_start_if_needed();
    DoorControl& dc = door_control;
    if (!dc.status_enabled) return;
    if (page < 0 || page > personality_code::no_status_line) page = 0;
    if (!dc.status_redraw && page == status_line_state().status_page) return;

    console_save();
    ConsoleInfo saved = console::state().saved_console;
    console_window(1, 1, platform::video_columns, platform::video_rows);

    if (status_line_state().status_page == personality_code::no_status_line) {
        // Without a status line the output may have reached rows 24 and 25: keep its last lines visible
        // by moving them up into the output rows, and the cursor on the line it was on.
        const int output_rows = int(status_line_state().output_bottom) - int(status_line_state().output_top) + 1;
        const int overflow = int(saved.cursor_row) - output_rows;
        if (overflow > 0) {
            console_movetext(1, status_line_state().output_top + overflow, platform::video_columns,
                             status_line_state().output_bottom + overflow, 1, status_line_state().output_top);
            saved.cursor_row = uint8_t(output_rows);
        }
    }

    status_line_state().status_page = page;
    if (page == personality_code::no_status_line) {
        // The window stays at rows 1 to 25: the door's output now uses the whole screen.
        remove_status_rows();
    } else {
        console_cursor(false);
        console_set_scroll(false);
        if (dc.status_personality != nullptr) dc.status_personality(page);
        console_cursor(true);
        console_set_scroll(true);
        console_window(1, status_line_state().output_top, platform::video_columns, status_line_state().output_bottom);
    }

    console::state().saved_console = saved;
    console_set_attrib(saved.attribute);
    console_gotoxy(saved.cursor_column, saved.cursor_row);
}

void status_refresh() {
    DoorControl& dc = door_control;
    console_save();
    console_window(1, 1, platform::video_columns, platform::video_rows);
    console_cursor(false);
    if (dc.status_personality != nullptr)
        dc.status_personality(int8_t(status_line_state().status_page + personality_code::refresh_offset));
    console_restore();
    console_cursor(true);
}

void status_put_last_cell(uint8_t cell_attribute) {
    const uint8_t cell[2] = {' ', cell_attribute};
    console_puttext(platform::video_columns, platform::video_rows, platform::video_columns, platform::video_rows, cell);
}

void status_line_reset() { status_line_state() = {}; }
