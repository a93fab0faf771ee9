// The file services under the door: leftovers of killed writes told apart from a live writer's file,
// reading nothing but regular files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
