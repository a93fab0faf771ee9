// Fuzz target for the terminal key decoder: any bytes, in either character-set mode, with the held
// escape completed now and then as the reader's timer would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/shared/key_decode.hpp"

namespace {

void check(const platform::DecodedKeys& keys, size_t most) {
    if (keys.count > most || keys.count > keys.codes.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the mode and how often the wait for more bytes runs out.
    const bool utf8 = (data[0] & 1) != 0;
    const unsigned expire_every = (data[0] >> 1) % 8;
    platform::KeyDecoder decoder;
    decoder.utf8 = utf8;
    for (size_t i = 1; i < size; ++i) {
        check(platform::key_decode_feed(decoder, data[i]), 2);
        if (expire_every != 0 && i % expire_every == 0) check(platform::key_decode_expire(decoder), 1);
    }
    check(platform::key_decode_expire(decoder), 1);
    if (platform::key_decode_pending(decoder)) std::abort();
    // Whatever came before, a plain key afterwards decodes as itself.
    const platform::DecodedKeys after = platform::key_decode_feed(decoder, 'a');
    if (after.count != 1 || after.codes[0] != 0x1E61) std::abort();
    return 0;
}
