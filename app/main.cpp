// The wall door's program entry: a sysop's wall command, or the command line and then the wall.
#include <exception>
#include <optional>

#include "app/wall.hpp"
#include "door/door.hpp"

int main(int argc, char** argv) {
    // The sysop's wall commands (--list, --remove, --strip-colours) run in place of a session.
    if (const std::optional<int> status = wall_admin_run(argc, argv)) return *status;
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
