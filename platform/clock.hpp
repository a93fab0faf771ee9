// The machine's two clocks: calendar seconds for session clocks, BIOS ticks for throttles and time-outs.
#pragma once

#include <cstdint>

namespace platform {

// Whole seconds of calendar time (seconds since 1970, local clock).
int32_t clock_seconds();

// Timer ticks since midnight at 1193180/65536 Hz (about 18.2 a second); drops back to 0 once a day, at
// midnight (of universal time on Linux: the count measures intervals, never the time of day).
uint32_t clock_ticks();

// Ticks in a whole day, the value at which clock_ticks() wraps.
inline constexpr uint32_t ticks_per_day = 1573040;

}  // namespace platform
