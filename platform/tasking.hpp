// Answers about the environment the door runs in, and giving the processor away while the door waits.
#pragma once

#include <cstdint>

namespace platform {

// DOS version check: the major version number (10 or more means an OS/2 DOS session).
uint8_t tasking_dos_major_version();

// The answer (AL) to the set-date call with the DESQview signature; 0xFF means no DESQview.
uint8_t tasking_desqview_answer();

// The answer (AL) to the Windows enhanced-mode installation check; 0x00 or 0x80 means none.
uint8_t tasking_windows_answer();

// Which release call the door makes.
enum class ReleaseCall : uint8_t { dos_idle, desqview_pause, windows_release };

// Gives the rest of the slice away. Pending output is flushed (the caller's line and the sysop's
// screen), then the door sleeps until input arrives on either side, room opens for pending output, a
// signal arrives, or the calendar clock reaches wake_at_seconds (the next moment the session kernel has
// work to do). A wake_at_seconds in the past returns at once. A longest_wait_ms of 0 or more caps the
// sleep (the caller's line holds the start of a key sequence whose rest may still come).
void tasking_release_slice(ReleaseCall call, int32_t wake_at_seconds, int32_t longest_wait_ms = -1);

// Whether the door takes the caller's input now. While it is held (the door's key queue is full), a
// release does not wake for received bytes, which the door would leave where they are, but only for the
// caller hanging up and the other reasons above; the bytes wait on the line until the door takes input
// again.
void tasking_hold_input(bool held);

}  // namespace platform
