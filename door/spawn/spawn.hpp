// The shell spawner: runs a program for the sysop with the session suspended around it.
#pragma once

#include <cstdint>

// Runs `path` with `argv` (null: no arguments) and `envp` (null: the door's own environment). Returns
// the child's return code word, or -1 with errno set when it could not be run.
int16_t spawn_shell(const char* path, char* const* argv, char* const* envp);
