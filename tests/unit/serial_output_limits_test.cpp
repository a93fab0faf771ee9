// The bounds on waiting for the caller's line: output that stands still past the idle limit (or the
// time left) ends the session as a carrier loss, the sysop's hang-up gives held output only a short
// grace, and a kernel pass asks the line only what it needs.
#include <gtest/gtest.h>

#include <string>

#include "door/serial/output_limits.hpp"
#include "platform/link.hpp"
#include "tests/unit/kernel_fixture.hpp"

namespace kernel_test {
namespace {

struct StallCase {
    const char* name;
    int16_t inactivity_timeout;
    int16_t time_left;
    int32_t limit_seconds;  // how long held output may stand still
};

TEST(SerialOutputLimits, LineThatTakesNothingEndsAsCarrierLossAtTheLimit) {
    const StallCase cases[] = {
        {"IdleLimit", 200, 30, 200},
        // No idle limit: the minute running (60 s from the start) and one more are all the caller has.
        {"TimeLeftWithoutIdleLimit", 0, 2, 120},
        {"TimeLeftShorterThanTheIdleLimit", 200, 2, 120},
        {"IdleLimitShorterThanTheTimeLeft", 100, 3, 100},
    };
    for (const StallCase& item : cases) {
        SCOPED_TRACE(item.name);
        start_session({.remote = true, .time_left = item.time_left});
        door_control.inactivity_timeout = item.inactivity_timeout;
        door_kernel();
        machine().line.tx_room = 0;
        // The caller keeps typing while taking nothing: never idle, so only the stalled line ends it.
        machine().on_release = [](int32_t) {
            sim::advance_seconds(5);
            caller_types(" ");
        };
        const int32_t held_from = machine().clock.seconds;
        EXPECT_EQ(exit_code_of([] { door_disp_str("The wall, which the caller will never see."); }), 1);
        const int32_t held_for = machine().clock.seconds - held_from;
        EXPECT_GE(held_for, item.limit_seconds);
        EXPECT_LE(held_for, item.limit_seconds + 10);
        EXPECT_TRUE(machine().line.lost) << "the held output is dropped with the line";
    }
}

TEST(SerialOutputLimits, SysopHangUpDropsHeldOutputAfterAShortGrace) {
    start_session({.remote = true});
    machine().line.tx_room = 0;
    machine().line.tx_pending = 100;  // what the line holds never leaves
    // The modem lets the carrier go as soon as DTR drops.
    machine().line.on_wait_carrier_drop = [](uint32_t) {
        machine().line.carrier = false;
        return true;
    };
    bool pressed = false;
    uint32_t pressed_at = 0;
    machine().on_release = [&](int32_t) {
        if (!pressed) {
            pressed = true;
            pressed_at = machine().clock.ticks;
            press(key::alt_h);
            return;
        }
        sim::advance_seconds(1);
    };
    EXPECT_EQ(exit_code_of([] { door_disp_str("A screen the caller does not read."); }), 2);
    EXPECT_GE(machine().line.discard_count, 1);
    // The drain before the hang-up would have waited 192 ticks (10.5 s); the grace is half a second.
    EXPECT_LE(machine().clock.ticks - pressed_at, 18u);
    ASSERT_FALSE(machine().line.dtr_changes.empty());
    EXPECT_FALSE(machine().line.dtr_changes.front()) << "the line was hung up";
}

TEST(SerialOutputLimits, KernelPassAsksTheLineNothingAboutItsOutput) {
    start_session({.remote = true});
    caller_types(std::string(200, 'k'));
    machine().line.status_asks.clear();
    door_kernel();
    ASSERT_FALSE(machine().line.status_asks.empty());
    for (uint8_t asked : machine().line.status_asks) EXPECT_EQ(asked & platform::link_ask_output, 0);
    EXPECT_TRUE(machine().line.received.empty())
        << "every waiting byte the key queue has room for is taken in one pass";
}

}  // namespace
}  // namespace kernel_test
