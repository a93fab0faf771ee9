// The kernel's taking in of the caller's bytes: the short wait of a held ESC, UTF-8 input, and the
// dispatcher that never takes a caller's key for a sysop key.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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
    door_command_line().charset = CharsetChoice::utf8;
    serial_settle_charset(caller_input_feed);
    door_command_line() = CommandLine{};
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

// Line ends as terminals send them, in one read or split over two passes.
TEST(KernelCallerInput, CarriageReturnWithLineFeedOrNulIsOneEnterAndALoneLineFeedStays) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;  // one kernel pass each
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"CR", {"a\rb"}, "97/0 13/0 98/0 "},
        {"CR LF", {"a\r\nb"}, "97/0 13/0 98/0 "},
        {"CR NUL", {std::string("a\r\0b", 4)}, "97/0 13/0 98/0 "},
        {"lone LF", {"a\nb"}, "97/0 10/0 98/0 "},
        {"CR LF split over two reads", {"a\r", "\nb"}, "97/0 13/0 98/0 "},
        {"CR CR LF: two Enters", {"\r\r\n"}, "13/0 13/0 "},
        {"LF CR LF: the first LF stays", {"\n\r\n"}, "10/0 13/0 "},
        {"CR LF LF: the second LF is a key", {"\r\n\n"}, "13/0 10/0 "},
        {"CR then a key, then LF", {"\rx\n"}, "13/0 120/0 10/0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_session({.remote = true});
        for (const std::string& read : c.reads) {
            caller_types(read);
            door_kernel();
        }
        EXPECT_EQ(queued(), c.expected);
    }
}

TEST(KernelCallerInput, TheLineFeedOfAnEnterStaysOutAfterTheKeysAreCleared) {
    start_session({.remote = true});
    caller_types("abc\r");
    door_kernel();
    door_clear_keybuffer();
    caller_types("\ny");
    door_kernel();
    EXPECT_EQ(queued(), "121/0 ");
}

// The key queue holds 255 keys: the rest of a burst stays on the line, and the door's waits are told to
// sleep through it, until keys are read.
TEST(KernelCallerInput, AFullQueueLeavesTheRestOnTheLineUntilKeysAreRead) {
    start_session({.remote = true});
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += char('a' + i % 26);
    caller_types(burst);
    door_kernel();
    EXPECT_EQ(key_queue_room(), 1u);
    EXPECT_EQ(machine().line.received.size(), 300u - 254u) << "not a byte more than the queue takes";
    EXPECT_TRUE(machine().tasking.input_held);
    door_kernel();
    EXPECT_EQ(machine().line.received.size(), 300u - 254u) << "nothing is taken while the queue is full";

    std::string taken;
    while (taken.size() < burst.size()) {
        const uint16_t key = door_get_key(0);
        ASSERT_NE(key, 0) << "after " << taken.size() << " keys";
        taken += char(key);
    }
    EXPECT_EQ(taken, burst);
    EXPECT_TRUE(machine().line.received.empty());
    EXPECT_FALSE(machine().tasking.input_held);
}

TEST(KernelCallerInput, AnExtendedKeyAtTheEndOfAFullQueueWaitsWhole) {
    start_session({.remote = true});
    // 253 letters leave room for two keys; the sequence after them needs both.
    caller_types(std::string(253, 'k') + "\x1b[D" + "z");
    door_kernel();
    EXPECT_EQ(key_queue_room(), 0u);
    std::string taken;
    for (int i = 0; i < 253; ++i) taken += char(door_get_key(0));
    EXPECT_EQ(taken, std::string(253, 'k'));
    EXPECT_EQ(door_get_key(0), 0);
    EXPECT_EQ(door_get_key(0), 0x4B);
    EXPECT_EQ(door_get_key(0), 'z');
}

TEST(KernelCallerInput, AHangUpIsSeenWhileTheQueueIsFull) {
    start_session({.remote = true});
    caller_types(std::string(400, 'k'));
    door_kernel();
    ASSERT_TRUE(machine().tasking.input_held);
    machine().line.carrier = false;
    EXPECT_EQ(exit_code_of([] { door_kernel(); }), 1);
}

// Plain typing in a block goes to the queue in one step; each case mixes it with what must still take
// the decoder's path (sequences, Enter's forms, NUL, UTF-8 characters broken off by a plain byte).
TEST(KernelCallerInput, PlainTypingBesideSequencesAndLineEndsMakesTheSameKeys) {
    struct Case {
        const char* name;
        bool utf8;
        std::string_view typed;
        const char* keys;
    };
    const Case cases[] = {
        {"plain run, then Left, then more", false, "ab\x1b[Dcd", "97/0 98/0 0/0 75/0 99/0 100/0 "},
        {"CR LF and CR NUL between runs", false, std::string_view("x\r\ny\r\0z", 7), "120/0 13/0 121/0 13/0 122/0 "},
        {"a letter right after CR is its own key", false, "\rq", "13/0 113/0 "},
        {"a NUL in a run is dropped", false, std::string_view("m\0n", 3), "109/0 110/0 "},
        {"high bytes of a code page 437 caller", false, "\xB0\xDBk", "176/0 219/0 107/0 "},
        {"ESC and a letter", false, "\x1bxy", "27/0 120/0 121/0 "},
        {"UTF-8 character between letters", true,
         "a\xC3\xA9"
         "b",
         "97/0 130/0 98/0 "},
        {"a letter breaks off a UTF-8 character", true, "\xC3k\xA9m", "107/0 109/0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_session({.remote = true});
        if (c.utf8) {
            door_command_line().charset = CharsetChoice::utf8;
            serial_settle_charset(caller_input_feed);
            door_command_line() = CommandLine{};
        }
        caller_types(std::string(c.typed));
        door_kernel();
        EXPECT_EQ(queued(), c.keys);
    }
}

// Keys a pass has already queued are handed out without a pass each; the pass comes again once they
// are taken, and sees the line then.
TEST(KernelCallerInput, QueuedKeysAreTakenWithoutAPassEachAndThePassComesAfterTheLast) {
    start_session({.remote = true});
    static int passes = 0;
    passes = 0;
    door_control.kernel_hook = [] { ++passes; };
    caller_types("abc");
    EXPECT_EQ(door_get_key(0), 'a');
    EXPECT_EQ(passes, 1);
    caller_types("d");
    EXPECT_EQ(door_get_key(0), 'b');
    EXPECT_EQ(door_get_key(0), 'c');
    EXPECT_EQ(passes, 1) << "the keys were queued when the first pass ended";
    EXPECT_EQ(door_get_key(0), 'd');
    EXPECT_EQ(passes, 2);
    machine().line.carrier = false;
    caller_types("e");
    EXPECT_EQ(exit_code_of([] { door_get_key(0); }), 1) << "a hang-up ends the session at the next pass";
    door_control.kernel_hook = nullptr;
}

// A light bar's read: the keys it wants, with their sources and the passes run when each is handed
// out, read through door_get_key_among or (as a light bar read them before it) with door_get_key one key
// at a time, the others dropped. A paste several queues long, a Left sequence inside it, and sysop keys
// pressed during two of its passes: one a hotkey (F9, which only the kernel sees), one typed into the
// door.
std::string light_bar_read(bool among) {
    start_session({.remote = true});
    static int passes = 0;
    passes = 0;
    door_control.kernel_hook = [] {
        if (++passes == 3) press(key::f9);
        if (passes == 4) press(key::letter_a);
    };
    std::string pasted;
    for (int i = 0; i < 700; ++i) pasted += i % 97 == 5 ? 'y' : char(" .,;-x"[i % 6]);
    caller_types(pasted + "\x1b[D" + std::string(300, ' ') + "6" + std::string(40, '.') + "Q");
    const char* wanted = "6Qay";
    std::string read;
    for (;;) {
        uint16_t key = 0;
        if (among) {
            key = door_get_key_among(1, wanted);
        } else {
            do key = door_get_key(1);
            while (key != 0 && std::string_view(wanted).find(char(key)) == std::string_view::npos);
        }
        read += std::to_string(key) + "/" + std::to_string(door_control.last_key_source) + "@" +
                std::to_string(passes) + " ";
        if (key == 0) read += std::to_string(door_get_key(1)) + " ";
        if (key == 'Q') break;
    }
    door_control.kernel_hook = nullptr;
    return read + "left on the line " + std::to_string(machine().line.received.size());
}

TEST(KernelCallerInput, KeysAmongAChoiceComeAsReadOneByOneWithThePassesInTheSamePlaces) {
    const std::string one_by_one = light_bar_read(false);
    EXPECT_EQ(light_bar_read(true), one_by_one);
    // The case shows what it should: keys of both sources, the extended key, several passes.
    EXPECT_NE(one_by_one.find("97/1"), std::string::npos) << one_by_one;
    EXPECT_NE(one_by_one.find("0/0"), std::string::npos) << one_by_one;
    EXPECT_NE(one_by_one.find("81/0@5"), std::string::npos) << one_by_one;
}

TEST(KernelCallerInput, KeysAmongAChoiceAreHandedOutBeforeAHangUpIsSeen) {
    start_session({.remote = true});
    caller_types("  R  N ");
    EXPECT_EQ(door_get_key_among(0, "RN"), 'R');
    machine().line.carrier = false;
    EXPECT_EQ(door_get_key_among(0, "RN"), 'N') << "queued before the hang-up: no pass before it";
    EXPECT_EQ(exit_code_of([] { door_get_key_among(0, "RN"); }), 1) << "the pass after the last queued key";
}

TEST(KernelCallerInput, KeysAmongAChoiceWithoutWaitingDropTheRestAndReturnZero) {
    start_session({.remote = true});
    caller_types(std::string(600, 'x'));
    door_control.last_key_source = 7;
    EXPECT_EQ(door_get_key_among(0, "RN"), 0);
    EXPECT_FALSE(key_queue_pending());
    EXPECT_TRUE(machine().line.received.empty()) << "the passes went on while keys came";
    EXPECT_EQ(door_control.last_key_source, key_source_remote) << "the source of the last key dropped";
    EXPECT_EQ(door_get_key_among(0, nullptr), 0) << "no choice: any key, and none is there";
    caller_types("z");
    EXPECT_EQ(door_get_key_among(0, nullptr), 'z');
}

TEST(KernelCallerInput, KeysTypedDuringTheProbeBeyondTheQueueAreKeptInOrder) {
    start_session({.remote = true});
    std::string typed;
    for (int i = 0; i < 600; ++i) typed += char('0' + i % 10);
    caller_input_feed(reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
    caller_types("!");
    std::string taken;
    for (size_t i = 0; i <= typed.size(); ++i) taken += char(door_get_key(1));
    EXPECT_EQ(taken, typed + "!");
}

}  // namespace
