// What the command line said, for start-up and the choice of the caller's line.
#pragma once

#include <string>

// Where the sysop's console goes: drawn on the door's terminal when it has one and served on the node's
// socket (automatic), drawn on the terminal whatever the line (tty), served on a socket named by the
// command line (socket), or neither (none).
enum class ConsoleChoice { automatic, tty, socket, none };
// The caller's character set: automatic asks the terminal on sockets and standard I/O.
enum class CharsetChoice { automatic, cp437, utf8 };

struct CommandLine {
    std::string dropfile;       // -D: a drop file or a directory searched first
    int node = -1;              // -N: node number, -1 when not given
    int handle = -1;            // -H: inherited descriptor of the caller's line, -1 when none or not one
    bool handle_given = false;  // -H was given, even as -1 or 4294967295 (a BBS's "no socket")
    bool use_stdio = false;     // --stdio
    std::string device;         // --device
    bool raw = false;           // --raw
    bool uart = false;          // --uart: the internal driver for the serial line
    std::string connect_host;   // --connect: the host to connect back to (loopback when not named)
    int connect_port = -1;      // --connect: the TCP port, -1 when not given
    bool telnet = false;        // --telnet: the connect-back socket speaks telnet
    std::string log_file;       // --log: session and error lines go to this file instead of the system log
    bool local = false;         // -L
    ConsoleChoice console = ConsoleChoice::automatic;
    std::string console_socket;  // --console socket:PATH; empty: the node's socket in the default place
    CharsetChoice charset = CharsetChoice::automatic;  // --charset
};

// The program's one command line.
CommandLine& door_command_line();
