// Putting the whole runtime back to the state it has when the program starts.
#pragma once

// Every module's state back to its program-start value, the memory start-up allocated released, and the
// session record and the command line emptied: what a second session in the same process starts from.
// The layers are wired again as start-up wires them (door_wire_layers). The machine itself (the
// platform's files, line and screen) is not touched.
void door_runtime_reset();
