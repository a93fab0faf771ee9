// Memory the start-up used for a moment (directory buffers, file buffers, scratch text) is handed back
// to the system when the door first waits, so that each idle node keeps only the pages it goes on using.
#include <malloc.h>

#include "platform/posix/posix_internal.hpp"

namespace linux_platform {

void memory_release_start_up_scratch() {
    static bool released = false;
    if (released) return;
    released = true;
    // Frees the unused pages inside the heap as well as at its end.
    ::malloc_trim(0);
}

}  // namespace linux_platform
