// Fuzz target for the escape-sequence tokenizer: any bytes, with the held sequence expiring now and then
// as a reader's timer would. The tokens must give back the input byte for byte, in order: nothing lost,
// nothing read twice (of a sequence longer than is kept, its start and its final byte).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/shared/escape_tokens.hpp"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    void expect(uint8_t byte) {
        if (position >= size || data[position] != byte) std::abort();
        ++position;
    }
};

void expect_introducer(Reader& input, platform::TokenKind kind) {
    if (kind == platform::TokenKind::text || kind == platform::TokenKind::control || kind == platform::TokenKind::cut)
        std::abort();
    input.expect(0x1B);
    if (kind == platform::TokenKind::csi || kind == platform::TokenKind::linux_key) input.expect('[');
    if (kind == platform::TokenKind::ss3) input.expect('O');
    if (kind == platform::TokenKind::linux_key) input.expect('[');
}

void check(Reader& input, const platform::EscapeTokens& tokens, size_t most) {
    if (tokens.count > most || tokens.count > tokens.tokens.size()) std::abort();
    for (uint8_t i = 0; i < tokens.count; ++i) {
        const platform::EscapeToken& token = tokens.tokens[i];
        const size_t start = input.position;
        if (token.kind == platform::TokenKind::text || token.kind == platform::TokenKind::control) {
            input.expect(token.final);
            if ((token.final < 0x20) != (token.kind == platform::TokenKind::control) || token.final == 0x1B)
                std::abort();
            continue;
        }
        const bool cut = token.kind == platform::TokenKind::cut;
        expect_introducer(input, cut ? token.cut_from : token.kind);
        for (uint8_t j = 0; j < token.byte_count; ++j) input.expect(token.bytes[j]);
        // Of an over-long sequence, the bytes past those kept are parameter or intermediate bytes.
        if (token.overlong) {
            if (token.byte_count != token.bytes.size()) std::abort();
            const size_t end = start + token.length - (cut ? 0 : 1);
            while (input.position < end) {
                if (input.position >= input.size || input.data[input.position] < 0x20 ||
                    input.data[input.position] > 0x3F)
                    std::abort();
                ++input.position;
            }
        }
        if (!cut) input.expect(token.final);
        if (input.position - start != token.length) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses how often the wait for more bytes runs out.
    const unsigned expire_every = data[0] % 8;
    Reader input{data + 1, size - 1};
    platform::EscapeTokenizer tokenizer;
    for (size_t i = 0; i < input.size; ++i) {
        check(input, platform::escape_tokenize(tokenizer, input.data[i]), 2);
        // The bytes read so far are in tokens, or held.
        if (input.position + platform::escape_pending_length(tokenizer) != i + 1) std::abort();
        if (expire_every != 0 && i % expire_every == 0) check(input, platform::escape_expire(tokenizer), 1);
    }
    check(input, platform::escape_expire(tokenizer), 1);
    if (platform::escape_pending(tokenizer) || input.position != input.size) std::abort();
    return 0;
}
