// Programs the door runs for the sysop on Linux: lookup answers, the current directory, and a run with
// fork, exec and wait, the sysop's terminal handed to the program and taken back afterwards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/console_terminal.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/posix/exec_child.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"

namespace {

// The sysop's terminal is the console's: curses reads standard input and draws on standard output.
constexpr int console_input = STDIN_FILENO;
constexpr int console_output = STDOUT_FILENO;

// How often the wait looks whether the program stopped itself (a stop is no event the wait sees).
constexpr int stop_check_ms = 1000;
// Without a process descriptor to wait on, how often the wait looks whether the program ended.
constexpr int end_check_ms = 100;

// The terminal's interrupt, quit and stop keys are the program's while it runs, as the DOS spawner
// pointed Ctrl-C and Ctrl-Break at nothing while the door was away. The door also ignores the
// background terminal signals, so that taking the terminal back from the background never stops it.
constexpr std::array<int, 5> signals_ignored_meanwhile = {SIGINT, SIGQUIT, SIGTSTP, SIGTTOU, SIGTTIN};

class SignalsIgnored {
  public:
    SignalsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (size_t i = 0; i < signals_ignored_meanwhile.size(); ++i)
            saved_valid[i] = ::sigaction(signals_ignored_meanwhile[i], &ignore, &saved[i]) == 0;
    }
    ~SignalsIgnored() {
        for (size_t i = 0; i < signals_ignored_meanwhile.size(); ++i) {
            if (!saved_valid[i]) continue;
            const int signal_number = signals_ignored_meanwhile[i];
            // A door that left its program running on the terminal stays in the background there.
            if (keep_terminal_signals_ignored && (signal_number == SIGTTOU || signal_number == SIGTTIN)) continue;
            ::sigaction(signal_number, &saved[i], nullptr);
        }
    }
    SignalsIgnored(const SignalsIgnored&) = delete;
    SignalsIgnored& operator=(const SignalsIgnored&) = delete;
    bool keep_terminal_signals_ignored = false;

  private:
    std::array<struct sigaction, signals_ignored_meanwhile.size()> saved{};
    std::array<bool, signals_ignored_meanwhile.size()> saved_valid{};
};

using linux_platform::Descriptor;

// Only async-signal-safe calls from here to the exec: the door's memory is a copy in the child.
[[noreturn]] void become_program(const char* path, char* const* argv, char* const* envp, bool on_terminal,
                                 int error_pipe) {
    if (on_terminal) {
        // A process group of its own in the terminal's foreground, so the terminal's keys reach the
        // program and not the door. SIGTTOU is still ignored here, as the door ignores it now.
        ::setpgid(0, 0);
        ::tcsetpgrp(console_input, ::getpgrp());
        // The program's diagnostics (an interactive shell's prompt among them) belong on the terminal,
        // not in the door's log.
        ::dup2(console_output, STDERR_FILENO);
    } else {
        // No terminal to give: the caller's line must never be the program's input or output.
        const int null_device = ::open("/dev/null", O_RDWR);
        if (null_device >= 0) {
            for (int standard = 0; standard <= 2; ++standard) ::dup2(null_device, standard);
            if (null_device > 2) ::close(null_device);
        }
    }

    linux_platform::exec_child_reset(error_pipe);
    ::execve(path, argv, envp);
    const int error_number = errno;
    [[maybe_unused]] const ssize_t written = ::write(error_pipe, &error_number, sizeof error_number);
    ::_exit(127);
}

int open_process_descriptor(pid_t child) {
    const long fd = ::syscall(SYS_pidfd_open, child, 0);
    return fd < 0 ? -1 : int(fd);
}

// Waits for the program's end; a termination request for the door ends the wait at once.
platform::ChildEnd wait_for_end(pid_t child) {
    const Descriptor process(open_process_descriptor(child));
    for (;;) {
        int status = 0;
        const pid_t reaped = ::waitpid(child, &status, WNOHANG | WUNTRACED);
        if (reaped == child) {
            if (WIFEXITED(status)) return {platform::ChildEnd::Kind::exited, WEXITSTATUS(status)};
            if (WIFSIGNALED(status)) return {platform::ChildEnd::Kind::signalled, WTERMSIG(status)};
            // A program that stopped itself would hold the terminal with nobody left to start it
            // again (the sysop's shell is not the door): it goes on at once.
            if (WIFSTOPPED(status) && ::kill(-child, SIGCONT) != 0) ::kill(child, SIGCONT);
            continue;
        }
        if (reaped < 0 && errno != EINTR) return {platform::ChildEnd::Kind::not_started, errno};
        if (platform::process_termination_requested()) return {platform::ChildEnd::Kind::abandoned, 0};

        std::array<pollfd, 2> waits{};
        nfds_t count = 0;
        if (process.get() >= 0) waits[count++] = {process.get(), POLLIN, 0};
        if (linux_platform::signal_wake_fd() >= 0) waits[count++] = {linux_platform::signal_wake_fd(), POLLIN, 0};
        ::poll(waits.data(), count, process.get() >= 0 ? stop_check_ms : end_check_ms);
    }
}

}  // namespace

namespace platform {

ProgramFile process_program_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return ProgramFile::missing;
    return ::access(path.c_str(), X_OK) == 0 ? ProgramFile::executable : ProgramFile::not_executable;
}

std::vector<std::string> process_environment() {
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) environment.emplace_back(*entry);
    return environment;
}

std::string process_current_directory() {
    char* directory = ::getcwd(nullptr, 0);
    if (directory == nullptr) return {};
    std::string text = directory;
    std::free(directory);
    return text;
}

bool process_change_directory(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool process_has_terminal() { return linux_platform::console_terminal_active(); }

ChildEnd process_run(const std::string& path, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    // A door already told to end starts nothing it would have to leave behind at once.
    if (process_termination_requested()) return {ChildEnd::Kind::not_started, EINTR};
    // Everything the child needs is built before the fork: it may not allocate.
    const std::vector<char*> argv = linux_platform::exec_pointers(arguments);
    const std::vector<char*> envp = linux_platform::exec_pointers(environment);
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return {ChildEnd::Kind::not_started, errno};
    Descriptor start_error(error_pipe[0]);
    Descriptor start_error_writer(error_pipe[1]);

    const bool on_terminal = linux_platform::console_terminal_active();
    const pid_t foreground = on_terminal ? ::tcgetpgrp(console_input) : -1;
    if (on_terminal) {
        // The last screen is drawn, then curses lets go of the terminal and puts its modes back.
        linux_platform::console_flush();
        linux_platform::console_restore_terminal();
    }
    SignalsIgnored ignored;

    const pid_t child = ::fork();
    if (child < 0) return {ChildEnd::Kind::not_started, errno};
    if (child == 0) become_program(path.c_str(), argv.data(), envp.data(), on_terminal, error_pipe[1]);

    start_error_writer.reset();
    if (on_terminal) {
        // Done on both sides, so that the program is in the foreground whichever of the two runs first.
        ::setpgid(child, child);
        ::tcsetpgrp(console_input, child);
    }

    // The exec closes the pipe; a failed one writes its error number first.
    int error_number = 0;
    ssize_t got;
    do {
        got = ::read(start_error.get(), &error_number, sizeof error_number);
    } while (got < 0 && errno == EINTR);

    ChildEnd end;
    if (got == ssize_t(sizeof error_number)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        end = {ChildEnd::Kind::not_started, error_number};
    } else {
        end = wait_for_end(child);
    }

    if (end.kind == ChildEnd::Kind::abandoned) {
        // The program keeps the terminal; the session ends without it.
        if (on_terminal) linux_platform::console_abandon_terminal();
        ignored.keep_terminal_signals_ignored = true;
    } else if (on_terminal) {
        // Back in the foreground; the next flush redraws the whole screen.
        ::tcsetpgrp(console_input, foreground > 0 ? foreground : ::getpgrp());
    }
    return end;
}

}  // namespace platform
