// The caller's character set on the line: code page 437 bytes as they are, or UTF-8. Pure translation
// both ways; the wall's files, the cell memory and the sysop's console always stay code page 437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

enum class CallerCharset : uint8_t { cp437, utf8 };

// A code page 437 byte as a UTF-8 terminal must receive it: up to three bytes.
struct Utf8Glyph {
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 0;
};

// What each byte becomes for a UTF-8 caller. Bytes below 0x7F stay themselves: the control range carries
// line ends, escape sequences and AVATAR codes, not the symbols a PC screen shows for them. 0x7F and
// 0x80-0xFF become their glyphs.
Utf8Glyph charset_utf8_glyph(uint8_t byte);

// Output translation for a UTF-8 caller. It keeps state across blocks because the parameters of an
// AVATAR code (an attribute, a row and column, a count) are numbers, not characters, and may come in
// the next block; they pass unchanged.
struct Utf8Encoder {
    bool avatar_lead_seen = false;  // the last byte was the AVATAR lead-in 0x16
    uint8_t parameters_left = 0;    // AVATAR parameter bytes still to pass unchanged
};

struct EncodeProgress {
    size_t consumed = 0;  // input bytes translated
    size_t written = 0;   // output bytes produced
};

// Translates as much of input as fits into output (which needs room for 3 bytes at least to progress).
// avatar_codes says whether 0x16 starts an AVATAR code for this caller.
EncodeProgress charset_encode_utf8(Utf8Encoder& encoder, bool avatar_codes, const uint8_t* input, size_t length,
                                   uint8_t* output, size_t room);

// Input translation for a UTF-8 caller: one key per character. A character that code page 437 shows in
// its upper half becomes that byte; ASCII stays itself; any other character, and every invalid,
// overlong or surrogate sequence, is dropped without a key.
struct Utf8Decoder {
    uint8_t continuation_left = 0;  // continuation bytes still to come
    uint8_t sequence_length = 0;    // bytes of the character being read
    char32_t value = 0;             // its bits so far
};

std::optional<uint8_t> charset_decode_utf8(Utf8Decoder& decoder, uint8_t byte);
