// The runtime's built-in texts: what the door sends to the caller and draws for the sysop by default.
#pragma once

// Points every DoorControl text at its default.
void install_default_texts();

// The default caller field of the status line, and the form it takes for a caller without a location
// (name and speed: "Joe Caller at 38400 BPS", not "Joe Caller of  at 38400 BPS").
extern const char* const default_status_caller;
extern const char* const default_status_caller_no_location;
