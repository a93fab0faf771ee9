// The program's log on Linux: the system log under the program's own name, or a file the sysop named.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/process.hpp"

namespace {

// The descriptor of the log file once one is named; the system log is used while it is negative.
int log_file_descriptor = -1;

}  // namespace

namespace platform {

void process_log(std::string_view line) {
    if (log_file_descriptor < 0) {
        // LOG_ODELAY: the connection to the log is made with the first line, so a door that logs nothing
        // costs nothing; without a system log the C library drops the line quietly.
        static const bool opened = (::openlog(program_invocation_short_name, LOG_ODELAY, LOG_USER), true);
        (void)opened;
        ::syslog(LOG_NOTICE, "%.*s", int(line.size()), line.data());
        return;
    }
    // One write per line, with O_APPEND, so that several nodes logging to one file never interleave
    // inside a line.
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string text = stamp;
    text += ' ';
    text += program_invocation_short_name;
    text += ": ";
    text += line;
    text += '\n';
    ssize_t written;
    do {
        written = ::write(log_file_descriptor, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

bool process_log_to_file(const char* path) {
    int descriptor = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor < 0) return false;
    if (log_file_descriptor >= 0) ::close(log_file_descriptor);
    log_file_descriptor = descriptor;
    return true;
}

}  // namespace platform
