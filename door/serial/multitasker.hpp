// Multitasker detection and giving the time slice away while the door waits.
#pragma once

#include <cstdint>

enum class MultitaskerKind : uint8_t { none = 0, desqview = 1, windows = 2, os2 = 3 };

extern MultitaskerKind multitasker_kind;

void multitasker_detect();
void multitasker_release_slice();
// Gives the slice away for a wait with a deadline of its own outside the kernel (the probe of the
// caller's character set): until input, a signal or longest_ms, whatever the kernel's next work.
void multitasker_release_slice_within(int32_t longest_ms);

// Back to the program-start state: no multitasker detected.
void multitasker_reset();
