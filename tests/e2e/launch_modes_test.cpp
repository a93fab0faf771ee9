// The line named on the command line wins over a drop file that says "local": every way a BBS hands the
// door its caller (standard I/O, an inherited socket, a socket the door connects back to, a serial
// device) with every local marker BBSes write. The caller gets the wall and never the sysop's console,
// and keys from the caller's line are never the sysop's.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

// The sysop's status line: text the caller must never be sent.
constexpr std::string_view status_line_texts[] = {"[F9]=Help", "Security:"};

enum class Marker {
    door32_no_handle,    // DOOR32.SYS comm type 0, handle -1 (a BBS's standard I/O doors)
    door32_real_handle,  // DOOR32.SYS comm type 0 with the socket's (or standard input's) handle
    door_sys_com0,       // DOOR.SYS "COM0:"
    dorinfo_com0,        // DORINFO1.DEF COM0 with an EXITINFO.BBS beside it whose speed is 38400
};

std::string door32_local(int handle, int minutes = 60) {
    return "0\r\n" + std::to_string(handle) +
           "\r\n0\r\nPortcullis Gatehouse BBS\r\n7\r\nJohn Doe\r\nJohnny\r\n100\r\n" + std::to_string(minutes) +
           "\r\n1\r\n1\r\n";
}

std::string door_sys_with_first_line(std::string_view first) {
    std::string text = read_file(fixture_path("DOOR.SYS"));
    return std::string(first) + text.substr(text.find("\r\n"));
}

constexpr std::string_view dorinfo_local =
    "Portcullis Gatehouse BBS\r\nSYSOP\r\n\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\nJOHN\r\nDOE\r\nSPRINGFIELD\r\n1\r\n"
    "100\r\n60\r\n";

// A basic EXITINFO.BBS record (452 bytes): speed word 38400, the caller's name, ANSI in the attribute.
std::string exitinfo_at_38400() {
    std::string record(452, '\0');
    record[0x000] = char(38400 & 0xFF);
    record[0x001] = char(38400 >> 8);
    const std::string name = "John Doe";
    record[0x0F1] = char(name.size());
    record.replace(0x0F2, name.size(), name);
    record[0x168] = 0x08;  // ANSI
    return record;
}

void install_marker(Door& door, Marker marker, int handle) {
    switch (marker) {
        case Marker::door32_no_handle:
            write_file(door.file("door32.sys"), door32_local(-1));
            break;
        case Marker::door32_real_handle:
            write_file(door.file("door32.sys"), door32_local(handle));
            break;
        case Marker::door_sys_com0:
            write_file(door.file("DOOR.SYS"), door_sys_with_first_line("COM0:"));
            break;
        case Marker::dorinfo_com0:
            write_file(door.file("DORINFO1.DEF"), dorinfo_local);
            write_file(door.file("EXITINFO.BBS"), exitinfo_at_38400());
            break;
    }
}

::testing::AssertionResult caller_never_sent_the_console(const Door& door) {
    for (std::string_view text : status_line_texts)
        if (door.caller_data.find(text) != std::string::npos)
            return ::testing::AssertionFailure() << "the caller was sent the console's '" << text << "'\n"
                                                 << door.caller.dump();
    return ::testing::AssertionSuccess();
}

struct LaunchCase {
    const char* name;
    CallerLine caller;
    Marker marker;
};
void PrintTo(const LaunchCase& test, std::ostream* out) { *out << test.name; }

class E2eLaunchMode : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(E2eLaunchMode, CallerGetsTheWallAndNothingOfTheConsole) {
    const LaunchCase& test = GetParam();
    Door door;
    DoorOptions options;
    options.caller = test.caller;
    const bool stdio = test.caller == CallerLine::stdio_pty || test.caller == CallerLine::stdio_socket;
    install_marker(door, test.marker, test.caller == CallerLine::telnet ? options.handle : 0);

    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.settle();
    EXPECT_TRUE(caller_never_sent_the_console(door));
    // Where the door has a terminal of its own, the console is drawn there, status line and all.
    if (!stdio) {
        EXPECT_TRUE(door.wait_for_sysop_text(25, "[F9]=Help", screen_limit)) << door.sysop.dump();
    }

    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0)) << door.stderr_text;
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    EXPECT_TRUE(caller_never_sent_the_console(door));
    if (test.marker == Marker::door_sys_com0) {
        // Given back to the BBS as it came: still local.
        const auto lines = read_lines(door.file("DOOR.SYS"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "COM0:");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Markers, E2eLaunchMode,
    ::testing::Values(LaunchCase{"StdioPty_Door32NoHandle", CallerLine::stdio_pty, Marker::door32_no_handle},
                      LaunchCase{"StdioPty_Door32Handle", CallerLine::stdio_pty, Marker::door32_real_handle},
                      LaunchCase{"StdioPty_DoorSysCom0", CallerLine::stdio_pty, Marker::door_sys_com0},
                      LaunchCase{"StdioPty_DorinfoCom0Exitinfo", CallerLine::stdio_pty, Marker::dorinfo_com0},
                      LaunchCase{"StdioSocket_Door32NoHandle", CallerLine::stdio_socket, Marker::door32_no_handle},
                      LaunchCase{"Socket_Door32NoHandle", CallerLine::telnet, Marker::door32_no_handle},
                      LaunchCase{"Socket_Door32Handle", CallerLine::telnet, Marker::door32_real_handle},
                      LaunchCase{"Socket_DoorSysCom0", CallerLine::telnet, Marker::door_sys_com0},
                      LaunchCase{"Socket_DorinfoCom0Exitinfo", CallerLine::telnet, Marker::dorinfo_com0},
                      LaunchCase{"ConnectBack_Door32NoHandle", CallerLine::connect_back, Marker::door32_no_handle},
                      LaunchCase{"ConnectBack_Door32Handle", CallerLine::connect_back, Marker::door32_real_handle},
                      LaunchCase{"ConnectBack_DoorSysCom0", CallerLine::connect_back, Marker::door_sys_com0},
                      LaunchCase{"ConnectBack_DorinfoCom0Exitinfo", CallerLine::connect_back, Marker::dorinfo_com0},
                      LaunchCase{"SerialPty_Door32NoHandle", CallerLine::serial_pty, Marker::door32_no_handle},
                      LaunchCase{"SerialPty_Door32Handle", CallerLine::serial_pty, Marker::door32_real_handle},
                      LaunchCase{"SerialPty_DoorSysCom0", CallerLine::serial_pty, Marker::door_sys_com0},
                      LaunchCase{"SerialPty_DorinfoCom0Exitinfo", CallerLine::serial_pty, Marker::dorinfo_com0}),
    [](const auto& info) { return std::string(info.param.name); });

// The door's own terminal named as the caller's line, each way it can be named: the console is not drawn
// there, and the sysop's keys typed on it (Up adds a minute, ESC h is Alt-H, the hang-up) do nothing of
// the sysop's.
struct WayIn {
    const char* name;
    std::vector<std::string> arguments;
};
void PrintTo(const WayIn& test, std::ostream* out) { *out << test.name; }

class E2eCallerKeys : public ::testing::TestWithParam<WayIn> {};

TEST_P(E2eCallerKeys, SysopKeysFromTheCallersLineDoNothing) {
    Door door;
    write_file(door.file("DOOR.SYS"), door_sys_with_first_line("COM0:"));
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    options.add_line_flag = false;
    options.arguments = GetParam().arguments;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();

    door.caller_type(keys::up);
    door.caller_type(keys::up);
    door.caller_type(keys::alt('h'));
    door.settle(300ms);
    EXPECT_FALSE(door.exit_status()) << "the caller's ESC h hung up: " << door.exit_status()->describe();
    EXPECT_TRUE(caller_never_sent_the_console(door));

    // The caller can still leave by the wall's own menu: the line carries the caller's keys to the wall.
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const auto lines = read_lines(door.file("DOOR.SYS"));
    ASSERT_GE(lines.size(), 19u);
    EXPECT_LE(std::stoi(lines[18]), 60) << "the caller's Up keys gave minutes";
}

INSTANTIATE_TEST_SUITE_P(Ways, E2eCallerKeys,
                         ::testing::Values(WayIn{"Stdio", {"--stdio"}}, WayIn{"HandleZero", {"-H", "0"}},
                                           WayIn{"DeviceDevTty", {"--device", "/dev/tty"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fourth way in: no flag at all, and DOOR32.SYS names standard input (2/0), which is the door's own
// terminal.
TEST(E2eCallerKeys, Door32NamingTheDoorsOwnTerminal) {
    Door door;
    std::string text = read_file(fixture_path("door32.sys.template"));
    text.replace(text.find("@HANDLE@"), 8, "0");
    write_file(door.file("DOOR32.SYS"), text);
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    options.add_line_flag = false;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    door.caller_type(keys::alt('h'));
    door.settle(300ms);
    EXPECT_FALSE(door.exit_status()) << "the caller's ESC h hung up: " << door.exit_status()->describe();
    EXPECT_TRUE(caller_never_sent_the_console(door));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

// A sysop's own logon: the BBS fills the handle with -1 (or 4294967295) and the drop file says local.
// The session stays local at the door's terminal, without a critical error.
TEST(E2eLaunch, LocalDropFileWithNoHandleIsALocalSession) {
    for (const char* none : {"-1", "4294967295"}) {
        SCOPED_TRACE(none);
        Door door;
        write_file(door.file("door32.sys"), door32_local(-1));
        DoorOptions options;
        options.arguments = {"-H", none};
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        EXPECT_TRUE(door.wait_for_sysop_text(24, "at 0 BPS", screen_limit)) << door.sysop.dump();
        EXPECT_EQ(door.stderr_text.find("Critical Error"), std::string::npos) << door.stderr_text;
        door.sysop_type("N");
        EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    }
}

// No port is local: a DORINFO COM0 beside an EXITINFO.BBS whose speed word says 38400, and nothing on
// the command line, is a local session at the door's terminal, not a port "COM256" that does not exist.
TEST(E2eLaunch, NoPortIsLocalWhateverExitinfoSays) {
    Door door;
    install_marker(door, Marker::dorinfo_com0, 0);
    ASSERT_TRUE(start_and_wait_for_wall(door, DoorOptions{}));
    EXPECT_TRUE(door.wait_for_sysop_text(24, "at 0 BPS", screen_limit)) << door.sysop.dump();
    door.sysop_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0)) << door.stderr_text;
    // The record keeps its speed word.
    const std::string record = read_file(door.file("EXITINFO.BBS"));
    ASSERT_GE(record.size(), 2u);
    EXPECT_EQ(uint8_t(record[0]) | uint8_t(record[1]) << 8, 38400);
}

// --connect to a port nobody listens on: the sysop learns which address, on standard output (as every
// critical error), on standard error and in the log.
TEST(E2eLaunch, RefusedConnectBackIsACriticalErrorNamingTheAddress) {
    Door door;
    write_file(door.file("door32.sys"), door32_local(-1));
    // A port that was free a moment ago: bound, then closed without listening.
    const int port = [] {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << "bind";
        if (getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) ADD_FAILURE() << "getsockname";
        close(probe);
        return int(ntohs(address.sin_port));
    }();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    DoorOptions options;
    options.sysop_pty = false;
    options.arguments = {"--connect", address, "--log", door.file("door.log").string(), "-N", "4"};
    ASSERT_TRUE(door.start(options)) << door.failure();
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const std::string reason =
        "Critical Error [Portcullis]: Unable to connect to the caller's line at " + address + ": Connection refused.";
    EXPECT_EQ(door.stdout_text, reason + "\n\n");
    EXPECT_EQ(door.stderr_text, reason + "\n");
    const std::string log = read_file(door.file("door.log"));
    EXPECT_NE(log.find("scrawl: node 4: " + reason + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
