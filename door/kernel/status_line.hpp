// The sysop's status line on rows 24 and 25 of the local screen.
#pragma once

#include <cstdint>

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
