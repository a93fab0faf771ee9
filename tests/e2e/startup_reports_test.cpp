// What a session starts with and what the sysop reads about it afterwards: minutes beyond the 16-bit
// range, and the session's lines in the log file named with --log.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

std::string door32_with_minutes(int handle, const std::string& minutes) {
    std::string text = read_file(fixture_path("door32.sys.template"));
    text.replace(text.find("@HANDLE@"), 8, std::to_string(handle));
    text.replace(text.find("\r\n60\r\n"), 6, "\r\n" + minutes + "\r\n");
    return text;
}

// BBSes write huge minute counts for callers without a limit. Wrapped to 16 bits they were negative
// and the door ended at once with the time-up text; they count as 32767.
TEST(E2eMinutes, BeyondTheSixteenBitRangeCountAs32767) {
    for (const char* minutes : {"32768", "100000"}) {
        SCOPED_TRACE(minutes);
        Door door;
        DoorOptions options;
        options.caller = CallerLine::telnet;
        write_file(door.file("DOOR32.SYS"), door32_with_minutes(options.handle, minutes));
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        EXPECT_TRUE(door.wait_for_sysop_text(25, "32767 mins", screen_limit)) << door.sysop.dump();
        door.settle();
        EXPECT_FALSE(door.exit_status()) << door.exit_status()->describe();
        door.caller_type("N");
        EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    }
}

TEST(E2eMinutes, DoorSysGivesBackTheSaturatedMinutes) {
    Door door;
    std::string text = read_file(fixture_path("DOOR.SYS"));
    // Line 19, the minutes left.
    text.replace(text.find("\r\n3600\r\n60\r\n"), 12, "\r\n3600\r\n100000\r\n");
    write_file(door.file("DOOR.SYS"), text);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const auto lines = read_lines(door.file("DOOR.SYS"));
    ASSERT_GE(lines.size(), 19u);
    EXPECT_EQ(lines[18], "32767");
    EXPECT_EQ(lines[17], std::to_string(32767 * 60));
}

// A drop file the door cannot read: the sentence, then what was tried and why, on both of the door's
// outputs and in the log, from the program itself.
TEST(E2eDropfileFailure, DetailLineFollowsTheSentence) {
    struct Case {
        const char* fault;
        bool name_the_file;  // -D DOOR.SYS, else the door searches its directory
        std::string contents;
        std::string detail;  // what follows the sentence; @DIR@ stands for the door's directory
    };
    const Case cases[] = {
        {"a two-line DOOR.SYS", true, "JOHN SMITH\r\n1\r\n",
         "@DIR@/DOOR.SYS: ends at line 2; a DOOR.SYS that begins with the caller's name has 5 lines."},
        {"nothing in the directory", false, "",
         "Looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS or DOOR32.SYS in ./ (@DIR@): not "
         "found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Door door;
        std::vector<std::string> arguments = {"-N", "1", "--log", door.file("log.txt").string()};
        if (c.name_the_file) {
            write_file(door.file("DOOR.SYS"), c.contents);
            arguments.insert(arguments.end(), {"-D", door.file("DOOR.SYS").string()});
        }
        DoorOptions options;
        options.arguments = arguments;
        options.sysop_pty = false;
        options.add_line_flag = false;
        ASSERT_TRUE(door.start(options)) << door.failure();
        EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
        std::string detail = c.detail;
        const std::string directory = std::filesystem::canonical(door.directory()).string();
        detail.replace(detail.find("@DIR@"), 5, c.name_the_file ? door.directory().string() : directory);
        const std::string sentence = "Critical Error [Portcullis]: Unable to read door information (drop) file.";
        std::string printed = sentence;
        printed += '\n';
        printed += detail;
        EXPECT_EQ(door.stdout_text, printed + "\n\n");
        EXPECT_EQ(door.stderr_text, printed + "\n");
        std::string logged = sentence;
        logged += ' ';
        logged += detail;
        const auto lines = read_lines(door.file("log.txt"));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(logged), std::string::npos) << lines.back();
    }
}

// Without --log, where no system log runs the log's lines go to standard error; the critical error,
// which the door writes there itself, is not written there a second time by the log.
TEST(E2eDropfileFailure, TheErrorIsOnStandardErrorOnceWithoutALogFile) {
    Door door;
    DoorOptions options;
    options.arguments = {"-N", "1"};
    options.sysop_pty = false;
    options.add_line_flag = false;
    ASSERT_TRUE(door.start(options)) << door.failure();
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const std::string sentence = "Unable to read door information (drop) file.";
    const size_t first = door.stderr_text.find(sentence);
    ASSERT_NE(first, std::string::npos) << door.stderr_text;
    EXPECT_EQ(door.stderr_text.find(sentence, first + 1), std::string::npos) << door.stderr_text;
}

// The session's start (node, caller, line, drop file) and end (errorlevel and how) in the log file.
TEST(E2eSessionLog, StartAndEndOfASessionGoToTheLogFile) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    const std::string log_path = door.file("logs.txt").string();
    write_file(log_path, "an earlier line\n");
    options.arguments = {"--log", log_path, "-N", "3"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));

    const auto lines = read_lines(log_path);
    ASSERT_EQ(lines.size(), 3u) << read_file(log_path);
    EXPECT_EQ(lines[0], "an earlier line") << "the file is appended to";
    const std::string start =
        "scrawl: node 3: session start: caller \"John Doe\", line telnet socket 3 at 38400 bps, "
        "drop file " +
        door.file("DOOR.SYS").string() + ", character set CP437 (the terminal's answer to the probe)";
    // Each line begins with the date and time: "YYYY-MM-DD HH:MM:SS ".
    ASSERT_GE(lines[1].size(), 20u);
    EXPECT_EQ(lines[1].substr(20), start);
    EXPECT_EQ(lines[2].substr(20), "scrawl: node 3: session end: errorlevel 0 (the caller left)");
}

// A caller's name from the drop file with control characters in it: each is written as an escape, so
// the line stays one line and nothing in it moves or erases what a terminal shows of the log.
TEST(E2eSessionLog, ControlCharactersFromTheDropFileAreWrittenAsEscapes) {
    Door door;
    std::vector<std::string> lines = read_lines(fixture_path("DOOR.SYS"));
    ASSERT_GE(lines.size(), 10u);
    lines[9] = "Eve\x1b[2J\a\bX\x7f\rnode 3: session end";
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    write_file(door.file("DOOR.SYS"), text);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    const std::string log_path = door.file("door.log").string();
    options.arguments = {"--log", log_path, "-N", "3"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));

    const std::string log = read_file(log_path);
    const auto logged = read_lines(log_path);
    ASSERT_EQ(logged.size(), 2u) << log;
    // The name in the runtime's name case, its controls escaped.
    EXPECT_NE(logged[0].find("session start: caller \"Eve\\x1b[2j\\x07\\x08x\\x7f\\x0dnode 3: Session End\", line"),
              std::string::npos)
        << logged[0];
    for (const char byte : log)
        EXPECT_TRUE(byte == '\n' || (uint8_t(byte) >= 0x20 && byte != 0x7F)) << "a raw control byte " << int(byte);
}

TEST(E2eSessionLog, HangUpSignalIsNamedAsTheEnd) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    const std::string log_path = door.file("door.log").string();
    options.arguments = {"--log", log_path};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.send_signal(SIGHUP);
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 1));
    const std::string log = read_file(log_path);
    EXPECT_NE(log.find("node 1: session end: errorlevel 1 (hang-up or termination signal)\n"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace e2e
