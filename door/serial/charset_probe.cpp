// Reading the terminal's answer to the character-set probe out of the caller's input.
#include "door/serial/charset_probe.hpp"

#include <algorithm>
#include <tuple>

namespace {

// Once `kept` is full, later bytes are dropped and the count stays at `room`, so the earliest
// typing survives.
void keep(uint8_t byte, uint8_t* kept, size_t room, size_t& kept_length) {
    if (kept_length < room) kept[kept_length++] = byte;
}

// ESC [ digits ; digits R, and its column.
std::optional<int> answer_column(const platform::EscapeToken& token) {
    if (token.kind != platform::TokenKind::csi || token.final != 'R' || token.overlong) return std::nullopt;
    int column = 0;
    uint8_t semicolons = 0;
    uint8_t digits_since_mark = 0;
    for (uint8_t i = 0; i < token.byte_count; ++i) {
        const uint8_t byte = token.bytes[i];
        if (byte == ';') {
            if (++semicolons > 1 || digits_since_mark == 0) return std::nullopt;
            digits_since_mark = 0;
        } else if (byte >= '0' && byte <= '9') {
            ++digits_since_mark;
            if (semicolons == 1 && column < 1000) column = column * 10 + (byte - '0');
        } else {
            return std::nullopt;
        }
    }
    if (semicolons != 1 || digits_since_mark == 0) return std::nullopt;
    return column;
}

}  // namespace

void probe_scan(ProbeAnswerScanner& scanner, uint8_t byte, uint8_t* kept, size_t room, size_t& kept_length) {
    if (scanner.column) {
        keep(byte, kept, room, kept_length);
        return;
    }
    const platform::EscapeTokens tokens = platform::escape_tokenize(scanner.tokens, byte);
    const uint32_t pending = platform::escape_pending_length(scanner.tokens);
    if (scanner.passing) {
        // Inside a sequence too long to be the answer: its bytes are typing as they come. A byte that
        // ends it and starts another (an ESC) is held as that one's start.
        scanner.passing = pending > 1;
        if (pending == 1) {
            scanner.held[0] = byte;
            scanner.held_length = 1;
        } else {
            keep(byte, kept, room, kept_length);
        }
        return;
    }
    // The answer ends with its final byte, which completes nothing else: the held bytes were its start.
    if (tokens.count == 1) {
        if (const std::optional<int> column = answer_column(tokens.tokens[0]); column) {
            scanner.column = column;
            scanner.held_length = 0;
            return;
        }
    }
    // Of the held bytes and this one, those the tokenizer still holds (the last `pending`) may yet be the
    // answer; the ones before them are typing.
    std::array<uint8_t, std::tuple_size_v<decltype(scanner.held)> + 1> bytes{};
    std::copy_n(scanner.held.begin(), scanner.held_length, bytes.begin());
    const size_t count = size_t(scanner.held_length) + 1;
    bytes[count - 1] = byte;
    const size_t typed = pending >= count ? 0 : count - pending;
    if (pending > scanner.held.size()) {
        scanner.passing = true;
        for (size_t i = 0; i < count; ++i) keep(bytes[i], kept, room, kept_length);
        scanner.held_length = 0;
        return;
    }
    for (size_t i = 0; i < typed; ++i) keep(bytes[i], kept, room, kept_length);
    std::copy(bytes.begin() + std::ptrdiff_t(typed), bytes.begin() + std::ptrdiff_t(count), scanner.held.begin());
    scanner.held_length = uint8_t(count - typed);
}

void probe_scan_give_up(ProbeAnswerScanner& scanner, uint8_t* kept, size_t room, size_t& kept_length) {
    for (uint8_t i = 0; i < scanner.held_length; ++i) keep(scanner.held[i], kept, room, kept_length);
    scanner.held_length = 0;
    scanner.passing = false;
}
