// What the sysop terminal's screen and keyboard halves tell each other.
#pragma once

namespace posix {

// True while the cell memory is drawn on the sysop's terminal (standard input is then its keyboard).
bool console_terminal_active();

// True when the terminal's character set is UTF-8 (its keys then arrive in UTF-8 too).
bool console_terminal_utf8();

}  // namespace posix
