// A caller who reads slowly, or stops reading for a while, while the door draws screen after screen:
// the system holds about a screen for the caller, the rest waits in the door, where a screen the next
// one wipes out gives way to it. When the caller reads again, the screen is the wall, whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

// The caller's receive buffer: a little under one wall screen.
constexpr int caller_receive_buffer = 2048;
constexpr int redraws = 6;
// What the door's end of the socket may hold for a caller who takes nothing: the door's bound on
// unsent bytes, one send past it and what is in flight. Without the bound the system took every redraw.
constexpr int send_queue_bound = 8192;
// Shown once with every wall screen.
constexpr std::string_view wall_question = "Scrawl the Murkhold?";

size_t count_of(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// The door's screen (the first 23 rows) on the caller's terminal against the sysop's console, which
// sees every screen: text and colours, cell for cell.
::testing::AssertionResult caller_sees_what_the_console_shows(const Door& door) {
    for (int row = 1; row <= 23; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const Cell want = door.sysop.cell(row, column), got = door.caller.cell(row, column);
            if (want.text != got.text || want.pc_attribute != got.pc_attribute || want.bold != got.bold)
                return ::testing::AssertionFailure()
                       << "cell " << row << ":" << column << " is '" << got.text << "' attribute "
                       << int(got.pc_attribute) << ", not '" << want.text << "' attribute " << int(want.pc_attribute)
                       << "\nconsole:\n"
                       << door.sysop.dump() << "\ncaller:\n"
                       << door.caller.dump();
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(E2eSlowLine, RedrawsWhileTheCallerReadsNothingEndOnTheWallWholeWithTheQueueBounded) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.caller_receive_buffer_bytes = caller_receive_buffer;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    door.settle();

    door.caller_pause_reading(true);
    int peak = 0;
    for (int redraw = 0; redraw < redraws; ++redraw) {
        door.caller_type("R");
        for (int look = 0; look < 4; ++look) {
            door.pump(50ms);
            peak = std::max(peak, door.caller_line_send_queue());
        }
    }
    door.caller_pause_reading(false);
    door.settle(300ms, 10s);

    EXPECT_GT(peak, 0) << "the door's end of the socket was not found, or held nothing";
    EXPECT_LE(peak, send_queue_bound);
    EXPECT_TRUE(caller_sees_what_the_console_shows(door));
    EXPECT_EQ(door.wire.stray_iac_count(), 0);
    EXPECT_TRUE(door.telnet_errors.empty()) << door.telnet_errors.front();
    // The first wall and the last redraw arrive; some of the redraws between gave way.
    const size_t walls = count_of(door.caller_data, wall_question);
    EXPECT_GE(walls, 2U);
    EXPECT_LT(walls, size_t(redraws + 1));
    EXPECT_FALSE(door.exit_status()) << door.exit_status()->describe();
}

}  // namespace
}  // namespace e2e
