// Programs run for the caller on Linux: each on a pseudo-terminal of its own, in a session of its own,
// the door holding the terminal's other side without ever blocking on it.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/exec_child.hpp"
#include "platform/process.hpp"

namespace {

// Only async-signal-safe calls from here to the exec: the door's memory is a copy in the child.
[[noreturn]] void become_relayed_program(const char* terminal_path, const char* path, char* const* argv,
                                         char* const* envp, int error_pipe) {
    int error_number = 0;
    // A session of its own, whose controlling terminal is the one the door holds the other side of:
    // the door's end of the session (its side closed) hangs the program up.
    if (::setsid() < 0) error_number = errno;
    const int terminal = error_number == 0 ? ::open(terminal_path, O_RDWR) : -1;
    if (error_number == 0 && terminal < 0) error_number = errno;
    if (error_number == 0) {
        ::ioctl(terminal, TIOCSCTTY, 0);
        for (int standard = 0; standard <= 2; ++standard) ::dup2(terminal, standard);
        if (terminal > 2) ::close(terminal);

        linux_platform::exec_child_reset(error_pipe);
        ::execve(path, argv, envp);
        error_number = errno;
    }
    [[maybe_unused]] const ssize_t written = ::write(error_pipe, &error_number, sizeof error_number);
    ::_exit(127);
}

platform::ChildEnd end_of(int status) {
    if (WIFEXITED(status)) return {platform::ChildEnd::Kind::exited, WEXITSTATUS(status)};
    return {platform::ChildEnd::Kind::signalled, WTERMSIG(status)};
}

}  // namespace

namespace platform {

int process_relayed_start(const std::string& path, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, int columns, int rows, RelayedProgram& program) {
    program = {};
    if (process_termination_requested()) return EINTR;
    const std::vector<char*> argv = linux_platform::exec_pointers(arguments);
    const std::vector<char*> envp = linux_platform::exec_pointers(environment);

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (terminal < 0) return errno;
    char terminal_path[128] = {};
    if (::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 ||
        ::ptsname_r(terminal, terminal_path, sizeof terminal_path) != 0) {
        const int error_number = errno;
        ::close(terminal);
        return error_number;
    }
    winsize size{};
    size.ws_col = uint16_t(columns > 0 ? columns : 80);
    size.ws_row = uint16_t(rows > 0 ? rows : 24);
    ::ioctl(terminal, TIOCSWINSZ, &size);

    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        const int error_number = errno;
        ::close(terminal);
        return error_number;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error_number = errno;
        ::close(terminal);
        ::close(error_pipe[0]);
        ::close(error_pipe[1]);
        return error_number;
    }
    if (child == 0) become_relayed_program(terminal_path, path.c_str(), argv.data(), envp.data(), error_pipe[1]);
    ::close(error_pipe[1]);
    // The exec closes the pipe; a failed start writes its error number first.
    int error_number = 0;
    ssize_t got;
    do {
        got = ::read(error_pipe[0], &error_number, sizeof error_number);
    } while (got < 0 && errno == EINTR);
    ::close(error_pipe[0]);
    if (got == ssize_t(sizeof error_number)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(terminal);
        return error_number != 0 ? error_number : ENOEXEC;
    }
    program.process = int(child);
    program.terminal = terminal;
    return 0;
}

size_t process_relayed_read(RelayedProgram& program, uint8_t* buffer, size_t room) {
    if (program.terminal < 0 || room == 0) return 0;
    for (;;) {
        const ssize_t got = ::read(program.terminal, buffer, room);
        if (got > 0) return size_t(got);
        // EIO: every descriptor of the program's side is closed (it ended); EAGAIN: nothing yet.
        if (got < 0 && errno == EINTR) continue;
        return 0;
    }
}

size_t process_relayed_write(RelayedProgram& program, const uint8_t* bytes, size_t length) {
    if (program.terminal < 0 || length == 0) return 0;
    for (;;) {
        const ssize_t put = ::write(program.terminal, bytes, length);
        if (put >= 0) return size_t(put);
        if (errno == EINTR) continue;
        return 0;
    }
}

RelayedState process_relayed_poll(RelayedProgram& program) {
    if (program.process < 0) return {true, {ChildEnd::Kind::not_started, ECHILD}};
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_t(program.process), &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) return {};
    program.process = -1;
    if (reaped < 0) return {true, {ChildEnd::Kind::not_started, errno}};
    return {true, end_of(status)};
}

void process_relayed_close(RelayedProgram& program) {
    if (program.process >= 0) {
        const pid_t child = pid_t(program.process);
        ::kill(-child, SIGHUP);
        ::kill(child, SIGHUP);
        // A program that ignores the hang-up is not left behind.
        for (int tries = 0; tries < 50; ++tries) {
            if (::waitpid(child, nullptr, WNOHANG) != 0) break;
            ::usleep(10'000);
            if (tries == 49) {
                ::kill(child, SIGKILL);
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
        }
        program.process = -1;
    }
    if (program.terminal >= 0) ::close(program.terminal);
    program.terminal = -1;
}

}  // namespace platform
