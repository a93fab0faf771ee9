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

// The number a "~" sequence carries (ESC [ n ~ and ESC [ n ; modifiers ~) and the key it names.
struct TildeKey {
    int number;
    uint16_t code;
};
constexpr std::array<TildeKey, 20> tilde_keys = {{
    {1, key::home},      {2, key::insert}, {3, key::del},  {4, key::end},  {5, key::page_up},
    {6, key::page_down}, {7, key::home},   {8, key::end},  {11, key::f1},  {12, key::f2},
    {13, key::f3},       {14, key::f4},    {15, key::f5},  {17, key::f6},  {18, key::f7},
    {19, key::f8},       {20, key::f9},    {21, key::f10}, {23, key::f11}, {24, key::f12},
}};

void push(DecodedKeys& out, uint16_t code) {
    if (out.count < out.codes.size()) out.codes[out.count++] = code;
}

bool is_letter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }
bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_parameter(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// ESC followed by a key is that key with Alt held; the PC has Alt codes for letters and digits only.
uint16_t alt_key(uint8_t byte) {
    if (is_letter(byte)) return uint16_t(letter_scan[size_t((byte | 0x20) - 'a')] << 8);
    if (is_digit(byte)) return uint16_t(alt_digit_scan[size_t(byte - '0')] << 8);
    return 0;
}

// The final letter of ESC [ x, ESC O x and their forms with modifiers (ESC [ 1 ; 5 A); modifiers are not
// told apart.
uint16_t letter_final_key(uint8_t final) {
    // clang-format off
    switch (final) {
        case 'A': return key::up;
        case 'B': return key::down;
        case 'C': return key::right;
        case 'D': return key::left;
        case 'H': return key::home;
        case 'F': return key::end;
        case 'P': return key::f1;
        case 'Q': return key::f2;
        case 'R': return key::f3;
        case 'S': return key::f4;
        default: return 0;
    }
    // clang-format on
}

// A private sequence (a '<', '=', '>' or '?' among its parameters) is an answer or a report of the
// terminal, not a key.
bool is_private_sequence(const KeyDecoder& decoder) {
    for (uint8_t i = 0; i < decoder.parameter_length; ++i)
        if (decoder.parameters[i] >= '<' && decoder.parameters[i] <= '?') return true;
    return false;
}

// The first number among the parameters (the n of ESC [ n ; m ~), 0 when there is none. It stops growing
// once it reaches 1000, which no key's number does, so that a long run of digits cannot overflow it.
int first_parameter_number(const KeyDecoder& decoder) {
    int number = 0;
    for (uint8_t i = 0; i < decoder.parameter_length; ++i) {
        const uint8_t byte = decoder.parameters[i];
        if (!is_digit(byte)) break;
        if (number < 1000) number = number * 10 + (byte - '0');
    }
    return number;
}

uint16_t tilde_key(int number) {
    for (const TildeKey& entry : tilde_keys)
        if (entry.number == number) return entry.code;
    return 0;
}

// The key a finished ESC [ or ESC O sequence stands for, 0 when it is none.
uint16_t finish_sequence(const KeyDecoder& decoder, uint8_t final) {
    if (is_private_sequence(decoder)) return 0;
    if (decoder.stage == KeyDecodeStage::ss3) {
        if (final == 'M') return key::enter;  // the keypad's Enter in application mode
        return letter_final_key(final);
    }
    if (final == '~') return tilde_key(first_parameter_number(decoder));
    if (final == 'Z') return key::back_tab;
    return letter_final_key(final);
}

void start_utf8(KeyDecoder& decoder, uint8_t continuation_count, char32_t bits) {
    decoder.stage = KeyDecodeStage::utf8;
    decoder.utf8_remaining = continuation_count;
    decoder.utf8_value = bits;
}

// A byte outside any sequence.
void decode_ground(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    if (byte == control_byte::escape) {
        decoder.stage = KeyDecodeStage::escape;
        return;
    }
    if (decoder.utf8 && byte >= 0x80) {
        // Lead bytes of two-, three- and four-byte forms; anything else is not UTF-8 and stands for itself.
        if (byte >= 0xC2 && byte <= 0xDF) return start_utf8(decoder, 1, byte & 0x1F);
        if (byte >= 0xE0 && byte <= 0xEF) return start_utf8(decoder, 2, byte & 0x0F);
        if (byte >= 0xF0 && byte <= 0xF4) return start_utf8(decoder, 3, byte & 0x07);
    }
    push(out, key_for_byte(byte));
}

// The byte after an ESC: the start of a sequence, a key with Alt held, or the Esc key and then a key of
// its own.
void decode_after_escape(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    if (byte == '[' || byte == 'O') {
        decoder.stage = byte == '[' ? KeyDecodeStage::csi : KeyDecodeStage::ss3;
        decoder.parameter_length = 0;
        return;
    }
    decoder.stage = KeyDecodeStage::ground;
    if (uint16_t alt = alt_key(byte); alt != 0) {
        push(out, alt);
        return;
    }
    push(out, key::escape);
    decode_ground(decoder, byte, out);
}

// A parameter byte is kept while there is room; a longer sequence is no key this decoder knows and is
// skipped to its final byte.
void keep_parameter(KeyDecoder& decoder, uint8_t byte) {
    if (decoder.parameter_length < decoder.parameters.size()) {
        decoder.parameters[decoder.parameter_length++] = byte;
    } else {
        decoder.stage = KeyDecodeStage::skip;
    }
}

// A byte that no sequence holds: what came before it is resolved or dropped as if time had run out, and
// the byte is a key of its own.
void abandon_sequence(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    const DecodedKeys resolved = key_decode_expire(decoder);
    for (uint8_t i = 0; i < resolved.count; ++i) push(out, resolved.codes[i]);
    decode_ground(decoder, byte, out);
}

// A byte inside ESC [ or ESC O: a parameter, the final byte that ends it, or one that breaks it off.
void decode_in_sequence(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    // ESC [ [ begins the Linux console's F1 to F5, never a parameter list.
    if (decoder.stage == KeyDecodeStage::csi && decoder.parameter_length == 0 && byte == '[') {
        decoder.stage = KeyDecodeStage::linux_function;
        return;
    }
    if (is_parameter(byte)) return keep_parameter(decoder, byte);
    if (is_final(byte)) {
        const uint16_t code = finish_sequence(decoder, byte);
        decoder.stage = KeyDecodeStage::ground;
        if (code != 0) push(out, code);
        return;
    }
    abandon_sequence(decoder, byte, out);
}

// The byte after ESC [ [: A to E are F1 to F5; anything else a sequence may hold is dropped with it.
void decode_linux_function(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    decoder.stage = KeyDecodeStage::ground;
    if (byte >= 'A' && byte <= 'E') {
        push(out, uint16_t(key::f1 + ((byte - 'A') << 8)));
        return;
    }
    if (is_parameter(byte) || is_final(byte)) return;
    decode_ground(decoder, byte, out);
}

// Inside a sequence too long to keep: everything up to and with its final byte is dropped.
void decode_skipped(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    if (is_parameter(byte)) return;
    decoder.stage = KeyDecodeStage::ground;
    if (is_final(byte)) return;
    decode_ground(decoder, byte, out);
}

// A continuation byte of a UTF-8 character, or the byte that breaks it off.
void decode_utf8_continuation(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    if ((byte & 0xC0) != 0x80) {
        // The character broke off; it is dropped and the byte that broke it is read afresh.
        decoder.stage = KeyDecodeStage::ground;
        decode_ground(decoder, byte, out);
        return;
    }
    decoder.utf8_value = (decoder.utf8_value << 6) | (byte & 0x3F);
    if (--decoder.utf8_remaining > 0) return;
    decoder.stage = KeyDecodeStage::ground;
    // Characters that code page 437 cannot show are not typed at all.
    if (uint8_t cp437 = cp437_from_unicode(decoder.utf8_value); cp437 != 0) push(out, cp437);
}

void decode(KeyDecoder& decoder, uint8_t byte, DecodedKeys& out) {
    switch (decoder.stage) {
        case KeyDecodeStage::ground:
            return decode_ground(decoder, byte, out);
        case KeyDecodeStage::escape:
            return decode_after_escape(decoder, byte, out);
        case KeyDecodeStage::csi:
        case KeyDecodeStage::ss3:
            return decode_in_sequence(decoder, byte, out);
        case KeyDecodeStage::linux_function:
            return decode_linux_function(decoder, byte, out);
        case KeyDecodeStage::skip:
            return decode_skipped(decoder, byte, out);
        case KeyDecodeStage::utf8:
            return decode_utf8_continuation(decoder, byte, out);
    }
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
    decode(decoder, byte, out);
    return out;
}

bool key_decode_pending(const KeyDecoder& decoder) { return decoder.stage != KeyDecodeStage::ground; }

DecodedKeys key_decode_expire(KeyDecoder& decoder) {
    DecodedKeys out;
    const bool bare = decoder.parameter_length == 0;
    switch (decoder.stage) {
        case KeyDecodeStage::escape:
            push(out, key::escape);
            break;
        case KeyDecodeStage::csi:
            if (bare) push(out, key::alt_left_bracket);
            break;
        case KeyDecodeStage::ss3:
            if (bare) push(out, alt_key('O'));
            break;
        default:
            break;
    }
    decoder.stage = KeyDecodeStage::ground;
    decoder.parameter_length = 0;
    return out;
}

}  // namespace platform
