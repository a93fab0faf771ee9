// The Linux platform's reset: what a session left in the line driver, the key reader and the signal
// state is gone afterwards, so one process can run the platform again from the start.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "platform/link.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"

namespace {

constexpr uint8_t test_port = 3;
constexpr uint16_t test_key = 0x1E61;  // 'a' with its scan code

bool wake_pipe_readable() {
    pollfd wake{linux_platform::signal_wake_fd(), POLLIN, 0};
    return ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN) != 0;
}

TEST(LinuxPlatformReset, ForgetsWhatASessionLeftBehind) {
    char directory_template[] = "/tmp/state-reset-XXXXXX";
    ASSERT_NE(::mkdtemp(directory_template), nullptr);
    const std::string missing_device = std::string(directory_template) + "/no-such-device";

    platform::LineSpec line;
    line.kind = platform::LineKind::serial_device;
    line.path = missing_device;
    platform::link_attach(test_port, line);
    EXPECT_EQ(platform::link_init(test_port), 0);
    EXPECT_NE(platform::link_last_error().find(missing_device), std::string::npos);

    linux_platform::keyboard_push_key(test_key);
    EXPECT_EQ(linux_platform::console_key_wait_ms(), 0);

    linux_platform::signals_install();
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(platform::process_termination_requested());
    EXPECT_TRUE(wake_pipe_readable());

    linux_platform::reset();

    EXPECT_EQ(platform::link_last_error(), "");
    EXPECT_EQ(linux_platform::console_key_wait_ms(), -1);
    EXPECT_FALSE(platform::process_termination_requested());
    EXPECT_FALSE(wake_pipe_readable());
    // The handlers stay installed: a second signal is a request again, not the end of the process.
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(platform::process_termination_requested());
    linux_platform::reset();

    ::rmdir(directory_template);
}

}  // namespace
