// Nodes sharing the door's directory: twenty started at once get exactly one wall between them, and a
// door killed outright at any moment of its save leaves the old wall or the new one, never a broken one.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

#ifndef SCRAWL_BINARY
#define SCRAWL_BINARY "scrawl"
#endif

using namespace std::chrono_literals;

namespace e2e {
namespace {

// The file's identity and contents: a file rewritten with the same bytes still shows as changed.
struct FileState {
    bool exists = false;
    ino_t inode = 0;
    std::string contents;
    bool operator==(const FileState&) const = default;
};

FileState file_state(const std::filesystem::path& path) {
    FileState state;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return state;
    state.exists = true;
    state.inode = info.st_ino;
    state.contents = read_file(path);
    return state;
}

DoorOptions node_in(const Door& home, int node) {
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;  // no console: twenty nodes on one machine, nobody watching
    options.arguments = {"-N", std::to_string(node)};
    options.directory = home.directory();
    return options;
}

// The node's own DOOR.SYS in a directory of its own, as a BBS writes one per node; line 4 is the node
// number, which the door takes from the drop file.
std::filesystem::path node_door_sys(const Door& home, int node) {
    const std::filesystem::path directory = home.directory() / ("node" + std::to_string(node));
    std::filesystem::create_directory(directory);
    std::string text = read_file(fixture_path("DOOR.SYS"));
    size_t line_4 = 0;
    for (int line = 1; line < 4; ++line) line_4 = text.find('\n', line_4) + 1;
    text.replace(line_4, text.find('\r', line_4) - line_4, std::to_string(node));
    write_file(directory / "DOOR.SYS", text);
    return directory / "DOOR.SYS";
}

// Holds programs at a named pipe until they are all there, then lets them go in the same instant, so
// that twenty nodes reach the lock together instead of one process start apart.
class StartingGate {
  public:
    explicit StartingGate(const std::filesystem::path& path_in) : path(path_in) {
        if (::mkfifo(path.c_str(), 0600) == 0) fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~StartingGate() {
        if (fd >= 0) ::close(fd);
    }
    bool ready() const { return fd >= 0; }
    // Runs the program named first once a line comes through the gate.
    std::vector<std::string> held(std::vector<std::string> program_and_arguments) const {
        std::vector<std::string> arguments{"-c", "read go < \"$1\" && shift && exec \"$0\" \"$@\"",
                                           program_and_arguments.front(), path.string()};
        arguments.insert(arguments.end(), program_and_arguments.begin() + 1, program_and_arguments.end());
        return arguments;
    }
    // Waits (bounded) until every process sleeps on the gate, then opens it for all of them at once.
    void release(const std::vector<pid_t>& waiting) const {
        const auto deadline = Clock::now() + 5s;
        auto all_asleep = [&] {
            for (pid_t pid : waiting) {
                const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
                const size_t name_end = stat.rfind(')');
                // "pid (sh) S ...": the shell, no longer the harness's fork, asleep on its read.
                if (name_end == std::string::npos || stat.find("(sh)") == std::string::npos ||
                    stat.compare(name_end + 2, 1, "S") != 0)
                    return false;
            }
            return true;
        };
        while (!all_asleep() && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
        const std::string lines(waiting.size(), '\n');
        if (::write(fd, lines.data(), lines.size()) != ssize_t(lines.size())) ADD_FAILURE() << "gate write failed";
    }

  private:
    std::filesystem::path path;
    int fd = -1;
};

// A visit on node 99 killed with SIGKILL while on the wall: its lock file stays behind, and nobody
// keeps it any longer.
void leave_a_killed_visit(const Door& home) {
    Door killed;
    DoorOptions options;
    options.arguments = {"-L", "-N", "99"};
    options.directory = home.directory();
    ASSERT_TRUE(start_and_wait_for_wall(killed, options));
    killed.send_signal(SIGKILL);
    const auto status = killed.wait_exit(exit_limit);
    ASSERT_TRUE(status && !status->exited) << "the visit was not killed";
    ASSERT_EQ(read_file(home.file("scrawl.who")), "99") << "the killed visit left no lock";
}

// Twenty nodes started in the same instant: exactly one gets on the wall, whether the lock was free
// or left behind by a visit that was killed.
void race_twenty_nodes(bool after_a_killed_visit) {
    constexpr int node_count = 20;
    Door home;  // only its directory is used, the one the BBS starts every node in
    const std::string wall = sample_wall();
    write_file(home.file("scrawl.dat"), wall);
    if (after_a_killed_visit) {
        leave_a_killed_visit(home);
        if (::testing::Test::HasFatalFailure()) return;
    }
    const StartingGate gate(home.file("gate"));
    ASSERT_TRUE(gate.ready());
    std::vector<DoorOptions> node_options;
    for (int node = 1; node <= node_count; ++node) {
        DoorOptions options = node_in(home, node);
        options.arguments.insert(options.arguments.begin(), SCRAWL_BINARY);
        options.arguments.push_back("-D");
        options.arguments.push_back(node_door_sys(home, node).string());
        options.arguments = gate.held(options.arguments);
        options.program = "/bin/sh";
        node_options.push_back(options);
    }

    std::vector<std::unique_ptr<Door>> nodes;
    std::vector<pid_t> pids;
    for (const DoorOptions& options : node_options) {
        nodes.push_back(std::make_unique<Door>());
        ASSERT_TRUE(nodes.back()->start(options)) << nodes.back()->failure();
        pids.push_back(nodes.back()->pid());
    }
    gate.release(pids);

    constexpr std::string_view notice_start = "Murkhold Scrawlery is in use on node ";
    std::vector<int> admitted, refused;
    for (int index = 0; index < node_count; ++index) {
        Door& door = *nodes[size_t(index)];
        const bool decided = door.pump_until(
            [&] {
                return door.caller.row(1).find(wall_title) != std::string::npos || door.caller.find_row(notice_start);
            },
            start_limit);
        ASSERT_TRUE(decided) << "node " << index + 1 << " shows neither\n" << door.caller.dump() << door.stderr_text;
        (door.caller.find_row(notice_start) != 0 ? refused : admitted).push_back(index + 1);
    }
    ASSERT_EQ(admitted.size(), 1u) << "nodes on the wall: " << ::testing::PrintToString(admitted);
    const int winner = admitted.front();
    ASSERT_TRUE(wait_for_wall_on_yes(*nodes[size_t(winner - 1)])) << nodes[size_t(winner - 1)]->caller.dump();
    EXPECT_EQ(read_file(home.file("scrawl.who")), std::to_string(winner));

    // Every other node names the winner (its whole node number) and leaves on a key, touching nothing.
    const FileState lock_before = file_state(home.file("scrawl.who"));
    const FileState wall_before = file_state(home.file("scrawl.dat"));
    const std::string notice = std::string(notice_start) + std::to_string(winner) + ".";
    for (int node : refused) {
        Door& door = *nodes[size_t(node - 1)];
        ASSERT_TRUE(door.wait_for_caller_text(12, notice, screen_limit)) << "node " << node << "\n"
                                                                         << door.caller.dump();
        EXPECT_EQ(door.caller.text_at(12, 18, int(notice.size())), notice) << "node " << node;
        door.caller_type("x");
    }
    for (int node : refused)
        EXPECT_TRUE(ended_with(nodes[size_t(node - 1)]->wait_exit(exit_limit), 0)) << "node " << node;
    EXPECT_EQ(file_state(home.file("scrawl.who")), lock_before) << "a refused node touched the lock";
    EXPECT_EQ(file_state(home.file("scrawl.dat")), wall_before) << "a refused node touched the wall";
    EXPECT_FALSE(nodes[size_t(winner - 1)]->exit_status()) << "the node on the wall ended with the others";

    // The node on the wall leaves: the wall is saved as it was and the lock goes.
    Door& inside = *nodes[size_t(winner - 1)];
    inside.caller_type("N");
    EXPECT_TRUE(ended_with(inside.wait_exit(exit_limit), 0));
    EXPECT_EQ(read_file(home.file("scrawl.dat")), wall);
    EXPECT_FALSE(std::filesystem::exists(home.file("scrawl.who")));
    // Each node gave its own DOOR.SYS back.
    for (int node = 1; node <= node_count; ++node) {
        const auto lines = read_lines(home.directory() / ("node" + std::to_string(node)) / "DOOR.SYS");
        ASSERT_GE(lines.size(), 4u) << "node " << node << ": DOOR.SYS broken";
        EXPECT_EQ(lines[3], std::to_string(node));
    }
    // Nothing of the lock's making or taking over is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(home.directory()))
        EXPECT_NE(entry.path().filename().string().rfind(".scrawl.who.", 0), 0u) << entry.path();
}

TEST(E2eWallNodes, TwentyNodesAtOnceLetExactlyOneIn) { race_twenty_nodes(false); }

TEST(E2eWallNodes, TwentyNodesRacingForAStaleLockLetExactlyOneIn) { race_twenty_nodes(true); }

// The lock of a killed visit no longer keeps callers out until the sysop deletes it: the next caller
// gets on the wall, the lock then names the new node, and it is gone when that caller leaves.
TEST(E2eWallNodes, CallerGetsInAfterASigkilledVisit) {
    Door home;
    const std::string wall = sample_wall();
    write_file(home.file("scrawl.dat"), wall);
    leave_a_killed_visit(home);
    if (HasFatalFailure()) return;

    Door next;
    home.install_fixture("DOOR.SYS");
    DoorOptions options = node_in(home, 4);
    ASSERT_TRUE(start_and_wait_for_wall(next, options)) << next.caller.dump();
    ASSERT_TRUE(wait_for_wall_on_yes(next)) << next.caller.dump();
    EXPECT_EQ(read_file(home.file("scrawl.who")), "4");
    ASSERT_TRUE(add_entry(next, "after the kill"));
    next.caller_type("N");
    EXPECT_TRUE(ended_with(next.wait_exit(exit_limit), 0));
    EXPECT_EQ(read_file(home.file("scrawl.dat")), wall_after_entry(wall, "Johnny", "after the kill"));
    EXPECT_FALSE(std::filesystem::exists(home.file("scrawl.who")));
}

// The lock says which node holds the wall: its number as digits, "1" for node 0.
struct LockCase {
    const char* node;
    const char* lock;
};
void PrintTo(const LockCase& test, std::ostream* out) { *out << "node " << test.node << ", lock " << test.lock; }

class E2eWallNodeLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(E2eWallNodeLock, LockHoldsTheNodeNumberWhileOnTheWall) {
    Door door;
    DoorOptions options;
    options.arguments = {"-L", "-N", GetParam().node};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_EQ(read_file(door.file("scrawl.who")), GetParam().lock);
    door.sysop_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

INSTANTIATE_TEST_SUITE_P(Nodes, E2eWallNodeLock,
                         ::testing::Values(LockCase{"0", "1"}, LockCase{"7", "7"}, LockCase{"123", "123"}),
                         [](const auto& info) { return std::string("Node") + info.param.node; });

// Visit after visit adds an entry and leaves with N, and is killed with SIGKILL at a random moment of
// its way out, the save and the drop file's write-back included. After each, scrawl.dat is the wall
// before the visit or the wall with the entry, in full; the lock is never gone while the old wall is
// still in place; the lock a kill leaves does not keep the next visit out; and once a visit ends
// normally, nothing that the killed writes left half-way is still lying beside the wall or DOOR.SYS.
TEST(E2eWallNodes, SigkillAroundTheSaveLeavesTheOldWallOrTheNew) {
    constexpr int visit_limit = 150;
    // Stop early on a slow machine, but never before this many visits: how fast the machine is decides
    // only how many more visits are made, never whether the test passes.
    constexpr int fewest_visits = 100;
    constexpr auto time_budget = 40s;
    constexpr unsigned seed = 20261201;
    Door home;
    std::filesystem::copy_file(fixture_path("DOOR.SYS"), home.file("DOOR.SYS"));
    write_file(home.file("scrawl.dat"), sample_wall());

    auto visit_until_no = [&](Door& door, const std::string& message) -> ::testing::AssertionResult {
        DoorOptions options = node_in(home, 3);
        if (auto started = start_and_wait_for_wall(door, options); !started) return started;
        if (!wait_for_wall_on_yes(door)) return ::testing::AssertionFailure() << "no bar\n" << door.caller.dump();
        if (auto added = add_entry(door, message); !added) return added;
        door.caller_type("N");
        return ::testing::AssertionSuccess();
    };

    // A few visits left to finish measure how long the way out takes on this machine (and build); the
    // median, since one slow start of a process says little.
    std::vector<Clock::duration> ways_out;
    for (int measure = 0; measure < 5; ++measure) {
        Door door;
        ASSERT_TRUE(visit_until_no(door, "measuring the way out " + std::to_string(measure)));
        const auto sent = Clock::now();
        ASSERT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
        ways_out.push_back(door.exit_status()->when - sent);
    }
    std::sort(ways_out.begin(), ways_out.end());
    const Clock::duration way_out = ways_out[ways_out.size() / 2];
    const auto longest_delay = std::chrono::duration_cast<std::chrono::microseconds>(way_out * 3 / 2);

    std::mt19937 random(seed);
    std::uniform_int_distribution<long> delay_us(0, std::max<long>(1, longest_delay.count()));
    int killed_with_old = 0, killed_with_new = 0, finished = 0, stale_locks = 0;
    const auto started = Clock::now();
    int visit = 0;
    for (; visit < visit_limit && (visit < fewest_visits || Clock::now() - started < time_budget); ++visit) {
        // A SIGKILL leaves the lock file behind; the next visit sees that nobody keeps it and gets in.
        if (std::filesystem::exists(home.file("scrawl.who"))) ++stale_locks;
        const std::string before = read_file(home.file("scrawl.dat"));
        const std::string message = "visit " + std::to_string(visit) + " was here";
        const std::string after = wall_after_entry(before, "Johnny", message);

        Door door;
        ASSERT_TRUE(visit_until_no(door, message)) << "visit " << visit;
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        door.send_signal(SIGKILL);
        const auto status = door.wait_exit(exit_limit);
        ASSERT_TRUE(status) << "visit " << visit << " did not end";

        const std::string now = read_file(home.file("scrawl.dat"));
        ASSERT_TRUE(now == before || now == after)
            << "visit " << visit << " (seed " << seed << ") left scrawl.dat of " << now.size() << " bytes:\n"
            << now;
        if (!std::filesystem::exists(home.file("scrawl.who"))) {
            ASSERT_EQ(now, after) << "visit " << visit << ": the lock went before the new wall was in place";
        }
        ASSERT_EQ(read_lines(home.file("DOOR.SYS")).size(), 52u) << "visit " << visit << ": DOOR.SYS broken";
        if (status->exited)
            ++finished;
        else
            (now == before ? killed_with_old : killed_with_new)++;
    }

    // One visit that ends normally cleans up after the killed ones.
    {
        Door door;
        ASSERT_TRUE(visit_until_no(door, "the visit after the kills"));
        ASSERT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    }
    size_t leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.directory())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".scrawl.", 0) == 0 || name.rfind(".DOOR.SYS.", 0) == 0) {
            ADD_FAILURE() << "left behind: " << name;
            ++leftovers;
        }
    }
    std::printf(
        "%d visits in %.1f s, way out %ld us, delays up to %ld us: killed before the new wall %d, "
        "killed after it %d, finished %d; stale locks %d; temporary files left %zu\n",
        visit, std::chrono::duration<double>(Clock::now() - started).count(),
        long(std::chrono::duration_cast<std::chrono::microseconds>(way_out).count()), long(longest_delay.count()),
        killed_with_old, killed_with_new, finished, stale_locks, leftovers);
    // The kills must have landed while doors were on their way out, or the loop proved nothing.
    EXPECT_GT(killed_with_old + killed_with_new, 0);
}

}  // namespace
}  // namespace e2e
