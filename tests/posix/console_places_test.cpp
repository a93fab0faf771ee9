// The places of the node sockets against the real file system: what a socket's name says, which
// directories count as a user's place, the order a watcher looks in, and the private place a door
// takes when its name in the temporary directory belongs to someone else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/console_places.hpp"

namespace {

using linux_platform::console_place_problem;

// Builds real directories with chosen modes and owners, then checks what the place functions make
// of them. The fixture gives each test a fresh root and points TMPDIR at it, so a place expected
// in the temporary directory is one the test made or the call under test created there. The name
// tests need no fixture, since they only turn strings into parts and back. The last test needs
// root, because it gives a directory away to other_user.
constexpr uid_t other_user = 65534;

// A directory of its own for each test, with TMPDIR and XDG_RUNTIME_DIR pointing where the test says.
class PlatformConsolePlaces : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's in this buffer, so root is taken from it only
        // after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "portcullis-places-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ::setenv("TMPDIR", root.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    // TMPDIR goes too, because the next SetUp asks temp_directory_path, which reads it and would
    // otherwise be sent to the directory removed here.
    void TearDown() override {
        ::unsetenv("TMPDIR");
        std::filesystem::remove_all(root);
    }
    // mkdir's mode is cut by the umask, so chmod sets it again exactly: under umask 077 a 0755
    // directory would come out 0700 and pass as private. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::filesystem::path make(const std::string& name, mode_t mode) {
        std::filesystem::path path = root / name;
        EXPECT_EQ(::mkdir(path.c_str(), mode), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }
    std::filesystem::path root;
};

TEST(PlatformConsoleSocketNames, NodeAndDoorReadBackFromTheNamesDoorsServeUnder) {
    struct Case {
        const char* name;
        bool read;
        const char* door;
        int node;
        bool spare;
    };
    // A door name may hold hyphens itself, as my-door does. A number after the node marks a spare:
    // scrawl-node3-4711.sock reads as door scrawl, node 3, spare. In the refused rows the last
    // three fields are fillers that are not compared.
    const Case cases[] = {
        {"scrawl-node3.sock", true, "scrawl", 3, false},     {"scrawl-node3-4711.sock", true, "scrawl", 3, true},
        {"my-door-node12.sock", true, "my-door", 12, false}, {"scrawl-node3.sock.new", false, "", 0, false},
        {"scrawl-node.sock", false, "", 0, false},           {"scrawl-node3-.sock", false, "", 0, false},
        {"scrawl-node3-x1.sock", false, "", 0, false},       {"-node3.sock", false, "", 0, false},
        {"scrawl-nodeX.sock", false, "", 0, false},
    };
    for (const Case& item : cases) {
        const auto name = linux_platform::console_read_socket_name(item.name);
        ASSERT_EQ(name.has_value(), item.read) << item.name;
        if (!name) continue;
        EXPECT_EQ(name->door_name, item.door) << item.name;
        EXPECT_EQ(name->node, item.node) << item.name;
        EXPECT_EQ(name->spare, item.spare) << item.name;
    }
    EXPECT_EQ(linux_platform::console_socket_name("scrawl", 3), "scrawl-node3.sock");
    EXPECT_EQ(linux_platform::console_spare_socket_name("scrawl", 3, 4711), "scrawl-node3-4711.sock");
}

TEST_F(PlatformConsolePlaces, APlaceIsAPrivateDirectoryOfItsOwner) {
    EXPECT_EQ(console_place_problem(make("private", 0700).string(), ::geteuid()), "");
    EXPECT_NE(console_place_problem(make("open", 0755).string(), ::geteuid()).find("is open to other users (mode 755)"),
              std::string::npos);
    // Asking on behalf of the next uid makes our own directory a stranger's, so this case needs no
    // root.
    EXPECT_NE(console_place_problem((root / "private").string(), ::geteuid() + 1).find("belongs to another user"),
              std::string::npos);
    // The link leads to the directory that passed above, so the refusal is for the link itself,
    // not its target.
    std::filesystem::create_directory_symlink(root / "private", root / "link");
    EXPECT_NE(console_place_problem((root / "link").string(), ::geteuid()).find("is not a directory"),
              std::string::npos);
    EXPECT_NE(console_place_problem((root / "missing").string(), ::geteuid()).find("cannot examine"),
              std::string::npos);
}

TEST_F(PlatformConsolePlaces, WatcherLooksInTheRuntimeDirectoryFirstAndOnlyInSoundPlaces) {
    const std::string uid = std::to_string(::geteuid());
    make("runtime", 0700);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    const std::filesystem::path runtime = make("runtime/portcullis", 0700);
    const std::filesystem::path temporary = make("portcullis-" + uid, 0700);
    // Made before .a, so the expected order, .a then .b, cannot come from the order of creation.
    const std::filesystem::path spare_b = make("portcullis-" + uid + ".b", 0700);
    const std::filesystem::path spare_a = make("portcullis-" + uid + ".a", 0700);
    make("portcullis-" + uid + ".open", 0755);  // not private: passed over
    make("portcullis-", 0700);                  // named for nobody
    std::vector<std::string> paths;
    for (const auto& place : linux_platform::console_watch_places(std::nullopt, false)) {
        paths.push_back(place.path);
        EXPECT_EQ(place.owner, ::geteuid());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{runtime, temporary, spare_a, spare_b}));
}

TEST_F(PlatformConsolePlaces, DoorWhoseTemporaryPlaceIsTakenServesInAPrivateOneBesideIt) {
    // With uid 0 the place's own name is portcullis-0, the one taken below.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a directory of another user";
    const std::filesystem::path taken = make("portcullis-0", 0700);
    ASSERT_EQ(::chown(taken.c_str(), other_user, other_user), 0);
    std::string reason, note;
    const std::string place = linux_platform::console_prepare_directory(reason, note);
    ASSERT_FALSE(place.empty()) << reason;
    // rfind from position 0 is a prefix test: the place is the taken name, a dot and an ending
    // that is not fixed here.
    EXPECT_EQ(place.rfind((root / "portcullis-0.").string(), 0), 0u) << place;
    EXPECT_EQ(console_place_problem(place, 0), "");
    EXPECT_EQ(note, taken.string() + " belongs to another user (uid 65534); serving in " + place + " instead");
    // The next door takes the same one, and watchers look there.
    std::string again_reason, again_note;
    EXPECT_EQ(linux_platform::console_prepare_directory(again_reason, again_note), place);
    const auto places = linux_platform::console_watch_places(std::nullopt, false);
    // The taken directory is left out, and with XDG_RUNTIME_DIR unset no runtime place is listed
    // either.
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].path, place);
}

}  // namespace
