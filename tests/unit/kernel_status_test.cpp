// The status line: page 0 and the help page cell by cell, switching pages, the kernel's refresh.
#include <cstdio>
#include <cstring>
#include <string>

#include "door/console/console.hpp"
#include "tests/unit/kernel_fixture.hpp"

using namespace kernel_test;

namespace {

// Row 24 as expected on the screen, with columns counted from 1. The node text brings its own
// closing bracket, as in "1]", and column 76 before it stays blank.
std::string caller_row(std::string_view caller_field, std::string_view node) {
    return RowText{}.at(1, caller_field).at(70, "[Node:").at(77, node).text;
}

// Row 25 without any flags; tests add those with further at() calls. The minutes start at column
// 24, which is index 23 in the substr calls below.
std::string minutes_row(std::string_view security, std::string_view minutes) {
    return RowText{}.at(1, "Security:").at(11, security).at(18, "Time:").at(24, minutes).at(70, "[F9]=Help ").text;
}

void expect_row_attribute(int row, uint8_t expected, int first = 1, int last = 80) {
    for (int column = first; column <= last; ++column)
        EXPECT_EQ(sim::screen_attribute(column, row), expected) << "column " << column << " row " << row;
}

// Choosing the page already shown does nothing by itself, so status_redraw is set for the length
// of the call to force a full drawing.
void redraw_status_page() {
    door_control.status_redraw = 1;
    door_set_statusline(status_line_state().status_page);
    door_control.status_redraw = 0;
}

}  // namespace

// Attribute 0x70 is black on light grey. The two status rows also shrink the output window to rows
// 1 to 23.
TEST(KernelStatus, PageZeroAfterStartUpShowsTheCallerInBlackOnGrey) {
    start_session();
    EXPECT_EQ(status_line_state().status_page, 0);
    EXPECT_EQ(sim::screen_row(24), caller_row("Ann Caller of Murk at 0 BPS", "1]"));
    EXPECT_EQ(sim::screen_row(25), RowText{minutes_row("50", "30 mins")}.at(40, "[ANSI]").text);
    expect_row_attribute(24, 0x70);
    expect_row_attribute(25, 0x70);

    ConsoleInfo info{};
    console_get_info(&info);
    EXPECT_EQ(info.top, 1);
    EXPECT_EQ(info.bottom, 23) << "the door's output stays above the status line";
}

TEST(KernelStatus, NodeAndSpeedFields) {
    struct Case {
        int16_t node;
        uint32_t bps;
        std::string node_text, caller_text;
    };
    // Node numbers from 0 to 999 are shown; 1000 and negative ones become "?". The last speed is
    // the largest 32-bit value and must not appear as a negative number.
    const Case cases[] = {
        {0, 2400, "0]", "Ann Caller of Murk at 2400 BPS"},
        {999, 2400, "999]", "Ann Caller of Murk at 2400 BPS"},
        {1000, 115200, "?]", "Ann Caller of Murk at 115200 BPS"},
        {-1, 4294967295u, "?]", "Ann Caller of Murk at 4294967295 BPS"},
    };
    for (const Case& c : cases) {
        start_session();
        door_control.node_number = c.node;
        door_control.bps = c.bps;  // shown only; no kernel pass runs with it
        redraw_status_page();
        EXPECT_EQ(sim::screen_row(24), caller_row(c.caller_text, c.node_text)) << c.node;
    }
}

TEST(KernelStatus, CallerFieldsWithoutTerminatorAreShownCutAtTheirSize) {
    start_session();
    // Fills the fields to their last byte, so there is no zero byte to stop at and only the field
    // size can end the text.
    std::memset(door_control.user_name, 'N', sizeof door_control.user_name);
    std::memset(door_control.user_location, 'L', sizeof door_control.user_location);
    redraw_status_page();
    const std::string expected = std::string(36, 'N') + " of " + std::string(26, 'L') + " at 0 BPS";
    // The text is 36 + 4 + 26 + 9 = 75 characters long and runs into the node field at column 70,
    // so only its own length is compared and not the whole row.
    EXPECT_EQ(sim::screen_row(24).substr(0, expected.size()), expected);
}

// A drop file without a location: no "of" before an empty place; a door's own text is kept as it is.
TEST(KernelStatus, CallerWithoutALocationIsShownWithoutOf) {
    start_session();
    door_control.user_location[0] = '\0';
    redraw_status_page();
    EXPECT_EQ(sim::screen_row(24), caller_row("Ann Caller at 0 BPS", "1]"));

    // Static, so that the text lives on for as long as door_control points to it.
    static constexpr char own_text[] = "%s from %s, %u";
    door_control.text_status_caller = own_text;
    redraw_status_page();
    // The application's own format is filled in literally, and the empty location leaves "from ,"
    // in the row.
    EXPECT_EQ(sim::screen_row(24), caller_row("Ann Caller from , 0", "1]"));
}

TEST(KernelStatus, MinutesDropFromTenToNineWithTheOldDigitErased) {
    start_session({.time_left = 10});
    EXPECT_EQ(sim::screen_row(25).substr(23, 10), "10 mins   ");
    sim::advance_seconds(60);
    door_kernel();
    // The new text is one character shorter, so its "s" lands one column further left. The blanks
    // at the end of "%d mins   " cover the old one; without them the row would read "9 minss".
    EXPECT_EQ(sim::screen_row(25).substr(23, 10), "9 mins    ");
}

TEST(KernelStatus, FlagsAreDrawnBlinkingAndTheRefreshErasesThem) {
    start_session();
    door_control.avatar = 1;
    door_control.sysop_next = 1;
    door_control.wants_chat = 1;
    door_control.user_keyboard_on = 0;
    redraw_status_page();
    EXPECT_EQ(sim::screen_row(24), RowText{caller_row("Ann Caller of Murk at 0 BPS", "1]")}.at(58, "[Keyboard]").text);
    EXPECT_EQ(sim::screen_row(25), RowText{minutes_row("50", "30 mins")}
                                       .at(35, "[SN] ")
                                       .at(40, "[ANSI]")
                                       .at(47, "[AVT]")
                                       .at(57, "[Want-Chat]")
                                       .text);
    // 0xF0 is 0x70 with the blink bit set. The ranges are just the flags' own columns: ten for
    // "[Keyboard]" and eleven for "[Want-Chat]". The other flags, up to column 56, do not blink.
    expect_row_attribute(24, 0xF0, 58, 67);
    expect_row_attribute(25, 0xF0, 57, 67);
    expect_row_attribute(25, 0x70, 1, 56);

    // The avatar flag stays on, so the refresh has to erase the others and leave "[AVT]" standing.
    // No redraw is forced this time; the timed refresh must do it alone.
    door_control.ansi = 0;
    door_control.sysop_next = 0;
    door_control.wants_chat = 0;
    door_control.user_keyboard_on = 1;
    sim::advance_seconds(4);  // the refresh every 4 seconds
    door_kernel();
    EXPECT_EQ(sim::screen_row(24), caller_row("Ann Caller of Murk at 0 BPS", "1]"));
    EXPECT_EQ(sim::screen_row(25), RowText{minutes_row("50", "30 mins")}.at(47, "[AVT] ").text);
    expect_row_attribute(24, 0x70);
    expect_row_attribute(25, 0x70);
}

TEST(KernelStatus, F9ShowsHelpF10RemovesTheLineF1BringsPageZeroBack) {
    start_session();
    press(key::f9);
    door_kernel();
    EXPECT_EQ(status_line_state().status_page, 7);
    EXPECT_EQ(sim::screen_row(24), "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          ");
    EXPECT_EQ(sim::screen_row(25), std::string(80, ' '));
    expect_row_attribute(24, 0x70);
    expect_row_attribute(25, 0x70);

    press(key::f10);
    door_kernel();
    EXPECT_EQ(status_line_state().status_page, 8);
    EXPECT_EQ(sim::screen_row(24), std::string(80, ' '));
    EXPECT_EQ(sim::screen_row(25), std::string(80, ' '));
    // With the line removed, the rows return to 0x07, light grey on black, like ordinary output.
    expect_row_attribute(24, 0x07);
    expect_row_attribute(25, 0x07);
    ConsoleInfo info{};
    console_get_info(&info);
    EXPECT_EQ(info.bottom, 25) << "output may now use the whole screen";

    // After 60 s both the timed refresh and a minute are due, and neither may draw on rows that
    // now belong to the output.
    sim::advance_seconds(60);
    door_kernel();  // no refresh draws on a removed status line
    EXPECT_EQ(sim::screen_row(25), std::string(80, ' '));

    press(key::f1);
    door_kernel();
    EXPECT_EQ(status_line_state().status_page, 0);
    EXPECT_EQ(sim::screen_row(24), caller_row("Ann Caller of Murk at 0 BPS", "1]"));
}

TEST(KernelStatus, F1WhilePageZeroIsShownDoesNothing) {
    start_session();
    uint8_t* cells = console::state().screen_cells;
    // Each cell takes two bytes, the character first, so row 24, column 1 is cell 23 * 80 and its
    // character sits at twice that index.
    cells[size_t(23 * 80 + 0) * 2] = 'Z';  // a mark on row 24, column 1, that only a full redraw would remove
    press(key::f1);
    door_kernel();
    EXPECT_EQ(sim::screen_row(24)[0], 'Z');
}

// The status line takes rows 24 and 25. Output that reached them must move up by as many rows as
// it went past row 23, or the status line would cover the newest lines.
TEST(KernelStatus, F1AfterOutputReachedTheLastRowsMovesTheLastLinesUp) {
    for (int last_line : {23, 24, 25}) {
        start_session();
        press(key::f10);
        door_kernel();
        console_clrscr();
        for (int line = 1; line <= last_line; ++line) {
            char text[16];
            // The last line gets no line end. On row 25 it would scroll the screen, and the cursor
            // has to stay behind the text for the column check below.
            std::snprintf(text, sizeof text, line < last_line ? "L%02d\r\n" : "L%02d", line);
            door_disp_str(text);
        }
        ASSERT_EQ(sim::screen_row(last_line).substr(0, 3), "L" + std::to_string(last_line));

        press(key::f1);
        door_kernel();
        // With 25 lines the screen moves by 2: L03 comes to row 1 and L25 to row 23. With 23 lines
        // nothing moves.
        const int moved = last_line - 23;
        char first[16];
        std::snprintf(first, sizeof first, "L%02d", 1 + moved);
        EXPECT_EQ(sim::screen_row(1).substr(0, 3), first) << last_line;
        EXPECT_EQ(sim::screen_row(23).substr(0, 3), "L" + std::to_string(last_line));
        EXPECT_EQ(sim::screen_row(24), caller_row("Ann Caller of Murk at 0 BPS", "1]"));
        ConsoleInfo info{};
        console_get_info(&info);
        EXPECT_EQ(info.cursor_row, 23) << last_line;
        EXPECT_EQ(info.cursor_column, 4) << "the cursor stays on the line it was on";

        // Shows that the cursor is right for later output too, and not only in what the console
        // reports.
        door_disp_str("!");
        EXPECT_EQ(sim::screen_row(23).substr(0, 4), "L" + std::to_string(last_line) + "!");
    }
}

TEST(KernelStatus, DisabledStatusLineIsNeitherSwitchedNorRefreshedAndComesBackOnPageZero) {
    start_session();
    press(key::f10);
    door_kernel();
    door_control.status_enabled = 0;
    door_kernel();
    // Refused while the status line is disabled, so page 8 stays the current one.
    door_set_statusline(7);
    EXPECT_EQ(status_line_state().status_page, 8);
    EXPECT_EQ(sim::screen_row(24), std::string(80, ' '));

    door_control.status_enabled = 1;
    // This pass notices the switch and draws page 0, although page 8 was current when the line was
    // disabled.
    door_kernel();
    EXPECT_EQ(status_line_state().status_page, 0);
    EXPECT_EQ(sim::screen_row(24), caller_row("Ann Caller of Murk at 0 BPS", "1]"));

    door_control.status_enabled = 0;
    door_kernel();
    const std::string row25 = sim::screen_row(25);
    // A new time left and a minute that falls due would both change the row if the disabled line
    // were still refreshed.
    door_control.time_left = 12;
    sim::advance_seconds(60);
    door_kernel();
    EXPECT_EQ(sim::screen_row(25), row25) << "the rows stay as they are";
}

// The application's own texts are used as formats: one that asks for an argument the call does not
// supply, or of another type, is refused with error 3 and never reaches the formatter.
TEST(KernelStatus, FormatTextsAskingForMoreThanTheCallGivesAreRefused) {
    struct Case {
        const char* minutes;
        const char* caller;
        bool accepted;
    };
    // The minutes text is given one int; the caller text is given name and location as texts and
    // the speed as an unsigned number. A format may use fewer of these, but each conversion must
    // fit the argument in its place.
    const Case cases[] = {
        {"%d left", "%s of %s at %u BPS", true},
        {"%3d min", "%-10.10s|%s", true},  // fewer conversions than given is harmless
        {"%d %%", "%s (%x)", false},       // %x reads the location, a text, as a number
        {"%s left", "%s", false},          // minutes are a number
        {"%d %d", "%s", false},            // one more than the call gives
        {"%*d", "%s", false},              // the width would be read from the arguments
        {"%ld", "%s", false},              // a long where an int is given
        {"%n", "%s", false},
        {"%1$d", "%s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.minutes) + " / " + c.caller);
        start_session();
        door_control.error = 0;
        door_control.text_status_minutes = c.minutes;
        door_control.text_status_caller = c.caller;
        // Draws both rows, so one refused text of the pair is enough to leave error 3.
        redraw_status_page();
        EXPECT_EQ(door_control.error, c.accepted ? 0 : 3);
    }
    // An accepted text is drawn, a refused one is not.
    start_session();
    door_control.text_status_minutes = "%d left";
    // The %s alone would be accepted, but a text is refused as a whole, so not even the name may
    // appear in the row. The minutes text is judged separately and is still drawn.
    door_control.text_status_caller = "%s and %n";
    redraw_status_page();
    EXPECT_EQ(sim::screen_row(25).substr(23, 7), "30 left");
    EXPECT_EQ(sim::screen_row(24).find("Ann Caller"), std::string::npos);
}
