// The hello door's program entry: the BBS's command line, then the door.
#include "door/door.hpp"
#include "hello_door.hpp"

int main(int argc, char** argv) {
    door_parse_command_line(argc, argv);
    hello_door_main();
}
