// A door for the end-to-end tests of the spawner: it runs the program its command line names, for the
// sysop or for the caller, tells the caller what came back and ends with the program's exit code.
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "door/door.hpp"
#include "door/spawn/spawn.hpp"

namespace {

std::string program;
std::vector<std::string> arguments;
bool for_caller = false;

std::string take_run(std::string_view value) {
    program = value;
    return {};
}
std::string take_argument(std::string_view value) {
    arguments.emplace_back(value);
    return {};
}
std::string take_path(std::string_view value) {
    ::setenv("PATH", std::string(value).c_str(), 1);
    return {};
}
std::string take_for_caller(std::string_view /*value*/) {
    for_caller = true;
    return {};
}

constexpr DoorFlag flags[] = {
    {"--run", "PROGRAM", "the program to run", take_run},
    {"--arg", "TEXT", "one argument for it (again for each)", take_argument},
    {"--path", "DIRECTORIES", "the PATH the program is searched along", take_path},
    {"--for-caller", nullptr, "run it on the caller's line", take_for_caller},
};

}  // namespace

int main(int argc, char** argv) {
    DoorProgram door;
    door.flags = flags;
    door_parse_command_line(argc, argv, door);
    std::vector<char*> program_argv;
    program_argv.push_back(program.data());
    for (std::string& argument : arguments) program_argv.push_back(argument.data());
    program_argv.push_back(nullptr);

    door_printf("RUNNING\r\n");
    SpawnOptions options;
    options.line = for_caller ? SpawnLine::caller_line : SpawnLine::sysop_terminal;
    const int16_t result = spawn_shell(program.c_str(), program_argv.data(), nullptr, options);
    const int error_number = result < 0 ? errno : 0;
    door_printf("\r\nRESULT %d ERRNO %s\r\n", result, error_number != 0 ? std::strerror(error_number) : "none");
    door_exit(int16_t(result < 0 ? 99 : result & 0xFF), exit_keep_line);
}
