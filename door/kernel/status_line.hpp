// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once

#include <cstdint>

#include "platform/video.hpp"

// The status line's two rows at the foot of the local screen, and the door's last output row above them.
inline constexpr int status_first_row = platform::video_rows - 1;
inline constexpr int status_last_row = platform::video_rows;
inline constexpr int output_last_row = status_first_row - 1;

extern int8_t status_page;
extern bool status_refresh_due;
extern int32_t next_status_update;
extern uint8_t output_top, output_bottom;

// Refreshes the changing fields of the current page (kernel pass).
void status_refresh();

// The standard personality.
void status_standard_personality(int8_t code);

// Sets the screen's bottom-right cell (a blank in that attribute) directly: writing it through the cursor
// would scroll the screen.
void status_put_last_cell(uint8_t cell_attribute);

// Back to the program-start state: page 8, the output area above the status line, no refresh due.
void status_line_reset();
