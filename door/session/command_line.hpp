// What the command line said, for start-up and the choice of the caller's line.
#pragma once

#include <string>

enum class ConsoleChoice { automatic, tty, none };
// The caller's character set: automatic asks the terminal on sockets and standard I/O.
enum class CharsetChoice { automatic, cp437, utf8 };

struct CommandLine {
    std::string dropfile;     // -D: a drop file or a directory searched first
    int node = -1;            // -N: node number, -1 when not given
    int handle = -1;          // -H: inherited descriptor of the caller's line
    bool use_stdio = false;   // --stdio
    std::string device;       // --device
    bool raw = false;         // --raw
    bool local = false;       // -L
    ConsoleChoice console = ConsoleChoice::automatic;
    CharsetChoice charset = CharsetChoice::automatic;  // --charset
};

extern CommandLine door_command_line;
