// The telnet protocol on a caller's socket: negotiation, command stripping and escaping through libtelnet.
#include "platform/shared/telnet_filter.hpp"
#include "platform/shared/control_bytes.hpp"

#include <algorithm>
#include <cstring>

#include <libtelnet.h>

namespace platform {

namespace {

// DO (253) needs no name: it is met only as one of the WILL to DONT commands.
constexpr uint8_t iac = 255, dont = 254, wont = 252, will = 251, sb = 250, se = 240;
constexpr uint8_t binary_option = 0;

// What we take part in: we send binary, echo the caller's keys ourselves and never send go-ahead;
// we accept the caller's binary and go-ahead suppression. Everything else is refused.
const telnet_telopt_t supported_options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

void append(std::vector<uint8_t>* sink, const char* bytes, size_t count) {
    if (sink == nullptr || count == 0) return;
    const auto* first = reinterpret_cast<const uint8_t*>(bytes);
    sink->insert(sink->end(), first, first + count);
}

// Appends a piece of the caller's data where this call puts it. In place, the piece never lies before
// the place it goes to, so a move is safe, and none is needed while nothing was stripped yet.
void put_data(TelnetFilter& filter, const uint8_t* bytes, size_t count) {
    if (filter.data_in_place != nullptr) {
        uint8_t* const place = filter.data_in_place + filter.data_in_place_length;
        if (place != bytes) std::memmove(place, bytes, count);
        filter.data_in_place_length += count;
        return;
    }
    filter.data_sink->insert(filter.data_sink->end(), bytes, bytes + count);
}

// The caller's data after the protocol layer: a NUL after CR is padding, and a LF after CR is the
// other half of a line end unless the caller sends binary. Runs up to each CR go on in one copy.
void take_data(TelnetFilter& filter, const char* text, size_t count) {
    if (filter.data_sink == nullptr && filter.data_in_place == nullptr) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t index = 0;
    while (index < count) {
        if (filter.after_cr) {
            filter.after_cr = false;
            const uint8_t byte = bytes[index];
            if (byte == 0x00 || (byte == control_byte::line_feed && !filter.peer_binary)) {
                ++index;
                continue;
            }
        }
        // The run goes up to and with the next CR, whose next byte is looked at on its own.
        const void* found = std::memchr(bytes + index, control_byte::carriage_return, count - index);
        const size_t end = found != nullptr ? size_t(static_cast<const uint8_t*>(found) - bytes) + 1 : count;
        put_data(filter, bytes + index, end - index);
        filter.after_cr = found != nullptr;
        index = end;
    }
}

void on_event(telnet_t*, telnet_event_t* event, void* user_data) {
    auto& filter = *static_cast<TelnetFilter*>(user_data);
    switch (event->type) {
        case TELNET_EV_DATA:
            take_data(filter, event->data.buffer, event->data.size);
            break;
        case TELNET_EV_SEND:
            // Each send of the library is one whole command: one that does not fit is left out whole, so
            // the transmit buffer never holds half a telnet command.
            if (filter.wire_sink != nullptr && filter.wire_sink->size() + event->data.size > filter.wire_limit) break;
            append(filter.wire_sink, event->data.buffer, event->data.size);
            break;
        case TELNET_EV_WILL:
            filter.caller_option_on[event->neg.telopt] = true;
            if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.peer_binary = true;
            break;
        case TELNET_EV_WONT:
            filter.caller_option_on[event->neg.telopt] = false;
            if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.peer_binary = false;
            break;
        case TELNET_EV_DO:
            filter.our_option_on[event->neg.telopt] = true;
            if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.our_binary = true;
            break;
        case TELNET_EV_DONT:
            filter.our_option_on[event->neg.telopt] = false;
            if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.our_binary = false;
            break;
        case TELNET_EV_ERROR:
            filter.broken = true;
            break;
        default:
            // Other commands, subnegotiations and recoverable warnings carry nothing for the door.
            break;
    }
}

// Sets the sinks for one call and clears them after, so the handler never writes through a stale pointer.
struct SinkScope {
    TelnetFilter& filter;
    SinkScope(TelnetFilter& f, std::vector<uint8_t>* data, std::vector<uint8_t>* wire,
              size_t wire_limit = std::numeric_limits<size_t>::max())
        : filter(f) {
        filter.data_sink = data;
        filter.wire_sink = wire;
        filter.wire_limit = wire_limit;
    }
    ~SinkScope() {
        filter.data_sink = nullptr;
        filter.data_in_place = nullptr;
        filter.data_in_place_length = 0;
        filter.wire_sink = nullptr;
        filter.wire_limit = std::numeric_limits<size_t>::max();
    }
};

// A refusal always takes effect (a DONT or WONT can never be declined), so it is noted here as it
// passes; an agreement is noted from the library's events, which report only what it accepted.
void note_refusal(TelnetFilter& filter, uint8_t command, uint8_t option) {
    if (command == wont) {
        filter.caller_option_on[option] = false;
        if (option == binary_option) filter.peer_binary = false;
    } else if (command == dont) {
        filter.our_option_on[option] = false;
        if (option == binary_option) filter.our_binary = false;
    }
}

// The library acts on every subnegotiation it is given: it starts inflating all further input at a
// compression marker (IAC SB 86 IAC SE) that nobody agreed to, so a few kilobytes from a caller became
// tens of megabytes; and past its buffer it hands the rest of a long body on as typed data. A
// subnegotiation therefore reaches it only complete, within the limit, for an option in force, and
// never one that starts compression, which this door never agrees to.
bool subnegotiation_allowed(const TelnetFilter& filter, uint8_t option) {
    constexpr uint8_t compress_option = 85, compress2_option = 86;
    if (option == compress_option || option == compress2_option) return false;
    return filter.caller_option_on[option] || filter.our_option_on[option];
}

void pass_subnegotiation(TelnetFilter& filter) {
    std::vector<uint8_t>& out = filter.passed;
    out.push_back(iac);
    out.push_back(sb);
    out.push_back(filter.subnegotiation_option);
    for (uint8_t byte : filter.subnegotiation_body) {
        out.push_back(byte);
        if (byte == iac) out.push_back(iac);
    }
    out.push_back(iac);
    out.push_back(se);
}

// The byte after an IAC outside a subnegotiation: a subnegotiation begins, or the command goes on to
// the library.
void take_after_iac(TelnetFilter& filter, uint8_t byte) {
    if (byte == sb) {
        filter.wire_state = TelnetWireState::subnegotiation_option;
        return;
    }
    filter.passed.push_back(iac);
    filter.passed.push_back(byte);
    filter.command = byte;
    filter.wire_state = (byte >= will && byte <= dont) ? TelnetWireState::command : TelnetWireState::data;
}

// One byte of a subnegotiation's body (an IAC IAC pair already taken as one 0xFF).
void take_body_byte(TelnetFilter& filter, uint8_t byte) {
    filter.wire_state = TelnetWireState::subnegotiation;
    if (filter.subnegotiation_discarded) return;
    if (filter.subnegotiation_body.size() >= telnet_subnegotiation_limit) {
        // Too long for anything this door takes part in: the rest is read away up to IAC SE.
        filter.subnegotiation_discarded = true;
        filter.subnegotiation_body.clear();
        filter.subnegotiation_body.shrink_to_fit();
        return;
    }
    filter.subnegotiation_body.push_back(byte);
}

// Hands what the wire scanner let through so far to the library, so that its events and the data taken
// past it keep the order in which they came.
void flush_passed(TelnetFilter& filter) {
    if (filter.passed.empty()) return;
    telnet_recv(filter.telnet, reinterpret_cast<const char*>(filter.passed.data()), filter.passed.size());
    filter.passed.clear();
}

// The wire scanner in front of the library: the commands it lets through go to `filter.passed` and on
// to the library. Plain data between commands needs nothing of the library, which would hand it on
// unchanged as one run (it is in its data state whenever the scanner is): it is taken directly, a run
// up to the next IAC at a time.
void scan_wire(TelnetFilter& filter, const uint8_t* bytes, size_t count) {
    size_t index = 0;
    while (index < count) {
        if (filter.wire_state == TelnetWireState::data) {
            const void* found = std::memchr(bytes + index, iac, count - index);
            const size_t end = found != nullptr ? size_t(static_cast<const uint8_t*>(found) - bytes) : count;
            if (end > index) {
                flush_passed(filter);
                take_data(filter, reinterpret_cast<const char*>(bytes + index), end - index);
            }
            if (found == nullptr) return;
            filter.wire_state = TelnetWireState::iac;
            index = end + 1;
            continue;
        }
        const uint8_t byte = bytes[index++];
        switch (filter.wire_state) {
            case TelnetWireState::data:
                break;
            case TelnetWireState::iac:
                take_after_iac(filter, byte);
                break;
            case TelnetWireState::command:
                filter.passed.push_back(byte);
                note_refusal(filter, filter.command, byte);
                filter.wire_state = TelnetWireState::data;
                break;
            case TelnetWireState::subnegotiation_option:
                filter.subnegotiation_option = byte;
                filter.subnegotiation_body.clear();
                filter.subnegotiation_discarded = !subnegotiation_allowed(filter, byte);
                filter.wire_state = TelnetWireState::subnegotiation;
                break;
            case TelnetWireState::subnegotiation:
                if (byte == iac)
                    filter.wire_state = TelnetWireState::subnegotiation_iac;
                else
                    take_body_byte(filter, byte);
                break;
            case TelnetWireState::subnegotiation_iac:
                if (byte == se) {
                    if (!filter.subnegotiation_discarded) pass_subnegotiation(filter);
                    filter.subnegotiation_body.clear();
                    filter.wire_state = TelnetWireState::data;
                } else if (byte == iac) {
                    take_body_byte(filter, byte);
                } else {
                    // Any other command ends the subnegotiation unfinished: it is dropped, and the command
                    // is taken as one, as the library itself does.
                    filter.subnegotiation_body.clear();
                    take_after_iac(filter, byte);
                }
                break;
        }
    }
}

}  // namespace

TelnetFilter::~TelnetFilter() {
    if (telnet != nullptr) telnet_free(telnet);
}

std::unique_ptr<TelnetFilter> telnet_filter_create() {
    auto filter = std::make_unique<TelnetFilter>();
    filter->telnet = telnet_init(supported_options, on_event, 0, filter.get());
    if (filter->telnet == nullptr) return nullptr;
    return filter;
}

void telnet_filter_start(TelnetFilter& filter, std::vector<uint8_t>& wire) {
    SinkScope scope(filter, nullptr, &wire);
    telnet_negotiate(filter.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(filter.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(filter.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(filter.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(filter.telnet, TELNET_DO, TELNET_TELOPT_SGA);
}

void telnet_filter_receive(TelnetFilter& filter, const uint8_t* bytes, size_t count, std::vector<uint8_t>& data,
                           std::vector<uint8_t>& wire, size_t wire_limit) {
    if (count == 0 || filter.broken) return;
    SinkScope scope(filter, &data, &wire, wire_limit);
    filter.passed.clear();
    scan_wire(filter, bytes, count);
    flush_passed(filter);
}

size_t telnet_filter_receive_in_place(TelnetFilter& filter, uint8_t* bytes, size_t count, std::vector<uint8_t>& wire,
                                      size_t wire_limit) {
    if (count == 0 || filter.broken) return 0;
    SinkScope scope(filter, nullptr, &wire, wire_limit);
    filter.data_in_place = bytes;
    filter.passed.clear();
    scan_wire(filter, bytes, count);
    flush_passed(filter);
    return filter.data_in_place_length;
}

size_t telnet_filter_fitting(const TelnetFilter& filter, const uint8_t* bytes, size_t count, size_t room) {
    size_t used = 0;
    size_t taken = 0;
    if (filter.our_binary) {
        // In binary mode only 0xFF costs more than itself (two bytes): the runs between go whole.
        while (taken < count) {
            const size_t span = std::min(count - taken, room - used);
            const void* found = std::memchr(bytes + taken, 0xFF, span);
            if (found == nullptr) return taken + span;
            const size_t before = size_t(static_cast<const uint8_t*>(found) - (bytes + taken));
            taken += before;
            used += before;
            if (used + 2 > room) return taken;
            used += 2;
            ++taken;
        }
        return taken;
    }
    while (taken < count) {
        const uint8_t byte = bytes[taken];
        size_t width = 1;  // input bytes this step takes
        size_t cost = 1;   // wire bytes they become
        if (byte == 0xFF) {
            cost = 2;
        } else if (byte == control_byte::carriage_return && !filter.our_binary) {
            if (taken + 1 < count && bytes[taken + 1] == control_byte::line_feed)
                width = 2;  // CR LF goes out as it is, and only as a pair
            cost = 2;
        }
        if (used + cost > room) break;
        used += cost;
        taken += width;
    }
    return taken;
}

void telnet_filter_send(TelnetFilter& filter, const uint8_t* bytes, size_t count, std::vector<uint8_t>& wire) {
    if (count == 0) return;
    SinkScope scope(filter, nullptr, &wire);
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (filter.our_binary) {
        // Without a 0xFF to double, the library would hand the block back as it is.
        if (std::memchr(bytes, 0xFF, count) == nullptr)
            wire.insert(wire.end(), bytes, bytes + count);
        else
            telnet_send(filter.telnet, text, count);
        return;
    }
    // Outside binary mode a bare carriage return is sent as CR NUL, so the caller's telnet does not
    // take the next character as the second half of a line end.
    size_t run_start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != control_byte::carriage_return || (i + 1 < count && bytes[i + 1] == control_byte::line_feed))
            continue;
        telnet_send(filter.telnet, text + run_start, i + 1 - run_start);
        static const char nul = 0;
        telnet_send(filter.telnet, &nul, 1);
        run_start = i + 1;
    }
    telnet_send(filter.telnet, text + run_start, count - run_start);
}

}  // namespace platform
