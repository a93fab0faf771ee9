// Sysop hotkeys: the keys that end the session, change the caller's time and flags, and typed keys.
#include <string>
#include <utility>
#include <vector>

#include "door/console/console.hpp"
#include "tests/unit/kernel_fixture.hpp"

using namespace kernel_test;

// Each case opens a remote session, so that there is a line to drop, and runs one pass that must
// end the program. Lock-out and hang-up share exit code 2 and the dropped line. They differ in the
// caller's security, which Alt-L takes from 50 to 0.
TEST(KernelHotkeys, SessionEndingKeysGiveTheirCodesAndHangUpAsTheyShould) {
    struct Case {
        const char* name;
        uint16_t key;
        bool custom;
        int expected_exit;
        bool hangs_up;
        int16_t security_after;
    };
    const Case cases[] = {
        {"Alt-H", key::alt_h, false, 2, true, 50},       {"Alt-L", key::alt_l, false, 2, true, 0},
        {"Alt-D", key::alt_d, false, 5, false, 50},      {"Alt-H custom", key::alt_h, true, 21, true, 50},
        {"Alt-L custom", key::alt_l, true, 21, true, 0}, {"Alt-D custom", key::alt_d, true, 25, false, 50},
    };
    for (const Case& c : cases) {
        start_session({.remote = true});
        // Both custom codes are set in every case, so the flag alone decides. With it clear, Alt-H
        // must give 2 and not 21.
        door_control.errorlevel_custom = c.custom;
        door_control.errorlevel_hangup = 21;
        door_control.errorlevel_drop_to_bbs = 25;
        press(c.key);
        press(key::letter_a);
        EXPECT_EQ(exit_code_of([] { door_kernel(); }), c.expected_exit) << c.name;
        EXPECT_EQ(door_control.user_security, c.security_after) << c.name;
        const auto& dtr = machine().line.dtr_changes;
        // A hang-up shows as a first recorded DTR change of false. The empty check comes first
        // because front() on an empty container is undefined. For Alt-D the expression must be
        // false, so DTR was either left alone or first raised.
        EXPECT_EQ(!dtr.empty() && !dtr.front(), c.hangs_up) << c.name;
        // The program end leaves door_kernel() as an exception, so the busy flag is put back by
        // hand and not left to the interrupted pass.
        pass_state().kernel_busy = false;
    }
}

TEST(KernelHotkeys, TimeKeysStayWithinTheLimitsAndRefreshTheStatusLineAtOnce) {
    struct Case {
        int16_t before;
        uint16_t key;
        int16_t after;
    };
    // Both ends of the range are tried at the limit, where the key must change nothing: 1440 stays
    // 1440 and 0 stays 0. The other two cases move by one minute, and 1439 shows that the upper
    // limit itself can be reached.
    const Case cases[] = {{1440, key::up, 1440}, {1439, key::up, 1440}, {0, key::down, 0}, {5, key::down, 4}};
    for (const Case& c : cases) {
        start_session();
        door_control.option_flags = door_option::no_time_limit;  // 0 minutes left would end the session
        door_control.time_left = c.before;
        press(c.key);
        door_kernel();
        EXPECT_EQ(door_control.time_left, c.after) << c.before;
        const std::string minutes = std::to_string(c.after) + " mins";
        // Only as many characters as the expected text has are compared, starting at column 24
        // (offset 23). For 4 minutes that is the six characters of "4 mins". The text must be
        // there after the same pass that took the key.
        EXPECT_EQ(sim::screen_row(25).substr(23, minutes.size()), minutes) << c.before;
        EXPECT_FALSE(key_queue_pending()) << "arrows taken by the sysop never reach the door";
    }
}

// Two presses wait, but one pass may take only the first: 30 becomes 31, and the second stays in
// the machine's keyboard buffer until the next pass makes it 32. The buffer checked here holds raw
// BIOS codes and is separate from the door's own key queue.
TEST(KernelHotkeys, AFlagChangingKeyEndsTheKeyLoopOfThatPass) {
    start_session();
    press(key::up);
    press(key::up);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 31);
    EXPECT_EQ(machine().keys.size(), 1u);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 32);
}

TEST(KernelHotkeys, AltNTogglesSysopNextOnTheStatusLine) {
    start_session();
    press(key::alt_n);
    door_kernel();
    EXPECT_EQ(door_control.sysop_next, 1);
    EXPECT_EQ(sim::screen_row(25).substr(34, 5), "[SN] ");
    press(key::alt_n);
    door_kernel();
    EXPECT_EQ(door_control.sysop_next, 0);
    // Five blanks, as wide as "[SN] ", show that switching the flag off wipes the old tag from the
    // row.
    EXPECT_EQ(sim::screen_row(25).substr(34, 5), "     ");
}

TEST(KernelHotkeys, AltKDropsTheCallersBytesWhichStillCountAsActivity) {
    start_session({.remote = true});
    press(key::alt_k);
    door_kernel();
    EXPECT_EQ(door_control.user_keyboard_on, 0);
    EXPECT_EQ(sim::screen_row(24).substr(57, 10), "[Keyboard]");
    // screen_attribute takes the column first and the row second, both 1-based. Column 58 is
    // therefore the "[" found at offset 57 of the row text above.
    EXPECT_EQ(sim::screen_attribute(58, 24), 0xF0);

    // The caller's bytes arrive 190 s in and must move last_activity although they are thrown
    // away. The pass 150 s later would see 340 s of silence if they had not counted. This tells
    // the two apart as long as the timeout lies between 150 s and 340 s.
    sim::advance_seconds(190);
    caller_types("lost");
    door_kernel();
    EXPECT_FALSE(key_queue_pending());
    EXPECT_EQ(door_control.last_activity, start_time() + 190);
    sim::advance_seconds(150);  // 340 s since the Alt-K, 150 s since the caller's bytes
    EXPECT_EQ(exit_code_of([] { door_kernel(); }), -1);

    // The same key switches the caller's keyboard back on and blanks the ten columns of the tag.
    // The first key taken afterwards must be 'o', which also shows that nothing of "lost" was kept
    // for later.
    press(key::alt_k);
    door_kernel();
    EXPECT_EQ(door_control.user_keyboard_on, 1);
    EXPECT_EQ(sim::screen_row(24).substr(57, 10), std::string(10, ' '));
    caller_types("ok");
    door_kernel();
    EXPECT_EQ(key_queue_take(), 'o');
    EXPECT_EQ(key_queue_take(), 'k');
}

TEST(KernelHotkeys, OtherLocalKeysAreTypedIntoTheDoorFromTheLocalSide) {
    struct Case {
        const char* name;
        uint16_t key;
        std::vector<uint8_t> queued;
    };
    // The low byte of the BIOS code decides what is queued. If it is not zero it goes in alone, so
    // 0x1E61 gives 0x61, the letter a. If it is zero, a 0 goes in first and the high byte follows,
    // so F2, 0x3C00, gives 0 and then 0x3C.
    const Case cases[] = {
        {"letter", key::letter_a, {'a'}},
        {"F2", key::f2, {0, 0x3C}},
        {"Escape without chat", key::escape, {0x1B}},
        {"Enter", key::enter, {13}},
        {"Left arrow", 0x4B00, {0, 0x4B}},
    };
    for (const Case& c : cases) {
        start_session({.remote = true});
        // A byte from the caller passes through first, so the checks for a local source follow a
        // key from the other side.
        caller_types("r");
        door_kernel();
        EXPECT_EQ(key_queue_take(), 'r');
        press(c.key);
        door_kernel();
        EXPECT_TRUE(kernel_state().last_key_local) << c.name;
        for (uint8_t expected : c.queued) {
            EXPECT_EQ(key_queue_take(), expected) << c.name;
            // The source is checked after each take, so both bytes of an extended key must be
            // marked as local.
            EXPECT_EQ(door_control.last_key_source, key_source_local) << c.name;
        }
        EXPECT_FALSE(key_queue_pending()) << c.name;
    }
}

namespace {
// This list outlives a single test, so a test that installs the hook must clear it first.
std::vector<uint16_t> hooked_keys;
void record_local_key(uint16_t key) { hooked_keys.push_back(key); }

int custom_handler_calls = 0;
void custom_handler() { ++custom_handler_calls; }
std::vector<int8_t> personality_codes;
// Notes each code and passes it on to the standard personality, so the status line is still
// handled while the test listens.
void recording_personality(int8_t code) {
    personality_codes.push_back(code);
    status_standard_personality(code);
}
}  // namespace

TEST(KernelHotkeys, LocalKeyHookSeesTypedKeysAndOption0x20KeepsThemOutOfTheQueue) {
    start_session();
    hooked_keys.clear();
    door_control.local_key_hook = record_local_key;
    press(key::letter_a);
    press(key::up);  // a sysop key: not told to the hook
    door_kernel();
    EXPECT_EQ(key_queue_take(), 'a');

    door_control.option_flags = door_option::no_local_input;
    // The letter typed above has set this mark. It is cleared so that the last check can tell
    // whether F2 sets it again.
    kernel_state().last_key_local = false;
    press(key::f2);
    door_kernel();
    // The hook gets whole BIOS codes, not the bytes that go into the queue. F2 is in the list
    // although the option kept it out of the queue, and the up arrow is missing because it was
    // taken as a sysop key.
    EXPECT_EQ(hooked_keys, (std::vector<uint16_t>{key::letter_a, key::f2}));
    EXPECT_FALSE(key_queue_pending());
    EXPECT_FALSE(kernel_state().last_key_local) << "nothing was put into the queue";
}

TEST(KernelHotkeys, ApplicationHotkeyCallsItsHandlerAndIsConsumed) {
    start_session();
    personality_codes.clear();
    door_control.status_personality = recording_personality;
    constexpr uint16_t alt_q = 0x1000;
    // The pressed key sits in the second slot, behind a different key that has no handler set
    // here. The search must therefore go past a slot that does not match and pick the handler with
    // the same index.
    door_control.custom_key_count = 2;
    door_control.custom_keys[0] = 0x1100;
    door_control.custom_keys[1] = alt_q;
    door_control.custom_key_handlers[1] = custom_handler;
    custom_handler_calls = 0;
    press(alt_q);
    door_kernel();
    EXPECT_EQ(custom_handler_calls, 1);
    EXPECT_EQ(door_control.last_custom_key, alt_q);
    EXPECT_EQ(personality_codes, std::vector<int8_t>{21});
    EXPECT_FALSE(key_queue_pending());

    // A count past the 16 slots reads no further than them; an unbound key is typed as usual.
    door_control.custom_key_count = 100;
    // 0x1200 is in neither filled slot, so it must come out as an ordinary extended key: 0, then
    // 0x12.
    press(0x1200);
    door_kernel();
    EXPECT_EQ(key_queue_take(), 0);
    EXPECT_EQ(key_queue_take(), 0x12);
}

TEST(KernelHotkeys, StatusKeysDoNothingWhileTheStatusLineIsDisabled) {
    start_session();
    door_control.status_enabled = 0;
    // This pass runs with the status line already disabled, so the row saved next holds whatever
    // that change leaves behind. Later differences can then come only from the keys.
    door_kernel();
    const std::string row24 = sim::screen_row(24);
    for (uint16_t k : {key::f10, key::f9, key::f1}) press(k);
    door_kernel();
    EXPECT_EQ(status_line_state().status_page, 0);
    EXPECT_EQ(sim::screen_row(24), row24);
    EXPECT_FALSE(key_queue_pending()) << "status keys are consumed, not typed";
}

namespace {
// The event hook, both shell hooks and the simulated program write to this one list, so a single
// comparison checks their order. The entries also record the kernel's flags as they stood at the
// moment of each call.
std::vector<std::string> shell_log;
void log_event(int16_t event) { shell_log.push_back("event " + std::to_string(event)); }
void log_before_shell() { shell_log.push_back(hotkeys_state().in_hook ? "before (in hook)" : "before"); }
void log_after_shell() { shell_log.push_back(hotkeys_state().in_hook ? "after (in hook)" : "after"); }
}  // namespace

TEST(KernelHotkeys, ShellKeyRunsTheInterpreterBetweenHooksAndTextsAndGivesTheScreenBack) {
    start_session({.remote = true});
    machine().environment["COMSPEC"] = "/bin/sh";
    machine().programs.files["/bin/sh"] = platform::ProgramFile::executable;
    door_control.event_hook = log_event;
    shell_log.clear();
    door_control.before_shell_hook = log_before_shell;
    door_control.after_shell_hook = log_after_shell;
    machine().programs.during_run = [] {
        shell_log.push_back(hotkeys_state().sysop_shell_active ? "run (active)" : "run");
    };
    // door_set_cursor takes the row first, so the text starts at row 5, column 10. The later move
    // to row 23, column 15 sets the place the cursor must return to after the shell.
    door_set_cursor(5, 10);
    door_printf("`bright cyan on blue`wall text");
    door_set_cursor(23, 15);
    const std::string row5 = sim::screen_row(5);
    const uint8_t colour = sim::screen_attribute(10, 5);
    const size_t sent_before = sent().size();
    press(key::alt_j);
    door_kernel();

    EXPECT_EQ(shell_log,
              (std::vector<std::string>{"event 6", "before (in hook)", "run (active)", "after (in hook)", "event 7"}));
    EXPECT_FALSE(hotkeys_state().in_hook);
    EXPECT_FALSE(hotkeys_state().sysop_shell_active);
    ASSERT_EQ(machine().programs.runs.size(), 1u);
    EXPECT_EQ(machine().programs.runs[0].path, "/bin/sh");
    EXPECT_EQ(machine().programs.runs[0].arguments, std::vector<std::string>{"/bin/sh"});
    const size_t wait_at = sent().find("\n\rPlease wait a moment...\n\r", sent_before);
    ASSERT_NE(wait_at, std::string::npos);
    // The search starts at the waiting text, so the thanks must come after it and not merely be
    // somewhere in the output.
    const size_t back_at = sent().find("\n\r...Thanks for waiting\n\r\n\r", wait_at);
    ASSERT_NE(back_at, std::string::npos);
    EXPECT_EQ(sent().find("not run"), std::string::npos);
    // Both screens get the wall back: the local cells as they were, the caller's painted again.
    EXPECT_EQ(sim::screen_row(5), row5);
    EXPECT_EQ(sim::screen_attribute(10, 5), colour);
    EXPECT_EQ(sim::screen_row(23).find("Thanks"), std::string::npos);
    const std::string repaint = sent().substr(back_at);
    EXPECT_NE(repaint.find("\x1b[5;1H"), std::string::npos);
    EXPECT_NE(repaint.find("wall text"), std::string::npos);
    // The escape sequence is 8 characters long, so it must be the very last thing sent. The thanks
    // text at the start of repaint is longer than that, so the subtraction cannot go below zero.
    EXPECT_EQ(repaint.substr(repaint.size() - 8), "\x1b[23;15H") << "the cursor goes back where it was";
    EXPECT_FALSE(key_queue_pending());
}

TEST(KernelHotkeys, ShellKeyTakesComspecThenShellThenTheStandardInterpreter) {
    struct Case {
        const char* comspec;
        const char* shell;
        const char* program;
    };
    // COMSPEC wins over SHELL, and /bin/sh is used when neither is set.
    const Case cases[] = {
        {"/bbs/comspec", "/bin/bash", "/bbs/comspec"},
        {nullptr, "/bin/bash", "/bin/bash"},
        {"", "/bin/bash", "/bin/bash"},
        {nullptr, nullptr, "/bin/sh"},
    };
    for (const Case& c : cases) {
        start_session();
        // All three programs can be run in each case, so only the environment decides which one
        // starts.
        for (const char* program : {"/bbs/comspec", "/bin/bash", "/bin/sh"})
            machine().programs.files[program] = platform::ProgramFile::executable;
        if (c.comspec != nullptr) machine().environment["COMSPEC"] = c.comspec;
        if (c.shell != nullptr) machine().environment["SHELL"] = c.shell;
        press(key::alt_j);
        door_kernel();
        // An ASSERT leaves the test on failure, which keeps the next line from indexing an empty
        // list.
        ASSERT_EQ(machine().programs.runs.size(), 1u) << c.program;
        EXPECT_EQ(machine().programs.runs[0].path, c.program);
    }
}

// The path is not among the simulated files, so the start fails after the caller has been told to
// wait. The caller must still get the closing text, while the reason appears on local row 23.
TEST(KernelHotkeys, AShellThatCannotRunIsToldToTheSysopOnly) {
    start_session({.remote = true});
    machine().environment["COMSPEC"] = "/nowhere/cmd";
    press(key::alt_j);
    door_kernel();
    EXPECT_NE(sent().find("Please wait a moment..."), std::string::npos);
    EXPECT_NE(sent().find("...Thanks for waiting"), std::string::npos);
    EXPECT_EQ(sent().find("not run"), std::string::npos) << "the note is for the sysop only";
    const std::string note = "Shell /nowhere/cmd not run: No such file or directory";
    EXPECT_EQ(sim::screen_row(23).substr(0, note.size()), note);
    EXPECT_TRUE(machine().programs.runs.empty());
}

// /bin/sh could be run here, so the lack of a terminal is the only obstacle. Unlike a shell that
// fails to start, this is noticed before anything is announced: no event is reported and no
// waiting text is sent.
TEST(KernelHotkeys, AHeadlessNodeHasNoShellAndTheCallerIsNotToldToWait) {
    start_session({.remote = true});
    machine().programs.terminal = false;
    machine().programs.files["/bin/sh"] = platform::ProgramFile::executable;
    door_control.event_hook = log_event;
    shell_log.clear();
    const size_t sent_before = sent().size();
    press(key::alt_j);
    door_kernel();
    EXPECT_TRUE(machine().programs.runs.empty());
    EXPECT_TRUE(shell_log.empty());
    EXPECT_EQ(sent().find("Please wait", sent_before), std::string::npos);
    const std::string note = "No shell: this node's console has no terminal to run one on";
    EXPECT_EQ(sim::screen_row(23).substr(0, note.size()), note);
    EXPECT_FALSE(key_queue_pending());
}

TEST(KernelHotkeys, NoByteFromTheCallerReachesTheShellKey) {
    start_session({.remote = true});
    machine().programs.files["/bin/sh"] = platform::ProgramFile::executable;
    // What terminals send for Alt-J, and the BIOS code's two bytes.
    caller_types("\x1bj\x1bJ");
    // The two bytes are added singly because a string literal holding a zero byte would end there
    // when turned into a string_view. Low byte first, they make 0x2400, the code of Alt-J.
    machine().line.received.push_back(0x00);
    machine().line.received.push_back(0x24);
    door_kernel();
    EXPECT_TRUE(machine().programs.runs.empty());
    EXPECT_EQ(sent().find("Please wait"), std::string::npos);
}

TEST(KernelHotkeys, AFlagChangingKeyGoesStraightToTheRefreshAndLeavesTheWatchToTheNextPass) {
    for (uint16_t flag_key : {key::alt_n, key::alt_k, key::up, key::down}) {
        start_session();
        uint8_t* cells = console::state().screen_cells;
        // Each cell takes two bytes, the character first, so row 24, column 1 lies at byte (23 *
        // 80 + 0) * 2 = 3680. Writing there directly changes the screen without the status line
        // code knowing.
        cells[size_t(23 * 80 + 0) * 2] = 'Z';  // row 24, column 1: only a full redraw of page 0 removes it
        door_control.status_redraw = 1;
        press(flag_key);
        door_kernel();
        EXPECT_EQ(sim::screen_row(24)[0], 'Z') << flag_key;
        // The request must survive the pass that took the flag key, or the next pass would have no
        // reason to redraw the row.
        EXPECT_EQ(door_control.status_redraw, 1) << flag_key;
        door_kernel();
        EXPECT_EQ(sim::screen_row(24)[0], 'A') << flag_key << ": redrawn by the following pass";
        EXPECT_EQ(door_control.status_redraw, 0) << flag_key;
    }
    // Any other key leaves the watch in its own pass.
    start_session();
    console::state().screen_cells[size_t(23 * 80 + 0) * 2] = 'Z';
    door_control.status_redraw = 1;
    press(key::letter_a);
    door_kernel();
    EXPECT_EQ(sim::screen_row(24)[0], 'A');
    EXPECT_EQ(door_control.status_redraw, 0);
}

TEST(KernelHotkeys, WhenOneKeyIsBoundTwiceTheEarlierTestDecides) {
    constexpr uint16_t shared = 0x1F00;  // Alt-S, bound to two functions at once
    struct Case {
        const char* name;
        // Pointers to members let one loop bind the shared key to a different pair of functions in
        // each case.
        uint16_t DoorControl::*first;   // the function tested earlier
        uint16_t DoorControl::*second;  // the function tested later
        int expected_exit;
        int16_t time_left_after;
        uint8_t sysop_next_after, keyboard_on_after;
        int16_t security_after;
        int8_t page_after;
    };
    using D = DoorControl;
    // The second function of each row is the first of the next, so the rows chain into one order
    // from hang-up down to less time. Each result shows which function ran: in the first row exit
    // code 2 means hang-up, where 5 would mean the return to the BBS. The two blocks after the
    // loop carry the chain on to the status pages and the application hotkeys.
    const Case cases[] = {
        {"hang-up before return to the BBS", &D::key_hangup, &D::key_drop_to_bbs, 2, 30, 0, 1, 50, 0},
        {"return to the BBS before sysop-next", &D::key_drop_to_bbs, &D::key_sysop_next, 5, 30, 0, 1, 50, 0},
        {"sysop-next before lock-out", &D::key_sysop_next, &D::key_lockout, -1, 30, 1, 1, 50, 0},
        {"lock-out before keyboard off", &D::key_lockout, &D::key_keyboard_off, 2, 30, 0, 1, 0, 0},
        {"keyboard off before more time", &D::key_keyboard_off, &D::key_more_time, -1, 30, 0, 0, 50, 0},
        {"more time before less time", &D::key_more_time, &D::key_less_time, -1, 31, 0, 1, 50, 0},
    };
    for (const Case& c : cases) {
        start_session();
        door_control.*c.first = shared;
        door_control.*c.second = shared;
        press(shared);
        EXPECT_EQ(exit_code_of([] { door_kernel(); }), c.expected_exit) << c.name;
        pass_state().kernel_busy = false;
        EXPECT_EQ(door_control.time_left, c.time_left_after) << c.name;
        EXPECT_EQ(door_control.sysop_next, c.sysop_next_after) << c.name;
        EXPECT_EQ(door_control.user_keyboard_on, c.keyboard_on_after) << c.name;
        EXPECT_EQ(door_control.user_security, c.security_after) << c.name;
        EXPECT_EQ(status_line_state().status_page, c.page_after) << c.name;
        EXPECT_FALSE(key_queue_pending()) << c.name;
    }

    // Less time before the status pages: the time changes, the page does not.
    start_session();
    door_control.key_less_time = shared;
    // If the page were tested first, status_page would become 7 and the time would stay at 30.
    door_control.key_status_page[7] = shared;
    press(shared);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 29);
    EXPECT_EQ(status_line_state().status_page, 0);

    // A status page bound like an application hotkey: the page wins and the handler is not called.
    start_session();
    door_control.key_status_page[7] = shared;
    door_control.custom_key_count = 1;
    door_control.custom_keys[0] = shared;
    door_control.custom_key_handlers[0] = custom_handler;
    custom_handler_calls = 0;
    press(shared);
    door_kernel();
    EXPECT_EQ(status_line_state().status_page, 7);
    EXPECT_EQ(custom_handler_calls, 0);
}

TEST(KernelHotkeys, EscapeEndsARunningChatBeforeTheLaterBindingsAreTried) {
    struct Case {
        const char* name;
        uint16_t DoorControl::*binding;
        bool chat_running;
        int expected_exit;
        uint8_t chat_active_after, sysop_next_after;
    };
    using D = DoorControl;
    // Together the rows place the end of a chat between two bindings. Lock-out is tested later, so
    // Escape clears the chat and the session goes on; without a chat the same key locks the caller
    // out with exit code 2. Sysop-next is tested earlier, so it takes the key and the chat flag
    // stays at 1.
    const Case cases[] = {
        {"Escape bound to lock-out, chat running", &D::key_lockout, true, -1, 0, 0},
        {"Escape bound to lock-out, no chat", &D::key_lockout, false, 2, 0, 0},
        {"Escape bound to sysop-next, chat running", &D::key_sysop_next, true, -1, 1, 1},
    };
    for (const Case& c : cases) {
        start_session();
        door_control.*c.binding = key::escape;
        // The flag alone stands for the chat: the kernel's part is to clear it.
        door_control.chat_active = c.chat_running ? 1 : 0;
        press(key::escape);
        EXPECT_EQ(exit_code_of([] { door_kernel(); }), c.expected_exit) << c.name;
        pass_state().kernel_busy = false;
        EXPECT_EQ(door_control.chat_active, c.chat_active_after) << c.name;
        EXPECT_EQ(door_control.sysop_next, c.sysop_next_after) << c.name;
        EXPECT_FALSE(key_queue_pending()) << c.name;
    }
}
