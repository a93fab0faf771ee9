// Screens held for a slow caller: whether a screen the door has drawn but not yet handed to the system
// may give way to the next one, and what of it must still be sent. Pure: it reads the wire bytes (after
// the character set and the telnet layer) and never touches the line.
//
// A screen may give way when it is nothing but display that the next screen's clear wipes out: text,
// CR, LF, BS, NUL and the form feed, ANSI's colours, cursor places and moves and erases (ESC [ ... with
// the final m, H, f, A, B, C, D, J or K and no private marker or intermediate byte), and AVATAR's
// colours, blink, cursor moves and places, clear to end of line and character repeats. Anything else
// (a telnet command, a mode set, a bell, a tab, any other sequence) keeps the screen whole, as does a
// sequence left unfinished at its end. Of a screen that gives way only its colour codes since the last
// full reset remain, so that the next screen's clear meets the colours it would have met.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// The bytes that stand for a superseded screen, or nothing when the screen must be sent whole. `telnet`:
// the bytes are a telnet stream (0xFF doubled, commands as IAC and a byte).
std::optional<std::vector<uint8_t>> superseded_screen_remains(std::span<const uint8_t> screen, bool telnet);

// Whether the output before a screen's start (its last bytes, up to a few dozen) ends between two
// sequences: a screen after a sequence left unfinished never gives way, since the terminal would read
// the next bytes as that sequence's end. Unsure answers are false.
bool display_ends_complete(std::span<const uint8_t> tail, bool telnet);

// How many of the last bytes before a screen's start display_ends_complete needs to look at.
inline constexpr size_t display_tail_bytes = 32;

}  // namespace platform
