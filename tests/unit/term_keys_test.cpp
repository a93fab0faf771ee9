// The key queue, reading keys with and without waiting, emptying the queue, and the line editor.
#include <string>
#include <vector>

#include "tests/unit/term_session.hpp"

namespace {

// Keys enter the ring either directly through key_queue_add or from the simulated line and local
// keyboard, which the kernel empties into it, and leave through key_queue_take, door_get_key or
// door_input_str. Each take that yields a key also records where it came from in
// door_control.last_key_source, so the tests read that field straight after the take. The base
// fixture starts an ANSI session before each test, and tests that need another ring size set
// key_buffer_size and then allocate the queue again.
class TermKeys : public TermSession {
  protected:
    // Fills the ring without a kernel pass. The length of the string counts, not a terminator, so
    // a NUL key can be queued as well.
    static void queue_keys(const std::string& keys, uint8_t source = key_source_remote) {
        for (char key : keys) key_queue_add(uint8_t(key), source);
    }
};

TEST_F(TermKeys, QueueSizeComesFromKeyBufferSizeOr256) {
    // Zero and negative sizes both fall back to 256.
    const std::vector<std::pair<int16_t, uint16_t>> cases = {{0, 256}, {10, 10}, {-5, 256}, {1000, 1000}};
    for (auto [wanted, size] : cases) {
        SCOPED_TRACE(wanted);
        door_control.key_buffer_size = wanted;
        ASSERT_TRUE(key_queue_allocate());
        EXPECT_EQ(key_queue_size, size);
        EXPECT_FALSE(key_queue_pending());
    }
}

TEST_F(TermKeys, QueueHolds255KeysInOrderAndDropsTheNewest) {
    // A ring of 256 holds 255 keys, so keys 255 to 299 are dropped. The source alternates between
    // 0 and 1 to show that it stays paired with its key.
    for (int key = 0; key < 300; ++key) key_queue_add(uint8_t(key), uint8_t(key % 2));
    for (int key = 0; key < 255; ++key) {
        ASSERT_TRUE(key_queue_pending());
        ASSERT_EQ(key_queue_take(), uint8_t(key));
        ASSERT_EQ(door_control.last_key_source, key % 2);
    }
    EXPECT_FALSE(key_queue_pending());
    // 7 is a source the loop above never queued, so a changed value would show.
    door_control.last_key_source = 7;
    EXPECT_EQ(key_queue_take(), 0);
    EXPECT_EQ(door_control.last_key_source, 7) << "an empty take records no source";
}

TEST_F(TermKeys, SmallQueueKeepsOrderAcrossTheRingsEnd) {
    door_control.key_buffer_size = 4;  // three usable slots
    ASSERT_TRUE(key_queue_allocate());
    std::string taken;
    // Each round passes four keys, a, b, c and x, through a ring of four slots, so the positions
    // wrap in every round.
    for (int round = 0; round < 5; ++round) {
        queue_keys("abcd");  // the d never fits
        taken += char(key_queue_take());
        taken += char(key_queue_take());
        taken += char(key_queue_take());
        EXPECT_FALSE(key_queue_pending());
        queue_keys("x");
        taken += char(key_queue_take());
    }
    EXPECT_EQ(taken, "abcxabcxabcxabcxabcx");
}

TEST_F(TermKeys, ExtendedLocalKeyComesOutAsZeroThenScanCode) {
    key_queue_add(0, key_source_local);
    key_queue_add(0x4B, key_source_local);
    key_queue_add('q', key_source_remote);
    // A returned 0 is ambiguous: it can be the first half of an extended key or mean that nothing
    // was queued. Only key_queue_pending tells them apart.
    EXPECT_EQ(door_get_key(0), 0);
    EXPECT_TRUE(key_queue_pending()) << "the 0 was a key, not an empty queue";
    EXPECT_EQ(door_control.last_key_source, key_source_local);
    EXPECT_EQ(door_get_key(0), 0x4B);
    EXPECT_EQ(door_get_key(0), 'q');
    EXPECT_EQ(door_control.last_key_source, key_source_remote);
}

TEST_F(TermKeys, GetKeyWithoutWaitReturnsZeroAtOnce) {
    EXPECT_EQ(door_get_key(0), 0);
    EXPECT_TRUE(sim::machine().tasking.releases.empty());
}

TEST_F(TermKeys, GetKeyWithWaitGivesTheSliceAwayUntilAKeyArrives) {
    int releases = 0;
    // The byte arrives during the third release, so exactly three are expected. The throw turns an
    // endless wait into a failed test.
    sim::machine().on_release = [&releases](int32_t) {
        if (++releases == 3) sim::machine().line.received.push_back('k');
        if (releases > 50) throw std::runtime_error("door_get_key kept waiting");
    };
    EXPECT_EQ(door_get_key(1), 'k');
    EXPECT_EQ(releases, 3);
    EXPECT_EQ(door_control.last_key_source, key_source_remote);
}

TEST_F(TermKeys, GetKeyTakesCallerBytesAndLocalKeysThroughTheKernel) {
    sim::machine().line.received = {'h', 'i'};
    EXPECT_EQ(door_get_key(1), 'h');
    EXPECT_EQ(door_get_key(1), 'i');
    // The low byte 0x7A is the character 'z'.
    sim::machine().keys.push_back(0x2C7A);  // local 'z'
    EXPECT_EQ(door_get_key(1), 'z');
    EXPECT_EQ(door_control.last_key_source, key_source_local);
}

TEST_F(TermKeys, ClearKeybufferDropsQueuedKeysAndUnreadBytesButKeepsKeysOfItsClosingPass) {
    queue_keys("abc");
    sim::machine().line.received = {'d', 'e'};
    sim::machine().keys.push_back(0x2C7A);  // typed locally while the queue is emptied
    door_clear_keybuffer();
    EXPECT_EQ(sim::machine().line.purge_count, 1);
    EXPECT_TRUE(sim::machine().line.received.empty());
    EXPECT_EQ(door_get_key(0), 'z');
    EXPECT_EQ(door_get_key(0), 0);
}

TEST_F(TermKeys, ClearKeybufferInALocalSessionTouchesNoLine) {
    // A bps of 0 makes the session local.
    door_control.bps = 0;
    queue_keys("abc");
    door_clear_keybuffer();
    EXPECT_EQ(sim::machine().line.purge_count, 0);
    EXPECT_FALSE(key_queue_pending());
}

struct InputCase {
    const char* name;
    std::string keys;
    // Counts characters without the terminating NUL, so the buffer needs max_length + 1 bytes.
    int16_t max_length;
    uint8_t min_char, max_char;
    std::string expected_line;
    std::string expected_sent;
};

TEST_F(TermKeys, InputStrEditsALine) {
    // Of the 75 keys 70 are stored and echoed and five ignored. The backspace then leaves 69, and
    // the z makes it 70 again.
    const std::string seventy_five(75, 'w');
    const std::vector<InputCase> cases = {
        {"plain line", "abc\r", 70, 32, 127, "abc", "abc\n\r"},
        {"enter on an empty line", "\r", 70, 32, 127, "", "\n\r"},
        {"backspace erases", "ab\bc\r", 70, 32, 127, "ac", "ab\b \bc\n\r"},
        {"backspace at the start does nothing", "\b\bx\r", 70, 32, 127, "x", "x\n\r"},
        {"backspace at the start is a character when in range", std::string("\b\r"), 10, 0, 255, "\b", "\b\n\r"},
        {"left arrow enters K", std::string("\0\x4b\r", 3), 70, 32, 127, "K", "K\n\r"},
        {"DEL erases like backspace and is never stored",
         "ab\x7f\x7f\x7f\x7f\x80"
         "c\r",
         70, 32, 127, "c", "ab\b \b\b \bc\n\r"},
        {"a character typed again after DEL", "~\x7f~\r", 70, 32, 127, "~", "~\b \b~\n\r"},
        {"range is compared unsigned",
         "\xe9\x1f"
         "a\r",
         70, 0xE0, 0xFF, "\xe9", "\xe9\n\r"},
        {"71st character ignored, backspace and enter still work", seventy_five + "\bz\r", 70, 32, 127,
         std::string(69, 'w') + "z", std::string(70, 'w') + "\b \bz\n\r"},
        {"max length 0 takes nothing", "abc\r", 0, 32, 127, "", "\n\r"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row keeps keys and sent bytes of one case out of the next.
        term_start_session();
        queue_keys(c.keys);
        // Room for the text, its NUL and one guard byte. With max_length 0 that is two bytes: the
        // NUL and the guard.
        std::vector<char> buffer(size_t(c.max_length) + 2, char(0x55));
        door_input_str(buffer.data(), c.max_length, c.min_char, c.max_char);
        EXPECT_EQ(std::string(buffer.data()), c.expected_line);
        EXPECT_EQ(buffer.back(), char(0x55)) << "nothing written past max_length + 1";
        EXPECT_EQ(sent(), c.expected_sent);
    }
}

TEST_F(TermKeys, InputStrEchoesOnBothScreens) {
    queue_keys("ab\bc\r");
    std::array<char, 8> buffer{};
    door_input_str(buffer.data(), 7, 32, 127);
    EXPECT_EQ(local_text(1, 3), "ac ");
    // cursor_row counts from 0 while local_text counts from 1, so this is the row below the text.
    EXPECT_EQ(console::state.cursor_row, 1) << "Enter sent a line feed";
    EXPECT_EQ(console::state.cursor_col, 0);
}

TEST_F(TermKeys, InputStrWithoutBufferRecordsError3AndReadsNoKey) {
    queue_keys("a\r");
    door_input_str(nullptr, 10, 32, 127);
    EXPECT_EQ(door_control.error, 3);
    EXPECT_EQ(sent(), "");
    // The first key is still queued, which shows that the call returned before taking any.
    EXPECT_EQ(door_get_key(0), 'a');
}

}  // namespace
