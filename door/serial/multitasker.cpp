// Multitasker detection at start-up, and giving the time slice away while the door waits.
#include "door/serial/multitasker.hpp"

#include "door/kernel/caller_input.hpp"
#include "door/kernel/kernel.hpp"
#include "platform/clock.hpp"
#include "platform/tasking.hpp"

MultitaskerKind multitasker_kind = MultitaskerKind::none;

namespace {

constexpr uint8_t first_os2_dos_version = 10;
constexpr uint8_t no_desqview_answer = 0xFF;
constexpr uint8_t windows_absent = 0x00;
constexpr uint8_t windows_absent_alternate = 0x80;

}  // namespace

void multitasker_detect() {
    // Later tests overwrite earlier ones: DESQview inside an OS/2 DOS session counts as DESQview.
    MultitaskerKind kind = MultitaskerKind::none;
    if (platform::tasking_dos_major_version() >= first_os2_dos_version) kind = MultitaskerKind::os2;
    if (platform::tasking_desqview_answer() != no_desqview_answer) kind = MultitaskerKind::desqview;
    if (kind == MultitaskerKind::none) {
        const uint8_t answer = platform::tasking_windows_answer();
        if (answer != windows_absent && answer != windows_absent_alternate) kind = MultitaskerKind::windows;
    }
    multitasker_kind = kind;
}

namespace {

platform::ReleaseCall release_call() {
    switch (multitasker_kind) {
        case MultitaskerKind::desqview:
            return platform::ReleaseCall::desqview_pause;
        case MultitaskerKind::windows:
            return platform::ReleaseCall::windows_release;
        case MultitaskerKind::none:
        case MultitaskerKind::os2:
            break;
    }
    return platform::ReleaseCall::dos_idle;
}

}  // namespace

void multitasker_release_slice() {
    // The door sleeps until input arrives or the kernel next has work of its own, and no longer than the
    // caller's line may still complete a key sequence it began.
    platform::tasking_release_slice(release_call(), kernel_next_work_time(), caller_input_wait_ms());
}

void multitasker_release_slice_within(int32_t longest_ms) {
    // The caller's own deadline bounds this sleep, not the kernel's work: a wait of this kind runs
    // outside the kernel (the character-set probe at start-up, before the first pass), when the kernel
    // would always have work at once and the sleep would never happen.
    const int32_t wake_at = platform::clock_seconds() + longest_ms / 1000 + 2;
    platform::tasking_release_slice(release_call(), wake_at, longest_ms);
}

void multitasker_reset() { multitasker_kind = MultitaskerKind::none; }
