// The probe that tells a UTF-8 terminal from a code page 437 one: the door sends, at the start of a
// line, one character that UTF-8 encodes in three bytes (a box-drawing line), then asks for the cursor
// position. A UTF-8 terminal shows one glyph and answers column 2; a code page 437 terminal shows three
// and answers column 4. What counts is what the terminal shows, so a BBS that translates in between
// (code page 437 to UTF-8 for its caller) is measured correctly as wanting code page 437.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/shared/escape_tokens.hpp"

// The bytes of the probe: carriage return, U+2500 in UTF-8, the cursor position request.
inline constexpr std::string_view charset_probe_request = "\r\xE2\x94\x80\x1B[6n";
// The erasure of the probe: back to the start of the line and clear it.
inline constexpr std::string_view charset_probe_erase = "\r\x1B[K";
// The column a UTF-8 terminal's answer gives.
inline constexpr int charset_probe_utf8_column = 2;

// Picks the cursor position report (ESC [ row ; column R) out of the caller's bytes, whatever way they
// were split, and keeps every other byte (keys typed during the probe) in order. Pure.
struct ProbeAnswerScanner {
    platform::EscapeTokenizer tokens;
    // The bytes of the sequence the tokenizer holds, which may be the answer. A longer one cannot be
    // (the tokenizer keeps 16 parameter bytes) and is kept as typing as it comes.
    std::array<uint8_t, 20> held{};
    uint8_t held_length = 0;
    bool passing = false;       // inside such a longer sequence
    std::optional<int> column;  // the answer's column once it has come
};

// Feeds one byte. Bytes that turn out not to be the answer are appended to `kept` (up to its room; the
// count written is added to kept_length).
void probe_scan(ProbeAnswerScanner& scanner, uint8_t byte, uint8_t* kept, size_t room, size_t& kept_length);

// The probe's end without an answer: bytes held as a possible start of it are kept as they are.
void probe_scan_give_up(ProbeAnswerScanner& scanner, uint8_t* kept, size_t room, size_t& kept_length);
