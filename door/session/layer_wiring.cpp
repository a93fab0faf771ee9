// Wiring of the layers: the kernel's answers handed to the layers below it.
#include "door/session/layer_wiring.hpp"

#include "door/base/next_work.hpp"
#include "door/kernel/kernel.hpp"

void door_wire_layers() { next_work_source_install(kernel_next_work); }
