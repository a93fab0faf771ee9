// The door's command line as the parser (door_parse_command_line) left it.
#include "door/base/command_line.hpp"
#include "platform/shared/lasting.hpp"

CommandLine& door_command_line() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<CommandLine> command_line;
    return command_line.get();
}
