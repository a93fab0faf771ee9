// The program itself: its environment, its end and exit handlers, termination signals, fatal messages,
// and the programs it runs for the sysop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// where no system log can be reached the line goes to standard error (unless that is a terminal), and
// a file that cannot be written drops it. A line the program has written to standard error itself
// passes `standard_error_fallback` false, so that it is not written there twice.
void process_log(std::string_view line, bool standard_error_fallback = true);

// Directs the lines of process_log to a file, appended, instead of the system log. Empty when done;
// else why the file cannot be opened for appending (the system log is kept).
std::string process_log_to_file(const char* path);

}  // namespace platform

// ---------------------------------------------------------------------------------------------------
// Running another program for the sysop while the session waits.

namespace platform {

// What a path is to the program lookup. A directory counts as missing, as a program search that finds
// only ordinary files passes over it.
enum class ProgramFile : uint8_t { missing, not_executable, executable };
ProgramFile process_program_file(const std::string& path);

// The door's own environment: its name=value strings in order.
std::vector<std::string> process_environment();

// The current directory (empty when it cannot be told), and a change to another (false when it fails).
std::string process_current_directory();
bool process_change_directory(const std::string& path);

// True when the sysop's console is drawn on a terminal that a program can be run on. A headless node
// (no console, or a console served to an attached viewer) has none.
bool process_has_terminal();

// How a program run ended.
struct ChildEnd {
    enum class Kind : uint8_t {
        not_started,  // value: the error number of the failed start
        exited,       // value: the exit code
        signalled,    // value: the signal that ended it
        abandoned,    // the door was told to end while it ran: no longer waited for, left running
    };
    Kind kind = Kind::not_started;
    int value = 0;
};

// Runs the program at `path` (already found) with `arguments` (the first is the program's own name)
// and `environment`, and waits for its end. On a console terminal the program gets that terminal: the
// console's drawing is suspended and the terminal's modes put back before it starts, the terminal's
// foreground is handed to it and taken back afterwards, and the next flush redraws the screen in full.
// Without one, the program's standard input and output are the null device, never the caller's line.
// The program starts with default signal dispositions and the door's signal mask; the door ignores the
// terminal's interrupt, quit and stop keys meanwhile. A termination request ends the wait at once.
ChildEnd process_run(const std::string& path, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment);

}  // namespace platform

// ---------------------------------------------------------------------------------------------------
// Running a program for the caller: its standard input, output and error are a terminal of its own
// whose other side the door holds, so that the door carries its output to the caller (and the sysop's
// screen) and the caller's keys to it while the session goes on.
namespace platform {

struct RelayedProgram {
    int process = -1;   // the machine's handle of the running program; -1: none
    int terminal = -1;  // the door's side of the program's terminal
};

// Starts the program at `path` (already found) on a terminal of `columns` by `rows`. Returns 0 with
// `program` filled, or the error number of a failed start (the exec's own among them: E2BIG for
// arguments and environment over the system's limit).
int process_relayed_start(const std::string& path, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, int columns, int rows, RelayedProgram& program);
// What the program wrote and the door has not read, without waiting: the bytes copied (0: none now).
size_t process_relayed_read(RelayedProgram& program, uint8_t* buffer, size_t room);
// Hands bytes to the program's input without waiting; returns how many it took.
size_t process_relayed_write(RelayedProgram& program, const uint8_t* bytes, size_t length);
// Whether the program has ended, and how; `ended` stays false while it runs.
struct RelayedState {
    bool ended = false;
    ChildEnd end;
};
RelayedState process_relayed_poll(RelayedProgram& program);
// Lets go of the program: a program still running is told to hang up (SIGHUP) and then waited for;
// its terminal is closed. Nothing happens for a program already let go of.
void process_relayed_close(RelayedProgram& program);

}  // namespace platform
