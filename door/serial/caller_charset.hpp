// The character set of the caller's line for this session: chosen by the command line, by the kind of
// line, or by asking the caller's terminal before the first screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "door/serial/charset.hpp"

// The caller's character set; code page 437 until serial_settle_charset decides otherwise.
CallerCharset& caller_charset();
// What decided it, in a few words for the session's log line ("--charset", "a serial line", "the
// terminal's answer to the probe", ...).
const char*& caller_charset_reason();

// Where the bytes go that the caller typed while the probe waited: the caller's input, above the line,
// which the caller of serial_settle_charset names.
using TypedMeanwhile = void (*)(const uint8_t* bytes, size_t length);

// Decides the caller's character set once the line is open: --charset utf8 or cp437 as given; auto is
// code page 437 on a serial device and for a caller without ANSI, and otherwise the answer of the probe
// (see charset_probe.hpp). Keys the caller types meanwhile are kept for the door: once the set is
// decided, they are handed to `typed_meanwhile`, to be read in that set.
void serial_settle_charset(TypedMeanwhile typed_meanwhile);

// Translates a block for a UTF-8 caller's line, resuming where the last block ended (an AVATAR code
// may span two blocks). Code page 437 needs no translation: the front sends such bytes as they are.
EncodeProgress caller_charset_encode(const uint8_t* input, size_t length, uint8_t* output, size_t room);

// Forgets the decision and any state carried between blocks (a new session on the simulated machine).
void caller_charset_reset();
