// The program's log on Linux: the system log under the program's own name (standard error while none can
// be reached), or a file the sysop named.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/shared/log_text.hpp"

namespace {

// The system log is reached through its socket directly rather than through syslog(3): the C library
// tries to connect again for every line while no log runs (three calls a line), where a missing log
// here costs one try, then another only after this long, so that a log started later is found.
constexpr const char* system_log_socket = "/dev/log";
constexpr int64_t system_log_retry_us = 30'000'000;

struct SystemLog {
    int descriptor = -1;     // kept between tries: a try that finds no log costs its connect alone
    bool connected = false;  // lines go out on the descriptor only while this is set
    bool stream = false;     // a log listening on a stream socket takes lines ended by a NUL
    int64_t next_try_us = 0;
};

// Where the lines go: the log file once one is named, the system log while its descriptor is negative.
struct LogState {
    int file_descriptor = -1;
    SystemLog system_log;
    std::string system_log_path = system_log_socket;
};
LogState& log_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<LogState> state;
    return state.get();
}

int64_t monotonic_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void close_system_log() {
    if (log_state().system_log.descriptor >= 0) ::close(log_state().system_log.descriptor);
    log_state().system_log.descriptor = -1;
    log_state().system_log.connected = false;
    log_state().system_log.stream = false;
}

// Connects to the log: a datagram socket (what nearly every log is), or a stream socket when the log's
// name says it is one. A datagram socket that found no log is kept for the next try, so that a log
// that is not there costs one call a try; a datagram socket connects again to a restarted log as it is.
bool connect_system_log() {
    SystemLog& log = log_state().system_log;
    log.connected = false;
    if (log.stream) close_system_log();  // a stream socket connects once in its life
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", log_state().system_log_path.c_str());
    const auto* named = reinterpret_cast<const sockaddr*>(&address);
    if (log.descriptor < 0) log.descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (log.descriptor < 0) return false;
    if (::connect(log.descriptor, named, sizeof address) == 0) {
        log.connected = true;
        return true;
    }
    if (errno != EPROTOTYPE) return false;  // only a log of the other socket type is worth a second try
    close_system_log();
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return false;
    if (::connect(descriptor, named, sizeof address) != 0) {
        ::close(descriptor);
        return false;
    }
    log.descriptor = descriptor;
    log.connected = true;
    log.stream = true;
    return true;
}

bool send_system_log(const std::string& text) {
    ssize_t sent;
    do {
        sent = ::send(log_state().system_log.descriptor, text.data(), text.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(text.size());
}

// A line the system log could not take goes to standard error, tagged with the program's name, where a
// BBS or a service manager keeps it; unless standard error is a terminal, which is the sysop's screen or
// the caller's line, where a log line would land in the middle of the door's screen.
void write_standard_error(std::string_view line) {
    if (::isatty(STDERR_FILENO) == 1) return;
    std::string text = program_invocation_short_name;
    text += ": ";
    text += line;
    text += '\n';
    ssize_t written;
    do {
        written = ::write(STDERR_FILENO, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

// One line to the system log: user facility, notice level, stamped and tagged as syslog(3) does.
void write_system_log(std::string_view line, bool standard_error_fallback) {
    if (!log_state().system_log.connected) {
        const int64_t now = monotonic_us();
        if (now < log_state().system_log.next_try_us) {
            if (standard_error_fallback) write_standard_error(line);  // no log ran at the last try
            return;
        }
        if (!connect_system_log()) {
            log_state().system_log.next_try_us = now + system_log_retry_us;
            if (standard_error_fallback) write_standard_error(line);
            return;
        }
    }
    // Stamped only once a log has been reached: the time zone is read for the first stamp.
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) != nullptr && std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local) == 0)
        stamp[0] = '\0';  // what strftime leaves when it fails is undefined
    char head[96];
    std::snprintf(head, sizeof head, "<%d>%s %s[%d]: ", LOG_USER | LOG_NOTICE, stamp, program_invocation_short_name,
                  int(::getpid()));
    std::string text = head;
    text += line;
    if (log_state().system_log.stream) text += '\0';
    if (send_system_log(text)) return;
    // The log was restarted (its socket is a new one) or went away: one new connection and one more try.
    if (connect_system_log() && send_system_log(text)) return;
    log_state().system_log.connected = false;
    log_state().system_log.next_try_us = monotonic_us() + system_log_retry_us;
    write_standard_error(line);
}

}  // namespace

namespace platform {

void process_log(std::string_view raw_line, bool standard_error_fallback) {
    // Every line passes here: a control character in it (from a drop file's caller name, say) is written
    // as an escape, so that it can neither end the line early nor overprint what the log shows.
    const std::string line = platform::log_text_escaped(raw_line);
    if (log_state().file_descriptor < 0) {
        write_system_log(line, standard_error_fallback);
        return;
    }
    // One write per line, with O_APPEND, so that several nodes logging to one file never interleave
    // inside a line.
    char stamp[32] = "";
    std::time_t now = std::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) != nullptr && std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0)
        stamp[0] = '\0';  // what strftime leaves when it fails is undefined
    std::string text = stamp;
    text += ' ';
    text += program_invocation_short_name;
    text += ": ";
    text += line;
    text += '\n';
    ssize_t written;
    do {
        written = ::write(log_state().file_descriptor, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
}

std::string process_log_to_file(const char* path) {
    int descriptor = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor < 0) return std::strerror(errno);
    if (log_state().file_descriptor >= 0) ::close(log_state().file_descriptor);
    log_state().file_descriptor = descriptor;
    return {};
}

}  // namespace platform

namespace linux_platform {

void log_state_reset() {
    close_system_log();
    if (log_state().file_descriptor >= 0) ::close(log_state().file_descriptor);
    log_state() = LogState{};
}

void log_use_system_socket(const std::string& path) {
    close_system_log();
    log_state().system_log = SystemLog{};
    log_state().system_log_path = path;
}

}  // namespace linux_platform
