// Multitasker detection and giving the time slice away while the door waits.
#pragma once

#include <cstdint>

#include "door/base/upcalls.hpp"

enum class MultitaskerKind : uint8_t { none = 0, desqview = 1, windows = 2, os2 = 3 };

MultitaskerKind& multitasker_kind();

void multitasker_detect();
// Gives the slice away until input arrives, the line has room, a signal comes, or the deadline the
// caller hands down: `until.at_second` (calendar seconds) or `until.within_ms` from now, whichever is
// first. A wait for the kernel's work passes next_work(); a wait with a deadline of its own passes that.
void multitasker_release_slice(NextWork until);

// Back to the program-start state: no multitasker detected.
void multitasker_reset();
