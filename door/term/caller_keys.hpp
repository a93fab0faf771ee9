// Turns the caller's key bytes (code page 437, after any UTF-8 decoding) into keys: the ANSI/VT
// sequences of the cursor keys (CSI and SS3 forms), Home, End, Insert, Delete, Page Up and Page Down
// become one extended key each; every other byte is a key of its own. Pure: the caller of it says when
// a held ESC has waited long enough.
#pragma once

#include <array>
#include <cstdint>

// What one step produced: up to two BIOS key codes in order (a character key has scan code 0).
struct CallerKeys {
    std::array<uint16_t, 2> codes{};
    uint8_t count = 0;
};

enum class CallerKeyStage : uint8_t {
    ground,  // between keys
    escape,  // ESC came, nothing after it yet
    csi,     // ESC [ and its parameters
    ss3,     // ESC O
};

struct CallerKeyDecoder {
    CallerKeyStage stage = CallerKeyStage::ground;
    std::array<uint8_t, 12> parameters{};  // parameter bytes of the CSI sequence being read
    uint8_t parameter_length = 0;
    bool overlong = false;  // more parameters came than are kept: the sequence is dropped at its end
};

CallerKeys caller_keys_feed(CallerKeyDecoder& decoder, uint8_t byte);

// True while the decoder holds the start of a sequence that more bytes may complete.
bool caller_keys_pending(const CallerKeyDecoder& decoder);

// No more bytes came in time: a lone ESC is the Esc key; the unfinished rest of a longer sequence is
// dropped.
CallerKeys caller_keys_expire(CallerKeyDecoder& decoder);
