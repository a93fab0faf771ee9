// The hello door on the simulated machine: a drop file in a directory of the test's own, the caller's
// keys typed by a scripted caller while the door waits, and the errorlevel, the screens and the written-back drop file
// checked afterwards. No BBS, no modem, no terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "door/door.hpp"
#include "hello_door.hpp"
#include "platform/sim/sim.hpp"
#include "platform/sim/test_kit.hpp"

namespace {

constexpr int minutes_line = 19;  // DOOR.SYS line 19: the caller's minutes left

class HelloDoor : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        previous_directory_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "hello_door_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);

        // A DOOR.SYS for a caller on COM1 at 38400 bps with 45 minutes left.
        sim::DropFileCaller caller;
        caller.name = "Ann Smith";
        caller.minutes_left = 45;
        sim::write_drop_file(directory_, sim::DropFileKind::door_sys, caller);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::current_path(previous_directory_, ignored);
        std::filesystem::remove_all(directory_, ignored);
    }

    // Runs the door with the caller typing `keys` at its first wait; returns the errorlevel it ends
    // with. Once the door waits again, the sysop's screen is kept as it stands (the runtime clears it
    // at the end) and the caller hangs up.
    int run(std::string keys) {
        sim::ScriptedCaller caller;
        if (!keys.empty()) caller.type(std::move(keys));
        caller.call([this] {
            for (int row = 1; row <= 25; ++row) screen_.push_back(sim::screen_row(row));
        });
        caller.hang_up_when_shown();
        caller.start();
        try {
            hello_door_main();
        } catch (const sim::ProgramEnd& end) {
            return end.exit_code;
        }
        return -1;
    }

    // What the caller was sent, a row of the sysop's screen while the door waited for the key after
    // the last one typed, and a line of the written-back drop file.
    static const std::string& sent() { return sim::machine().line.sent; }
    std::string screen_row(int row) const { return screen_.at(size_t(row - 1)); }
    static std::string drop_file_line(int number) {
        std::ifstream in("DOOR.SYS", std::ios::binary);
        std::string line;
        for (int index = 0; index < number && std::getline(in, line); ++index) {
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

  private:
    std::filesystem::path previous_directory_;
    std::filesystem::path directory_;
    std::vector<std::string> screen_;
};

TEST_F(HelloDoor, GreetsTheCallerByNameAndShowsTheMinutesLeft) {
    // Nothing typed: the caller hangs up and the runtime ends with the carrier-lost errorlevel.
    EXPECT_EQ(run(""), 1);
    EXPECT_NE(sent().find("Hello, "), std::string::npos);
    EXPECT_NE(sent().find("Ann Smith"), std::string::npos);
    // The sysop's console shows the same, with the caller's time on it.
    EXPECT_EQ(screen_row(2).substr(0, 17), "Hello, Ann Smith!");
    EXPECT_EQ(screen_row(4).substr(0, 30), "You have 45 minutes left.     ");
}

struct AnswerCase {
    const char* name;
    const char* keys;
    int errorlevel;
    friend std::ostream& operator<<(std::ostream& out, const AnswerCase& answer) { return out << answer.name; }
};

class HelloDoorAnswers : public HelloDoor, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HelloDoorAnswers, EachAnswerEndsWithItsErrorlevel) {
    EXPECT_EQ(run(GetParam().keys), GetParam().errorlevel);
    EXPECT_NE(sent().find(GetParam().errorlevel == hello_door::errorlevel_tea ? "Enjoy your tea" : "Enjoy your coffee"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Keys, HelloDoorAnswers,
                         ::testing::Values(AnswerCase{"LetterT", "t", hello_door::errorlevel_tea},
                                           AnswerCase{"LetterC", "C", hello_door::errorlevel_coffee},
                                           AnswerCase{"EnterOnTheFirstItem", "\r", hello_door::errorlevel_tea},
                                           AnswerCase{"SixThenEnter", "6\r", hello_door::errorlevel_coffee},
                                           AnswerCase{"CursorRightThenEnter", "\x1b[C\r",
                                                      hello_door::errorlevel_coffee},
                                           AnswerCase{"FourWrapsToTheLastThenBack", "46\r", hello_door::errorlevel_tea},
                                           AnswerCase{"OtherKeysAreIgnored", "xyz?c", hello_door::errorlevel_coffee}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(HelloDoor, OneMoreMinuteReachesTheBbsInTheDropFile) {
    // Two minutes more, then the caller hangs up: the drop file is written back on every way out.
    EXPECT_EQ(run("mm"), 1);
    EXPECT_EQ(screen_row(4).substr(0, 25), "You have 47 minutes left.");
    EXPECT_EQ(screen_row(10).substr(0, 30), "One more minute, on the house.");
    EXPECT_EQ(drop_file_line(minutes_line), "47");
}

TEST_F(HelloDoor, ExtraMinutesStopAtTheDoorsLimit) {
    EXPECT_EQ(run(std::string(hello_door::extra_minutes_maximum + 2, 'm') + "c"), hello_door::errorlevel_coffee);
    EXPECT_EQ(drop_file_line(minutes_line), std::to_string(45 + hello_door::extra_minutes_maximum));
    EXPECT_NE(sent().find("That is all the extra time"), std::string::npos);
}

}  // namespace
