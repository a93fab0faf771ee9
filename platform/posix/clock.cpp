// The clocks from the real-time clock: calendar seconds, and BIOS-style ticks since local midnight.
#include "platform/clock.hpp"

#include <ctime>

namespace platform {

int32_t clock_seconds() { return int32_t(::time(nullptr)); }

uint32_t clock_ticks() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    tm local{};
    ::localtime_r(&seconds, &local);
    // Nanoseconds since local midnight, turned into ticks of 65536/1193180 s without floating point.
    uint64_t since_midnight_ns =
        (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) * 1'000'000'000ull +
        uint64_t(now.tv_nsec);
    uint64_t ticks = since_midnight_ns / 1'000'000'000ull * 1193180 / 65536 +
                     (since_midnight_ns % 1'000'000'000ull) * 1193180 / 65536 / 1'000'000'000ull;
    return uint32_t(ticks % ticks_per_day);
}

}  // namespace platform
