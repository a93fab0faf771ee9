// The program's lines to a system log of the test's own (a datagram or a stream socket in a directory of
// its own): their form, a log restarted under the same name, one that went away and one of the other
// socket type.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"

namespace {

class LogDirectory {
  public:
    LogDirectory() {
        char name[] = "/tmp/system-log-XXXXXX";
        if (::mkdtemp(name) != nullptr) path = name;
    }
    ~LogDirectory() {
        ::unlink(socket_path().c_str());
        ::rmdir(path.c_str());
        linux_platform::log_state_reset();
    }
    LogDirectory(const LogDirectory&) = delete;
    LogDirectory& operator=(const LogDirectory&) = delete;
    std::string socket_path() const { return path + "/log"; }
    std::string path;
};

// A log listening at `path`; -1 when it cannot be made.
int listen_at(const std::string& path, int type) {
    ::unlink(path.c_str());
    const int descriptor = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (descriptor < 0 || ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(descriptor, 4) != 0)) {
        if (descriptor >= 0) ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// What reached the log within a second (empty when nothing did).
std::string received(int descriptor) {
    pollfd ready{descriptor, POLLIN, 0};
    if (::poll(&ready, 1, 1000) != 1) return {};
    char bytes[1024];
    const ssize_t count = ::recv(descriptor, bytes, sizeof bytes, MSG_DONTWAIT);
    return count > 0 ? std::string(bytes, size_t(count)) : std::string();
}

// The part after the stamp and the tag: what the program said.
std::string said(const std::string& datagram) {
    const size_t tag = datagram.find("]: ");
    return tag == std::string::npos ? std::string() : datagram.substr(tag + 3);
}

TEST(LinuxSystemLog, DatagramLinesAreStampedTaggedAndFindARestartedLog) {
    LogDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    int log = listen_at(directory.socket_path(), SOCK_DGRAM);
    ASSERT_GE(log, 0);
    linux_platform::log_use_system_socket(directory.socket_path());

    platform::process_log("first line", false);
    const std::string first = received(log);
    // "<13>Jan  4 14:07:14 name[pid]: text": user facility, notice level, a syslog(3) stamp.
    ASSERT_EQ(first.rfind("<13>", 0), 0u) << first;
    EXPECT_EQ(first[7], ' ') << first;
    EXPECT_NE(first.find("[" + std::to_string(::getpid()) + "]: "), std::string::npos) << first;
    EXPECT_EQ(said(first), "first line");
    platform::process_log("a bell \a in it", false);
    EXPECT_EQ(said(received(log)), "a bell \\x07 in it");

    // A new log under the same name: the next line reaches it, none is lost on the way.
    ::close(log);
    log = listen_at(directory.socket_path(), SOCK_DGRAM);
    ASSERT_GE(log, 0);
    platform::process_log("after the restart", false);
    EXPECT_EQ(said(received(log)), "after the restart");
    ::close(log);
}

TEST(LinuxSystemLog, WithoutALogTheLineGoesToStandardErrorAndTheLogIsTriedLater) {
    LogDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    linux_platform::log_use_system_socket(directory.socket_path());
    // Standard error into a pipe for the line that finds no log.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const int saved_error = ::dup(STDERR_FILENO);
    ASSERT_GE(::dup2(pipe_ends[1], STDERR_FILENO), 0);
    platform::process_log("nobody listens", true);
    ::dup2(saved_error, STDERR_FILENO);
    ::close(saved_error);
    ::close(pipe_ends[1]);
    char bytes[256];
    const ssize_t count = ::read(pipe_ends[0], bytes, sizeof bytes);
    ::close(pipe_ends[0]);
    ASSERT_GT(count, 0);
    EXPECT_NE(std::string(bytes, size_t(count)).find(": nobody listens\n"), std::string::npos);

    // A log started now is not tried again at once (the next try is half a minute away)...
    const int log = listen_at(directory.socket_path(), SOCK_DGRAM);
    ASSERT_GE(log, 0);
    platform::process_log("too soon", false);
    EXPECT_EQ(received(log), "");
    // ...but the program's reset forgets the failed try, and the line after it reaches the log.
    linux_platform::log_state_reset();
    linux_platform::log_use_system_socket(directory.socket_path());
    platform::process_log("now it runs", false);
    EXPECT_EQ(said(received(log)), "now it runs");
    ::close(log);
}

TEST(LinuxSystemLog, AStreamLogGetsLinesEndedByANul) {
    LogDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    const int log = listen_at(directory.socket_path(), SOCK_STREAM);
    ASSERT_GE(log, 0);
    linux_platform::log_use_system_socket(directory.socket_path());
    platform::process_log("over a stream", false);
    pollfd ready{log, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 1000), 1);
    const int connection = ::accept(log, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    platform::process_log("and another", false);
    std::string both;
    while (both.find("another") == std::string::npos) {
        const std::string part = received(connection);
        if (part.empty()) break;
        both += part;
    }
    const size_t end = both.find('\0');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(said(both.substr(0, end)), "over a stream");
    EXPECT_EQ(said(both.substr(end + 1, both.size() - end - 2)), "and another");
    EXPECT_EQ(both.back(), '\0');
    ::close(connection);
    ::close(log);
}

}  // namespace
