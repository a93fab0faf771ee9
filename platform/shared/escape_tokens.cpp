// The tokenizer as one table: for each stage and each class of byte, what the byte does.
#include "platform/shared/escape_tokens.hpp"

#include <cstddef>

namespace platform {

namespace {

enum class ByteClass : uint8_t {
    control,       // 0x00-0x1F but ESC
    escape,        // 0x1B
    intermediate,  // 0x20-0x2F
    parameter,     // 0x30-0x3F
    bracket,       // '[': a final byte, but after ESC it opens a CSI and after ESC [ the Linux form
    letter_o,      // 'O': a final byte, but after ESC it opens an SS3
    final,         // 0x40-0x7E but '[' and 'O'
    del,           // 0x7F
    high,          // 0x80-0xFF
};
constexpr size_t class_count = 9;
constexpr size_t stage_count = 6;

enum class Action : uint8_t {
    emit,          // the byte is a token of its own
    start_escape,  // ESC: a sequence begins
    open_csi,      // ESC [
    open_ss3,      // ESC O
    open_linux,    // ESC [ [
    keep,          // a parameter or intermediate byte of the held sequence
    finish,        // the final byte: the held sequence is a token
    cut,           // the byte cannot belong to the held sequence: it is cut off, the byte read afresh
};

ByteClass class_of(uint8_t byte) {
    if (byte == 0x1B) return ByteClass::escape;
    if (byte < 0x20) return ByteClass::control;
    if (byte < 0x30) return ByteClass::intermediate;
    if (byte < 0x40) return ByteClass::parameter;
    if (byte == '[') return ByteClass::bracket;
    if (byte == 'O') return ByteClass::letter_o;
    if (byte < 0x7F) return ByteClass::final;
    if (byte == 0x7F) return ByteClass::del;
    return ByteClass::high;
}

using A = Action;
// Rows: the stages in TokenizerStage order. Columns: the byte classes in ByteClass order (control,
// escape, intermediate, parameter, bracket, letter_o, final, del, high).
constexpr std::array<std::array<Action, class_count>, stage_count> actions = {{
    {{A::emit, A::start_escape, A::emit, A::emit, A::emit, A::emit, A::emit, A::emit, A::emit}},    // ground
    {{A::cut, A::cut, A::finish, A::finish, A::open_csi, A::open_ss3, A::finish, A::cut, A::cut}},  // escape
    {{A::cut, A::cut, A::keep, A::keep, A::open_linux, A::finish, A::finish, A::cut, A::cut}},      // csi_start
    {{A::cut, A::cut, A::keep, A::keep, A::finish, A::finish, A::finish, A::cut, A::cut}},          // csi
    {{A::cut, A::cut, A::keep, A::keep, A::finish, A::finish, A::finish, A::cut, A::cut}},          // ss3
    {{A::cut, A::cut, A::finish, A::finish, A::finish, A::finish, A::finish, A::cut, A::cut}},      // linux_key
}};

// The token a held sequence becomes at its final byte.
constexpr std::array<TokenKind, stage_count> finished_kind = {
    TokenKind::text, TokenKind::escape, TokenKind::csi, TokenKind::csi, TokenKind::ss3, TokenKind::linux_key,
};

void push(EscapeTokens& out, const EscapeToken& token) {
    if (out.count < out.tokens.size()) out.tokens[out.count++] = token;
}

void start(EscapeTokenizer& tokenizer, TokenizerStage stage) {
    tokenizer.stage = stage;
    ++tokenizer.held.length;
}

void step(EscapeTokenizer& tokenizer, uint8_t byte, EscapeTokens& out) {
    EscapeToken& held = tokenizer.held;
    const ByteClass byte_class = class_of(byte);
    switch (actions[size_t(tokenizer.stage)][size_t(byte_class)]) {
        case Action::emit: {
            EscapeToken token;
            token.kind = byte_class == ByteClass::control ? TokenKind::control : TokenKind::text;
            token.final = byte;
            token.length = 1;
            push(out, token);
            return;
        }
        case Action::start_escape:
            held = EscapeToken{};
            return start(tokenizer, TokenizerStage::escape);
        case Action::open_csi:
            return start(tokenizer, TokenizerStage::csi_start);
        case Action::open_ss3:
            return start(tokenizer, TokenizerStage::ss3);
        case Action::open_linux:
            return start(tokenizer, TokenizerStage::linux_key);
        case Action::keep:
            if (held.byte_count < held.bytes.size()) {
                held.bytes[held.byte_count++] = byte;
            } else {
                held.overlong = true;
            }
            if (held.length < UINT32_MAX) ++held.length;
            tokenizer.stage = tokenizer.stage == TokenizerStage::csi_start ? TokenizerStage::csi : tokenizer.stage;
            return;
        case Action::finish:
            held.kind = finished_kind[size_t(tokenizer.stage)];
            held.final = byte;
            if (held.length < UINT32_MAX) ++held.length;
            push(out, held);
            tokenizer.stage = TokenizerStage::ground;
            return;
        case Action::cut: {
            const EscapeTokens cut = escape_expire(tokenizer);
            for (uint8_t i = 0; i < cut.count; ++i) push(out, cut.tokens[i]);
            return step(tokenizer, byte, out);
        }
    }
}

}  // namespace

EscapeTokens escape_tokenize(EscapeTokenizer& tokenizer, uint8_t byte) {
    EscapeTokens out;
    step(tokenizer, byte, out);
    return out;
}

bool escape_pending(const EscapeTokenizer& tokenizer) { return tokenizer.stage != TokenizerStage::ground; }

uint32_t escape_pending_length(const EscapeTokenizer& tokenizer) {
    return escape_pending(tokenizer) ? tokenizer.held.length : 0;
}

EscapeTokens escape_expire(EscapeTokenizer& tokenizer) {
    EscapeTokens out;
    if (!escape_pending(tokenizer)) return out;
    EscapeToken token = tokenizer.held;
    token.kind = TokenKind::cut;
    token.cut_from = finished_kind[size_t(tokenizer.stage)];
    token.final = 0;
    push(out, token);
    tokenizer.stage = TokenizerStage::ground;
    return out;
}

bool escape_private_or_intermediate(const EscapeToken& token) {
    for (uint8_t i = 0; i < token.byte_count; ++i) {
        const uint8_t byte = token.bytes[i];
        if (byte < 0x30 || (byte >= '<' && byte <= '?')) return true;
    }
    return false;
}

int escape_first_number(const EscapeToken& token) {
    int number = 0;
    for (uint8_t i = 0; i < token.byte_count; ++i) {
        const uint8_t byte = token.bytes[i];
        if (byte < '0' || byte > '9') break;
        if (number < 1000) number = number * 10 + (byte - '0');
    }
    return number;
}

uint16_t escape_key(std::span<const SequenceKey> map, const EscapeToken& token) {
    if (token.overlong || escape_private_or_intermediate(token)) return 0;
    const int number = escape_first_number(token);
    for (const SequenceKey& entry : map) {
        if (entry.form != token.kind || entry.final != token.final) continue;
        const bool matches =
            entry.number == any_number || (entry.number == at_most_one && number <= 1) || entry.number == number;
        if (matches) return entry.code;
    }
    return 0;
}

}  // namespace platform
