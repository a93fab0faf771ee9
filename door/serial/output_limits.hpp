// How long the door may wait for a caller's line to take its output. A line that takes nothing for as
// long as the caller may sit idle (or has time left, if that is shorter) counts as lost, like a dropped
// carrier. Once the session is ending for a reason that must not wait on the caller (the sysop's
// hang-up, the time limit, a termination signal), held output gets a short grace and is then dropped.
#pragma once

#include <cstdint>

// The grace that held output gets once the session is ending for one of those reasons.
inline constexpr uint32_t ending_output_grace_ms = 500;

// The session is ending: output that has not left within `grace_ms` from now is dropped, and so is
// output offered after that. A second call never lengthens the grace already given.
void serial_end_output_within(uint32_t grace_ms);

// Whether held output has been dropped for good (past the grace, or after a termination signal).
bool serial_output_dropped();

// Called by a sender that found no room, after its kernel pass: whether it must stop waiting and
// drop the rest of what it was sending. Drops held output, or declares the line lost, as the case is.
bool serial_stop_waiting_for_room();

// Waits blocked for room while the grace runs (the sender's wait, once the session is ending); false
// when no grace runs.
bool serial_wait_within_grace();

// Declares the line lost when held output has stood still past the limit; true when it did (or had).
bool serial_output_stalled_past_limit();

// The calendar second at which held output that keeps standing still counts as lost (INT32_MAX when no
// output is held or no limit applies), so that a door that waits wakes for it.
int32_t serial_output_limit_time();

// Before the line is closed or hung up: held output may still leave until the grace ends (if one
// runs), then what is left is dropped, so that neither the drain nor the close waits past it.
void serial_finish_output_within_grace();

// Back to the program-start state: no grace running, no output dropped.
void serial_output_limits_reset();
