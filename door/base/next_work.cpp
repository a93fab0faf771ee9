// The installed answer to "when is the next work above the line", asked by the waits below the kernel.
#include "door/base/next_work.hpp"

namespace {

// Set once start-up wires the layers; it holds a function, not session state, so a new session keeps it.
NextWorkSource installed_source = nullptr;

}  // namespace

void next_work_source_install(NextWorkSource source) { installed_source = source; }

NextWork next_work() { return installed_source != nullptr ? installed_source() : NextWork{}; }
