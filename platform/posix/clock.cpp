// The clocks from the real-time clock: calendar seconds, and BIOS-style ticks since midnight.
#include "platform/clock.hpp"

#include <ctime>

namespace platform {

namespace {

constexpr int64_t seconds_per_day = 86400;

}  // namespace

int32_t clock_seconds() { return int32_t(::time(nullptr)); }

uint32_t clock_ticks() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The count restarts at midnight of universal time. Nothing reads it as a time of day: the runtime
    // only measures intervals with it and takes a lower count for the restart, and for that any one
    // restart a day serves. Local midnight would tie the count to the time zone, whose reading costs
    // seven system calls at the first pass, before the caller's first screen.
    const int64_t second_of_day = (int64_t(now.tv_sec) % seconds_per_day + seconds_per_day) % seconds_per_day;
    uint64_t since_midnight_ns = uint64_t(second_of_day) * 1'000'000'000ull + uint64_t(now.tv_nsec);
    uint64_t ticks = since_midnight_ns / 1'000'000'000ull * 1193180 / 65536 +
                     (since_midnight_ns % 1'000'000'000ull) * 1193180 / 65536 / 1'000'000'000ull;
    return uint32_t(ticks % ticks_per_day);
}

}  // namespace platform
