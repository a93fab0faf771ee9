// TCP sockets as the caller's line: the peer watched by keep-alive probes and a bound on unacknowledged
// output, so that a caller whose path died is noticed within a couple of minutes, not when the system
// gives up retransmitting a quarter of an hour later.
#pragma once

namespace linux_platform {

// The socket's own settings as found, so that they can be put back: the socket is the BBS's, and it
// goes on using it after the door.
struct SavedSocketOptions {
    bool saved = false;
    int descriptor = -1;
    int keep_alive = 0;
    unsigned user_timeout = 0;
};

// On a TCP socket (IPv4 or IPv6): keep-alive probes after a minute of silence, every 10 seconds, and
// two minutes without any acknowledgement (of output or of probes: six unanswered ones) ending the
// connection. What the BBS set itself (keep-alive on, a user time-out) is kept. Other descriptors are
// left alone.
// Returns false when the socket is no TCP socket.
bool socket_watch_peer(int descriptor, SavedSocketOptions& saved);
// Puts the settings found back; does nothing when none were changed.
void socket_restore(SavedSocketOptions& saved);

}  // namespace linux_platform
