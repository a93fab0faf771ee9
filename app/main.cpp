// The wall door's program entry: the command line, then the wall.
#include "app/wall.hpp"
#include "door/door.hpp"

int main(int argc, char** argv) {
    door_parse_command_line(argc, argv);
    wall_main();
}
