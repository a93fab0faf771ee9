// Ends the caller does not choose: the BBS's SIGHUP or SIGTERM, or the caller's connection closing, on
// each of the wall's screens. The wall must come through as it was, with only the entries accepted in
// that visit, the lock must go and the drop file must go back to the BBS.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <tuple>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

enum class Ending { hang_up_signal, terminate_signal, caller_gone };
enum class Where { wall, entry_part_typed, entry_after_an_entry, about_after_an_entry };

void PrintTo(Ending ending, std::ostream* out) {
    const char* names[] = {"Sighup", "Sigterm", "CallerHangsUp"};
    *out << names[int(ending)];
}
void PrintTo(Where where, std::ostream* out) {
    const char* names[] = {"OnTheWall", "InTheEntryScreen", "InTheEntryScreenAfterAnEntry",
                           "OnTheAboutScreenAfterAnEntry"};
    *out << names[int(where)];
}

constexpr std::string_view kept_message = "accepted before the end";

class E2eWallFault : public ::testing::TestWithParam<std::tuple<Ending, Where>> {};

TEST_P(E2eWallFault, WallKeepsWhatWasAcceptedAndTheDropFileGoesBack) {
    const auto [ending, where] = GetParam();
    Door door;
    door.install_fixture("DOOR.SYS");
    const std::string wall = sample_wall();
    write_file(door.file("scrawl.dat"), wall);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();

    std::string expected = wall;
    if (where == Where::entry_after_an_entry || where == Where::about_after_an_entry) {
        ASSERT_TRUE(add_entry(door, kept_message));
        expected = wall_after_entry(wall, "Johnny", kept_message);
    }
    if (where == Where::entry_part_typed || where == Where::entry_after_an_entry) {
        // The entry screen has already moved the wall up for the pending entry; half a message is typed.
        door.caller_type("Y");
        ASSERT_TRUE(door.wait_for_caller_text(11, "Enter your message", screen_limit)) << door.caller.dump();
        door.caller_type("half a mess");
        ASSERT_TRUE(door.wait_for_caller_text(13, "half a mess", screen_limit)) << door.caller.dump();
    }
    if (where == Where::about_after_an_entry) {
        door.caller_type("A");
        ASSERT_TRUE(door.wait_for_caller_text(10, "Creator(s): KVOR", screen_limit)) << door.caller.dump();
    }
    ASSERT_TRUE(std::filesystem::exists(door.file("scrawl.who")));

    switch (ending) {
        case Ending::hang_up_signal:
            door.send_signal(SIGHUP);
            break;
        case Ending::terminate_signal:
            door.send_signal(SIGTERM);
            break;
        case Ending::caller_gone:
            door.caller_hang_up();
            break;
    }
    // The door ends by itself through its carrier-loss exit (the limit only keeps a door that never
    // ends from hanging the test).
    const auto status = door.wait_exit(exit_limit);
    ASSERT_TRUE(ended_with(status, 1)) << door.caller.dump();
    EXPECT_EQ(read_file(door.file("scrawl.dat")), expected);
    EXPECT_FALSE(std::filesystem::exists(door.file("scrawl.who")));
    EXPECT_TRUE(door_sys_written_back(door));
}

std::string fault_name(const ::testing::TestParamInfo<std::tuple<Ending, Where>>& info) {
    const char* endings[] = {"Sighup", "Sigterm", "CallerHangsUp"};
    const char* places[] = {"OnTheWall", "InTheEntryScreen", "InTheEntryScreenAfterAnEntry",
                            "OnTheAboutScreenAfterAnEntry"};
    return std::string(endings[int(std::get<0>(info.param))]) + places[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Faults, E2eWallFault,
    ::testing::Combine(::testing::Values(Ending::hang_up_signal, Ending::terminate_signal, Ending::caller_gone),
                       ::testing::Values(Where::wall, Where::entry_part_typed, Where::entry_after_an_entry,
                                         Where::about_after_an_entry)),
    fault_name);

}  // namespace
}  // namespace e2e
