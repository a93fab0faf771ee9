// The caller's bytes as the kernel takes them in: decoded from the caller's character set, cursor-key
// sequences made into extended keys, and every key handed to the dispatcher marked as the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads every byte waiting on the line (each counts as activity at `now`) and turns them into keys. A
// sequence left unfinished is held until more bytes come or escape_wait_ticks pass without any.
void caller_input_pass(int32_t now);

// Bytes that arrived from the caller but were read by someone else (the character-set probe).
void caller_input_feed(const uint8_t* bytes, size_t length);

// Whether a pass would find nothing here but what the line brings: no keys handed over from the
// probe waiting, no sequence held, input not held back for want of room.
bool caller_input_idle();

// -1 when nothing is held; otherwise how many milliseconds a held sequence may still wait for its rest.
int32_t caller_input_wait_ms();

// Forgets a held sequence and a half-read character (a new session on the simulated machine).
void caller_input_reset();
