// The clocks from the system's monotonic clock, which a change of the date or time does not move:
// seconds, and BIOS-style ticks that wrap once a day.
#include "platform/clock.hpp"

#include <ctime>

namespace platform {

namespace {

constexpr int64_t seconds_per_day = 86400;

timespec monotonic_now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

}  // namespace

int32_t clock_seconds() { return int32_t(monotonic_now().tv_sec); }

uint32_t clock_ticks() {
    const timespec now = monotonic_now();
    // The count restarts once a day of the clock's own count. Nothing reads it as a time of day: the
    // runtime only measures intervals with it and takes a lower count for the restart, and for that any
    // one restart a day serves.
    const int64_t second_of_day = (int64_t(now.tv_sec) % seconds_per_day + seconds_per_day) % seconds_per_day;
    uint64_t since_restart_ns = uint64_t(second_of_day) * 1'000'000'000ull + uint64_t(now.tv_nsec);
    uint64_t ticks = since_restart_ns / 1'000'000'000ull * 1193180 / 65536 +
                     (since_restart_ns % 1'000'000'000ull) * 1193180 / 65536 / 1'000'000'000ull;
    return uint32_t(ticks % ticks_per_day);
}

}  // namespace platform
