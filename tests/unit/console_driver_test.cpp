// Tests of the local text screen driver on the simulated video card: cells, cursor, window, scrolling and
// the rectangle copies, including rectangles that reach off the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/console/console.hpp"
#include "platform/sim/sim.hpp"
#include "platform/video.hpp"

namespace {

// Two bytes a cell, character then attribute, in rows of 80 cells: a row is 160 bytes, the stride
// behind the offset sums in these tests.
constexpr int page_bytes = platform::video_page_bytes;

sim::Video& video() { return sim::machine().video; }

// Points into the card's live memory, so writes through it change the screen at once. The page
// number is not checked.
uint8_t* page_memory(uint8_t page) { return video().memory.data() + size_t(page) * page_bytes; }

// Takes 1-based positions like the console calls, while the driver's state and the hardware cursor
// count from 0. Column 3, row 2 is cell 80 + 2 = 82, byte 164. Nothing is clamped, so callers must
// pass a position on the screen.
uint8_t character_at(int column, int row, uint8_t page = 0) {
    return page_memory(page)[size_t((row - 1) * 80 + column - 1) * 2];
}

// Every cell of a page made different from its neighbours, so that a misplaced copy shows.
void fill_pattern(uint8_t page) {
    // Characters repeat after 90 cells and attributes after 251, so two cells with the same
    // character differ in attribute: cells 0 and 90 both hold '!', with attributes 1 and 91. The
    // characters run from '!' to 'z', so a blank can't come from the pattern. The page number
    // plays no part, so all filled pages are alike.
    uint8_t* cells = page_memory(page);
    for (int i = 0; i < page_bytes / 2; ++i) {
        cells[size_t(i) * 2] = uint8_t('!' + i % 90);
        cells[size_t(i) * 2 + 1] = uint8_t(i % 251 + 1);
    }
}

// A copy, not a view: later writes to the page leave it alone, which the before-and-after
// comparisons depend on.
std::vector<uint8_t> snapshot(uint8_t page) { return {page_memory(page), page_memory(page) + page_bytes}; }

std::string blank_row() { return std::string(80, ' '); }

class ConsoleDriver : public ::testing::Test {
  protected:
    // The reset must come first, because console_init reads the card's mode and active page and
    // adjusts its cursor.
    void SetUp() override {
        sim::reset();
        console_init();
    }
    // Goes through console_puts and so ends at the first zero byte. Tests that need a zero on the
    // screen use console_putch or console_write.
    static void write(const std::string& text) { console_puts(text.c_str()); }
    // Column first, then row, both 0-based and counted from the screen's corner, not the window's.
    // Reads page 0 only.
    static std::pair<int, int> hardware_cursor() { return {video().cursor_column[0], video().cursor_row[0]}; }
};

struct InitCase {
    uint8_t reported_mode;
    // Modes the driver is expected to set, in order. Empty means that it keeps the mode it found.
    std::vector<uint8_t> modes_set;
    uint16_t segment;
};

TEST(ConsoleInit, ChoosesMemoryAndModeFromTheReportedMode) {
    // Modes 2, 3 and 7 are kept as they are. 0x83 without bit 7 is 3, so nothing is set there
    // either. 0x13 and 1 are replaced by mode 3, and 0x21 by mode 7, which also moves the screen
    // to segment 0xB000.
    const InitCase cases[] = {
        {3, {}, 0xB800}, {2, {}, 0xB800},     {0x83, {}, 0xB800},  // bit 7 (no clear on mode set) is ignored
        {7, {}, 0xB000}, {0x21, {7}, 0xB000}, {0x13, {3}, 0xB800}, {1, {3}, 0xB800},
    };
    for (const InitCase& c : cases) {
        SCOPED_TRACE(int(c.reported_mode));
        // Without a reset for each case, modes_set would still hold the modes set by the cases
        // before. The reported mode has to be stored after it and before console_init.
        sim::reset();
        video().mode = c.reported_mode;
        // Dirties the page first, so that the blank rows checked below must come from console_init
        // and not from the reset.
        fill_pattern(0);
        console_init();
        EXPECT_EQ(video().modes_set, c.modes_set);
        EXPECT_EQ(console::state().screen_segment, c.segment);
        // Every path leaves a blank screen: the text modes by clearing, the others by setting the mode.
        for (int row = 1; row <= 25; ++row) EXPECT_EQ(sim::screen_row(row), blank_row());
        EXPECT_EQ(sim::screen_attribute(40, 12), 0x07);
        // The state keeps the window 0-based and inclusive, so the full screen is 0 to 79 and 0 to
        // 24, where console_window takes 1 to 80 and 1 to 25.
        EXPECT_EQ(console::state().window_left, 0);
        EXPECT_EQ(console::state().window_top, 0);
        EXPECT_EQ(console::state().window_right, 79);
        EXPECT_EQ(console::state().window_bottom, 24);
        EXPECT_EQ(console::state().attribute, 7);
        EXPECT_TRUE(console::state().scroll_enabled);
        EXPECT_TRUE(console::state().cursor_shown);
    }
}

TEST(ConsoleInit, ShowsACursorThatWasHiddenAndPlacesIt) {
    sim::reset();
    // Bit 5 (0x20) of the start register turns the cursor off and the low five bits give its first
    // line. Clearing that bit turns 0x26 into 0x06, with the shape unchanged.
    video().cursor_start = 0x26;  // hidden by an earlier program
    video().cursor_row[0] = 12;
    video().cursor_column[0] = 40;
    console_init();
    EXPECT_EQ(video().cursor_start, 0x06);
    EXPECT_EQ(video().cursor_row[0], 0);
    EXPECT_EQ(video().cursor_column[0], 0);
}

TEST(ConsoleInit, ActivePageOneSendsOutputToPageOneMemory) {
    sim::reset();
    // Has to be set before console_init, which takes the output page from the card.
    video().active_page = 1;
    const std::vector<uint8_t> page0 = snapshot(0);
    console_init();
    EXPECT_EQ(console::state().screen_page, 1);
    // A segment step is 16 bytes: 0xFA is 250, and 250 * 16 = 4000 bytes, one page of 80 * 25
    // cells of two bytes.
    EXPECT_EQ(console::state().screen_segment, 0xB800 + 0xFA);
    EXPECT_EQ(console::state().screen_cells, page_memory(1));
    console_gotoxy(3, 2);
    console_puts("Hi");
    EXPECT_EQ(character_at(3, 2, 1), 'H');
    EXPECT_EQ(character_at(4, 2, 1), 'i');
    EXPECT_EQ(snapshot(0), page0);
    // The hardware keeps a cursor for each page, so the entries of page 1 move. Two characters
    // from column 3 end at column 5, which is 4 when counted from 0.
    EXPECT_EQ(video().cursor_row[1], 1);
    EXPECT_EQ(video().cursor_column[1], 4);
}

TEST_F(ConsoleDriver, FullWidthLineThenCarriageReturnLineFeedLeavesOneEmptyLine) {
    // The wrap happens with the 80th character, not with the one after it, so the cursor is
    // already at the start of row 2.
    write(std::string(80, 'x'));
    EXPECT_EQ(console::state().cursor_col, 0);
    EXPECT_EQ(console::state().cursor_row, 1);
    // The carriage return changes nothing in column 0 and the line feed goes down one more row.
    // That leaves row 2 empty and puts "next" on row 3.
    write("\r\nnext");
    EXPECT_EQ(sim::screen_row(1), std::string(80, 'x'));
    EXPECT_EQ(sim::screen_row(2), blank_row());
    EXPECT_EQ(sim::screen_row(3).substr(0, 4), "next");
    EXPECT_EQ(hardware_cursor(), std::make_pair(4, 2));
}

TEST_F(ConsoleDriver, LineFeedOnTheLastRowScrollsOnlyWhenEnabled) {
    for (bool scrolling : {false, true}) {
        SCOPED_TRACE(scrolling);
        console_clrscr();
        console_set_scroll(scrolling);
        console_set_attrib(0x1E);
        // Labels each row with its number so that a shift by one row can be read from the screen.
        // The labels are too short to wrap, so row 25 does not scroll here.
        for (int row = 1; row <= 25; ++row) {
            console_gotoxy(1, uint8_t(row));
            console_printf("row %d", row);
        }
        console_gotoxy(5, 25);
        console_putch('\n');
        // A line feed alone keeps the column: column 5 is still 4 in the state, whether or not the
        // screen scrolled.
        EXPECT_EQ(console::state().cursor_col, 4);
        EXPECT_EQ(console::state().cursor_row, 24);
        if (scrolling) {
            // The trailing space matters: it tells "row 2" from "row 20" and the others that begin
            // with the same digit.
            EXPECT_EQ(sim::screen_row(1).substr(0, 6), "row 2 ");
            EXPECT_EQ(sim::screen_row(24).substr(0, 6), "row 25");
            EXPECT_EQ(sim::screen_row(25), blank_row());
            EXPECT_EQ(sim::screen_attribute(1, 25), 0x1E);
        } else {
            EXPECT_EQ(sim::screen_row(1).substr(0, 6), "row 1 ");
            EXPECT_EQ(sim::screen_row(25).substr(0, 6), "row 25");
        }
    }
}

TEST_F(ConsoleDriver, WritingTheBottomRightCellWrapsAtOnce) {
    // With scrolling off, the wrap from the last cell returns to column 1 of the same row. The 'T'
    // in the first cell shows that nothing moved up.
    console_set_scroll(false);
    console_gotoxy(1, 1);
    console_putch('T');
    console_gotoxy(80, 25);
    console_putch('E');
    EXPECT_EQ(character_at(80, 25), 'E');
    EXPECT_EQ(character_at(1, 1), 'T');
    EXPECT_EQ(console::state().cursor_col, 0);
    EXPECT_EQ(console::state().cursor_row, 24);

    // Now the same wrap scrolls: 'S' moves from row 25 to row 24, 'T' leaves at the top, and the
    // cursor waits on the new blank row.
    console_set_scroll(true);
    console_gotoxy(80, 25);
    console_putch('S');
    EXPECT_EQ(character_at(80, 24), 'S');  // written, then scrolled up with the rest
    EXPECT_EQ(character_at(1, 1), ' ');
    EXPECT_EQ(sim::screen_row(25), blank_row());
    EXPECT_EQ(console::state().cursor_col, 0);
    EXPECT_EQ(console::state().cursor_row, 24);
}

TEST_F(ConsoleDriver, ControlCharacters) {
    console_gotoxy(1, 3);
    console_putch(8);  // backspace in column 1: nothing
    EXPECT_EQ(console::state().cursor_col, 0);
    // Three characters bring the cursor to column 3, counted from 0, and the backspace takes it to
    // 2, on top of the 'c'.
    write("abc\b");
    EXPECT_EQ(console::state().cursor_col, 2);
    EXPECT_EQ(character_at(3, 3), 'c');  // backspace erases nothing

    // The bell writes no cell and does not move the cursor; otherwise the 'c' under it would be
    // lost.
    console_putch(7);
    EXPECT_EQ(video().bell_count, 1);
    EXPECT_EQ(console::state().cursor_col, 2);
    EXPECT_EQ(sim::screen_row(3).substr(0, 4), "abc ");

    // Every other control byte is a visible cell, the tab included.
    const std::string shown = {'\t', '\x0c', '\x1b', '\x01'};
    console_gotoxy(1, 4);
    write(shown);
    // Sent by itself because write() would stop at the zero. As a single character it takes a cell
    // like the other four, which brings the cursor to 5.
    console_putch(0);
    EXPECT_EQ(sim::screen_row(4).substr(0, 5), shown + std::string(1, '\0'));
    EXPECT_EQ(console::state().cursor_col, 5);

    // The carriage return goes back to column 1 without erasing, so 'Z' replaces the tab's cell
    // and leaves the cursor at 1.
    write("xy\rZ");
    EXPECT_EQ(character_at(1, 4), 'Z');
    EXPECT_EQ(console::state().cursor_col, 1);
}

TEST_F(ConsoleDriver, PutsUsesTheAttributeInForceAtTheStartAndStopsAtNul) {
    console_set_attrib(0x4F);
    // The literal goes on after the zero, so "cd" would show if the length came from anywhere but
    // the terminator. The third cell keeps attribute 0x07 from console_init, which shows that it
    // was not touched.
    console_puts("ab\0cd");
    EXPECT_EQ(sim::screen_row(1).substr(0, 3), "ab ");
    EXPECT_EQ(sim::screen_attribute(1, 1), 0x4F);
    EXPECT_EQ(sim::screen_attribute(2, 1), 0x4F);
    EXPECT_EQ(sim::screen_attribute(3, 1), 0x07);
    EXPECT_EQ(console_puts(nullptr), 0);
}

// A block written at once lands as the same bytes written one by one: same cells, attributes, bells,
// driver cursor and hardware cursor, through wraps at the window's edge, scrolling or not, controls and
// zero bytes, in a window and from a cursor someone else moved.
struct BlockCase {
    const char* name;
    // 1-based corners, passed to console_window as they are.
    uint8_t left, top, right, bottom;
    bool scrolling;
    bool cursor_shown;
    uint8_t start_column, start_row;  // hardware cursor, 0-based screen position
    // A std::string rather than a C string, because the texts contain zero bytes that must reach
    // the driver.
    std::string text;
};

TEST(ConsoleBlockWrite, LandsAsTheSameBytesOneByOne) {
    std::string wrapping(200, 'w');
    // Puts a changing letter at every seventh place ('A' at 0, 'H' at 7, 'O' at 14), so that text
    // landing a few cells off differs from the right one. A run of equal letters would hide that.
    for (size_t i = 0; i < wrapping.size(); i += 7) wrapping[i] = char('A' + i % 26);
    // The literal is split after \x07 because a hex escape takes all the hex digits that follow,
    // and "cd" would become part of it. Below, sizeof less 1 keeps the zero inside the text and
    // drops the terminator.
    const char controls[] =
        "ab\x07"
        "cd\b\bXY\r\nline\0zero\t\x1b[1m";
    const std::string mixed =
        std::string(controls, sizeof controls - 1) + std::string(90, 'm') + "\n\n\r" + std::string(45, 'q');
    // From column 70, counted from 0, the 200 bytes fill 10 cells, then two whole rows, then 30
    // cells. The window of 20 by 5 holds 100 cells, so longer texts pass its end several times. In
    // the one-column window each visible character wraps.
    const BlockCase cases[] = {
        {"full screen, wraps", 1, 1, 80, 25, true, true, 70, 3, wrapping},
        {"full screen, controls", 1, 1, 80, 25, true, true, 0, 0, mixed},
        {"bottom right scrolls", 1, 1, 80, 25, true, true, 75, 24, wrapping + mixed},
        {"bottom right, no scrolling", 1, 1, 80, 25, false, true, 75, 24, wrapping + mixed},
        {"window scrolls", 11, 6, 30, 10, true, true, 25, 9, wrapping + mixed + wrapping},
        {"window, no scrolling", 11, 6, 30, 10, false, true, 25, 9, mixed + wrapping},
        {"cursor outside the window", 11, 6, 30, 10, true, true, 79, 24, mixed},
        {"hidden cursor", 11, 6, 30, 10, true, false, 0, 0, wrapping},
        {"one column", 40, 3, 40, 6, true, true, 0, 0, "abc\r\ndef\bg"},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> cells[2];
        int cursor[2][4] = {};
        int bells[2] = {};
        // Way 0 sends single bytes and is the reference; way 1 sends the whole block. Both start
        // from the same fresh machine, so any difference in the results comes from the block path.
        for (int way = 0; way < 2; ++way) {
            sim::reset();
            console_init();
            // Must follow console_init, which blanks the page.
            fill_pattern(0);
            console_window(c.left, c.top, c.right, c.bottom);
            console_set_scroll(c.scrolling);
            console_set_attrib(0x1E);
            // Sets the driver's own position. It counts when the cursor is hidden: in the window
            // at 11,6 the text then starts at screen column 13, row 7. With a visible cursor the
            // hardware position stored below takes its place.
            console_gotoxy(3, 2);
            // Has to come before the hardware cursor is stored, since hiding parks that cursor off
            // the screen and would overwrite the start position.
            console_cursor(c.cursor_shown);
            video().cursor_row[0] = c.start_row;
            video().cursor_column[0] = c.start_column;
            const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
            if (way == 0) {
                for (size_t i = 0; i < c.text.size(); ++i) console_putch(bytes[i]);
            } else {
                console_write(bytes, c.text.size());
            }
            cells[way] = snapshot(0);
            // Page 1 gets the same pattern that page 0 had before the text. If both ways wrote
            // nothing, the comparison between them would pass, and this check catches that.
            fill_pattern(1);
            EXPECT_NE(cells[way], snapshot(1)) << "the text left the page as it was";
            cursor[way][0] = console::state().cursor_col;
            cursor[way][1] = console::state().cursor_row;
            cursor[way][2] = video().cursor_column[0];
            cursor[way][3] = video().cursor_row[0];
            bells[way] = video().bell_count;
        }
        EXPECT_EQ(cells[1], cells[0]);
        // Copied into vectors because EXPECT_EQ on plain arrays compares their addresses, not
        // their elements.
        EXPECT_EQ(std::vector<int>(cursor[1], cursor[1] + 4), std::vector<int>(cursor[0], cursor[0] + 4));
        EXPECT_EQ(bells[1], bells[0]);
    }
}

TEST_F(ConsoleDriver, PrintfCutsTextLongerThanARow) {
    console_gotoxy(1, 5);
    // The return value counts the characters written after the cut, 80 of 100. They fill row 5 and
    // wrap, so the next call starts in column 1 of row 6.
    EXPECT_EQ(console_printf("%s", std::string(100, 'L').c_str()), 80);
    EXPECT_EQ(sim::screen_row(5), std::string(80, 'L'));
    EXPECT_EQ(sim::screen_row(6), blank_row());
    EXPECT_EQ(console_printf("n=%03d", 7), 5);
    EXPECT_EQ(sim::screen_row(6).substr(0, 6), "n=007 ");
}

TEST_F(ConsoleDriver, OutputContinuesWhereTheHardwareCursorWasLeft) {
    // Moves the cursor behind the driver's back. A visible cursor is read back before output, so
    // 0-based column 19, row 9 becomes the cell at 20,10.
    video().cursor_row[0] = 9;
    video().cursor_column[0] = 19;
    console_putch('A');
    EXPECT_EQ(character_at(20, 10), 'A');
    EXPECT_EQ(hardware_cursor(), std::make_pair(20, 9));

    // Outside the window it is pulled in: past the end to the last cell, before the start to the first.
    console_window(11, 6, 30, 15);
    video().cursor_row[0] = 24;
    video().cursor_column[0] = 15;
    console_putch('B');
    EXPECT_EQ(character_at(16, 15), 'B');
    video().cursor_row[0] = 10;
    video().cursor_column[0] = 79;
    console_putch('E');
    EXPECT_EQ(character_at(30, 11), 'E');
    video().cursor_row[0] = 0;
    video().cursor_column[0] = 0;
    console_putch('C');
    EXPECT_EQ(character_at(11, 6), 'C');

    // A hidden cursor is not read back: the driver's own position stands.
    console_cursor(false);
    // Relative to the window, so 2,2 is screen column 12, row 7. Reading back the parked hardware
    // cursor would have put the 'D' in the window's last cell.
    console_gotoxy(2, 2);
    console_putch('D');
    EXPECT_EQ(character_at(12, 7), 'D');
}

TEST_F(ConsoleDriver, WindowCornersAndCursorArePulledOntoTheScreen) {
    struct Case {
        uint8_t left, top, right, bottom;
        uint8_t expect_left, expect_top, expect_right, expect_bottom;  // 0-based
    };
    // Each corner is first limited to the screen, with 0 taken as 1. A right or bottom edge before
    // its left or top is then moved up to it: 50,10 to 40,5 becomes the single cell 49,9, so a
    // window never has fewer than one cell.
    const Case cases[] = {
        {1, 1, 80, 23, 0, 0, 79, 22},  {70, 20, 200, 99, 69, 19, 79, 24}, {0, 0, 10, 10, 0, 0, 9, 9},
        {50, 10, 40, 5, 49, 9, 49, 9}, {90, 30, 95, 40, 79, 24, 79, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.left) << "," << int(c.top) << "-" << int(c.right) << ","
                                        << int(c.bottom));
        console_window(c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(console::state().window_left, c.expect_left);
        EXPECT_EQ(console::state().window_top, c.expect_top);
        EXPECT_EQ(console::state().window_right, c.expect_right);
        EXPECT_EQ(console::state().window_bottom, c.expect_bottom);
        console_clrscr();
        write("window");  // must stay inside the memory whatever the window
    }

    console_window(1, 1, 80, 25);
    // Stands at 69,19 in the state, outside the window that follows. Shrinking the window must
    // move both the driver's cursor and the hardware one to its last cell, 39,9.
    console_gotoxy(70, 20);
    console_window(1, 1, 40, 10);  // the cursor is kept inside the smaller window
    EXPECT_EQ(console::state().cursor_col, 39);
    EXPECT_EQ(console::state().cursor_row, 9);
    EXPECT_EQ(hardware_cursor(), std::make_pair(39, 9));

    console_window(21, 6, 40, 10);
    // The window is 20 by 5, so the position stops at 19,4 inside it. The hardware cursor adds the
    // window's corner at 20,5 and stands at 39,9.
    console_gotoxy(200, 200);
    EXPECT_EQ(console::state().cursor_col, 19);
    EXPECT_EQ(console::state().cursor_row, 4);
    EXPECT_EQ(hardware_cursor(), std::make_pair(39, 9));
    console_gotoxy(0, 0);
    EXPECT_EQ(console::state().cursor_col, 0);
    EXPECT_EQ(console::state().cursor_row, 0);
}

TEST_F(ConsoleDriver, ClearAndScrollTouchOnlyTheWindow) {
    fill_pattern(0);
    const std::vector<uint8_t> before = snapshot(0);
    console_window(11, 5, 20, 8);
    console_set_attrib(0x30);
    // Moves the cursor off the window's corner, so that finding it at 0,0 afterwards shows that
    // the clear brought it home.
    console_gotoxy(4, 3);
    console_clrscr();
    EXPECT_EQ(console::state().cursor_col, 0);
    EXPECT_EQ(console::state().cursor_row, 0);
    EXPECT_EQ(hardware_cursor(), std::make_pair(10, 4));
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const size_t offset = size_t((row - 1) * 80 + column - 1) * 2;
            // Both character and attribute are checked for all the cells of the page. Inside, they
            // must be a space with the attribute in force; outside, the pattern from before.
            const bool inside = row >= 5 && row <= 8 && column >= 11 && column <= 20;
            ASSERT_EQ(page_memory(0)[offset], inside ? ' ' : before[offset]) << column << "," << row;
            ASSERT_EQ(page_memory(0)[offset + 1], inside ? 0x30 : before[offset + 1]) << column << "," << row;
        }

    // Numbers the window's four rows. After the scroll '2' stands on its first row and '4' on its
    // third.
    for (int row = 1; row <= 4; ++row) {
        console_gotoxy(1, uint8_t(row));
        console_printf("%d", row);
    }
    console_putch('\n');  // on the window's last row: scrolls the window
    EXPECT_EQ(character_at(11, 5), '2');
    EXPECT_EQ(character_at(11, 7), '4');
    EXPECT_EQ(character_at(11, 8), ' ');
    // The cells directly left and right of the window, at columns 10 and 21, must not move with
    // the scroll.
    EXPECT_EQ(character_at(10, 5), before[size_t((5 - 1) * 80 + 9) * 2]);
    EXPECT_EQ(character_at(21, 8), before[size_t((8 - 1) * 80 + 20) * 2]);
}

TEST_F(ConsoleDriver, HidingTwiceThenShowingOnceShowsTheCursor) {
    video().cursor_start = 0xC6;  // bits above the start line are not kept
    // The early return is visible in the register: a rewrite would have dropped the top bits and
    // left 0x06, not 0xC6.
    console_cursor(true);         // already shown: nothing changes
    EXPECT_EQ(video().cursor_start, 0xC6);

    console_gotoxy(10, 5);
    console_cursor(false);
    // Hiding is a state and not a count, so the second call needs no second show to undo it. The
    // start line survives too: 0xC6 becomes 0x26 when hidden and 0x06 when shown again.
    console_cursor(false);
    EXPECT_FALSE(console::state().cursor_shown);
    EXPECT_EQ(video().cursor_start, 0x26);
    EXPECT_EQ(video().cursor_end, 7);
    EXPECT_EQ(hardware_cursor(), std::make_pair(80, 25));  // parked off the screen
    // While hidden, a move changes the driver's position alone. Showing the cursor then places the
    // hardware cursor there, at 19,5.
    console_gotoxy(20, 6);
    EXPECT_EQ(hardware_cursor(), std::make_pair(80, 25));

    console_cursor(true);
    EXPECT_TRUE(console::state().cursor_shown);
    EXPECT_EQ(video().cursor_start, 0x06);
    EXPECT_EQ(hardware_cursor(), std::make_pair(19, 5));
}

TEST_F(ConsoleDriver, SaveAndRestoreBringBackWindowAttributeAndCursor) {
    console_window(5, 3, 60, 20);
    console_set_attrib(0x1F);
    console_gotoxy(7, 4);
    ConsoleInfo info{};
    console_get_info(&info);
    // console_get_info reports the window and the cursor 1-based, in the form console_window and
    // console_gotoxy take, with the cursor relative to the window.
    EXPECT_EQ(info.left, 5);
    EXPECT_EQ(info.top, 3);
    EXPECT_EQ(info.right, 60);
    EXPECT_EQ(info.bottom, 20);
    EXPECT_EQ(info.attribute, 0x1F);
    EXPECT_EQ(info.cursor_column, 7);
    EXPECT_EQ(info.cursor_row, 4);

    console_save();
    // Changes the window, the attribute and the cursor, so that console_restore has to bring back
    // all three.
    console_window(1, 24, 80, 25);
    console_set_attrib(0x70);
    console_gotoxy(1, 2);
    console_restore();
    ConsoleInfo back{};
    console_get_info(&back);
    // Compares the whole structure, so fields not checked by name above must match as well. Both
    // copies start zeroed for this reason.
    EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);
    EXPECT_EQ(hardware_cursor(), std::make_pair(4 + 6, 2 + 3));
}

TEST_F(ConsoleDriver, GettextAndPuttextAreRelativeToTheWindow) {
    fill_pattern(0);
    const std::vector<uint8_t> before = snapshot(0);
    console_window(11, 6, 40, 15);
    std::vector<uint8_t> buffer(size_t(3) * 2 * 2);
    // In the window at 11,6, columns 2 to 4 are screen columns 12 to 14 and rows 3 to 4 are screen
    // rows 8 to 9. The buffer holds 3 * 2 cells of two bytes, row after row without gaps.
    EXPECT_EQ(console_gettext(2, 3, 4, 4, buffer.data()), 1);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            const size_t screen_offset = size_t((8 + row - 1) * 80 + (12 + column - 1)) * 2;
            EXPECT_EQ(buffer[size_t(row * 3 + column) * 2], before[screen_offset]);
            EXPECT_EQ(buffer[size_t(row * 3 + column) * 2 + 1], before[screen_offset + 1]);
        }
    // Puts the same block at the window's corner, so the cell from 12,8 lands at 11,6 and the last
    // one, from 14,9, at 13,7.
    EXPECT_EQ(console_puttext(1, 1, 3, 2, buffer.data()), 1);
    EXPECT_EQ(character_at(11, 6), before[size_t((8 - 1) * 80 + 11) * 2]);
    EXPECT_EQ(character_at(13, 7), before[size_t((9 - 1) * 80 + 13) * 2]);
}

// Rectangles reaching past any edge: the on-screen cells are copied at their places in the buffer, the
// rest of the buffer is left alone, and no byte outside the page is read or written.
TEST_F(ConsoleDriver, RectanglesOffTheScreenStayInsideThePage) {
    // Starts over after the fixture's set-up, to make page 1 active. A page with neighbours on
    // both sides shows writes that leave it at either end.
    sim::reset();
    video().active_page = 1;
    console_init();
    fill_pattern(0);
    fill_pattern(1);
    fill_pattern(2);
    const std::vector<uint8_t> page0 = snapshot(0), page1 = snapshot(1), page2 = snapshot(2);

    struct Rectangle {
        int left, top, right, bottom;
    };
    // The first rectangle is 9 by 6 cells, with just columns 1 to 3 of rows 1 and 2 on the screen.
    // Its first visible cell is therefore at column 6, row 4 of the buffer, cell 4 * 9 + 6 = 42.
    // The last two rectangles miss the screen entirely.
    const Rectangle rectangles[] = {
        {-5, -3, 3, 2}, {78, 24, 85, 27}, {-10, 10, 100, 11}, {1, -50, 2, 60}, {200, 1, 210, 3}, {5, 30, 6, 31},
    };
    for (const Rectangle& r : rectangles) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "-" << r.right << "," << r.bottom);
        const int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
        constexpr uint8_t canary = 0xA5;
        // Leaves 16 guard bytes on each side of the rectangle. 0xA5 lies outside the pattern's
        // characters, which end at 'z' (0x7A), so it can't pass for a copied one.
        std::vector<uint8_t> buffer(size_t(width * height * 2) + 32, canary);
        uint8_t* inside = buffer.data() + 16;
        EXPECT_EQ(console_gettext(r.left, r.top, r.right, r.bottom, inside), 1);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const int screen_row = r.top + row - 1, screen_column = r.left + column - 1;
                const bool on_screen = screen_row >= 0 && screen_row < 25 && screen_column >= 0 && screen_column < 80;
                const size_t offset = size_t(row * width + column) * 2;
                const uint8_t expected = on_screen ? page1[size_t(screen_row * 80 + screen_column) * 2] : canary;
                ASSERT_EQ(inside[offset], expected) << column << "," << row;
            }
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(buffer[size_t(i)], canary);
            ASSERT_EQ(buffer[buffer.size() - 1 - size_t(i)], canary);
        }

        std::vector<uint8_t> source(size_t(width * height * 2), 0x5A);
        EXPECT_EQ(console_puttext(r.left, r.top, r.right, r.bottom, source.data()), 1);
        EXPECT_EQ(snapshot(0), page0);
        EXPECT_EQ(snapshot(2), page2);
        // Puts back what console_gettext read. Canary cells in the buffer belong to places off the
        // screen and must be skipped, or page 1 would change. This also restores the page for the
        // next rectangle.
        console_puttext(r.left, r.top, r.right, r.bottom, inside);  // the screen as it was
        EXPECT_EQ(snapshot(1), page1);
    }

    // A rectangle given backwards has no cells.
    std::vector<uint8_t> untouched(8, 0x11);
    // Width 0 here and height 0 below. Both calls still return 1, as clipping is no error for
    // them, while console_movetext returns 0 for a backward rectangle.
    EXPECT_EQ(console_gettext(5, 5, 4, 5, untouched.data()), 1);
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0x11));
    EXPECT_EQ(console_puttext(5, 5, 5, 4, untouched.data()), 1);
    EXPECT_EQ(snapshot(1), page1);
}

TEST_F(ConsoleDriver, MovetextMovesTwentyThreeRowsUpByOne) {
    fill_pattern(0);
    const std::vector<uint8_t> before = snapshot(0);
    // Source and destination overlap in 22 rows. Row 1 must receive the old row 2, and so on to
    // row 23, so no row may be overwritten before it has been read.
    EXPECT_EQ(console_movetext(1, 2, 80, 24, 1, 1), 1);
    const std::vector<uint8_t> after = snapshot(0);
    for (int row = 1; row <= 23; ++row)
        EXPECT_TRUE(std::equal(after.begin() + ptrdiff_t(row - 1) * 160, after.begin() + ptrdiff_t(row) * 160,
                               before.begin() + ptrdiff_t(row) * 160))
            << row;
    // The rows below the copy keep what they had: row 24 is a source, not cleared.
    EXPECT_TRUE(std::equal(after.begin() + ptrdiff_t(23) * 160, after.end(), before.begin() + ptrdiff_t(23) * 160));
}

TEST_F(ConsoleDriver, MovetextHandlesOverlapDownwardsAndInAWindow) {
    fill_pattern(0);
    const std::vector<uint8_t> before = snapshot(0);
    console_window(11, 6, 30, 15);
    // The block at screen 11,6 to 15,8 goes to 13,7 to 17,9. A copy from the top row down would
    // overwrite rows 7 and 8 before reading them, so this direction needs the opposite order from
    // a move upwards.
    EXPECT_EQ(console_movetext(1, 1, 5, 3, 3, 2), 1);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(character_at(13 + column, 7 + row), before[size_t((5 + row) * 80 + 10 + column) * 2])
                << column << "," << row;
}

TEST_F(ConsoleDriver, MovetextRefusesCoordinatesOutsideTheWindow) {
    fill_pattern(0);
    const std::vector<uint8_t> before = snapshot(0);
    struct Case {
        int left, top, right, bottom, dest_left, dest_top;
    };
    // Nothing is clipped here: any coordinate outside the 80 by 25 window, or a backward
    // rectangle, refuses the whole move and leaves the page unchanged.
    const Case refused[] = {
        {1, 1, 81, 1, 1, 2}, {0, 1, 5, 1, 1, 2},  {1, 1, 5, 26, 1, 2}, {1, 0, 5, 2, 1, 2},
        {1, 1, 5, 2, 81, 2}, {1, 1, 5, 2, 1, 26}, {5, 1, 4, 2, 1, 3},  {1, 3, 5, 2, 1, 4},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(console_movetext(c.left, c.top, c.right, c.bottom, c.dest_left, c.dest_top), 0);
        EXPECT_EQ(snapshot(0), before);
    }
    console_window(11, 6, 30, 15);
    // Limits follow the current window, not the screen: column 21 and row 11 exist on the screen
    // but lie outside this window of 20 by 10.
    EXPECT_EQ(console_movetext(1, 1, 21, 1, 1, 2), 0);  // column 21 of a 20-column window
    EXPECT_EQ(console_movetext(1, 1, 1, 11, 2, 1), 0);
    EXPECT_EQ(snapshot(0), before);
}

// The driver's state is open to the rest of the runtime; a window or cursor stored out of range must
// still not take writes past the page (page 7 is the last one: past it lies the end of the memory).
TEST(ConsoleState, OutOfRangeStateStaysInsideTheLastPage) {
    sim::reset();
    video().active_page = 7;
    console_init();
    fill_pattern(6);
    const std::vector<uint8_t> page6 = snapshot(6);
    // Stores the values directly, past the limits that console_window and console_gotoxy apply, so
    // the output path itself has to hold them to the screen.
    console::state().window_right = 200;
    console::state().window_bottom = 100;
    console::state().cursor_col = 250;
    console::state().cursor_row = 99;
    // With a visible cursor the hardware position would be read back and replace the 250,99 stored
    // above, and the bad values would not be tried.
    console_cursor(false);
    console_puts("xyz");
    EXPECT_EQ(character_at(80, 24, 7), 'x');  // written in the last cell, then scrolled up
    EXPECT_EQ(character_at(1, 25, 7), 'y');
    EXPECT_EQ(character_at(2, 25, 7), 'z');
    EXPECT_EQ(snapshot(6), page6);
}

TEST(ConsoleBeforeInit, OperationsStayInsideTheScreen) {
    // No console_init follows, so the calls below run on the driver's initial state.
    sim::reset();
    // Before console_init the window is the one cell at the top-left; nothing may reach past the page.
    console_puts("before init");
    console_putch('\n');
    console_clrscr();
    EXPECT_EQ(character_at(1, 1), ' ');
    // The line feed and the wraps of the text all have to stay in the single cell; a second row in
    // use would show here.
    EXPECT_EQ(sim::screen_row(2), blank_row());
}

}  // namespace
