// A caller on a telnet socket that the BBS hands over, with DOOR.SYS and -H or with DOOR32.SYS: the
// options on the wire, 0xFF both ways, the caller leaving and the sysop hanging up.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <ostream>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace e2e {
namespace {

constexpr uint8_t will = 251, wont = 252, dont = 254;
constexpr uint8_t binary = 0, echo = 1, suppress_go_ahead = 3;
// An option number nobody has assigned, so that no door can mean to agree to it.
constexpr uint8_t unassigned_option = 99;

bool saw(const Door& door, uint8_t command, uint8_t option) {
    const auto& seen = door.wire.negotiations();
    return std::find(seen.begin(), seen.end(), Negotiation{command, option}) != seen.end();
}

DoorOptions telnet_caller() {
    DoorOptions options;
    options.caller = CallerLine::telnet;
    return options;
}

class E2eTelnet : public ::testing::Test {
  protected:
    void start() {
        door.install_fixture("DOOR.SYS");
        ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller()));
    }
    Door door;
};

TEST_F(E2eTelnet, DoorOffersEchoSuppressGoAheadAndBinaryAndRefusesWhatItDoesNotKnow) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(saw(door, will, echo));
    EXPECT_TRUE(saw(door, will, suppress_go_ahead));
    EXPECT_TRUE(saw(door, will, binary));

    // A caller's client asking for something the door has no use for gets a refusal, not silence.
    door.caller_send_raw("\xFF\xFD"s + char(unassigned_option) + "\xFF\xFB"s + char(unassigned_option));
    ASSERT_TRUE(door.pump_until(
        [&] { return saw(door, wont, unassigned_option) && saw(door, dont, unassigned_option); }, screen_limit));

    // The session goes on after the negotiation: the caller leaves through the wall's No.
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_EQ(door.wire.stray_iac_count(), 0);
    EXPECT_TRUE(door.telnet_errors.empty()) << door.telnet_errors.front();
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

TEST_F(E2eTelnet, ByteFfInTheWallIsDoubledOnTheWire) {
    // CP437 0xFF (a no-break space) inside a name on the wall; in telnet it must go out as IAC IAC.
    write_file(door.file("scrawl.dat"), "Caf\xFF Owner\r\nhello\r\n");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(door.wait_for_caller_text(2, "Owner", screen_limit)) << door.caller.dump();
    EXPECT_EQ(door.caller.text_at(2, 3, 10), "Caf\u00A0 Owner");
    EXPECT_NE(door.caller_raw.find("Caf\xFF\xFF Owner"), std::string::npos);
    EXPECT_NE(door.caller_data.find("Caf\xFF Owner"), std::string::npos);
    EXPECT_EQ(door.wire.stray_iac_count(), 0);
    EXPECT_TRUE(door.telnet_errors.empty());
}

TEST_F(E2eTelnet, DoubledFfFromTheCallerIsOneDataByte) {
    ASSERT_NO_FATAL_FAILURE(start());
    // IAC IAC (one data byte 0xFF, no key of the wall's bar) directly followed by "A" in one segment: a
    // door that took the pair apart wrongly would swallow the A as a telnet command.
    door.caller_send_raw(
        "\xFF\xFF"
        "A");
    ASSERT_TRUE(door.wait_for_caller_text(9, "Name:", screen_limit)) << door.caller.dump();
    door.caller_type(" ");
    ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, screen_limit)) << door.caller.dump();
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

TEST_F(E2eTelnet, CallerClosingTheConnectionEndsWithErrorlevelOne) {
    ASSERT_NO_FATAL_FAILURE(start());
    door.caller_hang_up();
    // How soon the door notices is measured by scripts/bench-line (caller hang-up to door exit).
    const auto status = door.wait_exit(exit_limit);
    ASSERT_TRUE(ended_with(status, 1)) << door.sysop.dump();
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

// An interrupt (a ^C where the door runs without its console, or a kill -INT) ends the session like a
// hang-up signal: through the ordinary carrier-loss exit, with the wall saved and its lock gone.
TEST(E2eTelnetInterrupt, EndsLikeCarrierLoss) {
    for (bool headless : {false, true}) {
        SCOPED_TRACE(headless ? "--console none" : "console on a terminal");
        Door door;
        door.install_fixture("DOOR.SYS");
        DoorOptions options = telnet_caller();
        if (headless) options.arguments = {"--console", "none"};
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        door.send_signal(SIGINT);
        EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 1));
        EXPECT_TRUE(door_sys_written_back(door));
        EXPECT_TRUE(wall_saved_and_unlocked(door));
    }
}

TEST_F(E2eTelnet, SysopHangUpDropsTheCallerWithErrorlevelTwo) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The sysop watches the same wall, with the caller on the status line.
    ASSERT_TRUE(door.wait_for_sysop_text(24, "John Doe of Springfield, IL at 38400 BPS", screen_limit))
        << door.sysop.dump();
    // The status line is drawn before the caller's terminal is asked for its character set, the wall
    // after the answer.
    EXPECT_TRUE(door.wait_for_sysop_text(1, wall_title, screen_limit)) << door.sysop.dump();

    door.sysop_type(keys::alt('h'));
    ASSERT_TRUE(door.pump_until([&] { return door.caller_saw_end_of_stream(); }, exit_limit))
        << "the caller's connection stayed up";
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 2));
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

TEST_F(E2eTelnet, RawSocketCarriesNoTelnet) {
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::raw_socket;
    options.arguments = {"--raw"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.settle();
    EXPECT_TRUE(door.wire.negotiations().empty());
    EXPECT_EQ(door.caller_raw.find('\xFF'), std::string::npos);
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

// What the door sets on the caller's socket so that a path that died ends the session (keep-alive after a
// minute's silence, probes ten seconds apart, a user time-out of two minutes), what it leaves as the BBS
// set it, and that a caller who leaves without a hang-up goes back to the BBS on a socket as found.
struct SocketOptions {
    int keep_alive = 0;
    int idle_seconds = 0;
    unsigned user_timeout_ms = 0;
    bool operator==(const SocketOptions&) const = default;
};

void PrintTo(const SocketOptions& options, std::ostream* out) {
    *out << "keep-alive " << options.keep_alive << ", idle " << options.idle_seconds << " s, user time-out "
         << options.user_timeout_ms << " ms";
}

SocketOptions socket_options(int socket) {
    SocketOptions found;
    socklen_t length = sizeof found.keep_alive;
    getsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &found.keep_alive, &length);
    length = sizeof found.idle_seconds;
    getsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &found.idle_seconds, &length);
    length = sizeof found.user_timeout_ms;
    getsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &found.user_timeout_ms, &length);
    return found;
}

TEST(E2eTelnetSocket, WatchedDuringTheSessionAndGivenBackAsFound) {
    struct Case {
        const char* name;
        bool bbs_sets_them;
        SocketOptions during;
    };
    const Case cases[] = {
        {"the BBS set nothing", false, {1, 60, 120'000}},
        {"the BBS's own keep-alive and time-out", true, {1, 300, 5'000}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Door door;
        door.install_fixture("DOOR.SYS");
        DoorOptions options = telnet_caller();
        options.keep_door_socket = true;
        SocketOptions before;
        options.door_socket_setup = [&](int socket) {
            if (test.bbs_sets_them) {
                const int on = 1, idle = 300;
                const unsigned timeout = 5'000;
                setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
                setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
                setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
            }
            before = socket_options(socket);
        };
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        ASSERT_GE(door.door_socket(), 0);
        // Set by the time the door waits for the caller's first key.
        door.pump_until([&] { return socket_options(door.door_socket()) == test.during; }, 2s);
        EXPECT_EQ(socket_options(door.door_socket()), test.during);
        if (!test.bbs_sets_them) {
            int interval = 0;
            socklen_t length = sizeof interval;
            getsockopt(door.door_socket(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, &length);
            EXPECT_EQ(interval, 10);
        }
        door.caller_type("N");
        ASSERT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
        // Keep-alive and the time-out as they were; probe timings left set only where keep-alive is off.
        SocketOptions after = socket_options(door.door_socket());
        if (!test.bbs_sets_them) after.idle_seconds = before.idle_seconds;
        EXPECT_EQ(after, before);
    }
}

// DOOR32.SYS names the socket on its second line; the door gets no -H.
struct Door32Case {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const Door32Case& test, std::ostream* out) { *out << test.name; }

class E2eTelnetDoor32 : public ::testing::TestWithParam<Door32Case> {};

TEST_P(E2eTelnetDoor32, HandleFromTheDropFileCarriesTheSession) {
    Door door;
    door.install_door32(5);
    const std::string original = read_file(door.file("DOOR32.SYS"));
    DoorOptions options = telnet_caller();
    options.handle = 5;
    options.add_line_flag = false;
    options.arguments = GetParam().arguments;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(saw(door, will, echo));
    ASSERT_TRUE(door.wait_for_sysop_text(24, "John Doe", screen_limit)) << door.sysop.dump();
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    // DOOR32.SYS is never written back.
    EXPECT_EQ(read_file(door.file("DOOR32.SYS")), original);
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

INSTANTIATE_TEST_SUITE_P(Forms, E2eTelnetDoor32,
                         ::testing::Values(Door32Case{"FoundBySearch", {}},
                                           Door32Case{"NamedWithD", {"-D", "DOOR32.SYS"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
