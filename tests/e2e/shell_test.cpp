// The sysop's shell on a session with a telnet caller: the program named by COMSPEC runs on the sysop's
// terminal, the caller waits on a line that stays up, and the session comes back as it was; a BBS's
// SIGTERM during the shell still ends the session in order.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

constexpr const char* faketime_library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const std::string wait_text = "Please wait a moment...";
const std::string back_text = "...Thanks for waiting";
const std::string shell_ready = "SYSOP SHELL READY";

// Writes an executable shell script into the door's directory and returns its path.
std::string install_script(const Door& door, std::string_view name, std::string_view body) {
    const std::filesystem::path path = door.file(name);
    write_file(path, "#!/bin/sh\ncd '" + door.directory().string() + "'\n" + std::string(body));
    ::chmod(path.c_str(), 0755);
    return path.string();
}

// The program the sysop's shell runs in the main test: it notes what it was given (signal dispositions
// and mask, its place on the terminal, its descriptors), says it is ready, and reads one line.
constexpr std::string_view recording_shell = R"(echo $$ > shell.pid
grep -E '^(SigBlk|SigIgn):' /proc/self/status > shell.signals
read -r pid comm state ppid pgrp session tty tpgid rest < /proc/self/stat
echo "$pgrp $tpgid" > shell.foreground
if [ -t 0 ] && [ -t 1 ] && [ -t 2 ]; then echo yes > shell.tty; fi
ls -l /proc/$$/fd/ > shell.fds
echo SYSOP SHELL READY
read -r line
echo "$line" > shell.line
)";

DoorOptions telnet_caller_with_shell(const std::string& shell) {
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.environment = {{"COMSPEC", shell}};
    return options;
}

// Every cell of rows 1 to last_row, text and colours, so two screens can be compared cell for cell.
std::vector<std::pair<std::string, uint8_t>> cells_of(const Screen& screen, int last_row) {
    std::vector<std::pair<std::string, uint8_t>> cells;
    for (int row = 1; row <= last_row; ++row)
        for (int column = 1; column <= screen.columns(); ++column) {
            const Cell cell = screen.cell(row, column);
            cells.emplace_back(cell.text, cell.pc_attribute);
        }
    return cells;
}

// The first cell where two screens differ, for failure messages.
std::string first_difference(const std::vector<std::pair<std::string, uint8_t>>& before,
                             const std::vector<std::pair<std::string, uint8_t>>& after, int columns) {
    for (size_t index = 0; index < before.size() && index < after.size(); ++index) {
        if (before[index] == after[index]) continue;
        std::ostringstream text;
        text << "row " << index / size_t(columns) + 1 << " column " << index % size_t(columns) + 1 << ": '"
             << before[index].first << "' " << int(before[index].second) << " became '" << after[index].first << "' "
             << int(after[index].second) << "\n";
        return text.str();
    }
    return {};
}

std::string status_field(const std::string& text, std::string_view name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name, 0) == 0) return line.substr(name.size());
    return {};
}

bool process_alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

TEST(E2eShell, ComspecProgramRunsOnTheSysopTerminalAndTheSessionComesBackAsItWas) {
    Door door;
    door.install_fixture("DOOR.SYS");
    const std::string shell = install_script(door, "shell.sh", recording_shell);
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller_with_shell(shell)));
    ASSERT_TRUE(wait_for_wall_on_yes(door));

    // The caller sending what a terminal sends for Alt-J reaches the wall, never the shell key.
    door.caller_type("\x1bj");
    door.settle();
    EXPECT_FALSE(std::filesystem::exists(door.file("shell.pid"))) << "a caller's key ran the shell";
    EXPECT_EQ(door.caller_data.find(wait_text), std::string::npos);
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    door.settle();

    const auto caller_before = cells_of(door.caller, 23);
    const auto caller_cursor_before = door.caller.cursor();
    const auto sysop_before = cells_of(door.sysop, 23);
    const size_t negotiations_before = door.wire.negotiations().size();

    door.sysop_type(keys::alt('j'));
    ASSERT_TRUE(door.wait_for_sysop_text(0, shell_ready, screen_limit)) << door.sysop.dump();
    EXPECT_NE(door.caller_data.find(wait_text), std::string::npos);
    // The program has the terminal as it was before the door took it: its modes, the normal screen.
    EXPECT_TRUE(same_modes(door.console_termios_at_start(), door.console_termios()));
    EXPECT_FALSE(door.sysop.alternate_screen());

    // An N would end the wall; typed during the shell it is meant for no one and must be dropped.
    door.caller_type("N");
    door.pump(300ms);
    ASSERT_FALSE(door.exit_status()) << door.exit_status()->describe();

    door.sysop_type("hello\r");
    ASSERT_TRUE(door.pump_until(
        [&] {
            const size_t wait_at = door.caller_data.find(wait_text);
            return wait_at != std::string::npos && door.caller_data.find(back_text, wait_at) != std::string::npos;
        },
        screen_limit))
        << door.caller.dump();
    const bool screens_back = door.pump_until(
        [&] {
            return cells_of(door.caller, 23) == caller_before && door.caller.cursor() == caller_cursor_before &&
                   door.caller.find_row(wait_text) == 0 && door.caller.find_row(back_text) == 0 &&
                   cells_of(door.sysop, 23) == sysop_before;
        },
        screen_limit);
    EXPECT_TRUE(screens_back) << "caller: " << first_difference(caller_before, cells_of(door.caller, 23), 80)
                              << door.caller.dump()
                              << "sysop: " << first_difference(sysop_before, cells_of(door.sysop, 23), 80)
                              << door.sysop.dump();
    EXPECT_TRUE(door.sysop.alternate_screen());

    // What the program was given.
    EXPECT_EQ(read_file(door.file("shell.line")), "hello\n");
    EXPECT_EQ(read_file(door.file("shell.tty")), "yes\n") << "the program's standard streams are not the terminal";
    const std::string signals = read_file(door.file("shell.signals"));
    EXPECT_EQ(status_field(signals, "SigIgn:\t"), "0000000000000000") << "the program inherited ignored signals";
    std::ifstream door_status("/proc/" + std::to_string(door.pid()) + "/status");
    const std::string door_signals((std::istreambuf_iterator<char>(door_status)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status_field(signals, "SigBlk:\t"), status_field(door_signals, "SigBlk:\t"));
    std::istringstream foreground(read_file(door.file("shell.foreground")));
    long group = 0, terminal_group = -1;
    foreground >> group >> terminal_group;
    EXPECT_EQ(group, terminal_group) << "the program was not in the terminal's foreground";
    EXPECT_EQ(read_file(door.file("shell.fds")).find("socket:"), std::string::npos)
        << "the caller's socket went with the program:\n"
        << read_file(door.file("shell.fds"));

    // The caller's line stayed up with its telnet options: nothing was negotiated again.
    EXPECT_FALSE(door.caller_saw_end_of_stream());
    EXPECT_EQ(door.wire.negotiations().size(), negotiations_before);

    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    EXPECT_TRUE(door.telnet_errors.empty());
    // The terminal taken back from the program is put back once more at the end.
    EXPECT_TRUE(same_modes(door.console_termios_at_start(), door.console_termios()));
    EXPECT_FALSE(door.sysop.alternate_screen());
}

TEST(E2eShell, InALocalSessionTheShellRunsOnTheDoorsOwnTerminal) {
    Door door;
    const std::string shell = install_script(door, "shell.sh", "echo SYSOP SHELL READY\nread -r line\n");
    DoorOptions options;
    options.arguments = {"-L"};
    options.environment = {{"COMSPEC", shell}};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(wait_for_wall_on_yes(door, Seat::sysop));
    door.settle();
    const auto screen_before = cells_of(door.sysop, 23);

    door.sysop_type(keys::alt('j'));
    ASSERT_TRUE(door.wait_for_sysop_text(0, shell_ready, screen_limit)) << door.sysop.dump();
    EXPECT_TRUE(same_modes(door.console_termios_at_start(), door.console_termios()));
    door.sysop_type("\r");
    EXPECT_TRUE(door.pump_until([&] { return cells_of(door.sysop, 23) == screen_before; }, screen_limit))
        << first_difference(screen_before, cells_of(door.sysop, 23), 80) << door.sysop.dump();

    door.sysop_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    EXPECT_TRUE(same_modes(door.console_termios_at_start(), door.console_termios()));
}

TEST(E2eShell, AProgramThatStopsItselfIsStartedAgainAndTheSessionComesBack) {
    Door door;
    door.install_fixture("DOOR.SYS");
    // Stopped, the program would hold the terminal with no one to start it again, and the door would
    // wait for it for ever.
    const std::string shell = install_script(door, "shell.sh", "kill -STOP $$\necho on > shell.resumed\n");
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller_with_shell(shell)));
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    door.sysop_type(keys::alt('j'));
    EXPECT_TRUE(door.pump_until([&] { return door.caller_data.find(back_text) != std::string::npos; }, screen_limit))
        << door.caller.dump();
    EXPECT_EQ(read_file(door.file("shell.resumed")), "on\n");
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

TEST(E2eShell, FiveMinutesInTheShellAreNotChargedToTheCaller) {
    ASSERT_TRUE(std::filesystem::exists(faketime_library)) << "libfaketime is not installed";
    Door door;
    door.install_fixture("DOOR.SYS");
    // The door's clock is read from this file at every call: the program moves it five minutes on,
    // as if it had run that long, which is longer than the caller's inactivity limit as well.
    const std::filesystem::path clock_file = door.file("faketime.rc");
    write_file(clock_file, "+0\n");
    const std::string shell = install_script(door, "shell.sh", "echo +300 > faketime.rc\n");
    DoorOptions options = telnet_caller_with_shell(shell);
    options.environment.insert(options.environment.end(), {{"LD_PRELOAD", faketime_library},
                                                           {"FAKETIME_TIMESTAMP_FILE", clock_file.string()},
                                                           {"FAKETIME_NO_CACHE", "1"},
                                                           {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(wait_for_wall_on_yes(door));

    door.sysop_type(keys::alt('j'));
    ASSERT_TRUE(door.pump_until([&] { return door.caller_data.find(back_text) != std::string::npos; }, screen_limit))
        << door.caller.dump();
    ASSERT_EQ(read_file(clock_file), "+300\n");
    // Passes of the kernel that would charge the missed minutes (one a pass) or drop the idle caller.
    door.pump(1500ms);
    ASSERT_FALSE(door.exit_status()) << door.exit_status()->describe();

    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const auto lines = read_lines(door.file("DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[18], read_lines(fixture_path("DOOR.SYS"))[18]) << "minutes left";
}

TEST(E2eShell, TerminationDuringTheShellEndsTheSessionAtOnceAndLeavesTheProgramRunning) {
    Door door;
    door.install_fixture("DOOR.SYS");
    // The program outlives the door: the hang-up the terminal's session gets when the door ends is
    // ignored, so the test can see it still running afterwards.
    const std::string shell =
        install_script(door, "shell.sh", "trap '' HUP\necho $$ > shell.pid\necho SYSOP SHELL READY\nexec sleep 60\n");
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller_with_shell(shell)));
    ASSERT_TRUE(wait_for_wall_on_yes(door));

    door.sysop_type(keys::alt('j'));
    ASSERT_TRUE(door.wait_for_sysop_text(0, shell_ready, screen_limit)) << door.sysop.dump();
    std::istringstream pid_text(read_file(door.file("shell.pid")));
    pid_t program = 0;
    pid_text >> program;
    ASSERT_GT(program, 0);

    const auto sent = Clock::now();
    door.send_signal(SIGTERM);
    const auto status = door.wait_exit(exit_limit);
    const bool program_alive = process_alive(program);
    ::kill(-program, SIGKILL);
    ASSERT_TRUE(ended_with(status, 1)) << door.sysop.dump();
    EXPECT_LT(status->when - sent, 1000ms) << "the door waited for the program";
    EXPECT_TRUE(program_alive) << "the program did not outlive the door";
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

}  // namespace
}  // namespace e2e
