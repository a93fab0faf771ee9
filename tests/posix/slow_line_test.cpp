// The line driver with a caller who reads slowly, on a real loopback TCP connection speaking telnet:
// the bound on bytes the system holds unsent, put back at the end, and held screens that give way to
// the next one, or are sent whole.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/link.hpp"
#include "platform/posix/posix_internal.hpp"

namespace {

constexpr uint8_t test_port = 5;
constexpr int caller_receive_buffer = 2048;
constexpr uint8_t iac = 0xFF;

const std::string ansi_clear = "\f\x1b[2J\x1b[H\x1b[0;1;37;40m";

// A door's line on one end of a loopback connection and its caller, who reads only when told, on the
// other.
class LinuxSlowCaller : public ::testing::Test {
  protected:
    void SetUp() override {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        caller = ::socket(AF_INET, SOCK_STREAM, 0);
        ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &caller_receive_buffer, sizeof caller_receive_buffer);
        ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        door = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        ASSERT_GE(door, 0);
        ::fcntl(caller, F_SETFL, O_NONBLOCK);
        platform::LineSpec line;
        line.kind = platform::LineKind::telnet_socket;
        line.descriptor = door;
        platform::link_attach(test_port, line);
        ASSERT_EQ(platform::link_init(test_port), platform::link_signature) << platform::link_last_error();
        // The line's first wait sets the caller's socket up; the slice release asks for this first.
        (void)linux_platform::link_poll_state();
    }

    void TearDown() override {
        platform::link_deinit(test_port);
        linux_platform::reset();
        ::close(caller);
        ::close(door);
    }

    // Hands the bytes to the line, which must take them all (the caller is not reading).
    void offer(const std::string& bytes) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        ASSERT_EQ(platform::link_write_block(test_port, data, uint16_t(bytes.size())), bytes.size());
    }

    void screen(const std::string& bytes) {
        platform::link_screen_starts(test_port);
        offer(bytes);
    }

    // A screen far larger than the system takes for a caller who is not reading, drawn and then written
    // as far as the line takes it: the line is backed up, with this screen partly written.
    std::string screen_being_sent() {
        std::string bytes = ansi_clear;
        for (int row = 1; bytes.size() < 6000; ++row)
            bytes += "\x1b[" + std::to_string(row % 23 + 1) + ";1Hrow of the wall";
        screen(bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        linux_platform::link_flush_pending();
        return bytes;
    }

    // The caller reads everything from now on, until the line has nothing left: the data without the
    // telnet commands, which are counted.
    std::string read_everything() {
        std::string raw;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int quiet_rounds = 0;
        while (std::chrono::steady_clock::now() < deadline && quiet_rounds < 5) {
            char buffer[4096];
            const ssize_t count = ::read(caller, buffer, sizeof buffer);
            if (count > 0) raw.append(buffer, size_t(count));
            linux_platform::link_flush_pending();
            const bool empty = platform::link_status(test_port, platform::link_ask_output).output_empty;
            quiet_rounds = count <= 0 && empty ? quiet_rounds + 1 : 0;
            pollfd readable{caller, POLLIN, 0};
            ::poll(&readable, 1, 10);
        }
        std::string data;
        for (size_t at = 0; at < raw.size(); ++at) {
            if (uint8_t(raw[at]) != iac) {
                data += raw[at];
            } else if (at + 1 < raw.size() && uint8_t(raw[at + 1]) == iac) {
                data += raw[++at];
            } else {
                commands += raw.substr(at, 3);
                at += 2;
            }
        }
        return data;
    }

    // The caller sends bytes of its own and the line reads them (answering what asks for an answer).
    void caller_sends(const std::string& bytes) {
        ASSERT_EQ(::write(caller, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        for (int look = 0; look < 50; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            platform::link_status(test_port, platform::link_ask_receive);
            pollfd readable{door, POLLIN, 0};
            if (::poll(&readable, 1, 0) == 0) return;
        }
    }

    int caller = -1;
    int door = -1;
    std::string commands;  // the telnet commands the caller received, whole
};

TEST_F(LinuxSlowCaller, TheUnsentBoundIsSetOnTheSocketAndPutBackAtTheEnd) {
    unsigned limit = 0;
    socklen_t length = sizeof limit;
    ASSERT_EQ(::getsockopt(door, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, &length), 0);
    EXPECT_GT(limit, 0U);
    EXPECT_LE(limit, 4096U);
    const std::string sent = screen_being_sent();
    int queued = 0;
    ASSERT_EQ(::ioctl(door, TIOCOUTQ, &queued), 0);
    EXPECT_GT(queued, 0);
    EXPECT_LT(queued, int(sent.size())) << "the system took the whole screen for a caller who reads nothing";
    EXPECT_EQ(read_everything(), sent);
    platform::link_deinit(test_port);
    ASSERT_EQ(::getsockopt(door, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, &length), 0);
    EXPECT_EQ(limit, 0U);
}

TEST_F(LinuxSlowCaller, AHeldScreenOfDisplayGivesWayToTheNextButForItsColours) {
    const std::string sent = screen_being_sent();
    screen(ansi_clear + "first\x1b[1;33m");
    screen(ansi_clear + "second \xff and \xe2\x96\x91");
    const std::string last = ansi_clear + "third \xe2\x94\x80\xe2\x94\x80 \xff";
    screen(last);
    // The screen being sent arrives whole and the last one too; of the two between, only the colour
    // codes that still count (the second one's reset) remain.
    EXPECT_EQ(read_everything(), sent + "\x1b[0;1;37;40m" + last);
}

TEST_F(LinuxSlowCaller, AHeldScreenWithMoreThanDisplayIsSentWhole) {
    struct Kept {
        const char* what;
        std::string screen;
        std::string caller_sends;  // while the screen is held: what the line answers lands in it
    };
    const Kept cases[] = {
        {"a mode set", ansi_clear + "cursor off\x1b[?25l", ""},
        {"a telnet answer", ansi_clear + "asked", "\xff\xfd\x18"},  // DO TERMINAL-TYPE, refused
    };
    for (const Kept& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string sent = screen_being_sent();
        screen(test.screen);
        if (!test.caller_sends.empty()) caller_sends(test.caller_sends);
        const std::string next = ansi_clear + "next";
        screen(next);
        commands.clear();
        std::string whole = sent;
        whole += test.screen;
        whole += next;
        EXPECT_EQ(read_everything(), whole);
        if (!test.caller_sends.empty()) {
            EXPECT_NE(commands.find("\xff\xfc\x18"), std::string::npos) << "the answer did not arrive whole";
        }
    }
}

TEST_F(LinuxSlowCaller, ALineThatKeepsUpGetsEveryScreen) {
    // Two screens drawn one after the other before the line was ever asked to write: nothing was refused.
    const std::string first = ansi_clear + "first";
    const std::string second = ansi_clear + "second";
    screen(first);
    screen(second);
    EXPECT_EQ(read_everything(), first + second);
}

}  // namespace
