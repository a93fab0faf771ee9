// The runtime's built-in texts: what the door sends to the caller and draws for the sysop by default.
#pragma once

// Points every DoorControl text at its default.
void install_default_texts();
