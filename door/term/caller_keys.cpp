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
    default: return 0;
    }
    // clang-format on
}

// The key a finished CSI sequence stands for, 0 when it is none the door knows.
uint16_t csi_key(const CallerKeyDecoder& decoder, uint8_t final) {
    if (decoder.overlong) return 0;
    int number = 0;
    bool first_number = true;
    for (uint8_t i = 0; i < decoder.parameter_length; ++i) {
        const uint8_t byte = decoder.parameters[i];
        // A private marker or an intermediate byte: a report or a sequence that is no key.
        if ((byte >= '<' && byte <= '?') || byte < '0') return 0;
        if (byte == ';' || byte == ':') {
            first_number = false;
        } else if (first_number && number < 1000) {
            number = number * 10 + (byte - '0');
        }
    }
    if (final == '~') return tilde_key(number);
    // Cursor keys carry no number of their own, or a 1 before a modifier ("1;5A" is Up with Ctrl, taken
    // as Up); a report such as the cursor position "12;40R" is never one.
    if (number > 1) return 0;
    return letter_key(final);
}

}  // namespace

CallerKeys caller_keys_feed(CallerKeyDecoder& decoder, uint8_t byte) {
    CallerKeys out;
    switch (decoder.stage) {
        case CallerKeyStage::ground:
            ground_byte(decoder, out, byte);
            break;
        case CallerKeyStage::escape:
            if (byte == '[') {
                decoder.stage = CallerKeyStage::csi;
                decoder.parameter_length = 0;
                decoder.overlong = false;
            } else if (byte == 'O') {
                decoder.stage = CallerKeyStage::ss3;
            } else {
                // ESC and something else: the Esc key, then that byte on its own.
                decoder.stage = CallerKeyStage::ground;
                push(out, control_byte::escape);
                ground_byte(decoder, out, byte);
            }
            break;
        case CallerKeyStage::csi:
            if (byte >= 0x20 && byte <= 0x3F) {
                if (decoder.parameter_length < decoder.parameters.size())
                    decoder.parameters[decoder.parameter_length++] = byte;
                else
                    decoder.overlong = true;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                decoder.stage = CallerKeyStage::ground;
                if (const uint16_t key = csi_key(decoder, byte); key != 0) push(out, key);
            } else {
                // A control byte or a byte past ASCII cannot belong to the sequence: what was held is
                // dropped and the byte is read on its own.
                decoder.stage = CallerKeyStage::ground;
                ground_byte(decoder, out, byte);
            }
            break;
        case CallerKeyStage::ss3:
            decoder.stage = CallerKeyStage::ground;
            if (byte >= 0x40 && byte <= 0x7E) {
                if (const uint16_t key = letter_key(byte); key != 0) push(out, key);
            } else {
                ground_byte(decoder, out, byte);
            }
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
