// The guessing door's program entry: its own flags beside the runtime's, then the game.
#include <cstdio>
#include <random>

#include "door/door.hpp"
#include "guess_door.hpp"

namespace {

// Set by take_reset while the command line is parsed and read only after door_parse_command_line
// returns, so the flag itself changes nothing in the table.
bool reset_wanted = false;

std::string take_reset(std::string_view /*value*/) {
    reset_wanted = true;
    return {};
}

constexpr DoorFlag flags[] = {
    {"--reset-scores", nullptr, "empty the shared high-score table, then end", take_reset},
};

std::mt19937& generator() {
    // Seeded once, on the first call; later calls carry on the same sequence instead of seeding
    // again.
    static std::mt19937 numbers{std::random_device{}()};
    return numbers;
}

// The distribution includes both ends, so lowest and highest can themselves be drawn.
int random_secret() { return std::uniform_int_distribution<int>(guess_door::lowest, guess_door::highest)(generator()); }

}  // namespace

int main(int argc, char** argv) {
    DoorProgram program;
    program.version = guess_door::version;
    program.help =
        "Guess the number: a number from 1 to 100 in ten tries, with a high-score table\n"
        "every node shares (guess.scores in the door's directory).";
    program.flags = flags;
    door_parse_command_line(argc, argv, program);
    if (reset_wanted) {
        // A sysop's command: no session, no drop file.
        std::string reason;
        // May block for about two seconds while another node holds the lock: 20 tries, 100 ms
        // apart, before it fails with that node named in reason.
        if (!guess_door::reset_scores(reason)) {
            (void)std::fprintf(stderr, "the score table could not be emptied: %s\n", reason.c_str());
            return 1;
        }
        (void)std::printf("The score table is empty.\n");
        return 0;
    }
    guess_door_main(random_secret);
}
