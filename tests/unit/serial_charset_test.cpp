// The caller's character set: the code page 437 / UTF-8 maps both ways for every byte, the input
// decoder's broken and foreign sequences, the output translation around AVATAR codes, the link front
// that applies it, and the probe that asks the terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/base/command_line.hpp"
#include "door/door.hpp"
#include "door/kernel/caller_input.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/serial/charset.hpp"
#include "door/serial/charset_probe.hpp"
#include "door/serial/serial.hpp"
#include "platform/shared/cp437.hpp"
#include "tests/unit/term_session.hpp"

namespace {

// Only the first length bytes of the array belong to the glyph. The result is a counted string, so
// the glyph of byte 0 comes out as one NUL rather than as empty text.
std::string glyph_text(const Utf8Glyph& glyph) {
    return std::string(reinterpret_cast<const char*>(glyph.bytes.data()), glyph.length);
}

// A UTF-8 reader of the test's own, strict: the code point of one whole, shortest-form character.
std::optional<char32_t> read_utf8(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = uint8_t(text[0]);
    // The lead byte alone gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three. A
    // continuation byte or a four-byte lead gives 0 and is refused, so a glyph longer than three
    // bytes would fail the tests that read it here.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x06 ? 2 : (lead >> 4) == 0x0E ? 3 : 0;
    if (length == 0 || text.size() != length) return std::nullopt;
    char32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
    for (size_t i = 1; i < length; ++i) {
        if ((uint8_t(text[i]) & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits. For E2 96 91 the value goes 0x2, then 0x96, then
        // 0x2591, the light shade.
        value = (value << 6) | (uint8_t(text[i]) & 0x3F);
    }
    // The smallest value that needs this many bytes. C0 AF would give 0x2F, which is below 0x80
    // and fits in one byte, so it is refused as overlong.
    const char32_t least = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;
    if (value < least) return std::nullopt;
    return value;
}

// Feeds bytes one by one to a fresh decoder and collects the keys.
std::string decode_all(std::string_view bytes) {
    // The decoder keeps its place in a character between calls. Nothing flushes it at the end, so
    // an input that stops inside a character yields no key for it.
    Utf8Decoder decoder;
    std::string keys;
    for (char byte : bytes)
        if (const auto key = charset_decode_utf8(decoder, uint8_t(byte))) keys += char(*key);
    return keys;
}

TEST(SerialCharset, EveryByteGoesOutAsItselfBelow0x7FAndAsItsGlyphFrom0x7F) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        const std::string out = glyph_text(charset_utf8_glyph(uint8_t(byte)));
        // Control bytes are in this half too: CR, LF and ESC must reach the terminal as they are.
        // 0x7F goes the other way and is expected as a glyph from the table.
        if (byte < 0x7F) {
            EXPECT_EQ(out, std::string(1, char(byte)));
        } else {
            // The glyph is read back with the reader above and not with the decoder under test, so
            // an error shared by the encoder and the decoder cannot hide itself here.
            const auto character = read_utf8(out);
            ASSERT_TRUE(character.has_value()) << "not one shortest-form UTF-8 character";
            EXPECT_EQ(*character, platform::cp437_glyphs[size_t(byte)]);
            EXPECT_GE(*character, 0x80u) << "a glyph must never reach the terminal as a control or ASCII byte";
        }
    }
    // Glyphs of the wall's art and a few others, written out as the terminal must receive them.
    const std::vector<std::pair<uint8_t, std::string_view>> known = {
        {0xC4, "─"}, {0xB0, "░"}, {0xB1, "▒"}, {0xB3, "│"}, {0xBF, "┐"}, {0xFA, "·"},
        {0xF9, "∙"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xE1, "ß"}, {0xDB, "█"}, {0xFF, "\u00A0"},
    };
    for (const auto& [byte, text] : known) EXPECT_EQ(glyph_text(charset_utf8_glyph(byte)), text) << int(byte);
}

TEST(SerialCharset, EveryByteComesBackFromItsUtf8FormButTheHouseIsNoKey) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
        // The round trip runs the output table and the input decoder against each other: 0xB0 goes
        // out as E2 96 91 and must come back as the single key 0xB0.
        const std::string keys = decode_all(glyph_text(charset_utf8_glyph(uint8_t(byte))));
        // The house glyph of 0x7F is drawn for DEL on the screen; typed, it would be a Delete key.
        if (byte == 0x7F)
            EXPECT_EQ(keys, "");
        else
            EXPECT_EQ(keys, std::string(1, char(byte)));
    }
    // DEL typed as itself stays DEL (what terminals send for Backspace).
    EXPECT_EQ(decode_all("\x7F"), "\x7F");
}

TEST(SerialCharset, InputDecoderDropsWhatCodePage437CannotShowAndEveryBrokenSequence) {
    struct Case {
        std::string_view name, bytes, keys;
    };
    // The keys are code page 437 bytes, so é is 0x82 and è is 0x8A. In "cut short by a new
    // character", E2 94 still waits for a third byte when C3 arrives; the unfinished character is
    // dropped, but C3 itself must start a new one, which A9 completes as 0x82. The surrogate bytes
    // would give U+D800 and F4 90 80 80 would give 0x110000, one past the last code point.
    const Case cases[] = {
        {"ascii and controls", "a\r\x1b[A", "a\r\x1b[A"},
        {"two-byte letter", "\xC3\xA9", "\x82"},
        {"box drawing", "\xE2\x94\x80", "\xC4"},
        {"no-break space", "\xC2\xA0", "\xFF"},
        {"euro sign: no byte", "\xE2\x82\xAC", ""},
        {"emoji: no byte", "\xF0\x9F\x98\x80", ""},
        {"smiley of the control range is no key", "\xE2\x98\xBA", ""},
        {"overlong slash", "\xC0\xAF", ""},
        {"overlong NUL", "\xC1\x80", ""},
        {"overlong three-byte", "\xE0\x81\x81", ""},
        {"overlong four-byte", "\xF0\x80\x81\x81", ""},
        {"surrogate", "\xED\xA0\x80", ""},
        {"past the last character", "\xF4\x90\x80\x80", ""},
        {"lead F5", "\xF5\x80\x80\x80", ""},
        {"lone continuation, then a letter", "\x80x", "x"},
        {"cut short by a letter", "\xC3y", "y"},
        {"cut short by a new character", "\xE2\x94\xC3\xA9", "\x82"},
        {"two characters", "\xC3\xA9\xC3\xA8", "\x82\x8A"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.name;
}

TEST(SerialCharset, ACharacterSplitOverTwoReadsIsOneKeyWhenItsLastByteComes) {
    // One decoder serves all three calls, since the first two bytes live only in its state.
    // Together E2 96 91 is U+2591, which is 0xB0 in code page 437.
    Utf8Decoder decoder;
    EXPECT_FALSE(charset_decode_utf8(decoder, 0xE2));
    EXPECT_FALSE(charset_decode_utf8(decoder, 0x96));
    EXPECT_EQ(charset_decode_utf8(decoder, 0x91), std::optional<uint8_t>(0xB0));
}

std::string encode(Utf8Encoder& encoder, bool avatar, std::string_view input) {
    // Three output bytes for each input byte is the most a glyph takes, so the output cannot fill
    // up and the whole input must be consumed in one call. The encoder comes from the caller by
    // reference so that a code may run on from one call into the next.
    std::string out(input.size() * 3, '\0');
    const EncodeProgress progress =
        charset_encode_utf8(encoder, avatar, reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                            reinterpret_cast<uint8_t*>(out.data()), out.size());
    EXPECT_EQ(progress.consumed, input.size());
    out.resize(progress.written);
    return out;
}

TEST(SerialCharset, AvatarParametersAndEscapeSequencesPassUnchanged) {
    struct Case {
        std::string_view name;
        bool avatar;
        std::string_view input, output;
    };
    // The number of raw bytes depends on the code after 0x16: one after 0x01, two after 0x08, four
    // after 0x0D, none after 0x07. In each AVATAR case the last 0xB0 stands just behind the
    // parameters and must become a glyph again, which shows a count that is one too long or too
    // short.
    const Case cases[] = {
        {"ANSI colour and a glyph", false, "\x1b[1;33m\xB0", "\x1b[1;33m\xE2\x96\x91"},
        {"AVATAR attribute 0x8F (flashing)", true, "\x16\x01\x8F\xB0", "\x16\x01\x8F\xE2\x96\x91"},
        {"AVATAR cursor to row 0x80, column 0x81", true, "\x16\x08\x80\x81\xB0", "\x16\x08\x80\x81\xE2\x96\x91"},
        {"AVATAR fill area", true, "\x16\x0D\x8F\xB0\x80\x80\xB0", "\x16\x0D\x8F\xB0\x80\x80\xE2\x96\x91"},
        {"AVATAR code without parameters", true, "\x16\x07\xB0", "\x16\x07\xE2\x96\x91"},
        {"0x16 is no lead-in without AVATAR", false, "\x16\x01\x8F", "\x16\x01\xC3\x85"},
        {"RIP text", false, "!|*!|w0000270M12", "!|*!|w0000270M12"},
    };
    for (const Case& c : cases) {
        // A fresh encoder for each case, so that parameters still awaited from one input cannot
        // swallow the start of the next.
        Utf8Encoder encoder;
        EXPECT_EQ(encode(encoder, c.avatar, c.input), c.output) << c.name;
    }
    // A code split between two blocks keeps its parameter raw.
    Utf8Encoder encoder;
    EXPECT_EQ(encode(encoder, true, "\x16\x01"), "\x16\x01");
    // The same byte twice: the first 0x8F is the attribute awaited since the previous call and
    // stays raw, the second is text and becomes Å, C3 85.
    EXPECT_EQ(encode(encoder, true, "\x8F\x8F"), "\x8F\xC3\x85");
}

TEST(SerialCharset, AFullOutputStopsBeforeAGlyphAndTheNextCallResumesThere) {
    Utf8Encoder encoder;
    const uint8_t input[] = {'a', 0xC4, 0x16, 0x01, 0x8F};
    uint8_t output[4] = {};
    // Room for 'a' and two more bytes: the three of the glyph do not fit, so it waits for the next call.
    EncodeProgress progress = charset_encode_utf8(encoder, true, input, sizeof input, output, 3);
    EXPECT_EQ(progress.consumed, 1u);
    EXPECT_EQ(progress.written, 1u);
    // The three bytes offered are 0xC4, 0x16 and 0x01. The glyph takes three of the four places
    // and the lead-in the last, so the code byte 0x01 is left for the next call while the encoder
    // remembers that it has seen 0x16.
    progress = charset_encode_utf8(encoder, true, input + 1, 3, output, 4);
    EXPECT_EQ(progress.consumed, 2u);  // the glyph and the AVATAR lead-in
    EXPECT_EQ(progress.written, 4u);
    // The code byte fits, its parameter does not; the next call still knows the parameter is raw.
    progress = charset_encode_utf8(encoder, true, input + 3, 2, output, 1);
    EXPECT_EQ(progress.consumed, 1u);
    progress = charset_encode_utf8(encoder, true, input + 4, 1, output, 4);
    // Had the encoder forgotten the pending parameter, 0x8F would come out as C3 85 and two bytes
    // would be written.
    ASSERT_EQ(progress.written, 1u);
    EXPECT_EQ(output[0], 0x8F);
}

// ---------------------------------------------------------------------------------------------------
// The link front and the probe on the simulated machine.

class SerialCharsetLine : public TermSession {
  protected:
    // The command line is shared state, so it is put back to its defaults before each test. The
    // line kind is set after the base class has set up; a telnet socket is a line on which the
    // automatic choice does probe.
    void SetUp() override {
        TermSession::SetUp();
        door_command_line() = CommandLine{};
        serial_state().serial_line_kind = platform::LineKind::telnet_socket;
    }
    void TearDown() override { door_command_line() = CommandLine{}; }

    // Bytes the caller's terminal sends at the given releases of the slice while the door waits.
    void answer_at_release(int release, std::string bytes) { answers.push_back({release, std::move(bytes)}); }
    // Installs the hook that plays the caller's terminal: each time the door gives up its slice,
    // one clock tick passes and the bytes due at that release arrive on the line. The count is
    // raised before the comparison, so the first release is number 1 and an answer set for 0 would
    // not arrive.
    void install_answers() {
        sim::machine().on_release = [this](int32_t) {
            ++releases;
            sim::advance_ticks(1);
            for (const auto& [when, bytes] : answers)
                if (when == releases)
                    for (char byte : bytes) sim::machine().line.received.push_back(uint8_t(byte));
        };
    }

    std::vector<std::pair<int, std::string>> answers;
    int releases = 0;
};

TEST_F(SerialCharsetLine, Utf8CallerGetsGlyphsOnTheLineWhileTheLocalScreenKeepsCodePage437) {
    door_command_line().charset = CharsetChoice::utf8;
    // The choice on the command line takes effect only when the character set is settled, so it
    // has to be set before this call.
    serial_settle_charset(caller_input_feed);
    ASSERT_EQ(caller_charset(), CallerCharset::utf8);
    const std::string text = "\xC4\xB0 ok\r\n";
    door_disp(text.data(), uint16_t(text.size()), true);
    EXPECT_EQ(sent(), "\xE2\x94\x80\xE2\x96\x91 ok\r\n");
    // The screen keeps one byte for each cell, while the same seven bytes of text became eleven on
    // the line.
    EXPECT_EQ(local_text(1, 5), "\xC4\xB0 ok");
    clear_sent();
    door_putch(0xDB);
    EXPECT_EQ(sent(), "\xE2\x96\x88");
}

TEST_F(SerialCharsetLine, ALongUtf8BlockGoesOutWholeInAFewWrites) {
    door_command_line().charset = CharsetChoice::utf8;
    serial_settle_charset(caller_input_feed);
    const std::string block(2000, '\xB2');
    serial_send_block(reinterpret_cast<const uint8_t*>(block.data()), int16_t(block.size()));
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "\xE2\x96\x93";
    EXPECT_EQ(sent(), expected);
    // The block becomes 6000 bytes on the line. Eight writes at most means 750 or more bytes in
    // each on average; sending glyph by glyph would take 2000 writes.
    EXPECT_LE(sim::machine().line.write_calls, 8);
}

TEST_F(SerialCharsetLine, ADriverThatTakesLittleAtATimeStillGetsEveryTranslatedByteOnce) {
    door_command_line().charset = CharsetChoice::utf8;
    serial_settle_charset(caller_input_feed);
    // Five is no multiple of three, so the room runs out inside a glyph: one whole glyph and two
    // bytes of the next. The sixteen bytes need at least four rounds, and none may be lost or sent
    // twice where a round ends.
    sim::machine().line.tx_room = 5;
    sim::machine().on_release = [](int32_t) {
        sim::machine().line.tx_room = 5;  // the line takes five more bytes at each wait
    };
    const std::string block = "\xC4\xC4\xC4\xC4 end";
    serial_send_block(reinterpret_cast<const uint8_t*>(block.data()), int16_t(block.size()));
    EXPECT_EQ(sent(), "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80 end");
}

struct ProbeCase {
    std::string_view name;
    std::vector<std::pair<int, std::string>> answers;  // (release, bytes)
    CallerCharset expected;
    std::string_view keys_kept;  // what the key queue holds afterwards
};

TEST_F(SerialCharsetLine, ProbeReadsTheAnswersColumnAndKeepsTheKeysTypedMeanwhile) {
    // Column 2 means UTF-8; column 4, any other column here and silence all mean code page 437. In
    // the case with keys, the cursor key ESC [ C ends up as the two bytes 0 and 0x4D, which is why
    // that expected text is given with its length: a plain literal would end at the NUL.
    const ProbeCase cases[] = {
        {"UTF-8 terminal", {{1, "\x1b[5;2R"}}, CallerCharset::utf8, ""},
        {"code page 437 terminal", {{1, "\x1b[5;4R"}}, CallerCharset::cp437, ""},
        {"answer split over two reads", {{1, "\x1b[5"}, {3, ";2R"}}, CallerCharset::utf8, ""},
        {"keys before and after the answer",
         {{1, "x\x1b[C"}, {2, "\x1b[1;2Ry"}},
         CallerCharset::utf8,
         std::string_view("x\0\x4Dy", 4)},
        {"UTF-8 key typed meanwhile", {{1, "\xC3\xA9"}, {2, "\x1b[1;2R"}}, CallerCharset::utf8, "\x82"},
        {"a column that is neither", {{1, "\x1b[1;3R"}}, CallerCharset::cp437, ""},
        {"no answer", {}, CallerCharset::cp437, ""},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        term_start_session();
        answers = c.answers;
        // Release numbers in the table count from the start of this case's probe.
        releases = 0;
        install_answers();
        serial_settle_charset(caller_input_feed);
        EXPECT_EQ(caller_charset(), c.expected);
        // The erase follows the request in every case, with or without an answer, so nothing of
        // the probe stays on the caller's screen.
        EXPECT_EQ(sent(), std::string(charset_probe_request) + std::string(charset_probe_erase));
        // Bytes after the answer are still on the line: the first kernel pass takes them.
        door_kernel();
        std::string kept;
        while (key_queue_pending()) kept += char(key_queue_take());
        EXPECT_EQ(kept, c.keys_kept);
        // The terminal's report is not typing: when no key was kept, the source of the last key
        // must still be unset.
        EXPECT_EQ(door_control.last_key_source, c.keys_kept.empty() ? 0 : key_source_remote);
    }
}

TEST_F(SerialCharsetLine, ProbeWaitsAboutASecondInCappedSleepsAndAnAnswerAfterItIsNoTyping) {
    // No answers are queued here. The hook is needed for its clock tick, which lets the probe's
    // wait run out.
    install_answers();
    // As the second stage leaves it: the kernel has not yet seen the timeout, so it would have work at
    // once. The probe's sleeps must not end at that moment, or the wait would spin.
    door_control.inactivity_timeout = 200;
    kernel_state().inactivity_timeout_seen = 0;
    const int32_t start_seconds = sim::machine().clock.seconds;
    const uint32_t start = sim::machine().clock.ticks;
    serial_settle_charset(caller_input_feed);
    // Each sleep must have its wake time in a later second than the start; one already due would
    // return at once.
    for (int32_t wake_at : sim::machine().tasking.release_wake_at) EXPECT_GT(wake_at, start_seconds);
    EXPECT_EQ(caller_charset(), CallerCharset::cp437);
    const uint32_t waited = sim::machine().clock.ticks - start;
    // The clock makes about 18 ticks a second, so this is one second with a little room for
    // rounding.
    EXPECT_GE(waited, 18u);
    EXPECT_LE(waited, 20u);
    for (int32_t cap : sim::machine().tasking.release_longest_ms) {
        EXPECT_GE(cap, 0);
        EXPECT_LE(cap, 1100);
    }
    // The report comes late; the kernel's key decoder drops it whole (its R would be a Redraw).
    for (char byte : std::string_view("\x1b[5;4R")) sim::machine().line.received.push_back(uint8_t(byte));
    door_kernel();
    EXPECT_FALSE(key_queue_pending());
}

TEST_F(SerialCharsetLine, NoProbeWhereTheAnswerIsKnownOrCannotCome) {
    struct Case {
        std::string_view name;
        CharsetChoice choice;
        platform::LineKind line;
        uint8_t ansi, avatar;
        uint32_t bps;
        CallerCharset expected;
    };
    // The first two cases force the choice on lines where the automatic one could probe. In the
    // last, even a forced utf8 gives way, because a local session has no caller's terminal to
    // translate for.
    const Case cases[] = {
        {"--charset utf8", CharsetChoice::utf8, platform::LineKind::telnet_socket, 1, 0, 38400, CallerCharset::utf8},
        {"--charset cp437", CharsetChoice::cp437, platform::LineKind::stdio, 1, 0, 38400, CallerCharset::cp437},
        {"serial device", CharsetChoice::automatic, platform::LineKind::serial_device, 1, 0, 38400,
         CallerCharset::cp437},
        {"inherited tty", CharsetChoice::automatic, platform::LineKind::serial_handle, 1, 0, 38400,
         CallerCharset::cp437},
        {"AVATAR caller", CharsetChoice::automatic, platform::LineKind::telnet_socket, 1, 1, 38400,
         CallerCharset::cp437},
        {"plain caller", CharsetChoice::automatic, platform::LineKind::stdio, 0, 0, 38400, CallerCharset::cp437},
        {"local session", CharsetChoice::utf8, platform::LineKind::none, 1, 0, 0, CallerCharset::cp437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        term_start_session();
        door_command_line().charset = c.choice;
        // These settings come after the session start and before the character set is settled, so
        // that the decision is made on this case's values.
        serial_state().serial_line_kind = c.line;
        door_control.ansi = c.ansi;
        door_control.avatar = c.avatar;
        door_control.bps = c.bps;
        serial_settle_charset(caller_input_feed);
        EXPECT_EQ(caller_charset(), c.expected);
        EXPECT_EQ(sent(), "");
        EXPECT_TRUE(sim::machine().tasking.releases.empty()) << "no wait without a probe";
    }
}

TEST(SerialCharsetProbeScan, PicksTheReportOutOfTheCallersBytes) {
    struct Case {
        std::string_view name;
        // The strings own their text: the long sequences are built by concatenation, and a view
        // would be left pointing at a destroyed temporary.
        std::string bytes;
        std::optional<int> column;
        std::string kept;  // after giving up
    };
    // Bytes that turn out not to be the report must come back in their order. With two ESCs in a
    // row, the first is handed back as a key and the second starts the report. Once the column is
    // known, later bytes such as "cd" go straight to the kept ones.
    const Case cases[] = {
        {"report alone", "\x1b[1;2R", 2, ""},
        {"large position", "\x1b[24;80R", 80, ""},
        {"typing around it", "ab\x1b[3;4Rcd", 4, "abcd"},
        {"cursor key before it", "\x1b[A\x1b[1;2R", 2, "\x1b[A"},
        {"ESC before it", "\x1b\x1b[1;2R", 2, "\x1b"},
        {"cut off", "\x1b[1;2", std::nullopt, "\x1b[1;2"},
        {"no row", "\x1b[;2R", std::nullopt, "\x1b[;2R"},
        {"two semicolons", "\x1b[1;2;3R", std::nullopt, "\x1b[1;2;3R"},
        {"a key sequence", "\x1b[1;5C", std::nullopt, "\x1b[1;5C"},
        {"a sequence too long to be it, then it", "\x1b[" + std::string(24, '1') + "~\x1b[1;2R", 2,
         "\x1b[" + std::string(24, '1') + "~"},
        {"a long one cut by it", "\x1b[" + std::string(24, '1') + "\x1b[1;2R", 2, "\x1b[" + std::string(24, '1')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeAnswerScanner scanner;
        // Room for the longest kept text in the table, 27 bytes: ESC, the bracket, 24 digits and
        // the tilde.
        uint8_t kept[32] = {};
        size_t kept_length = 0;
        for (char byte : c.bytes) probe_scan(scanner, uint8_t(byte), kept, sizeof kept, kept_length);
        EXPECT_EQ(scanner.column, c.column);
        // Without a report the scanner may still hold the start of one, as with "\x1b[1;2". Giving
        // up hands those bytes back, so that what the caller typed is not lost.
        if (!scanner.column) probe_scan_give_up(scanner, kept, sizeof kept, kept_length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept), kept_length), c.kept);
    }
}

}  // namespace
