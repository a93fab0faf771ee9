// Fuzz target: any bytes from a caller's socket through the telnet filter, fed in pieces whose sizes
// come from the input, with the door's output interleaved; the filter must never yield more data than
// it was given (the receive buffer relies on it) nor encode past the room it granted. Then the same
// input read as plain data with commands of options the door refuses mixed in (compression markers,
// over-long subnegotiations, offers of unknown options): what the door reads must be the same as
// without them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/shared/telnet_filter.hpp"

namespace {

constexpr uint8_t iac = 255, sb = 250, se = 240, will = 251, do_command = 253, nop = 241;

void feed_in_pieces(const uint8_t* bytes, size_t size) {
    auto filter = platform::telnet_filter_create();
    // A second filter takes the same pieces in place, as the link reads them: the same data and replies.
    auto in_place = platform::telnet_filter_create();
    if (filter == nullptr || in_place == nullptr) return;
    std::vector<uint8_t> data, wire, buffer, in_place_wire;
    platform::telnet_filter_start(*filter, wire);
    platform::telnet_filter_start(*in_place, in_place_wire);
    size_t offset = 0;
    while (offset < size) {
        // One control byte: the piece length (1..16), and whether door output follows the piece.
        const uint8_t control = bytes[offset++];
        const size_t piece = std::min<size_t>(size - offset, size_t(control & 0x0F) + 1);
        data.clear();
        platform::telnet_filter_receive(*filter, bytes + offset, piece, data, wire);
        if (data.size() > piece) std::abort();
        buffer.assign(bytes + offset, bytes + offset + piece);
        const size_t length = platform::telnet_filter_receive_in_place(*in_place, buffer.data(), piece, in_place_wire);
        if (length != data.size() || !std::equal(data.begin(), data.end(), buffer.begin())) std::abort();
        if (in_place_wire != wire) std::abort();
        if ((control & 0x80) != 0) {
            const size_t room = control & 0x70;
            const size_t taken = platform::telnet_filter_fitting(*filter, bytes + offset, piece, room);
            if (taken > piece) std::abort();
            std::vector<uint8_t> encoded;
            platform::telnet_filter_send(*filter, bytes + offset, taken, encoded);
            if (encoded.size() > room) std::abort();
        }
        offset += piece;
        wire.clear();
        in_place_wire.clear();
    }
}

// A command of an option the door refuses, chosen by `kind`, with `size` shaping it.
void append_refused(std::vector<uint8_t>& out, uint8_t kind, uint8_t size) {
    switch (kind % 5) {
        case 0:  // the compression marker, never agreed
            out.insert(out.end(), {iac, sb, 86, iac, se});
            break;
        case 1:  // a terminal type far longer than any the door takes
            out.insert(out.end(), {iac, sb, 24, 0});
            out.insert(out.end(), size_t(4097) + size, uint8_t('N'));
            out.insert(out.end(), {iac, se});
            break;
        case 2:  // a short subnegotiation of an option never agreed, with an escaped 0xFF in it
            out.insert(out.end(), {iac, sb, uint8_t(100 + size % 100), 'x', iac, iac, 'y', iac, se});
            break;
        case 3:  // offers of options the door does not know
            out.insert(out.end(), {iac, will, uint8_t(86 + size % 2), iac, do_command, 86});
            break;
        default:
            out.insert(out.end(), {iac, nop});
            break;
    }
}

std::vector<uint8_t> read_all(const std::vector<uint8_t>& wire_bytes, size_t piece) {
    auto filter = platform::telnet_filter_create();
    std::vector<uint8_t> data, wire;
    if (filter == nullptr) std::abort();
    platform::telnet_filter_start(*filter, wire);
    for (size_t at = 0; at < wire_bytes.size(); at += piece)
        platform::telnet_filter_receive(*filter, wire_bytes.data() + at, std::min(piece, wire_bytes.size() - at), data,
                                        wire);
    return data;
}

void refused_options_change_nothing(const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> plain, mixed;
    for (size_t at = 0; at < size; ++at) {
        const uint8_t byte = bytes[at];
        // A byte of 0xF0 and above followed by another picks a refused command; everything else is
        // data, with 0xFF escaped as the protocol asks.
        if (byte >= 0xF0 && at + 1 < size) {
            append_refused(mixed, byte, bytes[++at]);
            continue;
        }
        for (std::vector<uint8_t>* out : {&plain, &mixed}) {
            out->push_back(byte);
            if (byte == iac) out->push_back(iac);
        }
    }
    const size_t piece = size == 0 ? 1 : size_t(bytes[0] % 64) + 1;
    if (read_all(plain, piece) != read_all(mixed, piece)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    feed_in_pieces(bytes, size);
    refused_options_change_nothing(bytes, size);
    return 0;
}
