// The kernel's taking in of the caller's bytes: the short wait of a held ESC, UTF-8 input, and the
// dispatcher that never takes a caller's key for a sysop key.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/base/command_line.hpp"
#include "door/kernel/caller_input.hpp"
#include "door/serial/caller_charset.hpp"
#include "platform/shared/key_codes.hpp"
#include "tests/unit/kernel_fixture.hpp"

namespace {

using namespace kernel_test;

// Every key in the queue with its source, as "key/source" pairs.
std::string queued() {
    std::string text;
    while (key_queue_pending()) {
        const uint8_t key = key_queue_take();
        text += std::to_string(key) + "/" + std::to_string(door_control.last_key_source) + " ";
    }
    return text;
}

TEST(KernelCallerInput, ALoneEscapeWaitsTwoTicksForTheRestOfItsSequence) {
    start_session({.remote = true});
    caller_types("\x1b");
    door_kernel();
    EXPECT_EQ(queued(), "") << "held for the rest of a sequence";
    const int32_t wait_ms = caller_input_wait_ms();
    EXPECT_GT(wait_ms, 0);
    EXPECT_LE(wait_ms, 111);
    sim::advance_ticks(1);
    door_kernel();
    EXPECT_EQ(queued(), "");
    sim::advance_ticks(1);
    door_kernel();
    EXPECT_EQ(queued(), "27/0 ");
    EXPECT_EQ(caller_input_wait_ms(), -1);
}

TEST(KernelCallerInput, TheRestOfASplitSequenceWithinTheWaitMakesOneKey) {
    start_session({.remote = true});
    caller_types("\x1b[");
    door_kernel();
    sim::advance_ticks(1);
    caller_types("D");
    door_kernel();
    EXPECT_EQ(queued(), "0/0 75/0 ");
}

TEST(KernelCallerInput, WaitingForAKeyWakesForTheHeldEscapeAndThenReturnsIt) {
    start_session({.remote = true});
    caller_types("\x1b");
    EXPECT_EQ(door_get_key(1), 0x1B);
    // Every sleep while the ESC was held was capped.
    ASSERT_FALSE(machine().tasking.release_longest_ms.empty());
    for (int32_t cap : machine().tasking.release_longest_ms) EXPECT_GE(cap, 0);
}

TEST(KernelCallerInput, Utf8CallersCharactersAreOneKeyEach) {
    start_session({.remote = true});
    door_command_line.charset = CharsetChoice::utf8;
    serial_settle_charset(caller_input_feed);
    door_command_line = CommandLine{};
    caller_types(
        "\xC3\xA9\xE2\x82\xAC\xE2\x96\x91"
        "a");
    door_kernel();
    EXPECT_EQ(queued(), "130/0 176/0 97/0 ");
}

// The caller's Up arrow, Down arrow and Alt-H have the codes of the sysop's more-time, less-time and
// hang-up keys.
TEST(KernelCallerInput, ACallersKeyIsNeverASysopKeyWhateverItsCode) {
    start_session({.remote = true});
    const int16_t minutes = door_control.time_left;
    ASSERT_EQ(door_control.key_more_time, key::up);
    ASSERT_EQ(door_control.key_less_time, key::down);
    ASSERT_EQ(door_control.key_hangup, key::alt_h);
    for (uint16_t code : {key::up, key::down, key::alt_h}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(hotkey_handle(code, key_source_remote));
        EXPECT_EQ(door_control.time_left, minutes);
        EXPECT_EQ(queued(), "0/0 " + std::to_string(code >> 8) + "/0 ");
    }
    // Through the kernel, from the line.
    caller_types("\x1b[A\x1b[B\x1bOA");
    door_kernel();
    EXPECT_EQ(door_control.time_left, minutes);
    EXPECT_EQ(queued(), "0/0 72/0 0/0 80/0 0/0 72/0 ");
    // The same codes from the sysop's keyboard are the sysop's.
    door_control.option_flags = door_option::no_time_limit;
    EXPECT_TRUE(hotkey_handle(key::up, key_source_local));
    EXPECT_EQ(door_control.time_left, minutes + 1);
}

TEST(KernelCallerInput, ACallersKeysStayOutWhileTheCallersKeyboardIsOff) {
    start_session({.remote = true});
    door_control.user_keyboard_on = 0;
    caller_types("x\x1b[C");
    door_kernel();
    EXPECT_EQ(queued(), "");
    EXPECT_FALSE(hotkey_handle(key::up, key_source_remote));
    EXPECT_EQ(queued(), "");
}

TEST(KernelCallerInput, ClearingTheKeyBufferForgetsAHeldSequence) {
    start_session({.remote = true});
    caller_types("\x1b[");
    door_kernel();
    door_clear_keybuffer();
    caller_types("A");
    door_kernel();
    EXPECT_EQ(queued(), "65/0 ") << "the A is a key of its own, not the end of a cursor key";
}

}  // namespace
