// Decoding of the caller's cursor-key sequences. Only keys are decoded: sequences that are answers of
// the terminal (a cursor position report, a device attribute report) or keys the door has no code for
// are dropped whole, so that none of their bytes is ever taken for typing.
#include "door/term/caller_keys.hpp"

#include <cstring>

#include "platform/shared/control_bytes.hpp"
#include "platform/shared/key_codes.hpp"

namespace {

using platform::any_number;
using platform::at_most_one;
using platform::EscapeToken;
using platform::SequenceKey;
using platform::TokenKind;

constexpr uint8_t null_byte = 0x00;

// Cursor keys carry no number of their own, or a 1 before a modifier ("1;5A" is Up with Ctrl, taken as
// Up); a report such as the cursor position "12;40R" is never one. ESC [ n ~ are the VT220 editing keys,
// with rxvt's 7 and 8 for Home and End, and the function keys of VT220 terminals and xterm. F1 to F4 are
// keys after ESC O only: after ESC [ the same letters end reports (a cursor position report ends in R).
constexpr auto caller_sequence_keys = std::to_array<SequenceKey>({
    {TokenKind::csi, 'A', at_most_one, key_code::up},
    {TokenKind::csi, 'B', at_most_one, key_code::down},
    {TokenKind::csi, 'C', at_most_one, key_code::right},
    {TokenKind::csi, 'D', at_most_one, key_code::left},
    {TokenKind::csi, 'H', at_most_one, key_code::home},
    {TokenKind::csi, 'F', at_most_one, key_code::end},
    {TokenKind::csi, '~', 1, key_code::home},
    {TokenKind::csi, '~', 2, key_code::insert},
    {TokenKind::csi, '~', 3, key_code::del},
    {TokenKind::csi, '~', 4, key_code::end},
    {TokenKind::csi, '~', 5, key_code::page_up},
    {TokenKind::csi, '~', 6, key_code::page_down},
    {TokenKind::csi, '~', 7, key_code::home},
    {TokenKind::csi, '~', 8, key_code::end},
    {TokenKind::csi, '~', 11, key_code::f1},
    {TokenKind::csi, '~', 12, key_code::f2},
    {TokenKind::csi, '~', 13, key_code::f3},
    {TokenKind::csi, '~', 14, key_code::f4},
    {TokenKind::csi, '~', 15, key_code::f5},
    {TokenKind::csi, '~', 17, key_code::f6},
    {TokenKind::csi, '~', 18, key_code::f7},
    {TokenKind::csi, '~', 19, key_code::f8},
    {TokenKind::csi, '~', 20, key_code::f9},
    {TokenKind::csi, '~', 21, key_code::f10},
    {TokenKind::csi, '~', 23, key_code::f11},
    {TokenKind::csi, '~', 24, key_code::f12},
    {TokenKind::ss3, 'A', any_number, key_code::up},
    {TokenKind::ss3, 'B', any_number, key_code::down},
    {TokenKind::ss3, 'C', any_number, key_code::right},
    {TokenKind::ss3, 'D', any_number, key_code::left},
    {TokenKind::ss3, 'H', any_number, key_code::home},
    {TokenKind::ss3, 'F', any_number, key_code::end},
    {TokenKind::ss3, 'P', any_number, key_code::f1},
    {TokenKind::ss3, 'Q', any_number, key_code::f2},
    {TokenKind::ss3, 'R', any_number, key_code::f3},
    {TokenKind::ss3, 'S', any_number, key_code::f4},
});

void push(CallerKeys& out, uint16_t code) {
    if (out.count < out.codes.size()) out.codes[out.count++] = code;
}

// A byte outside any sequence. A NUL from the caller is dropped: in the key queue a 0 announces the
// scan code of an extended key, and a telnet client's CR NUL or a stray NUL must not turn the next
// key into one.
void byte_key(CallerKeys& out, uint8_t byte) {
    if (byte != null_byte) push(out, byte);
}

void token_keys(CallerKeys& out, const EscapeToken& token) {
    switch (token.kind) {
        case TokenKind::text:
        case TokenKind::control:
            return byte_key(out, token.final);
        case TokenKind::escape:
            // ESC and a byte that starts no sequence: the Esc key, then that byte on its own.
            push(out, control_byte::escape);
            return byte_key(out, token.final);
        case TokenKind::csi:
        case TokenKind::ss3:
        case TokenKind::linux_key:
            if (const uint16_t key = platform::escape_key(caller_sequence_keys, token); key != 0) push(out, key);
            return;
        case TokenKind::cut:
            // A lone ESC is the Esc key; what was held of a longer sequence is dropped.
            if (token.cut_from == TokenKind::escape) push(out, control_byte::escape);
            return;
    }
}

CallerKeys keys_of(const platform::EscapeTokens& tokens) {
    CallerKeys out;
    for (uint8_t i = 0; i < tokens.count; ++i) token_keys(out, tokens.tokens[i]);
    return out;
}

}  // namespace

CallerKeys caller_keys_feed(CallerKeyDecoder& decoder, uint8_t byte) {
    return keys_of(platform::escape_tokenize(decoder.tokens, byte));
}

size_t caller_keys_plain_run(const CallerKeyDecoder& decoder, const uint8_t* bytes, size_t count, bool ascii_only) {
    if (decoder.tokens.stage != platform::TokenizerStage::ground) return 0;
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t high_bits = 0x8080808080808080u;
    const uint64_t refused_high = ascii_only ? high_bits : 0;
    size_t index = 0;
    for (; index + 8 <= count; index += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + index, sizeof word);
        // Whether any of the eight bytes lies below 0x20: subtracting 0x20 from each borrows into its high
        // bit exactly when it does (the test is exact as a whole, though not byte by byte).
        const bool control = ((word - ones * 0x20) & ~word & high_bits) != 0;
        if (control || (word & refused_high) != 0) break;
    }
    while (index < count && bytes[index] >= 0x20 && (!ascii_only || bytes[index] < 0x80)) ++index;
    return index;
}

bool caller_keys_pending(const CallerKeyDecoder& decoder) { return platform::escape_pending(decoder.tokens); }

CallerKeys caller_keys_expire(CallerKeyDecoder& decoder) { return keys_of(platform::escape_expire(decoder.tokens)); }
