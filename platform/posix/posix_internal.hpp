// What the pieces of the Linux platform tell each other: the descriptors the door waits on, and the
// flush points of the sysop's screen and the caller's line.
#pragma once

#include <cstdint>

namespace posix {

// The sysop terminal's input descriptor, or -1 when the console is headless.
int console_input_fd();
// True when the key reader holds bytes already read from the terminal (a key may be complete).
bool console_keys_buffered();
// Draws what changed in the cell memory on the sysop's terminal (nothing when headless).
void console_flush();
// Puts the sysop's terminal back as it was found (modes, cursor); safe to call more than once, from
// exit paths and fatal-signal handlers alike.
void console_restore_terminal();

// The caller's line as poll() sees it: its input descriptor (or -1), and whether output is pending.
struct LinkPoll {
    int input_fd = -1;
    int output_fd = -1;
    bool output_pending = false;
};
LinkPoll link_poll_state();
// Writes as much pending output as the line takes now without blocking.
void link_flush_pending();
// Puts the line's modes back (termios) if the line changed them; safe from exit paths.
void link_restore_modes();

// The read end of the self-pipe the termination-signal handler writes to (-1 before signals are set up).
int signal_wake_fd();
// Installs the SIGHUP/SIGTERM handlers and ignores SIGPIPE (done once, on first use of the platform).
void signals_install();

}  // namespace posix
