// The local text screen: pages of 80x25 cells (character, then attribute), the hardware cursor, the bell.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int video_columns = 80;
inline constexpr int video_rows = 25;
inline constexpr int video_page_bytes = 4000;  // 80 x 25 cells of 2 bytes
inline constexpr int video_page_count = 8;

struct VideoModeAnswer {
    uint8_t mode;     // the mode number as the BIOS reports it (bit 7 may be set)
    uint8_t columns;  // characters per row
    uint8_t page;     // active display page
};

// What the BIOS "get video mode" service answers.
VideoModeAnswer video_get_mode();

// Sets a video mode; setting a text mode clears its memory and selects page 0.
void video_set_mode(uint8_t mode);

// The cell memory of one display page: 4000 bytes, row after row, character then attribute. Pages past
// the last one give the last page.
uint8_t* video_page_cells(uint8_t page);

// The hardware cursor of a page, 0-based. A position off the screen (row 25) hides it from view.
void video_set_cursor(uint8_t page, uint8_t row, uint8_t column);
void video_get_cursor(uint8_t page, uint8_t& row, uint8_t& column);

// Cursor shape as scan-line start and end; bit 5 of the start line hides the cursor.
void video_get_cursor_shape(uint8_t& start_line, uint8_t& end_line);
void video_set_cursor_shape(uint8_t start_line, uint8_t end_line);

// Sounds the bell on the sysop's terminal.
void video_bell();

// A flush point: whatever of the cell memory changed is shown now.
void video_flush();

// Whether anyone sees the cell memory now: the sysop's terminal takes what is drawn on it, or a watcher
// is attached. What only changes the picture (the status line's clock) waits while nobody looks.
bool video_seen();

// Counts the moments someone began to see the cells: a watcher attached, the terminal took bytes again
// after holding them back, the terminal came back after a program ran on it. A change of the count asks
// for what the door draws of its own accord to be drawn fresh.
uint32_t video_viewer_arrivals();

}  // namespace platform

namespace platform {

// Where the cell memory is shown: nowhere (headless: cells kept, nothing drawn) or on the terminal of
// standard input and output. Chosen before the local screen is set up; a terminal target without a
// terminal on standard input and output stays headless.
enum class ConsoleTarget : uint8_t { headless, terminal };
void video_set_target(ConsoleTarget target);

}  // namespace platform
