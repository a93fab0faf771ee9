// Multitasker detection at start-up, and giving the time slice away while the door waits.
#include "door/serial/multitasker.hpp"

#include "platform/tasking.hpp"

// Asks the platform which multitasker is running and turns the stored answer into the call that
// gives a time slice back. Detection writes the kind held here and each release reads it again, so
// a release before detection or after a reset uses the DOS idle call.
MultitaskerKind& multitasker_kind() {
    static MultitaskerKind kind = MultitaskerKind::none;
    return kind;
}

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
    // Unlike the DESQview test, this one never overwrites: with DOS version 10 or above the kind
    // is already os2 and Windows is not asked about.
    if (kind == MultitaskerKind::none) {
        const uint8_t answer = platform::tasking_windows_answer();
        if (answer != windows_absent && answer != windows_absent_alternate) kind = MultitaskerKind::windows;
    }
    multitasker_kind() = kind;
}

namespace {

platform::ReleaseCall release_call() {
    switch (multitasker_kind()) {
        case MultitaskerKind::desqview:
            return platform::ReleaseCall::desqview_pause;
        case MultitaskerKind::windows:
            return platform::ReleaseCall::windows_release;
        // OS/2 has no release call of its own here; it shares the DOS idle call with a plain
        // machine.
        case MultitaskerKind::none:
        case MultitaskerKind::os2:
            break;
    }
    return platform::ReleaseCall::dos_idle;
}

}  // namespace

void multitasker_release_slice(NextWork until) {
    platform::tasking_release_slice(release_call(), until.at_second, until.within_ms);
}

void multitasker_reset() { multitasker_kind() = MultitaskerKind::none; }
