// The telnet protocol on a caller's socket, as a pure unit: wire bytes in, the caller's data and our
// replies out; the door's data in, escaped wire bytes out. No system calls, so it can be tested and fuzzed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

struct telnet_t;

namespace platform {

// The longest subnegotiation body that is handed on; a longer one is discarded whole, up to its IAC SE.
inline constexpr size_t telnet_subnegotiation_limit = 4096;

// Where the wire scanner in front of the protocol library stands between two received bytes.
enum class TelnetWireState : uint8_t { data, iac, command, subnegotiation_option, subnegotiation, subnegotiation_iac };

struct TelnetFilter {
    telnet_t* telnet = nullptr;
    // Where the event handler puts what it produces, set for the length of one call.
    std::vector<uint8_t>* data_sink = nullptr;
    // Or, for a receive in place: the start of the bytes received, and how much data is written there.
    uint8_t* data_in_place = nullptr;
    size_t data_in_place_length = 0;
    std::vector<uint8_t>* wire_sink = nullptr;
    // During a receive: the size `wire` may grow to; a reply that would pass it is left out whole.
    size_t wire_limit = std::numeric_limits<size_t>::max();
    // A socket handed over by a BBS usually has its options agreed already, and its caller may never
    // answer our offers again: the line counts as binary both ways until the caller refuses.
    bool peer_binary = true;  // the caller sends in binary mode (until it says WONT BINARY)
    bool our_binary = true;   // we send in binary mode (until it says DONT BINARY)
    bool after_cr = false;    // the last data byte received was a carriage return
    bool broken = false;      // the protocol library met an error it cannot recover from

    // The options in force, by who performs them: the caller (it said WILL and we agreed) or we.
    std::array<bool, 256> caller_option_on{};
    std::array<bool, 256> our_option_on{};

    // The wire scanner: subnegotiations are collected here and handed on only when complete, within
    // the limit and for an option in force.
    TelnetWireState wire_state = TelnetWireState::data;
    uint8_t command = 0;
    uint8_t subnegotiation_option = 0;
    bool subnegotiation_discarded = false;
    std::vector<uint8_t> subnegotiation_body;
    std::vector<uint8_t> passed;  // scratch: the bytes handed to the library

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
// answers to negotiations are appended to `wire`, each whole or (past wire_limit bytes of `wire`) not
// at all. A subnegotiation of an option not in force, or longer than the limit, has no effect, and
// nothing received is ever decompressed.
void telnet_filter_receive(TelnetFilter& filter, const uint8_t* bytes, size_t count, std::vector<uint8_t>& data,
                           std::vector<uint8_t>& wire, size_t wire_limit = std::numeric_limits<size_t>::max());

// As telnet_filter_receive, with the caller's data written over the received bytes themselves from the
// start of `bytes` (it is never longer than what it came from, and each piece lands no later than the
// bytes it came from): no copy of a paste's data is kept anywhere else. Returns the data's length.
size_t telnet_filter_receive_in_place(TelnetFilter& filter, uint8_t* bytes, size_t count, std::vector<uint8_t>& wire,
                                      size_t wire_limit = std::numeric_limits<size_t>::max());

// How many of the door's bytes fit into `room` wire bytes once escaped (0xFF doubled, and a carriage
// return not followed by a line feed sent as CR NUL once the caller refused our binary mode). A CR LF pair is
// never split, so sending the accepted bytes takes at most `room` wire bytes.
size_t telnet_filter_fitting(const TelnetFilter& filter, const uint8_t* bytes, size_t count, size_t room);

// The door's bytes, escaped for the wire, appended to `wire`.
void telnet_filter_send(TelnetFilter& filter, const uint8_t* bytes, size_t count, std::vector<uint8_t>& wire);

}  // namespace platform
