// Which held screens may give way to the next one, and what of them remains: read over the wire bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/shared/held_screens.hpp"

namespace {

// Each char becomes an unsigned byte, so "\xff" arrives as 0xFF whether char is signed or not. A
// NUL inside the string is copied too, because the string's length counts and not a terminator.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Turns the wire bytes into the form the cases are written in. Two results must stay apart:
// nullopt means the screen may not be dropped, an empty string means it may and leaves nothing to
// send, as the "empty" case expects.
std::optional<std::string> remains_of(const std::string& screen, bool telnet) {
    // A named vector keeps the bytes alive until the remains have been copied into the string
    // returned below.
    const std::vector<uint8_t> wire = bytes_of(screen);
    const auto remains = platform::superseded_screen_remains(wire, telnet);
    if (!remains) return std::nullopt;
    return std::string(remains->begin(), remains->end());
}

// One screen and what should be left of it. The telnet flag matters for 0xFF: a single one is text
// off telnet, but on telnet it opens a command and only a doubled one is text.
struct ScreenCase {
    const char* what;
    std::string screen;
    bool telnet;
    std::optional<std::string> remains;  // nullopt: the screen is sent whole
};

// Ends in a colour code that begins with a reset, so a case that sets no colour afterwards leaves
// exactly "\x1b[0;1;37;40m".
const std::string ansi_clear = "\f\x1b[2J\x1b[H\x1b[0;1;37;40m";
// Ends in the attribute command ^V ^A with 0x0F. A later ^V ^A replaces it: in the AVATAR colours
// case 0x1E and the blink ^V ^B remain, and 0x0F is gone.
const std::string avatar_clear = "\f\x16\x01\x0f";

// Colour codes are kept from the last reset on. With "1;33", then "0;32;40", then "1" after the
// clear, the second resets, so it and the "1" remain and everything before is dropped. A single
// sequence that is not plain display, or is cut at the end, makes the whole answer nullopt.
TEST(HeldScreens, DisplayAloneGivesWayLeavingItsColourCodesSinceTheLastReset) {
    const ScreenCase cases[] = {
        {"text and line ends", ansi_clear + "Hello\r\nwall\b!", false, "\x1b[0;1;37;40m"},
        {"cursor places, moves and erases", ansi_clear + "\x1b[5;10Hx\x1b[2;3fy\x1b[A\x1b[2B\x1b[C\x1b[4D\x1b[K\x1b[J",
         false, "\x1b[0;1;37;40m"},
        {"colour changes after the reset", ansi_clear + "a\x1b[1;33mb\x1b[32mc", false,
         "\x1b[0;1;37;40m\x1b[1;33m\x1b[32m"},
        {"a later reset makes the earlier codes pointless", ansi_clear + "\x1b[1;33mb\x1b[0;32;40mc\x1b[1m", false,
         "\x1b[0;32;40m\x1b[1m"},
        {"an empty SGR is a reset", ansi_clear + "\x1b[31mx\x1b[my", false, "\x1b[m"},
        {"UTF-8 text", ansi_clear + "\xe2\x96\x91\xe2\x94\x80 \xc3\xa9", false, "\x1b[0;1;37;40m"},
        {"CR NUL of a telnet line", ansi_clear + "a\r" + std::string(1, '\0') + "b", true, "\x1b[0;1;37;40m"},
        {"a doubled 0xFF is text on telnet", ansi_clear + "\xff\xff", true, "\x1b[0;1;37;40m"},
        {"0xFF is text off telnet", ansi_clear + "\xff", false, "\x1b[0;1;37;40m"},
        {"AVATAR colours: the last whole attribute and the blink after it",
         avatar_clear + "a\x16\x01\x1e"
                        "b\x16\x02"
                        "c\x16\x08\x05\x0a"
                        "d\x16\x03\x16\x07\x19x\x05",
         false, "\x16\x01\x1e\x16\x02"},
        {"an AVATAR attribute of 0xFF stays whole on telnet",
         avatar_clear + "\x16\x01\xff\xff"
                        "x",
         true, "\x16\x01\xff\xff"},
        {"empty", "", false, ""},
        // Anything that changes the terminal beyond the screen keeps the screen whole.
        {"a telnet command",
         ansi_clear + "ab\xff\xfb\x01"
                      "cd",
         true, std::nullopt},
        {"a mode set",
         ansi_clear + "\x1b[?25l"
                      "ab",
         false, std::nullopt},
        {"a report asked for", ansi_clear + "\x1b[6n", false, std::nullopt},
        {"the cursor saved", ansi_clear + "\x1b[s", false, std::nullopt},
        {"a character set chosen", ansi_clear + "\x1b(0", false, std::nullopt},
        {"a bell", ansi_clear + "\a", false, std::nullopt},
        {"a tab", ansi_clear + "a\tb", false, std::nullopt},
        {"an intermediate byte", ansi_clear + "\x1b[1 q", false, std::nullopt},
        {"AVATAR insert mode", avatar_clear + "\x16\x09", false, std::nullopt},
        {"a repeated control", avatar_clear + "\x19\x07\x03", false, std::nullopt},
        // A sequence left unfinished at the end.
        {"a cut control sequence", ansi_clear + "\x1b[1;3", false, std::nullopt},
        {"a lone ESC", ansi_clear + "\x1b", false, std::nullopt},
        {"a cut AVATAR place", avatar_clear + "\x16\x08\x05", false, std::nullopt},
        {"a cut repeat", avatar_clear + "\x19x", false, std::nullopt},
        {"a lone IAC", ansi_clear + "\xff", true, std::nullopt},
    };
    for (const ScreenCase& test : cases) {
        const std::optional<std::string> remains = remains_of(test.screen, test.telnet);
        // Compared first, so that a wrong decision to drop or keep a screen is reported even when
        // there are no bytes to compare.
        EXPECT_EQ(remains.has_value(), test.remains.has_value()) << test.what;
        // EXPECT_EQ lets the loop go on after a failure, so both optionals are checked before they
        // are dereferenced.
        if (remains && test.remains) {
            EXPECT_EQ(*remains, *test.remains) << test.what;
        }
    }
}

// A false answer covers doubt as well as a cut sequence. An AVATAR place needs two bytes after ^V
// ^H: with 0x05 0x0A it is complete, with 0x05 alone it is not.
TEST(HeldScreens, OutputBeforeAScreenMustEndBetweenSequences) {
    struct TailCase {
        const char* what;
        std::string tail;
        bool telnet;
        bool complete;
    };
    const TailCase cases[] = {
        {"nothing", "", false, true},
        {"text", "the wall", false, true},
        {"a finished sequence", "x\x1b[0;37;40m", false, true},
        {"an AVATAR place", "x\x16\x08\x05\x0a", false, true},
        {"a doubled 0xFF", "x\xff\xff", true, true},
        {"text before a sequence that began out of sight", std::string(40, 'a') + "\x1b[1m", false, true},
        {"a cut control sequence", "x\x1b[1;3", false, false},
        {"a lone ESC", "x\x1b", false, false},
        {"an AVATAR attribute without its byte", "x\x16\x01", false, false},
        {"an AVATAR place with one of two bytes", "x\x16\x08\x05", false, false},
        {"a lone IAC", "x\xff", true, false},
        // Unsure: a finished sequence that is more than display is not read further.
        {"a mode set", "x\x1b[?25h", false, false},
    };
    // The tail goes in as raw bytes with its own telnet flag, since a 0xFF at the end can only be
    // judged by knowing the line's kind.
    for (const TailCase& test : cases) {
        const std::vector<uint8_t> tail = bytes_of(test.tail);
        EXPECT_EQ(platform::display_ends_complete(tail, test.telnet), test.complete) << test.what;
    }
}

}  // namespace
