// The shell spawner: runs a program for the sysop with the session suspended around it.
#pragma once

#include <cstdint>
#include <string>

// The limits a program start keeps to: the command tail (a blank before each argument after the
// program's name) and the environment block (every name=value string with its NUL, and one more NUL).
inline constexpr int spawn_tail_limit = 125;
inline constexpr int spawn_environment_limit = 32766;

// The limits of the PATH search: longer elements and longer candidates are passed over.
inline constexpr int spawn_path_element_limit = 66;
inline constexpr int spawn_candidate_limit = 81;

// The high byte of the result word for a program that a signal ended (the low byte is the signal). A
// program that ended by itself has 0 there and its exit code in the low byte.
inline constexpr uint16_t spawn_ended_by_signal = 0x0100;

// Runs `path` with `argv` (null: no arguments) and `envp` (null: the door's own environment), with the
// session suspended: the local screen and the directory saved, the caller's line drained and closed
// (never hung up), the time spent not charged to the caller, and everything put back afterwards, also
// when the program could not be started. Returns the result word of spawn_exec.
int16_t spawn_shell(const char* path, char* const* argv, char* const* envp);

// Finds `path` and runs it, waiting for its end; no session handling. Returns the program's result
// word, or -1 with errno set: ENOENT (not found), EACCES (found but not executable), E2BIG (the tail or
// the environment over its limit), EINVAL (no name), EINTR (the door was told to end while the program
// ran; it is left running), or the error of a failed start.
int16_t spawn_exec(const char* path, char* const* argv, char* const* envp);

// The program that `name` means: a name with a "/" as it is given, any other the first match along
// "PATH". Returns the path to run, or nothing with errno ENOENT or EACCES.
struct ProgramLookup {
    std::string path;
    int error = 0;  // 0 when found
};
ProgramLookup spawn_find_program(const char* name);
