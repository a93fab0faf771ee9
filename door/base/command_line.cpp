// The door's command line as the parser (door_parse_command_line) left it.
#include "door/base/command_line.hpp"

CommandLine& door_command_line() {
    static CommandLine command_line;
    return command_line;
}
