// The wall door's program entry: a sysop's wall command, or the command line and then the wall.
#include <optional>

#include "app/wall.hpp"
#include "door/door.hpp"

namespace {

// What --help says of the wall above the runtime's options. The wall's own sysop flags go into the
// same DoorProgram, beside the runtime's.
constexpr const char* wall_help =
    "Murkhold Scrawlery: a graffiti wall a BBS's callers each write one line on.\n"
    "The wall is scrawl.dat in the door's directory, its colours scrawl.cfg, shared by every node.\n"
    "\n"
    "The sysop's wall commands, run in the door's directory in place of a visit:\n"
    "  scrawl --list                        the ten entries, numbered, colour codes shown as text\n"
    "  scrawl --remove N [--wait S]         entry N removed, the older ones moved down\n"
    "  scrawl --strip-colours N [--wait S]  entry N's colour codes taken out, its text kept\n"
    "A change waits up to S seconds (default 5) for a caller in the wall to leave.";

}  // namespace

int main(int argc, char** argv) {
    // The sysop's wall commands (--list, --remove, --strip-colours) run in place of a session.
    if (const std::optional<int> status = wall_admin_run(argc, argv)) return *status;
    DoorProgram wall;
    wall.version = PORTCULLIS_VERSION;  // the wall and its runtime are released together
    wall.help = wall_help;
    door_parse_command_line(argc, argv, wall);
    wall_run();
}
