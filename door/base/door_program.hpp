// The door's own part of its command line: the flags it takes beside the runtime's, its version and
// its help text, handed to door_parse_command_line.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The exit status of a command line the parser refuses (an unknown flag, a missing or bad value, two
// flags that exclude each other), with the reason and the usage on standard error. It is the usual
// status of a usage error; a BBS that starts the door with such a line sees it as the errorlevel.
inline constexpr int command_line_refused = 2;

// What a door's flag does with its value (empty for a flag that takes none). An empty answer accepts
// the flag; any other text is the reason it is refused, printed with the usage (exit status 2). The
// handler runs while the line is read, before any session exists: it records what the door is to do
// and the door acts on it once door_parse_command_line returns.
using DoorFlagHandler = std::string (*)(std::string_view value);

struct DoorFlag {
    const char* name;        // "--reset-scores", or a letter flag such as "-r"
    const char* value_name;  // null: the flag takes no value; else the value's name in the help ("FILE")
    const char* help;        // one line for --help
    DoorFlagHandler handle;
};

struct DoorProgram {
    const char* version = nullptr;      // the door's version for --version; null: the runtime's version alone
    const char* help = nullptr;         // what the door is, printed by --help above the options
    std::span<const DoorFlag> flags{};  // the door's flags, listed by --help before the runtime's
};

// Reads the command line as door_parse_command_line(argc, argv) does, with the door's flags beside the
// runtime's: the runtime's flags fill the runtime's record, every flag `program` names goes to its
// handler, and anything else is refused. --help prints the door's help and flags above the runtime's
// options; --version prints "NAME VERSION (Portcullis RUNTIME-VERSION)". A door flag with the name of
// one of the runtime's is a fault of the door's and is refused as well.
void door_parse_command_line(int argc, char** argv, const DoorProgram& program);
