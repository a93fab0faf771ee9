// The escape-sequence tokenizer the three key readers stand on: byte scripts and the tokens they give,
// and the key-map matching rules.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/shared/escape_tokens.hpp"

namespace {

using platform::EscapeToken;
using platform::TokenKind;

std::string kind_name(TokenKind kind) {
    switch (kind) {
        case TokenKind::escape:
            return "ESC";
        case TokenKind::csi:
            return "CSI";
        case TokenKind::ss3:
            return "SS3";
        case TokenKind::linux_key:
            return "LNX";
        default:
            return "?";
    }
}

std::string byte_name(uint8_t byte) {
    if (byte < 0x20) return std::string("^") + char(byte + 0x40);
    if (byte < 0x7F) return std::string("'") + char(byte) + "'";
    static const char hex[] = "0123456789ABCDEF";
    return std::string("x") + hex[byte >> 4] + hex[byte & 15];
}

// One token as text: 'a' and xB0 for text, ^M for a control, ESC[h] for ESC and a byte, CSI[1;5]A and
// SS3[]P for sequences (their parameter and intermediate bytes in the brackets, "…" after them when
// more came than are kept), LNX[]A for the Linux form, CUT CSI[1] for a sequence broken off.
std::string describe(const EscapeToken& token) {
    const std::string kept(token.bytes.begin(), token.bytes.begin() + token.byte_count);
    const std::string body = "[" + kept + (token.overlong ? "…" : "") + "]";
    switch (token.kind) {
        case TokenKind::text:
        case TokenKind::control:
            return byte_name(token.final);
        case TokenKind::escape:
            return "ESC[" + std::string(1, char(token.final)) + "]";
        case TokenKind::cut:
            return "CUT " + kind_name(token.cut_from) + (token.cut_from == TokenKind::escape ? "" : body);
        default:
            return kind_name(token.kind) + body + char(token.final);
    }
}

struct Script {
    std::string_view name;
    std::string bytes;
    bool expire;  // the wait for more runs out after the bytes
    std::string tokens;
};

// Feeds a script a byte at a time. Every byte fed is either in a token or still held: the tokens'
// lengths and what is pending add up to the bytes fed after each one.
std::string run(const Script& script) {
    platform::EscapeTokenizer tokenizer;
    std::string out;
    uint32_t fed = 0, in_tokens = 0;
    const auto take = [&](const platform::EscapeTokens& tokens) {
        EXPECT_LE(tokens.count, tokens.tokens.size());
        for (uint8_t i = 0; i < tokens.count; ++i) {
            out += (out.empty() ? "" : ", ") + describe(tokens.tokens[i]);
            in_tokens += tokens.tokens[i].length;
        }
    };
    for (char byte : script.bytes) {
        take(platform::escape_tokenize(tokenizer, uint8_t(byte)));
        ++fed;
        EXPECT_EQ(in_tokens + platform::escape_pending_length(tokenizer), fed) << "after byte " << fed;
    }
    if (script.expire) {
        take(platform::escape_expire(tokenizer));
        EXPECT_FALSE(platform::escape_pending(tokenizer));
        EXPECT_EQ(in_tokens, fed);
    }
    return out;
}

TEST(EscapeTokens, ByteScripts) {
    const std::string sixteen(16, '1');
    const Script scripts[] = {
        // Bytes outside any sequence.
        {"text and controls", std::string("a \r\0\x7F\xB0", 6), false, "'a', ' ', ^M, ^@, x7F, xB0"},
        // ESC and one byte.
        {"ESC and a letter, a digit, punctuation",
         "\x1bh\x1b"
         "1\x1b!",
         false, "ESC[h], ESC[1], ESC[!]"},
        {"lone ESC once the wait is over", "\x1b", true, "CUT ESC"},
        {"lone ESC still held", "\x1b", false, ""},
        {"two ESCs", "\x1b\x1b", true, "CUT ESC, CUT ESC"},
        {"ESC and a control", "\x1b\r", false, "CUT ESC, ^M"},
        {"ESC and DEL", "\x1b\x7F", false, "CUT ESC, x7F"},
        {"ESC and a byte past ASCII", "\x1b\xC3", false, "CUT ESC, xC3"},
        // Control sequences.
        {"cursor key", "\x1b[A", false, "CSI[]A"},
        {"with a modifier", "\x1b[1;5A", false, "CSI[1;5]A"},
        {"editing key", "\x1b[3;2~", false, "CSI[3;2]~"},
        {"private report", "\x1b[?1;2c", false, "CSI[?1;2]c"},
        {"cursor position report", "\x1b[12;40R", false, "CSI[12;40]R"},
        {"intermediate byte", "\x1b[2 q", false, "CSI[2 ]q"},
        {"bracket after parameters is a final", "\x1b[1[", false, "CSI[1]["},
        {"sixteen parameter bytes are kept", "\x1b[" + sixteen + "~", false, "CSI[" + sixteen + "]~"},
        {"more are marked and the sequence read to its end", "\x1b[" + sixteen + "11~x", false,
         "CSI[" + sixteen + "…]~, 'x'"},
        // SS3 and the Linux console's form.
        {"SS3", "\x1bOP", false, "SS3[]P"},
        {"SS3 with a modifier", "\x1bO5A", false, "SS3[5]A"},
        {"SS3 and a bracket", "\x1bO[", false, "SS3[]["},
        {"Linux console F1", "\x1b[[A", false, "LNX[]A"},
        // Sequences broken off.
        {"bare CSI after the wait", "\x1b[", true, "CUT CSI[]"},
        {"bare SS3 after the wait", "\x1bO", true, "CUT SS3[]"},
        {"unfinished CSI after the wait", "\x1b[1;", true, "CUT CSI[1;]"},
        {"a control cuts a CSI", "\x1b[1\r", false, "CUT CSI[1], ^M"},
        {"ESC cuts a CSI and starts anew", "\x1b[1\x1b[B", false, "CUT CSI[1], CSI[]B"},
        {"DEL cuts a CSI", "\x1b[2\x7F", false, "CUT CSI[2], x7F"},
        {"a byte past ASCII cuts a CSI", "\x1b[2\xB0", false, "CUT CSI[2], xB0"},
        {"a control cuts the Linux form", "\x1b[[\t", false, "CUT LNX[], ^I"},
        {"an over-long sequence cut", "\x1b[" + sixteen + "1\r", false, "CUT CSI[" + sixteen + "…], ^M"},
        {"typing between sequences", "x\x1b[Ay\x1bOPz", false, "'x', CSI[]A, 'y', SS3[]P, 'z'"},
    };
    for (const Script& script : scripts) EXPECT_EQ(run(script), script.tokens) << script.name;
}

TEST(EscapeTokens, KeyMapsMatchFormFinalAndNumber) {
    using platform::SequenceKey;
    const SequenceKey map[] = {
        {TokenKind::csi, 'A', platform::at_most_one, 1},
        {TokenKind::csi, '~', 3, 2},
        {TokenKind::ss3, 'A', platform::any_number, 3},
        {TokenKind::linux_key, 'A', platform::any_number, 4},
    };
    const auto key_of = [&map](std::string_view bytes) {
        platform::EscapeTokenizer tokenizer;
        platform::EscapeTokens tokens;
        for (char byte : bytes) tokens = platform::escape_tokenize(tokenizer, uint8_t(byte));
        EXPECT_EQ(tokens.count, 1) << bytes;
        return platform::escape_key(map, tokens.tokens[0]);
    };
    const struct {
        std::string_view bytes;
        uint16_t key;
    } cases[] = {
        {"\x1b[A", 1},
        {"\x1b[1;5A", 1},
        {"\x1b[2;5A", 0},
        {"\x1b[3~", 2},
        {"\x1b[3;5~", 2},
        {"\x1b[03~", 2},
        {"\x1b[4~", 0},
        {"\x1b[~", 0},
        {"\x1bOA", 3},
        {"\x1bO5A", 3},
        {"\x1b[[A", 4},
        {"\x1b[?3~", 0},
        {"\x1b[3 ~", 0},
        {"\x1b[B", 0},
        {"\x1bOB", 0},
        {"\x1b[00000000000000003~", 0},  // over-long: seventeen parameter bytes
        {"\x1b[99999999993~", 0},        // the number stops growing, and names no key
    };
    for (const auto& c : cases) EXPECT_EQ(key_of(c.bytes), c.key) << c.bytes;
}

}  // namespace
