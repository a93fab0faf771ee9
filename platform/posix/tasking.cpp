// The environment answers for Linux (plain DOS: no DESQview, no Windows) and the release of the slice:
// the door sleeps in poll() on the caller's line, the sysop's keyboard and the termination signal.
#include "platform/tasking.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "platform/clock.hpp"
#include "platform/posix/console_output.hpp"
#include "platform/posix/console_terminal.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/shared/lasting.hpp"

namespace {

// Waking this much after a second begins keeps the door from waking a hair early and finding nothing to
// do yet.
constexpr int64_t second_start_margin_ms = 10;
// Upper bound on one sleep.
constexpr int64_t longest_sleep_ms = 60'000;

int64_t ms_until_second(int32_t second) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // the clock of platform::clock_seconds()
    const int64_t remaining_ns = (int64_t(second) - int64_t(now.tv_sec)) * 1'000'000'000 - now.tv_nsec;
    return (remaining_ns + 999'999) / 1'000'000 + second_start_margin_ms;
}

// What the door's wait remembers between calls, in one place so that it is put back in one step.
struct TaskingState {
    // The console's descriptor once it hung up: no longer polled, since it would wake every wait.
    int hung_up_console_fd = -1;
    // The door takes no input now (tasking_hold_input).
    bool input_held = false;
};
TaskingState& tasking_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<TaskingState> state;
    return state.get();
}

void drain_wake_pipe(int descriptor) {
    std::array<char, 64> bytes;
    while (::read(descriptor, bytes.data(), bytes.size()) > 0) {
    }
}

}  // namespace

namespace platform {

uint8_t tasking_dos_major_version() { return 5; }
uint8_t tasking_desqview_answer() { return 0xFF; }
uint8_t tasking_windows_answer() { return 0x00; }

void tasking_hold_input(bool held) { tasking_state().input_held = held; }

// Every kind of release is the same wait here; the call only matters on DOS.
void tasking_release_slice(ReleaseCall, int32_t wake_at_seconds, int32_t longest_wait_ms) {
    linux_platform::link_flush_pending();
    linux_platform::console_flush();
    const linux_platform::LinkPoll link = linux_platform::link_poll_state();
    const bool input_held = tasking_state().input_held;
    if (link.ready_now || (link.input_buffered && !input_held)) return;
    if (platform::clock_seconds() >= wake_at_seconds) return;

    // A key the reader holds complete is taken at once; a held ESC becomes a key after a short quiet.
    const int key_wait_ms = linux_platform::console_key_wait_ms();
    if (key_wait_ms == 0) return;
    int64_t timeout_ms = std::clamp<int64_t>(ms_until_second(wake_at_seconds), 1, longest_sleep_ms);
    if (key_wait_ms > 0) timeout_ms = std::min<int64_t>(timeout_ms, key_wait_ms);
    if (longest_wait_ms >= 0) timeout_ms = std::min<int64_t>(timeout_ms, std::max<int32_t>(longest_wait_ms, 1));
    if (const int served_ms = linux_platform::console_server_wait_ms(); served_ms >= 0)
        timeout_ms = std::min<int64_t>(timeout_ms, std::max(served_ms, 1));

    std::array<pollfd, 5 + linux_platform::console_server_most_descriptors> fds{};
    nfds_t count = 0;
    // Input the door would not take is not waited for; the line's hang-up still is (poll always reports
    // POLLHUP, and POLLRDHUP is a socket peer that closed).
    const nfds_t link_index = count;
    const bool link_polled = link.input_fd >= 0;
    if (link_polled) fds[count++] = {link.input_fd, short(input_held ? POLLRDHUP : POLLIN), 0};
    if (link.output_pending && link.output_fd >= 0) fds[count++] = {link.output_fd, POLLOUT, 0};
    const int console_fd = linux_platform::console_input_fd();
    const nfds_t console_index = count;
    const bool console_polled = console_fd >= 0 && console_fd != tasking_state().hung_up_console_fd;
    if (console_polled) fds[count++] = {console_fd, POLLIN, 0};
    const int wake_fd = linux_platform::signal_wake_fd();
    const nfds_t wake_index = count;
    if (wake_fd >= 0) fds[count++] = {wake_fd, POLLIN, 0};
    // A terminal that holds back part of a frame is drawn again as soon as it takes bytes.
    const int held_console_fd =
        linux_platform::console_terminal_active() ? linux_platform::console_output_held_fd() : -1;
    const nfds_t held_index = count;
    if (held_console_fd >= 0) fds[count++] = {held_console_fd, POLLOUT, 0};
    const nfds_t served_index = count;
    count += linux_platform::console_server_poll_fds(fds.data() + count, fds.size() - count);

    linux_platform::memory_release_start_up_scratch();
    const int ready = ::poll(fds.data(), count, int(timeout_ms));
    linux_platform::link_wait_ended();
    if (ready <= 0) {
        // A time-out may be the greeting limit of a silent watcher's connection.
        if (ready == 0) linux_platform::console_server_poll_done(fds.data() + served_index, 0);
        return;
    }
    if (link_polled && input_held && (fds[link_index].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        linux_platform::link_input_hung_up();
    linux_platform::console_server_poll_done(fds.data() + served_index, count - served_index);
    if (wake_fd >= 0 && (fds[wake_index].revents & POLLIN) != 0) drain_wake_pipe(wake_fd);
    if (held_console_fd >= 0 && fds[held_index].revents != 0) linux_platform::console_flush();
    // A sysop's terminal that went away reports a hang-up on every poll; leave it out from now on, or
    // the door would never sleep again.
    if (console_polled && (fds[console_index].revents & POLLIN) == 0 &&
        (fds[console_index].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        tasking_state().hung_up_console_fd = console_fd;
}

}  // namespace platform

namespace linux_platform {

void tasking_state_reset() { tasking_state() = TaskingState{}; }

}  // namespace linux_platform
