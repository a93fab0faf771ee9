// The output paths: what reaches the caller, what the local screen shows, and when the kernel runs.
#include <string>
#include <vector>

#include "tests/unit/term_session.hpp"

namespace {

// Checks what the output calls send to the caller, what they show on the local screen and how
// often they run the kernel. The passes are counted by a hook that the fixture installs for each
// test, and the counter is at file level because the hook is a plain function without an argument.
// The throttle tests set the clock and the tick of the last pass by hand.
int kernel_passes = 0;
void count_kernel_pass() { ++kernel_passes; }

class TermOutput : public TermSession {
  protected:
    void SetUp() override {
        TermSession::SetUp();
        // Reset after the base set-up, so passes made while the session starts are not counted.
        kernel_passes = 0;
        door_control.kernel_hook = count_kernel_pass;
    }
};

TEST_F(TermOutput, LocalSessionShowsEverythingLocallyAndSendsNothing) {
    door_control.bps = 0;
    door_disp_str("abc");
    door_disp("def", 3, true);
    door_putch('g');
    door_printf("`red`h");
    // The cursor and colour calls would send escape sequences to a caller; here they must add
    // nothing to the line.
    door_set_cursor(2, 1);
    door_set_attrib(0x1E);
    EXPECT_EQ(local_text(1, 8), "abcdefgh");
    EXPECT_EQ(sim::screen_attribute(8, 1), 0x04);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(sim::machine().line.write_calls, 0);
}

TEST_F(TermOutput, DispSendsEveryByteIncludingNulsAndEchoesOnlyWhenAsked) {
    // An array with an explicit length, because the NULs inside would end a C string after the
    // "a".
    const char block[5] = {'a', '\0', 'b', '\0', 'c'};
    door_disp(block, 5, false);
    EXPECT_EQ(sent(), std::string(block, 5));
    EXPECT_EQ(local_text(1, 5), "     ");
    EXPECT_EQ(kernel_passes, 2) << "once before and once after the block";

    clear_sent();
    door_disp(block, 5, true);
    EXPECT_EQ(sent(), std::string(block, 5));
    // Local echo writes NUL as a cell of its own.
    EXPECT_EQ(local_text(1, 5), std::string(block, 5));
}

TEST_F(TermOutput, DispStrSendsTheTextAsOneBlockThenShowsItWithControlHandling) {
    door_disp_str("line one\r\nline two");
    EXPECT_EQ(sent(), "line one\r\nline two");
    EXPECT_EQ(sim::machine().line.write_calls, 1);
    // The ninth cell is blank, so the carriage return and line feed moved the cursor and were not
    // drawn.
    EXPECT_EQ(local_text(1, 9), "line one ");
    EXPECT_EQ(local_text(2, 9), "line two ");
    EXPECT_EQ(kernel_passes, 2);
}

TEST_F(TermOutput, BlockLongerThanTheLinksSignedLengthArrivesWhole) {
    // 40,000 is above 32,767, the largest signed 16-bit length, but still fits the uint16_t
    // parameter.
    std::string block(40000, '\0');
    for (size_t index = 0; index < block.size(); ++index) block[index] = char('a' + index % 26);
    door_disp(block.data(), uint16_t(block.size()), false);
    EXPECT_EQ(sent(), block);
}

TEST_F(TermOutput, PutchShowsAndSendsOneCharacter) {
    door_putch('x');
    door_putch('\r');
    door_putch('y');
    EXPECT_EQ(sent(), "x\ry");
    EXPECT_EQ(local_text(1, 2), "y ");  // the carriage return went back over the x
}

struct ThrottleCase {
    const char* name;
    uint32_t last_pass_tick;  // last_kernel_tick
    uint32_t now_tick;
    bool runs;
};

TEST_F(TermOutput, PutchRunsTheKernelOnlyEveryFourTicksOrAfterMidnight) {
    // In the last row the clock stands below the tick of the last pass, so a plain check for "last
    // plus four" would hold the kernel back for almost a day.
    const std::vector<ThrottleCase> cases = {
        {"same tick", 5000, 5000, false},
        {"three ticks later", 5000, 5003, false},
        {"four ticks later", 5000, 5004, true},
        {"long after", 5000, 9000, true},
        {"tick count restarted at midnight", 1'573'000, 2, true},
    };
    for (const ThrottleCase& c : cases) {
        SCOPED_TRACE(c.name);
        kernel_passes = 0;
        pass_state().last_kernel_tick = c.last_pass_tick;
        sim::machine().clock.ticks = c.now_tick;
        door_putch('k');
        EXPECT_EQ(kernel_passes, c.runs ? 1 : 0);
    }
}

TEST_F(TermOutput, TwoPutchCallsInOneTickRunTheKernelOnce) {
    // Ten ticks are past the limit of four, so the first call runs the kernel; it has to record
    // the current tick for the second call to find no time gone by.
    pass_state().last_kernel_tick = sim::machine().clock.ticks - 10;
    door_putch('a');
    door_putch('b');
    EXPECT_EQ(kernel_passes, 1);
    EXPECT_EQ(sent(), "ab");
}

}  // namespace
