// The session's lines in the system log.
#pragma once

// Writes one line to the system log (or to the file the sysop named with --log), with the node number
// in front. For what a sysop needs to know afterwards: why a session could not start, how it ended, a
// file that could not be saved.
void door_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
