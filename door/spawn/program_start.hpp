// What every program start of the spawner builds first: the program found, its arguments and its
// environment.
#pragma once

#include <string>
#include <vector>

struct ProgramStart {
    int error = 0;  // 0: ready to start; else the errno of spawn_exec
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

ProgramStart spawn_prepare(const char* path, char* const* argv, char* const* envp);
