// Wiring of the layers: the top's answers installed for the layers below it.
#include "door/session/layer_wiring.hpp"

#include "door/base/upcalls.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/session_services.hpp"
#include "door/session/session.hpp"

void door_wire_layers() {
    Upcalls upcalls;
    upcalls.start = door_init;
    upcalls.kernel_pass = door_kernel;
    upcalls.end = door_exit;
    upcalls.next_work = kernel_next_work;
    upcalls_install(upcalls);
}

// Installed at the program's static start, before any operation can call up; door.hpp refers to it,
// so that every door links this file in.
extern const bool door_layers_wired;
const bool door_layers_wired = (door_wire_layers(), true);
