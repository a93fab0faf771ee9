// Fuzz target: any bytes from a caller's socket through the telnet filter, fed in pieces whose sizes
// come from the input, with the door's output interleaved; the filter must never yield more data than
// it was given (the receive buffer relies on it) nor encode past the room it granted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/posix/telnet_filter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    auto filter = posix::telnet_filter_create();
    if (filter == nullptr) return 0;
    std::vector<uint8_t> data, wire;
    posix::telnet_filter_start(*filter, wire);
    size_t offset = 0;
    while (offset < size) {
        // One control byte: the piece length (1..16), and whether door output follows the piece.
        const uint8_t control = bytes[offset++];
        const size_t piece = std::min<size_t>(size - offset, size_t(control & 0x0F) + 1);
        data.clear();
        posix::telnet_filter_receive(*filter, bytes + offset, piece, data, wire);
        if (data.size() > piece) std::abort();
        if ((control & 0x80) != 0) {
            const size_t room = control & 0x70;
            const size_t taken = posix::telnet_filter_fitting(*filter, bytes + offset, piece, room);
            if (taken > piece) std::abort();
            std::vector<uint8_t> encoded;
            posix::telnet_filter_send(*filter, bytes + offset, taken, encoded);
            if (encoded.size() > room) std::abort();
        }
        offset += piece;
        wire.clear();
    }
    return 0;
}
