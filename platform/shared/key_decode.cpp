// Decoding of terminal key bytes into BIOS key codes: plain bytes, control keys, Alt as an ESC prefix,
// the cursor and function key sequences of xterm-like terminals and of the Linux console, and UTF-8.
#include "platform/shared/key_decode.hpp"

#include "platform/shared/control_bytes.hpp"
#include "platform/shared/cp437.hpp"
#include "platform/shared/key_codes.hpp"

namespace platform {

namespace {

// PC scan codes on a US keyboard.
constexpr std::array<uint8_t, 26> letter_scan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a to m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n to z
};
constexpr std::array<uint8_t, 10> digit_scan = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
// Alt and a digit: the PC gives these their own scan codes, 78h for Alt-1 up to 81h for Alt-0.
constexpr std::array<uint8_t, 10> alt_digit_scan = {0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80};

namespace key = ::key_code;

// The sequences of xterm-like terminals and of the Linux console, and their keys. Modifiers are not told
// apart: ESC [ 1 ; 5 A is Up.
constexpr auto sequence_keys = std::to_array<SequenceKey>({
    {TokenKind::csi, 'A', any_number, key::up},
    {TokenKind::csi, 'B', any_number, key::down},
    {TokenKind::csi, 'C', any_number, key::right},
    {TokenKind::csi, 'D', any_number, key::left},
    {TokenKind::csi, 'H', any_number, key::home},
    {TokenKind::csi, 'F', any_number, key::end},
    {TokenKind::csi, 'P', any_number, key::f1},
    {TokenKind::csi, 'Q', any_number, key::f2},
    {TokenKind::csi, 'R', any_number, key::f3},
    {TokenKind::csi, 'S', any_number, key::f4},
    {TokenKind::csi, 'Z', any_number, key::back_tab},
    // ESC [ n ~ and ESC [ n ; modifiers ~: the VT220 editing and function keys, rxvt's Home and End.
    {TokenKind::csi, '~', 1, key::home},
    {TokenKind::csi, '~', 2, key::insert},
    {TokenKind::csi, '~', 3, key::del},
    {TokenKind::csi, '~', 4, key::end},
    {TokenKind::csi, '~', 5, key::page_up},
    {TokenKind::csi, '~', 6, key::page_down},
    {TokenKind::csi, '~', 7, key::home},
    {TokenKind::csi, '~', 8, key::end},
    {TokenKind::csi, '~', 11, key::f1},
    {TokenKind::csi, '~', 12, key::f2},
    {TokenKind::csi, '~', 13, key::f3},
    {TokenKind::csi, '~', 14, key::f4},
    {TokenKind::csi, '~', 15, key::f5},
    {TokenKind::csi, '~', 17, key::f6},
    {TokenKind::csi, '~', 18, key::f7},
    {TokenKind::csi, '~', 19, key::f8},
    {TokenKind::csi, '~', 20, key::f9},
    {TokenKind::csi, '~', 21, key::f10},
    {TokenKind::csi, '~', 23, key::f11},
    {TokenKind::csi, '~', 24, key::f12},
    {TokenKind::ss3, 'A', any_number, key::up},
    {TokenKind::ss3, 'B', any_number, key::down},
    {TokenKind::ss3, 'C', any_number, key::right},
    {TokenKind::ss3, 'D', any_number, key::left},
    {TokenKind::ss3, 'H', any_number, key::home},
    {TokenKind::ss3, 'F', any_number, key::end},
    {TokenKind::ss3, 'M', any_number, key::enter},  // the keypad's Enter in application mode
    {TokenKind::ss3, 'P', any_number, key::f1},
    {TokenKind::ss3, 'Q', any_number, key::f2},
    {TokenKind::ss3, 'R', any_number, key::f3},
    {TokenKind::ss3, 'S', any_number, key::f4},
    // The Linux console's F1 to F5: ESC [ [ A to E.
    {TokenKind::linux_key, 'A', any_number, key::f1},
    {TokenKind::linux_key, 'B', any_number, key::f2},
    {TokenKind::linux_key, 'C', any_number, key::f3},
    {TokenKind::linux_key, 'D', any_number, key::f4},
    {TokenKind::linux_key, 'E', any_number, key::f5},
});

void push(DecodedKeys& out, uint16_t code) {
    if (out.count < out.codes.size()) out.codes[out.count++] = code;
}

bool is_letter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }
bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// ESC followed by a key is that key with Alt held; the PC has Alt codes for letters and digits only.
uint16_t alt_key(uint8_t byte) {
    if (is_letter(byte)) return uint16_t(letter_scan[size_t((byte | 0x20) - 'a')] << 8);
    if (is_digit(byte)) return uint16_t(alt_digit_scan[size_t(byte - '0')] << 8);
    return 0;
}

void start_utf8(KeyDecoder& decoder, uint8_t continuation_count, char32_t bits) {
    decoder.utf8_remaining = continuation_count;
    decoder.utf8_value = bits;
}

// A byte outside any sequence.
void decode_byte(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    if (decoder.utf8 && byte >= 0x80) {
        // Lead bytes of two-, three- and four-byte forms; anything else is not UTF-8 and stands for itself.
        if (byte >= 0xC2 && byte <= 0xDF) return start_utf8(decoder, 1, byte & 0x1F);
        if (byte >= 0xE0 && byte <= 0xEF) return start_utf8(decoder, 2, byte & 0x0F);
        if (byte >= 0xF0 && byte <= 0xF4) return start_utf8(decoder, 3, byte & 0x07);
    }
    push(out, key_for_byte(byte));
}

// A continuation byte of the UTF-8 character being read.
void continue_utf8(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    decoder.utf8_value = (decoder.utf8_value << 6) | (byte & 0x3F);
    if (--decoder.utf8_remaining > 0) return;
    // Characters that code page 437 cannot show are not typed at all.
    if (uint8_t cp437 = cp437_from_unicode(decoder.utf8_value); cp437 != 0) push(out, cp437);
}

// What a sequence broken off unfinished leaves: a lone ESC is the Esc key, a bare ESC [ or ESC O is Alt
// and that letter; the rest of a longer sequence is dropped.
uint16_t cut_key(const EscapeToken& token) {
    if (token.cut_from == TokenKind::escape) return key::escape;
    if (token.byte_count != 0) return 0;
    if (token.cut_from == TokenKind::csi) return key::alt_left_bracket;
    if (token.cut_from == TokenKind::ss3) return alt_key('O');
    return 0;
}

void decode_token(KeyDecoder& decoder, const EscapeToken& token, DecodedKeys& out) {
    if (decoder.utf8_remaining > 0) {
        if (token.kind == TokenKind::text && (token.final & 0xC0) == 0x80)
            return continue_utf8(decoder, token.final, out);
        // The character broke off: it is dropped and the token that broke it is read on its own.
        decoder.utf8_remaining = 0;
    }
    switch (token.kind) {
        case TokenKind::text:
        case TokenKind::control:
            return decode_byte(decoder, token.final, out);
        case TokenKind::escape:
            if (const uint16_t alt = alt_key(token.final); alt != 0) return push(out, alt);
            push(out, key::escape);
            return push(out, key_for_byte(token.final));
        case TokenKind::csi:
        case TokenKind::ss3:
        case TokenKind::linux_key:
            if (const uint16_t code = escape_key(sequence_keys, token); code != 0) push(out, code);
            return;
        case TokenKind::cut:
            if (const uint16_t code = cut_key(token); code != 0) push(out, code);
            return;
    }
}

void decode_tokens(KeyDecoder& decoder, const EscapeTokens& tokens, DecodedKeys& out) {
    for (uint8_t i = 0; i < tokens.count; ++i) decode_token(decoder, tokens.tokens[i], out);
}

}  // namespace

uint16_t key_for_byte(uint8_t byte) {
    // clang-format off
    switch (byte) {
        case 0x00: return 0x0300;  // Ctrl-2 on the PC
        case control_byte::backspace:
        case control_byte::del: return key::backspace;
        case control_byte::tab: return key::tab;
        case control_byte::line_feed: return key::line_feed;
        case control_byte::carriage_return: return key::enter;
        case control_byte::escape: return key::escape;
        case 0x1C: return 0x2B1C;  // Ctrl-backslash
        case 0x1D: return 0x1B1D;  // Ctrl-]
        case 0x1E: return 0x071E;  // Ctrl-6
        case 0x1F: return 0x0C1F;  // Ctrl-minus
        case ' ': return key::space;
        default: break;
    }
    // clang-format on
    if (byte >= 0x01 && byte <= 0x1A) return uint16_t(letter_scan[size_t(byte - 1)] << 8 | byte);
    if (is_letter(byte)) return uint16_t(letter_scan[size_t((byte | 0x20) - 'a')] << 8 | byte);
    if (is_digit(byte)) return uint16_t(digit_scan[size_t(byte - '0')] << 8 | byte);
    return byte;
}

DecodedKeys key_decode_feed(KeyDecoder& decoder, uint8_t byte) {
    DecodedKeys out;
    decode_tokens(decoder, escape_tokenize(decoder.tokens, byte), out);
    return out;
}

bool key_decode_pending(const KeyDecoder& decoder) {
    return escape_pending(decoder.tokens) || decoder.utf8_remaining > 0;
}

DecodedKeys key_decode_expire(KeyDecoder& decoder) {
    DecodedKeys out;
    decoder.utf8_remaining = 0;  // an unfinished character is not typed
    decode_tokens(decoder, escape_expire(decoder.tokens), out);
    return out;
}

}  // namespace platform
