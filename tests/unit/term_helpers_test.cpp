// Keys by name, and the helpers: the session-keeping wait, art files, the pause and the yes-or-no question.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/unit/term_session.hpp"

namespace {

// Drives key reading, the sleep, art display, the pause and the yes-or-no question against a
// simulated machine. Input goes in as caller bytes on the line or as key codes from the local
// keyboard; results are read from return values, the bytes sent and the cells of the local screen.
// Tests that wait move the clock in the on_release callback, so it has to be installed before the
// call that waits. The callback also throws when a wait goes on too long, which turns a hang into
// a failure.
class TermHelpers : public TermSession {
  protected:
    static void caller_types(const std::string& bytes) {
        // Where char is signed, the cast makes "\x82" arrive as 130 and not as a negative number.
        for (char c : bytes) sim::machine().line.received.push_back(uint8_t(c));
    }
    // Fails the test instead of hanging when a wait never ends.
    static void limit_releases(int most) {
        // The counter lives inside the callback, so each call to limit_releases starts a new
        // allowance; with 200, the 201st release throws. The tick per release lets waits that are
        // measured by the clock run out.
        sim::machine().on_release = [most, count = 0](int32_t) mutable {
            sim::advance_ticks(1);
            if (++count > most) throw std::runtime_error("the door kept waiting");
        };
    }
};

TEST_F(TermHelpers, CallerKeysAndSequencesComeOutByName) {
    struct Case {
        const char* bytes;
        DoorKeyName name;
        // Keys of one byte keep that byte here, even named ones such as Enter; keys that arrive as
        // escape sequences give 0.
        uint8_t character;
    };
    const Case cases[] = {
        {"a", DoorKeyName::character, 'a'},     {"\x82", DoorKeyName::character, 0x82},
        {"\r", DoorKeyName::enter, '\r'},       {"\x7f", DoorKeyName::backspace, 0x7f},
        {"\b", DoorKeyName::backspace, '\b'},   {"\t", DoorKeyName::tab, '\t'},
        {"\x03", DoorKeyName::control, 3},      {"\x1b[A", DoorKeyName::up, 0},
        {"\x1b[B", DoorKeyName::down, 0},       {"\x1b[D", DoorKeyName::left, 0},
        {"\x1b[C", DoorKeyName::right, 0},      {"\x1b[H", DoorKeyName::home, 0},
        {"\x1b[F", DoorKeyName::end, 0},        {"\x1b[5~", DoorKeyName::page_up, 0},
        {"\x1b[6~", DoorKeyName::page_down, 0}, {"\x1b[3~", DoorKeyName::del, 0},
        {"\x1bOP", DoorKeyName::f1, 0},         {"\x1bOS", DoorKeyName::f4, 0},
        {"\x1b[15~", DoorKeyName::f5, 0},       {"\x1b[21~", DoorKeyName::f10, 0},
        {"\x1b[24~", DoorKeyName::f12, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.bytes)));
        // Renewed for each row, so releases spent on one key do not count against the next.
        limit_releases(200);
        caller_types(test.bytes);
        const DoorKey key = door_read_key(1);
        EXPECT_EQ(key.name, test.name);
        EXPECT_EQ(key.character, test.character);
        EXPECT_FALSE(key.local);
        // A byte left over from a sequence would come out as the next row's key.
        EXPECT_FALSE(key_queue_pending()) << "the whole key was taken";
    }
    // Escape alone, once the short wait for the rest of a sequence is over.
    limit_releases(200);
    caller_types("\x1b");
    EXPECT_EQ(door_read_key(1).name, DoorKeyName::escape);
}

TEST_F(TermHelpers, SysopKeysComeOutByNameAndMarkedLocal) {
    // The high byte of a code is the scan code and the low byte the character: 0x1C0D is scan code
    // 0x1C with a carriage return, 0x2C7A is 'z'. A low byte of 0 means the key has no character
    // and is told by its scan code alone.
    const std::pair<uint16_t, DoorKeyName> cases[] = {
        {0x4800, DoorKeyName::up},    {0x4700, DoorKeyName::home},     {0x5100, DoorKeyName::page_down},
        {0x1C0D, DoorKeyName::enter}, {0x011B, DoorKeyName::escape},   {0x2C7A, DoorKeyName::character},
        {0x8600, DoorKeyName::f12},   {0x7700, DoorKeyName::extended},  // Ctrl-Home: no name of its own
    };
    for (auto [code, name] : cases) {
        SCOPED_TRACE(code);
        sim::machine().keys.push_back(code);
        const DoorKey key = door_read_key(1);
        EXPECT_EQ(key.name, name);
        EXPECT_TRUE(key.local);
        // With no name to go by, the scan code is what still identifies the key: the high byte of
        // 0x7700.
        if (name == DoorKeyName::extended) {
            EXPECT_EQ(key.scan_code, 0x77);
        }
    }
    EXPECT_EQ(door_read_key(0).name, DoorKeyName::none);
    EXPECT_EQ(door_key_label(DoorKey{DoorKeyName::page_up}), "PgUp");
    // A control key's label is its code plus 0x40 after a caret: 3 + 0x40 is 'C'.
    EXPECT_EQ(door_key_label(DoorKey{DoorKeyName::control, 3}), "^C");
    EXPECT_EQ(door_key_label(DoorKey{DoorKeyName::character, 'q'}), "q");
}

TEST_F(TermHelpers, SleepLastsItsTimeWithTheKernelRunningAndKeepsTheKeys) {
    int passes_with_a_key = 0;
    sim::machine().on_release = [&](int32_t) {
        sim::advance_ticks(1);
        // The key is typed at one exact tick, which the clock cannot jump over because each
        // release adds just one.
        if (sim::machine().clock.ticks == 100'010) caller_types("k");
        // Looks at the queue without taking the key, so the read after the sleep can still find
        // it.
        if (key_queue_pending()) ++passes_with_a_key;
    };
    const uint32_t start = sim::machine().clock.ticks;
    door_sleep(2000);
    const uint32_t slept = sim::machine().clock.ticks - start;
    // 2 x 18.2 is 36.4 ticks, so the bounds allow for rounding down and for a tick or so of
    // overrun.
    EXPECT_GE(slept, 36u);  // 2 s at 18.2 ticks a second
    EXPECT_LE(slept, 38u);
    EXPECT_GT(passes_with_a_key, 0) << "the kernel took the caller's key while the door slept";
    EXPECT_EQ(door_get_key(0), 'k');
    door_sleep(0);
    door_sleep(-5);
    // Compares the total since the start with the first sleep alone, so a single release in either
    // of the last two calls would show.
    EXPECT_EQ(sim::machine().clock.ticks - start, slept) << "no wait for nothing";
}

TEST_F(TermHelpers, SleepEndsTheSessionWhenTheCarrierGoes) {
    int releases = 0;
    sim::machine().on_release = [&](int32_t) {
        sim::advance_ticks(1);
        if (++releases == 5) sim::machine().line.carrier = false;
        // 60 seconds are about 1,092 ticks, so this stops a sleep that ignores the carrier well
        // before its natural end.
        if (releases > 500) throw std::runtime_error("the door slept on without a caller");
    };
    // The simulated program end is an exception, so a normal return from door_sleep means the
    // session went on.
    try {
        door_sleep(60'000);
        ADD_FAILURE() << "the sleep outlived the caller";
    } catch (const sim::ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, errorlevel::carrier_lost);
    }
    // The carrier drops at the fifth release, which leaves the sleep at most 14 more to notice it.
    EXPECT_LT(releases, 20);
}

// A small art file: a red "HI" at row 2, a forward move, "!" in bright white, the end-of-file mark, and a
// SAUCE record with one comment line.
std::string art_file() {
    // "HI" fills columns 1 and 2 of row 2, the forward move skips 3 and 4, and "!" lands in column
    // 5.
    std::string art = "\x1b[2J\x1b[2;1H\x1b[0;31mHI\x1b[2C\x1b[1;37m!\r\n";
    std::string comment = "COMNT" + std::string(64, 'c');
    std::string sauce = "SAUCE00" + std::string(128 - 7, ' ');
    // Byte 104 of the 128-byte record is its number of comment lines; one line makes the comment
    // block 5 + 64 = 69 bytes.
    sauce[104] = 1;
    return art + "\x1a" + comment + sauce;
}

class TermArt : public TermHelpers {
  protected:
    void SetUp() override {
        TermHelpers::SetUp();
        // The process id in the name keeps test processes running side by side from overwriting
        // each other's file.
        path_ = (std::filesystem::temp_directory_path() / ("term_art_" + std::to_string(::getpid()) + ".ans")).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test opens it. Binary mode keeps the line ends and the 0x1A byte as they are.
        std::ofstream(path_, std::ios::binary) << art_file();
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_;
};

TEST_F(TermArt, AnsiCallerGetsTheSequencesWithoutSauceAndTheSysopSeesTheColours) {
    door_control.user_attribute |= 0x02;
    clear_sent();
    const DoorArtResult result = door_show_art(path_);
    EXPECT_TRUE(result.shown);
    // The count stops just before the end-of-file mark, so neither the mark nor the SAUCE data is
    // in it.
    EXPECT_EQ(result.bytes, art_file().find('\x1a'));
    EXPECT_EQ(sent().find("SAUCE"), std::string::npos);
    EXPECT_EQ(sent().find("COMNT"), std::string::npos);
    EXPECT_NE(sent().find("\x1b[2C"), std::string::npos) << "the forward move as the art has it";
    EXPECT_NE(sent().find("HI"), std::string::npos);
    EXPECT_EQ(local_text(2, 5), "HI  !");
    // screen_attribute takes the column first and then the row, the other way round from
    // local_text, which starts with the row.
    EXPECT_EQ(sim::screen_attribute(1, 2), 0x04);  // red on black
    EXPECT_EQ(sim::screen_attribute(5, 2), 0x0F);  // bright white
}

TEST_F(TermArt, AvatarAndPlainCallersGetTheTextTheSysopTheSamePicture) {
    for (const bool avatar : {true, false}) {
        SCOPED_TRACE(avatar ? "AVATAR" : "plain");
        term_start_session();
        door_control.ansi = 0;
        door_control.avatar = avatar ? 1 : 0;
        door_control.user_attribute |= 0x02;
        clear_sent();
        EXPECT_TRUE(door_show_art(path_).shown);
        EXPECT_EQ(sent().find('\x1b'), std::string::npos) << testing::PrintToString(sent());
        // The AVATAR colour codes (22, 1, attribute) taken out, the text is the same for both.
        std::string text = sent();
        // The search resumes at the same index because erasing moves the following text there, so
        // codes standing back to back are both found. Without the removal, the code before "!"
        // would split the text looked for below.
        for (size_t code = text.find('\x16'); code != std::string::npos; code = text.find('\x16', code))
            text.erase(code, 3);
        EXPECT_NE(text.find("HI  !"), std::string::npos) << "the move forward as blanks";
        EXPECT_EQ(sent().find("\x16\x01\x04") != std::string::npos, avatar) << "red in AVATAR codes, for AVATAR only";
        EXPECT_EQ(local_text(2, 5), "HI  !");
        EXPECT_EQ(sim::screen_attribute(1, 2), 0x04);
        EXPECT_EQ(sim::screen_attribute(5, 2), 0x0F);
    }
}

TEST_F(TermArt, MissingFileShowsNothing) {
    clear_sent();
    EXPECT_FALSE(door_show_art(path_ + ".missing").shown);
    EXPECT_TRUE(sent().empty());
}

TEST_F(TermHelpers, PauseShowsItsPromptOnBothScreensWaitsAndErasesIt) {
    limit_releases(50);
    clear_sent();
    sim::machine().on_release = [](int32_t) {
        sim::advance_ticks(1);
        // The prompt has to be checked during the wait, since it is gone from the screen once
        // door_pause returns.
        EXPECT_EQ(sim::screen_row(1).substr(0, 10), "Press any ");
        sim::machine().keys.push_back(0x2C7A);
    };
    EXPECT_EQ(door_pause(nullptr), 'z');
    // rfind with position 0 can match only at the start, so this tests how the output begins.
    EXPECT_EQ(sent().rfind("Press any key to continue...", 0), 0u);
    EXPECT_EQ(sent().substr(sent().size() - 2), " \r");
    EXPECT_EQ(local_text(1, 10), std::string(10, ' '));
}

TEST_F(TermHelpers, YesNoTakesYOrNEnterForTheDefaultAndPassesOverOtherKeys) {
    struct Case {
        const char* keys;
        bool default_yes;
        bool answer;
    };
    // In the row "x", Up, Enter, "Y", the first two keys are passed over and Enter settles on the
    // default No; the "Y" behind it comes too late to count.
    const Case cases[] = {{"y", false, true},   {"N", true, false},           {"\r", true, true},
                          {"\r", false, false}, {"x\x1b[A\rY", false, false}, {"qY", false, true}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(test.keys)));
        // The checks below compare everything sent and the first screen row, so each question
        // needs a fresh session.
        term_start_session();
        limit_releases(200);
        caller_types(test.keys);
        EXPECT_EQ(door_yes_no("Play again?", test.default_yes), test.answer);
        const std::string expected = std::string("Play again?") + (test.default_yes ? " [Y/n] " : " [y/N] ") +
                                     (test.answer ? "Yes\r\n" : "No\r\n");
        // Holds only the question, the hint and the answer word: a key that is passed over must
        // not be echoed.
        EXPECT_EQ(sent(), expected);
        // Leaves off the final carriage return and line feed, which take no cells on the screen.
        EXPECT_EQ(local_text(1, expected.size() - 2), expected.substr(0, expected.size() - 2));
    }
}

}  // namespace
