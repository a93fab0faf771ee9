// The screen the sysop's shell or a chat interrupted, given back cell for cell. The texts sent around the
// shell ("please wait", "thanks for waiting") and the chat's own lines are written over whatever the door
// showed; without this the caller would go on with a screen the door no longer knows.
#include "door/term/screen_keep.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "door/base/door_control.hpp"
#include "door/term/term.hpp"
#include "platform/video.hpp"

namespace {

constexpr uint8_t blank_attribute = 0x07;
constexpr std::string_view ansi_clear_to_line_end = "\x1b[K";
constexpr std::string_view avatar_clear_to_line_end = "\x16\x07";

// A cell's character as the caller may be sent it: control bytes would act on the caller's terminal
// (or start an AVATAR code) instead of showing, so they go out as blanks.
uint8_t showable(uint8_t character) { return character < 0x20 || character == 0x7F ? uint8_t(' ') : character; }

// A caller whose terminal places no cursor cannot have the screen painted again; the line the cursor
// stood on is written again on a new line instead (on both screens, which stay alike), with the cursor
// back in its column: the prompt the caller was answering, or the line being typed.
void give_back_cursor_line(const KeptScreen& kept) {
    const ConsoleInfo& console = kept.console;
    const int row = console.top + console.cursor_row - 1;
    const int cursor = console.cursor_column - 1;  // characters before the cursor
    if (row < 1 || row > platform::video_rows) return;
    const uint8_t* cells = kept.cells.data() + size_t((row - 1) * platform::video_columns + console.left - 1) * 2;
    const int width = console.right - console.left + 1;
    int length = 0;
    for (int column = 0; column < width; ++column)
        if (cells[size_t(column) * 2] != ' ' && cells[size_t(column) * 2] != 0) length = column + 1;
    length = std::max(length, std::min(cursor, width));
    std::string text = "\r\n";
    for (int column = 0; column < length; ++column) text += char(showable(cells[size_t(column) * 2]));
    text.append(size_t(std::max(0, length - cursor)), '\b');
    door_disp(text.data(), uint16_t(text.size()), true);
}

}  // namespace

KeptScreen screen_keep() {
    KeptScreen kept;
    console_get_info(&kept.console);
    const ConsoleInfo here = kept.console;
    console_window(1, 1, platform::video_columns, platform::video_rows);
    console_gettext(1, 1, platform::video_columns, platform::video_rows, kept.cells.data());
    console_window(here.left, here.top, here.right, here.bottom);
    console_gotoxy(here.cursor_column, here.cursor_row);
    kept.caller_attribute = door_control.current_attrib;
    return kept;
}

void screen_give_back(const KeptScreen& kept) {
    const ConsoleInfo& console = kept.console;
    const bool caller_positions = door_control.bps != 0 && (door_control.ansi || door_control.avatar);
    if (!caller_positions && door_control.bps != 0) {
        give_back_cursor_line(kept);
        return;
    }

    // The local screen first: the window's rows as they were.
    console_window(1, 1, platform::video_columns, platform::video_rows);
    for (int row = console.top; row <= console.bottom; ++row) {
        const uint8_t* cells = kept.cells.data() + size_t((row - 1) * platform::video_columns + console.left - 1) * 2;
        console_puttext(console.left, row, console.right, row, cells);
    }
    console_window(console.left, console.top, console.right, console.bottom);

    if (caller_positions) {
        // The caller's: row by row, the characters in runs of one attribute. The local screen is set
        // already, so this goes to the caller only.
        for (int row = console.top; row <= console.bottom; ++row) {
            door_set_cursor(int16_t(row), int16_t(console.left));
            std::string run;
            int16_t run_attribute = -1;
            for (int column = console.left; column <= console.right; ++column) {
                const size_t offset = size_t((row - 1) * platform::video_columns + column - 1) * 2;
                const int16_t cell_attribute = kept.cells[offset + 1];
                if (cell_attribute != run_attribute && !run.empty()) {
                    door_set_attrib(run_attribute);
                    door_disp(run.data(), uint16_t(run.size()), false);
                    run.clear();
                }
                run_attribute = cell_attribute;
                run += char(showable(kept.cells[offset]));
            }
            if (!run.empty()) {
                door_set_attrib(run_attribute);
                door_disp(run.data(), uint16_t(run.size()), false);
            }
        }
        // Below the window the texts may have scrolled into rows the door does not use: blanked.
        door_set_attrib(blank_attribute);
        for (int row = console.bottom + 1; row <= platform::video_rows; ++row) {
            door_set_cursor(int16_t(row), 1);
            if (door_control.avatar)
                door_disp(avatar_clear_to_line_end.data(), uint16_t(avatar_clear_to_line_end.size()), false);
            else
                door_disp(ansi_clear_to_line_end.data(), uint16_t(ansi_clear_to_line_end.size()), false);
        }
        door_set_cursor(console.cursor_row, console.cursor_column);
        if (kept.caller_attribute >= 0) door_set_attrib(kept.caller_attribute);
    } else {
        console_gotoxy(console.cursor_column, console.cursor_row);
    }
    console_set_attrib(console.attribute);
}
