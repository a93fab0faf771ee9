// Translation of the caller's line between code page 437 and UTF-8.
#include "door/serial/charset.hpp"

#include "platform/shared/cp437.hpp"

namespace {

constexpr uint8_t avatar_lead = 0x16;
constexpr uint8_t first_translated_byte = 0x7F;

// The AVATAR codes that carry parameter bytes after 0x16 and the code byte, with their counts: set
// attribute (attribute), move cursor (row, column), scroll up and down (lines, four corners), clear area
// (attribute, lines, columns), fill area (attribute, character, lines, columns). A fill character is a
// byte value the terminal puts in every cell; an AVATAR terminal reads it as a byte, never as UTF-8.
constexpr uint8_t avatar_parameter_count(uint8_t code) {
    switch (code) {
        case 0x01:
            return 1;
        case 0x08:
            return 2;
        case 0x0A:
        case 0x0B:
            return 5;
        case 0x0C:
            return 3;
        case 0x0D:
            return 4;
        default:
            return 0;
    }
}

constexpr Utf8Glyph encode(char32_t character) {
    Utf8Glyph glyph;
    if (character < 0x80) {
        glyph.bytes[0] = uint8_t(character);
        glyph.length = 1;
    } else if (character < 0x800) {
        glyph.bytes[0] = uint8_t(0xC0 | (character >> 6));
        glyph.bytes[1] = uint8_t(0x80 | (character & 0x3F));
        glyph.length = 2;
    } else {
        // Every glyph of code page 437 lies in the Basic Multilingual Plane.
        glyph.bytes[0] = uint8_t(0xE0 | (character >> 12));
        glyph.bytes[1] = uint8_t(0x80 | ((character >> 6) & 0x3F));
        glyph.bytes[2] = uint8_t(0x80 | (character & 0x3F));
        glyph.length = 3;
    }
    return glyph;
}

constexpr std::array<Utf8Glyph, 256> make_utf8_table() {
    std::array<Utf8Glyph, 256> table{};
    for (size_t byte = 0; byte < table.size(); ++byte)
        table[byte] = byte < first_translated_byte ? encode(char32_t(byte)) : encode(platform::cp437_glyphs[byte]);
    return table;
}

constexpr std::array<Utf8Glyph, 256> utf8_table = make_utf8_table();

// The smallest value each length may carry; anything below is an overlong form.
constexpr std::array<char32_t, 5> least_value_of_length = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

Utf8Glyph charset_utf8_glyph(uint8_t byte) { return utf8_table[byte]; }

EncodeProgress charset_encode_utf8(Utf8Encoder& encoder, bool avatar_codes, const uint8_t* input, size_t length,
                                   uint8_t* output, size_t room) {
    EncodeProgress progress;
    while (progress.consumed < length) {
        const uint8_t byte = input[progress.consumed];
        // The state after this byte is kept apart until the byte fits, so that a full output leaves the
        // encoder where the next call resumes.
        Utf8Encoder next = encoder;
        bool unchanged = byte < first_translated_byte;
        if (next.parameters_left > 0) {
            --next.parameters_left;
            unchanged = true;
        } else if (next.avatar_lead_seen) {
            next.avatar_lead_seen = false;
            next.parameters_left = avatar_parameter_count(byte);
        } else if (avatar_codes && byte == avatar_lead) {
            next.avatar_lead_seen = true;
        }
        const Utf8Glyph& glyph = utf8_table[byte];
        const size_t needed = unchanged ? 1 : glyph.length;
        if (progress.written + needed > room) break;
        if (unchanged)
            output[progress.written++] = byte;
        else
            for (uint8_t i = 0; i < glyph.length; ++i) output[progress.written++] = glyph.bytes[i];
        encoder = next;
        ++progress.consumed;
    }
    return progress;
}

std::optional<uint8_t> charset_decode_utf8(Utf8Decoder& decoder, uint8_t byte) {
    if (byte >= 0x80 && byte <= 0xBF) {
        // A continuation byte with no character open is a broken sequence: dropped.
        if (decoder.continuation_left == 0) return std::nullopt;
        decoder.value = (decoder.value << 6) | (byte & 0x3F);
        if (--decoder.continuation_left > 0) return std::nullopt;
        const char32_t value = decoder.value;
        const bool overlong = value < least_value_of_length[decoder.sequence_length];
        const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (overlong || surrogate || value > 0x10FFFF) return std::nullopt;
        const uint8_t cp437 = platform::cp437_from_unicode(value);
        if (cp437 == 0) return std::nullopt;
        return cp437;
    }
    // Any other byte ends a character left unfinished; that character is dropped.
    decoder.continuation_left = 0;
    if (byte < 0x80) return byte;
    if (byte >= 0xC2 && byte <= 0xDF) {
        decoder.continuation_left = 1;
        decoder.value = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        decoder.continuation_left = 2;
        decoder.value = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        decoder.continuation_left = 3;
        decoder.value = byte & 0x07;
    } else {
        // C0 and C1 could only start overlong forms; F5 and above lie past the last character.
        return std::nullopt;
    }
    decoder.sequence_length = uint8_t(decoder.continuation_left + 1);
    return std::nullopt;
}
