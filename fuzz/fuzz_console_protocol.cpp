// Fuzz target for the console protocol as either end reads it: a door reading a watcher's hello and
// keys, a watcher reading a door's answer and frames into its screen. Nothing read may run past the
// bytes given, and a frame applied must leave a screen whose cursor was read as sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shared/console_protocol.hpp"

namespace protocol = platform::console_protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the end that reads.
    const bool as_door = (data[0] & 1) != 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t used = 0;
    if (as_door) {
        protocol::Hello hello;
        if (protocol::decode_hello(bytes, hello, used) != protocol::Read::done) return 0;
    } else {
        protocol::Answer answer;
        if (protocol::decode_answer(bytes, answer, used) != protocol::Read::done) return 0;
        if (answer.text.size() > protocol::longest_answer_text) std::abort();
    }
    if (used > bytes.size()) std::abort();
    bytes.remove_prefix(used);

    protocol::Snapshot screen;
    while (!bytes.empty()) {
        protocol::Frame frame;
        if (protocol::decode_frame(bytes, frame, used) != protocol::Read::done) break;
        if (used > bytes.size() || frame.payload.size() + protocol::frame_header_size != used) std::abort();
        bytes.remove_prefix(used);
        if (as_door) {
            protocol::read_key(frame);
            continue;
        }
        const protocol::Snapshot before = screen;
        if (!protocol::apply_frame(screen, frame)) {
            if (screen.cells != before.cells || !(screen.cursor == before.cursor)) std::abort();
        }
        protocol::read_end(frame);
        protocol::read_description(frame);
    }
    return 0;
}
