// The machine's two clocks for measuring time: seconds for the session's clocks, BIOS ticks for
// throttles and time-outs. Both count on a clock that only moves forward at the pace of real time, so
// that a change of the system's date or time (by hand, or by time synchronisation) never charges the
// caller minutes, drops an active caller or stretches a time-out. Dates and times that are shown or
// written (the log's stamps, file times) are read from the calendar where they are written.
#pragma once

#include <cstdint>

namespace platform {

// Whole seconds since an arbitrary start that does not change while the program runs; only differences
// mean anything.
int32_t clock_seconds();

// Timer ticks at 1193180/65536 Hz (about 18.2 a second) on the same clock; drops back to 0 once a day
// (the count measures intervals, never the time of day).
uint32_t clock_ticks();

// Ticks in a whole day, the value at which clock_ticks() wraps.
inline constexpr uint32_t ticks_per_day = 1573040;

}  // namespace platform
