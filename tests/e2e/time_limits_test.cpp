// The session's clocks on a telnet caller: the minute count-down with its warnings and the time-up exit,
// and the inactivity warning and drop. The door runs under libfaketime with its clock 50 times as fast
// and its poll() timeouts cut by the same factor, so four minutes of session pass in a few seconds.
// Then the system's calendar stepped under a running session (forward two hours or a day, back two
// hours), which moves the dates the log writes and nothing the caller is charged.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

constexpr const char* faketime_library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Fifty door seconds to a real one: a door minute is 1.2 s. Each text below is waited for with a limit
// many times the real time it needs.
DoorOptions fast_clock_telnet_caller() {
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.environment = {
        {"LD_PRELOAD", faketime_library},
        {"FAKETIME", "+0 x50"},
        {"FAKETIME_NO_CACHE", "1"},
        // A sanitizer build's runtime must otherwise come first among the preloaded libraries.
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
    return options;
}

// DOOR.SYS from the fixture with another count on line 19 (minutes left), its CRLF line ends kept.
void install_door_sys_with_minutes(Door& door, int minutes) {
    const std::vector<std::string> lines = read_lines(fixture_path("DOOR.SYS"));
    std::string text;
    for (size_t index = 0; index < lines.size(); ++index)
        text += (index == 18 ? std::to_string(minutes) : lines[index]) + "\r\n";
    write_file(door.file("DOOR.SYS"), text);
}

std::string time_warning(int minutes) {
    return "WARNING: You only have " + std::to_string(minutes) + " minute(s) remaining for this session.";
}
const std::string time_up = "Sorry, you have used up of your time for this session.";
const std::string inactivity_warning = "WARNING: Inactivity timeout in 5 seconds, press a key now to remain online.";
const std::string inactivity_drop = "Maximum user inactivity time has elapsed, please call again.";

struct TimeCase {
    const char* name;
    int minutes_left;                 // line 19 of DOOR.SYS
    bool caller_keeps_typing;         // a key (ignored by the wall's bar) after each text, to stay active
    std::vector<std::string> texts;   // what the caller must see, in this order
    std::vector<std::string> absent;  // what the caller must not see
    int exit_code;
    bool hang_up;                      // the door closes the caller's line
    const char* minutes_written_back;  // line 19 afterwards; nullptr: only the ordinary write-back checks
};

const TimeCase time_cases[] = {
    {"TimeRunsOut",
     4,
     true,
     {time_warning(3), time_warning(2), time_warning(1), time_warning(0), time_up},
     {time_warning(4), inactivity_warning},
     3,
     false,
     "0"},
    {"IdleCallerIsDropped", 60, false, {inactivity_warning, inactivity_drop}, {time_warning(59)}, 4, true, nullptr},
};

void PrintTo(const TimeCase& item, std::ostream* out) { *out << item.name; }

class E2eTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(E2eTime, CallerSeesTheTextsAndTheDoorEndsWithItsCode) {
    const TimeCase& item = GetParam();
    ASSERT_TRUE(std::filesystem::exists(faketime_library)) << "libfaketime is not installed";
    Door door;
    install_door_sys_with_minutes(door, item.minutes_left);
    ASSERT_TRUE(start_and_wait_for_wall(door, fast_clock_telnet_caller()));

    size_t searched_from = 0;
    for (const std::string& text : item.texts) {
        // Each text comes at most a door minute after the one before, 1.2 s of real time.
        ASSERT_TRUE(door.pump_until([&] { return door.caller_data.find(text, searched_from) != std::string::npos; },
                                    exit_limit))
            << "no '" << text << "' after the texts before it; the caller saw:\n"
            << door.caller.dump() << (door.exit_status() ? door.exit_status()->describe() : "still running");
        searched_from = door.caller_data.find(text, searched_from) + text.size();
        EXPECT_NE(door.caller.find_row(text), 0) << "'" << text << "' is not on the caller's screen\n"
                                                 << door.caller.dump();
        if (item.caller_keeps_typing && !door.exit_status()) door.caller_type(" ");
    }
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), item.exit_code));
    for (const std::string& text : item.absent)
        EXPECT_EQ(door.caller_data.find(text), std::string::npos) << "the caller saw '" << text << "'";
    if (item.hang_up) {
        EXPECT_TRUE(door.pump_until([&] { return door.caller_saw_end_of_stream(); }, screen_limit))
            << "the caller's line was not closed";
    }
    if (item.minutes_written_back != nullptr) {
        const auto lines = read_lines(door.file("DOOR.SYS"));
        ASSERT_EQ(lines.size(), 52u);
        EXPECT_EQ(lines[18], item.minutes_written_back);
        EXPECT_EQ(lines[17], std::to_string(std::stoi(item.minutes_written_back) * 60));
    } else {
        EXPECT_TRUE(door_sys_written_back(door));
    }
    EXPECT_TRUE(wall_saved_and_unlocked(door));
    EXPECT_TRUE(door.telnet_errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Clocks, E2eTime, ::testing::ValuesIn(time_cases),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// The in-use notice waits for a key like any screen: a caller who presses none is dropped by the
// inactivity limit, so the door ends with 4, not 0, and the other node's lock stays as it was.
TEST(E2eTimeInUse, IdleCallerAtTheInUseNoticeEndsWithInactivity) {
    ASSERT_TRUE(std::filesystem::exists(faketime_library)) << "libfaketime is not installed";
    Door door;
    install_door_sys_with_minutes(door, 60);
    LiveLock holder(door.file("scrawl.who"), "2");
    ASSERT_GE(holder.descriptor, 0);
    ASSERT_TRUE(door.start(fast_clock_telnet_caller())) << door.failure();
    ASSERT_TRUE(door.wait_for_caller_text(12, "Murkhold Scrawlery is in use on node 2.", start_limit))
        << door.caller.dump();
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 4));
    EXPECT_NE(door.caller_data.find(inactivity_drop), std::string::npos) << door.caller.dump();
    EXPECT_EQ(read_file(door.file("scrawl.who")), "2");
    EXPECT_FALSE(std::filesystem::exists(door.file("scrawl.dat")));
}

struct ClockStep {
    const char* name;
    const char* step;      // libfaketime's offset of the calendar, taken a second into the session
    int step_seconds;      // the same in seconds
    Milliseconds session;  // how long the caller stays, typing
    int minutes_charged;   // by the time that really passed
};
void PrintTo(const ClockStep& item, std::ostream* out) { *out << item.name; }

class E2eClockStep : public ::testing::TestWithParam<ClockStep> {};

// The calendar of the "YYYY-MM-DD HH:MM:SS" that starts a log line, as seconds since 1970.
std::time_t stamp_seconds(const std::string& line) {
    std::tm local{};
    if (line.size() < 19 || ::strptime(line.substr(0, 19).c_str(), "%Y-%m-%d %H:%M:%S", &local) == nullptr) return 0;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST_P(E2eClockStep, CallerIsChargedTheTimeThatPassedAndTheLogTheCalendarsDate) {
    const ClockStep& item = GetParam();
    ASSERT_TRUE(std::filesystem::exists(faketime_library)) << "libfaketime is not installed";
    Door door;
    install_door_sys_with_minutes(door, 60);
    DoorOptions options;
    options.caller = CallerLine::telnet;
    const std::string log_path = door.file("door.log").string();
    options.arguments = {"--log", log_path};
    // Only the calendar steps, as when the system's time is set: the monotonic clock runs on untouched.
    options.environment = {
        {"LD_PRELOAD", faketime_library},
        {"FAKETIME", item.step},
        {"FAKETIME_START_AFTER_SECONDS", "1"},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    const auto end = Clock::now() + item.session;
    while (Clock::now() < end && !door.exit_status()) {
        door.caller_type(" ");  // a key the wall's bar passes over
        door.pump(500ms);
    }
    ASSERT_FALSE(door.exit_status().has_value()) << door.exit_status()->describe() << "\n" << door.caller.dump();
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0)) << door.caller.dump();
    EXPECT_EQ(door.caller_data.find("Maximum user inactivity"), std::string::npos);
    EXPECT_EQ(door.caller_data.find("WARNING:"), std::string::npos);
    const auto lines = read_lines(door.file("DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[18], std::to_string(60 - item.minutes_charged));

    // The session's end is stamped with the stepped calendar.
    const auto log = read_lines(log_path);
    ASSERT_EQ(log.size(), 2u) << read_file(log_path);
    const std::time_t expected = std::time(nullptr) + item.step_seconds;
    EXPECT_LT(std::abs(double(stamp_seconds(log[1]) - expected)), 120.0) << log[1];
}

const ClockStep clock_steps[] = {
    {"ForwardTwoHours", "+2h", 2 * 3600, 4s, 0},
    {"ForwardADay", "+1d", 86400, 4s, 0},
    // Back two hours: the minute that really passes is still charged.
    {"BackTwoHours", "-2h", -2 * 3600, 63s, 1},
};

INSTANTIATE_TEST_SUITE_P(Steps, E2eClockStep, ::testing::ValuesIn(clock_steps),
                         [](const ::testing::TestParamInfo<ClockStep>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
