// Checks of the end-to-end harness itself, against small shell programs, so that a failing door test
// points at the door and not at the harness.
#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;
using namespace std::string_view_literals;

namespace e2e {
namespace {

TEST(E2eHarnessScreen, ColoursReadBackAsPcAttributes) {
    struct Case {
        std::string_view sequence;
        uint8_t attribute;
    };
    const Case cases[] = {
        {"\x1b[0m", 0x07},          // nothing set: grey on black
        {"\x1b[0;30;47m", 0x70},    // the status line's black on light grey
        {"\x1b[0;1;33;44m", 0x1E},  // bold yellow on blue: bright yellow (PC 14) on blue (PC 1)
        {"\x1b[0;5;30;47m", 0xF0},  // blinking black on grey
        {"\x1b[0;91m", 0x0C},       // bright red by the 16-colour form
        {"\x1b[0;7m", 0x70},        // reverse of the defaults
    };
    for (const Case& test : cases) {
        Screen screen;
        screen.feed(std::string("\x1b[2;3H") + std::string(test.sequence) + "X");
        EXPECT_EQ(screen.cell(2, 3).pc_attribute, test.attribute) << "sequence " << test.sequence.substr(1);
        EXPECT_EQ(screen.cell(2, 3).text, "X");
    }
}

TEST(E2eHarnessScreen, Cp437GlyphsLandOneCellEach) {
    Screen screen;
    // Box and block characters, and 0x9B, which a terminal reading C1 controls would take for CSI.
    screen.feed_cp437("\x1b[5;10H\xC4\xB0\xFA\x9B\xFF!");
    EXPECT_EQ(screen.text_at(5, 10, 6), "─░·¢\u00A0!");
    EXPECT_EQ(screen.cursor(), std::make_pair(5, 16));
    EXPECT_EQ(screen.find_row("░"), 5);
}

TEST(E2eHarnessTelnet, WireScanFindsNegotiationsAndStrayIacs) {
    TelnetWireScan scan;
    // WILL ECHO, a doubled 0xFF in data, a subnegotiation with a doubled 0xFF inside, DO SGA split
    // across two feeds, then an IAC followed by a plain letter (a 0xFF that was not doubled).
    scan.feed(
        "\xFF\xFB\x01"
        "a\xFF\xFF"
        "b\xFF\xFA\x18\x00\xFF\xFF\xFF\xF0"
        "c\xFF"sv);
    scan.feed(
        "\xFD\x03"
        "d\xFF"
        "e"sv);
    const std::vector<Negotiation> expected{{251, 1}, {253, 3}};
    EXPECT_EQ(scan.negotiations(), expected);
    EXPECT_EQ(scan.doubled_iac_count(), 1);
    EXPECT_EQ(scan.stray_iac_count(), 1);
}

TEST(E2eHarnessDoor, ConsolePtyCarriesBothWaysAndReportsTheExitCode) {
    Door door;
    DoorOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", "printf '\\033[3;5Hready'; read answer; printf '\\033[4;1Hgot %s' \"$answer\"; exit 3"};
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(door.wait_for_sysop_text(3, "ready", 5s)) << door.sysop.dump();
    EXPECT_EQ(door.sysop.text_at(3, 5, 5), "ready");
    door.sysop_type("yes\r");
    ASSERT_TRUE(door.wait_for_sysop_text(4, "got yes", 5s)) << door.sysop.dump();
    auto status = door.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
}

TEST(E2eHarnessDoor, TelnetCallerDecodesAndAnswers) {
    Door door;
    DoorOptions options;
    options.program = "/bin/sh";
    options.caller = CallerLine::telnet;
    options.add_line_flag = false;
    // Offers ECHO, sends A, a doubled 0xFF, B; then reads the caller's answer (IAC DO ECHO) and one key.
    options.arguments = {"-c",
                         "printf '\\377\\373\\001A\\377\\377B' >&3; "
                         "dd bs=1 count=4 <&3 2>/dev/null | od -An -tx1 >&2; exit 4"};
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(door.pump_until([&] { return door.caller_data.size() >= 3; }, 5s));
    EXPECT_EQ(door.caller_data,
              "A\xFF"
              "B");
    EXPECT_EQ(door.wire.negotiations(), (std::vector<Negotiation>{{251, 1}}));
    door.caller_type("k");
    auto status = door.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 4);
    EXPECT_EQ(door.stderr_text, " ff fd 01 6b\n");
    EXPECT_TRUE(door.telnet_errors.empty());
}

TEST(E2eHarnessDoor, SignalAndEndOfStreamAreSeen) {
    Door door;
    DoorOptions options;
    options.program = "/bin/sh";
    options.caller = CallerLine::stdio_socket;
    options.add_line_flag = false;
    options.arguments = {"-c", "echo up; exec sleep 30"};
    ASSERT_TRUE(door.start(options)) << door.failure();
    ASSERT_TRUE(door.pump_until([&] { return door.caller_data == "up\n"; }, 5s));
    door.send_signal(SIGTERM);
    auto status = door.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGTERM);
    ASSERT_TRUE(door.pump_until([&] { return door.caller_saw_end_of_stream(); }, 2s));
}

}  // namespace
}  // namespace e2e
