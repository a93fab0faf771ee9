// The link front on the simulated line: the choice of method, rates and presets, close, sending with
// a driver that is full, the drain before a hang-up and the wait for the carrier to drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.hpp"
#include "door/kernel/kernel.hpp"
#include "door/serial/serial.hpp"
#include "door/session/startup.hpp"
#include "platform/clock.hpp"
#include "platform/sim/sim.hpp"

namespace {

// Matched at the start of standard output, followed by the reason and a newline.
const std::string critical_prefix = "Critical Error [Portcullis]: ";

// Gives each test a reset machine and a session without presets. The tests then drive the serial
// functions and read the results from the simulated line, whose hooks stand in for time passing
// and for the driver's progress.
class SerialLink : public ::testing::Test {
  protected:
    // GoogleTest calls this once per test. The tests that go through a table, or need a second
    // fresh start, call it again themselves, so it must restore whatever a previous round changed.
    void SetUp() override {
        sim::reset();
        door_control = DoorControl{};
        // With 1 here the drop file's speed stands, which the rate table relies on. A real speed
        // such as 2400 replaces the drop file's speed.
        serial_state().preset_bps = 1;
        serial_state().preset_port = 0xFF;
    }
    sim::Line& line() { return sim::machine().line; }

    // Opens the line; returns the exit code when the open ended the program, -1 otherwise.
    int open_line() {
        // Only ProgramEnd is turned into a result. The exit codes compared here come from the
        // 8-bit critical_errorlevel, so they cannot collide with the -1 for "still running".
        try {
            serial_open();
        } catch (const sim::ProgramEnd& end) {
            return end.exit_code;
        }
        return -1;
    }

    // A session that is up, with the kernel held off so sending and draining are seen on their own.
    void remote_session_without_kernel() {
        door_control.bps = 2400;
        // An ASSERT in a helper leaves only the helper. If the open failed, the calling test would
        // still go on, with the two settings below not made.
        ASSERT_EQ(open_line(), -1);
        session_state().runtime_started = true;
        // Marks the kernel as already running, so the waits do not enter it. Otherwise its own
        // checks, such as the one for a lost carrier, could end the session in the middle of a
        // send or drain test. A test that wants those checks clears the flag again.
        pass_state().kernel_busy = true;
    }
};

// One row of the method table, filled by position. init_count is how often the system driver was
// tried, which tells a driver that was skipped (0) from one that was asked and did not serve the
// port (1).
struct MethodCase {
    const char* name;
    uint32_t bps;
    uint8_t no_fossil;
    bool served;
    std::string init_error;
    uint8_t critical_errorlevel;
    SerialMethod method;
    int init_count;
    std::string critical_reason;  // empty: the program goes on
};

TEST_F(SerialLink, MethodChoice) {
    // The driver comes first unless no_fossil is set, and the internal method follows when the
    // driver does not serve the port. The driver's error is reported only if the driver was really
    // tried: the last row leaves an error text in place, skips the driver and must get the general
    // message.
    const std::vector<MethodCase> cases = {
        {"local session opens nothing", 0, 0, true, "", 0, SerialMethod::none, 0, ""},
        {"system driver serves the port", 2400, 0, true, "", 0, SerialMethod::system_driver, 1, ""},
        {"no_fossil skips the driver", 2400, 1, true, "", 0, SerialMethod::internal_uart, 0,
         "Serial port address unknown."},
        {"driver does not serve, no line configured", 2400, 0, false, "", 0, SerialMethod::internal_uart, 1,
         "Serial port address unknown."},
        {"configured line that cannot be opened is named", 9600, 0, false,
         "Unable to open serial device /dev/ttyS7: No such file or directory.", 3, SerialMethod::internal_uart, 1,
         "Unable to open serial device /dev/ttyS7: No such file or directory."},
        {"no_fossil ignores a stale driver error", 9600, 1, false, "Unable to open serial device /dev/ttyS7: x.", 0,
         SerialMethod::internal_uart, 0, "Serial port address unknown."},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the row's values are set, since it replaces door_control and resets
        // the line.
        SetUp();
        door_control.bps = c.bps;
        door_control.no_fossil = c.no_fossil;
        door_control.critical_errorlevel = c.critical_errorlevel;
        line().served = c.served;
        line().init_error = c.init_error;
        const int exit_code = open_line();
        // Checked even when the open ended the program: the method is already internal_uart by the
        // time the critical error is raised.
        EXPECT_EQ(door_control.serial_method, c.method);
        EXPECT_EQ(line().init_count, c.init_count);
        if (c.critical_reason.empty()) {
            EXPECT_EQ(exit_code, -1);
            EXPECT_EQ(sim::machine().stdout_text, "");
        } else {
            // The exit code follows critical_errorlevel. The /dev/ttyS7 row sets it to 3, so a
            // fixed exit code of 0 would not pass.
            EXPECT_EQ(exit_code, c.critical_errorlevel);
            EXPECT_EQ(sim::machine().stdout_text.rfind(critical_prefix + c.critical_reason + "\n", 0), 0u)
                << sim::machine().stdout_text;
        }
    }
}

// The rates with a byte share the low five bits, 0x03, and differ in the top three. These run from
// 2 at 300 bps to 7 at 9600, then wrap to 0 at 19200 and 1 at 38400: 9600 gives 7 * 32 + 3 = 0xE3.
// Rates without a byte, and locked rates, still open the line but send no parameters.
TEST_F(SerialLink, RateTableAndLockedRate) {
    struct RateCase {
        uint32_t bps;
        uint16_t option_flags;
        std::vector<uint8_t> parameters_set;
    };
    const std::vector<RateCase> cases = {
        {300, 0, {0x43}},
        {600, 0, {0x63}},
        {1200, 0, {0x83}},
        {2400, 0, {0xA3}},
        {4800, 0, {0xC3}},
        {9600, 0, {0xE3}},
        {19200, 0, {0x03}},
        {38400, 0, {0x23}},
        {57600, 0, {}},
        {115200, 0, {}},
        {110, 0, {}},
        {9600, door_option::locked_rate, {}},
        {38400, door_option::locked_rate, {}},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bps) + " flags " + std::to_string(c.option_flags));
        SetUp();
        door_control.bps = c.bps;
        door_control.option_flags = c.option_flags;
        ASSERT_EQ(open_line(), -1);
        EXPECT_EQ(door_control.serial_method, SerialMethod::system_driver);
        // The whole list is compared, so setting the right byte twice would fail as well.
        EXPECT_EQ(line().parameter_bytes, c.parameters_set);
        // The locked rows are left out because their list is empty on account of the flag, not the
        // rate. For 9600 the comparison would expect 0 where the table has 0xE3.
        if (c.option_flags == 0) {
            EXPECT_EQ(serial_rate_parameter(c.bps), c.parameters_set.empty() ? 0 : c.parameters_set[0]);
        }
    }
    // A result of 0 means that the rate has no byte. It cannot be mistaken for a real one, since
    // each of those has its low bits set.
    EXPECT_EQ(serial_rate_parameter(0), 0);
    EXPECT_EQ(serial_rate_parameter(14400), 0);
}

TEST_F(SerialLink, PresetSpeedAndPort) {
    struct PresetCase {
        const char* name;
        uint32_t dropfile_bps;
        uint16_t option_flags;
        uint32_t bps_after;
        bool opened;
    };
    const std::vector<PresetCase> cases = {
        {"preset wins over the drop file", 9600, 0, 2400, true},
        {"bps 0 stays local", 0, 0, 0, false},
        {"bps 0 runs at the preset with option 0x0008", 0, door_option::preset_bps_always, 2400, true},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Must follow SetUp, which puts the presets back to their neutral values.
        serial_state().preset_bps = 2400;
        serial_state().preset_port = 3;
        door_control.bps = c.dropfile_bps;
        door_control.option_flags = c.option_flags;
        ASSERT_EQ(open_line(), -1);
        EXPECT_EQ(door_control.bps, c.bps_after);
        // The preset port is taken over even when the session stays local and nothing is opened.
        EXPECT_EQ(door_control.port, 3);
        EXPECT_EQ(line().init_count, c.opened ? 1 : 0);
        // 0xA3 is the byte for the preset 2400. In the first row the drop file said 9600, so 0xE3
        // here would mean that the preset came too late to set the line's speed.
        EXPECT_EQ(line().parameter_bytes, c.opened ? std::vector<uint8_t>{0xA3} : std::vector<uint8_t>{});
    }
}

TEST_F(SerialLink, CloseOnlyWhatWasOpened) {
    // Close and drain may be called when nothing was opened and must then leave the line alone.
    serial_close();
    serial_drain(192);
    EXPECT_EQ(line().deinit_count, 0);
    EXPECT_EQ(door_control.serial_method, SerialMethod::none);

    door_control.bps = 2400;
    ASSERT_EQ(open_line(), -1);
    serial_close();
    EXPECT_EQ(line().deinit_count, 1);
    EXPECT_EQ(door_control.serial_method, SerialMethod::system_driver);  // close leaves the method

    // A line opened at the preset speed in a session whose drop file said 0: the exit puts bps back to
    // 0 before it closes, and the line must still be closed (its output flushed, its modes restored).
    SetUp();
    serial_state().preset_bps = 2400;
    door_control.option_flags = door_option::preset_bps_always;
    ASSERT_EQ(open_line(), -1);
    // Shows that closing cannot depend on bps: it is 0 here, as in a local session, yet the line
    // is open.
    door_control.bps = 0;
    serial_close();
    EXPECT_EQ(line().deinit_count, 1);
    EXPECT_FALSE(line().open);
}

// The room starts at 100 bytes and each release adds 100. The 1000 bytes therefore go out as ten
// writes with nine releases between them.
TEST_F(SerialLink, SendBlockWaitsForRoomAndLosesNothing) {
    remote_session_without_kernel();
    std::vector<uint8_t> block(1000);
    // The values step by 7 modulo 256 and repeat only after 256 bytes, so a piece sent twice or
    // out of order changes the text that is compared.
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    line().tx_room = 100;
    int releases_with_room_given = 0;
    // Runs whenever the sender gives up its time slice. It is the only source of new room, so a
    // sender that waited without releasing would never finish.
    sim::machine().on_release = [&](int32_t) {
        line().tx_room += 100;
        ++releases_with_room_given;
    };
    serial_send_block(block.data(), int16_t(block.size()));
    EXPECT_EQ(line().sent, std::string(block.begin(), block.end()));
    EXPECT_EQ(releases_with_room_given, 9);
    EXPECT_EQ(line().write_calls, 10);  // one hand-over per turn, never byte by byte
}

// The length is a signed 16-bit number, so a negative one can arrive. It must count as nothing to
// send, not turn into a huge unsigned length, and must cause neither a write nor a release.
TEST_F(SerialLink, SendBlockOfNothing) {
    remote_session_without_kernel();
    const uint8_t byte = 'x';
    serial_send_block(&byte, 0);
    serial_send_block(&byte, -5);
    EXPECT_EQ(line().write_calls, 0);
    EXPECT_EQ(line().sent, "");
    EXPECT_TRUE(sim::machine().tasking.releases.empty());
}

TEST_F(SerialLink, SendByteWaitsForRoom) {
    remote_session_without_kernel();
    line().tx_room = 0;
    // Room appears only once the sender has released its time slice, so the byte must be held
    // through one wait and then sent once.
    sim::machine().on_release = [&](int32_t) { line().tx_room = 1; };
    serial_send_byte('Q');
    EXPECT_EQ(line().sent, "Q");
    EXPECT_EQ(sim::machine().tasking.releases.size(), 1u);
}

// The wait for room runs the kernel, which ends the session when the caller has gone.
TEST_F(SerialLink, CallerGoneWhileTheDriverIsFullEndsTheSession) {
    remote_session_without_kernel();
    // Lets the kernel run during the wait, unlike in the other send tests.
    pass_state().kernel_busy = false;
    // These three settings keep the inactivity and time limits out of the way, so that the lost
    // carrier is what ends the session.
    door_control.inactivity_timeout = 0;
    door_control.time_left = 60;
    door_control.option_flags = door_option::no_time_limit;
    line().tx_room = 0;
    // The carrier drops only after the wait has begun, and the room stays at 0. The send can
    // therefore never complete, and the kernel's check is the way out.
    sim::machine().on_release = [&](int32_t) { line().carrier = false; };
    const uint8_t block[4] = {'a', 'b', 'c', 'd'};
    try {
        serial_send_block(block, 4);
        FAIL() << "the session did not end";
    } catch (const sim::ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, 1);
    }
}

TEST_F(SerialLink, DrainReturnsAtOnceWhenNothingIsPending) {
    remote_session_without_kernel();
    int waits = 0;
    // The comma expression counts the call and then returns true.
    line().on_wait_drained = [&](uint32_t) { return ++waits, true; };
    serial_drain(192);
    EXPECT_EQ(waits, 0);

    door_control.bps = 0;  // local: not even a look at the line
    // Output is pending this time, so it is the local session that keeps the drain from waiting,
    // not an empty buffer.
    line().tx_pending = 10;
    serial_drain(192);
    EXPECT_EQ(waits, 0);
}

TEST_F(SerialLink, DrainBlocksForTheRestOfTheTimeout) {
    remote_session_without_kernel();
    line().tx_pending = 10;  // a line that never empties
    std::vector<uint32_t> timeouts;
    const uint32_t start = sim::machine().clock.ticks;
    line().on_wait_drained = [&](uint32_t timeout_ms) {
        timeouts.push_back(timeout_ms);
        // Each wait uses up 50 ticks and reports failure, so the drain has to work out the
        // remaining time and wait again. Four waits make 200 ticks, the first multiple of 50 that
        // reaches 192.
        sim::advance_ticks(50);  // the line gives up early now and then
        return false;
    };
    serial_drain(192);
    const uint32_t elapsed = sim::machine().clock.ticks - start;
    EXPECT_GE(elapsed, 192u);
    EXPECT_LT(elapsed, 192u + 50u);
    ASSERT_EQ(timeouts.size(), 4u);  // 192, 142, 92, 42 ticks left: no spinning in between
    // The line takes milliseconds while the drain counts timer ticks of 65536 / 1193180 seconds,
    // about 54.9 ms. So 192 ticks are about 10546 ms and 42 ticks about 2307 ms; the tolerance of
    // 1 allows for rounding to whole milliseconds.
    EXPECT_NEAR(timeouts[0], 192 * 65536000.0 / 1193180, 1.0);
    EXPECT_NEAR(timeouts[3], 42 * 65536000.0 / 1193180, 1.0);
}

TEST_F(SerialLink, DrainEndsWhenTheOutputLeaves) {
    remote_session_without_kernel();
    line().tx_pending = 10;
    int waits = 0;
    line().on_wait_drained = [&](uint32_t) {
        ++waits;
        // Only 3 of the 192 ticks pass, so the drain ends because the output is gone and not
        // because its time is up.
        sim::advance_ticks(3);
        line().tx_pending = 0;
        return true;
    };
    serial_drain(192);
    EXPECT_EQ(waits, 1);
}

TEST_F(SerialLink, DrainEndsWhenMidnightPasses) {
    remote_session_without_kernel();
    // Ten ticks before the daily counter starts again at 0. The first wait adds 20, which leaves
    // it at 10, below the start value. The drain must end there, though far fewer than 192 ticks
    // have passed; a plain comparison with the start time plus 192 would wait on.
    sim::machine().clock.ticks = platform::ticks_per_day - 10;
    line().tx_pending = 10;
    int waits = 0;
    line().on_wait_drained = [&](uint32_t) {
        // Bounded even if the wrap were missed: after many waits the line empties.
        if (++waits > 1000) line().tx_pending = 0;
        sim::advance_ticks(20);
        return false;
    };
    serial_drain(192);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(sim::machine().clock.ticks, 10u);
}

TEST_F(SerialLink, DrainGivesUpOnATerminationSignal) {
    remote_session_without_kernel();
    line().tx_pending = 10;
    // The request is already present when the drain starts, so it must be looked at before the
    // first wait and not only after one.
    sim::machine().termination_requested = true;
    int waits = 0;
    line().on_wait_drained = [&](uint32_t) {
        // Bounded even if the signal were missed: after many waits the line empties, and the test
        // fails on the count instead of hanging.
        if (++waits > 1000) line().tx_pending = 0;
        return false;
    };
    serial_drain(192);
    EXPECT_EQ(waits, 0);
}

TEST_F(SerialLink, CarrierDropWaitKeepsItsTimeout) {
    remote_session_without_kernel();
    const int32_t start = sim::machine().clock.seconds;
    int waits = 0;
    line().on_wait_carrier_drop = [&](uint32_t timeout_ms) {
        // The wait is cut into slices of at most a second, so the loop comes back regularly to
        // look at the clock.
        EXPECT_LE(timeout_ms, 1000u);
        ++waits;
        sim::advance_seconds(1);
        return false;
    };
    serial_wait_carrier_drop(5);
    // The loop runs while the time is not later than start + 5.
    EXPECT_EQ(sim::machine().clock.seconds, start + 6);
    // One wait each at start + 0 up to start + 5 makes six, one more than the timeout of 5
    // suggests.
    EXPECT_EQ(waits, 6);
}

TEST_F(SerialLink, CarrierDropWaitEndsWhenTheCarrierGoes) {
    remote_session_without_kernel();
    int waits = 0;
    line().on_wait_carrier_drop = [&](uint32_t) {
        // The carrier goes during the second wait, well inside the 5 seconds. The clock is not
        // moved here, so the loop can end only through the carrier.
        if (++waits == 2) line().carrier = false;
        return !line().carrier;
    };
    serial_wait_carrier_drop(5);
    EXPECT_EQ(waits, 2);

    // A local session has no line to wait on.
    door_control.bps = 0;
    // The carrier is raised again so that bps 0 is the one reason left not to wait.
    line().carrier = true;
    serial_wait_carrier_drop(5);
    EXPECT_EQ(waits, 2);
}

TEST_F(SerialLink, StatusAndInputGoToTheDriver) {
    remote_session_without_kernel();
    EXPECT_EQ(serial_carrier(), 1);
    EXPECT_FALSE(serial_rx_waiting());
    // 0xFF has to come back as 255. Read as a signed byte it would be -1 and the comparison below
    // would fail.
    line().received = {'h', 0xFF};
    ASSERT_TRUE(serial_rx_waiting());
    EXPECT_EQ(serial_get_byte(), 'h');
    EXPECT_EQ(serial_get_byte(), 0xFF);
    line().received = {'x'};
    serial_purge_rx();
    EXPECT_FALSE(serial_rx_waiting());
    line().tx_pending = 1;
    EXPECT_TRUE(serial_tx_waiting());
    serial_set_dtr(0);
    serial_set_dtr(1);
    // Both changes must reach the line, in this order: dropped, then raised.
    EXPECT_EQ(line().dtr_changes, (std::vector<bool>{false, true}));
    line().carrier = false;
    EXPECT_EQ(serial_carrier(), 0);
}

}  // namespace
