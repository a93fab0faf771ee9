// The telnet protocol on a caller's socket: negotiation, command stripping and escaping through libtelnet.
#include "platform/posix/telnet_filter.hpp"

#include <libtelnet.h>

namespace posix {

namespace {

constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t line_feed = 0x0A;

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

// The caller's data after the protocol layer: a NUL after CR is padding, and a LF after CR is the
// other half of a line end unless the caller sends binary.
void take_data(TelnetFilter& filter, const char* bytes, size_t count) {
    if (filter.data_sink == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        const auto byte = uint8_t(bytes[i]);
        if (filter.after_cr) {
            filter.after_cr = false;
            if (byte == 0x00) continue;
            if (byte == line_feed && !filter.peer_binary) continue;
        }
        if (byte == carriage_return) filter.after_cr = true;
        filter.data_sink->push_back(byte);
    }
}

void on_event(telnet_t*, telnet_event_t* event, void* user_data) {
    auto& filter = *static_cast<TelnetFilter*>(user_data);
    switch (event->type) {
    case TELNET_EV_DATA:
        take_data(filter, event->data.buffer, event->data.size);
        break;
    case TELNET_EV_SEND:
        append(filter.wire_sink, event->data.buffer, event->data.size);
        break;
    case TELNET_EV_WILL:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.peer_binary = true;
        break;
    case TELNET_EV_WONT:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.peer_binary = false;
        break;
    case TELNET_EV_DO:
        if (event->neg.telopt == TELNET_TELOPT_BINARY) filter.our_binary = true;
        break;
    case TELNET_EV_DONT:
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
    SinkScope(TelnetFilter& f, std::vector<uint8_t>* data, std::vector<uint8_t>* wire) : filter(f) {
        filter.data_sink = data;
        filter.wire_sink = wire;
    }
    ~SinkScope() {
        filter.data_sink = nullptr;
        filter.wire_sink = nullptr;
    }
};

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
                           std::vector<uint8_t>& wire) {
    if (count == 0 || filter.broken) return;
    SinkScope scope(filter, &data, &wire);
    telnet_recv(filter.telnet, reinterpret_cast<const char*>(bytes), count);
}

size_t telnet_filter_fitting(const TelnetFilter& filter, const uint8_t* bytes, size_t count, size_t room) {
    size_t used = 0;
    size_t taken = 0;
    while (taken < count) {
        const uint8_t byte = bytes[taken];
        size_t width = 1;  // input bytes this step takes
        size_t cost = 1;   // wire bytes they become
        if (byte == 0xFF) {
            cost = 2;
        } else if (byte == carriage_return && !filter.our_binary) {
            if (taken + 1 < count && bytes[taken + 1] == line_feed)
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
        telnet_send(filter.telnet, text, count);
        return;
    }
    // Outside binary mode a bare carriage return is sent as CR NUL, so the caller's telnet does not
    // take the next character as the second half of a line end.
    size_t run_start = 0;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != carriage_return || (i + 1 < count && bytes[i + 1] == line_feed)) continue;
        telnet_send(filter.telnet, text + run_start, i + 1 - run_start);
        static const char nul = 0;
        telnet_send(filter.telnet, &nul, 1);
        run_start = i + 1;
    }
    telnet_send(filter.telnet, text + run_start, count - run_start);
}

}  // namespace posix
