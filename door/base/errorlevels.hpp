// The exit codes the runtime ends a session with on its own, unless the application set its own
// (errorlevel_custom and the errorlevel_* fields of the session record), and the hang-up argument of
// door_exit. A BBS's batch file or door menu tells these apart to know how the caller left.
#pragma once

#include <cstdint>

namespace errorlevel {
inline constexpr uint8_t normal = 0;         // the door ended the session itself
inline constexpr uint8_t carrier_lost = 1;   // the caller's line went away
inline constexpr uint8_t sysop_hang_up = 2;  // the sysop's hang-up key
inline constexpr uint8_t time_used_up = 3;   // the caller's time for the session ran out
inline constexpr uint8_t inactivity = 4;     // nobody typed for the inactivity time-out
inline constexpr uint8_t drop_to_bbs = 5;    // the sysop's key that hands the caller back at once
inline constexpr uint8_t program_ended = 6;  // the program ended through its own exit, a session open
}  // namespace errorlevel

// door_exit's second argument.
inline constexpr uint8_t exit_keep_line = 0;  // the BBS gets the caller back on the line
inline constexpr uint8_t exit_hang_up = 1;    // the runtime drops DTR and waits for the carrier to go
