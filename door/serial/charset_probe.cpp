// Reading the terminal's answer to the character-set probe out of the caller's input.
#include "door/serial/charset_probe.hpp"
#include "platform/shared/control_bytes.hpp"

namespace {

// Once `kept` is full, later bytes are dropped and the count stays at `room`, so the earliest
// typing survives.
void keep(uint8_t byte, uint8_t* kept, size_t room, size_t& kept_length) {
    if (kept_length < room) kept[kept_length++] = byte;
}

void keep_candidate(ProbeAnswerScanner& scanner, uint8_t* kept, size_t room, size_t& kept_length) {
    for (uint8_t i = 0; i < scanner.candidate_length; ++i) keep(scanner.candidate[i], kept, room, kept_length);
    scanner.candidate_length = 0;
}

// Whether the candidate with `byte` after it can still become ESC [ digits ; digits R.
bool extends_answer(const ProbeAnswerScanner& scanner, uint8_t byte) {
    const uint8_t length = scanner.candidate_length;
    if (length == 0) return byte == control_byte::escape;
    if (length == 1) return byte == '[';
    // A full candidate refuses even an R, which keeps the append in probe_scan inside the array.
    if (length >= scanner.candidate.size()) return false;
    bool semicolon_seen = false;
    uint8_t digits_since_mark = 0;
    for (uint8_t i = 2; i < length; ++i) {
        if (scanner.candidate[i] == ';') {
            semicolon_seen = true;
            digits_since_mark = 0;
        } else {
            ++digits_since_mark;
        }
    }
    if (byte >= '0' && byte <= '9') return true;
    // Both numbers need a digit: ESC [ 1 ; 4 R passes, while ESC [ ; and ESC [ 1 R fail.
    if (byte == ';') return !semicolon_seen && digits_since_mark > 0;
    if (byte == 'R') return semicolon_seen && digits_since_mark > 0;
    return false;
}

int answer_column(const ProbeAnswerScanner& scanner) {
    int column = 0;
    bool after_semicolon = false;
    for (uint8_t i = 2; i < scanner.candidate_length; ++i) {
        const uint8_t byte = scanner.candidate[i];
        if (byte == ';') {
            after_semicolon = true;
        } else if (after_semicolon && byte >= '0' && byte <= '9' && column < 1000) {
            // For ESC [ 24 ; 80 R the column goes 0, 8, 80. Digits stop counting once it reaches
            // 1000, so it never exceeds 9999.
            column = column * 10 + (byte - '0');
        }
    }
    return column;
}

}  // namespace

void probe_scan(ProbeAnswerScanner& scanner, uint8_t byte, uint8_t* kept, size_t room, size_t& kept_length) {
    // After the first answer every byte is typing, even a second report.
    if (scanner.column) {
        keep(byte, kept, room, kept_length);
        return;
    }
    if (!extends_answer(scanner, byte)) {
        // Not the answer after all: what was held is typing, and this byte may start the answer anew.
        keep_candidate(scanner, kept, room, kept_length);
        // An ESC falls through to open a new candidate: in ESC ESC [ 1 ; 2 R the first ESC is kept
        // and the rest still gives column 2.
        if (byte != control_byte::escape) {
            keep(byte, kept, room, kept_length);
            return;
        }
    }
    scanner.candidate[scanner.candidate_length++] = byte;
    if (byte == 'R') {
        scanner.column = answer_column(scanner);
        // Drops the answer's bytes, so a later probe_scan_give_up adds none of them to the typing.
        scanner.candidate_length = 0;
    }
}

// Without this call a lone Esc key, held as a possible start, would be lost.
void probe_scan_give_up(ProbeAnswerScanner& scanner, uint8_t* kept, size_t room, size_t& kept_length) {
    keep_candidate(scanner, kept, room, kept_length);
}
