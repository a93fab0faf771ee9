// The caller's character set and keys as today's terminals need them: the wall read through a UTF-8
// terminal, the probe that tells UTF-8 from code page 437, the bytes a BBS terminal gets, the cursor keys
// on both light bars, and the caller's keys that share a code with a sysop key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

// What the door sends to ask the terminal, and to erase the question afterwards.
constexpr std::string_view probe_request = "\r\xE2\x94\x80\x1b[6n";
constexpr std::string_view probe_erase = "\r\x1b[K";
constexpr std::string_view ansi_clear = "\f\x1b[2J\x1b[H";

// The light bar of the wall (row 23) and the confirmation bar (row 16), by item.
constexpr int wall_yes = 6, wall_no = 26, wall_redraw = 43, wall_about = 62;
constexpr int confirm_yes = 9, confirm_no = 36, confirm_abort = 61;
int right_marker_of(int left) {
    switch (left) {
        case wall_yes:
            return 14;
        case wall_no:
            return 33;
        case wall_redraw:
            return 54;
        case wall_about:
            return 72;
        case confirm_yes:
            return 17;
        case confirm_no:
            return 43;
        case confirm_abort:
            return 71;
        default:
            return 0;
    }
}

bool wait_for_bar(Door& door, int row, int left) {
    return door.pump_until([&] { return bar_markers_at(door.caller, row, left, right_marker_of(left)); }, screen_limit);
}

DoorOptions telnet_caller(CallerTerminal terminal, bool answers = true) {
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.terminal = terminal;
    options.terminal_answers = answers;
    return options;
}

// What the door sent as data, without the NUL that telnet puts after a carriage return while binary
// mode is not yet agreed (it is padding, not data).
std::string data_sent(const Door& door) {
    std::string data = door.caller_data;
    for (size_t at = data.find(std::string_view("\r\0", 2)); at != std::string::npos;
         at = data.find(std::string_view("\r\0", 2), at + 1))
        data.erase(at + 1, 1);
    return data;
}

// The bytes the door sent after its probe was erased (all of them when it sent none).
std::string after_probe(const Door& door) {
    const std::string data = data_sent(door);
    const size_t at = data.find(probe_erase);
    return at == std::string::npos ? data : data.substr(at + probe_erase.size());
}

// Which character set the wall went out in: its art has box drawing in every row, 0xC4 in code page
// 437 and E2 94 80 in UTF-8.
enum class Sent { cp437, utf8, unknown };
Sent charset_sent(const Door& door) {
    const std::string data = after_probe(door);
    const bool utf8 = data.find("\xE2\x94\x80") != std::string::npos;
    const bool cp437 = data.find('\xC4') != std::string::npos;
    if (utf8 && !cp437) return Sent::utf8;
    if (cp437 && !utf8) return Sent::cp437;
    return Sent::unknown;
}

bool wait_for_probe(Door& door) {
    return door.pump_until([&] { return data_sent(door).find(probe_request) != std::string::npos; }, screen_limit);
}

size_t count_of(std::string_view text, std::string_view what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// Every cell of the first 23 rows (the door's screen), text and colours, as "row:column".
::testing::AssertionResult same_cells(const Screen& expected, const Screen& actual) {
    for (int row = 1; row <= 23; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const Cell want = expected.cell(row, column), got = actual.cell(row, column);
            if (want.text != got.text || want.pc_attribute != got.pc_attribute || want.bold != got.bold ||
                want.blink != got.blink)
                return ::testing::AssertionFailure()
                       << "cell " << row << ":" << column << " is '" << got.text << "' attribute "
                       << int(got.pc_attribute) << ", not '" << want.text << "' attribute " << int(want.pc_attribute)
                       << "\nexpected:\n"
                       << expected.dump() << "\nactual:\n"
                       << actual.dump();
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(E2eCharset, Utf8TerminalShowsTheFirstWallCellForCellAsABbsTerminalDoes) {
    Door bbs;
    bbs.install_fixture("DOOR.SYS");
    DoorOptions bbs_options = telnet_caller(CallerTerminal::bbs_cp437);
    bbs_options.arguments = {"--charset", "cp437"};
    ASSERT_TRUE(start_and_wait_for_wall(bbs, bbs_options));
    ASSERT_TRUE(wait_for_wall_on_yes(bbs));
    EXPECT_EQ(data_sent(bbs).find(probe_request), std::string::npos) << "--charset cp437 still probed";

    Door modern;
    modern.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(modern, telnet_caller(CallerTerminal::utf8)));
    ASSERT_TRUE(wait_for_wall_on_yes(modern));
    EXPECT_EQ(charset_sent(modern), Sent::utf8);
    EXPECT_TRUE(same_cells(bbs.caller, modern.caller));
    // The sysop's console draws the same cells for both: the translation is on the caller's line only.
    const auto same_console = [&] {
        for (int row = 1; row <= 23; ++row)
            if (modern.sysop.row(row) != bbs.sysop.row(row)) return false;
        return true;
    };
    bbs.settle();
    EXPECT_TRUE(modern.pump_until(same_console, screen_limit)) << modern.sysop.dump() << bbs.sysop.dump();
    EXPECT_EQ(modern.wire.stray_iac_count(), 0);

    // The caller's keys still work in UTF-8: No ends the door with errorlevel 0.
    modern.caller_type("N");
    EXPECT_TRUE(ended_with(modern.wait_exit(exit_limit), 0));
}

// The telnet layer doubles a 0xFF only where one is sent: for a UTF-8 caller the wall's 0xFF (a no-break
// space) is C2 A0 on the wire, with no IAC at all.
TEST(E2eCharset, Utf8CallerGetsNoBreakSpaceAsUtf8AndNoDoubledIac) {
    Door door;
    door.install_fixture("DOOR.SYS");
    write_file(door.file("scrawl.dat"), "Caf\xFF Owner\xB0\r\nhello\r\n");
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller(CallerTerminal::utf8)));
    ASSERT_TRUE(door.wait_for_caller_text(2, "Owner", screen_limit)) << door.caller.dump();
    EXPECT_EQ(door.caller.text_at(2, 3, 11), "Caf\u00A0 Owner\u2591");
    EXPECT_NE(door.caller_data.find("Caf\xC2\xA0 Owner\xE2\x96\x91"), std::string::npos);
    EXPECT_EQ(door.caller_raw.find("\xFF\xFF"), std::string::npos);
    EXPECT_EQ(door.wire.doubled_iac_count(), 0);
    EXPECT_EQ(door.wire.stray_iac_count(), 0);
    EXPECT_TRUE(door.telnet_errors.empty());
}

// The choice on the command line wins over the probe, in both directions.
TEST(E2eCharset, CommandLineChoiceNeedsNoProbe) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options = telnet_caller(CallerTerminal::utf8, false);
    options.arguments = {"--charset", "utf8"};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    EXPECT_EQ(data_sent(door).find(probe_request), std::string::npos);
    EXPECT_EQ(charset_sent(door), Sent::utf8);
}

// ---------------------------------------------------------------------------------------------------
// The probe.

struct ProbeCase {
    std::string name;
    CallerTerminal terminal;
    bool terminal_answers;
    // What the test does by hand once the probe has been sent (answers, typing), or nothing.
    std::function<void(Door&)> during_probe;
    Sent expected;
    int bar_left_after;  // where the wall's bar stands once keys typed during the probe are taken
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class E2eCharsetProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(E2eCharsetProbe, DecidesBeforeTheFirstScreenAndKeepsTheKeys) {
    const ProbeCase& c = GetParam();
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(door.start(telnet_caller(c.terminal, c.terminal_answers))) << door.failure();
    ASSERT_TRUE(wait_for_probe(door)) << door.caller.dump();
    // The probe comes before the first screen: nothing was cleared or drawn yet.
    const std::string before_answer = data_sent(door);
    EXPECT_EQ(before_answer.find('\f'), std::string::npos);
    EXPECT_EQ(before_answer.find(probe_request), 0u);
    if (c.during_probe) c.during_probe(door);

    ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, start_limit)) << door.caller.dump();
    ASSERT_TRUE(wait_for_bar(door, 23, c.bar_left_after)) << door.caller.dump();
    EXPECT_EQ(charset_sent(door), c.expected);
    // Whatever the answer, the screen shows the wall's art and nothing of the probe.
    EXPECT_EQ(door.caller.text_at(2, 1, 6), ". ░   ");
    EXPECT_EQ(door.caller.text_at(24, 1, 10), "          ");

    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

void answer_in_two_reads(Door& door) {
    door.caller_type("\x1b[1");
    door.pump(30ms);
    door.caller_type(";2R");
}

void type_during_the_probe(Door& door) {
    // 6 and the caller's Right arrow: the bar moves twice once the wall is up. Then the answer of a code
    // page 437 terminal.
    door.caller_type("6\x1b[C");
    door.pump(30ms);
    door.caller_type("\x1b[3;4R");
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, E2eCharsetProbe,
    testing::Values(
        ProbeCase{"Utf8Terminal", CallerTerminal::utf8, true, nullptr, Sent::utf8, wall_yes},
        ProbeCase{"Cp437Terminal", CallerTerminal::bbs_cp437, true, nullptr, Sent::cp437, wall_yes},
        ProbeCase{"TranslatingRelay", CallerTerminal::translating_relay, true, nullptr, Sent::cp437, wall_yes},
        ProbeCase{"NoAnswer", CallerTerminal::bbs_cp437, false, nullptr, Sent::cp437, wall_yes},
        ProbeCase{"AnswerSplitOverTwoReads", CallerTerminal::utf8, false, answer_in_two_reads, Sent::utf8, wall_yes},
        ProbeCase{"KeysTypedDuringTheProbe", CallerTerminal::bbs_cp437, false, type_during_the_probe, Sent::cp437,
                  wall_redraw}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// An answer that comes after the door gave up waiting is never typing: as typing, its final R would
// pick Redraw on the wall's bar.
TEST(E2eCharset, AnswerAfterTheWaitIsNotTakenForKeys) {
    Door door;
    door.install_fixture("DOOR.SYS");
    ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller(CallerTerminal::bbs_cp437, false)));
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    const size_t clears_before = count_of(door.caller_data, "\f");
    door.caller_type("\x1b[3;4R");
    door.settle(300ms);
    EXPECT_EQ(count_of(door.caller_data, "\f"), clears_before) << "the late answer redrew the wall";
    EXPECT_TRUE(bar_markers_at(door.caller, 23, wall_yes, 14));
    door.caller_type("6");
    EXPECT_TRUE(wait_for_bar(door, 23, wall_no)) << "a key after the late answer was lost";
}

// A serial line is a BBS terminal's: auto sends no probe there.
TEST(E2eCharset, SerialDeviceGetsCodePage437WithoutAProbe) {
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::serial_pty;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_EQ(door.caller_raw.find(probe_request), std::string::npos);
    EXPECT_EQ(charset_sent(door), Sent::cp437);
}

// ---------------------------------------------------------------------------------------------------
// A BBS terminal gets the bytes it got before, but for the erase after each form feed.

// One visit: the bar moved both ways, the about screen, an entry added, then No.
void visit(Door& door) {
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    door.caller_type("6");
    ASSERT_TRUE(wait_for_bar(door, 23, wall_no));
    door.caller_type("4");
    ASSERT_TRUE(wait_for_bar(door, 23, wall_yes));
    door.caller_type("A");
    ASSERT_TRUE(door.wait_for_caller_text(9, "Name", screen_limit)) << door.caller.dump();
    door.caller_type(" ");
    ASSERT_TRUE(wait_for_wall_on_yes(door));
    ASSERT_TRUE(add_entry(door, "hello wall"));
    door.caller_type("N");
    ASSERT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

struct BbsCase {
    std::string name;
    CallerLine line;
    std::string fixture;  // what the door sent on this visit before the erase was added
    bool probed;
};

void PrintTo(const BbsCase& c, std::ostream* out) { *out << c.name; }

class E2eBbsTerminal : public ::testing::TestWithParam<BbsCase> {};

// The recording tests/fixtures/e2e/bbs_visit.bin was made with the door as it was before the erase and the
// probe (both lines got the same bytes then): set E2E_RECORD_WITH to such a door's binary to make it again.
TEST_P(E2eBbsTerminal, GetsWhatItGotBeforeButTheEraseAfterEachFormFeed) {
    const BbsCase& c = GetParam();
    Door door;
    door.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = c.line;
    const char* recorder = std::getenv("E2E_RECORD_WITH");
    if (recorder != nullptr) options.program = recorder;
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_NO_FATAL_FAILURE(visit(door));
    const std::string sent = c.line == CallerLine::telnet ? data_sent(door) : door.caller_raw;
    if (recorder != nullptr) {
        write_file(fixture_path(c.fixture), sent);
        GTEST_SKIP() << "recorded " << c.fixture;
    }

    std::string expected = read_file(fixture_path(c.fixture));
    ASSERT_FALSE(expected.empty());
    for (size_t at = expected.find('\f'); at != std::string::npos; at = expected.find('\f', at + ansi_clear.size()))
        expected.replace(at, 1, ansi_clear);
    if (c.probed) expected = std::string(probe_request) + std::string(probe_erase) + expected;
    EXPECT_EQ(sent, expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, E2eBbsTerminal,
                         testing::Values(BbsCase{"SerialLine", CallerLine::serial_pty, "bbs_visit.bin", false},
                                         BbsCase{"Telnet", CallerLine::telnet, "bbs_visit.bin", true}),
                         [](const testing::TestParamInfo<BbsCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------
// The caller's cursor keys.

TEST(E2eCallerKeys, LeftAndRightMoveBothBars) {
    for (CallerTerminal terminal : {CallerTerminal::bbs_cp437, CallerTerminal::utf8}) {
        SCOPED_TRACE(terminal == CallerTerminal::utf8 ? "UTF-8 terminal" : "BBS terminal");
        Door door;
        door.install_fixture("DOOR.SYS");
        ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller(terminal)));
        ASSERT_TRUE(wait_for_wall_on_yes(door));

        door.caller_type("\x1b[C");  // Right, CSI form
        ASSERT_TRUE(wait_for_bar(door, 23, wall_no));
        door.caller_type("\x1bOD");  // Left, SS3 form (application cursor keys)
        ASSERT_TRUE(wait_for_bar(door, 23, wall_yes));
        // Left split over two packets: the ESC waits for the rest.
        door.caller_type("\x1b");
        std::this_thread::sleep_for(10ms);
        door.caller_type("[D");
        ASSERT_TRUE(wait_for_bar(door, 23, wall_about));
        door.caller_type("\x1b[1;5C");  // Right with Ctrl held
        ASSERT_TRUE(wait_for_bar(door, 23, wall_yes));

        door.caller_type("Y");
        ASSERT_TRUE(door.wait_for_caller_text(11, "Enter your message below", screen_limit));
        door.caller_type("msg\r");
        ASSERT_TRUE(wait_for_bar(door, 16, confirm_yes));
        door.caller_type("\x1b[C");
        ASSERT_TRUE(wait_for_bar(door, 16, confirm_no));
        door.caller_type("\x1b[D\x1b[D");
        ASSERT_TRUE(wait_for_bar(door, 16, confirm_abort));
        door.caller_type("\r");  // Abort: back to the wall as it was
        ASSERT_TRUE(wait_for_wall_on_yes(door));
        EXPECT_NE(door.caller.text_at(21, 5, 3), "msg");
        door.caller_type("N");
        EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    }
}

// The caller's Up and Down have the codes of the sysop's more-time and less-time keys, and ESC h is
// how a terminal sends Alt-H, the sysop's hang-up: from the caller none of them is a sysop key.
TEST(E2eCallerKeys, SysopKeyCodesFromTheCallerChangeNoMinutesAndHangNothingUp) {
    const auto minutes_written_back = [](std::string_view keys) {
        Door door;
        door.install_fixture("DOOR.SYS");
        int minutes = -1;
        [&] {
            ASSERT_TRUE(start_and_wait_for_wall(door, telnet_caller(CallerTerminal::utf8)));
            ASSERT_TRUE(wait_for_wall_on_yes(door));
            door.caller_type(keys);
            door.settle(300ms);
            EXPECT_TRUE(bar_markers_at(door.caller, 23, wall_yes, 14));
            door.caller_type("N");
            ASSERT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
            EXPECT_TRUE(door_sys_written_back(door));
            minutes = std::stoi(read_lines(door.file("DOOR.SYS"))[18]);
        }();
        return minutes;
    };
    const int without_keys = minutes_written_back("");
    const int with_keys = minutes_written_back("\x1b[A\x1b[A\x1bOA\x1b[B\x1bh\x1bH");
    ASSERT_GT(without_keys, 0);
    EXPECT_EQ(with_keys, without_keys);
}

}  // namespace
}  // namespace e2e
