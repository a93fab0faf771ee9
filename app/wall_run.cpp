// The wall under its guard: a fault that escapes it still ends the session through the runtime's exit.
#include <exception>

#include "app/wall.hpp"
#include "door/door.hpp"

void wall_run() {
    // A fault that escapes the wall would end the program without its exit steps: the lock left in
    // place for every node and the drop file not written back. It ends the session the ordinary way,
    // with the critical errorlevel, so that the BBS can tell the visit went wrong.
    try {
        wall_main();
    } catch (const std::exception& fault) {
        door_log("the wall stopped on a fault: %s", fault.what());
    }
    door_exit(door_control.critical_errorlevel, exit_keep_line);
}
