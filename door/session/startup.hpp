// Runtime start-up state shared by start-up, the drop-file readers and the exit path.
#pragma once

#include <cstdint>

#include "door/base/session_state.hpp"

inline constexpr int dropfile_line_count = 25;
inline constexpr int dropfile_line_size = 81;

struct StartupState {
    char* dropfile_lines[dropfile_line_count] = {};  // 81-byte buffers, start-up to exit
};

// The program's one record of start-up.
StartupState& startup_state();

// The exit handler registered by the second stage; runs door_exit(6, 0) while a session is open.
void door_pre_exit();

// The session's lines in the log (session_events.cpp): where they go (--log), the start once the session
// is up, the end once it is over (through door_exit with its errorlevel, or through the program's own end).
void session_log_destination();
void session_log_start();
void session_log_end(int16_t errorlevel, bool through_door_exit);

// Back to the program-start state of start-up, exit and the session's log lines: the drop file's lines
// released, no exit under way, the start not logged.
void startup_reset();
void exit_reset();
void session_events_reset();
