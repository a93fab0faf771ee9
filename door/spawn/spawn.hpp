// The shell spawner: runs a program for the sysop with the session suspended around it.
#pragma once

#include <cstdint>
#include <string>

// A program start keeps to the system's limits alone: the arguments and the environment together
// as far as the exec takes them (E2BIG beyond), and any PATH element or candidate the file system can
// name (a longer one is missing, ENAMETOOLONG being no program).

// The high byte of the result word for a program that a signal ended (the low byte is the signal). A
// program that ended by itself has 0 there and its exit code in the low byte.
inline constexpr uint16_t spawn_ended_by_signal = 0x0100;

// Where the program's standard input and output are.
enum class SpawnLine : uint8_t {
    // The sysop's: the session suspended, the program on the sysop's terminal (or, on a node without
    // one, the null device).
    sysop_terminal,
    // The caller's: the program runs on a terminal of its own whose output the door sends to the
    // caller and shows on the sysop's screen, and whose input is the caller's keys (and the sysop's
    // typed into the door). The kernel runs meanwhile: the sysop's hotkeys work, carrier and time are
    // watched, and the time is the caller's. The caller's line stays open throughout and is the door's
    // again, as it was, once the program has ended.
    caller_line,
};

struct SpawnOptions {
    SpawnLine line = SpawnLine::sysop_terminal;
};

// Runs `path` with `argv` (null: no arguments) and `envp` (null: the door's own environment), with the
// session suspended: the local screen and the directory saved, the caller's line drained and closed
// (never hung up), the time spent not charged to the caller, and everything put back afterwards, also
// when the program could not be started. Returns the result word of spawn_exec.
int16_t spawn_shell(const char* path, char* const* argv, char* const* envp);
// The same with its options: SpawnLine::caller_line runs the program for the caller instead (the
// session goes on around it, see SpawnLine). Returns the result word as spawn_exec does.
int16_t spawn_shell(const char* path, char* const* argv, char* const* envp, const SpawnOptions& options);

// Finds `path` and runs it, waiting for its end; no session handling. Returns the program's result
// word, or -1 with errno set: ENOENT (not found), EACCES (found but not executable), E2BIG (the
// arguments and environment over the system's limit), EINVAL (no name), EINTR (the door was told to end while the
// program ran; it is left running), or the error of a failed start.
int16_t spawn_exec(const char* path, char* const* argv, char* const* envp);

// The program that `name` means: a name with a "/" as it is given, any other the first match along
// "PATH". Returns the path to run, or nothing with errno ENOENT or EACCES.
struct ProgramLookup {
    std::string path;
    int error = 0;  // 0 when found
};
ProgramLookup spawn_find_program(const char* name);
