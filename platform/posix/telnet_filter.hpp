// The telnet protocol on a caller's socket, as a pure unit: wire bytes in, the caller's data and our
// replies out; the door's data in, escaped wire bytes out. No system calls, so it can be tested and fuzzed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct telnet_t;

namespace posix {

struct TelnetFilter {
    telnet_t* telnet = nullptr;
    // Where the event handler puts what it produces, set for the length of one call.
    std::vector<uint8_t>* data_sink = nullptr;
    std::vector<uint8_t>* wire_sink = nullptr;
    bool peer_binary = false;  // the caller sends in binary mode (it said WILL BINARY)
    bool our_binary = false;   // we send in binary mode (it said DO BINARY)
    bool after_cr = false;     // the last data byte received was a carriage return
    bool broken = false;       // the protocol library met an error it cannot recover from

    TelnetFilter() = default;
    TelnetFilter(const TelnetFilter&) = delete;
    TelnetFilter& operator=(const TelnetFilter&) = delete;
    ~TelnetFilter();
};

// A filter for a new connection; null when memory runs out.
std::unique_ptr<TelnetFilter> telnet_filter_create();

// The options we offer at the start: WILL BINARY, WILL ECHO, WILL SGA, DO BINARY, DO SGA.
void telnet_filter_start(TelnetFilter& filter, std::vector<uint8_t>& wire);

// Received wire bytes: the caller's data (commands stripped, IAC IAC as 0xFF, CR NUL as CR, and CR LF as
// CR while the caller is not in binary mode) is appended to `data`, never more bytes than came in; our
// answers to negotiations are appended to `wire`.
void telnet_filter_receive(TelnetFilter& filter, const uint8_t* bytes, size_t count, std::vector<uint8_t>& data,
                           std::vector<uint8_t>& wire);

// How many of the door's bytes fit into `room` wire bytes once escaped (0xFF doubled, and a carriage
// return not followed by a line feed sent as CR NUL while we are not in binary mode). A CR LF pair is
// never split, so sending the accepted bytes takes at most `room` wire bytes.
size_t telnet_filter_fitting(const TelnetFilter& filter, const uint8_t* bytes, size_t count, size_t room);

// The door's bytes, escaped for the wire, appended to `wire`.
void telnet_filter_send(TelnetFilter& filter, const uint8_t* bytes, size_t count, std::vector<uint8_t>& wire);

}  // namespace posix
