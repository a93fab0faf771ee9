// What every module of the runtime needs to know about the session: whether the runtime has started,
// when the session began, the time and speed it began with; and the way to end the program when it
// cannot go on.
#pragma once

#include <cstdint>

struct SessionState {
    bool runtime_started = false;
    int32_t session_start_time = 0;
    // Set by the second stage of start-up, read by the exit.
    int16_t time_left_at_start = 0;
    uint32_t session_bps = 0;
};

// The program's one record of the session.
SessionState& session_state();

// Ends the program with a critical error: "Critical Error [Portcullis]: " + reason, then a newline of
// its own, on standard output; the same on standard error and in the log (BBSes send a door's standard
// output to /dev/null and keep its standard error); exit code critical_errorlevel. A `detail` (what was
// tried and why it failed) follows the reason on a line of its own, and after it on the log's one line.
[[noreturn]] void door_critical_error(const char* reason, const char* detail = nullptr);

// Back to the program-start state: no session started.
void session_state_reset();
