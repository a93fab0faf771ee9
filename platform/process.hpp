// The program itself: its environment, its end and exit handlers, termination signals, fatal messages.
#pragma once

#include <string_view>

namespace platform {

// The value of an environment variable, or null when it is not set.
const char* process_getenv(const char* name);

// Adds a handler to run once at the program's normal end (as atexit does).
void process_at_exit(void (*handler)());

// Ends the program with an exit code through the normal end, so the exit handlers run.
[[noreturn]] void process_end(int exit_code);

// Writes text to standard output at once (critical errors, before the local screen is set up).
void process_write_stdout(std::string_view text);

// Writes text to standard error at once.
void process_write_stderr(std::string_view text);

// True once the program has been told to end (hang-up or termination signal). The signal handler only
// sets the flag; the session kernel turns it into carrier loss at its next pass.
bool process_termination_requested();

// Sends one line (no line end) to the system log under the program's own name, or, once
// process_log_to_file has named a file, appends it there with a time stamp. Never fails the caller:
// where no system log runs the line is dropped, and a file that cannot be written drops it too.
void process_log(std::string_view line);

// Directs the lines of process_log to a file, appended, instead of the system log. False (and the
// system log kept) when the file cannot be opened for appending.
bool process_log_to_file(const char* path);

}  // namespace platform
