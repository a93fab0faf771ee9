// The answers the layers below the kernel need from above, installed where they ask for them: so that
// the line and the key wait learn when the kernel next has work without including it.
#pragma once

// Installs the kernel's next work as the source of next_work(). Start-up does this before anything can
// wait; door_runtime_reset does it again, for sessions that tests start by hand.
void door_wire_layers();
