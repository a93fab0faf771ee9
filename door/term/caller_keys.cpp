// Decoding of the caller's cursor-key sequences. Only keys are decoded: sequences that are answers of
// the terminal (a cursor position report, a device attribute report) or keys the door has no code for
// are dropped whole, so that none of their bytes is ever taken for typing.
#include "door/term/caller_keys.hpp"

#include "platform/shared/control_bytes.hpp"
#include "platform/shared/key_codes.hpp"

namespace {

constexpr uint8_t null_byte = 0x00;

void push(CallerKeys& out, uint16_t code) {
    if (out.count < out.codes.size()) out.codes[out.count++] = code;
}

// A byte outside any sequence. A NUL from the caller is dropped: in the key queue a 0 announces the
// scan code of an extended key, and a telnet client's CR NUL or a stray NUL must not turn the next
// key into one.
void ground_byte(CallerKeyDecoder& decoder, CallerKeys& out, uint8_t byte) {
    if (byte == control_byte::escape) {
        decoder.stage = CallerKeyStage::escape;
        return;
    }
    if (byte != null_byte) push(out, byte);
}

uint16_t letter_key(uint8_t final) {
    // clang-format off
    switch (final) {
    case 'A': return key_code::up;
    case 'B': return key_code::down;
    case 'C': return key_code::right;
    case 'D': return key_code::left;
    case 'H': return key_code::home;
    case 'F': return key_code::end;
    default: return 0;
    }
    // clang-format on
}

// The number ESC [ n ~ carries (VT220 editing keys, with rxvt's 7 and 8 for Home and End).
uint16_t tilde_key(int number) {
    // clang-format off
    switch (number) {
    case 1: case 7: return key_code::home;
    case 2: return key_code::insert;
    case 3: return key_code::del;
    case 4: case 8: return key_code::end;
    case 5: return key_code::page_up;
    case 6: return key_code::page_down;
    // The function keys of VT220 terminals and xterm: 11 to 15 are F1 to F5, 17 to 21 F6 to F10, 23
    // and 24 F11 and F12.
    case 11: return key_code::f1;
    case 12: return key_code::f2;
    case 13: return key_code::f3;
    case 14: return key_code::f4;
    case 15: return key_code::f5;
    case 17: return key_code::f6;
    case 18: return key_code::f7;
    case 19: return key_code::f8;
    case 20: return key_code::f9;
    case 21: return key_code::f10;
    case 23: return key_code::f11;
    case 24: return key_code::f12;
    default: return 0;
    }
    // clang-format on
}

// A private marker or an intermediate byte among the parameters: a report or a sequence that is no key.
bool is_report_or_unknown(const CallerKeyDecoder& decoder) {
    for (uint8_t i = 0; i < decoder.parameter_length; ++i) {
        const uint8_t byte = decoder.parameters[i];
        if ((byte >= '<' && byte <= '?') || byte < '0') return true;
    }
    return false;
}

// The first number among the parameters, up to the first ';' or ':', 0 when there is none. It stops
// growing once it reaches 1000, which no key's number does, so that a long run of digits cannot overflow it.
int first_parameter_number(const CallerKeyDecoder& decoder) {
    int number = 0;
    for (uint8_t i = 0; i < decoder.parameter_length; ++i) {
        const uint8_t byte = decoder.parameters[i];
        if (byte == ';' || byte == ':') break;
        if (number < 1000) number = number * 10 + (byte - '0');
    }
    return number;
}

// The key a finished CSI sequence stands for, 0 when it is none the door knows.
uint16_t csi_key(const CallerKeyDecoder& decoder, uint8_t final) {
    if (decoder.overlong || is_report_or_unknown(decoder)) return 0;
    const int number = first_parameter_number(decoder);
    if (final == '~') return tilde_key(number);
    // Cursor keys carry no number of their own, or a 1 before a modifier ("1;5A" is Up with Ctrl, taken
    // as Up); a report such as the cursor position "12;40R" is never one.
    if (number > 1) return 0;
    return letter_key(final);
}

bool is_parameter(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool is_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The byte after an ESC: the start of a CSI or SS3 sequence, or else the Esc key and then that byte on
// its own.
void after_escape(CallerKeyDecoder& decoder, CallerKeys& out, uint8_t byte) {
    if (byte == '[') {
        decoder.stage = CallerKeyStage::csi;
        decoder.parameter_length = 0;
        decoder.overlong = false;
    } else if (byte == 'O') {
        decoder.stage = CallerKeyStage::ss3;
    } else {
        decoder.stage = CallerKeyStage::ground;
        push(out, control_byte::escape);
        ground_byte(decoder, out, byte);
    }
}

// A byte inside ESC [: a parameter (kept while there is room; a longer sequence is marked and dropped at
// its end), the final byte, or a byte that breaks it off.
void in_csi(CallerKeyDecoder& decoder, CallerKeys& out, uint8_t byte) {
    if (is_parameter(byte)) {
        if (decoder.parameter_length < decoder.parameters.size())
            decoder.parameters[decoder.parameter_length++] = byte;
        else
            decoder.overlong = true;
        return;
    }
    decoder.stage = CallerKeyStage::ground;
    if (is_final(byte)) {
        if (const uint16_t key = csi_key(decoder, byte); key != 0) push(out, key);
        return;
    }
    // A control byte or a byte past ASCII cannot belong to the sequence: what was held is dropped and the
    // byte is read on its own.
    ground_byte(decoder, out, byte);
}

// The byte after ESC O: a cursor key's letter, or a byte of its own.
void after_ss3(CallerKeyDecoder& decoder, CallerKeys& out, uint8_t byte) {
    decoder.stage = CallerKeyStage::ground;
    if (is_final(byte)) {
        // F1 to F4 as VT100 terminals send them (ESC O P to ESC O S); after ESC [ the same letters
        // end reports (a cursor position report ends in R), so they are keys here only.
        const uint16_t key =
            byte >= 'P' && byte <= 'S' ? uint16_t(key_code::f1 + ((byte - 'P') << 8)) : letter_key(byte);
        if (key != 0) push(out, key);
        return;
    }
    ground_byte(decoder, out, byte);
}

}  // namespace

CallerKeys caller_keys_feed(CallerKeyDecoder& decoder, uint8_t byte) {
    CallerKeys out;
    switch (decoder.stage) {
        case CallerKeyStage::ground:
            ground_byte(decoder, out, byte);
            break;
        case CallerKeyStage::escape:
            after_escape(decoder, out, byte);
            break;
        case CallerKeyStage::csi:
            in_csi(decoder, out, byte);
            break;
        case CallerKeyStage::ss3:
            after_ss3(decoder, out, byte);
            break;
    }
    return out;
}

bool caller_keys_pending(const CallerKeyDecoder& decoder) { return decoder.stage != CallerKeyStage::ground; }

CallerKeys caller_keys_expire(CallerKeyDecoder& decoder) {
    CallerKeys out;
    if (decoder.stage == CallerKeyStage::escape) push(out, control_byte::escape);
    decoder.stage = CallerKeyStage::ground;
    return out;
}
