// The internal method's Linux driver on a real pty pair: its rings, what a full receive ring drops, the
// device's modes for the session and after it, the line going away, and the ports it cannot find.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/uart_device.hpp"

namespace {

using platform::LineKind;
using platform::UartDeviceOutcome;

// The fixture puts the driver on the device end of a pty pair while the test plays the caller on
// the master end. Bytes go from caller_sends through the device into the receive ring and come out
// in take_all; output goes from the transmit ring to caller_reads. SetUp only prepares the
// settings, so a test has to open the driver itself before it sends anything. The test keeps its
// own slave descriptor open throughout, which lets it look at the terminal's modes beside the
// driver.
class UartDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        path = ttyname(slave);
        settings.bps = 38400;
        settings.port_irq = 4;
        // The rings are small so that short strings overflow them: 40 bytes sent against 16, and
        // 20 stored against 8.
        settings.receive_buffer_size = 16;
        settings.transmit_buffer_size = 8;
        settings.fifo_trigger_size = 4;
        settings.named_line.kind = LineKind::serial_device;
        settings.named_line.path = path;
    }
    void TearDown() override {
        // This also runs after tests that closed the driver themselves or never got it open, so
        // closing has to tolerate being repeated.
        platform::uart_device_close();
        if (master >= 0) close(master);
        close(slave);
    }

    // Writes to the caller's end and waits until the device side has it to read.
    void caller_sends(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // Polling the slave shows the bytes have arrived without consuming them. It relies on the
        // driver having turned off canonical mode: text without a line end, such as "next", would
        // otherwise not count as readable.
        pollfd ready{slave, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 2000), 1);
    }
    std::string take_all() {
        std::string taken;
        uint8_t byte = 0;
        // The driver reads the device at most every few milliseconds once a read found nothing; give it
        // that long before deciding the ring is empty.
        for (int quiet = 0; quiet < 3;) {
            // A byte taken starts the count again, so the loop ends only after three empty looks
            // in a row, about 15 ms.
            if (platform::uart_device_rx_waiting() && platform::uart_device_take_byte(byte)) {
                taken += char(byte);
                quiet = 0;
            } else {
                ++quiet;
                usleep(5000);
            }
        }
        return taken;
    }
    // Returns what has come once the line is silent for 200 ms or a read fails. That may be only
    // part of the output, so a test expecting a given length has to call it again.
    std::string caller_reads() {
        std::string seen;
        char bytes[256];
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, 200) > 0) {
            const ssize_t got = read(master, bytes, sizeof bytes);
            if (got <= 0) break;
            seen.append(bytes, size_t(got));
        }
        return seen;
    }

    int master = -1, slave = -1;
    std::string path;
    platform::UartDeviceSettings settings;
};

TEST_F(UartDevice, FullReceiveRingKeepsWhatItHoldsAndDropsTheRest) {
    ASSERT_EQ(platform::uart_device_open(settings).outcome, UartDeviceOutcome::opened);
    // The door is busy while the caller sends 40 bytes: the ring of 16 keeps the first 16.
    caller_sends("0123456789abcdefghijklmnopqrstuvwxyzABCD");
    EXPECT_EQ(take_all(), "0123456789abcdef");
    // What was dropped does not come later; what comes next is received.
    caller_sends("next");
    EXPECT_EQ(take_all(), "next");
}

TEST_F(UartDevice, TransmitRingTakesWhatFitsAndDrainsInOrder) {
    ASSERT_EQ(platform::uart_device_open(settings).outcome, UartDeviceOutcome::opened);
    const std::string block = "twenty bytes of text";
    EXPECT_EQ(platform::uart_device_store(reinterpret_cast<const uint8_t*>(block.data()), 20), 8)
        << "a ring of 8 takes 8";
    size_t stored = 8;
    // Each pass offers the rest from the first byte not yet taken. If the ring empties every time,
    // the 20 bytes go in as 8, 8 and 4.
    while (stored < block.size()) {
        platform::uart_device_wait_drained(100);
        stored += platform::uart_device_store(reinterpret_cast<const uint8_t*>(block.data()) + stored,
                                              uint16_t(block.size() - stored));
    }
    EXPECT_TRUE(platform::uart_device_wait_drained(1000));
    EXPECT_FALSE(platform::uart_device_tx_waiting());
    std::string seen;
    for (int tries = 0; tries < 5 && seen.size() < block.size(); ++tries) seen += caller_reads();
    EXPECT_EQ(seen, block);
}

TEST_F(UartDevice, SessionModesHaveNoFlowControlAndTheFoundModesComeBack) {
    termios found{};
    ASSERT_EQ(tcgetattr(slave, &found), 0);
    // Flow control is switched on first, so finding it off during the session proves the driver
    // did it.
    found.c_cflag |= CRTSCTS;
    found.c_iflag |= IXON | IXOFF;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &found), 0);
    // tcsetattr succeeds when even one change was made, so the modes are read back to compare with
    // what the device really holds.
    ASSERT_EQ(tcgetattr(slave, &found), 0);

    ASSERT_EQ(platform::uart_device_open(settings).outcome, UartDeviceOutcome::opened);
    termios during{};
    // The modes belong to the terminal, not to a descriptor, so the driver's changes show through
    // the test's own slave.
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&during), speed_t(B38400));
    EXPECT_TRUE(platform::uart_device_carrier()) << "a pty has no modem lines: carrier while it is there";

    platform::uart_device_close();
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_iflag, found.c_iflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
}

TEST_F(UartDevice, CallerGoingAwayIsCarrierLoss) {
    ASSERT_EQ(platform::uart_device_open(settings).outcome, UartDeviceOutcome::opened);
    close(master);
    // Keeps TearDown from closing the same descriptor number a second time.
    master = -1;
    usleep(10000);
    (void)take_all();
    EXPECT_FALSE(platform::uart_device_carrier());
    // Output to a caller who is gone is taken and dropped, so the door never waits for room.
    const uint8_t byte = 'x';
    EXPECT_EQ(platform::uart_device_store(&byte, 1), 1);
    EXPECT_TRUE(platform::uart_device_wait_drained(10));
}

TEST_F(UartDevice, PortsItCannotUse) {
    struct UnusableCase {
        const char* name;
        LineKind kind;
        std::string path;
        uint8_t port;
        uint16_t address;
        UartDeviceOutcome outcome;
    };
    int sockets[2];
    // A real connected socket, so that the socket case is not refused merely for a bad descriptor.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const std::vector<UnusableCase> cases = {
        {"COM6 has no device of its own", LineKind::none, "", 5, 0, UartDeviceOutcome::address_unknown},
        {"no port at the address", LineKind::none, "", 0, 0xFFF8, UartDeviceOutcome::address_unknown},
        {"a named device that is not there", LineKind::serial_device, "/nonexistent/ttyS9", 0, 0,
         UartDeviceOutcome::unusable},
        {"a named file that is no terminal", LineKind::serial_device, "/dev/null", 0, 0, UartDeviceOutcome::unusable},
        {"a socket", LineKind::telnet_socket, "", 0, 0, UartDeviceOutcome::unusable},
    };
    for (const UnusableCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::UartDeviceSettings attempt = settings;
        // Clears the pty's path from the copied settings; otherwise a case without a path would
        // still name a working device.
        attempt.named_line = {};
        attempt.named_line.kind = c.kind;
        attempt.named_line.path = c.path;
        attempt.named_line.descriptor = sockets[0];
        attempt.port = c.port;
        attempt.port_address = c.address;
        const platform::UartDeviceResult result = platform::uart_device_open(attempt);
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == UartDeviceOutcome::unusable) {
            EXPECT_FALSE(result.reason.empty());
        }
        EXPECT_FALSE(platform::uart_device_rx_waiting()) << "nothing is open";
    }
    close(sockets[0]);
    close(sockets[1]);
}

}  // namespace
