// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once

#include <cstdint>

#include "door/base/door_control.hpp"
#include "platform/video.hpp"

// The status line's two rows at the foot of the local screen, and the door's last output row above them.
inline constexpr int status_first_row = platform::video_rows - 1;
inline constexpr int status_last_row = platform::video_rows;
inline constexpr int output_last_row = status_first_row - 1;

struct StatusLineState {
    // The page shown (personality_code::no_status_line: none).
    int8_t status_page = personality_code::no_status_line;
    // The next pass redraws the changing fields at once.
    bool status_refresh_due = false;
    // The calendar second of the next refresh of the fields.
    int32_t next_status_update = 0;
    // The door's output rows, above the status line.
    uint8_t output_top = 1;
    uint8_t output_bottom = output_last_row;
};

// The program's one record of the status line.
StatusLineState& status_line_state();

// Refreshes the changing fields of the current page (kernel pass).
void status_refresh();

// The standard personality.
void status_standard_personality(int8_t code);

// Sets the screen's bottom-right cell (a blank in that attribute) directly: writing it through the cursor
// would scroll the screen.
void status_put_last_cell(uint8_t cell_attribute);

// Back to the program-start state: page 8, the output area above the status line, no refresh due.
void status_line_reset();
