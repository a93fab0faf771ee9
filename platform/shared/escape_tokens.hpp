// Splits the bytes a terminal sends into tokens: plain bytes, C0 controls, ESC and one byte, control
// sequences (ESC [ with parameters, intermediates and a final byte), SS3 sequences (ESC O) and the Linux
// console's ESC [ [ form; a sequence broken off unfinished becomes a token of its own, so that no byte is
// lost or read twice. Pure: no system calls and no clock; the reader says when a held sequence has waited
// long enough. The readers of the sysop's keys, of the caller's keys and of the character-set probe's
// answer all stand on it, each with its own map from sequences to keys.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform {

enum class TokenKind : uint8_t {
    text,       // a byte outside any sequence that is no C0 control: printable, DEL, 0x80 and above
    control,    // a C0 control other than ESC
    escape,     // ESC and one printable byte other than '[' and 'O' (a key typed with Alt held)
    csi,        // ESC [, parameter and intermediate bytes, a final byte
    ss3,        // ESC O, parameter bytes, a final byte
    linux_key,  // ESC [ [ and one printable byte: the Linux console's F1 to F5
    cut,        // a sequence broken off unfinished, by a byte that cannot belong to it or by the wait
};

struct EscapeToken {
    TokenKind kind = TokenKind::text;
    // The sequence a cut token broke off (escape for a lone ESC, csi, ss3, linux_key).
    TokenKind cut_from = TokenKind::text;
    // text and control: the byte; escape, csi, ss3 and linux_key: the final byte; cut: 0.
    uint8_t final = 0;
    // Parameter (0x30-0x3F) and intermediate (0x20-0x2F) bytes in the order they came.
    std::array<uint8_t, 16> bytes{};
    uint8_t byte_count = 0;
    bool overlong = false;  // more parameter bytes came than are kept: no key, whatever its final
    uint32_t length = 0;    // how many of the terminal's bytes the token stands for
};

// What one byte completed: up to two tokens, in order (a sequence it broke off, then the byte's own).
struct EscapeTokens {
    std::array<EscapeToken, 2> tokens{};
    uint8_t count = 0;
};

enum class TokenizerStage : uint8_t {
    ground,     // between tokens
    escape,     // ESC has come, nothing after it yet
    csi_start,  // ESC [ and nothing after it yet
    csi,        // ESC [ and some of its parameter or intermediate bytes
    ss3,        // ESC O and its parameter bytes
    linux_key,  // ESC [ [
};

struct EscapeTokenizer {
    TokenizerStage stage = TokenizerStage::ground;
    EscapeToken held;  // the sequence being read
};

EscapeTokens escape_tokenize(EscapeTokenizer& tokenizer, uint8_t byte);

// True while a sequence is held that more bytes may complete.
bool escape_pending(const EscapeTokenizer& tokenizer);

// How many bytes the held sequence has taken so far (0 when none is held).
uint32_t escape_pending_length(const EscapeTokenizer& tokenizer);

// No more bytes came in time: a held sequence becomes a cut token (count 0 when none was held).
EscapeTokens escape_expire(EscapeTokenizer& tokenizer);

// Whether a sequence carries a private marker ('<', '=', '>' or '?': the terminal's answers and reports)
// or an intermediate byte. No key sequence carries either.
bool escape_private_or_intermediate(const EscapeToken& token);

// The number the parameters start with (the n of ESC [ n ; m ~), 0 when there is none. It stops growing
// once it reaches 1000, which no key's number does, so that a long run of digits cannot overflow it.
int escape_first_number(const EscapeToken& token);

// A key map: which sequence stands for which key. `number` is the first parameter the sequence must
// carry, or one of the two rules below.
inline constexpr int16_t any_number = -1;   // the number is a modifier, and modifiers are not told apart
inline constexpr int16_t at_most_one = -2;  // no number, or 1 before a modifier ("1;5A" is Up with Ctrl)
struct SequenceKey {
    TokenKind form;  // csi, ss3 or linux_key
    uint8_t final;
    int16_t number;
    uint16_t code;
};

// The key a csi, ss3 or linux_key token stands for in `map`, 0 when it names none. Over-long sequences
// and those with a private marker or an intermediate byte are never keys.
uint16_t escape_key(std::span<const SequenceKey> map, const EscapeToken& token);

}  // namespace platform
