// The way the sysop's screen reaches its terminal without ever holding up the session. Curses writes
// each frame into a file in memory; from there the bytes go to the terminal through a descriptor of its
// own that never blocks. While a terminal nobody reads (a pty a BBS keeps but does not read) still holds
// back part of an earlier frame, no new frame is drawn: the cells that changed meanwhile are drawn once
// it takes bytes again, so it catches up with the whole screen and nothing in between is lost.
#include "platform/posix/console_output.hpp"
#include "platform/shared/lasting.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

struct ConsoleOutput {
    int capture_fd = -1;  // the file in memory curses writes to
    std::FILE* capture_file = nullptr;
    int terminal_fd = -1;          // the terminal, opened again so that its flags are ours alone
    bool terminal_shared = false;  // no private description: O_NONBLOCK is set around each write
    bool terminal_lost = false;    // the terminal failed: what is left is dropped
    std::string pending;           // bytes curses wrote that the terminal has not taken yet
};

ConsoleOutput& output() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<ConsoleOutput> state;
    return state.get();
}

long long monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A description of standard output's terminal of our own: a non-blocking write to it leaves the flags
// of the one the door shares with its BBS (and with whatever runs on that terminal after it) alone.
int open_private_terminal() {
    const int descriptor = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return -1;
    if (!::isatty(descriptor)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// What curses has written since the last call joins the pending bytes; the file starts over.
void collect() {
    if (output().capture_fd < 0) return;
    // A flush that fails leaves the bytes out of the file, and the length read below is what counts.
    std::fflush(output().capture_file);  // NOLINT(cert-err33-c)
    const off_t length = ::lseek(output().capture_fd, 0, SEEK_CUR);
    if (length <= 0) return;
    const size_t start = output().pending.size();
    output().pending.resize(start + size_t(length));
    size_t got = 0;
    while (got < size_t(length)) {
        const ssize_t read =
            ::pread(output().capture_fd, output().pending.data() + start + got, size_t(length) - got, off_t(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += size_t(read);
    }
    output().pending.resize(start + got);
    [[maybe_unused]] int truncated = ::ftruncate(output().capture_fd, 0);
    ::lseek(output().capture_fd, 0, SEEK_SET);
}

// Writes as much of the pending bytes as the terminal takes now.
void send_what_fits() {
    if (output().pending.empty()) return;
    if (output().terminal_lost) {
        output().pending.clear();
        return;
    }
    int saved_flags = -1;
    if (output().terminal_shared) {
        saved_flags = ::fcntl(output().terminal_fd, F_GETFL);
        if (saved_flags >= 0) ::fcntl(output().terminal_fd, F_SETFL, saved_flags | O_NONBLOCK);
    }
    size_t sent = 0;
    while (sent < output().pending.size()) {
        const ssize_t written =
            ::write(output().terminal_fd, output().pending.data() + sent, output().pending.size() - sent);
        if (written > 0) {
            sent += size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) break;
        // Gone (hang-up, closed): nothing will be shown there again.
        output().terminal_lost = true;
        sent = output().pending.size();
    }
    if (saved_flags >= 0) ::fcntl(output().terminal_fd, F_SETFL, saved_flags);
    output().pending.erase(0, sent);
}

}  // namespace

namespace linux_platform {

std::FILE* console_output_open() {
    if (output().capture_file != nullptr) return output().capture_file;
    output().terminal_fd = open_private_terminal();
    output().terminal_shared = output().terminal_fd < 0;
    if (output().terminal_shared) output().terminal_fd = STDOUT_FILENO;
    const int capture = ::memfd_create("console", MFD_CLOEXEC);
    if (capture < 0) return nullptr;
    std::FILE* file = ::fdopen(capture, "w");
    if (file == nullptr) {
        ::close(capture);
        return nullptr;
    }
    // Curses writes its frames itself; the stream is only its name for the file, and holds nothing.
    std::setvbuf(file, nullptr, _IONBF, 0);  // NOLINT(cert-err33-c): fails only for a bad mode
    output().capture_fd = capture;
    output().capture_file = file;
    return file;
}

void console_output_pump() {
    collect();
    send_what_fits();
}

bool console_output_backlog() {
    console_output_pump();
    return !output().pending.empty();
}

void console_output_finish(int timeout_ms) {
    console_output_pump();
    const long long deadline = monotonic_ms() + timeout_ms;
    while (!output().pending.empty() && !output().terminal_lost) {
        const long long remaining = deadline - monotonic_ms();
        if (remaining <= 0) break;
        pollfd ready{output().terminal_fd, POLLOUT, 0};
        if (::poll(&ready, 1, int(remaining)) < 0 && errno != EINTR) break;
        send_what_fits();
    }
    // A terminal that took nothing in that time is not waited for any longer.
    output().pending.clear();
}

int console_output_held_fd() { return output().pending.empty() || output().terminal_lost ? -1 : output().terminal_fd; }

int console_output_signal_fd() { return output().terminal_shared ? -1 : output().terminal_fd; }

void console_output_raw_modes(int descriptor) {
    // What curses itself would have set on its terminal: no line editing, no signals from keys, no
    // flow control, no echo, no translation of line ends either way.
    termios modes{};
    if (::tcgetattr(descriptor, &modes) != 0) return;
    modes.c_lflag &= ~tcflag_t(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
    modes.c_iflag &= ~tcflag_t(IXON | BRKINT | PARMRK | ICRNL | INLCR | IGNCR);
    modes.c_oflag &= ~tcflag_t(ONLCR);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    ::tcsetattr(descriptor, TCSANOW, &modes);
}

}  // namespace linux_platform
