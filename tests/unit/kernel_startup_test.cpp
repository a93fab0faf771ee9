// The second stage of start-up and multitasker detection.
#include <cstring>
#include <string>

#include "door/console/console.hpp"
#include "door/serial/multitasker.hpp"
#include "tests/unit/kernel_fixture.hpp"

using namespace kernel_test;

// Fills some settings with values that are not the defaults, runs the second stage and sees which
// survive. The timeout, the warning time, the screen flag and the current attribute are
// overwritten; the chat colour and the time left are kept.
TEST(KernelSecondStage, SettingsGetTheirDefaultsAndOnlySomeKeepWhatTheApplicationSet) {
    // The session is prepared by hand and not by start_session, because the settings must be in
    // place before the second stage runs.
    sim::reset();
    session_state().runtime_started = true;
    DoorControl& dc = door_control;
    dc.inactivity_timeout = 50;
    dc.inactivity_warning = 3;
    dc.clear_local_screen = 0;
    dc.current_attrib = 0x1F;
    dc.chat_user_colour = 0x0A;
    dc.time_left = 45;
    // A speed of 0 makes this a local session, which is why no line may be opened below.
    dc.bps = 0;
    ASSERT_TRUE(key_queue_allocate());
    door_second_stage();

    EXPECT_EQ(dc.attrib_char, '@');
    EXPECT_EQ(dc.colour_delimiter, '`');
    EXPECT_EQ(dc.inactivity_timeout, 200);
    EXPECT_EQ(dc.inactivity_warning, 10);
    EXPECT_EQ(dc.current_attrib, -1);
    EXPECT_EQ(dc.clear_local_screen, 1);
    EXPECT_EQ(dc.chat_sysop_colour, 0x0C);
    EXPECT_EQ(dc.chat_user_colour, 0x0A) << "set before start-up: kept";
    EXPECT_STREQ(dc.sysop_name, "Sysop");
    EXPECT_EQ(session_state().time_left_at_start, 45);
    EXPECT_EQ(session_state().session_bps, 0u);
    EXPECT_EQ(dc.last_activity, start_time());
    EXPECT_EQ(pass_state().next_minute, start_time() + 60);
    // The refresh runs once this second is past, so the first one comes at the start + 4.
    EXPECT_EQ(status_line_state().next_status_update, start_time() + 3);
    EXPECT_EQ(dc.status_enabled, 1);
    EXPECT_TRUE(kernel_state().status_enabled_seen);
    EXPECT_EQ(dc.status_personality, &status_standard_personality);
    EXPECT_EQ(dc.key_hangup, key::alt_h);
    // The index is the number of the page that the key selects: F10 leads to page 8, which removes
    // the status line.
    EXPECT_EQ(dc.key_status_page[8], key::f10);
    EXPECT_EQ(machine().line.init_count, 0) << "a local session opens no line";
    EXPECT_EQ(machine().exit_handlers.size(), 1u);
    EXPECT_EQ(status_line_state().status_page, 0);
}

TEST(KernelSecondStage, ASysopNameFromTheDropFileStays) {
    start_session();
    std::strcpy(door_control.sysop_name, "Gate Keeper");
    // start_session has been through this stage already, so this is its second run. It must keep a
    // name that is not empty and must not add the exit handler again.
    door_second_stage();
    EXPECT_STREQ(door_control.sysop_name, "Gate Keeper");
    EXPECT_EQ(machine().exit_handlers.size(), 1u) << "the exit handler goes on the list once per run";
}

TEST(KernelSecondStage, DefaultTextsAreExact) {
    start_session();
    const DoorControl& dc = door_control;
    // Long runs of blanks are written as counts so that the columns can be checked: in the first
    // row 69 blanks put "[Node:" at column 70, and 6 + 5 more characters fill the row to 80. In
    // the second, 22 characters and 47 blanks put "[F9]" at column 70 as well.
    const std::pair<const char*, std::string> texts[] = {
        {dc.text_shell_wait, "\n\rPlease wait a moment...\n\r"},
        {dc.text_shell_back, "\n\r...Thanks for waiting\n\r\n\r"},
        {dc.text_help_line, "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          "},
        {dc.text_chat_start, "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r"},
        {dc.text_chat_end, "\n\rChat mode ended.\n\r\n\r"},
        {dc.text_inactivity_drop, "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r"},
        {dc.text_inactivity_warning,
         "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r"},
        {dc.text_time_warning, "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r"},
        {dc.text_time_up, "\n\rSorry, you have used up of your time for this session.\n\r\n\r"},
        {dc.text_status_minutes, "%d mins   "},
        {dc.text_status_sysop_next, "[SN] "},
        {dc.text_status_keyboard, "[Keyboard]"},
        {dc.text_status_want_chat, "[Want-Chat]"},
        {dc.text_status_row1, std::string(69, ' ') + "[Node:" + std::string(5, ' ')},
        {dc.text_status_caller, "%s of %s at %u BPS"},
        {dc.text_status_row2, "Security:        Time:" + std::string(47, ' ') + "[F9]=Help "},
        {dc.text_terminating_call, "Terminating Call"},
    };
    for (const auto& [text, expected] : texts) {
        // An ASSERT, because building a std::string from a null pointer in the next check would be
        // undefined.
        ASSERT_NE(text, nullptr) << expected;
        EXPECT_EQ(std::string(text), expected);
    }
}

// The clearing sequence must be the very first thing sent, ahead of any other output of start-up.
TEST(KernelSecondStage, RemoteSessionOpensTheLineAndARipCallerGetsAClearedScreenFirst) {
    sim::reset();
    session_state().runtime_started = true;
    // A speed other than 0 makes the session remote, so the second stage opens the line.
    door_control.bps = 19200;
    door_control.time_left = 20;
    door_control.rip = 1;
    ASSERT_TRUE(key_queue_allocate());
    door_second_stage();
    EXPECT_EQ(session_state().session_bps, 19200u);
    EXPECT_TRUE(machine().line.open);
    // rfind with start 0 looks at the beginning only, so the result 0 means that the text sent
    // starts with this sequence.
    EXPECT_EQ(sent().rfind("!|*", 0), 0u) << testing::PrintToString(sent());
}

TEST(KernelMultitasker, DetectionFollowsTheAnswersInOrderAndPicksTheReleaseCall) {
    struct Case {
        uint8_t dos_major, desqview, windows;
        MultitaskerKind kind;
        platform::ReleaseCall call;
    };
    using platform::ReleaseCall;
    // DESQview wins over both others, and OS/2 wins over Windows, as the rows with two answers
    // show. DOS major 20 means OS/2, while 9 does not. A DESQview answer of 0xFF means absent, but
    // 0x00 means present; for Windows both 0x00 and 0x80 mean absent. OS/2 gets the same release
    // call as no multitasker at all.
    const Case cases[] = {
        {5, 0xFF, 0x00, MultitaskerKind::none, ReleaseCall::dos_idle},
        {20, 0xFF, 0x00, MultitaskerKind::os2, ReleaseCall::dos_idle},
        {20, 0x01, 0x00, MultitaskerKind::desqview, ReleaseCall::desqview_pause},
        {5, 0xFF, 0x03, MultitaskerKind::windows, ReleaseCall::windows_release},
        {5, 0xFF, 0x80, MultitaskerKind::none, ReleaseCall::dos_idle},
        {20, 0xFF, 0x03, MultitaskerKind::os2, ReleaseCall::dos_idle},
        {5, 0x00, 0x03, MultitaskerKind::desqview, ReleaseCall::desqview_pause},
        {9, 0xFF, 0x00, MultitaskerKind::none, ReleaseCall::dos_idle},
    };
    for (const Case& c : cases) {
        start_session();
        machine().tasking.dos_major = c.dos_major;
        machine().tasking.desqview_answer = c.desqview;
        machine().tasking.windows_answer = c.windows;
        multitasker_detect();
        EXPECT_EQ(multitasker_kind(), c.kind) << int(c.dos_major) << " " << int(c.desqview) << " " << int(c.windows);
        multitasker_release_slice(next_work());
        // An ASSERT, because back() on an empty list would be undefined.
        ASSERT_EQ(machine().tasking.releases.size(), 1u);
        EXPECT_EQ(machine().tasking.releases.back(), c.call);
        EXPECT_EQ(machine().tasking.release_wake_at.back(), start_time() + 4) << "sleeps until the status refresh";
    }
}
