// The wall door's program entry: the command line, then the wall.
#include <exception>

#include "app/wall.hpp"
#include "door/door.hpp"

int main(int argc, char** argv) {
    door_parse_command_line(argc, argv);
    // A fault that escapes the wall would end the program without its exit steps: the lock left in
    // place for every node and the drop file not written back. It ends the session the ordinary way.
    try {
        wall_main();
    } catch (const std::exception& fault) {
        door_log("the wall stopped on a fault: %s", fault.what());
    }
    door_exit(errorlevel::normal, exit_keep_line);
}
