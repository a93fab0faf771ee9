// Tests of the terminal key decoder (bytes in, BIOS key codes out) and of the code page 437 glyph table
// the sysop's screen is drawn with.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "platform/shared/cp437.hpp"
#include "platform/shared/key_decode.hpp"

namespace {

using Keys = std::vector<uint16_t>;

// Feeds one byte at a time, as a terminal delivers them, and gathers the codes in order. The
// decoder belongs to the caller and keeps an open sequence between calls. With expire_at_end the
// wait for more bytes is taken as over, which settles what is still held.
Keys decode(platform::KeyDecoder& decoder, const std::string& bytes, bool expire_at_end) {
    Keys keys;
    auto take = [&keys](const platform::DecodedKeys& decoded) {
        for (uint8_t i = 0; i < decoded.count; ++i) keys.push_back(decoded.codes[i]);
    };
    // The cast keeps bytes from 0x80 up as 128 to 255 where char is signed.
    for (char byte : bytes) take(platform::key_decode_feed(decoder, uint8_t(byte)));
    if (expire_at_end) take(platform::key_decode_expire(decoder));
    return keys;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    Keys expected;
    bool expire = false;  // nothing more comes in time after the bytes
};

std::string digits(int count) { return std::string(size_t(count), '1'); }

// A code has the scan code in its high byte and the character in the low one: 'a' is 0x1E61, scan
// code 0x1E and character 0x61. Punctuation and upper half bytes carry scan code 0. The string
// that starts with a zero byte is given its length, as it would otherwise be empty.
const KeyCase plain_cases[] = {
    {"letters", "aAzZm", {0x1E61, 0x1E41, 0x2C7A, 0x2C5A, 0x326D}},
    {"digits", "1290", {0x0231, 0x0332, 0x0A39, 0x0B30}},
    {"space enter line feed tab", " \r\n\t", {0x3920, 0x1C0D, 0x1C0A, 0x0F09}},
    {"both backspaces", "\x7f\x08", {0x0E08, 0x0E08}},
    {"control letters", "\x01\x03\x1a", {0x1E01, 0x2E03, 0x2C1A}},
    {"other control keys", std::string("\x00\x1c\x1d\x1e\x1f", 5), {0x0300, 0x2B1C, 0x1B1D, 0x071E, 0x0C1F}},
    {"punctuation", "!~/", {0x0021, 0x007E, 0x002F}},
    {"upper half bytes", "\x80\xb0\xff", {0x0080, 0x00B0, 0x00FF}},
};

// An escape is held until the next byte or the end of the wait decides its meaning. Before a
// letter or digit it means Alt, giving a scan code with character 0, such as 0x2300 for Alt-h.
// Before Enter or '!' it is a key of its own and the byte follows as a second code.
const KeyCase escape_cases[] = {
    {"lone escape waits", "\x1b", {}},
    {"lone escape after the wait", "\x1b", {0x011B}, true},
    {"two escapes", "\x1b\x1b", {0x011B, 0x011B}, true},
    {"alt letters", "\033h\033C\033j", {0x2300, 0x2E00, 0x2400}},
    {"alt digits", "\0331\0330", {0x7800, 0x8100}},
    {"escape then enter", "\x1b\r", {0x011B, 0x1C0D}},
    {"escape then punctuation", "\x1b!", {0x011B, 0x0021}},
    {"bare CSI introducer after the wait is Alt-[", "\x1b[", {0x1A00}, true},
    {"bare SS3 introducer after the wait is Alt-O", "\x1bO", {0x1800}, true},
    {"unfinished sequence after the wait is dropped", "\x1b[1;", {}, true},
};

// Terminals send different sequences for the same key, and all of them must give one code: F1 is
// 0x3B00 whether it arrives as ESC O P, ESC [ 1 1 ~ or ESC [ [ A.
const KeyCase sequence_cases[] = {
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"vt F1-F5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
    {"F11 F12", "\x1b[23~\x1b[24~", {0x8500, 0x8600}},
    {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"arrows CSI", "\x1b[A\x1b[B\x1b[D\x1b[C", {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOD\x1bOC", {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~", {0x4700, 0x5200, 0x5300, 0x4F00, 0x4900, 0x5100}},
    {"rxvt home end", "\x1b[7~\x1b[8~", {0x4700, 0x4F00}},
    {"home end letters", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"modifiers are not told apart", "\x1b[1;5A\x1b[1;2P\x1b[3;5~", {0x4800, 0x3B00, 0x5300}},
    {"shift tab", "\x1b[Z", {0x0F00}},
    {"keypad enter", "\x1bOM", {0x1C0D}},
    {"keys between sequences", "x\x1b[Ay\x1bOPz", {0x2D78, 0x4800, 0x1579, 0x3B00, 0x2C7A}},
};

// A complete but unknown sequence is dropped up to its final byte, so "\x1b[5xq" types just the
// 'q'. A control byte, an escape or a high byte inside a sequence ends it and is then decoded for
// itself. Each case therefore ends in a key that must survive.
const KeyCase malformed_cases[] = {
    {"unknown tilde number", "\x1b[99~x", {0x2D78}},
    {"unknown final", "\x1b[5xq", {0x1071}},
    {"private report", "\x1b[?1;2ca", {0x1E61}},
    {"control byte breaks a sequence", "\x1b[1\r", {0x1C0D}},
    {"escape breaks a sequence", "\x1b[1\x1b[B", {0x5000}},
    {"control byte after a bare introducer", "\x1b[\t", {0x1A00, 0x0F09}},
    {"linux form with a wrong letter", "\x1b[[Zb", {0x3062}},
    {"over-long sequence dropped to its end", "\x1b[" + digits(40) + "~b", {0x3062}},
    {"over-long sequence broken by enter", "\x1b[" + digits(40) + "\r", {0x1C0D}},
    {"high byte breaks a sequence", "\x1b[2\xb0", {0x00B0}},
};

void run_cases(const KeyCase* begin, const KeyCase* end, bool utf8 = false) {
    for (const KeyCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        // A fresh decoder for each case keeps bytes held by one from changing the next.
        platform::KeyDecoder decoder;
        decoder.utf8 = utf8;
        EXPECT_EQ(decode(decoder, c->bytes, c->expire), c->expected);
        // Checked after an expiry only, since other cases may rightly end with bytes held, as the
        // lone escape does.
        if (c->expire) {
            EXPECT_FALSE(platform::key_decode_pending(decoder));
        }
    }
}

TEST(ConsoleKeyDecode, PlainBytes) { run_cases(std::begin(plain_cases), std::end(plain_cases)); }
TEST(ConsoleKeyDecode, EscapeAndAlt) { run_cases(std::begin(escape_cases), std::end(escape_cases)); }
TEST(ConsoleKeyDecode, CursorAndFunctionKeySequences) {
    run_cases(std::begin(sequence_cases), std::end(sequence_cases));
}
TEST(ConsoleKeyDecode, MalformedSequencesKeepTheBytesAfterThem) {
    run_cases(std::begin(malformed_cases), std::end(malformed_cases));
}

TEST(ConsoleKeyDecode, Utf8TerminalTypesCodePage437Bytes) {
    // Characters are turned into their code page byte with scan code 0: C3 A9 is U+00E9, byte
    // 0x82. Those without such a byte type nothing, and an unfinished one is dropped when the wait
    // ends. "\303a" is written in octal because a hex escape would take the 'a' as another digit.
    const KeyCase cases[] = {
        {"accented letter", "\xc3\xa9", {0x0082}},
        {"box drawing", "\xe2\x95\x91\xe2\x96\x88", {0x00BA, 0x00DB}},
        {"no code page 437 byte: not typed", "\xe2\x82\xac\xf0\x9f\x98\x80q", {0x1071}},
        {"broken character keeps the byte that broke it", "\303a", {0x1E61}},
        {"stray continuation byte stands for itself", "\x80", {0x0080}},
        {"ASCII unchanged", "a\x1bh", {0x1E61, 0x2300}},
        {"unfinished character after the wait", "\xe2\x95", {}, true},
    };
    run_cases(std::begin(cases), std::end(cases), true);
}

TEST(ConsoleKeyDecode, PendingWhileASequenceIsOpen) {
    platform::KeyDecoder decoder;
    EXPECT_FALSE(platform::key_decode_pending(decoder));
    for (const char* prefix : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[["}) {
        SCOPED_TRACE(prefix);
        // Each prefix gets its own decoder, so that being pending is due to that prefix and not to
        // an earlier one.
        platform::KeyDecoder open;
        EXPECT_TRUE(decode(open, prefix, false).empty());
        EXPECT_TRUE(platform::key_decode_pending(open));
    }
    decode(decoder, "\x1b[A", false);
    EXPECT_FALSE(platform::key_decode_pending(decoder));
}

// Whatever came before, once the held bytes have had their time the next key decodes as itself.
TEST(ConsoleKeyDecode, AnyInputLeavesTheDecoderReadyForTheNextKey) {
    // The fixed seed gives the same noise on each run, so a failing round can be repeated.
    std::mt19937 generator(437);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(1, 24);
    for (bool utf8 : {false, true}) {
        for (int round = 0; round < 2000; ++round) {
            platform::KeyDecoder decoder;
            decoder.utf8 = utf8;
            std::string noise;
            for (int i = length(generator); i > 0; --i) noise += char(byte(generator));
            // Bias towards the bytes sequences are made of.
            if (round % 2 == 0) noise.insert(0, "\x1b[");
            // One byte can release two codes: a tab after ESC [ first gives the held Alt-[
            // (0x1A00) and then the tab itself (0x0F09). The expiry below has no new byte to add,
            // hence its limit of one.
            for (char b : noise) ASSERT_LE(platform::key_decode_feed(decoder, uint8_t(b)).count, 2);
            ASSERT_LE(platform::key_decode_expire(decoder).count, 1);
            ASSERT_FALSE(platform::key_decode_pending(decoder));
            // Without the expiry before it, noise ending in an escape would turn this 'k' into
            // Alt-K instead of 0x256B.
            ASSERT_EQ(decode(decoder, "k", false), Keys{0x256B});
        }
    }
}

TEST(ConsoleCodePage, GlyphTableMatchesTheSystemConverter) {
    // Naming the byte order keeps a byte order mark out of the four output bytes and makes the sum
    // below the same on any host.
    iconv_t converter = iconv_open("UTF-32LE", "CP437");
    // iconv_open's failure value is (iconv_t)-1.
    ASSERT_NE(converter, iconv_t(-1)) << "the C library has no CP437 converter";  // NOLINT(performance-no-int-to-ptr)
    for (int value = 0x20; value <= 0xFF; ++value) {
        if (value == 0x7F) continue;  // the converter gives DEL; the screen shows the house glyph
        char in = char(value);
        char out[4] = {};
        // iconv advances the pointers and lowers the counts it is given, so all four are set up
        // again for each value.
        char* in_pointer = &in;
        char* out_pointer = out;
        size_t in_left = 1, out_left = 4;
        ASSERT_NE(iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left), size_t(-1)) << value;
        // Lowest byte first. Three bytes are enough, as the highest code point, 0x10FFFF, fits in
        // 21 bits.
        const char32_t expected = char32_t(uint8_t(out[0]) | uint8_t(out[1]) << 8 | uint8_t(out[2]) << 16);
        EXPECT_EQ(platform::cp437_glyphs[size_t(value)], expected) << std::hex << value;
    }
    iconv_close(converter);
}

TEST(ConsoleCodePage, ControlRangeShowsItsSymbolsAndEveryUpperByteMapsBack) {
    EXPECT_EQ(platform::cp437_glyphs[0x00], U' ');
    EXPECT_EQ(platform::cp437_glyphs[0x01], U'\u263A');
    EXPECT_EQ(platform::cp437_glyphs[0x03], U'\u2665');
    EXPECT_EQ(platform::cp437_glyphs[0x1F], U'\u25BC');
    EXPECT_EQ(platform::cp437_glyphs[0x7F], U'\u2302');
    // Every control code has a symbol outside ASCII, so none of them can look like an ordinary
    // character on the screen.
    for (int value = 0x01; value <= 0x1F; ++value) EXPECT_GT(platform::cp437_glyphs[size_t(value)], 0x7Fu) << value;
    for (int value = 0x80; value <= 0xFF; ++value)
        EXPECT_EQ(platform::cp437_from_unicode(platform::cp437_glyphs[size_t(value)]), value) << std::hex << value;
    // 0 is the answer for a character that has no byte in the code page.
    EXPECT_EQ(platform::cp437_from_unicode(U'\u20AC'), 0);
}

}  // namespace
