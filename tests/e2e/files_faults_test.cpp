// The door's files where a careless sysop or a failing disk puts them: directories at the wall's file
// names, a wall directory the door cannot write, a full disk, drop files behind symbolic links. The
// wall never loses an entry without a word, no lock is left behind, and nothing is written anywhere
// but where it was read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// "Another user" for the tests: nobody/nogroup.
constexpr uid_t other_user = 65534;
constexpr gid_t other_group = 65534;
constexpr std::string_view not_saved = "Your entry could not be saved.";
constexpr std::string_view unavailable = "Murkhold Scrawlery is unavailable right now.";

// The door as another user: setpriv runs it as nobody, with the caller's socket inherited.
DoorOptions as_other_user(DoorOptions options) {
    std::vector<std::string> arguments{"--reuid=" + std::to_string(other_user),
                                       "--regid=" + std::to_string(other_group), "--clear-groups", SCRAWL_BINARY};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    options.arguments = arguments;
    options.program = "/usr/bin/setpriv";
    return options;
}

DoorOptions telnet_caller(std::vector<std::string> arguments = {}) {
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.arguments = std::move(arguments);
    return options;
}

// Mounts made for one test in a mount namespace of the test process's own, so that nothing of them is
// seen by other tests or other programs, and gone when the test ends.
class PrivateMounts {
  public:
    PrivateMounts() {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            failure = "no private mount namespace: "s + std::strerror(errno);
    }
    ~PrivateMounts() {
        for (auto at = mounted.rbegin(); at != mounted.rend(); ++at) ::umount2(at->c_str(), MNT_DETACH);
    }
    bool tmpfs(const fs::path& where, const std::string& options) {
        return note(where, ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()));
    }
    bool read_only_bind(const fs::path& where) {
        if (!note(where, ::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr))) return false;
        return ::mount(nullptr, where.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::string failure;

  private:
    bool note(const fs::path& where, int result) {
        if (result != 0) {
            failure = "mount on " + where.string() + ": " + std::strerror(errno);
            return false;
        }
        mounted.push_back(where);
        return true;
    }
    std::vector<fs::path> mounted;
};

// ---------------------------------------------------------------------------------------------------
// A directory at each of the wall's file names: the door ended with an uncaught exception after taking
// the lock, so the lock stayed and the drop file was never written back.

struct OddNameCase {
    const char* name;
    bool wall_shows;  // false: the lock's name is taken, so the visit is refused
};
void PrintTo(const OddNameCase& test, std::ostream* out) { *out << test.name; }

class E2eOddWallFile : public ::testing::TestWithParam<OddNameCase> {};

TEST_P(E2eOddWallFile, DirectoryAtTheNameIsUnreadableAndNoLockIsLeft) {
    Door door;
    door.install_fixture("DOOR.SYS");
    fs::remove(door.file(GetParam().name));
    fs::create_directory(door.file(GetParam().name));
    ASSERT_TRUE(door.start(telnet_caller())) << door.failure();
    if (GetParam().wall_shows) {
        ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump() << door.stderr_text;
        ASSERT_TRUE(add_entry(door, "an entry on an odd wall"));
        door.caller_type("N");
    } else {
        ASSERT_TRUE(door.wait_for_caller_text(12, "Murkhold Scrawlery is in use", start_limit)) << door.caller.dump();
        door.caller_type("x");
    }
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0)) << door.stderr_text;
    EXPECT_TRUE(fs::is_directory(door.file(GetParam().name))) << "the directory was touched";
    if (std::string_view(GetParam().name) != "scrawl.who") {
        EXPECT_FALSE(fs::exists(door.file("scrawl.who"))) << "the lock was left behind";
    }
    // Only a wall that was read is saved: over a directory the entry is lost, and the caller is told.
    const bool saved = std::string_view(GetParam().name) == "scrawl.cfg";
    if (GetParam().wall_shows) {
        EXPECT_EQ(door.caller.find_row(not_saved) != 0, !saved) << door.caller.dump();
        if (saved) {
            EXPECT_EQ(read_lines(door.file("scrawl.dat")).back(), "an entry on an odd wall");
        }
    }
    EXPECT_TRUE(door_sys_written_back(door));
}

INSTANTIATE_TEST_SUITE_P(Names, E2eOddWallFile,
                         ::testing::Values(OddNameCase{"scrawl.dat", true}, OddNameCase{"scrawl.cfg", true},
                                           OddNameCase{"scrawl.who", false}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             return name.substr(0, 6) + name.substr(7);
                         });

// ---------------------------------------------------------------------------------------------------
// A wall directory that takes no lock: the visit ran without one (two nodes could write the wall at
// once). Now the caller is told in one line and goes back with errorlevel 0, and nothing is written.

enum class Refusal { read_only_mount, directory_of_another_user };
void PrintTo(Refusal refusal, std::ostream* out) {
    *out << (refusal == Refusal::read_only_mount ? "read-only mount" : "directory of another user");
}

class E2eWallUnavailable : public ::testing::TestWithParam<Refusal> {};

TEST_P(E2eWallUnavailable, CallerIsToldInOneLineAndNothingIsWritten) {
    Door door;
    PrivateMounts mounts;
    ASSERT_TRUE(mounts.failure.empty()) << mounts.failure;
    const fs::path wall = door.file("wall");
    fs::create_directory(wall);
    write_file(wall / "scrawl.dat", sample_wall());
    fs::copy_file(door.file("scrawl.cfg"), wall / "scrawl.cfg");
    door.install_fixture("DOOR.SYS");
    DoorOptions options = telnet_caller({"-D", door.file("DOOR.SYS").string()});
    options.directory = wall;
    if (GetParam() == Refusal::read_only_mount) {
        ASSERT_TRUE(mounts.read_only_bind(wall)) << mounts.failure;
    } else {
        // Root's directory, open to everyone for reading only; the door runs as another user.
        ::chmod(door.directory().c_str(), 0755);
        ::chmod(wall.c_str(), 0755);
        options = as_other_user(options);
    }
    const std::string wall_before = read_file(wall / "scrawl.dat");
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(door.wait_for_caller_text(12, unavailable, start_limit)) << door.caller.dump() << door.stderr_text;
    EXPECT_EQ(door.caller.find_row(wall_title), 0);
    door.caller_type("x");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(wall)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"scrawl.cfg", "scrawl.dat"}));
    EXPECT_EQ(read_file(wall / "scrawl.dat"), wall_before);
}

INSTANTIATE_TEST_SUITE_P(Ways, E2eWallUnavailable,
                         ::testing::Values(Refusal::read_only_mount, Refusal::directory_of_another_user),
                         [](const auto& info) {
                             return info.param == Refusal::read_only_mount ? "ReadOnlyMount" : "OtherUsersDirectory";
                         });

// ---------------------------------------------------------------------------------------------------
// A disk that fills while the caller is on the wall: the lock could still be made, the save cannot.
// The accepted entry was lost without a word; now the old wall stays whole and the caller is told.

enum class Full { inodes, space };
void PrintTo(Full full, std::ostream* out) { *out << (full == Full::inodes ? "no inodes left" : "no space left"); }

class E2eWallDiskFull : public ::testing::TestWithParam<Full> {};

TEST_P(E2eWallDiskFull, FailedSaveKeepsTheOldWallAndTellsTheCaller) {
    Door door;
    PrivateMounts mounts;
    ASSERT_TRUE(mounts.failure.empty()) << mounts.failure;
    const fs::path wall = door.file("wall");
    fs::create_directory(wall);
    ASSERT_TRUE(mounts.tmpfs(wall, GetParam() == Full::inodes ? "size=1m,nr_inodes=32" : "size=64k")) << mounts.failure;
    write_file(wall / "scrawl.dat", sample_wall());
    fs::copy_file(door.file("scrawl.cfg"), wall / "scrawl.cfg");
    door.install_fixture("DOOR.SYS");
    // The log lives outside the full file system, as a sysop's would.
    const fs::path log = door.file("door.log");
    DoorOptions options = telnet_caller({"-D", door.file("DOOR.SYS").string(), "--log", log.string()});
    options.directory = wall;
    const std::string wall_before = read_file(wall / "scrawl.dat");
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump() << door.stderr_text;
    EXPECT_EQ(read_file(wall / "scrawl.who"), "1");
    // The disk fills while the caller is on the wall.
    if (GetParam() == Full::inodes) {
        for (int count = 0; count < 64; ++count) {
            const int made =
                ::open((wall / ("filler" + std::to_string(count))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (made < 0) break;
            ::close(made);
        }
    } else {
        const int filler = ::open((wall / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(filler, 0);
        const std::string block(4096, 'f');
        while (::write(filler, block.data(), block.size()) == ssize_t(block.size())) {
        }
        ::close(filler);
    }
    ASSERT_TRUE(add_entry(door, "lost to a full disk"));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_NE(door.caller.find_row(not_saved), 0) << door.caller.dump();
    // The sysop's console showed what the caller saw.
    EXPECT_NE(door.sysop_bytes.find(not_saved), std::string::npos);
    // And the sysop can read why afterwards.
    const std::string logged = read_file(log);
    const size_t saved_line = logged.find("the wall in " + wall.string() + " could not be saved: ");
    ASSERT_NE(saved_line, std::string::npos) << logged;
    EXPECT_NE(logged.find("No space left on device", saved_line), std::string::npos) << logged;
    EXPECT_EQ(read_file(wall / "scrawl.dat"), wall_before);
    EXPECT_FALSE(fs::exists(wall / "scrawl.who"));
    EXPECT_TRUE(door_sys_written_back(door));
}

INSTANTIATE_TEST_SUITE_P(Ways, E2eWallDiskFull, ::testing::Values(Full::inodes, Full::space),
                         [](const auto& info) { return info.param == Full::inodes ? "NoInodes" : "NoSpace"; });

// ---------------------------------------------------------------------------------------------------
// Symbolic links: a file is written where it was read, and a link is followed only to a file of the
// link's own owner.

// A directory outside the door's where the files behind the links live.
struct Elsewhere {
    TempDir place;
    fs::path put(std::string_view name, const std::string& contents, uid_t owner) {
        fs::path path = place / name;
        write_file(path, contents);
        if (::chown(path.c_str(), owner, owner) != 0) ADD_FAILURE() << "chown " << path;
        return path;
    }
};

TEST(E2eLinkedFiles, DoorSysLinkToAFileOfTheSameOwnerIsWrittenThroughAndStaysALink) {
    Door door;
    Elsewhere elsewhere;
    const fs::path target = elsewhere.put("DOOR.SYS", read_file(fixture_path("DOOR.SYS")), ::getuid());
    fs::create_symlink(target, door.file("DOOR.SYS"));
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller()));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(fs::is_symlink(door.file("DOOR.SYS"))) << "the link was replaced by a file";
    EXPECT_TRUE(door_sys_written_back(door));  // read through the link, so: the target
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(elsewhere.place.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"DOOR.SYS"}) << "temporary files left beside the target";
}

TEST(E2eLinkedFiles, DoorSysLinkToAnotherOwnersFileIsNotWritten) {
    Door door;
    Elsewhere elsewhere;
    const std::string original = read_file(fixture_path("DOOR.SYS"));
    const fs::path target = elsewhere.put("DOOR.SYS", original, other_user);
    fs::create_symlink(target, door.file("DOOR.SYS"));
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller()));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(fs::is_symlink(door.file("DOOR.SYS")));
    EXPECT_EQ(read_file(target), original);
}

TEST(E2eLinkedFiles, DoorSysKeepsItsOwnerAndGroup) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_EQ(::chown(door.file("DOOR.SYS").c_str(), other_user, other_group), 0);
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller()));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(door_sys_written_back(door));
    struct stat info {};
    ASSERT_EQ(::stat(door.file("DOOR.SYS").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, other_user);
    EXPECT_EQ(info.st_gid, other_group);
}

// The BBS's directory may not take a temporary file from the door's user, while DOOR.SYS itself is
// that user's: the write-back goes in place rather than not at all.
TEST(E2eLinkedFiles, DoorSysInADirectoryWithoutRoomForATemporaryFileIsWrittenInPlace) {
    Door door;
    const fs::path bbs = door.file("bbs");
    fs::create_directory(bbs);
    fs::copy_file(fixture_path("DOOR.SYS"), bbs / "DOOR.SYS");
    ASSERT_EQ(::chown((bbs / "DOOR.SYS").c_str(), other_user, other_group), 0);
    ::chmod(door.directory().c_str(), 0755);
    ::chmod(bbs.c_str(), 0755);
    // The wall's own directory belongs to the door's user.
    const fs::path wall = door.file("wall");
    fs::create_directory(wall);
    fs::copy_file(door.file("scrawl.cfg"), wall / "scrawl.cfg");
    ASSERT_EQ(::chown(wall.c_str(), other_user, other_group), 0);
    DoorOptions options = as_other_user(telnet_caller({"-D", (bbs / "DOOR.SYS").string()}));
    options.directory = wall;
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump() << door.stderr_text;
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const auto lines = read_lines(bbs / "DOOR.SYS");
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[35], "JOHNNY") << "not written back";
}

// EXITINFO.BBS is updated in place: through a link to a file of the link's owner, never through a
// link to another's (a link to a system file had its bytes overwritten by a door running as root).
struct ExitinfoLinkCase {
    const char* name;
    bool same_owner;
};
void PrintTo(const ExitinfoLinkCase& test, std::ostream* out) { *out << test.name; }

class E2eExitinfoLink : public ::testing::TestWithParam<ExitinfoLinkCase> {};

TEST_P(E2eExitinfoLink, IsWrittenOnlyThroughALinkOfTheFilesOwner) {
    Door door;
    Elsewhere elsewhere;
    door.install_fixture("DOOR.SYS");
    std::string record = read_file(std::string(FIXTURES_DIR) + "/exitinfo/exitinfo_476.bbs");
    // The caller's flags: an ANSI terminal (bit 3 of the first), not AVATAR (bit 1 of the second), which
    // the test's terminal does not speak.
    constexpr size_t attribute_offset = 0x168, attribute2_offset = 0x188;
    ASSERT_GT(record.size(), attribute2_offset);
    record[attribute_offset] = char(record[attribute_offset] | 0x08);
    record[attribute2_offset] = char(record[attribute2_offset] & ~0x02);
    const fs::path target = elsewhere.put("EXITINFO.BBS", record, GetParam().same_owner ? ::getuid() : other_user);
    fs::create_symlink(target, door.file("EXITINFO.BBS"));
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller()));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(fs::is_symlink(door.file("EXITINFO.BBS")));
    const std::string after = read_file(target);
    EXPECT_EQ(after.size(), record.size());
    if (GetParam().same_owner)
        EXPECT_NE(after, record) << "the record was not written back through the link";
    else
        EXPECT_EQ(after, record) << "the door wrote another owner's file through a link";
}

INSTANTIATE_TEST_SUITE_P(Owners, E2eExitinfoLink,
                         ::testing::Values(ExitinfoLinkCase{"SameOwner", true}, ExitinfoLinkCase{"OtherOwner", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scrawl.dat that is a link to nothing made the door create the file it names, outside its directory.
TEST(E2eLinkedFiles, DanglingWallLinkCreatesNothingAndTheEntryIsReportedUnsaved) {
    Door door;
    TempDir elsewhere;
    const fs::path nowhere = elsewhere / "created-by-the-door";
    fs::create_symlink(nowhere, door.file("scrawl.dat"));
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller()));
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    ASSERT_TRUE(add_entry(door, "nowhere to go"));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_FALSE(fs::exists(nowhere)) << "the door created the link's target";
    EXPECT_TRUE(fs::is_symlink(door.file("scrawl.dat")));
    EXPECT_NE(door.caller.find_row(not_saved), 0) << door.caller.dump();
    EXPECT_FALSE(fs::exists(door.file("scrawl.who")));
}

// A -D path longer than the record's 119-character field: the drop file was not found at all. It is
// read and written back by its whole path; the record keeps what fits.
TEST(E2eLongPaths, DropFileNamedByALongPathIsReadAndWrittenBack) {
    Door door;
    fs::path deep = door.directory();
    while (deep.string().size() < 150) deep /= "a-directory-of-the-bbs";
    fs::create_directories(deep);
    fs::copy_file(fixture_path("DOOR.SYS"), deep / "DOOR.SYS");
    ASSERT_GT((deep / "DOOR.SYS").string().size(), 119u);
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller({"-D", (deep / "DOOR.SYS").string()}))) << door.stdout_text;
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const auto lines = read_lines(deep / "DOOR.SYS");
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[35], "JOHNNY") << "not written back";
}

}  // namespace
}  // namespace e2e
