// What the pieces of the Linux platform tell each other: the descriptors the door waits on, and the
// flush points of the sysop's screen and the caller's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct pollfd;

namespace linux_platform {

// The sysop terminal's input descriptor, or -1 when the console is headless.
int console_input_fd();
// How long a wait for input may last for the key reader's sake: 0 when a key is ready now, the
// milliseconds until a held ESC (or the start of a sequence) stands as a key of its own when nothing more
// comes, -1 when nothing is held. The door's wait sleeps at most this long, so a held ESC becomes a key
// on time.
int console_key_wait_ms();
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
    // The door need not wait: output the door was refused for want of room fits now, or the loss of the
    // line is to be told.
    bool ready_now = false;
    // Received bytes are buffered already: a door that takes input need not wait either.
    bool input_buffered = false;
};
LinkPoll link_poll_state();
// Writes as much pending output as the line takes now without blocking.
void link_flush_pending();
// Told when the door's wait has ended: the next status request reads the line at once.
void link_wait_ended();
// A wait that did not read the line saw it hang up (the caller closed, or the terminal hung up): the
// line counts as gone, as when a read finds its end.
void link_input_hung_up();
// Puts the line's modes back (termios) if the line changed them; safe from exit paths.
void link_restore_modes();

// The same for a serial device run by the internal method (link_uart.cpp) while it is open: the waits
// of the door go to it instead of the system driver's line.
bool uart_device_active();
LinkPoll uart_device_poll_state();
void uart_device_flush_pending();
void uart_device_wait_ended();
void uart_device_restore_modes();

// Hands the heap pages that start-up used for a moment back to the system; does its work once, at the
// door's first wait.
void memory_release_start_up_scratch();

// Installs, once, the handlers of the fatal signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL): they put
// the sysop's terminal and the caller's line back as they were found, then let the signal take the
// course it had before (the default action, or a sanitizer's report).
void fatal_signals_install();

// The read end of the self-pipe the termination-signal handler writes to (-1 before signals are set up).
int signal_wake_fd();
// Installs the SIGHUP/SIGTERM/SIGINT handlers and ignores SIGPIPE (done once, on first use of the platform).
void signals_install();

// The served console (console_server.cpp). The door's wait polls its descriptors (the listening socket
// and one epoll set of the connections, which number at most this many less one: the greeted watchers
// and as many not greeted yet) and hands back what poll() said, waking no later than
// console_server_wait_ms() says (-1: no limit) to close connections that stay silent; the key reader
// takes the watchers' keys at every status request; the sysop screen's flush points send them what
// changed.
inline constexpr int console_server_most_watchers = 8;
inline constexpr size_t console_server_most_descriptors = 1 + 2 * console_server_most_watchers;
int console_server_wait_ms();
size_t console_server_poll_fds(pollfd* fds, size_t room);
void console_server_poll_done(const pollfd* fds, size_t count);
void console_server_read_keys();
void console_server_flush();
// The console's bell sounded: watchers hear it too.
void console_server_bell();
// The program is ending with this exit code: watchers are told it as the errorlevel.
void console_server_note_exit(int exit_code);
// Whether a watcher is attached now.
bool console_server_watched();
// Someone began to see the console (counted by video_viewer_arrivals).
void console_viewer_arrived();
// A key for the door as if typed on the sysop's keyboard (a watcher's key).
void keyboard_push_key(uint16_t key_code);

// Each module's state between calls put back as the process found it, so that one process can run the
// platform again from the start (the platform's own tests do). The line and the device must be closed
// first: these forget descriptors rather than close them. What the process sets up once and keeps to its
// end stays: the signal handlers and their wake-up pipe, the exit handlers, the curses terminal with the
// console's output channel, and a served console's socket.
void link_state_reset();
void uart_state_reset();
void tasking_state_reset();
void keyboard_state_reset();
// Closes the log file or the system log's socket: the next line connects again.
void log_state_reset();
// The system log's socket by another name (the tests' own log); the next line tries it at once.
void log_use_system_socket(const std::string& path);
// Forgets a termination request and empties the wake-up pipe.
void signal_state_reset();
// All of the above (state_reset.cpp).
void reset();

}  // namespace linux_platform
