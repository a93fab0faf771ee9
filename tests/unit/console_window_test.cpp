// Tests of the framed local windows: frame and title layout, what is saved and put back, and the
// geometry of the box the exit path shows while it hangs up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/console/console.hpp"
#include "door/console/window.hpp"
#include "platform/sim/sim.hpp"
#include "platform/video.hpp"

namespace {

constexpr char top_left = char(0xD6), top_right = char(0xB7), bottom_left = char(0xD3), bottom_right = char(0xBD);
constexpr char horizontal = char(0xC4), vertical = char(0xBA);

std::vector<uint8_t> page0() {
    const auto& memory = sim::machine().video.memory;
    return {memory.begin(), memory.begin() + platform::video_page_bytes};
}

// What the fixture puts in every cell before a box is drawn.
char pattern_character(int column, int row) { return char('a' + ((row - 1) * 80 + column - 1) % 26); }

std::string cells(int row, int first_column, int last_column) {
    return sim::screen_row(row).substr(size_t(first_column - 1), size_t(last_column - first_column + 1));
}

class ConsoleWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        console_init();
        // Something under every box: varied characters and attributes.
        uint8_t* memory = sim::machine().video.memory.data();
        for (int i = 0; i < platform::video_page_bytes / 2; ++i) {
            memory[size_t(i) * 2] = uint8_t(pattern_character(i % 80 + 1, i / 80 + 1));
            memory[size_t(i) * 2 + 1] = uint8_t(i % 127 + 1);
        }
    }
};

TEST_F(ConsoleWindow, FrameAndTitleLayout) {
    struct Case {
        const char* title;
        int left, right;
        std::string top_edge;
    };
    const std::string h2(2, horizontal), h3(3, horizontal);
    const Case cases[] = {
        {"", 10, 17, top_left + std::string(6, horizontal) + top_right},
        {"ab", 10, 18, top_left + h2 + "ab" + h3 + top_right},  // inner 7: the odd pad goes right
        {"ab", 10, 17, top_left + h2 + "ab" + h2 + top_right},
        {"abcdef", 10, 17, top_left + std::string("abcdef") + top_right},
        {"much too long", 10, 17, top_left + std::string("much t") + top_right},  // cut to the inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        const LocalWindow box({c.left, 5, c.right, 8}, 0x1F, c.title, 0x4E);
        ASSERT_TRUE(box.is_open());
        EXPECT_EQ(cells(5, c.left, c.right), c.top_edge);
        const int inner = c.right - c.left - 1;
        const std::string side = vertical + std::string(size_t(inner), ' ') + vertical;
        EXPECT_EQ(cells(6, c.left, c.right), side);
        EXPECT_EQ(cells(7, c.left, c.right), side);
        EXPECT_EQ(cells(8, c.left, c.right), bottom_left + std::string(size_t(inner), horizontal) + bottom_right);
        const std::string title = c.title;
        const size_t title_start = size_t(c.left) + 1 + (size_t(inner) - std::min(title.size(), size_t(inner))) / 2;
        for (int column = c.left; column <= c.right; ++column) {
            const bool in_title = !title.empty() && size_t(column) >= title_start &&
                                  size_t(column) < title_start + std::min(title.size(), size_t(inner));
            EXPECT_EQ(sim::screen_attribute(column, 5), in_title ? 0x4E : 0x1F) << column;
            EXPECT_EQ(sim::screen_attribute(column, 7), 0x1F) << column;
        }
        // The cells beside the box are untouched.
        for (int row = 4; row <= 9; ++row) {
            EXPECT_EQ(sim::screen_row(row)[size_t(c.left - 2)], pattern_character(c.left - 1, row));
            EXPECT_EQ(sim::screen_row(row)[size_t(c.right)], pattern_character(c.right + 1, row));
        }
        for (int column = c.left; column <= c.right; ++column) {
            EXPECT_EQ(sim::screen_row(4)[size_t(column - 1)], pattern_character(column, 4));
            EXPECT_EQ(sim::screen_row(9)[size_t(column - 1)], pattern_character(column, 9));
        }
        EXPECT_EQ(console::state().attribute, 0x1F);
        EXPECT_EQ(console::state().cursor_col, c.right);  // just after the bottom-right corner
        EXPECT_EQ(console::state().cursor_row, 7);
    }
}

TEST_F(ConsoleWindow, ABoxThreeRowsHighHasOneInsideRow) {
    const LocalWindow box({20, 10, 25, 12}, 0x07, "", 0x07);
    ASSERT_TRUE(box.is_open());
    EXPECT_EQ(cells(10, 20, 25), top_left + std::string(4, horizontal) + top_right);
    EXPECT_EQ(cells(11, 20, 25), vertical + std::string(4, ' ') + vertical);
    EXPECT_EQ(cells(12, 20, 25), bottom_left + std::string(4, horizontal) + bottom_right);
}

TEST_F(ConsoleWindow, OpeningThenClosingPutsBackEveryCell) {
    const std::vector<uint8_t> before = page0();
    LocalWindow box({5, 3, 60, 20}, 0x3B, "Title", 0x70);
    ASSERT_TRUE(box.is_open());
    EXPECT_NE(page0(), before);
    box.close();
    EXPECT_FALSE(box.is_open());
    EXPECT_EQ(page0(), before);
}

TEST_F(ConsoleWindow, BoxesThatCannotBeDrawnAreRefusedAndDrawNothing) {
    const std::vector<uint8_t> before = page0();
    const ScreenRectangle refused[] = {
        {10, 5, 10, 8},  // no room for two corners
        {10, 5, 20, 5},  // one row
        {0, 5, 20, 8},   // starts off the window
        {1, 1, 81, 5},   // wider than the screen
        {1, 1, 20, 26},  // higher than the screen
    };
    for (const ScreenRectangle& area : refused) {
        {
            LocalWindow box(area, 0x1F, "x", 0x1F);
            EXPECT_FALSE(box.is_open());
            EXPECT_EQ(page0(), before);
            box.close();  // nothing saved: nothing to put back
        }
        EXPECT_EQ(page0(), before);
    }
}

// The exit path's box for the default text "Terminating Call": w = 16 + 4, columns 40 - w/2 to
// 40 - w/2 + w - 1, rows 10 to 14, the text at column 42 - w/2 on row 12.
TEST_F(ConsoleWindow, TerminatingCallBoxGeometry) {
    const std::string text = "Terminating Call";
    const int width = int(text.size()) + 4;
    const int left = 40 - width / 2, right = left + width - 1;
    ASSERT_EQ(left, 30);
    ASSERT_EQ(right, 49);
    const std::vector<uint8_t> before = page0();

    LocalWindow box({left, 10, right, 14}, 0x19, "", 0x19);
    ASSERT_TRUE(box.is_open());
    console_gotoxy(uint8_t(42 - width / 2), 12);
    console_set_attrib(0x19);
    console_puts(text.c_str());

    EXPECT_EQ(cells(10, 30, 49), top_left + std::string(18, horizontal) + top_right);
    EXPECT_EQ(cells(12, 30, 49), vertical + (" " + text + " ") + vertical);
    EXPECT_EQ(cells(14, 30, 49), bottom_left + std::string(18, horizontal) + bottom_right);
    for (int row = 10; row <= 14; ++row) {
        for (int column = 30; column <= 49; ++column) EXPECT_EQ(sim::screen_attribute(column, row), 0x19);
        EXPECT_EQ(sim::screen_row(row)[28], char(before[size_t((row - 1) * 80 + 28) * 2]));  // column 29
        EXPECT_EQ(sim::screen_row(row)[49], char(before[size_t((row - 1) * 80 + 49) * 2]));  // column 50
    }

    box.close();
    EXPECT_EQ(page0(), before);
}

// The ways a box changes hands: the box stays drawn while any value owns it, and it is put back once, by
// its last owner; the values it left never touch the screen again.
constexpr ScreenRectangle handed_box{10, 4, 30, 9};

TEST_F(ConsoleWindow, ABoxClosesOnceFromTheValueThatOwnsItLast) {
    const ScreenRectangle& area = handed_box;
    using Opening = LocalWindow (*)();
    const std::pair<const char*, Opening> openings[] = {
        {"returned", [] { return LocalWindow(handed_box, 0x1F, "t", 0x1F); }},
        {"move-constructed",
         [] {
             LocalWindow first(handed_box, 0x1F, "t", 0x1F);
             LocalWindow second(std::move(first));
             return second;
         }},
        {"move-assigned to an empty value",
         [] {
             LocalWindow first(handed_box, 0x1F, "t", 0x1F);
             LocalWindow second;
             second = std::move(first);
             return second;
         }},
    };
    for (const auto& [name, open] : openings) {
        SCOPED_TRACE(name);
        SetUp();
        const std::vector<uint8_t> before = page0();
        LocalWindow owner = open();
        ASSERT_TRUE(owner.is_open());
        EXPECT_EQ(owner.area().left, area.left);
        EXPECT_EQ(owner.area().bottom, area.bottom);
        EXPECT_EQ(cells(area.bottom, area.left, area.left), std::string(1, bottom_left)) << "still drawn";
        {
            const LocalWindow last = std::move(owner);
            // The moved-from value is what is under test here.
            EXPECT_FALSE(owner.is_open());  // NOLINT(bugprone-use-after-move)
        }
        EXPECT_EQ(page0(), before);

        // Drawn over after the close: neither the moved-from value nor a second close puts old cells back.
        console_gotoxy(uint8_t(area.left), uint8_t(area.top));
        console_puts("##");
        owner.close();
        owner = LocalWindow();
        EXPECT_EQ(cells(area.top, area.left, area.left + 1), "##");
    }
}

// Overlapping boxes close newest first. Handing the older box to the value of the newer one closes the
// newer first, which is that order.
TEST_F(ConsoleWindow, MoveAssigningOntoAnOpenBoxClosesThatBoxFirst) {
    const std::vector<uint8_t> before = page0();
    LocalWindow older({10, 5, 40, 12}, 0x1F, "older", 0x1F);
    const std::vector<uint8_t> with_older = page0();
    LocalWindow newer({20, 8, 60, 18}, 0x4E, "newer", 0x4E);
    ASSERT_TRUE(older.is_open());
    ASSERT_TRUE(newer.is_open());
    newer = std::move(older);
    EXPECT_EQ(page0(), with_older);
    EXPECT_FALSE(older.is_open());  // NOLINT(bugprone-use-after-move): the moved-from value is under test
    newer.close();
    EXPECT_EQ(page0(), before);
}

}  // namespace
