// The calls up the layers, through what the top of the runtime installed.
#include "door/base/upcalls.hpp"

#include <cstdlib>

#include "door/base/session_state.hpp"

namespace {

// Functions, not session state: set by the top's wiring, kept by a new session. Constant-initialised,
// so the wiring's static start may install them before any other initialisation has run.
Upcalls& installed() {
    static constinit Upcalls upcalls{};
    return upcalls;
}

}  // namespace

void upcalls_install(const Upcalls& upcalls) { installed() = upcalls; }

void next_work_source_install(NextWorkSource source) { installed().next_work = source; }

void upcall_start_if_needed() {
    if (!session_state().runtime_started && installed().start != nullptr) installed().start();
}

void upcall_kernel_pass() {
    if (installed().kernel_pass != nullptr) installed().kernel_pass();
}

void upcall_end(int16_t errorlevel, uint8_t hang_up) {
    if (installed().end != nullptr) installed().end(errorlevel, hang_up);
    // The end is installed with the rest before the program's main runs; a runtime without it is
    // built wrong, and nothing sensible can go on.
    std::abort();
}

NextWork next_work() { return installed().next_work != nullptr ? installed().next_work() : NextWork{}; }
