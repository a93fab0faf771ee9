// The door operations: the public interface of the runtime that an application (a door) uses.
#pragma once

#include <cstdint>

#include "door/base/door_control.hpp"
#include "door/base/door_helpers.hpp"
#include "door/base/door_keys.hpp"
#include "door/base/door_program.hpp"
#include "door/base/errorlevels.hpp"
#include "door/files/door_files.hpp"

// Start-up and end of the session.
void door_init();
[[noreturn]] void door_exit(int16_t errorlevel, uint8_t hang_up);

// Reads the door's command line (drop file, node, line, console). Call before the first door
// operation. On a bad flag it prints the reason and the usage to standard error and ends the program
// with command_line_refused (2); -h/--help and --version print and end with 0. A door with flags, a
// version or a help text of its own passes them in a DoorProgram (door/base/door_program.hpp).
void door_parse_command_line(int argc, char** argv);

// Output.
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
uint8_t door_colour_from_name(const char* text);
void door_set_attrib(int16_t attr);
void door_set_cursor(int16_t row, int16_t column);
void door_clr_scr();
void door_disp(const void* block, uint16_t length, bool local_echo);
void door_disp_str(const char* text);
void door_putch(uint8_t ch);

// Input.
uint16_t door_get_key(int16_t wait);
void door_clear_keybuffer();
void door_input_str(char* buffer, int16_t max_length, uint8_t min_char, uint8_t max_char);

// Session services.
// Writes one line to the system log (or to the file the sysop named with --log), with the node number
// in front. For what a sysop needs to know afterwards: why a session could not start, how it ended, a
// file that could not be saved.
void door_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tells the caller and the sysop at once, on both screens, and the system log: for a failure the end
// of the session must not pass over in silence (an entry that could not be saved).
void door_report(const char* text);
void door_kernel();
void door_set_statusline(int8_t page);
void door_chat();
