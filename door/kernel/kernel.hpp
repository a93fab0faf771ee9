// State of the session kernel, shared with the status line, hotkeys, chat and the second stage.
#pragma once

#include <cstdint>

#include "door/base/pass_state.hpp"
#include "door/base/upcalls.hpp"

// The marks of a pass that the layers below read (kernel_busy, next_minute, last_kernel_tick) are in
// door/base/pass_state.hpp; these are the kernel's own.
struct KernelState {
    // The inactivity time-out the passes last saw; one newly turned on counts from the pass that sees it.
    int16_t inactivity_timeout_seen = 0;
    // The caller has been warned that the inactivity time-out is near.
    bool inactivity_warned = false;
    // The last key came from the sysop's keyboard.
    bool last_key_local = false;
    // The status line was on at the last pass.
    bool status_enabled_seen = false;
    // The count of viewer arrivals (platform::video_viewer_arrivals) the status line was last drawn for.
    uint32_t viewer_arrivals_seen = 0;
};

// The program's one record of the kernel.
KernelState& kernel_state();

// Sends a kernel message: to text_display_hook when set, else door_disp_str.
void kernel_send_text(const char* text);

// Exit code for a kernel end: the default, or the custom errorlevel when errorlevel_custom is set.
uint8_t kernel_errorlevel(uint8_t default_code, uint8_t custom_code);

// The earliest calendar second at which a pass has work of its own to do (status refresh, the next
// minute, the inactivity warning or drop). A door that waits may sleep until then.
int32_t kernel_next_work_time();

// The kernel's next work with the caller's held key sequence: what a wait below the kernel hands the
// slice release. Start-up installs it as the source of next_work().
NextWork kernel_next_work();

// Back to the program-start state: no timeout seen, no warning given (pass_state_reset puts back the
// marks of door/base/pass_state.hpp).
void kernel_reset();
