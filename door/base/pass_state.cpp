// The kernel pass's marks that the layers under it read, and the output throttle they give.
#include "door/base/pass_state.hpp"

#include "platform/clock.hpp"
#include "platform/shared/lasting.hpp"

PassState& pass_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<PassState> state;
    return state.get();
}

namespace {

// Minimum BIOS ticks between two passes run from character output.
constexpr uint32_t throttle_ticks = 4;

}  // namespace

bool kernel_throttle_due() {
    const uint32_t ticks = platform::clock_ticks();
    // A count below the last one means the BIOS count restarted at midnight.
    return uint64_t(ticks) >= uint64_t(pass_state().last_kernel_tick) + throttle_ticks ||
           ticks < pass_state().last_kernel_tick;
}

void pass_state_reset() { pass_state() = {}; }
