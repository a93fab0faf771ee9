// The file services under the door: leftovers of killed writes told apart from a live writer's file,
// reading nothing but regular files and reading them whole, the node lock however its file is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "platform_files_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    std::string at(const std::string& name) const { return (directory / name).string(); }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    fs::path directory;
};

// A killed writer's temporary file is removed; one whose writer still holds it is kept; so is a
// sysop's file of a similar name. Behind a link, the files beside the link's target are the ones meant.
TEST_F(PlatformFiles, LeftoversAreRemovedButALiveWritersFileIsKept) {
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "through a link" : "in place");
        const fs::path real_directory = directory / (linked ? "target" : "plain");
        fs::create_directory(real_directory);
        write((real_directory / "DOOR.SYS").string(), "drop file");
        std::string named = (real_directory / "DOOR.SYS").string();
        if (linked) {
            named = at("DOOR.SYS");
            fs::create_symlink(real_directory / "DOOR.SYS", named);
        }
        const std::string dead = (real_directory / ".DOOR.SYS.replace-Dead01").string();
        const std::string live = (real_directory / ".DOOR.SYS.replace-Live01").string();
        const std::string sysops = (real_directory / "DOOR.SYS.replace-Mine01").string();
        write(dead, "half");
        write(live, "being written");
        write(sysops, "the sysop's");
        const int writer = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::flock(writer, LOCK_EX), 0);
        platform::files_discard_leftovers(named);
        EXPECT_FALSE(fs::exists(dead));
        EXPECT_TRUE(fs::exists(live)) << "a running writer's file was removed";
        EXPECT_TRUE(fs::exists(sysops));
        ::close(writer);
        platform::files_discard_leftovers(named);
        EXPECT_FALSE(fs::exists(live)) << "once its writer is gone, it is a leftover";
    }
}

TEST_F(PlatformFiles, OnlyRegularFilesAreRead) {
    write(at("plain"), "text");
    fs::create_directory(at("directory"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_symlink(at("plain"), at("link"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    EXPECT_EQ(platform::files_read_regular(at("plain")), "text");
    EXPECT_EQ(platform::files_read_regular(at("link")), "text");
    for (const char* name : {"directory", "fifo", "dangling", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(platform::files_read_regular(at(name)).has_value());
    }
    EXPECT_TRUE(platform::files_entry_exists(at("dangling")));
    EXPECT_FALSE(platform::files_entry_exists(at("missing")));
}

// Creating a new file says what it found: nothing (made, empty), anything at all at the name (a file, a
// directory, a link to nothing, left as they are), or a place where nothing can be made.
TEST_F(PlatformFiles, CreatingANewFileSaysWhatStoodThere) {
    write(at("file"), "kept");
    fs::create_directory(at("directory"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    EXPECT_EQ(platform::files_create_new(at("new")), platform::CreateOutcome::made);
    EXPECT_EQ(platform::files_read_regular(at("new")), "");
    for (const char* name : {"file", "directory", "dangling", "new"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::files_create_new(at(name)), platform::CreateOutcome::already_there);
    }
    EXPECT_EQ(platform::files_read_regular(at("file")), "kept");
    EXPECT_FALSE(fs::exists(at("nowhere"))) << "the link's target was made";
    EXPECT_EQ(platform::files_create_new(at("no-such-directory/new")), platform::CreateOutcome::failed);
    EXPECT_TRUE(platform::files_create_empty(at("dangling")));
    EXPECT_FALSE(platform::files_create_empty(at("no-such-directory/new")));
}

// A file is read whole, every byte as it is (NULs too), at the sizes around the first read's and far
// beyond it; a file the system makes as it is read (its size says 0) is read to its end as well.
TEST_F(PlatformFiles, RegularFilesAreReadWholeWhateverTheirSize) {
    for (size_t size : {size_t(0), size_t(1), size_t(511), size_t(512), size_t(513), size_t(8192), size_t(100003)}) {
        SCOPED_TRACE(size);
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i) text[i] = char((i * 7 + i / 251) & 0xFF);
        write(at("sized"), text);
        EXPECT_EQ(platform::files_read_regular(at("sized")), text);
    }
    const std::optional<std::string> status = platform::files_read_regular("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("Name:", 0), 0U);
    // Its last line, well past the first read's 512 bytes.
    EXPECT_NE(status->find("\nnonvoluntary_ctxt_switches:"), std::string::npos) << *status;
    EXPECT_EQ(status->back(), '\n');
}

// One call for several files in one directory finds the leftovers of each, of both kinds, and leaves
// a live writer's file alone.
TEST_F(PlatformFiles, LeftoversOfSeveralFilesAreFoundInOnePass) {
    const std::string files[] = {at("scrawl.dat"), at("scrawl.who")};
    const std::string dead[] = {at(".scrawl.dat.replace-Dead01"), at(".scrawl.who.create-Dead02"),
                                at(".scrawl.dat.create-Dead03"), at(".scrawl.who.replace-Dead04")};
    for (const std::string& name : dead) write(name, "half");
    const std::string live = at(".scrawl.who.create-Live01");
    write(live, "being made");
    const int writer = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    platform::files_discard_leftovers_each(files, 2);
    for (const std::string& name : dead) EXPECT_FALSE(fs::exists(name)) << name;
    EXPECT_TRUE(fs::exists(live)) << "a running writer's file was removed";
    ::close(writer);
}

// The lock gets the mode any new file gets. An empty lock file nobody claims is one being made in
// place while it is new, and counts as held; an old one is what a power loss left of a lock whose
// contents never reached the disk, and is taken over.
TEST_F(PlatformFiles, EmptyUnclaimedLockIsHeldOnlyWhileNew) {
    const std::string lock = at("scrawl.who");
    const mode_t mask = ::umask(027);
    platform::LockAttempt first = platform::files_lock_take(lock, "3");
    ::umask(mask);
    ASSERT_EQ(first.outcome, platform::LockOutcome::taken) << first.reason;
    struct stat info {};
    ASSERT_EQ(::stat(lock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    platform::files_lock_release(first.descriptor, lock);

    write(lock, "");
    platform::LockAttempt fresh = platform::files_lock_take(lock, "4");
    EXPECT_EQ(fresh.outcome, platform::LockOutcome::held);
    if (fresh.outcome == platform::LockOutcome::taken) platform::files_lock_release(fresh.descriptor, lock);

    const struct utimbuf minute_ago = {std::time(nullptr) - 60, std::time(nullptr) - 60};
    ASSERT_EQ(::utime(lock.c_str(), &minute_ago), 0);
    platform::LockAttempt after_power_loss = platform::files_lock_take(lock, "5");
    ASSERT_EQ(after_power_loss.outcome, platform::LockOutcome::taken) << after_power_loss.reason;
    std::ifstream in(lock, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "5");
    platform::files_lock_release(after_power_loss.descriptor, lock);
    EXPECT_FALSE(fs::exists(lock));
}

// What the node lock must do however its file is made: taken, held against a second taker (whose
// answer names the holder), gone at release; a stale one taken over; and never a temporary file left.
// The failures, one line each; empty when all is well.
std::string lock_scenario(const std::string& directory) {
    std::string failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures += what + "\n";
    };
    auto only_the_lock_is_there = [&](const std::string& when) {
        for (const auto& entry : fs::directory_iterator(directory))
            check(entry.path().filename() == "scrawl.who", when + ": left " + entry.path().filename().string());
    };
    auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string lock = directory + "/scrawl.who";
    const mode_t mask = ::umask(027);
    platform::LockAttempt first = platform::files_lock_take(lock, "3");
    ::umask(mask);
    check(first.outcome == platform::LockOutcome::taken, "first take: " + first.reason);
    struct stat info {};
    check(::stat(lock.c_str(), &info) == 0 && (info.st_mode & 0777) == 0640, "the mode of a new file");
    check(contents(lock) == "3", "the holder's text");
    only_the_lock_is_there("taken");
    platform::LockAttempt second = platform::files_lock_take(lock, "4");
    check(second.outcome == platform::LockOutcome::held && second.holder == "3", "a second take");
    only_the_lock_is_there("held");
    platform::files_lock_release(first.descriptor, lock);
    check(!fs::exists(lock), "released");

    {
        std::ofstream(lock, std::ios::binary) << "7\r\n";  // a holder that is gone keeps no claim
    }
    platform::LockAttempt takeover = platform::files_lock_take(lock, "5");
    check(takeover.outcome == platform::LockOutcome::taken, "takeover: " + takeover.reason);
    check(takeover.reason.find("left by node 7") != std::string::npos, "takeover told: " + takeover.reason);
    check(contents(lock) == "5", "the new holder's text");
    only_the_lock_is_there("taken over");
    platform::files_lock_release(takeover.descriptor, lock);
    check(!fs::exists(lock), "released after takeover");
    return failures;
}

// The lock is made without a name where the system allows it, and under a temporary name beside it
// where it cannot be linked in without one (no /proc, as in a bare chroot): the same either way.
TEST_F(PlatformFiles, LockBehavesAlikeMadeWithOrWithoutAName) {
    EXPECT_EQ(lock_scenario(directory.string()), "");
    if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc needs a mount namespace of its own";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string failures;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0 || ::access("/proc/self/fd", F_OK) == 0)
            failures = "could not hide /proc\n";
        else
            failures = lock_scenario(directory.string());
        (void)!::write(report[1], failures.data(), failures.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string failures;
    char buffer[512];
    for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) > 0;) failures.append(buffer, size_t(count));
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, "") << "without /proc";
}

}  // namespace

namespace {

// How many of this process's descriptors are open on `path` now.
int descriptors_open_on(const fs::path& path) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == path) ++count;
    }
    return count;
}

}  // namespace

// At a session's end the replacements hold their directories' syncs: each directory once, however its
// files are named, and nothing stays open once they are synced.
TEST_F(PlatformFiles, HeldDirectorySyncsTakeEachDirectoryOnce) {
    const fs::path other = directory / "other";
    fs::create_directory(other);
    const fs::path canonical = fs::canonical(directory);
    const std::string previous = fs::current_path().string();
    fs::current_path(directory);

    platform::files_hold_directory_syncs();
    EXPECT_TRUE(platform::files_replace("scrawl.dat", "wall").written);
    EXPECT_TRUE(platform::files_replace(at("DOOR.SYS"), "drop file").written);
    EXPECT_TRUE(platform::files_replace((other / "DORINFO1.DEF").string(), "other").written);
    EXPECT_EQ(descriptors_open_on(canonical), 1) << "the same directory by two names";
    EXPECT_EQ(descriptors_open_on(fs::canonical(other)), 1);
    platform::files_sync_held_directories();
    EXPECT_EQ(descriptors_open_on(canonical), 0);
    EXPECT_EQ(descriptors_open_on(fs::canonical(other)), 0);

    // Once synced, a replacement syncs its directory at once again and holds nothing.
    EXPECT_TRUE(platform::files_replace("scrawl.dat", "wall again").written);
    EXPECT_EQ(descriptors_open_on(canonical), 0);
    fs::current_path(previous);

    std::ifstream wall(at("scrawl.dat"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(wall), {}), "wall again");
    std::ifstream drop(at("DOOR.SYS"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(drop), {}), "drop file");
}

namespace {

struct stat stat_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// A file that holds what would be written already is left as it was: the same inode and times, no
// directory held for a sync. Any other contents replace it, the file's mode kept, even where the
// creation mask would give another; a file whose start matches but which is longer or shorter is no
// exception.
TEST_F(PlatformFiles, ReplacingWithTheSameContentsLeavesTheFile) {
    struct Case {
        const char* on_disk;
        const char* contents;
        mode_t mode;
        bool replaced;
    };
    const Case cases[] = {
        {"COM1:\r\nJOHN DOE\r\n", "COM1:\r\nJOHN DOE\r\n", 0640, false},
        {"COM1:\r\nJohn Doe\r\n", "COM1:\r\nJOHN DOE\r\n", 0640, true},
        {"COM1:\r\nJOHN DOE\r\n", "COM1:\r\nJOHN DOE\r\n30\r\n", 0604, true},
        {"COM1:\r\nJOHN DOE\r\n30\r\n", "COM1:\r\nJOHN DOE\r\n", 0660, true},
        {"", "", 0644, false},
    };
    const std::string path = at("DOOR.SYS");
    const mode_t mask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.on_disk) + " -> " + c.contents);
        write(path, c.on_disk);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes(path.c_str(), long_ago), 0);
        const struct stat before = stat_of(path);

        platform::files_hold_directory_syncs();
        const platform::FileWrite written = platform::files_replace_changed(path, c.contents);
        EXPECT_TRUE(written.written) << written.reason;
        EXPECT_EQ(written.unchanged, !c.replaced);
        EXPECT_EQ(descriptors_open_on(fs::canonical(directory)), c.replaced ? 1 : 0) << "the directory to sync";
        platform::files_sync_held_directories();

        const struct stat after = stat_of(path);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        EXPECT_EQ(same_time(after.st_mtim, before.st_mtim), !c.replaced);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.contents);
    }
    ::umask(mask);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1) << "a temporary file left";
}

// A record updated in place whose bytes are there already is neither written nor synced: its time stays.
// Different bytes are written over the start, the rest of a longer file kept.
TEST_F(PlatformFiles, UpdatingTheStartWithTheSameBytesLeavesTheFile) {
    struct Case {
        const char* contents;
        const char* expected;
        bool unchanged;
    };
    const Case cases[] = {
        {"record", "record and more", true},
        {"RECORD", "RECORD and more", false},
        {"record and more, longer", "record and more, longer", false},
    };
    const std::string path = at("EXITINFO.BBS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        write(path, "record and more");
        const timeval long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes(path.c_str(), long_ago), 0);
        const struct stat before = stat_of(path);
        const platform::FileWrite written = platform::files_update_start(path, c.contents);
        EXPECT_TRUE(written.written) << written.reason;
        EXPECT_EQ(written.unchanged, c.unchanged);
        const struct stat after = stat_of(path);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(same_time(after.st_mtim, before.st_mtim), c.unchanged);
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.expected);
    }
}
