// The end of a session: time accounting, the hook before any write, write-back, hang-up, the exit handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/console/console.hpp"
#include "door/door.hpp"
#include "door/session/startup.hpp"
#include "platform/process.hpp"
#include "platform/sim/sim.hpp"
#include "tests/unit/session_support.hpp"

namespace {

// A session set up by hand, without a drop file: a local DORINFO caller whose exit writes nothing.
void start_local_session_by_hand() {
    sim::reset();
    // The door's settings are set back by hand, so hooks, speeds and times from an earlier test do
    // not reach this session.
    door_control = DoorControl{};
    door_control.info_type = InfoType::dorinfo;
    door_control.clear_local_screen = 1;
    // door_exit() starts a session from the drop file when none is running. Marking the runtime as
    // started keeps it from looking for one here.
    session_state().runtime_started = true;
    // The start is read from the simulated clock, so the time spent in the door is exactly what a
    // test advances that clock by.
    session_state().session_start_time = sim::machine().clock.seconds;
    console_init();
    // Rows 24 and 25 of the screen stay outside the window.
    console_window(1, 1, 80, 23);
}

struct TimeCase {
    // Sixteen bits wide, and signed, because the time left may go below zero and one case relies
    // on the minutes wrapping.
    int16_t left_at_start, left_at_exit;
    int32_t seconds_in_door;
    int16_t minutes_today_before, minutes_today_after;
};

TEST(SessionExitTime, MinutesTodayIsCorrectedByWhatTheDoorUsed) {
    // The result is the minutes before, plus the fall in time left, minus the whole minutes spent.
    // For 30 to 25 in 600 seconds that is 100 + 5 - 10 = 95. In the wrapping case 32767 + 10 =
    // 32777, which is -32759 in 16 bits. Negative seconds count as zero; otherwise the last case
    // would end at 52.
    const TimeCase cases[] = {
        {30, 20, 600, 100, 100},     // ten minutes used, ten minutes charged
        {30, 25, 600, 100, 95},      // the sysop gave five minutes
        {30, 20, 659, 100, 100},     // minutes are whole, rounded down
        {30, 20, 540, 100, 101},     // nine minutes spent, ten taken from the allowance
        {10, -2, 720, 5, 5},         // time left may run below zero
        {40, 30, 0, 32767, -32759},  // 16-bit arithmetic wraps
        {30, 30, -120, 50, 50},      // a clock set back charges nothing
    };
    for (const TimeCase& time : cases) {
        start_local_session_by_hand();
        session_state().time_left_at_start = time.left_at_start;
        door_control.time_left = time.left_at_exit;
        door_control.user_minutes_today = time.minutes_today_before;
        // The seconds may be negative, which sets the clock back behind the start of the session.
        sim::advance_seconds(time.seconds_in_door);

        EXPECT_EQ(exit_code_of([] { door_exit(0, 0); }), 0);
        EXPECT_EQ(door_control.user_minutes_today, time.minutes_today_after)
            << time.left_at_start << " -> " << time.left_at_exit << " in " << time.seconds_in_door << " s";
    }
}

TEST(SessionExitCode, ErrorlevelReachesTheBbsInItsLowEightBits) {
    // The code is the level modulo 256: 300 - 256 = 44, and -1 has its low eight bits set, which
    // gives 255.
    const std::pair<int16_t, int> cases[] = {{0, 0}, {1, 1},     {2, 2},   {3, 3},    {4, 4},
                                             {5, 5}, {255, 255}, {256, 0}, {300, 44}, {-1, 255}};
    for (const auto& [level, exit_code] : cases) {
        // A plain copy, because a lambda cannot capture a structured binding before C++20.
        const int16_t errorlevel = level;
        start_local_session_by_hand();
        EXPECT_EQ(exit_code_of([errorlevel] { door_exit(errorlevel, 0); }), exit_code) << errorlevel;
        EXPECT_FALSE(session_state().runtime_started);
    }
}

class SessionExit : public ::testing::Test {
  protected:
    void SetUp() override { sim::reset(); }
    // Being a member, it is made anew for each test and before SetUp runs. The tests write
    // "DOOR.SYS" by its bare name and read it back through directory.path(); both mean the same
    // file.
    SessionDirectory directory;
};

// The hooks below are lambdas without captures, so what they count and see has to go through
// globals.
int hook_calls = 0;
std::string door_sys_at_hook;

TEST_F(SessionExit, FirstOperationStartsTheSessionAndTheHookRunsBeforeAnyWrite) {
    const std::string original = door_sys_31("COM0:");
    write_file("DOOR.SYS", original);
    hook_calls = 0;
    door_control.before_exit_hook = [] {
        ++hook_calls;
        door_sys_at_hook = read_file("DOOR.SYS");
        door_control.time_left = 42;  // what the hook changes is written back
    };

    // There was no door_init(), so door_exit() has to read the drop file and start the session
    // before it can end it. The hook was set before that and must survive the start.
    EXPECT_EQ(exit_code_of([] { door_exit(0, 0); }), 0);
    EXPECT_EQ(hook_calls, 1);
    // The hook read the file while it still had its original contents, which proves that the
    // write-back comes after it.
    EXPECT_EQ(door_sys_at_hook, original);

    const std::vector<std::string> lines = file_lines(directory.path() / "DOOR.SYS");
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[0], "COM0:");
    EXPECT_EQ(lines[9], "JOHN SMITH");
    // The time left is written twice, in seconds and in minutes. Both follow the hook's value: 42
    // * 60 = 2520.
    EXPECT_EQ(lines[17], "2520");
    EXPECT_EQ(lines[18], "42");
    EXPECT_FALSE(session_state().runtime_started);
    for (char* line : startup_state().dropfile_lines) EXPECT_EQ(line, nullptr);
}

TEST_F(SessionExit, SysopLockOutWritesSecurityZeroBackToTheBbs) {
    write_file("DOOR.SYS", door_sys_31("COM1:"));
    door_init();
    // Makes sure the caller came in with a security level other than zero, so the "0" found in the
    // file later is the work of the lock-out.
    ASSERT_EQ(door_control.user_security, 100);
    sim::machine().keys.push_back(0x2600);  // Alt-L on the sysop's keyboard
    // door_kernel() picks up the key and ends the program itself, with exit code 2; the test does
    // not call door_exit().
    EXPECT_EQ(exit_code_of([] { door_kernel(); }), 2);

    const std::vector<std::string> lines = file_lines(directory.path() / "DOOR.SYS");
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[14], "0");  // security level
    EXPECT_EQ(lines[9], "JOHN SMITH");
    // The lock-out hangs up: DTR was lowered and raised again.
    EXPECT_EQ(sim::machine().line.dtr_changes, (std::vector<bool>{false, true}));
}

TEST_F(SessionExit, DorinfoAndCallinfoSessionsWriteNothingBack) {
    std::vector<std::string> callinfo(31, "0");
    callinfo[0] = "JOHN SMITH";
    callinfo[2] = "TUCSON, AZ";
    callinfo[3] = "100";
    callinfo[4] = "45";
    callinfo[5] = "COLOR";
    callinfo[28] = "COM1";
    callinfo[30] = "2400";
    const std::pair<const char*, std::string> cases[] = {{"DORINFO1.DEF", dorinfo_local()},
                                                         {"CALLINFO.BBS", crlf_lines(callinfo)}};
    for (const auto& [name, contents] : cases) {
        sim::reset();
        door_control = DoorControl{};
        // Clearing this makes door_init() start a new session for the second drop file; the flag
        // still belongs to the pass before.
        session_state().runtime_started = false;
        std::filesystem::remove_all(directory.path() / "DORINFO1.DEF");
        write_file(name, contents);
        // Taken before door_init(), so a file that either the start or the end of the session adds
        // or changes shows up in the comparison.
        const auto before = directory_contents(directory.path());

        door_init();
        EXPECT_EQ(exit_code_of([] { door_exit(0, 1); }), 0) << name;
        EXPECT_EQ(directory_contents(directory.path()), before) << name;
        std::filesystem::remove(directory.path() / name);
    }
}

struct HangUpCase {
    const char* port_line;  // COM1: a remote caller at 38400, COM0: a local one
    uint8_t hang_up;
    bool clear_local_screen;
};

// What the line and the screen looked like while the exit waited on the line.
struct LineWatch {
    int drain_waits = 0;
    // Counts the DTR changes seen by the time the exit waits for the output to drain. Zero means
    // the queued output went out first.
    size_t dtr_changes_at_drain = 0;
    int carrier_waits = 0;
    // Starts as true, so the later check for false passes only if the carrier wait really took
    // place with DTR down.
    bool dtr_during_carrier_wait = true;
    std::vector<std::string> box_rows;  // rows 10 to 14, columns 30 to 49
    std::vector<uint8_t> box_attributes;
};
LineWatch watch;

void watch_the_line() {
    watch = LineWatch{};
    sim::Line& line = sim::machine().line;
    // Gives the exit something to wait for. The drain callback empties the queue and reports
    // success.
    line.tx_pending = 12;  // output still queued for the caller
    line.on_wait_drained = [](uint32_t) {
        ++watch.drain_waits;
        watch.dtr_changes_at_drain = sim::machine().line.dtr_changes.size();
        sim::machine().line.tx_pending = 0;
        return true;
    };
    line.on_wait_carrier_drop = [](uint32_t) {
        ++watch.carrier_waits;
        watch.dtr_during_carrier_wait = sim::machine().line.dtr;
        for (int row = 10; row <= 14; ++row) {
            // screen_row() counts from zero, so offset 29 is column 30, and 20 characters reach to
            // column 49.
            watch.box_rows.push_back(sim::screen_row(row).substr(29, 20));
            for (int column = 30; column <= 49; ++column)
                watch.box_attributes.push_back(sim::screen_attribute(column, row));
        }
        // The caller's modem lets go, so the wait ends as it would after a real hang-up.
        sim::machine().line.carrier = false;
        return true;
    };
}

// Puts a pattern on rows 10 to 14 of the screen, under where the box goes.
void paint_rows_under_the_box() {
    uint8_t* cells = platform::video_page_cells(0);
    for (int row = 10; row <= 14; ++row)
        for (int column = 1; column <= 80; ++column) {
            // A cell is two bytes, the character and then its attribute. Row 10, column 30 lies at
            // (9 * 80 + 29) * 2 = 1498.
            uint8_t* cell = cells + ptrdiff_t((row - 1) * 80 + column - 1) * 2;
            // The letters shift by 7 from one row to the next, so no two of the five rows are
            // alike and a row restored in the wrong place is noticed.
            cell[0] = uint8_t('a' + (row * 7 + column) % 26);
            cell[1] = uint8_t(0x20 + column % 8);
        }
}

bool screen_is_blank_grey() {
    const uint8_t* cells = platform::video_page_cells(0);
    // Steps by whole cells through the page. 0x07 is light grey on black.
    for (int i = 0; i < platform::video_page_bytes; i += 2)
        if (cells[i] != ' ' || cells[i + 1] != 0x07) return false;
    return true;
}

TEST_F(SessionExit, HangUpDropsTheLineOnlyInARemoteSessionAndTheBoxComesAndGoes) {
    // The first two cases are the ones that hang up. The others lack a remote caller or the
    // request, and must leave DTR and carrier alone.
    const HangUpCase cases[] = {
        {"COM1:", 1, true}, {"COM1:", 1, false}, {"COM0:", 1, true}, {"COM0:", 1, false}, {"COM1:", 0, true},
    };
    for (const HangUpCase& hang : cases) {
        SCOPED_TRACE(std::string(hang.port_line) + " hang_up " + std::to_string(hang.hang_up) + " clear " +
                     std::to_string(hang.clear_local_screen));
        sim::reset();
        door_control = DoorControl{};
        session_state().runtime_started = false;
        write_file("DOOR.SYS", door_sys_31(hang.port_line));
        door_init();
        const bool remote = door_control.bps != 0;
        ASSERT_EQ(remote, std::string(hang.port_line) == "COM1:");
        door_control.clear_local_screen = hang.clear_local_screen;
        // Painted after door_init(), so the start of the session cannot draw over the pattern, and
        // before the rows are saved for comparison.
        paint_rows_under_the_box();
        std::vector<std::string> rows_before;
        for (int row = 10; row <= 14; ++row) rows_before.push_back(sim::screen_row(row));
        // Set up after the session has started, so waits during the start are not counted.
        watch_the_line();

        EXPECT_EQ(exit_code_of([&] { door_exit(2, hang.hang_up); }), 2);

        const sim::Line& line = sim::machine().line;
        if (remote && hang.hang_up) {
            EXPECT_EQ(watch.drain_waits, 1);
            EXPECT_EQ(watch.dtr_changes_at_drain, 0u) << "the line is drained before DTR drops";
            EXPECT_EQ(watch.carrier_waits, 1);
            EXPECT_FALSE(watch.dtr_during_carrier_wait);
            EXPECT_EQ(line.dtr_changes, (std::vector<bool>{false, true}));
            EXPECT_TRUE(line.dtr);

            // The box is on the sysop's screen while the line is dropped.
            const std::string edge(18, '\xC4');
            ASSERT_EQ(watch.box_rows.size(), 5u);
            // The box is 20 columns wide: two borders and 18 between them, which is the 16
            // characters of "Terminating Call" with a space on either side.
            EXPECT_EQ(watch.box_rows[0], "\xD6" + edge + "\xB7");
            EXPECT_EQ(watch.box_rows[1], "\xBA" + std::string(18, ' ') + "\xBA");
            EXPECT_EQ(watch.box_rows[2], "\xBA Terminating Call \xBA");
            EXPECT_EQ(watch.box_rows[3], "\xBA" + std::string(18, ' ') + "\xBA");
            EXPECT_EQ(watch.box_rows[4], "\xD3" + edge + "\xBD");
            for (uint8_t attribute : watch.box_attributes) EXPECT_EQ(attribute, 0x19);
            EXPECT_TRUE(line.sent.find("Terminating") == std::string::npos) << "the box is the sysop's only";
        } else {
            EXPECT_EQ(watch.carrier_waits, 0);
            EXPECT_TRUE(line.dtr_changes.empty());
            EXPECT_TRUE(line.dtr);
        }

        if (hang.clear_local_screen) {
            EXPECT_TRUE(screen_is_blank_grey());
        } else {
            for (int row = 10; row <= 14; ++row)
                EXPECT_EQ(sim::screen_row(row), rows_before[row - 10]) << "closing the box restores row " << row;
        }
        // The window counts from zero, so 0 to 79 and 0 to 24 is the full screen of 80 by 25. The
        // exit gives it back in this state whether or not a box was shown.
        EXPECT_EQ(console::state().window_left, 0);
        EXPECT_EQ(console::state().window_top, 0);
        EXPECT_EQ(console::state().window_right, 79);
        EXPECT_EQ(console::state().window_bottom, 24);
        EXPECT_EQ(console::state().attribute, 0x07);
        EXPECT_GT(sim::machine().video.flush_count, 0);
        std::filesystem::remove(directory.path() / "DOOR.SYS");
    }
}

struct PreExitCase {
    bool through_own_exit;  // the application ends the program itself (exit code 7) instead of door_exit(0)
    bool hook_ends_again;   // the hook's work runs into a second end of the session, door_exit(1, 0)
    int expected_code;
    int expected_hook_calls;
};
bool hook_ends_again = false;

TEST_F(SessionExit, EndingWithASessionOpenStillSavesAndWritesBack) {
    // In the first two cases process_end(7) goes round door_exit(), and the exit handler
    // door_pre_exit has to do the saving. A hook that ends the session again is entered a second
    // time by the inner exit, hence two calls.
    const PreExitCase cases[] = {
        {true, false, 7, 1},
        {true, true, 7, 2},   // the inner exit finishes the job; the program still ends with 7
        {false, true, 1, 2},  // the inner exit ends the program with its own code
    };
    for (const PreExitCase& pre : cases) {
        SCOPED_TRACE(std::string(pre.through_own_exit ? "own exit" : "door_exit") +
                     (pre.hook_ends_again ? ", hook ends again" : ""));
        sim::reset();
        door_control = DoorControl{};
        session_state().runtime_started = false;
        write_file("DOOR.SYS", door_sys_31("COM0:"));
        door_init();
        // The second stage registers the exit handler once per program run, and sim::reset() forgets it.
        if (&pre == &cases[0])
            ASSERT_NE(
                std::find(sim::machine().exit_handlers.begin(), sim::machine().exit_handlers.end(), &door_pre_exit),
                sim::machine().exit_handlers.end());
        else
            platform::process_at_exit(door_pre_exit);
        door_control.time_left = 50;  // ten minutes used, none of it in the door's own clock
        door_control.user_minutes_today = 0;
        hook_calls = 0;
        hook_ends_again = pre.hook_ends_again;
        door_control.before_exit_hook = [] {
            ++hook_calls;
            door_control.time_left = 42;
            // The count keeps the inner exit's call of this hook from ending the session once
            // more, which would go on without end.
            if (hook_ends_again && hook_calls == 1) door_exit(1, 0);
        };

        const int code = exit_code_of([&] {
            if (pre.through_own_exit)
                platform::process_end(7);
            else
                door_exit(0, 0);
        });
        EXPECT_EQ(code, pre.expected_code);
        EXPECT_EQ(hook_calls, pre.expected_hook_calls);
        EXPECT_TRUE(sim::machine().exit_handlers_ran);
        EXPECT_FALSE(session_state().runtime_started);
        const std::vector<std::string> lines = file_lines(directory.path() / "DOOR.SYS");
        ASSERT_EQ(lines.size(), 31u);
        EXPECT_EQ(lines[18], "42");
        // The charge is taken from the 50 minutes set above, before the hook lowers the time left
        // to 42. Charging after the hook would give 18, and a second charge by the inner exit
        // would add to the 10.
        EXPECT_EQ(door_control.user_minutes_today, 10) << "an exit inside an exit charges the time once";
        for (char* line : startup_state().dropfile_lines) EXPECT_EQ(line, nullptr);
    }
}

TEST_F(SessionExit, TerminatingCallTextTooLongForTheScreenIsCutToFit) {
    write_file("DOOR.SYS", door_sys_31("COM1:"));
    door_init();
    const std::string long_text(120, 'x');
    // The setting is a bare pointer, so long_text has to stay alive until the exit has drawn the
    // box.
    door_control.text_terminating_call = long_text.c_str();
    // Static, so the callback can reach it without a capture; that is also why it is cleared by
    // hand.
    static std::vector<std::string> rows;
    rows.clear();
    sim::machine().line.on_wait_carrier_drop = [](uint32_t) {
        for (int row = 10; row <= 14; ++row) rows.push_back(sim::screen_row(row));
        sim::machine().line.carrier = false;
        return true;
    };

    EXPECT_EQ(exit_code_of([] { door_exit(2, 1); }), 2);
    ASSERT_EQ(rows.size(), 5u);
    // 75 characters give a box from column 1 to column 79.
    EXPECT_EQ(rows[0], "\xD6" + std::string(77, '\xC4') + "\xB7 ");
    // 75 characters, two spaces and two borders make 79 columns. The space at the end is column
    // 80, which the box leaves free.
    EXPECT_EQ(rows[2], "\xBA " + std::string(75, 'x') + " \xBA ");
    EXPECT_EQ(rows[4], "\xD3" + std::string(77, '\xC4') + "\xBD ");
}

TEST_F(SessionExit, LineOpenedAtAPresetSpeedIsHungUpAndClosedThoughTheDropFileSaidLocal) {
    write_file("DOOR.SYS", door_sys_31("COM0:"));
    door_control.bps = 2400;
    // With this option the preset speed holds even though COM0: in the drop file stands for a
    // local caller.
    door_control.option_flags = door_option::preset_bps_always;
    door_init();
    // Two speeds are kept apart: session_bps is what the drop file said, and door_control.bps is
    // what the line runs at. The hang-up below goes by the line, and the write-back by the drop
    // file.
    ASSERT_EQ(session_state().session_bps, 0u);
    ASSERT_EQ(door_control.bps, 2400u) << "the preset speed opened the line";
    ASSERT_TRUE(sim::machine().line.open);
    watch_the_line();

    EXPECT_EQ(exit_code_of([] { door_exit(2, 1); }), 2);
    EXPECT_EQ(sim::machine().line.dtr_changes, (std::vector<bool>{false, true}));
    EXPECT_FALSE(sim::machine().line.open) << "the line is closed";
    // The line is closed once, although both door_exit() and the exit handler take part in ending
    // the program.
    EXPECT_EQ(sim::machine().line.deinit_count, 1);
    EXPECT_EQ(door_control.bps, 0u);
    EXPECT_EQ(file_lines(directory.path() / "DOOR.SYS").at(0), "COM0:") << "the drop file's speed goes back";
}

}  // namespace
