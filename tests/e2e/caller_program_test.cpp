// Programs a door runs: for the caller on the caller's own line (its output mirrored on the sysop's
// console, the caller's keys its input, the line the door's again afterwards), and found and started
// within the system's limits rather than DOS's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

std::string install_script(const std::filesystem::path& path, std::string_view body) {
    write_file(path, "#!/bin/sh\n" + std::string(body));
    ::chmod(path.c_str(), 0755);
    return path.string();
}

DoorOptions spawn_door(std::vector<std::string> arguments) {
    DoorOptions options;
    options.program = SPAWN_DOOR_BINARY;
    options.caller = CallerLine::telnet;
    options.arguments = std::move(arguments);
    return options;
}

TEST(E2eCallerProgram, RunsOnTheCallersLineMirroredOnTheConsoleAndGivesTheLineBack) {
    Door door;
    door.install_fixture("DOOR.SYS");
    const std::string quiz = install_script(door.file("quiz"),
                                            "printf 'Your name? '\n"
                                            "read -r name\n"
                                            "if [ -t 0 ] && [ -t 1 ]; then where=terminal; else where=other; fi\n"
                                            "echo \"Hello, $name, on a $where\"\n"
                                            "read -r done\n"
                                            "exit 9\n");
    ASSERT_TRUE(door.start(spawn_door({"--run", quiz, "--for-caller"}))) << door.failure();
    ASSERT_TRUE(door.wait_for_caller_text(0, "Your name? ", 10s)) << door.caller_data;
    EXPECT_TRUE(door.wait_for_sysop_text(0, "Your name? ", 5s)) << "the console mirrors the program";
    door.caller_type("Bob\r");
    ASSERT_TRUE(door.wait_for_caller_text(0, "Hello, Bob, on a terminal", 10s)) << door.caller_data;
    EXPECT_TRUE(door.wait_for_sysop_text(0, "Hello, Bob, on a terminal", 5s)) << [&] {
        std::string rows;
        for (int row = 1; row <= 25; ++row) rows += door.sysop.row(row) + "\n";
        return rows;
    }();
    door.caller_type("\r");
    // The door's own output after the program still reaches the caller: the line was never let go.
    EXPECT_TRUE(door.wait_for_caller_text(0, "RESULT 9 ERRNO none", 10s)) << door.caller_data;
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 9));
}

TEST(E2eCallerProgram, AProgramStillRunningWhenTheCallerHangsUpIsEndedWithTheSession) {
    Door door;
    door.install_fixture("DOOR.SYS");
    const std::string waiter =
        install_script(door.file("waiter"), "echo $$ > waiter.pid\necho WAITING\nwhile :; do sleep 1; done\n");
    ASSERT_TRUE(door.start(spawn_door({"--run", waiter, "--for-caller"}))) << door.failure();
    ASSERT_TRUE(door.wait_for_caller_text(0, "WAITING", 10s)) << door.caller_data;
    door.caller_hang_up();
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 1));  // carrier lost
    const std::string pid_text = read_file(door.file("waiter.pid"));
    ASSERT_FALSE(pid_text.empty());
    const std::string proc = "/proc/" + std::to_string(std::stoi(pid_text));
    bool gone = false;
    for (int tries = 0; tries < 100 && !gone; ++tries) {
        // A zombie waiting for a reaper that is gone counts as ended.
        const std::string stat = read_file(proc + "/stat");
        gone = stat.empty() || stat.find(") Z") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(gone) << "the program outlived the session";
}

// A PATH element of 200 characters and a tail of 4,000: both far past the DOS limits (66 and 125),
// both nothing to Linux, for the sysop's spawn and the caller's alike.
TEST(E2eSpawnLimits, A200CharacterPathElementAndA4000CharacterTailReachTheProgram) {
    for (const bool for_caller : {false, true}) {
        SCOPED_TRACE(for_caller ? "for the caller" : "for the sysop");
        Door door;
        door.install_fixture("DOOR.SYS");
        const std::string base = door.directory().string() + "/";
        const std::filesystem::path element = base + std::string(200 - base.size(), 'p');
        ASSERT_EQ(element.string().size(), 200u);
        std::filesystem::create_directory(element);
        install_script(element / "measure", "cd \"$(dirname \"$0\")/..\"\necho \"$# ${#1}\" > measured\n");
        std::vector<std::string> arguments = {"--run",  "measure",
                                              "--path", element.string() + ":/usr/bin:/bin",
                                              "--arg",  std::string(3999, 't')};  // a blank and 3,999 characters
        if (for_caller) arguments.emplace_back("--for-caller");
        ASSERT_TRUE(door.start(spawn_door(arguments))) << door.failure();
        EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0)) << door.caller_data;
        EXPECT_EQ(read_file(door.file("measured")), "1 3999\n");
    }
}

}  // namespace
}  // namespace e2e
