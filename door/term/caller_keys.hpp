// Turns the caller's key bytes (code page 437, after any UTF-8 decoding) into keys: the ANSI/VT
// sequences of the cursor keys (CSI and SS3 forms), Home, End, Insert, Delete, Page Up and Page Down
// become one extended key each; every other byte is a key of its own. Pure: the caller of it says when
// a held ESC has waited long enough.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/shared/escape_tokens.hpp"

// What one step produced: up to two BIOS key codes in order (a character key has scan code 0).
struct CallerKeys {
    std::array<uint16_t, 2> codes{};
    uint8_t count = 0;
};

struct CallerKeyDecoder {
    platform::EscapeTokenizer tokens;
};

CallerKeys caller_keys_feed(CallerKeyDecoder& decoder, uint8_t byte);

// How many bytes from the front of `bytes` are keys of their own, each the same byte, with nothing else
// made by them: no sequence is held and none is a C0 control (so neither ESC nor NUL), and each is
// below 0x80 as well when `ascii_only` (a UTF-8 caller's byte above it is part of a character). Lets a
// run of plain typing skip the decoder. Looks at eight bytes at a time.
size_t caller_keys_plain_run(const CallerKeyDecoder& decoder, const uint8_t* bytes, size_t count, bool ascii_only);

// True while the decoder holds the start of a sequence that more bytes may complete.
bool caller_keys_pending(const CallerKeyDecoder& decoder);

// No more bytes came in time: a lone ESC is the Esc key; the unfinished rest of a longer sequence is
// dropped.
CallerKeys caller_keys_expire(CallerKeyDecoder& decoder);
