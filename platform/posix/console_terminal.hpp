// What the sysop terminal's screen and keyboard halves tell each other.
#pragma once

namespace linux_platform {

// True while the cell memory is drawn on the sysop's terminal (standard input is then its keyboard).
bool console_terminal_active();

// True when the terminal's character set is UTF-8 (its keys then arrive in UTF-8 too).
bool console_terminal_utf8();

// Gives the sysop's terminal up for good while a program the door started holds it (the door was told
// to end meanwhile and does not wait for the program): nothing is drawn on it or read from it again.
void console_abandon_terminal();

}  // namespace linux_platform
