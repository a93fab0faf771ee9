// A caller's telnet peer that sends what the door never agreed to, or never answers it at all: the
// bytes on the wire decide, whatever libtelnet would have made of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace e2e {
namespace {

constexpr char iac = '\xFF', sb = '\xFA', se = '\xF0', do_command = '\xFD';
constexpr char compress2 = 86, terminal_type = 24;
constexpr std::string_view about_name = "Name: Murkhold Scrawlery v1.10";

class E2eTelnetHostile : public ::testing::Test {
  protected:
    void start() {
        door.install_fixture("DOOR.SYS");
        DoorOptions options;
        options.caller = CallerLine::telnet;
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        ASSERT_TRUE(wait_for_wall_on_yes(door)) << door.caller.dump();
    }
    // After the bytes under test, "A" must open the about screen of a door that is still running:
    // it read "A" as it was sent, and nothing it was sent before acted as a key.
    ::testing::AssertionResult still_reads_keys_as_sent() {
        door.caller_type("A");
        if (!door.wait_for_caller_text(9, about_name, screen_limit))
            return ::testing::AssertionFailure()
                   << "no about screen\n"
                   << door.caller.dump() << (door.exit_status() ? door.exit_status()->describe() : "");
        door.caller_type("x");
        if (!wait_for_wall_on_yes(door)) return ::testing::AssertionFailure() << "no wall\n" << door.caller.dump();
        door.caller_type("N");
        return ended_with(door.wait_exit(exit_limit), 0);
    }
    Door door;
};

// A compression marker the door never agreed to: the door read everything after it as compressed
// and, finding no compressed stream, dropped the caller.
TEST_F(E2eTelnetHostile, CompressionMarkerNeverAgreedHasNoEffect) {
    start();
    door.caller_send_raw(std::string{iac, sb, compress2, iac, se});
    EXPECT_TRUE(still_reads_keys_as_sent());
}

// A terminal type of N's past 16,385 bytes: its tail reached the wall as keys, and N left the wall.
class E2eTelnetOverlong : public E2eTelnetHostile, public ::testing::WithParamInterface<size_t> {};

TEST_P(E2eTelnetOverlong, SubnegotiationIsReadAwayUpToItsEnd) {
    start();
    const size_t length = GetParam();
    door.caller_send_raw(std::string{iac, sb, terminal_type, '\0'} + std::string(length, 'N') + std::string{iac, se});
    door.settle();
    ASSERT_FALSE(door.exit_status()) << "the body acted as keys: " << door.exit_status()->describe();
    EXPECT_TRUE(still_reads_keys_as_sent());
}

INSTANTIATE_TEST_SUITE_P(Lengths, E2eTelnetOverlong, ::testing::Values(size_t(16400), size_t(1000000)),
                         [](const auto& info) { return "Body" + std::to_string(info.param); });

// A peer that floods requests while not reading the answers: the door keeps at most a bounded backlog
// of answers, and what it sends is still whole telnet commands.
TEST_F(E2eTelnetHostile, FloodOfRequestsIsAnsweredInWholeCommands) {
    start();
    // More answers than the socket's buffers on both sides hold, so that the door's own backlog fills.
    std::string flood;
    constexpr int requests_per_burst = 1'000'000;
    constexpr int bursts = 12;
    constexpr int requests = requests_per_burst * bursts;
    flood.reserve(size_t(requests_per_burst) * 3);
    for (int request = 0; request < requests_per_burst; ++request)
        flood += std::string{iac, do_command, char(40 + request % 40)};
    const int doubled_before = door.wire.doubled_iac_count();
    const size_t data_before = door.caller_data.size();
    for (int burst = 0; burst < bursts; ++burst) door.caller_send_raw(flood);
    door.settle(300ms, 10000ms);
    // A command cut after its IAC turns the next one's IAC into a doubled IAC, data for the caller.
    EXPECT_EQ(door.wire.doubled_iac_count(), doubled_before);
    EXPECT_EQ(door.caller_data.size(), data_before) << "answers arrived as data";
    ASSERT_FALSE(door.exit_status()) << door.exit_status()->describe();
    EXPECT_EQ(door.wire.stray_iac_count(), 0);
    for (const Negotiation& seen : door.wire.negotiations()) {
        // The opening offers, then refusals of the options asked for, and nothing torn.
        const bool opening = seen.option == 0 || seen.option == 1 || seen.option == 3;
        const bool refusal = seen.command == 252 && seen.option >= 40 && seen.option < 80;
        ASSERT_TRUE(opening || refusal) << "command " << int(seen.command) << " option " << int(seen.option);
    }
    EXPECT_TRUE(door.telnet_errors.empty()) << ::testing::PrintToString(door.telnet_errors);
    const auto refusals = std::count_if(door.wire.negotiations().begin(), door.wire.negotiations().end(),
                                        [](const Negotiation& seen) { return seen.command == 252; });
    std::printf("%d requests, %ld answered\n", requests, long(refusals));
    EXPECT_LT(refusals, requests) << "the backlog never filled, so nothing was left out";
    EXPECT_TRUE(still_reads_keys_as_sent());
}

// A BBS hands over a socket whose options were agreed long ago, and the caller's client never answers
// the door's offers: an AVATAR move to row 13 (the byte 0x0D) must reach it as it is, not as CR NUL.
TEST_F(E2eTelnetHostile, AvatarRowThirteenReachesAClientThatNeverAnswers) {
    door.install_door32(3);
    std::string door32 = read_file(door.file("DOOR32.SYS"));
    // Line 10, the emulation: 2 is AVATAR.
    size_t line_10 = 0;
    for (int line = 1; line < 10; ++line) line_10 = door32.find('\n', line_10) + 1;
    door32.replace(line_10, 1, "2");
    write_file(door.file("DOOR32.SYS"), door32);
    DoorOptions options;
    options.caller = CallerLine::raw_socket;  // the caller's side speaks no telnet and answers nothing
    options.add_line_flag = false;
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(door.pump_until([&] { return door.caller_raw.find("Scrawl the Murkhold?") != std::string::npos; },
                                start_limit));
    door.settle();
    door.caller_send_raw("Y");
    // The entry screen puts the cursor on row 13, column 5 for the message.
    const std::string move_to_row_13 = "\x16\x08\x0D\x05"s;
    ASSERT_TRUE(door.pump_until([&] { return door.caller_raw.find("er your message below") != std::string::npos; },
                                screen_limit));
    door.settle();
    EXPECT_NE(door.caller_raw.find(move_to_row_13), std::string::npos);
    EXPECT_EQ(door.caller_raw.find("\x16\x08\x0D\x00"s), std::string::npos) << "a CR NUL broke the move";
    door.caller_send_raw("\r");
    door.send_signal(SIGTERM);
    EXPECT_TRUE(door.wait_exit(exit_limit));
}

}  // namespace
}  // namespace e2e
