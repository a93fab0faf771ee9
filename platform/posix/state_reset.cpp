// The Linux platform's state put back in one call, module by module.
#include "platform/posix/posix_internal.hpp"

namespace linux_platform {

void reset() {
    link_state_reset();
    uart_state_reset();
    tasking_state_reset();
    keyboard_state_reset();
    log_state_reset();
    signal_state_reset();
}

}  // namespace linux_platform
