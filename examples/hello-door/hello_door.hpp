// The hello door: a small door of its own on the Portcullis runtime, for door authors to start from.
#pragma once

#include <cstdint>

namespace hello_door {

// What the door tells the BBS when the caller has answered: the BBS's door menu may branch on it.
// The runtime's own ends use 1 to 5 (carrier lost, sysop hang-up, time up, inactivity, back to the
// BBS), so the door's answers start above them.
inline constexpr int16_t errorlevel_tea = 10;
inline constexpr int16_t errorlevel_coffee = 11;

// The most minutes the door gives away in one session, so a caller cannot stay for ever.
inline constexpr int16_t extra_minutes_maximum = 5;

}  // namespace hello_door

// Greets the caller, asks one question on a light bar and ends the session with the answer's
// errorlevel. Never returns: every way out goes through door_exit.
[[noreturn]] void hello_door_main();
