// Where the session's log lines go when no system log can be reached: standard error, unless that is a
// terminal; and a --log file that cannot be opened, told at once and again once the node is known.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* system_log_socket = "/dev/log";

// The system log out of reach for this test alone: in a mount namespace of the test process's own, a
// plain file is mounted over its socket (where there is none, it is out of reach already).
class NoSystemLog {
  public:
    NoSystemLog() {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        if (!fs::exists(fs::symlink_status(system_log_socket))) return;
        write_file(cover / "not-a-socket", "");
        if (::mount((cover / "not-a-socket").c_str(), system_log_socket, nullptr, MS_BIND, nullptr) != 0)
            failure = std::string("mount over /dev/log: ") + std::strerror(errno);
        else
            mounted = true;
    }
    ~NoSystemLog() {
        if (mounted) ::umount2(system_log_socket, MNT_DETACH);
    }
    NoSystemLog(const NoSystemLog&) = delete;
    NoSystemLog& operator=(const NoSystemLog&) = delete;
    std::string failure;

  private:
    TempDir cover;
    bool mounted = false;
};

// A telnet caller on node 3 who leaves at once; the door's standard error is captured.
void visit_and_leave(Door& door, DoorOptions options) {
    door.install_fixture("DOOR.SYS");
    options.caller = CallerLine::telnet;
    options.arguments.insert(options.arguments.end(), {"-N", "3"});
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

TEST(E2eLogFallback, WithoutASystemLogTheLinesGoToStandardError) {
    NoSystemLog no_log;
    ASSERT_EQ(no_log.failure, "");
    Door door;
    DoorOptions options;
    options.terminal = CallerTerminal::utf8;
    visit_and_leave(door, options);
    const std::string start =
        "scrawl: node 3: session start: caller \"John Doe\", line telnet socket 3 at 38400 bps, "
        "drop file " +
        door.file("DOOR.SYS").string() + ", character set UTF-8 (the terminal's answer to the probe)\n";
    EXPECT_NE(door.stderr_text.find(start), std::string::npos) << door.stderr_text;
    EXPECT_NE(door.stderr_text.find("scrawl: node 3: session end: errorlevel 0 (the caller left)\n"), std::string::npos)
        << door.stderr_text;
    // Those are all it holds: nothing else went wrong.
    EXPECT_EQ(stderr_without_log_lines(door.stderr_text), "");
}

// Standard error on the sysop's terminal: a log line there would be drawn over the door's screen.
TEST(E2eLogFallback, NoLineIsWrittenOnATerminal) {
    NoSystemLog no_log;
    ASSERT_EQ(no_log.failure, "");
    Door door;
    DoorOptions options;
    options.capture_stderr = false;
    visit_and_leave(door, options);
    EXPECT_EQ(door.sysop_bytes.find("session start"), std::string::npos);
    EXPECT_EQ(door.sysop_bytes.find("session end"), std::string::npos);
}

// A --log file that cannot be opened: the sysop is told on standard error at once, with the full path
// and the system's reason, and the log says so with the node the session runs on.
TEST(E2eLogFallback, ALogFileThatCannotBeOpenedIsNamedWithItsReason) {
    NoSystemLog no_log;
    ASSERT_EQ(no_log.failure, "");
    Door door;
    DoorOptions options;
    options.arguments = {"--log", "missing/door.log"};
    visit_and_leave(door, options);
    const std::string path = door.file("missing/door.log").string();
    EXPECT_NE(door.stderr_text.find("Unable to open the log file " + path +
                                    ": No such file or directory; the log lines go to the system log instead.\n"),
              std::string::npos)
        << door.stderr_text;
    EXPECT_NE(door.stderr_text.find("scrawl: node 3: unable to open the log file " + path +
                                    ": No such file or directory; logging here instead\n"),
              std::string::npos)
        << door.stderr_text;
    EXPECT_EQ(door.stderr_text.find("node 0"), std::string::npos) << door.stderr_text;
}

}  // namespace
}  // namespace e2e
