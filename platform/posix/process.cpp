// The program on Linux: environment, exit handlers, and the termination signals that become carrier loss.
#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/posix_internal.hpp"

namespace {

// What the termination-signal handler shares with the door: plain data, written from the handler.
struct SignalState {
    volatile sig_atomic_t termination_flag = 0;
    int wake_pipe[2] = {-1, -1};
};
SignalState& signal_state() {
    static constinit SignalState state;
    return state;
}

void on_termination_signal(int) {
    signal_state().termination_flag = 1;
    if (signal_state().wake_pipe[1] >= 0) {
        int saved = errno;
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(signal_state().wake_pipe[1], &byte, 1);
        errno = saved;
    }
}

void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(size_t(n));
    }
}

}  // namespace

namespace linux_platform {

void signals_install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns at once
    ::sigaction(SIGHUP, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // An interrupt ends the session the same orderly way. Left at its default (or to the handler the
    // curses library puts on it), a ^C on the terminal of a door run without its console, or a kill -INT,
    // ended the program on the spot: nothing written back and the wall's lock left to keep every node out.
    ::sigaction(SIGINT, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// The pipe is made by the first wait that asks for it, not at the start: a door draws its first screen
// before it ever waits. A signal that came before the pipe was there set the flag only, so the pipe is
// made ready at once for it, and the wait it is made for ends as if the handler had written.
int signal_wake_fd() {
    static bool made = false;
    if (!made) {
        made = true;
        if (::pipe2(signal_state().wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            signal_state().wake_pipe[0] = signal_state().wake_pipe[1] = -1;
        else if (signal_state().termination_flag != 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(signal_state().wake_pipe[1], &byte, 1);
        }
    }
    return signal_state().wake_pipe[0];
}

void signal_state_reset() {
    signal_state().termination_flag = 0;
    if (signal_state().wake_pipe[0] < 0) return;
    std::array<char, 64> bytes{};
    while (::read(signal_state().wake_pipe[0], bytes.data(), bytes.size()) > 0) {
    }
}

}  // namespace linux_platform

namespace platform {

const char* process_getenv(const char* name) { return ::getenv(name); }

void process_at_exit(void (*handler)()) {
    // 32 handlers are guaranteed, and the program registers a handful.
    std::atexit(handler);  // NOLINT(cert-err33-c)
}

void process_end(int exit_code) {
    linux_platform::console_server_note_exit(exit_code);
    std::exit(exit_code);
}

void process_write_stdout(std::string_view text) { write_all(STDOUT_FILENO, text); }

void process_write_stderr(std::string_view text) { write_all(STDERR_FILENO, text); }

bool process_termination_requested() {
    linux_platform::signals_install();
    return signal_state().termination_flag != 0;
}

}  // namespace platform

namespace {
// Signals are set up before main runs, so a hang-up that comes during start-up is not lost.
const bool signals_ready = (linux_platform::signals_install(), true);
}  // namespace
