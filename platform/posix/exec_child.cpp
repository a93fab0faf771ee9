// The child's last steps before it runs a program, shared by the sysop's programs and the caller's.
#include "platform/posix/exec_child.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace linux_platform {

// Prepares a program's launch: one function lays out the null-ended pointer array exec reads,
// borrowing each string's own buffer, the other resets inherited signal handling and marks
// descriptors to close.
std::vector<char*> exec_pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

void exec_child_reset(int error_pipe) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    // Results go unchecked, since the C library refuses the few signal numbers it reserves for
    // itself.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
        ::sigaction(signal_number, &default_action, nullptr);
    }
    // Marking instead of closing leaves the error pipe writable until the exec succeeds.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const long limit = ::sysconf(_SC_OPEN_MAX);
        // An unknown, unlimited or huge limit becomes 65536; a limit of 1024 visits 3 to 1023.
        const int last = limit > 0 && limit < 65536 ? int(limit) : 65536;
        for (int fd = 3; fd < last; ++fd)
            if (fd != error_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace linux_platform
