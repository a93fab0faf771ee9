// Setting up the caller's line on Linux before it is opened: connecting back to a BBS that listens for
// its door, and telling whether a line is the terminal the sysop's console is drawn on.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/link.hpp"
#include "platform/posix/link_handle.hpp"

namespace {

// A BBS that hands its door a port is listening on it already; a connection that does not complete in
// this time will not, and the caller is waiting.
constexpr int connect_timeout_ms = 10000;

struct AddressList {
    addrinfo* first = nullptr;
    ~AddressList() {
        if (first != nullptr) ::freeaddrinfo(first);
    }
};

// Connects one address without blocking past the time-out; the socket, or -1 with errno set.
int connect_one(const addrinfo& address) {
    const int descriptor =
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (descriptor < 0) return -1;
    int result = ::connect(descriptor, address.ai_addr, address.ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
        pollfd ready{descriptor, POLLOUT, 0};
        int polled;
        do {
            polled = ::poll(&ready, 1, connect_timeout_ms);
        } while (polled < 0 && errno == EINTR);
        if (polled == 0) {
            errno = ETIMEDOUT;
        } else if (polled > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0) {
                errno = error;
                result = error == 0 ? 0 : -1;
            }
        }
    }
    if (result != 0) {
        const int saved = errno;
        ::close(descriptor);
        errno = saved;
        return -1;
    }
    // The link reads and writes sockets with per-call flags; the descriptor itself stays blocking, as
    // a handed-over socket is.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    // Keys and echoes are small writes the caller waits for.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return descriptor;
}

}  // namespace

namespace platform {

int link_connect(const std::string& host, uint16_t port, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddressList addresses;
    const std::string service = std::to_string(port);
    const int looked_up = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.first);
    if (looked_up != 0) {
        why = std::string(::gai_strerror(looked_up)) + ".";
        return -1;
    }
    why = "no address.";
    for (const addrinfo* address = addresses.first; address != nullptr; address = address->ai_next) {
        const int descriptor = connect_one(*address);
        if (descriptor >= 0) return descriptor;
        why = std::string(std::strerror(errno)) + ".";
    }
    return -1;
}

bool link_is_console_terminal(const LineSpec& line) {
    HandleFacts candidate;
    switch (line.kind) {
        case LineKind::none:
            return false;
        case LineKind::serial_device: {
            struct stat info {};
            if (::stat(line.path.c_str(), &info) != 0) return false;
            // /dev/tty is whatever terminal controls the door: the one its console is drawn on.
            if (S_ISCHR(info.st_mode) && info.st_rdev == makedev(5, 0)) return true;
            candidate = linux_platform::facts_of(info);
            break;
        }
        case LineKind::stdio:
            if (line.descriptor < 0) return true;  // standard input and output themselves
            [[fallthrough]];
        default:
            if (line.descriptor < 0) return false;
            // The chooser's look at the handle serves here too.
            candidate = line.handle.type != 0 ? line.handle : linux_platform::facts_of_descriptor(line.descriptor);
            if (candidate.type == 0) return false;
            break;
    }
    for (int console : {STDIN_FILENO, STDOUT_FILENO})
        if (linux_platform::same_object(linux_platform::facts_of_descriptor(console), candidate)) return true;
    return false;
}

}  // namespace platform
