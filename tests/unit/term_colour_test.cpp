// Colour descriptions and door_printf's splitting of text at colour codes.
#include <string>
#include <vector>

#include "door/term/output.hpp"
#include "tests/unit/term_session.hpp"

namespace {

class TermColour : public TermSession {};

struct DescriptionCase {
    std::string text;
    uint8_t attribute;
};

TEST_F(TermColour, DescriptionsGiveTheirAttributes) {
    const std::vector<DescriptionCase> cases = {
        {"bright white on black", 0x0F},
        {"yellow on blue", 0x16},
        {"black on bright white", 0x78},  // BRIGHT always brightens the foreground
        {"red", 0x04},
        {"", 0x07},
        {"on and on", 0x07},
        {"bright", 0x0F},
        {"flashing red on white", 0xF4},
        {"blue red green", 0x21},  // the last background word wins
        {"Bright WHITE on Black", 0x0F},
        {"bRoWn on grey", 0x76},
        {"\tcyan\t on  \tmagenta  ", 0x53},
        {"reds", 0x07},
        {"flashing", 0x87},
        // A 42-letter word is cut to 39 and its rest is not taken as a word of its own.
        {std::string(39, 'A') + "RED blue", 0x01},
        {std::string(40, 'x'), 0x07},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE("description '" + c.text + "'");
        EXPECT_EQ(door_colour_from_name(c.text.c_str()), c.attribute);
    }
}

TEST_F(TermColour, DescriptionStopsAtTheStopCharacterOnlyWhenOneIsGiven) {
    const std::string text = "red`blue";
    const ColourDescription stopped = colour_description_read(text.c_str(), '`');
    EXPECT_EQ(stopped.attribute, 0x04);
    EXPECT_EQ(stopped.stop, text.c_str() + 3);
    // Called by itself there is no stop character: the backquote is part of the word "red`blue".
    EXPECT_EQ(door_colour_from_name(text.c_str()), 0x07);
    const ColourDescription whole = colour_description_read("blue on red", '\0');
    EXPECT_EQ(*whole.stop, '\0');
}

TEST_F(TermColour, SlotsHoldTheApplicationsWordsAndAreComparedAfterUpperCasing) {
    std::strcpy(door_control.colour_names[4], "ROT");
    std::strcpy(door_control.colour_names[1], "blue");  // lower case: can never match
    EXPECT_EQ(door_colour_from_name("rot"), 0x04);
    EXPECT_EQ(door_colour_from_name("red"), 0x07);
    EXPECT_EQ(door_colour_from_name("blue"), 0x07);
}

TEST_F(TermColour, SlotFilledToItsLastByteIsNotReadIntoTheNextSlot) {
    std::memset(door_control.colour_names[0], 'Q', sizeof door_control.colour_names[0]);
    // Read as an unbounded string, slot 0 would run on into slot 1 and read "QQQ...QBLUE".
    const std::string run_on = std::string(33, 'q') + "blue";
    EXPECT_EQ(door_colour_from_name(run_on.c_str()), 0x07);
    EXPECT_EQ(door_colour_from_name("blue"), 0x01);
}

struct PrintfCase {
    const char* name;
    char delimiter, attrib_char;
    std::string text;
    std::string expected_sent;
    int expected_blocks;         // blocks handed to the line
    std::string expected_local;  // row 1 of the local screen
    int16_t attrib_after;
};

TEST_F(TermColour, PrintfSplitsTextAtCodes) {
    const std::vector<PrintfCase> cases = {
        {"no code: one piece", '`', '@', "Hello", "Hello", 1, "Hello", -1},
        {"description between runs", '`', '@', "A`red`B", "A\x1b[0;31;40mB", 3, "AB", 0x04},
        {"empty description", '`', '@', "``x", "\x1b[0;37;40mx", 2, "x", 0x07},
        {"unterminated description", '`', '@', "abc`red hello", "abc\x1b[0;31;40m", 2, "abc", 0x04},
        {"trailing delimiter", '`', '@', "abc`", "abc", 1, "abc", -1},
        {"description ends the text", '`', '@', "abc`red`", "abc\x1b[0;31;40m", 2, "abc", 0x04},
        {"trailing attribute character", '`', '@', "abc@", "abc", 1, "abc", -1},
        {"attribute byte", '`', '@', "x@\x1ey", "x\x1b[0;1;33;44my", 3, "xy", 0x1E},
        {"attribute byte at the end", '`', '@', "x@\x1e", "x\x1b[0;1;33;44m", 2, "x", 0x1E},
        {"0xFF changes nothing", '`', '@', "x@\xffy", "xy", 2, "xy", -1},
        // Only the byte 0xFF means "no change": other bytes above 0x7F are attributes like any other,
        // and a description that works out to 0xFF is applied.
        {"attribute byte above 0x7F", '`', '@', "x@\x9ey", "x\x1b[0;5;1;33;44my", 3, "xy", 0x9E},
        {"description giving 0xFF", '`', '@', "`flashing bright white on white`x", "\x1b[0;5;1;37;47mx", 2, "x", 0xFF},
        {"both codes off", 0, 0, "a`red`b@c", "a`red`b@c", 1, "a`red`b@c", -1},
        {"descriptions off", 0, '@', "a`red`@\x04z", "a`red`\x1b[0;31;40mz", 3, "a`red`z", 0x04},
        {"attribute escapes off", '`', 0, "a@`red`b", "a@\x1b[0;31;40mb", 3, "a@b", 0x04},
        {"delimiter wins over the same attribute character", '`', '`', "a`red`b", "a\x1b[0;31;40mb", 3, "ab", 0x04},
        {"codes back to back", '`', '@', "`red``blue`@\x0fz", "\x1b[0;31;40m\x1b[34m\x1b[1;37mz", 4, "z", 0x0F},
    };
    for (const PrintfCase& c : cases) {
        SCOPED_TRACE(c.name);
        term_start_session();
        door_control.colour_delimiter = c.delimiter;
        door_control.attrib_char = c.attrib_char;
        door_printf("%s", c.text.c_str());
        EXPECT_EQ(sent(), c.expected_sent);
        EXPECT_EQ(sim::machine().line.write_calls, c.expected_blocks);
        EXPECT_EQ(local_text(1, c.expected_local.size() + 1), c.expected_local + " ");
        EXPECT_EQ(door_control.current_attrib, c.attrib_after);
    }
}

TEST_F(TermColour, PrintfShowsEachRunInItsColourLocally) {
    door_printf("A`bright red on blue`B@%cC", 0x2E);
    EXPECT_EQ(local_text(1, 3), "ABC");
    EXPECT_EQ(sim::screen_attribute(1, 1), 0x07);
    EXPECT_EQ(sim::screen_attribute(2, 1), 0x1C);
    EXPECT_EQ(sim::screen_attribute(3, 1), 0x2E);
}

TEST_F(TermColour, PrintfFormatsItsArguments) {
    door_printf("%s has %d`green`%03d", "wall", 20, 7);
    EXPECT_EQ(sent(), "wall has 20\x1b[0;32;40m007");
}

TEST_F(TermColour, LongRunsGoOutInOneBlock) {
    const std::string run(400, 'r');
    door_printf("`red`%s`blue`", run.c_str());
    EXPECT_EQ(sent(), "\x1b[0;31;40m" + run + "\x1b[34m");
    EXPECT_EQ(sim::machine().line.write_calls, 3);
}

TEST_F(TermColour, PrintfCutsLongOutputTo511Characters) {
    const std::string text(600, 'x');
    door_printf("%s", text.c_str());
    EXPECT_EQ(sent(), std::string(511, 'x'));
    // 511 characters fill six rows and 31 cells of the seventh.
    EXPECT_EQ(local_text(7, 32), std::string(31, 'x') + " ");

    // A description cut by the limit is an unterminated one.
    clear_sent();
    const std::string before(505, 'y');
    door_printf("%s`red on blue`z", before.c_str());
    EXPECT_EQ(sent(), before + "\x1b[0;31;40m");
}

// A kernel hook that prints while door_printf is between two runs of its own text.
int nested_prints = 0;
void print_from_kernel_hook() {
    if (nested_prints++ == 0) door_printf("[hook`green`]");
}

TEST_F(TermColour, PrintFromInsideAKernelPassDoesNotDisturbTheTextBeingSent) {
    door_control.kernel_hook = print_from_kernel_hook;
    nested_prints = 0;
    door_printf("one`red`two");
    // The hook's text goes out from inside the first run's kernel pass; the outer text stays whole.
    EXPECT_EQ(sent(), "[hook\x1b[0;32;40m]one\x1b[31mtwo");
}

}  // namespace
