// The answers the layers below the top of the runtime need from it, installed where they ask for them
// (door/base/upcalls.hpp): so that they start the session, run a kernel pass, end the session and learn
// when the kernel next has work without including the modules that do it.
#pragma once

// Installs start-up, the kernel pass, the exit and the kernel's next work as the upcalls. It runs at
// the program's static start, again in start-up, and in door_runtime_reset, for sessions that tests
// start by hand.
void door_wire_layers();
