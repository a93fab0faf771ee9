// The sysop terminal's output channel: curses writes into memory, the bytes reach the terminal without
// ever blocking the door.
#pragma once

#include <cstdio>

namespace linux_platform {

// The stream curses is to write to (for newterm), or null when no channel could be made (curses then
// writes to standard output itself).
std::FILE* console_output_open();
// Sends what curses wrote, as much as the terminal takes now.
void console_output_pump();
// True while part of an earlier frame still waits for the terminal: the next frame is skipped.
bool console_output_backlog();
// The terminal's descriptor while part of a frame waits for it (to wait until it takes more), else -1.
int console_output_held_fd();
// Waits up to timeout_ms for the terminal to take what is left, then drops the rest.
void console_output_finish(int timeout_ms);
// A descriptor of the terminal that never blocks, for the fatal-signal path; -1 when there is none.
int console_output_signal_fd();
// Sets on a terminal the modes curses sets on its own one (curses writes to memory, not to it).
void console_output_raw_modes(int descriptor);

}  // namespace linux_platform
