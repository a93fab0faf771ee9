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

// The bound on the caller's socket for bytes the door has handed over that the system has not sent yet
// (TCP_NOTSENT_LOWAT), as found, so that it can be put back.
struct SavedUnsentLimit {
    bool saved = false;
    int descriptor = -1;
    unsigned limit = 0;
};

// How many bytes the system may hold unsent for the caller: a slow caller's screens wait in the door's
// own buffer, where a screen superseded before it leaves can still give way to the next one, and a key's
// answer waits behind about one screen at most. The bound counts only bytes not yet sent, so a fast
// caller far away still gets a window as wide as the path allows.
inline constexpr unsigned unsent_limit_bytes = 1024;

// On a TCP socket: the bound on unsent bytes set (one the BBS set tighter itself is kept). Each send
// must then be a record of its own (MSG_EOR): the system appends a send to the last unsent segment
// without looking at the bound, which would let a caller's wide window take tens of kilobytes more.
// Returns false when the socket is no TCP socket.
bool socket_limit_unsent(int descriptor, SavedUnsentLimit& saved);
// Puts the bound found back; does nothing when none was changed.
void socket_restore_unsent_limit(SavedUnsentLimit& saved);

}  // namespace linux_platform
