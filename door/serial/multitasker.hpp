// Multitasker detection and giving the time slice away while the door waits.
#pragma once

#include <cstdint>

enum class MultitaskerKind : uint8_t { none = 0, desqview = 1, windows = 2, os2 = 3 };

extern MultitaskerKind multitasker_kind;

void multitasker_detect();
void multitasker_release_slice();
// The same, sleeping no longer than longest_ms (a wait of its own with a deadline, such as the probe of
// the caller's character set).
void multitasker_release_slice_within(int32_t longest_ms);
