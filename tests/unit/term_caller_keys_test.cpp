// The caller's key sequences: cursor keys in their CSI and SS3 forms, the editing keys, what is dropped
// whole, and a sequence split over several reads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "door/term/caller_keys.hpp"
#include "platform/shared/key_codes.hpp"

namespace {

// Feeds a caller's bytes one at a time to a fresh decoder and gathers the key codes that come out,
// which may be none for a byte that is being held. The expiry stands for the wait after the last
// byte running out, and it settles what is still held. Without it, the bytes alone must leave the
// decoder empty, which is checked on every call. The table tests run through here, while the
// split-sequence test drives the decoder directly to look at it between bytes.
std::vector<uint16_t> decode(std::string_view bytes, bool expire_at_end) {
    CallerKeyDecoder decoder;
    std::vector<uint16_t> keys;
    const auto take = [&keys](const CallerKeys& out) {
        for (uint8_t i = 0; i < out.count; ++i) keys.push_back(out.codes[i]);
    };
    for (char byte : bytes) take(caller_keys_feed(decoder, uint8_t(byte)));
    if (expire_at_end) take(caller_keys_expire(decoder));
    EXPECT_FALSE(caller_keys_pending(decoder)) << "something is still held after the expiry";
    return keys;
}

struct Case {
    // A view made from a plain literal ends at its first NUL, so bytes that contain one need an
    // explicit length.
    std::string_view name, bytes;
    // Empty when the input must vanish without a trace.
    std::vector<uint16_t> keys;
};

TEST(TermCallerKeys, SequencesBecomeTheSysopKeyboardsCodes) {
    using namespace key_code;
    const Case cases[] = {
        {"CSI up", "\x1b[A", {up}},
        {"CSI down", "\x1b[B", {down}},
        {"CSI right", "\x1b[C", {right}},
        {"CSI left", "\x1b[D", {left}},
        {"SS3 up", "\x1bOA", {up}},
        {"SS3 down", "\x1bOB", {down}},
        {"SS3 right", "\x1bOC", {right}},
        {"SS3 left", "\x1bOD", {left}},
        {"CSI home", "\x1b[H", {home}},
        {"CSI end", "\x1b[F", {end}},
        {"SS3 home", "\x1bOH", {home}},
        {"SS3 end", "\x1bOF", {end}},
        {"VT220 home", "\x1b[1~", {home}},
        {"insert", "\x1b[2~", {insert}},
        {"delete", "\x1b[3~", {del}},
        {"VT220 end", "\x1b[4~", {end}},
        {"page up", "\x1b[5~", {page_up}},
        {"page down", "\x1b[6~", {page_down}},
        {"rxvt home", "\x1b[7~", {home}},
        {"rxvt end", "\x1b[8~", {end}},
        {"right with Ctrl", "\x1b[1;5C", {right}},
        {"delete with Shift", "\x1b[3;2~", {del}},
        {"SS3 up with Ctrl", "\x1bO5A", {up}},
        {"keys in a row", "a\x1b[Ab\x1bOB", {'a', up, 'b', down}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, false), c.keys) << c.name;
}

TEST(TermCallerKeys, ReportsAndUnknownSequencesAreDroppedWhole) {
    const Case cases[] = {
        {"cursor position report", "\x1b[12;40R", {}},
        {"report at column 1", "\x1b[1;1R", {}},
        {"device attributes", "\x1b[?1;2c", {}},
        {"secondary device attributes", "\x1b[>0;95;0c", {}},
        {"bracketed paste start", "\x1b[200~", {}},
        {"Linux console F1", "\x1b[[A", {}},
        {"a CSI with a row is no cursor key", "\x1b[2;5A", {}},
        {"too many parameters", "\x1b[1;1;1;1;1;1;1;1;1A", {}},
        {"after it, typing goes on", "\x1b[3;4Rx", {'x'}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, false), c.keys) << c.name;
}

TEST(TermCallerKeys, FunctionKeysOfVtTerminals) {
    const Case cases[] = {
        {"SS3 F1", "\x1bOP", {key_code::f1}},         {"SS3 F4", "\x1bOS", {key_code::f4}},
        {"F5", "\x1b[15~", {key_code::f5}},           {"F6", "\x1b[17~", {key_code::f6}},
        {"F10", "\x1b[21~", {key_code::f10}},         {"F12", "\x1b[24~", {key_code::f12}},
        {"no key between F5 and F6", "\x1b[16~", {}}, {"no key between F10 and F11", "\x1b[22~", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, false), c.keys) << c.name;
}

TEST(TermCallerKeys, EscapeAndOtherBytesStandOnTheirOwn) {
    const Case cases[] = {
        {"lone ESC once the wait is over", "\x1b", {0x1B}},
        {"ESC and a letter: Esc, then the letter", "\x1bh", {0x1B, 'h'}},
        {"two ESCs, then a cursor key", "\x1b\x1b[A", {0x1B, key_code::up}},
        {"unfinished CSI is dropped", "\x1b[1;", {}},
        {"unfinished SS3 is dropped", "\x1bO", {}},
        {"a carriage return cuts a sequence off", "\x1b[1\r", {'\r'}},
        {"NUL is dropped", std::string_view("\0a\r\0", 4), {'a', '\r'}},
        {"bytes of the upper half", "\x82\xB0", {0x82, 0xB0}},
        {"DEL", "\x7F", {0x7F}},
    };
    // Expiry treats held bytes by kind: a lone ESC becomes a key, while a begun CSI or SS3
    // sequence disappears.
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, true), c.keys) << c.name;
}

TEST(TermCallerKeys, ASequenceSplitOverReadsIsHeldUntilItsEnd) {
    CallerKeyDecoder decoder;
    EXPECT_EQ(caller_keys_feed(decoder, 0x1B).count, 0);
    EXPECT_TRUE(caller_keys_pending(decoder));
    EXPECT_EQ(caller_keys_feed(decoder, '[').count, 0);
    // A 1 settles nothing yet: a tilde would make it home, a semicolon would lead on to a
    // modifier.
    EXPECT_EQ(caller_keys_feed(decoder, '1').count, 0);
    EXPECT_TRUE(caller_keys_pending(decoder));
    const CallerKeys keys = caller_keys_feed(decoder, '~');
    ASSERT_EQ(keys.count, 1);
    EXPECT_EQ(keys.codes[0], key_code::home);
    // The final byte leaves nothing held, so the next byte starts afresh.
    EXPECT_FALSE(caller_keys_pending(decoder));
}

// Plain runs are found a word at a time: every byte value, at every place in and around a word, ends
// the run exactly where a byte-by-byte look would.
TEST(TermCallerKeys, APlainRunEndsAtTheFirstByteThatIsNotPlain) {
    for (const bool ascii_only : {false, true}) {
        for (unsigned value = 0; value < 256; ++value) {
            const bool plain = value >= 0x20 && (!ascii_only || value < 0x80);
            for (size_t at = 0; at < 19; ++at) {
                std::vector<uint8_t> bytes(19, 'a');
                bytes[at] = uint8_t(value);
                const CallerKeyDecoder decoder;
                ASSERT_EQ(caller_keys_plain_run(decoder, bytes.data(), bytes.size(), ascii_only), plain ? 19 : at)
                    << "byte " << value << " at " << at << (ascii_only ? " (UTF-8)" : "");
            }
        }
    }
    // Inside a sequence nothing is plain.
    CallerKeyDecoder decoder;
    caller_keys_feed(decoder, 0x1B);
    const uint8_t letters[] = {'a', 'b', 'c'};
    EXPECT_EQ(caller_keys_plain_run(decoder, letters, sizeof letters, false), 0u);
}

}  // namespace
