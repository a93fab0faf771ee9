// What the layers under the kernel know of its passes: whether one is running, when the caller's next
// minute is taken, and the tick the last one ended at. The kernel keeps these up to date; the line's
// output limits, the output paths' throttle, the shell and chat read them (the last two move the minute).
#pragma once

#include <cstdint>

struct PassState {
    // True while a kernel pass runs, also while a wait inside it (a full transmit side) holds it up.
    bool kernel_busy = false;
    // The calendar second at which the pass takes the next minute of the caller's time.
    int32_t next_minute = 0;
    // The BIOS tick at which the last pass ended.
    uint32_t last_kernel_tick = 0;
};

// The program's one record of the passes.
PassState& pass_state();

// Whether door_putch's throttle allows a pass now (4 ticks since the last, or midnight passed).
bool kernel_throttle_due();

// Back to the program-start state: no pass running, the minute and the last pass at 0.
void pass_state_reset();
