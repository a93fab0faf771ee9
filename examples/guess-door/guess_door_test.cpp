// The guessing door on the simulated machine, driven by a scripted caller: games won and lost, the
// named keys of the guess, the shared score table, the art and the door's own status line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "door/door.hpp"
#include "guess_door.hpp"
#include "platform/sim/sim.hpp"
#include "platform/sim/test_kit.hpp"

namespace {

using guess_door::Score;

// Checks the score table's functions directly, then plays whole sessions of the door on the
// simulated machine. Each session test queues steps on a scripted caller, starts it and calls run,
// which blocks until the door ends and gives back its errorlevel. What is left behind is then
// compared: the score file, the bytes sent on the line, and the screens. The fixture gives each
// test its own working directory, because the door opens its files by relative name.
TEST(GuessScores, TheTableKeepsTheFewestTriesFirstAndPassesOverDamagedLines) {
    const std::vector<Score> read =
        guess_door::parse_scores("4 Ann\r\nnonsense\n2 Bob\n0 Nobody\n11 Too Many\n3\n2 Cy\n7 Dee Dee\n");
    // Tries of 0 and 11 fall outside 1 to 10, and "3" has no name, so those lines go. Bob and Cy
    // tie at 2 and keep their order in the file; Ann loses the carriage return.
    EXPECT_EQ(read, (std::vector<Score>{{2, "Bob"}, {2, "Cy"}, {4, "Ann"}, {7, "Dee Dee"}}));
    EXPECT_EQ(guess_door::parse_scores(guess_door::format_scores(read)), read);

    std::vector<Score> table;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(guess_door::add_score(table, {5, "P" + std::to_string(i)}), size_t(i + 1));
    EXPECT_EQ(guess_door::add_score(table, {5, "Late"}), 0u) << "a tie with a full table comes after the others";
    EXPECT_EQ(guess_door::add_score(table, {3, "Quick"}), 1u);
    ASSERT_EQ(table.size(), guess_door::table_size);
    // Quick enters at the top of a full table and pushes out the last of the ten ties, P9, which
    // leaves P8 at the end.
    EXPECT_EQ(table.back().name, "P8");
}

int secret_42() { return 42; }

class GuessDoor : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "guess_door_XXXXXX").string();
        // mkdtemp writes the real name over the X's, so it needs the string's own writable buffer.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
        caller_.name = "Ann Caller";
        sim::write_drop_file(directory_, sim::DropFileKind::door_sys, caller_);
    }
    void TearDown() override {
        // The error_code overloads keep the clean-up from throwing. The working directory is left
        // before it is deleted; otherwise the next SetUp would ask for a current path that is
        // gone.
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(directory_, ignored);
    }

    // Runs the door with 42 as the secret; returns its errorlevel.
    static int run() {
        try {
            // guess_door_main never returns: on the simulated machine the program's end arrives as
            // a ProgramEnd exception carrying the exit code.
            guess_door_main(secret_42);
        } catch (const sim::ProgramEnd& end) {
            return end.exit_code;
        }
        return -1;
    }
    static std::string file(const char* name) {
        // Binary, so that line endings are compared as written. A file that does not exist reads
        // as an empty string.
        std::ifstream in(name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    sim::DropFileCaller caller_;
    std::filesystem::path previous_, directory_;
    sim::ScriptedCaller script_;
};

// Each guess starts again from 0, so the two backspaces before 41 change nothing. The escape
// sequence ESC [ A is the Up key as a terminal sends it, and it has to arrive as one named key:
// taken as a bare Escape it would leave the game.
TEST_F(GuessDoor, AWinTypedAndMovedWithNamedKeysGoesOnTheSharedTable) {
    std::ofstream("guess.scores") << "3 Old Hand\n5 Slow Poke\n";
    // 50 is too high; 41 then Up makes 42.
    script_.when_shown("Your guess:", "50\r")
        .when_shown("Lower...", "\b\b41\x1b[A\r")
        .when_shown("Play again?", "n")
        .when_shown("Press any key", " ");
    script_.start();
    EXPECT_EQ(run(), guess_door::errorlevel_played);
    // No step left over means that every awaited text was really shown, up to the closing pause.
    EXPECT_EQ(script_.steps_left(), 0u);
    EXPECT_EQ(file(guess_door::scores_file), "2 Ann Caller\n3 Old Hand\n5 Slow Poke\n");
    const std::string& sent = sim::machine().line.sent;
    EXPECT_NE(sent.find("42 it is, in 2 tries!"), std::string::npos);
    EXPECT_NE(sent.find("You are number 1!"), std::string::npos);
    EXPECT_EQ(sent.find('`'), std::string::npos) << "every colour description was read, none sent as text";
    EXPECT_FALSE(std::filesystem::exists(guess_door::scores_lock)) << "the lock is let go";
}

TEST_F(GuessDoor, TenWrongTriesTellTheNumberAndEscapeLeavesAGame) {
    std::string wrong;
    // All ten guesses are sent at the first prompt and wait in the queue; each 1 is below 42 and
    // uses up one try.
    for (int i = 0; i < guess_door::tries_allowed; ++i) wrong += "1\r";
    script_.when_shown("Your guess:", wrong)
        .when_shown("Out of tries: it was 42.", "")
        .when_shown("Play again?", "\r")  // Enter takes the default, No
        .when_shown("Press any key", "x");
    script_.start();
    // A lost game still counts as played: play returns true when the tries run out.
    EXPECT_EQ(run(), guess_door::errorlevel_played);
    EXPECT_FALSE(std::filesystem::exists(guess_door::scores_file)) << "no win, no score";

    sim::reset();
    sim::ScriptedCaller leaves;
    leaves.when_shown("Your guess:", "\x1b").when_shown("Press any key", " ");
    leaves.start();
    // Escape makes read_guess return 0, so play returns false and the door skips "Play again?";
    // the script therefore has no step for it.
    EXPECT_EQ(run(), guess_door::errorlevel_quit);
}

TEST_F(GuessDoor, TheArtIsShownWithoutItsSauceAndTheSysopSeesTheDoorsStatusLine) {
    std::filesystem::copy_file(std::filesystem::path(GUESS_DOOR_SOURCE_DIR) / guess_door::title_art,
                               guess_door::title_art);
    // Filled by the callback while the game is still on screen, before the hang-up ends the
    // session.
    std::vector<std::string> sysop_rows;
    script_.when_shown("Your guess:", "7\r")
        .when_shown("Higher...", "")
        .call([&] {
            for (int row = 1; row <= 25; ++row) sysop_rows.push_back(sim::screen_row(row));
        })
        .hang_up_when_shown();
    script_.start();
    // The hang-up ends the session with the runtime's own errorlevel, not one of the door's two.
    EXPECT_EQ(run(), errorlevel::carrier_lost);
    ASSERT_EQ(sysop_rows.size(), 25u);
    // Three blanks after GUESS tell the art from the plain text title, which has one.
    EXPECT_EQ(sysop_rows[0].substr(0, 22), "  GUESS   THE NUMBER  ");
    EXPECT_EQ(sysop_rows[23].substr(0, 13), " Guess 1.0.0 ");
    EXPECT_NE(sysop_rows[23].find("Ann Caller"), std::string::npos);
    EXPECT_NE(sysop_rows[24].find(" Game 1  tries 1 of 10  45 minutes left"), std::string::npos) << sysop_rows[24];
    // SAUCE is the description record that art files carry at their end; its marker must not go
    // out to the caller.
    EXPECT_EQ(sim::machine().line.sent.find("SAUCE"), std::string::npos);
    EXPECT_EQ(script_.screen().row_text(1).substr(0, 9), "  GUESS  ");
    EXPECT_EQ(script_.screen().cell(1, 3).attribute, 0x1E) << "bright yellow on blue, as the art has it";
}

}  // namespace
