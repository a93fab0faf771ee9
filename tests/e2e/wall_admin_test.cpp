// The sysop's wall commands (--list, --remove, --strip-colours) run by the real scrawl in a door's
// directory: the wall they leave byte for byte, their exit statuses, a caller in the wall (refused, or
// waited for and their entry kept), and SIGKILL during the save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct CommandRun {
    std::optional<ExitStatus> status;
    std::string out;
    std::string errors;
};

DoorOptions command_in(const fs::path& directory, std::vector<std::string> arguments) {
    DoorOptions options;
    options.sysop_pty = false;
    options.add_line_flag = false;
    options.arguments = std::move(arguments);
    options.directory = directory;
    return options;
}

// The command run by the unprivileged user nobody, for files that user may not read.
constexpr uid_t nobody = 65534;
DoorOptions as_nobody(DoorOptions options) {
    std::vector<std::string> arguments{"--reuid=" + std::to_string(nobody), "--regid=" + std::to_string(nobody),
                                       "--clear-groups", SCRAWL_BINARY};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    options.arguments = arguments;
    options.program = "/usr/bin/setpriv";
    return options;
}

// Runs one command in the directory and waits for its end.
CommandRun run_command(const fs::path& directory, std::vector<std::string> arguments, bool by_nobody = false) {
    Door command;
    CommandRun run;
    DoorOptions options = command_in(directory, std::move(arguments));
    if (by_nobody) options = as_nobody(options);
    if (!command.start(options)) {
        ADD_FAILURE() << command.failure();
        return run;
    }
    run.status = command.wait_exit(exit_limit);
    run.out = command.stdout_text;
    run.errors = command.stderr_text;
    return run;
}

// The wall after entry `number` (1 at the top) is removed, worked out slot by slot from the file: the
// texts above it move down one entry, the top entry is empty, and every line keeps the line end its
// slot had (the first 19 lines get CRLF where they had none, the last keeps what it had).
std::string wall_after_removal(std::string_view text, int number) {
    std::vector<std::string> lines = wall_lines_with_ends(text);
    std::vector<std::string> texts, ends;
    for (const std::string& line : lines) {
        texts.push_back(wall_line_text(line));
        ends.push_back(line.substr(texts.back().size()));
    }
    for (size_t line = size_t(2 * number - 1); line >= 2; --line) texts[line] = texts[line - 2];
    texts[0].clear();
    texts[1].clear();
    std::string wall;
    for (size_t line = 0; line < 20; ++line)
        wall += texts[line] + (ends[line].empty() && line < 19 ? "\r\n" : ends[line]);
    return wall;
}

TEST(E2eWallAdmin, ListNumbersTheEntriesAndShowsColourCodesAsText) {
    TempDir home;
    write_file(home / "scrawl.dat",
               "Ann\r\nfirst `black on black`words\r\nBob\r\nan @\x01"
               "escape and a \\ and \xB0\r\n");
    const CommandRun run = run_command(home.path(), {"--list"});
    ASSERT_TRUE(ended_with(run.status, 0)) << run.errors;
    EXPECT_NE(run.out.find(" 1  Ann\n    first `black on black`words\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" 2  Bob\n    an @\\x01escape and a \\\\ and \\xB0\n"), std::string::npos) << run.out;
    for (int empty = 3; empty <= 10; ++empty)
        EXPECT_NE(run.out.find(std::to_string(empty) + "  (empty)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find((home / "scrawl.dat").string()), std::string::npos) << run.out;
    EXPECT_EQ(run.errors, "");
    EXPECT_FALSE(fs::exists(home / "scrawl.who"));
}

// Removal on walls of each line-end form: the file must be exactly the old one with the entry gone, the
// older entries one place down, each slot's line end kept, and no lock or temporary file left.
TEST(E2eWallAdmin, RemoveSavesTheWholeWallInItsFormat) {
    struct Case {
        std::string wall;
        int entry;
    };
    const std::vector<Case> cases = {
        {sample_wall("\r\n", true), 1},
        {sample_wall("\r\n", false), 10},
        {sample_wall("\n", true), 5},
        {sample_wall("\n", false), 10},
        // A short wall: the missing lines are empty slots; removing the last real entry leaves none.
        {"Ann\nhello\nBob\nthere", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entry << " of:\n" << c.wall);
        TempDir home;
        write_file(home / "scrawl.dat", c.wall);
        const CommandRun run = run_command(home.path(), {"--remove", std::to_string(c.entry)});
        ASSERT_TRUE(ended_with(run.status, 0)) << run.errors;
        EXPECT_EQ(read_file(home / "scrawl.dat"), wall_after_removal(c.wall, c.entry));
        EXPECT_EQ(run.errors, "");
        for (const auto& entry : fs::directory_iterator(home.path()))
            EXPECT_TRUE(entry.path().filename() == "scrawl.dat") << "left behind: " << entry.path();
    }
    // The worked example, so that the helper above cannot agree with a wrong door by being wrong too.
    std::string expected = "\n\nAnn\nhello\r\n";
    for (int line = 4; line < 19; ++line) expected += "\r\n";
    EXPECT_EQ(wall_after_removal("Ann\nhello\nBob\nthere", 2), expected);
}

TEST(E2eWallAdmin, StripColoursKeepsTheTextAsTheWallShowsIt) {
    TempDir home;
    const std::string wall = "`bright red`Ann\r\nhi `black on black`there @\x07now `unclosed\r\nBob\r\nplain\r\n";
    write_file(home / "scrawl.dat", wall);
    const CommandRun stripped = run_command(home.path(), {"--strip-colours=1"});
    ASSERT_TRUE(ended_with(stripped.status, 0)) << stripped.errors;
    const std::vector<std::string> lines = wall_lines_with_ends(read_file(home / "scrawl.dat"));
    EXPECT_EQ(lines[0], "Ann\r\n");
    EXPECT_EQ(lines[1], "hi there now \r\n");
    EXPECT_EQ(lines[2], "Bob\r\n");
    EXPECT_EQ(lines[3], "plain\r\n");

    // An entry without codes: told so, the file not rewritten.
    const std::string before = read_file(home / "scrawl.dat");
    struct stat before_save {};
    ASSERT_EQ(::stat((home / "scrawl.dat").c_str(), &before_save), 0);
    const CommandRun plain = run_command(home.path(), {"--strip-colours", "2"});
    ASSERT_TRUE(ended_with(plain.status, 0)) << plain.errors;
    EXPECT_NE(plain.out.find("no colour codes"), std::string::npos) << plain.out;
    EXPECT_EQ(read_file(home / "scrawl.dat"), before);
    struct stat after_save {};
    ASSERT_EQ(::stat((home / "scrawl.dat").c_str(), &after_save), 0);
    EXPECT_EQ(after_save.st_ino, before_save.st_ino) << "rewritten although nothing changed";
}

// What the commands refuse: the wall is left exactly as it was, with the reason on standard error and
// status 1 (could not) or 2 (not understood).
TEST(E2eWallAdmin, RefusalsLeaveTheWallUntouched) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--remove", "0"}, 2, "takes an entry from 1 to 10, not '0'"},
        {{"--remove", "11"}, 2, "takes an entry from 1 to 10"},
        {{"--remove"}, 2, "--remove needs a number"},
        {{"--strip-colours", "2x"}, 2, "not '2x'"},
        {{"--list", "--remove", "1"}, 2, "one command at a time"},
        {{"--remove", "1", "-N", "3"}, 2, "'-N' does not go with the wall commands"},
        {{"--list", "--wait", "5"}, 2, "--wait goes with --remove"},
        {{"--remove", "3"}, 1, "entry 3 is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        TempDir home;
        const std::string wall = "Ann\r\nhello\r\nBob\r\nthere\r\n";
        write_file(home / "scrawl.dat", wall);
        const CommandRun run = run_command(home.path(), c.arguments);
        EXPECT_TRUE(ended_with(run.status, c.status)) << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
        EXPECT_EQ(read_file(home / "scrawl.dat"), wall);
        EXPECT_FALSE(fs::exists(home / "scrawl.who"));
    }
}

TEST(E2eWallAdmin, UnreadableOrMissingWallIsReportedAndLeftAlone) {
    for (const std::string command : {"--list", "--remove"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments{command};
        if (command == "--remove") arguments.push_back("1");
        {
            // A directory at the wall's name: there, but no wall that can be read.
            TempDir home;
            fs::create_directory(home / "scrawl.dat");
            write_file(home / "scrawl.dat" / "inside", "kept");
            const CommandRun run = run_command(home.path(), arguments);
            EXPECT_TRUE(ended_with(run.status, 1));
            EXPECT_NE(run.errors.find((home / "scrawl.dat").string() + " cannot be read (a directory)"),
                      std::string::npos)
                << run.errors;
            EXPECT_EQ(read_file(home / "scrawl.dat" / "inside"), "kept");
            EXPECT_FALSE(fs::exists(home / "scrawl.who"));
        }
        {
            // A wall its user may not read: the system's reason, and the file as it was.
            TempDir home;
            ::chmod(home.path().c_str(), 0777);
            write_file(home / "scrawl.dat", "Ann\r\nprivate\r\n");
            ::chmod((home / "scrawl.dat").c_str(), 0600);
            const CommandRun run = run_command(home.path(), arguments, true);
            EXPECT_TRUE(ended_with(run.status, 1));
            EXPECT_NE(run.errors.find((home / "scrawl.dat").string() + " cannot be read (Permission denied)"),
                      std::string::npos)
                << run.errors;
            EXPECT_EQ(read_file(home / "scrawl.dat"), "Ann\r\nprivate\r\n");
            EXPECT_FALSE(fs::exists(home / "scrawl.who"));
        }
        {
            TempDir home;
            const CommandRun run = run_command(home.path(), arguments);
            EXPECT_TRUE(ended_with(run.status, 1));
            EXPECT_NE(run.errors.find("there is no wall in " + home.path().string()), std::string::npos) << run.errors;
            EXPECT_FALSE(fs::exists(home / "scrawl.dat"));
        }
    }
}

// A caller in the wall: a change that may not wait is refused and changes nothing; one that waits gets
// the wall once the caller has left, with the caller's new entry in it, and removes from that wall.
TEST(E2eWallAdmin, ACallerInTheWallIsWaitedForOrRefused) {
    Door visit;
    fs::copy_file(fixture_path("DOOR.SYS"), visit.file("DOOR.SYS"));
    const std::string wall = sample_wall();
    write_file(visit.file("scrawl.dat"), wall);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.arguments = {"-N", "6"};
    ASSERT_TRUE(start_and_wait_for_wall(visit, options));
    ASSERT_TRUE(wait_for_wall_on_yes(visit));

    const CommandRun refused = run_command(visit.directory(), {"--remove", "4", "--wait", "0"});
    EXPECT_TRUE(ended_with(refused.status, 1));
    EXPECT_NE(refused.errors.find("a caller is in the wall on node 6"), std::string::npos) << refused.errors;
    EXPECT_EQ(read_file(visit.file("scrawl.dat")), wall);
    EXPECT_EQ(read_file(visit.file("scrawl.who")), "6");

    Door waiting;
    ASSERT_TRUE(waiting.start(command_in(visit.directory(), {"--remove", "10", "--wait", "30"})));
    waiting.pump(300ms);
    ASSERT_FALSE(waiting.exit_status()) << "did not wait: " << waiting.stderr_text;
    ASSERT_TRUE(add_entry(visit, "left while the sysop waited"));
    visit.caller_type("N");
    ASSERT_TRUE(ended_with(visit.wait_exit(exit_limit), 0));
    const std::string after_visit = wall_after_entry(wall, "Johnny", "left while the sysop waited");
    EXPECT_TRUE(ended_with(waiting.wait_exit(exit_limit), 0)) << waiting.stderr_text;
    // Entry 10 was the caller's: removed from the wall the visit saved, not from the one before it.
    EXPECT_EQ(read_file(visit.file("scrawl.dat")), wall_after_removal(after_visit, 10));
    EXPECT_FALSE(fs::exists(visit.file("scrawl.who")));
}

// Removal after removal, each killed with SIGKILL at a random moment of its run: scrawl.dat is always
// the wall before or the wall after, whole; the lock a kill leaves does not keep the next one out; and
// once a run ends normally, nothing a killed save left half-way lies beside the wall.
TEST(E2eWallAdmin, SigkillDuringTheSaveLeavesTheOldWallOrTheNew) {
    constexpr int runs = 120;
    constexpr unsigned seed = 20270104;
    TempDir home;
    auto wall_of_run = [](int run) {
        std::string text;
        for (int entry = 0; entry < 10; ++entry)
            text += "Run " + std::to_string(run) + " writer " + std::to_string(entry) + "\r\nmessage " +
                    std::to_string(entry) + "\r\n";
        return text;
    };

    // How long one run takes here, to spread the kills over it.
    std::vector<Clock::duration> times;
    for (int measure = 0; measure < 5; ++measure) {
        write_file(home / "scrawl.dat", wall_of_run(-1));
        const auto begun = Clock::now();
        const CommandRun run = run_command(home.path(), {"--remove", "5"});
        ASSERT_TRUE(ended_with(run.status, 0)) << run.errors;
        times.push_back(Clock::now() - begun);
    }
    std::sort(times.begin(), times.end());
    const long longest_us = long(std::chrono::duration_cast<std::chrono::microseconds>(times[2] * 3 / 2).count());

    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay_us(0, std::max(1L, longest_us));
    int old_walls = 0, new_walls = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string before = wall_of_run(run);
        const std::string after = wall_after_removal(before, 5);
        write_file(home / "scrawl.dat", before);
        Door command;
        ASSERT_TRUE(command.start(command_in(home.path(), {"--remove", "5"})));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        command.send_signal(SIGKILL);
        ASSERT_TRUE(command.wait_exit(exit_limit)) << "run " << run;
        const std::string now = read_file(home / "scrawl.dat");
        ASSERT_TRUE(now == before || now == after) << "run " << run << " (seed " << seed << ") left:\n" << now;
        (now == before ? old_walls : new_walls)++;
    }
    write_file(home / "scrawl.dat", wall_of_run(runs));
    const CommandRun last = run_command(home.path(), {"--remove", "5"});
    ASSERT_TRUE(ended_with(last.status, 0)) << last.errors;
    EXPECT_EQ(read_file(home / "scrawl.dat"), wall_after_removal(wall_of_run(runs), 5));
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_TRUE(entry.path().filename() == "scrawl.dat") << "left behind: " << entry.path();
    std::printf("%d runs killed, run time %ld us: old wall %d, new wall %d\n", runs, longest_us * 2 / 3, old_walls,
                new_walls);
    // Kills must have landed on both sides of the save, or the loop proved little.
    EXPECT_GT(old_walls, 0);
    EXPECT_GT(new_walls, 0);
}

}  // namespace
}  // namespace e2e
