// The session's lines in the system log.
#pragma once

// Writes one line to the system log (or to the file the sysop named with --log), with the node number
// in front. For what a sysop needs to know afterwards: why a session could not start, how it ended, a
// file that could not be saved.
void door_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs one line as door_log does, for a text the program has already written to standard error: where
// no system log can be reached, the line is not written to standard error a second time.
void door_log_shown_text(const char* text);
