// TCP keep-alive and the user time-out on the caller's socket, and their restoration.
#include "platform/posix/link_socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

constexpr int keep_idle_seconds = 60;
constexpr int keep_interval_seconds = 10;
// Ends the connection once nothing has been acknowledged for this long, probes included: with the
// timings above, after the sixth unanswered probe. While a user time-out is set (ours, or the BBS's
// own) the system counts no probes, so no probe count is set. Also bounds a peer that keeps its window
// shut for this long: a caller's terminal that takes nothing for two minutes is treated like one whose
// path died.
constexpr unsigned user_timeout_ms = 120'000;

template <typename Value>
bool get_option(int descriptor, int level, int name, Value& value) {
    socklen_t length = sizeof value;
    return ::getsockopt(descriptor, level, name, &value, &length) == 0;
}

template <typename Value>
void set_option(int descriptor, int level, int name, Value value) {
    // A setting the system refuses leaves the line as it was; the door still works without it.
    [[maybe_unused]] const int result = ::setsockopt(descriptor, level, name, &value, sizeof value);
}

}  // namespace

namespace linux_platform {

bool socket_watch_peer(int descriptor, SavedSocketOptions& saved) {
    // Asking for a TCP setting is also the test for a TCP socket: a Unix socket or a pipe refuses it.
    SavedSocketOptions found;
    found.descriptor = descriptor;
    if (!get_option(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, found.user_timeout) ||
        !get_option(descriptor, SOL_SOCKET, SO_KEEPALIVE, found.keep_alive))
        return false;
    found.saved = true;
    saved = found;
    // Settings the BBS made itself are its own: keep-alive that is on already and a user time-out that
    // is set are left as they are.
    if (found.keep_alive == 0) {
        set_option(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, keep_idle_seconds);
        set_option(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, keep_interval_seconds);
        set_option(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
    }
    if (found.user_timeout == 0) set_option(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, user_timeout_ms);
    return true;
}

void socket_restore(SavedSocketOptions& saved) {
    if (!saved.saved) return;
    // With keep-alive off again, the probe timings the door set have no effect.
    if (saved.keep_alive == 0) set_option(saved.descriptor, SOL_SOCKET, SO_KEEPALIVE, 0);
    if (saved.user_timeout == 0) set_option(saved.descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, 0u);
    saved = SavedSocketOptions{};
}

bool socket_limit_unsent(int descriptor, SavedUnsentLimit& saved) {
    SavedUnsentLimit found;
    found.descriptor = descriptor;
    if (!get_option(descriptor, IPPROTO_TCP, TCP_NOTSENT_LOWAT, found.limit)) return false;
    // 0 is the system's default, which bounds nothing unless the machine's administrator set one.
    if (found.limit != 0 && found.limit <= unsent_limit_bytes) return true;
    if (::setsockopt(descriptor, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent_limit_bytes, sizeof unsent_limit_bytes) != 0)
        return false;
    found.saved = true;
    saved = found;
    return true;
}

void socket_restore_unsent_limit(SavedUnsentLimit& saved) {
    if (!saved.saved) return;
    set_option(saved.descriptor, IPPROTO_TCP, TCP_NOTSENT_LOWAT, saved.limit);
    saved = SavedUnsentLimit{};
}

}  // namespace linux_platform
