// When a door that waits for its line must be awake again for work of the layers above the line: the
// kernel's next work and the rest of a key sequence the caller began. The line's waits and the key wait
// sit below the kernel and never call up to ask; start-up installs the kernel's answer here, and they
// hand what it says to the slice release.
#pragma once

#include <cstdint>

struct NextWork {
    // The earliest calendar second at which a kernel pass has work of its own (INT32_MAX: none).
    int32_t at_second = INT32_MAX;
    // -1 when no key sequence is held; otherwise how many milliseconds it may still wait for its rest.
    int32_t within_ms = -1;
};

using NextWorkSource = NextWork (*)();

// The source every later next_work() asks; nullptr takes it away.
void next_work_source_install(NextWorkSource source);

// What the installed source says now; with none installed, no work is due above the line and a wait
// lasts until input, room on the line or a signal.
NextWork next_work();
