// What the layers under the top of the runtime call up to, installed by the top: a kernel pass, the
// session's start-up (run by the first operation when the door has not called it), the session's end,
// and the kernel's next work. The lower layers never include the modules that define these; the top
// installs them at start-up and at every reset (door_wire_layers), and a static start in the façade's
// wiring installs them before the program's main runs.
#pragma once

#include <cstdint>

struct NextWork {
    // The earliest calendar second at which a kernel pass has work of its own (INT32_MAX: none).
    int32_t at_second = INT32_MAX;
    // -1 when no key sequence is held; otherwise how many milliseconds it may still wait for its rest.
    int32_t within_ms = -1;
};

using NextWorkSource = NextWork (*)();

// The calls up, as the top installs them. The end never returns.
struct Upcalls {
    void (*start)() = nullptr;
    void (*kernel_pass)() = nullptr;
    void (*end)(int16_t errorlevel, uint8_t hang_up) = nullptr;
    NextWorkSource next_work = nullptr;
};

void upcalls_install(const Upcalls& upcalls);
// Replaces the source of next_work() alone; nullptr takes it away.
void next_work_source_install(NextWorkSource source);

// Starts the session unless it has started (runtime_started).
void upcall_start_if_needed();
// One kernel pass.
void upcall_kernel_pass();
// Ends the session with the errorlevel, hanging up when `hang_up` is nonzero.
[[noreturn]] void upcall_end(int16_t errorlevel, uint8_t hang_up);

// When a door that waits for its line must be awake again for work of the layers above the line (the
// kernel's next work and the rest of a key sequence the caller began): what the installed source says
// now. With none installed, no work is due above the line and a wait lasts until input, room on the
// line or a signal.
NextWork next_work();
