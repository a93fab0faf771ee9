// The door authors' test kit: drop files from named fields that the real start-up reads as meant, the
// caller's screen as cells, and a scripted caller driving a door through its prompts.
#include <gtest/gtest.h>

#include <string>

#include "door/door.hpp"
#include "door/session/runtime_reset.hpp"
#include "platform/sim/sim.hpp"
#include "platform/sim/test_kit.hpp"
#include "tests/unit/session_support.hpp"

namespace {

TEST(SimTestKit, EachDropFileIsReadBackWithTheFieldsTheTestNamed) {
    struct Case {
        sim::DropFileKind kind;
        InfoType read_as;
    };
    const Case cases[] = {{sim::DropFileKind::door_sys, InfoType::door_sys_31},
                          {sim::DropFileKind::door32_sys, InfoType::door32_sys},
                          {sim::DropFileKind::dorinfo, InfoType::dorinfo}};
    for (const Case& test : cases) {
        SCOPED_TRACE(int(test.read_as));
        sim::reset();
        door_runtime_reset();
        SessionDirectory directory;
        sim::DropFileCaller caller;
        caller.name = "Bo Diddley";
        caller.minutes_left = 17;
        caller.security = 42;
        caller.ansi = false;
        caller.com_port = 0;  // a local logon: no line to open on the simulated machine
        sim::write_drop_file(directory.path(), test.kind, caller);
        door_init();
        EXPECT_EQ(door_control.info_type, test.read_as);
        EXPECT_STREQ(door_control.user_name, "Bo Diddley");
        EXPECT_EQ(door_control.time_left, 17);
        EXPECT_EQ(door_control.user_security, 42);
        EXPECT_EQ(door_control.ansi, 0);
        EXPECT_EQ(door_control.bps, 0u);
    }
}

TEST(SimTestKit, TheCallersScreenTakesAnsiAndAvatarCodes) {
    sim::CallerScreen screen;
    screen.feed(
        "\x1b[2J\x1b[3;5H\x1b[1;33;44mGold\x1b[0m plain\r\n\x16\x01\x1c\x16\x08\x0a\x02"
        "Av");
    EXPECT_EQ(screen.row_text(3).substr(4, 10), "Gold plain");
    EXPECT_EQ(screen.cell(3, 5).attribute, 0x1E);  // bright yellow on blue
    EXPECT_EQ(screen.cell(3, 10).attribute, 0x07);
    EXPECT_EQ(screen.cell(10, 2).character, 'A');
    EXPECT_EQ(screen.cell(10, 2).attribute, 0x1C);
    EXPECT_EQ(screen.find_row("Av"), 10);
    // The last row scrolls up at a line feed; a form feed clears.
    screen.feed("\x1b[25;1Hbottom\r\n");
    EXPECT_EQ(screen.find_row("bottom"), 24);
    screen.feed("\f");
    EXPECT_EQ(screen.find_row("bottom"), 0);
    EXPECT_EQ(screen.cursor_row(), 1);
}

TEST(SimTestKit, AScriptedCallerAnswersPromptsOnceTheyShowAndHangsUpWhenDone) {
    sim::reset();
    door_runtime_reset();
    SessionDirectory directory;
    sim::DropFileCaller caller;
    sim::write_drop_file(directory.path(), sim::DropFileKind::door_sys, caller);
    sim::ScriptedCaller script;
    script.when_shown("Your name:", "Zed\r").when_shown("Again?", "n");
    script.start();
    char name[21] = {};
    bool again = true;
    const auto run = [&] {
        door_printf("Your name: ");
        door_input_str(name, 20, ' ', '~');
        again = door_yes_no("Again?", true);
        door_get_key(1);  // nothing more comes: the caller's patience runs out
    };
    try {
        run();
        ADD_FAILURE() << "the session did not end";
    } catch (const sim::ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, errorlevel::carrier_lost);
    }
    EXPECT_STREQ(name, "Zed");
    EXPECT_FALSE(again);
    EXPECT_EQ(script.steps_left(), 0u);
    EXPECT_EQ(script.screen().row_text(1).substr(0, 14), "Your name: Zed");
}

}  // namespace
