// Turns the bytes a terminal sends for its keys into BIOS key codes (scan code high, character low).
// Pure: no system calls and no clock; the reader tells it when an escape has waited long enough.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/shared/escape_tokens.hpp"

namespace platform {

// What one step of decoding produced: up to two keys, in order.
struct DecodedKeys {
    std::array<uint16_t, 2> codes{};
    uint8_t count = 0;
};

struct KeyDecoder {
    // Set when the terminal sends UTF-8: characters outside ASCII are then typed as their code page 437
    // bytes (those it has no byte for are dropped). Clear, every byte of 0x80 and above is a key itself.
    bool utf8 = false;
    EscapeTokenizer tokens;
    uint8_t utf8_remaining = 0;  // continuation bytes still to come
    char32_t utf8_value = 0;     // the character's bits so far
};

// Feeds one byte; returns the keys it completes.
DecodedKeys key_decode_feed(KeyDecoder& decoder, uint8_t byte);

// True while the decoder holds the start of a sequence that more bytes may complete.
bool key_decode_pending(const KeyDecoder& decoder);

// No more bytes came in time: what is held stands on its own. A lone ESC becomes the Esc key, ESC and a
// letter Alt and that letter; the unfinished rest of a longer sequence is dropped.
DecodedKeys key_decode_expire(KeyDecoder& decoder);

// The key a byte stands for when it comes on its own (outside any sequence).
uint16_t key_for_byte(uint8_t byte);

}  // namespace platform
