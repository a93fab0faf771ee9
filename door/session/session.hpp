// The session's start and end, the door's command line, and a failure told everywhere at once.
#pragma once

#include <cstdint>

// Start-up and end of the session.
void door_init();
[[noreturn]] void door_exit(int16_t errorlevel, uint8_t hang_up);

// Reads the door's command line (drop file, node, line, console). Call before the first door
// operation. On a bad flag it prints the reason and the usage to standard error and ends the program
// with command_line_refused (2); -h/--help and --version print and end with 0. A door with flags, a
// version or a help text of its own passes them in a DoorProgram (door/base/door_program.hpp).
void door_parse_command_line(int argc, char** argv);

// Tells the caller and the sysop at once, on both screens, and the system log: for a failure the end
// of the session must not pass over in silence (an entry that could not be saved).
void door_report(const char* text);
