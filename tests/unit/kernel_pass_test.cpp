// The kernel pass: the caller's minutes, inactivity, carrier, nesting, caller input, throttle, wake-ups.
#include <string>
#include <vector>

#include "tests/unit/kernel_fixture.hpp"

using namespace kernel_test;

namespace {

// Filled by capture_kernel_text in the order the texts are displayed. It outlives each test, so a
// test clears it before it counts anything, or texts of an earlier test would be counted too.
std::vector<std::string> kernel_texts;
void capture_kernel_text(const char* text) { kernel_texts.emplace_back(text); }

// Builds the whole warning for one number of minutes, so that a search for time_warning(3) finds
// the warning for 3 minutes and no other.
std::string time_warning(int minutes) {
    return "\n\rWARNING: You only have " + std::to_string(minutes) + " minute(s) remaining for this session.\n\r\n\r";
}
// Compared whole, line ends included. The start-up tests hold the same wording for text_time_up
// and the two inactivity texts, so a new wording has to be entered there as well.
const std::string time_up = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";
const std::string inactivity_warning =
    "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r";
const std::string inactivity_drop = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";

}  // namespace

// Starts with 4 minutes and moves the clock one minute per pass. Three passes warn at 3, 2 and 1;
// the fourth reaches 0, sends the warning for 0 and the time-up text, and ends with code 3.
TEST(KernelPass, TimeWarningsCountDownAndTimeUpEndsInTheSamePass) {
    start_session({.remote = true, .time_left = 4});
    // The four steps add up to 240 s without a key, past the 201 s at which the default timeout
    // would drop the caller with code 4.
    door_control.inactivity_timeout = 0;  // this test is about the minutes only

    for (int minutes = 3; minutes >= 1; --minutes) {
        sim::advance_seconds(60);
        door_kernel();
        EXPECT_EQ(door_control.time_left, minutes);
        // Counts over everything sent so far, so a warning that a pass sent twice would fail here.
        EXPECT_EQ(count_of(sent(), time_warning(minutes)), 1u) << minutes;
    }
    EXPECT_EQ(sent().find(time_up), std::string::npos);
    EXPECT_TRUE(machine().line.dtr_changes.empty());

    sim::advance_seconds(60);
    EXPECT_EQ(exit_code_of([] { door_kernel(); }), 3);
    // The search for the time-up text starts at this position, which proves the order: first the
    // warning for 0 minutes, then the end.
    const size_t warning_at = sent().find(time_warning(0));
    ASSERT_NE(warning_at, std::string::npos);
    EXPECT_NE(sent().find(time_up, warning_at), std::string::npos);
    // Four warnings in all: for 3, 2, 1 and 0 minutes.
    EXPECT_EQ(count_of(sent(), "WARNING: You only have"), 4u);
    EXPECT_TRUE(machine().line.dtr_changes.empty()) << "time up does not hang up";
}

// A minute is taken only once 60 full seconds have passed, and one pass takes no more than one,
// however late it runs.
TEST(KernelPass, NoMinuteBeforeItIsDueAndOneMinutePerPassAfterAStall) {
    start_session({.time_left = 30});
    door_control.inactivity_timeout = 0;
    sim::advance_seconds(59);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 30);
    // The clock now stands 360 s after the start, so six minutes are due. The next three passes
    // take one each, 30 to 29, 28 and 27, instead of six at a stroke.
    sim::advance_seconds(60 * 5 + 1);  // stalled for five minutes
    door_kernel();
    EXPECT_EQ(door_control.time_left, 29);
    door_kernel();
    door_kernel();
    EXPECT_EQ(door_control.time_left, 27);
}

TEST(KernelPass, TimeLeftAtOrBelowZeroEndsAtTheFirstPassUnlessTheLimitIsOff) {
    struct Case {
        int16_t time_left;
        uint16_t option_flags;
        uint8_t errorlevel_custom, errorlevel_time;
        int expected_exit;
    };
    // Negative time counts as used up, like 0. In the third row errorlevel_custom is set, so
    // errorlevel_time (42) replaces the usual 3. In the last row the limit is off, and -1 stands
    // for a pass that returned without ending the program.
    const Case cases[] = {
        {0, 0, 0, 0, 3},
        {-5, 0, 0, 0, 3},
        {0, 0, 1, 42, 42},
        {0, door_option::no_time_limit, 0, 0, -1},
    };
    for (const Case& c : cases) {
        kernel_texts.clear();
        start_session({.time_left = c.time_left, .first_pass = false});
        door_control.text_display_hook = capture_kernel_text;
        // Cleared again after start-up, so that the list holds only what the tested pass displays.
        kernel_texts.clear();
        door_control.option_flags = c.option_flags;
        door_control.errorlevel_custom = c.errorlevel_custom;
        door_control.errorlevel_time = c.errorlevel_time;
        EXPECT_EQ(exit_code_of([] { door_kernel(); }), c.expected_exit) << c.time_left;
        const bool ended = c.expected_exit != -1;
        // A pass that ends the program shows the time-up text alone, without a warning for 0
        // minutes before it, since no minute was taken in this pass.
        EXPECT_EQ(kernel_texts, ended ? std::vector<std::string>{time_up} : std::vector<std::string>{});
        // While kernel_busy is set a pass does nothing, so the mark must not reach the next case.
        pass_state().kernel_busy = false;  // the pass that ended the program left its mark
    }
}

// With the default timeout of 200 s and the warning 10 s ahead of it, both limits must be
// exceeded, not just reached: 190 idle seconds are not yet more than 200 - 10, but 191 are; 200 do
// not drop the caller, but 201 do.
TEST(KernelPass, InactivityWarnsAt191SecondsAndDropsWithHangUpAt201) {
    start_session({.remote = true});
    sim::advance_seconds(190);
    door_kernel();
    EXPECT_EQ(sent().find(inactivity_warning), std::string::npos);

    sim::advance_seconds(1);
    door_kernel();
    EXPECT_EQ(count_of(sent(), inactivity_warning), 1u);

    sim::advance_seconds(9);  // 200 s: warned once only, not dropped yet
    door_kernel();
    EXPECT_EQ(count_of(sent(), inactivity_warning), 1u);
    EXPECT_EQ(sent().find(inactivity_drop), std::string::npos);

    sim::advance_seconds(1);
    EXPECT_EQ(exit_code_of([] { door_kernel(); }), 4);
    EXPECT_GT(sent().find(inactivity_drop), sent().find(inactivity_warning));
    // An ASSERT, because front() on an empty list in the next check would be undefined.
    ASSERT_FALSE(machine().line.dtr_changes.empty());
    EXPECT_FALSE(machine().line.dtr_changes.front()) << "the drop hangs up";
}

// A key after the warning must do two things: restart the idle time and allow a second warning.
// Without the second, the caller would be dropped later with no new notice.
TEST(KernelPass, AKeyInTheWarningWindowRearmsTheWarning) {
    start_session();
    door_control.text_display_hook = capture_kernel_text;
    kernel_texts.clear();
    sim::advance_seconds(191);
    door_kernel();
    ASSERT_EQ(kernel_texts, std::vector<std::string>{inactivity_warning});

    press(key::letter_a);  // the sysop's key counts for the caller too
    door_kernel();
    sim::advance_seconds(1);
    door_kernel();  // this pass sees the fresh activity and clears the warning

    // The clock reads 192 s here, as the key came at 191. Adding 189 gives 381, which is 190 s
    // after the key and too early; one more second makes 191 idle seconds, and the warning is
    // shown again.
    sim::advance_seconds(189);
    door_kernel();
    EXPECT_EQ(kernel_texts.size(), 1u) << "190 s after the key: no warning yet";
    sim::advance_seconds(1);
    door_kernel();
    EXPECT_EQ(kernel_texts, (std::vector<std::string>{inactivity_warning, inactivity_warning}));
}

TEST(KernelPass, TimeoutZeroNeverDropsAndSwitchingItOnStartsTheIdleClock) {
    // With 100 minutes, the ten passes below, which take one minute each, stay far from the time
    // warnings, so the captured list can be expected empty.
    start_session({.time_left = 100});
    door_control.text_display_hook = capture_kernel_text;
    kernel_texts.clear();
    door_control.inactivity_timeout = 0;
    for (int pass = 0; pass < 10; ++pass) {
        sim::advance_seconds(100);
        door_kernel();
    }
    EXPECT_TRUE(kernel_texts.empty());

    door_control.inactivity_timeout = 200;
    door_kernel();  // 1000 s idle, but the clock starts now
    EXPECT_TRUE(kernel_texts.empty());
    // These 191 s count from the pass that saw the timeout go from 0 to 200. Counted from the last
    // key, the caller would already have been dropped in that pass.
    sim::advance_seconds(191);
    door_kernel();
    EXPECT_EQ(kernel_texts, std::vector<std::string>{inactivity_warning});
    // 191 + 10 makes 201 s since the timeout was switched on, the first second at which the drop
    // is due.
    sim::advance_seconds(10);
    EXPECT_EQ(exit_code_of([] { door_kernel(); }), 4);
}

TEST(KernelPass, CarrierLossAndTerminationSignalsEndWithCode1WithoutHangUp) {
    struct Case {
        const char* name;
        bool remote, carrier, termination;
        uint16_t option_flags;
        uint8_t errorlevel_custom, errorlevel_carrier;
        int expected_exit;
    };
    // A lost carrier matters only in a remote session with the carrier check on. A termination
    // signal ends local sessions too, and no_carrier_check does not hold it back. Where
    // errorlevel_custom is set, errorlevel_carrier (77) replaces the code 1.
    const Case cases[] = {
        {"carrier lost", true, false, false, 0, 0, 0, 1},
        {"carrier lost, custom code", true, false, false, 0, 1, 77, 77},
        {"carrier check off", true, false, false, door_option::no_carrier_check, 0, 0, -1},
        {"carrier present", true, true, false, 0, 0, 0, -1},
        {"signal, local session", false, true, true, 0, 0, 0, 1},
        {"signal, carrier check off", true, true, true, door_option::no_carrier_check, 0, 0, 1},
    };
    for (const Case& c : cases) {
        start_session({.remote = c.remote});
        door_control.option_flags = c.option_flags;
        door_control.errorlevel_custom = c.errorlevel_custom;
        door_control.errorlevel_carrier = c.errorlevel_carrier;
        // Set after start_session, so that the change is met by the pass under test and not by
        // start-up.
        machine().line.carrier = c.carrier;
        machine().termination_requested = c.termination;
        // A copy, not a reference: the text sent grows during the pass.
        const std::string sent_before = sent();  // NOLINT(performance-unnecessary-copy-initialization)
        EXPECT_EQ(exit_code_of([] { door_kernel(); }), c.expected_exit) << c.name;
        EXPECT_TRUE(machine().line.dtr_changes.empty()) << c.name;
        // The pass may add to the text sent, but must not take back or rewrite what went out
        // before.
        EXPECT_EQ(sent().substr(0, sent_before.size()), sent_before) << c.name;
        pass_state().kernel_busy = false;
    }
}

namespace {
// Shows that the nesting stops: without the guard, the hook would run a pass, that pass the hook,
// and so on without end. With it the count stays at 1.
int hook_entries = 0;
void hook_that_runs_the_kernel() {
    ++hook_entries;
    door_kernel();
}
}  // namespace

TEST(KernelPass, APassCalledInsideAPassDoesNothing) {
    start_session({.time_left = 30});
    hook_entries = 0;
    door_control.kernel_hook = hook_that_runs_the_kernel;
    door_kernel();
    EXPECT_EQ(hook_entries, 1);

    door_control.kernel_hook = nullptr;
    // Setting the mark by hand has the effect of a pass still in progress. A minute is due and a
    // key waits, and the pass called now must touch neither.
    pass_state().kernel_busy = true;
    sim::advance_seconds(60);
    press(key::letter_a);
    door_kernel();
    EXPECT_EQ(door_control.time_left, 30);
    // The key is still with the machine and has not moved to the door's queue, so it is delayed
    // and not lost.
    EXPECT_EQ(machine().keys.size(), 1u);
    EXPECT_FALSE(key_queue_pending());

    pass_state().kernel_busy = false;
    // With the mark gone, one ordinary pass catches up on both: it takes the minute and fetches
    // the key.
    door_kernel();
    EXPECT_EQ(door_control.time_left, 29);
    EXPECT_EQ(key_queue_take(), 'a');
}

// The local key is fetched before the caller's bytes, and one pass empties the line instead of
// taking a byte at a time.
TEST(KernelPass, CallerBytesAllEnterTheQueueInOrderInOnePass) {
    start_session({.remote = true});
    press(key::letter_a);
    caller_types("xyz");
    sim::advance_seconds(50);
    door_kernel();
    EXPECT_EQ(door_control.last_activity, start_time() + 50);
    EXPECT_FALSE(kernel_state().last_key_local) << "the caller's bytes came last";
    // Each pair is a character and its source, 1 for the local keyboard and 0 for the caller.
    // last_key_source describes the key just taken, so it is checked after each take.
    const std::pair<uint8_t, uint8_t> expected[] = {{'a', 1}, {'x', 0}, {'y', 0}, {'z', 0}};
    for (auto [character, source] : expected) {
        EXPECT_EQ(key_queue_take(), character);
        EXPECT_EQ(door_control.last_key_source, source);
    }
    EXPECT_FALSE(key_queue_pending());
}

// Without a carrier, a pass that looked at the line would end the program, and one that read it
// would queue the "x". Neither may happen, and the byte must stay in the line's buffer.
TEST(KernelPass, LocalSessionPollsNoLine) {
    start_session();
    machine().line.carrier = false;
    caller_types("x");
    door_kernel();
    EXPECT_FALSE(key_queue_pending());
    EXPECT_EQ(machine().line.received.size(), 1u);
}

TEST(KernelPass, ThrottleAllowsAPassAfterFourTicksOrAtMidnight) {
    start_session();
    machine().clock.ticks = 5000;
    door_kernel();
    ASSERT_EQ(pass_state().last_kernel_tick, 5000u);
    // Measured from tick 5000: 5003 is three ticks later and too soon, 5004 is the fourth and due.
    // Tick 12 lies below 5000, which means that the count restarted at midnight; it counts as due,
    // or passes would stop until the count had climbed past 5000 again.
    const std::pair<uint32_t, bool> cases[] = {{5000, false}, {5003, false}, {5004, true}, {90000, true}, {12, true}};
    for (auto [ticks, due] : cases) {
        machine().clock.ticks = ticks;
        EXPECT_EQ(kernel_throttle_due(), due) << ticks;
    }
}

// Follows one session and removes the causes for a pass one after another, so that the next
// earliest moment shows each time.
TEST(KernelPass, NextWorkTimeIsTheEarliestMomentAPassHasWork) {
    start_session();
    const int32_t t0 = start_time();
    // Start-up sets next_status_update to the start + 3, and the refresh is due once that second
    // is past, hence + 4.
    EXPECT_EQ(kernel_next_work_time(), t0 + 4) << "status refresh";
    sim::advance_seconds(4);
    door_kernel();
    EXPECT_EQ(kernel_next_work_time(), t0 + 8);

    // The clock stands at t0 + 4, so the answer expected below is the present second.
    status_line_state().status_refresh_due = true;
    EXPECT_EQ(kernel_next_work_time(), t0 + 4) << "a refresh asked for: now";
    door_kernel();

    press(key::f10);  // no status line: the minute and the inactivity moments remain
    door_kernel();    // the key is activity at t0 + 4
    EXPECT_EQ(kernel_next_work_time(), t0 + 60);
    // Each pass takes one minute, which puts the next minute at t0 + 240. The warning at 4 + 191 =
    // 195 now comes first.
    for (int32_t at : {60, 120, 180}) {
        machine().clock.seconds = t0 + at;
        door_kernel();
    }
    EXPECT_EQ(kernel_next_work_time(), t0 + 4 + 191) << "the inactivity warning";
    machine().clock.seconds = t0 + 4 + 191;
    // This pass sends the warning, so the next moment is the drop at 4 + 201 = 205, still ahead of
    // the minute at 240.
    door_kernel();
    EXPECT_EQ(kernel_next_work_time(), t0 + 4 + 201) << "warned: the drop";

    door_control.inactivity_timeout = 0;
    door_kernel();
    EXPECT_EQ(kernel_next_work_time(), t0 + 240) << "timeout off: only the minute";
}

TEST(KernelPass, AnIdleDoorWakesOnlyWhenAPassHasWork) {
    start_session();
    const int32_t t0 = start_time();
    std::vector<int32_t> wakes;
    // Called when the door gives up its time. It notes the moment asked for and moves the clock
    // there, so the test sleeps without waiting. A moment that is not in the future leaves the
    // clock alone; the limit of 100 calls ends a door that keeps asking for one.
    machine().on_release = [&](int32_t wake_at) {
        wakes.push_back(wake_at);
        if (wake_at > machine().clock.seconds) sim::advance_seconds(wake_at - machine().clock.seconds);
        if (machine().clock.seconds >= t0 + 60) press(key::letter_a);
        if (wakes.size() > 100) throw std::runtime_error("spinning");
    };
    // Does not return before a key arrives, which the hook above presses at t0 + 60.
    EXPECT_EQ(door_get_key(1), 'a');
    std::vector<int32_t> expected;
    // Wake-ups at 4, 8 and so on up to 60, fifteen in all. The minute falls on the last of them
    // and needs no wake-up of its own.
    for (int32_t at = 4; at <= 60; at += 4) expected.push_back(t0 + at);
    EXPECT_EQ(wakes, expected) << "one wake-up per status refresh, none in between";
    EXPECT_EQ(door_control.time_left, 29);
}

TEST(KernelPass, AnIdleDoorWarnsAgainAfterAKeyThatCameOnceTheWarningWasSent) {
    // No status line, so no refresh wakes the door; a short timeout, so no minute tick falls between the
    // key and the next warning. Only the wake-up moments can bring the passes that warn and drop.
    start_session({.remote = true});
    const int32_t t0 = start_time();
    press(key::f10);
    door_kernel();
    door_control.inactivity_timeout = 20;  // warning after 11 idle seconds, drop after 21
    door_kernel();
    // Timeout 20 less the 10 s of warning gives 10, and the first second beyond is 11.
    machine().clock.seconds = t0 + 11;
    door_kernel();
    ASSERT_EQ(count_of(sent(), inactivity_warning), 1u);

    machine().clock.seconds = t0 + 15;
    press(key::up);  // a sysop key: consumed, but activity; the next passes must warn again before the drop
    std::vector<int32_t> wakes;
    machine().on_release = [&](int32_t wake_at) {
        wakes.push_back(wake_at);
        if (wake_at > machine().clock.seconds) sim::advance_seconds(wake_at - machine().clock.seconds);
        if (wakes.size() > 100) throw std::runtime_error("spinning");
    };
    EXPECT_EQ(exit_code_of([] { door_get_key(1); }), 4);
    EXPECT_EQ(count_of(sent(), inactivity_warning), 2u) << "the caller is warned before every drop";
    EXPECT_GT(sent().find(inactivity_drop), sent().rfind(inactivity_warning));
    // The first wake-up is the present second: the pass that takes the key leaves the warning
    // marked as sent, and another pass has to clear that mark at once. Then come 15 + 11 = 26 for
    // the warning and 15 + 21 = 36 for the drop.
    EXPECT_EQ(wakes, (std::vector<int32_t>{t0 + 15, t0 + 15 + 11, t0 + 15 + 21}));
}

namespace {
int status_refreshes = 0;
// Counts the refresh codes and hands each code on to the standard personality, so the status line
// is drawn as usual while the test counts.
void counting_personality(int8_t code) {
    if (code >= personality_code::refresh_offset) ++status_refreshes;
    status_standard_personality(code);
}
}  // namespace

TEST(KernelPass, NobodySeeingTheConsoleLeavesOnlyTheSessionsOwnDeadlines) {
    start_session();
    const int32_t t0 = start_time();
    door_control.status_personality = counting_personality;
    status_refreshes = 0;
    machine().video.seen = false;
    EXPECT_EQ(kernel_next_work_time(), t0 + 60) << "no status refresh: the minute";

    std::vector<int32_t> wakes;
    machine().on_release = [&](int32_t wake_at) {
        wakes.push_back(wake_at);
        if (wake_at > machine().clock.seconds) sim::advance_seconds(wake_at - machine().clock.seconds);
        if (machine().clock.seconds >= t0 + 120) press(key::letter_a);
        if (wakes.size() > 100) throw std::runtime_error("spinning");
    };
    EXPECT_EQ(door_get_key(1), 'a');
    EXPECT_EQ(wakes, (std::vector<int32_t>{t0 + 60, t0 + 120})) << "one wake-up per minute, none in between";
    // One for each of the two minutes taken, at 60 and 120 s; no timed refresh is among them.
    EXPECT_EQ(status_refreshes, 2) << "the minute still changes the time left shown";
    // From t0 + 120 on, the hook would press another key at each release, and the passes below are
    // meant to run without input.
    machine().on_release = nullptr;

    // Someone begins to look: a pass is due at once and draws the status line fresh, then the timed
    // refreshes come back.
    sim::advance_seconds(10);
    ++machine().video.viewer_arrivals;
    machine().video.seen = true;
    const int32_t arrived = machine().clock.seconds;
    EXPECT_EQ(kernel_next_work_time(), arrived);
    door_kernel();
    EXPECT_EQ(status_refreshes, 3);
    EXPECT_EQ(kernel_next_work_time(), arrived + 4);
    // Runs in the same second as the pass before it, so a drawing here could only come from the
    // arrival being counted twice.
    door_kernel();
    EXPECT_EQ(status_refreshes, 3) << "one fresh drawing per arrival";
}

namespace {
int quiet_hook_calls = 0;
void count_quiet_hook() { ++quiet_hook_calls; }
}  // namespace

// A pass with nothing to do asks the line nothing; after any change that gives a step work, the very
// next pass does that work, as a full pass would have.
TEST(KernelPass, APassWithNothingDueAsksTheLineNothingAndTheNextChangeIsActedOnAtOnce) {
    // One change to an idle session and the proof that the next pass acted on it. Where the pass
    // ends the program the exit code is the proof, and acted is not called.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool()> acted;  // whether the pass after the change did its work
        int expected_exit = -1;
    };
    // The idle cases move last_activity back instead of the clock, so no minute falls due with
    // them: 195 s lies between the warning (over 190) and the drop (over 200), 500 s beyond both.
    // An installed hook has to be called in each pass, so that pass is a full one and asks the
    // line too.
    const Case cases[] = {
        {"caller byte", [] { caller_types("q"); }, [] { return key_queue_take() == 'q'; }},
        {"local key", [] { press(key::letter_a); }, [] { return key_queue_take() == 'a'; }},
        {"carrier lost", [] { machine().line.carrier = false; }, [] { return true; }, 1},
        {"termination signal", [] { machine().termination_requested = true; }, [] { return true; }, 1},
        {"a minute passed", [] { sim::advance_seconds(60); }, [] { return door_control.time_left == 29; }},
        {"time used up", [] { door_control.time_left = 0; }, [] { return true; }, 3},
        {"idle past the limit", [] { door_control.last_activity -= 500; }, [] { return true; }, 4},
        {"idle into the warning", [] { door_control.last_activity -= 195; },
         [] { return kernel_state().inactivity_warned; }},
        {"timeout setting changed", [] { door_control.inactivity_timeout = 0; },
         [] { return kernel_state().inactivity_timeout_seen == 0; }},
        {"status redraw asked", [] { door_control.status_redraw = 1; }, [] { return door_control.status_redraw == 0; }},
        {"status refresh due", [] { status_line_state().status_refresh_due = true; },
         [] { return !status_line_state().status_refresh_due; }},
        {"status line switched", [] { door_control.status_enabled = uint8_t(door_control.status_enabled ^ 1); },
         [] { return kernel_state().status_enabled_seen == bool(door_control.status_enabled); }},
        {"hook installed",
         [] {
             quiet_hook_calls = 0;
             door_control.kernel_hook = count_quiet_hook;
         },
         [] { return quiet_hook_calls == 1 && !machine().line.status_asks.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_session({.remote = true});
        // Does the work that start-up left over. The questions it asked are then cleared, so the
        // next pass starts with nothing due and nothing recorded.
        door_kernel();
        machine().line.status_asks.clear();
        door_kernel();
        EXPECT_TRUE(machine().line.status_asks.empty()) << "a pass with nothing due asked the line";
        c.change();
        EXPECT_EQ(exit_code_of([] { door_kernel(); }), c.expected_exit);
        if (c.expected_exit == -1) {
            EXPECT_TRUE(c.acted());
        }
        // Taken out so that the hook of the last case does not run in later passes.
        door_control.kernel_hook = nullptr;
        pass_state().kernel_busy = false;
    }
}
