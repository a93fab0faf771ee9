// Attribute, cursor and clear-screen codes sent to the caller, and what the local screen does meanwhile.
#include <string>
#include <vector>

#include "tests/unit/term_session.hpp"

namespace {

struct AttributeStep {
    int16_t attr;
    std::string expected;   // bytes sent to the caller for this step
    int16_t current_after;  // current_attrib afterwards
};

class TermAttributes : public TermSession {
  protected:
    void run_chain(const std::vector<AttributeStep>& steps) {
        for (const AttributeStep& step : steps) {
            SCOPED_TRACE(testing::Message() << "attribute " << std::hex << step.attr);
            clear_sent();
            door_set_attrib(step.attr);
            EXPECT_EQ(sent(), step.expected);
            EXPECT_EQ(door_control.current_attrib, step.current_after);
            EXPECT_EQ(console::state().attribute, uint8_t(step.current_after)) << "local console attribute";
        }
    }
};

TEST_F(TermAttributes, AnsiSendsOnlyWhatChangedAndResetsToSwitchBrightOrFlashingOff) {
    run_chain({
        {0x07, "\x1b[0;37;40m", 0x07},  // first change after start-up: in full
        {0x0F, "\x1b[1m", 0x0F},
        {0x0E, "\x1b[33m", 0x0E},
        {0x06, "\x1b[0;33;40m", 0x06},  // bright off needs a reset
        {0x06, "", 0x06},
        {0x86, "\x1b[5m", 0x86},
        {0x16, "\x1b[0;33;44m", 0x16},  // flashing off needs a reset
        {-1, "", 0x16},
        {0x12, "\x1b[32m", 0x12},         // foreground alone
        {0x42, "\x1b[41m", 0x42},         // background alone
        {0x8F, "\x1b[5;1;37;40m", 0x8F},  // flashing, bright, both colours, no reset
        {0x8F, "", 0x8F},
        {0x70, "\x1b[0;30;47m", 0x70},
    });
}

TEST_F(TermAttributes, AnsiFullColourAlwaysSendsTheWholeSequence) {
    door_control.full_colour = 1;
    run_chain({
        {0x07, "\x1b[0;37;40m", 0x07},
        {0x07, "\x1b[0;37;40m", 0x07},
        {0x9C, "\x1b[0;5;1;31;44m", 0x9C},
        {-1, "", 0x9C},
    });
}

TEST_F(TermAttributes, AttributeBeyondOneByteIsTakenByItsLowByte) {
    run_chain({
        {0x10F, "\x1b[0;1;37;40m", 0x0F},
        {0x0F, "", 0x0F},
    });
}

TEST_F(TermAttributes, AvatarSendsTheAttributeCodeAndSkipsAnUnchangedOne) {
    door_control.avatar = 1;
    run_chain({
        {0x1E, std::string("\x16\x01\x1e", 3), 0x1E},
        {0x1E, "", 0x1E},
        {0x07, std::string("\x16\x01\x07", 3), 0x07},
        {-1, "", 0x07},
    });
    door_control.full_colour = 1;
    run_chain({{0x07, std::string("\x16\x01\x07", 3), 0x07}});
}

struct CursorCase {
    bool avatar;
    int16_t row, column;
    std::string expected;
    int16_t error;
    int local_row, local_column;  // where the local cursor stands afterwards, 1-based
};

TEST_F(TermAttributes, CursorSequencesAndLocalMove) {
    const std::vector<CursorCase> cases = {
        {false, 23, 8, "\x1b[23;8H", 0, 23, 8},
        {true, 23, 8, std::string("\x16\x08\x17\x08", 4), 0, 23, 8},
        {false, 1, 80, "\x1b[1;80H", 0, 1, 80},
        {false, 0, 5, "\x1b[0;5H", 3, 1, 5},  // recorded as a bad parameter, still sent
        {true, 5, 0, std::string("\x16\x08\x05\x00", 4), 3, 5, 1},
        {false, -2, 3, "\x1b[-2;3H", 3, 1, 3},
        // Past the screen an ANSI terminal stops at its last row and column; so does the local cursor,
        // even where the low byte of the position would name a small one.
        {false, 257, 300, "\x1b[257;300H", 0, 25, 80},
        {false, 30, 513, "\x1b[30;513H", 0, 25, 80},
        {false, -32768, 32767, "\x1b[-32768;32767H", 3, 1, 80},
        {false, 9, 10, "\x1b[9;10H", 0, 9, 10},
        // AVATAR sends the low bytes, and the local cursor follows those.
        {true, 257, 300, std::string("\x16\x08\x01\x2c", 4), 0, 1, 44},
    };
    for (const CursorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column << " avatar " << c.avatar);
        term_start_session();
        door_control.avatar = c.avatar;
        door_set_cursor(c.row, c.column);
        EXPECT_EQ(sent(), c.expected);
        EXPECT_EQ(door_control.error, c.error);
        EXPECT_EQ(console::state().cursor_row, c.local_row - 1);
        EXPECT_EQ(console::state().cursor_col, c.local_column - 1);
    }
}

TEST_F(TermAttributes, CursorMoveReallyPlacesLocalOutput) {
    door_set_cursor(23, 8);
    door_disp_str("here");
    EXPECT_EQ(sim::screen_row(23).substr(7, 4), "here");
    EXPECT_EQ(sent(), "\x1b[23;8Hhere");
}

TEST_F(TermAttributes, NeitherAnsiNorAvatarChangesNothingAndRecordsError2) {
    door_control.ansi = 0;
    door_control.current_attrib = 0x07;
    console_set_attrib(0x07);
    console_gotoxy(10, 4);
    door_set_attrib(0x1E);
    EXPECT_EQ(door_control.error, 2);
    EXPECT_EQ(door_control.current_attrib, 0x07);
    EXPECT_EQ(console::state().attribute, 0x07);
    door_control.error = 0;
    door_set_cursor(20, 20);
    EXPECT_EQ(door_control.error, 2);
    EXPECT_EQ(console::state().cursor_col, 9);
    EXPECT_EQ(console::state().cursor_row, 3);
    EXPECT_EQ(sent(), "");
}

TEST_F(TermAttributes, ClearScreenWithRipSendsResetWindowFormFeedThenTheAttributeInFull) {
    door_control.rip = 1;
    door_set_attrib(0x07);
    door_disp_str("old text");
    clear_sent();
    door_clr_scr();
    EXPECT_EQ(sent(), "!|*!|w0000270M12\f\x1b[2J\x1b[H\x1b[0;37;40m");
    EXPECT_EQ(door_control.current_attrib, 0x07);
    EXPECT_EQ(local_text(1, 8), "        ");
    EXPECT_EQ(console::state().cursor_row, 0);
    EXPECT_EQ(console::state().cursor_col, 0);

    door_control.rip_keep_window = 1;
    clear_sent();
    door_clr_scr();
    EXPECT_EQ(sent(), "!|*\f\x1b[2J\x1b[H\x1b[0;37;40m");
}

TEST_F(TermAttributes, ClearScreenBeforeAnyAttributeSendsTheClearAlone) {
    door_clr_scr();
    EXPECT_EQ(sent(), "\f\x1b[2J\x1b[H");
    EXPECT_EQ(door_control.current_attrib, -1);
}

// Terminals that take the form feed for a line feed need the ANSI erase; AVATAR and plain terminals get
// the form feed alone, since the erase would show there as text.
TEST_F(TermAttributes, ClearScreenAddsTheAnsiEraseForAnsiCallersOnly) {
    struct Case {
        uint8_t ansi, avatar;
        std::string_view expected;
    };
    constexpr Case cases[] = {
        {1, 0, "\f\x1b[2J\x1b[H"},
        {1, 1, "\f"},
        {0, 1, "\f"},
        {0, 0, "\f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ansi " << int(c.ansi) << " avatar " << int(c.avatar));
        door_control.ansi = c.ansi;
        door_control.avatar = c.avatar;
        clear_sent();
        door_clr_scr();
        EXPECT_EQ(sent(), c.expected);
    }
}

// A screen the caller's line still holds whole may give way to the next: the line is told where each new
// screen starts, right before its clear, for callers whose clear wipes the screen out (ANSI, AVATAR).
TEST_F(TermAttributes, ClearScreenMarksTheNewScreensStartForAnsiAndAvatarCallersOnly) {
    struct Case {
        uint8_t ansi, avatar, rip;
        bool marked;
    };
    constexpr Case cases[] = {
        {1, 0, 0, true},  {0, 1, 0, true},
        {1, 1, 0, true},  {0, 0, 0, false},  // a plain terminal may take the form feed for a line feed
        {1, 0, 1, false},                    // RIP graphics outlast the text screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ansi " << int(c.ansi) << " avatar " << int(c.avatar) << " rip "
                                        << int(c.rip));
        door_control.ansi = c.ansi;
        door_control.avatar = c.avatar;
        door_control.rip = c.rip;
        clear_sent();
        sim::machine().line.screen_starts.clear();
        door_disp_str("old");
        door_clr_scr();
        EXPECT_EQ(sim::machine().line.screen_starts, c.marked ? std::vector<size_t>{3} : std::vector<size_t>{});
    }
}

TEST_F(TermAttributes, ClearScreenWithoutTerminalControlStillSendsTheFormFeed) {
    door_control.ansi = 0;
    door_disp_str("old");
    clear_sent();
    door_clr_scr();
    EXPECT_EQ(sent(), "\f");
    EXPECT_EQ(local_text(1, 3), "   ");
}

struct ClearCase {
    uint8_t extended_info, user_attribute, always_clear;
    bool clears;
};

TEST_F(TermAttributes, ClearScreenIsSkippedOnlyWhenTheCallersOwnRecordRefusesClearing) {
    const std::vector<ClearCase> cases = {
        {1, 0x04, 0, false},  // EXITINFO says no clearing codes
        {1, 0x04, 1, true},   // the door insists
        {1, 0x06, 0, true},
        {0, 0x04, 0, true},  // bit not known to come from the caller
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "extended " << int(c.extended_info) << " user_attribute "
                                        << int(c.user_attribute) << " always " << int(c.always_clear));
        term_start_session();
        door_set_attrib(0x07);
        door_disp_str("keep");
        clear_sent();
        door_control.extended_info = c.extended_info;
        door_control.user_attribute = c.user_attribute;
        door_control.always_clear = c.always_clear;
        door_clr_scr();
        EXPECT_EQ(sent(), c.clears ? "\f\x1b[2J\x1b[H\x1b[0;37;40m" : "");
        EXPECT_EQ(local_text(1, 4), c.clears ? "    " : "keep");
    }
}

}  // namespace
