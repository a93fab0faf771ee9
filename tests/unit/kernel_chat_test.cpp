// Sysop chat: word wrap, backspace, the colour of each side, hooks and events, time not charged.
#include <array>
#include <string>
#include <vector>

#include "door/console/console.hpp"
#include "tests/unit/kernel_fixture.hpp"

using namespace kernel_test;

namespace {

// Drives the sysop chat from outside and checks what each side sees. A test queues its input as
// steps of a WaitScript; run_chat then presses the chat key and makes one kernel pass, and the
// whole chat runs inside that call, with each wait running the next step. Afterwards the test
// reads the bytes sent to the caller, the local screen and door_control. start_session has to come
// before the hooks and the script are set, because it resets the simulated machine and the record.
const std::string chat_start = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
const std::string chat_end = "\n\rChat mode ended.\n\r\n\r";

// What went to the caller between the start and the end texts.
std::string chat_text() {
    // The end text is searched for only after the start text. If the chat has no end text,
    // everything up to the last byte sent is returned, so a failed test still prints what the
    // caller got.
    const size_t start = sent().find(chat_start);
    if (start == std::string::npos) return "<no chat start>";
    const size_t from = start + chat_start.size();
    const size_t end = sent().find(chat_end, from);
    return sent().substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Presses the chat key and runs the pass that sees it; the chat runs inside it.
void run_chat(WaitScript& script) {
    // The script has to be in place before the pass, since door_kernel returns only when the chat
    // is over. The installed callback keeps a pointer to the script, which must therefore outlive
    // the pass.
    script.install();
    press(key::alt_c);
    door_kernel();
}

std::string repeat(char c, size_t count) { return std::string(count, c); }

// Finds text on rows 1 to 23 of the local screen: {column, row}, 1-based, or {0, 0}.
std::pair<int, int> find_on_screen(std::string_view text) {
    // Rows 24 and 25 hold the status lines and are left out. The +1 turns the string index into a
    // screen column, so text at index 0 is reported as column 1.
    for (int row = 1; row <= 23; ++row) {
        const size_t at = sim::screen_row(row).find(text);
        if (at != std::string::npos) return {int(at) + 1, row};
    }
    return {0, 0};
}

}  // namespace

struct ChatLineCase {
    const char* name;
    std::string typed;     // by the caller, in one burst
    std::string expected;  // part of what the caller gets back
    // When false, the output must hold no backspace at all. Rows where the caller types a
    // backspace himself set it to true even if no word is moved.
    bool moves_a_word;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChatLineCase. Failures then show the case name instead of raw bytes.
void PrintTo(const ChatLineCase& c, std::ostream* out) { *out << c.name; }

class KernelChatLine : public testing::TestWithParam<ChatLineCase> {};

TEST_P(KernelChatLine, WrapsAtColumn75) {
    const ChatLineCase& c = GetParam();
    start_session({.remote = true});
    WaitScript script;
    // The whole text arrives during one wait. With the step used up, the next wait presses Escape
    // and ends the chat.
    script.steps.push_back([&] { caller_types(c.typed); });
    run_chat(script);
    const std::string text = chat_text();
    EXPECT_NE(text.find(c.expected), std::string::npos) << testing::PrintToString(text);
    if (!c.moves_a_word) {
        EXPECT_EQ(text.find('\b'), std::string::npos) << testing::PrintToString(text);
    }
}

// The 76th character of a line triggers the wrap. In the first case 73 letters, a blank and "he"
// make 76, so "he" is rubbed out with two backspaces and two blanks and sent again on the new
// line. That line then holds "hello " and 69 x, which is 75, and the y fills it; the word is now
// 70 long, and a word of 70 stays where it is while one of 69 moves. In the column 0 case, a
// column gone to -1 would make the wrap come one character late.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelChatLine,
    testing::Values(
        ChatLineCase{"partial_word_moves_and_the_line_goes_on_from_its_length",
                     repeat('a', 73) + " hello " + repeat('x', 69) + "yz",
                     repeat('a', 73) + " he\b\b  \n\rhello " + repeat('x', 69) + "y\n\rz", true},
        ChatLineCase{"word_of_69_moves", "abcdef " + repeat('w', 69) + "z",
                     "abcdef " + repeat('w', 69) + repeat('\b', 69) + repeat(' ', 69) + "\n\r" + repeat('w', 69) + "z",
                     true},
        ChatLineCase{"word_of_70_stays", "abcde " + repeat('w', 70) + "z", "abcde " + repeat('w', 70) + "\n\rz", false},
        ChatLineCase{"blank_as_76th_character", repeat('a', 75) + " z", repeat('a', 75) + " \n\rz", false},
        ChatLineCase{"backspace_at_column_0_keeps_the_column", "\b" + repeat('a', 74) + " bc",
                     "\b \b" + repeat('a', 74) + " b\b \n\rbc", true},
        ChatLineCase{"enter_starts_a_new_line", "ab\rcd\bx", "ab\n\rcd\b \bx", true},
        ChatLineCase{"delete_and_high_characters_are_echoed", "\x7f\xe9\xff", "\x7f\xe9\xff", false}),
    [](const testing::TestParamInfo<ChatLineCase>& info) { return std::string(info.param.name); });

TEST(KernelChat, EachSideTypesInItsOwnColourAndF2ShowsAsItsScanCode) {
    start_session({.remote = true});
    WaitScript script;
    script.steps.push_back([] { press(0x0231); });  // the sysop's '1'
    script.steps.push_back([] { caller_types("2"); });
    script.steps.push_back([] { press(key::f2); });  // 0 (ignored), then 0x3C '<'
    script.steps.push_back([] { caller_types("3"); });
    // The screen as it stands in the chat, before the chat ends and gives the door's screen back.
    std::pair<int, int> at{0, 0};
    std::array<uint8_t, 4> attributes{};
    script.steps.push_back([&] {
        at = find_on_screen("12<3");
        for (int i = 0; i < 4 && at.second != 0; ++i)
            attributes[size_t(i)] = sim::screen_attribute(at.first + i, at.second);
    });
    run_chat(script);

    ASSERT_NE(at.second, 0) << "the typed characters on the local screen";
    EXPECT_EQ(attributes, (std::array<uint8_t, 4>{0x0C, 0x0F, 0x0C, 0x0F}));
    EXPECT_NE(chat_text().find('<'), std::string::npos);
    EXPECT_EQ(chat_text().find('\0'), std::string::npos) << "the 0 of the function key is not echoed";
}

TEST(KernelChat, TheScreenTheChatWroteOverIsGivenBackToBothSides) {
    start_session({.remote = true});
    door_set_attrib(0x1E);
    door_set_cursor(5, 10);
    door_printf("under the chat");
    door_set_cursor(13, 5);
    std::vector<std::string> rows_before;
    for (int row = 1; row <= 23; ++row) rows_before.push_back(sim::screen_row(row));
    WaitScript script;
    script.steps.push_back([] { caller_types("hello over the wall"); });
    run_chat(script);

    for (int row = 1; row <= 23; ++row) EXPECT_EQ(sim::screen_row(row), rows_before[size_t(row - 1)]) << row;
    EXPECT_EQ(sim::screen_attribute(10, 5), 0x1E);
    // The caller is sent the same rows after the chat's end, and the cursor goes back where it stood.
    const size_t end = sent().find(chat_end);
    ASSERT_NE(end, std::string::npos);
    const std::string after = sent().substr(end + chat_end.size());
    EXPECT_NE(after.find("\x1b[5;1H"), std::string::npos);
    EXPECT_NE(after.find("under the chat"), std::string::npos);
    EXPECT_EQ(after.find("hello over the wall"), std::string::npos);
    EXPECT_NE(after.rfind("\x1b[13;5H"), std::string::npos);
    EXPECT_EQ(console::state().cursor_row + 1, 13);
}

// A caller without ANSI or AVATAR: nothing can be painted again, but the line the cursor was on comes
// back on a line of its own, the cursor in its column.
TEST(KernelChat, ACallerWithoutCursorControlGetsTheCursorsLineAgain) {
    struct Case {
        const char* name;
        std::string before;    // what the door had written before the chat
        std::string expected;  // what follows the chat's end
    };
    const std::vector<Case> cases = {
        {"a prompt with the cursor after its blank", "Scrawl? [Y]es [N]o: ", "\r\nScrawl? [Y]es [N]o: "},
        {"a line with the cursor inside it", "first\r\nbefore\b\b", "\r\nbefore\b\b"},
        {"an empty line", "first\r\n", "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_session({.remote = true});
        door_control.ansi = 0;
        door_disp(c.before.data(), uint16_t(c.before.size()), true);
        WaitScript script;
        script.steps.push_back([] { caller_types("hello"); });
        run_chat(script);
        const size_t end = sent().find(chat_end);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(sent().substr(end + chat_end.size()), c.expected);
    }
}

TEST(KernelChat, TheAttributeInForceBeforeTheChatComesBack) {
    for (int16_t before : {int16_t(0x1E), int16_t(0x8E)}) {
        start_session({.remote = true});
        door_set_attrib(before);
        WaitScript script;
        run_chat(script);
        EXPECT_EQ(door_control.current_attrib, before);
        EXPECT_EQ(console::state().attribute, before) << "the local console's attribute";
    }
    // Nothing sent before the chat: the sysop's colour does not stay, the screen given back ends in the
    // plain attribute of its blank rows, on both sides.
    start_session({.remote = true});
    WaitScript script;
    run_chat(script);
    EXPECT_EQ(door_control.current_attrib, 0x07);
}

namespace {
std::vector<std::string> chat_log;
void log_event(int16_t event) { chat_log.push_back("event " + std::to_string(event)); }
void log_before_chat() {
    chat_log.push_back(hotkeys_state().in_hook ? "before (in hook)" : "before");
    chat_log.push_back("status " + sim::screen_row(25).substr(56, 11));
}
void log_after_chat() { chat_log.push_back(hotkeys_state().in_hook ? "after (in hook)" : "after"); }
void end_chat_in_hook() { door_control.chat_active = 0; }
}  // namespace

TEST(KernelChat, HooksAndEventsComeInOrderAndTheWishToChatIsFulfilled) {
    start_session({.remote = true});
    door_control.wants_chat = 1;
    door_control.status_redraw = 1;
    door_kernel();
    ASSERT_EQ(sim::screen_row(25).substr(56, 11), "[Want-Chat]");
    chat_log.clear();
    door_control.event_hook = log_event;
    door_control.before_chat_hook = log_before_chat;
    door_control.after_chat_hook = log_after_chat;
    WaitScript script;
    script.steps.push_back([] { chat_log.push_back("chatting"); });
    run_chat(script);

    EXPECT_EQ(chat_log, (std::vector<std::string>{"before (in hook)", "status            ", "event 9", "chatting",
                                                  "after (in hook)", "event 10"}));
    EXPECT_EQ(door_control.wants_chat, 0);
    EXPECT_FALSE(hotkeys_state().in_hook);
    EXPECT_EQ(door_control.chat_active, 0);
    EXPECT_NE(sent().find(chat_end), std::string::npos);
}

TEST(KernelChat, ABeforeHookThatEndsTheChatSendsNothing) {
    start_session({.remote = true});
    door_control.before_chat_hook = end_chat_in_hook;
    chat_log.clear();
    door_control.event_hook = log_event;
    WaitScript script;
    run_chat(script);
    EXPECT_EQ(sent().find(chat_start), std::string::npos);
    EXPECT_EQ(sent().find(chat_end), std::string::npos);
    EXPECT_TRUE(chat_log.empty());
    // No wait took place, so the script did not have to press its Escape: the chat was over before
    // its loop began.
    EXPECT_EQ(script.releases_after_end, 0);
}

namespace {
// Set by the test before the chat, because the hook takes no arguments.
int chat_presses_in_hook = 0;
void press_chat_key_in_hook() {
    for (int press_number = 0; press_number < chat_presses_in_hook; ++press_number) {
        press(key::alt_c);
        door_kernel();  // a nested pass sees the key while the hook runs
    }
}
}  // namespace

TEST(KernelChat, ChatKeyPressedDuringAHookActsWhenTheHookReturnsAndTwoPressesCancel) {
    start_session({.remote = true});
    chat_presses_in_hook = 1;
    door_control.before_chat_hook = press_chat_key_in_hook;
    WaitScript script;
    run_chat(script);
    EXPECT_EQ(hotkeys_state().deferred_keys, 0);
    EXPECT_NE(sent().find(chat_start), std::string::npos);
    EXPECT_NE(sent().find(chat_end), std::string::npos);
    EXPECT_EQ(script.releases_after_end, 0) << "the deferred press ended the chat, not an Escape";

    start_session({.remote = true});
    chat_presses_in_hook = 2;
    door_control.before_chat_hook = press_chat_key_in_hook;
    WaitScript second;
    run_chat(second);
    EXPECT_EQ(hotkeys_state().deferred_keys, 0);
    EXPECT_EQ(second.releases_after_end, 1) << "the chat went on until the Escape";
}

TEST(KernelChat, TenMinutesOfChatTakeNothingOffTheCallersTime) {
    start_session({.time_left = 30});
    WaitScript script;
    // Six steps of 100 seconds make the 600 seconds checked below. A key in each step keeps the
    // idle time well under the 191 seconds that the inactivity test starts with.
    for (int step = 0; step < 6; ++step)
        script.steps.push_back([] {
            sim::advance_seconds(100);
            press(0x342E);  // the sysop types '.', which keeps the caller from timing out
        });
    script.steps.push_back([] { press(key::alt_c); });  // the chat key again ends the chat
    run_chat(script);
    EXPECT_EQ(script.releases_after_end, 0);
    EXPECT_EQ(machine().clock.seconds, start_time() + 600);
    EXPECT_EQ(door_control.time_left, 30);
    // A further pass at the same moment would take off the ten minutes if the chat had left the
    // minute count at its old starting point.
    door_kernel();
    EXPECT_EQ(door_control.time_left, 30);
    sim::advance_seconds(60);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 29) << "the minutes run again after the chat";
}

namespace {
void sysop_types_right_after_chat() { press(0x1071); }  // 'q', read by the pass that started the chat
}  // namespace

TEST(KernelChat, KeysReadAfterALongChatAreActivityOfThatMoment) {
    start_session();
    door_control.after_chat_hook = sysop_types_right_after_chat;
    WaitScript script;
    for (int step = 0; step < 6; ++step)
        script.steps.push_back([] {
            sim::advance_seconds(100);
            press(0x342E);
        });
    run_chat(script);
    // The pass began at start_time() but read the 'q' 600 seconds later. A time noted at the start
    // of the pass would make the caller look ten minutes idle to the next one.
    EXPECT_EQ(door_control.last_activity, start_time() + 600);
    EXPECT_EQ(exit_code_of([] { door_kernel(); }), -1) << "the caller is not dropped for the chat's length";
}

TEST(KernelChat, NobodyTypingInChatIsWarnedAndDroppedAsAtAnyOtherTime) {
    start_session({.remote = true});
    WaitScript script;
    // Idle time goes to 191 and then to 201 seconds. Had the chat outlasted both steps, the
    // script's Escape would have ended it and the exit code would be -1 instead of 4.
    script.steps.push_back([] { sim::advance_seconds(191); });
    script.steps.push_back([] { sim::advance_seconds(10); });
    EXPECT_EQ(exit_code_of([&] { run_chat(script); }), 4);
    EXPECT_NE(sent().find("WARNING: Inactivity timeout"), std::string::npos);
    EXPECT_NE(sent().find("Maximum user inactivity time has elapsed"), std::string::npos);
}
