// The key queue, reading keys with and without waiting, emptying the queue, and the line editor.
#include <array>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shared/key_codes.hpp"
#include "tests/unit/term_session.hpp"

namespace {

// Checks the ring of queued keys, the calls that read or empty it, and the line editor that works
// on top of them. Keys go in directly through key_queue_add, or through the simulated line and
// local keyboard, from where the door has to fetch them itself. Each queued key carries its
// source, which taking it copies to last_key_source. A key without a character takes two entries,
// 0 and then its scan code, so a 0 from the queue does not by itself mean that it is empty.
class TermKeys : public TermSession {
  protected:
    static void queue_keys(const std::string& keys, uint8_t source = key_source_remote) {
        for (char key : keys) key_queue_add(uint8_t(key), source);
    }
};

TEST_F(TermKeys, QueueSizeComesFromKeyBufferSizeOr256) {
    const std::vector<std::pair<int16_t, uint16_t>> cases = {{0, 256}, {10, 10}, {-5, 256}, {1000, 1000}};
    for (auto [wanted, size] : cases) {
        SCOPED_TRACE(wanted);
        // The size is read when the queue is allocated, so it has to be set first; zero and
        // negative values fall back to 256.
        door_control.key_buffer_size = wanted;
        ASSERT_TRUE(key_queue_allocate());
        EXPECT_EQ(key_queue_capacity(), size);
        EXPECT_FALSE(key_queue_pending());
    }
}

TEST_F(TermKeys, QueueHolds255KeysInOrderAndDropsTheNewest) {
    // One of the 256 slots stays free to tell a full ring from an empty one, so keys 0 to 254 fit
    // and 255 to 299 are dropped. The source alternates with the key's parity, which shows whether
    // each source stays with its own key.
    for (int key = 0; key < 300; ++key) key_queue_add(uint8_t(key), uint8_t(key % 2));
    for (int key = 0; key < 255; ++key) {
        ASSERT_TRUE(key_queue_pending());
        ASSERT_EQ(key_queue_take(), uint8_t(key));
        ASSERT_EQ(door_control.last_key_source, key % 2);
    }
    EXPECT_FALSE(key_queue_pending());
    // 7 is a source that no key here was queued with, so any write by the empty take would show.
    door_control.last_key_source = 7;
    EXPECT_EQ(key_queue_take(), 0);
    EXPECT_EQ(door_control.last_key_source, 7) << "an empty take records no source";
}

TEST_F(TermKeys, SmallQueueKeepsOrderAcrossTheRingsEnd) {
    door_control.key_buffer_size = 4;  // three usable slots
    ASSERT_TRUE(key_queue_allocate());
    std::string taken;
    // Each round passes four keys through four slots, "abc" and then "x", so the positions run
    // over the ring's end once a round.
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
    EXPECT_EQ(door_get_key(0), 0);
    // The 0 just returned is also what an empty queue gives, so only key_queue_pending can tell
    // the two apart.
    EXPECT_TRUE(key_queue_pending()) << "the 0 was a key, not an empty queue";
    EXPECT_EQ(door_control.last_key_source, key_source_local);
    EXPECT_EQ(door_get_key(0), 0x4B);
    EXPECT_EQ(door_get_key(0), 'q');
    EXPECT_EQ(door_control.last_key_source, key_source_remote);
}

TEST_F(TermKeys, GetKeyWithoutWaitReturnsZeroAtOnce) {
    EXPECT_EQ(door_get_key(0), 0);
    // No time slice was given away, so the call did not wait at all.
    EXPECT_TRUE(sim::machine().tasking.releases.empty());
}

TEST_F(TermKeys, GetKeyWithWaitGivesTheSliceAwayUntilAKeyArrives) {
    int releases = 0;
    sim::machine().on_release = [&releases](int32_t) {
        // The byte arrives during the third release; a count of exactly 3 afterwards shows that
        // the wait ended with it.
        if (++releases == 3) sim::machine().line.received.push_back('k');
        if (releases > 50) throw std::runtime_error("door_get_key kept waiting");
    };
    EXPECT_EQ(door_get_key(1), 'k');
    EXPECT_EQ(releases, 3);
    EXPECT_EQ(door_control.last_key_source, key_source_remote);
}

TEST_F(TermKeys, GetKeyTakesCallerBytesAndLocalKeysThroughTheKernel) {
    // Both bytes are on the line before the first call, so 'i' has to be kept for the second one.
    sim::machine().line.received = {'h', 'i'};
    EXPECT_EQ(door_get_key(1), 'h');
    EXPECT_EQ(door_get_key(1), 'i');
    sim::machine().keys.push_back(0x2C7A);  // local 'z'
    EXPECT_EQ(door_get_key(1), 'z');
    EXPECT_EQ(door_control.last_key_source, key_source_local);
}

TEST_F(TermKeys, ClearKeybufferDropsQueuedKeysAndUnreadBytesButKeepsKeysOfItsClosingPass) {
    // Keys stand in three places: in the queue, unread on the line, and on the local keyboard. The
    // first two are dropped, while the local 'z' is fetched only after the queue was emptied and
    // so is still there to read.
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
    // A rate of 0 makes the session local, so the queue is emptied but no purge may reach the
    // line.
    door_control.bps = 0;
    queue_keys("abc");
    door_clear_keybuffer();
    EXPECT_EQ(sim::machine().line.purge_count, 0);
    EXPECT_FALSE(key_queue_pending());
}

// The bytes of a literal, NULs included.
template <size_t N>
std::string raw(const char (&bytes)[N]) {
    // N counts the literal's closing NUL, which is left out. Building the string from a plain
    // pointer would stop at the first NUL, and the extended keys in the table start with one.
    return std::string(bytes, N - 1);
}

struct InputCase {
    const char* name;
    std::string keys;
    int16_t max_length;
    uint8_t min_char, max_char;
    std::string expected_line;
    // The complete echo, cursor movements included: erasing at the end of the line is backspace,
    // blank, backspace, and Enter sends line feed before carriage return.
    std::string expected_sent;
};

TEST_F(TermKeys, InputStrEditsALine) {
    // Of the 75 letters 70 are stored and five ignored; the backspace removes the 70th and "z"
    // takes its place, which leaves 69 letters and "z".
    const std::string seventy_five(75, 'w');
    // An edit inside the line rewrites the tail and steps back. In "abcd" after two Lefts,
    // backspace sends one "\b", then "cd" and a blank that wipes the old last cell, then three
    // "\b" to stand behind the "a". Some literals are split in two because a hex escape takes in
    // every hex digit that follows: "\x4d" and "a" written together would be one escape.
    const std::vector<InputCase> cases = {
        {"plain line", "abc\r", 70, 32, 127, "abc", "abc\n\r"},
        {"enter on an empty line", "\r", 70, 32, 127, "", "\n\r"},
        {"backspace erases", "ab\bc\r", 70, 32, 127, "ac", "ab\b \bc\n\r"},
        {"backspace at the start does nothing", "\b\bx\r", 70, 32, 127, "x", "x\n\r"},
        {"backspace at the start is a character when in range", std::string("\b\r"), 10, 0, 255, "\b", "\b\n\r"},
        // An extended key is 0 and its scan code in the queue, from either keyboard.
        {"left arrow moves back and types nothing", raw("\0\x4b\r"), 70, 32, 127, "", "\n\r"},
        {"insert before the last character redraws from there", raw("abc\0\x4bX\r"), 70, 32, 127, "abXc",
         "abc\bXc\b\n\r"},
        {"backspace in the middle pulls the rest left", raw("abcd\0\x4b\0\x4b\b\r"), 70, 32, 127, "acd",
         "abcd\b\b\bcd \b\b\b\n\r"},
        {"delete removes the character under the cursor", raw("abc\0\x47\0\x53\r"), 70, 32, 127, "bc",
         "abc\b\b\bbc \b\b\b\n\r"},
        {"delete at the end does nothing", raw("ab\0\x53\r"), 70, 32, 127, "ab", "ab\n\r"},
        {"right writes the passed character again, end the rest", raw("abc\0\x47\0\x4d\0\x4f!\r"), 70, 32, 127, "abc!",
         "abc\b\b\babc!\n\r"},
        {"left at the start and right at the end send nothing",
         raw("\0\x4b\0\x4d"
             "a\0\x4d\r"),
         70, 32, 127, "a", "a\n\r"},
        {"up, down, page keys and function keys are ignored",
         raw("a\0\x48\0\x50\0\x49\0\x51\0\x52\0\x3b\0\x00"
             "b\r"),
         70, 32, 127, "ab", "ab\n\r"},
        {"a full line takes no insert in the middle", raw("abc\0\x4bX\r"), 3, 32, 127, "abc", "abc\b\n\r"},
        {"backspace at the start of a line with text is a character when in range", raw("ab\0\x47\b\r"), 10, 0, 255,
         "\bab", "ab\b\b\bab\b\b\n\r"},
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
        term_start_session();
        queue_keys(c.keys);
        // Room for the line, its closing NUL and one guard byte, which must still hold 0x55
        // afterwards.
        std::vector<char> buffer(size_t(c.max_length) + 2, char(0x55));
        door_input_str(buffer.data(), c.max_length, c.min_char, c.max_char);
        EXPECT_EQ(std::string(buffer.data()), c.expected_line);
        EXPECT_EQ(buffer.back(), char(0x55)) << "nothing written past max_length + 1";
        EXPECT_EQ(sent(), c.expected_sent);
    }
}

// The caller's terminal sends its editing keys as escape sequences, in one read or split over several.
struct SequenceCase {
    const char* name;
    std::vector<std::string> reads;  // what each read of the line brings, one read per wait
    std::string expected;
};

TEST_F(TermKeys, CallerKeySequencesEditTheLineAndNoneOfTheirBytesIsSaved) {
    // In the first row, Left, Left, Right puts the cursor on the "o" of "Hello", which Delete
    // removes. In the split row, Left and "X" make "aXb", Right goes past the "b", "Y" is added
    // there, and the Delete at the end of the line changes nothing.
    const std::vector<SequenceCase> cases = {
        {"CSI cursor keys, delete, home, end, up and down",
         {"Hello\x1b[D\x1b[D\x1b[C\x1b[3~\x1b[H\x1b[F\x1b[A\x1b[B\r"},
         "Hell"},
        {"SS3 cursor keys", {"abc\x1bOD\x1bODX\x1bOH>\x1bOF<\r"}, ">aXbc<"},
        {"VT220 home, end and delete", {"abc\x1b[1~X\x1b[4~Y\x1b[7~\x1b[3~\x1b[8~Z\r"}, "abcYZ"},
        {"rxvt home and end, insert and page keys ignored", {"ab\x1b[7~<\x1b[2~\x1b[5~\x1b[6~\x1b[8~>\r"}, "<ab>"},
        {"a modifier on a cursor key", {"abc\x1b[1;5D\x1b[1;2D-\r"}, "a-bc"},
        {"a key the door has no code for is dropped whole", {"ab\x1b[15~\x1b[1;5P\x1bOPc\r"}, "abc"},
        {"DEL and BS in the middle of the line", {"abcde\x1b[D\x1b[D\x7f\b\r"}, "ade"},
        {"sequences split across reads", {"ab", "\x1b", "[", "D", "X\x1b", "O", "C", "Y\x1b[", "3", "~\r"}, "aXbY"},
        {"the line after an edit goes on", {"hello\x1b[H\x1b[3~H\x1b[F world\r"}, "Hello world"},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        term_start_session();
        std::deque<std::string> reads(c.reads.begin(), c.reads.end());
        auto next_read = [&reads] {
            // Running out of reads means that the editor missed the Enter in the last one;
            // throwing ends what would otherwise be an endless wait.
            if (reads.empty()) throw std::runtime_error("the editor waited for more after the last read");
            for (char byte : reads.front()) sim::machine().line.received.push_back(uint8_t(byte));
            reads.pop_front();
        };
        // The first read is on the line before the editor starts and each later one comes with a
        // release, so a half-received sequence has to be remembered across a wait.
        next_read();
        sim::machine().on_release = [&](int32_t) { next_read(); };
        std::array<char, 71> buffer{};
        door_input_str(buffer.data(), 70, 32, 127);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        // A read left over would mean that the editor returned before it reached Enter.
        EXPECT_TRUE(reads.empty());
        // The local screen shows what the caller's terminal does with the same bytes: the line as saved.
        EXPECT_EQ(local_text(1, 20), c.expected + std::string(20 - c.expected.size(), ' '));
    }
}

TEST_F(TermKeys, SysopsEditingKeysEditTheLineAsTheCallersDo) {
    // "Hello", Left, Left, Right, Delete, Home, End, PgUp, F5: the saved line is "Hell"; then Home and a
    // typed "S" at the front.
    const std::vector<uint16_t> keys = {0x2348,        0x1265,         0x266C,         0x266C,
                                        0x186F,        key_code::left, key_code::left, key_code::right,
                                        key_code::del, key_code::home, key_code::end,  key_code::page_up,
                                        key_code::f5,  key_code::home, 0x1F53,         key_code::enter};
    // The letters are given as full key codes too: 0x2348 has 'H', 0x48, in its low byte.
    for (uint16_t key : keys) sim::machine().keys.push_back(key);
    std::array<char, 71> buffer{};
    door_input_str(buffer.data(), 70, 32, 127);
    EXPECT_EQ(std::string(buffer.data()), "SHell");
    // The sixth cell has to be blank: it shows that nothing of the longer "Hello" is left behind
    // on the screen.
    EXPECT_EQ(local_text(1, 6), "SHell ");
}

TEST_F(TermKeys, InputStrTakesABurstLongerThanTheKeyQueueWhole) {
    // 4,096 bytes in the line's buffer at once, far more than the queue's 255 keys.
    std::string burst;
    // 7 and 95 share no factor, so the pattern runs through all 95 characters from blank to "~"
    // before it repeats, and a lost or swapped byte changes the text. It stays below 0x7F, which
    // the editor would take as an erase.
    for (int i = 0; i < 4096; ++i) burst += char(' ' + (i * 7) % 95);
    for (char byte : burst) sim::machine().line.received.push_back(uint8_t(byte));
    sim::machine().line.received.push_back('\r');
    // All the input, Enter included, is there from the start, so any release is a wait without
    // need.
    sim::machine().on_release = [](int32_t) { throw std::runtime_error("the editor waited with bytes on the line"); };
    std::vector<char> buffer(5001, '\0');
    // The limit of 5000 lies above the 4,096 bytes sent, so a shorter result cannot come from the
    // line being full.
    door_input_str(buffer.data(), 5000, 32, 127);
    EXPECT_EQ(std::string(buffer.data()), burst);
    EXPECT_EQ(sent(), burst + "\n\r") << "each byte echoed once, in order";
}

TEST_F(TermKeys, InputStrEchoesOnBothScreens) {
    queue_keys("ab\bc\r");
    std::array<char, 8> buffer{};
    door_input_str(buffer.data(), 7, 32, 127);
    EXPECT_EQ(local_text(1, 3), "ac ");
    // The console state counts rows from 0, so 1 is the second row, while local_text calls the
    // first row 1.
    EXPECT_EQ(console::state().cursor_row, 1) << "Enter sent a line feed";
    EXPECT_EQ(console::state().cursor_col, 0);
}

TEST_F(TermKeys, InputStrWithoutBufferRecordsError3AndReadsNoKey) {
    queue_keys("a\r");
    door_input_str(nullptr, 10, 32, 127);
    EXPECT_EQ(door_control.error, 3);
    EXPECT_EQ(sent(), "");
    // The first queued key is still there, so the call gave up before it read any input.
    EXPECT_EQ(door_get_key(0), 'a');
}

}  // namespace
