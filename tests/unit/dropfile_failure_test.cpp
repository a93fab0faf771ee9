// A drop file that cannot be read: the detail line that tells the sysop what was tried and why it failed,
// one fault per row.
#include "tests/unit/dropfile_support.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>
#include <vector>

namespace {

using namespace dropfile_test;

// What the search looks for on node 1, as the detail names it.
const std::string sought = "DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS or DOOR32.SYS";
// The current directory as the simulated machine reports it.
const std::string here = "./ (/bbs/door)";

class DropfileFailure : public DropfileFixture {
  protected:
    void SetUp() override {
        DropfileFixture::SetUp();
        door_control.node_number = 1;
    }

    // The directory other users may look into, with a file in it only its owner may read.
    void unreadable(const fs::path& path, const std::string& contents) {
        write_file(path, contents);
        fs::permissions(path, fs::perms::owner_write);
        fs::permissions(directory(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    }

    // Reads as the door would; root reads any file, so the read then runs as nobody.
    bool read_as_door_user() {
        const bool as_root = ::geteuid() == 0;
        EXPECT_TRUE(!as_root || ::seteuid(65534) == 0);
        const bool read = dropfile_read();
        EXPECT_TRUE(!as_root || ::seteuid(0) == 0);
        return read;
    }
};

TEST_F(DropfileFailure, EachFaultSaysWhatWasTriedAndWhy) {
    struct Case {
        const char* fault;
        // Lays out the fault and returns the detail line expected for it.
        std::function<std::string(const fs::path& directory)> arrange;
    };
    const std::string two_lines = join_lines({"JOHN SMITH", "1"});
    const Case cases[] = {
        {"no -D and nothing in the current directory",
         [](const fs::path&) { return "Looked for " + sought + " in " + here + ": not found."; }},
        {"-D names a file that is not there",
         [](const fs::path& directory) {
             std::string path = (directory / "node1" / "DOOR.SYS").string();
             door_command_line().dropfile = path;
             return path + ": not found.";
         }},
        {"-D names an empty directory",
         [](const fs::path& directory) {
             fs::create_directories(directory / "empty");
             std::string path = (directory / "empty").string();
             door_command_line().dropfile = path;
             return "Looked for " + sought + " in " + path + " and " + here + ": not found.";
         }},
        {"a format the door does not read",
         [](const fs::path& directory) {
             std::string path = (directory / "PCBOARD.SYS").string();
             write_file(path, join_lines(std::vector<std::string>(40, "1")));
             door_command_line().dropfile = path;
             return path +
                    ": not a drop file this door reads (DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, "
                    "CALLINFO.BBS, DOOR32.SYS).";
         }},
        {"a two-line DOOR.SYS",
         [&two_lines](const fs::path& directory) {
             std::string path = (directory / "DOOR.SYS").string();
             write_file(path, two_lines);
             door_command_line().dropfile = path;
             return path + ": ends at line 2; a DOOR.SYS that begins with the caller's name has 5 lines.";
         }},
        {"a long-form DOOR.SYS cut at line 20 (found by the search)",
         [](const fs::path& directory) {
             std::vector<std::string> lines = split_lines(fixture("dropfile/door_sys_52/DOOR.SYS"));
             lines.resize(20);
             write_file(directory / "DOOR.SYS", join_lines(lines, "\r\n"));
             return std::string(
                 "./DOOR.SYS: ends at line 20; a DOOR.SYS that begins with its port has at least "
                 "31 lines.");
         }},
        {"a three-line DOOR32.SYS",
         [](const fs::path& directory) {
             std::string path = (directory / "door32.sys").string();
             write_file(path, join_lines({"2", "5", "38400"}));
             door_command_line().dropfile = path;
             return path + ": ends at line 3; a DOOR32.SYS has 11 lines.";
         }},
        {"an empty CHAIN.TXT",
         [](const fs::path& directory) {
             std::string path = (directory / "CHAIN.TXT").string();
             write_file(path, "");
             door_command_line().dropfile = path;
             return path + ": the file is empty.";
         }},
        {"a directory from the environment that is too long",
         [](const fs::path& directory) {
             std::string deep = (directory / std::string(110, 'd')).string();
             fs::create_directories(deep);
             write_file(deep + "/DOOR.SYS", fixture("dropfile/door_sys_5/DOOR.SYS"));
             sim::machine().environment["RA"] = deep;
             return "Looked for " + sought + " in " + here + ": none it could read; RA=" + deep + ": too long (" +
                    std::to_string(deep.size()) + " characters; the door takes 106).";
         }},
        {"a directory from the environment that is not there",
         [](const fs::path& directory) {
             std::string missing = (directory / "gone").string();
             sim::machine().environment["PCB"] = missing;
             return "Looked for " + sought + " in " + here + " and " + missing + " (PCB): none it could read; " +
                    missing + ": not found.";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        for (const auto& entry : fs::directory_iterator(directory())) fs::remove_all(entry.path());
        door_command_line() = CommandLine{};
        sim::machine().environment.clear();
        door_control = DoorControl{};
        door_control.node_number = 1;
        const std::string expected = c.arrange(directory());
        EXPECT_FALSE(dropfile_read());
        EXPECT_EQ(dropfile_failure(), expected);
    }
}

// A file the door's user may not read, named by -D and found by the search.
TEST_F(DropfileFailure, FileTheDoorUserMayNotRead) {
    const std::string path = (directory() / "DOOR.SYS").string();
    unreadable(path, fixture("dropfile/door_sys_52/DOOR.SYS"));
    door_command_line().dropfile = path;
    EXPECT_FALSE(read_as_door_user());
    EXPECT_EQ(dropfile_failure(), path + ": permission denied.");

    door_command_line() = CommandLine{};
    EXPECT_FALSE(read_as_door_user());
    EXPECT_EQ(dropfile_failure(),
              "Looked for " + sought + " in " + here + ": none it could read; ./DOOR.SYS: permission denied.");
}

// With no descriptor left, the reason is the system's own, for a named file and for the search.
TEST_F(DropfileFailure, NoDescriptorsLeft) {
    const std::string path = (directory() / "DOOR.SYS").string();
    write_file(path, fixture("dropfile/door_sys_52/DOOR.SYS"));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);

    door_command_line().dropfile = path;
    const bool named_read = dropfile_read();
    // Copies: the next read replaces the text dropfile_failure() refers to.
    const std::string named_failure = dropfile_failure();  // NOLINT(performance-unnecessary-copy-initialization)
    door_command_line() = CommandLine{};
    const bool searched_read = dropfile_read();
    const std::string searched_failure = dropfile_failure();  // NOLINT(performance-unnecessary-copy-initialization)

    for (int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_FALSE(named_read);
    EXPECT_EQ(named_failure, path + ": too many open files.");
    EXPECT_FALSE(searched_read);
    EXPECT_EQ(searched_failure,
              "Looked for " + sought + " in " + here + ": none it could read; ./: too many open files.");
    // With descriptors back the same file reads.
    door_command_line().dropfile = path;
    EXPECT_TRUE(dropfile_read());
}

// A directory passed over for its length is logged even when another one holds the drop file.
TEST_F(DropfileFailure, DirectoryPassedOverIsLogged) {
    const std::string deep = (directory() / std::string(110, 'd')).string();
    fs::create_directories(deep);
    fs::create_directories("short");
    write_file("short/DOOR.SYS", fixture("dropfile/door_sys_5/DOOR.SYS"));
    sim::machine().environment["QUICK"] = deep;
    sim::machine().environment["BBS"] = (directory() / "short").string();
    ASSERT_TRUE(dropfile_read());
    ASSERT_EQ(sim::machine().log_lines.size(), 1u);
    EXPECT_NE(sim::machine().log_lines[0].find("the drop-file directory QUICK=" + deep + ": too long"),
              std::string::npos)
        << sim::machine().log_lines[0];
}

}  // namespace
