// Where the session's log lines go when no system log can be reached: standard error, unless that is a
// terminal; a --log file that cannot be opened, told at once and again once the node is known; and what
// the wall's lines say when its file cannot be read or saved.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* system_log_socket = "/dev/log";

// A mount namespace of the test process's own, for this test's doors alone. The system log is out of
// reach there: a plain file is mounted over its socket (where there is none, it is out of reach already).
class PrivateMounts {
  public:
    PrivateMounts() {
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
    ~PrivateMounts() {
        for (auto at = mounted_here.rbegin(); at != mounted_here.rend(); ++at) ::umount2(at->c_str(), MNT_DETACH);
        if (mounted) ::umount2(system_log_socket, MNT_DETACH);
    }
    // A small file system of its own at the directory, for this test's doors alone.
    bool small_file_system(const fs::path& where) {
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
        mounted_here.push_back(where);
        return true;
    }
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;
    std::string failure;

  private:
    TempDir cover;
    bool mounted = false;
    std::vector<fs::path> mounted_here;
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
    PrivateMounts no_log;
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
    PrivateMounts no_log;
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
    PrivateMounts no_log;
    ASSERT_EQ(no_log.failure, "");
    Door door;
    DoorOptions options;
    options.arguments = {"--log", "missing/door.log"};
    visit_and_leave(door, options);
    const std::string path = door.file("missing/door.log").string();
    EXPECT_NE(door.stderr_text.find("Unable to open the log file " + path +
                                    ": No such file or directory; the log lines go to the system log instead (to "
                                    "standard error where none runs).\n"),
              std::string::npos)
        << door.stderr_text;
    EXPECT_NE(door.stderr_text.find("scrawl: node 3: unable to open the log file " + path +
                                    ": No such file or directory; logging here instead\n"),
              std::string::npos)
        << door.stderr_text;
    EXPECT_EQ(door.stderr_text.find("node 0"), std::string::npos) << door.stderr_text;
}

// A wall that cannot be read (a directory at its name): the log names it with its directory and the
// reason; the save is refused, and only a caller who added an entry makes the log say it was not saved.
TEST(E2eWallLog, AnUnreadableWallIsNamedAndOnlyALostEntryIsReported) {
    for (const bool adds : {false, true}) {
        SCOPED_TRACE(adds ? "an entry added" : "nothing added");
        Door door;
        door.install_fixture("DOOR.SYS");
        fs::create_directory(door.file("scrawl.dat"));
        DoorOptions options;
        options.caller = CallerLine::telnet;
        options.arguments = {"--log", door.file("door.log").string()};
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        ASSERT_TRUE(wait_for_wall_on_yes(door));
        if (adds) {
            ASSERT_TRUE(add_entry(door, "an entry with nowhere to go"));
        }
        door.caller_type("N");
        EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
        const std::string log = read_file(door.file("door.log"));
        EXPECT_NE(log.find(door.file("scrawl.dat").string() +
                           " cannot be read (a directory); this visit's wall will not be saved\n"),
                  std::string::npos)
            << log;
        const std::string not_saved = "the wall in " + door.directory().string() +
                                      " could not be saved: scrawl.dat could not be read when the visit began\n";
        EXPECT_EQ(log.find(not_saved) != std::string::npos, adds) << log;
    }
}

// A save that fails after a visit that added nothing (the disk filled meanwhile): the old wall is in
// place and the log says so, not that the wall could not be saved.
TEST(E2eWallLog, AFailedSaveWithNothingAddedSaysTheWallWasLeftAsItWas) {
    PrivateMounts mounts;
    ASSERT_EQ(mounts.failure, "");
    Door door;
    const fs::path wall = door.file("wall");
    fs::create_directory(wall);
    ASSERT_TRUE(mounts.small_file_system(wall)) << std::strerror(errno);
    // A short wall: the door writes it back with its missing lines, so a visit that adds nothing still
    // saves (an unchanged wall is not written at all).
    const std::string short_wall = "Name 1\r\nMessage number 1\r\n";
    write_file(wall / "scrawl.dat", short_wall);
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.directory = wall;
    options.arguments = {"-D", door.file("DOOR.SYS").string(), "--log", door.file("door.log").string()};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    {
        std::ofstream filler(wall / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const std::string log = read_file(door.file("door.log"));
    const size_t line = log.find("the wall in " + wall.string() + " was left as it was (no entry added): ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device", line), std::string::npos) << log;
    EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
    EXPECT_EQ(read_file(wall / "scrawl.dat"), short_wall);
}

}  // namespace
}  // namespace e2e
