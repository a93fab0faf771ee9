// The door's wait while it holds the caller's input back (its key queue is full): the caller's bytes
// buffered already do not end the wait, and the caller hanging up does, with the line gone at once,
// although the bytes before the hang-up were never taken.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/clock.hpp"
#include "platform/link.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/tasking.hpp"

namespace {

constexpr uint8_t test_port = 4;

TEST(LinuxHeldInput, AWaitSleepsThroughBufferedBytesAndEndsWithTheLineAtTheHangUp) {
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    platform::LineSpec line;
    line.kind = platform::LineKind::raw_socket;
    line.descriptor = pair[0];
    platform::link_attach(test_port, line);
    ASSERT_EQ(platform::link_init(test_port), platform::link_signature) << platform::link_last_error();

    ASSERT_EQ(::write(pair[1], "0123456789", 10), 10);
    // The status request reads the bytes into the line's buffer, where they stay untaken.
    bool buffered = false;
    for (int attempt = 0; attempt < 100 && !buffered; ++attempt) {
        buffered = platform::link_status(test_port, platform::link_ask_receive).receive_ready;
        if (!buffered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(buffered);

    platform::tasking_hold_input(true);
    std::thread caller([&pair] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(pair[1]);
    });
    // A wait that woke for the buffered bytes would return before the caller hangs up, the line still
    // there.
    platform::tasking_release_slice(platform::ReleaseCall::dos_idle, platform::clock_seconds() + 10);
    caller.join();
    EXPECT_FALSE(platform::link_status(test_port).carrier) << "the hang-up ended the wait and the line";

    platform::tasking_hold_input(false);
    platform::link_deinit(test_port);
    linux_platform::reset();
    ::close(pair[0]);
}

}  // namespace
