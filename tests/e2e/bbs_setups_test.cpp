// The door started exactly as each BBS of docs/bbs/ starts it: the drop file as that BBS writes it (name,
// case, line ends, local markers), the descriptors, the working directory, the command line with its
// placeholders filled, and on hang-up SIGHUP, then SIGTERM, then SIGKILL five seconds apart. A caller
// plays through to a saved entry each time.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

constexpr Milliseconds bbs_signal_interval{5000};

// What a BBS does when the caller hangs up: SIGHUP, then SIGTERM five seconds later, then SIGKILL. The
// number of signals the door needed (0 when it had ended already on the lost line), or 3 for SIGKILL.
struct BbsHangUp {
    int signals_needed = 0;
    std::optional<ExitStatus> status;
};

BbsHangUp hang_up_as_a_bbs_does(Door& door) {
    BbsHangUp result;
    for (int signal_number : {SIGHUP, SIGTERM, SIGKILL}) {
        if (door.exit_status()) break;
        door.send_signal(signal_number);
        ++result.signals_needed;
        door.wait_exit(bbs_signal_interval);
    }
    result.status = door.exit_status();
    return result;
}

// Whether the BBS's child is the door itself or a shell that runs it.
enum class Child { door, shell };

// The caller adds an entry, then hangs up; the BBS ends the door. It must end by itself at the first
// signal at the latest, with the entry saved and no lock left. A shell between the BBS and the door dies
// of the hang-up itself; the door, which gets the same hang-up from its terminal, must then still save
// and remove its lock by itself.
::testing::AssertionResult visit_saves_an_entry(Door& door, const std::string& message, Child child = Child::door) {
    if (!wait_for_wall_on_yes(door)) return ::testing::AssertionFailure() << "no wall\n" << door.caller.dump();
    if (auto added = add_entry(door, message); !added) return added;
    door.caller_hang_up();
    const BbsHangUp ended = hang_up_as_a_bbs_does(door);
    if (!ended.status) return ::testing::AssertionFailure() << "the door did not end";
    if (child == Child::shell) {
        const bool saved = door.pump_until(
            [&] {
                return !std::filesystem::exists(door.file("scrawl.who")) &&
                       read_file(door.file("scrawl.dat")).find(message) != std::string::npos;
            },
            bbs_signal_interval);
        if (!saved) return ::testing::AssertionFailure() << "the door under the shell did not save and unlock";
        return ::testing::AssertionSuccess();
    }
    if (!ended.status->exited)
        return ::testing::AssertionFailure() << "the door was killed: " << ended.status->describe();
    if (ended.signals_needed > 1)
        return ::testing::AssertionFailure() << "the door needed " << ended.signals_needed << " signals";
    if (ended.status->code != 1)
        return ::testing::AssertionFailure() << "ended with " << ended.status->describe() << ", not carrier loss (1)";
    if (auto saved = wall_saved_and_unlocked(door); !saved) return saved;
    const std::string wall = read_file(door.file("scrawl.dat"));
    if (wall.find(message) == std::string::npos)
        return ::testing::AssertionFailure() << "the entry is not in scrawl.dat:\n" << wall;
    return ::testing::AssertionSuccess();
}

// DOOR32.SYS as a BBS writes it: comm type, handle, speed, BBS name, record, name, alias, security,
// minutes, emulation, node; each line with the given end.
std::string door32(int comm_type, const std::string& handle, const std::string& minutes, const std::string& bbs,
                   const std::vector<std::string>& line_ends) {
    const std::vector<std::string> lines = {
        std::to_string(comm_type), handle, "38400", bbs, "7", "John Doe", "Johnny", "100", minutes, "1", "1"};
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + line_ends[i % line_ends.size()];
    return text;
}

std::filesystem::path node_directory(const Door& door, const std::string& name) {
    const std::filesystem::path path = door.directory() / name;
    std::filesystem::create_directories(path);
    return path;
}

// Synchronet, socket I/O: a native program whose standard input and output are /dev/null, the socket
// handed over as %h, standard error kept for the BBS's log; DOOR32.SYS in the node's directory (%n),
// lower-case name, LF line ends; the door's start-up directory is its own.
TEST(E2eBbs, SynchronetSocketIo) {
    Door door;
    const auto node = node_directory(door, "node1");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.handle = 5;
    options.add_line_flag = false;
    write_file(node / "door32.sys", door32(2, "5", "60", "Synchronet BBS 3.19", {"\n"}));
    // scrawl -N %# -D %n -H %h
    options.arguments = {"-N", "1", "-D", node.string() + "/", "-H", "5"};
    options.environment = {{"SBBSNODE", node.string() + "/"}, {"SBBSNNUM", "1"}};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "hello from a Synchronet node"));
    EXPECT_EQ(stderr_without_log_lines(door.stderr_text), "");
}

// Synchronet, standard I/O: the door on a pty the BBS relays; DOOR32.SYS says comm type 0 with handle -1
// although a caller is on the line.
TEST(E2eBbs, SynchronetStandardIo) {
    Door door;
    const auto node = node_directory(door, "node2");
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    options.add_line_flag = false;
    write_file(node / "door32.sys", door32(0, "-1", "60", "Synchronet BBS 3.19", {"\n"}));
    // scrawl -N %# -D %n --stdio
    options.arguments = {"-N", "2", "-D", node.string() + "/", "--stdio"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "relayed through the BBS's pty"));
}

// Mystic on Linux: every door through /bin/sh with standard I/O redirected; -D %Pdoor32.sys with the
// node's temporary directory; the file names a socket handle the door does not have, and the terminal on
// standard input is the caller's line.
TEST(E2eBbs, MysticThroughTheShell) {
    Door door;
    const auto temp = node_directory(door, "temp1");
    write_file(temp / "door32.sys", door32(2, "9", "60", "Mystic BBS 1.12", {"\n"}));
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    options.add_line_flag = false;
    options.program = "/bin/sh";
    // scrawl -D %Pdoor32.sys -N %N --stdio, %P ending in a slash
    options.arguments = {"-c", std::string(SCRAWL_BINARY) + " -D " + temp.string() + "/door32.sys -N 1 --stdio"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "from a Mystic caller", Child::shell));
}

// ENiGMA½, io: socket: the BBS listens on {srvPort} and the door connects back for raw bytes; the door
// still runs on a pty that nobody reads. DOOR32.SYS ({dropFilePath}) with CRLF line ends, comm type 0 and
// handle -1; cwd is the door's directory.
TEST(E2eBbs, EnigmaSocketConnectBack) {
    Door door;
    const auto drop = node_directory(door, "drop/node3");
    write_file(drop / "DOOR32.SYS", door32(0, "-1", "60", "ENiGMA 1/2 BBS", {"\r\n"}));
    DoorOptions options;
    options.caller = CallerLine::connect_back;
    options.read_console = false;
    // args: [ "-N", "{node}", "-D", "{dropFilePath}", "--connect", "{srvPort}" ]; the harness adds
    // --connect with the port it listens on.
    options.arguments = {"-N", "3", "-D", (drop / "DOOR32.SYS").string()};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "connected back to ENiGMA"));
}

// ENiGMA½, io: stdio (the default): the door on a pty; newer versions write comm type 0 and handle -1,
// older ones 2 and -1.
TEST(E2eBbs, EnigmaStandardIo) {
    for (int comm_type : {0, 2}) {
        SCOPED_TRACE(comm_type);
        Door door;
        const auto drop = node_directory(door, "drop/node4");
        write_file(drop / "DOOR32.SYS", door32(comm_type, "-1", "60", "ENiGMA 1/2 BBS", {"\r\n"}));
        DoorOptions options;
        options.caller = CallerLine::stdio_pty;
        options.add_line_flag = false;
        options.arguments = {"-N", "4", "-D", (drop / "DOOR32.SYS").string(), "--stdio"};
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        EXPECT_TRUE(visit_saves_an_entry(door, "stdio on ENiGMA"));
    }
}

// WWIV on Linux: the socket as %H, DOOR32.SYS (%E) with comm type 0 even for a remote caller and the
// socket's descriptor on line 2, minutes × 60 on line 9, a lower-case name and mixed line ends.
TEST(E2eBbs, WwivSocket) {
    Door door;
    const auto temp = node_directory(door, "e/1/temp");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.handle = 4;
    options.add_line_flag = false;
    write_file(temp / "door32.sys", door32(0, "4", "3600", "WWIV 5.7", {"\r\n", "\n"}));
    // scrawl -N %N -D %E -H %H
    options.arguments = {"-N", "1", "-D", (temp / "door32.sys").string(), "-H", "4"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(door.wait_for_sysop_text(25, "3600 mins", screen_limit)) << door.sysop.dump();
    EXPECT_TRUE(visit_saves_an_entry(door, "a WWIV caller was here"));
}

// WWIV, the sysop's own logon: the same command line with the handle 4294967295; a local session at the
// sysop's terminal.
TEST(E2eBbs, WwivLocalLogon) {
    Door door;
    const auto temp = node_directory(door, "e/1/temp");
    write_file(temp / "door32.sys", door32(0, "4294967295", "3600", "WWIV 5.7", {"\r\n", "\n"}));
    DoorOptions options;
    options.arguments = {"-N", "1", "-D", (temp / "door32.sys").string(), "-H", "4294967295"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(door.wait_for_sysop_text(24, "at 0 BPS", screen_limit)) << door.sysop.dump();
    ASSERT_TRUE(wait_for_wall_on_yes(door, Seat::sysop)) << door.sysop.dump();
    ASSERT_TRUE(add_entry(door, "the sysop tried it", Seat::sysop));
    door.sysop_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_NE(read_file(door.file("scrawl.dat")).find("the sysop tried it"), std::string::npos);
}

}  // namespace
}  // namespace e2e
