// The system serial driver on Linux: the caller's line as a serial device, a telnet or raw socket, or
// standard input and output, behind the FOSSIL-style function set, with a transmit buffer of its own.
#include "platform/link.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/posix/descriptor.hpp"
#include "platform/posix/link_handle.hpp"
#include "platform/posix/link_socket.hpp"
#include "platform/posix/link_tty.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"
#include "platform/shared/held_screens.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/shared/telnet_filter.hpp"

namespace {

using platform::LineKind;
using platform::LineSpec;

// Output the door hands over is held here until it fills, the door gives its slice away, or the door
// drains the line: a whole screen leaves in one or two write calls.
constexpr size_t transmit_capacity = 8192;
// Our answers to the caller's negotiations may go past the door's share, up to this much; a caller who
// floods negotiations without reading what we send gets no further answers.
constexpr size_t transmit_limit = 65536;
// Room for a whole paste of 64 KiB, so that it comes off the line in a read or two. Only the part a
// burst fills is ever touched: a line that brings keys alone keeps to the ring's first page.
constexpr size_t receive_capacity = 65536;

constexpr size_t no_screen = SIZE_MAX;

// How long closing the line waits for held output to leave. Once a termination signal came, only what
// the line takes at once goes: the BBS that sent it wants the node back now, and a hang-up signal means
// the caller is gone anyway.
constexpr int close_flush_ms = 2000;
constexpr int close_flush_after_signal_ms = 0;

using linux_platform::DescriptorType;

// A descriptor whose file status flags we changed (O_NONBLOCK), so they can be put back: the open file
// description is shared with the BBS.
struct SavedFlags {
    int descriptor = -1;
    int flags = -1;
};

struct Line {
    bool open = false;
    uint8_t port = 0;
    LineKind kind = LineKind::none;
    int input_fd = -1;
    int output_fd = -1;
    DescriptorType input_type = DescriptorType::other;
    DescriptorType output_type = DescriptorType::other;
    // The device when we opened it by path (closed at deinit); not valid for a line handed over.
    linux_platform::Descriptor opened_device;
    bool modem_lines = false;     // the device answers for its modem lines (a pty does not)
    bool gone = false;            // the caller is gone for good: end of input, reset, failed write, hang-up
    bool gone_reported = false;   // a wait has been woken once for the loss, so the next pass sees it
    bool sender_refused = false;  // the last offer of output did not fit entirely
    bool carrier_seen = true;     // the modem's carrier line when it was last asked

    // When held output last moved (or began to be held): the measure of a line that takes nothing.
    int64_t output_moved_ms = 0;

    std::vector<uint8_t> transmit;  // wire bytes; those before transmit_sent have been written
    size_t transmit_sent = 0;

    // Where the screen now being drawn began in `transmit` (no_screen: it began before the bytes kept
    // there, or no screen was begun), and whether the output before it ended between two sequences.
    // A screen of which nothing has been written yet gives way to the next one (see link_screen_starts).
    size_t screen_start = no_screen;
    bool screen_follows_complete_output = false;
    // The last bytes written that have left the transmit buffer, for the look at what a screen begun
    // after them follows.
    std::array<uint8_t, platform::display_tail_bytes> written_tail{};
    size_t written_tail_length = 0;
    // A superseded screen was all the held output: the output is still held, since the line took
    // nothing, and the clock of a line that takes nothing goes on from where it was.
    bool held_output_superseded = false;
    // The line refused output at the last try, and has not taken all the held output since: held
    // screens are there because the caller is slow, not because the door has not yet given its slice
    // away. Only then does a screen give way; a line that keeps up gets every byte.
    bool backed_up = false;
    // Each send makes a segment of its own on a TCP socket, so that the bound on unsent bytes holds
    // (see link_socket.hpp).
    bool send_as_records = false;

    size_t receive_head = 0;
    size_t receive_count = 0;

    // Last: the ring is filled from its start, so a line that only ever brings keys never puts the
    // ring's far end to use as memory. Not initialised: nothing before receive_head + receive_count
    // is ever read, and clearing it would touch every page of it.
    std::array<uint8_t, receive_capacity> receive;
};

// Everything the line driver holds between calls, in one place so that it is put back in one step.
struct LinkState {
    // Defaulted out of line, so that making the state leaves the receive ring untouched: a value-initialised
    // object with a constructor defaulted in the class would be cleared whole first, every page of the
    // ring with it.
    LinkState();

    Line line;

    // Plain data for link_restore_modes, which may run on a fatal-signal path.
    linux_platform::SavedTerminal saved_terminal;
    std::array<SavedFlags, 2> saved_flags;
    linux_platform::SavedSocketOptions saved_socket;
    linux_platform::SavedUnsentLimit saved_unsent_limit;
    // The caller's socket is watched and its unsent bytes bounded from the line's first wait
    // (watch_peer_before_waiting).
    bool peer_watch_pending = false;

    // The telnet state of a socket outlives a close and reopen around a spawned program, so the options
    // are not negotiated a second time.
    std::unique_ptr<platform::TelnetFilter> telnet;
    int telnet_descriptor = -1;

    std::map<uint8_t, LineSpec> attachments;
    std::string last_error;

    // When the line is next read while nothing arrives, and when the modem's carrier line is next asked
    // (see idle_read_interval_us).
    int64_t next_idle_read_us = 0;
    int64_t next_carrier_ask_us = 0;
    // The last read took less than it had room for: the system held no more then, so reading again at
    // once would only find nothing.
    bool last_read_short = false;
};

LinkState::LinkState() = default;

LinkState& link_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<LinkState> state;
    return state.get();
}

// Puts the line back to its state before any open, in place: a temporary of the whole line would take
// a page of stack for its receive ring, and assigning it would write every page of the ring.
void reset_line(uint8_t port) {
    std::destroy_at(&link_state().line);
    ::new (&link_state().line) Line;
    link_state().line.port = port;
}

int64_t monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Every kernel pass asks for the line's status, and the door runs two passes around each block it
// prints, so reading the line at every ask costs a read() for each of hundreds of blocks in a screen,
// nearly all of them finding nothing. The line is read again when a wait has just woken (input may be
// there) or when this interval has passed since a read found nothing: a key or a hang-up during a long
// burst of output is still seen within the interval.
// The modem's carrier line is asked on the same terms. A carrier that drops hangs the terminal up
// (CLOCAL is off), which ends the wait and shows in the next read as well.
constexpr int64_t idle_read_interval_us = 2000;

int64_t monotonic_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void set_nonblocking(int descriptor, SavedFlags& saved) {
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
    if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0) saved = {descriptor, flags};
}

void restore_flags() {
    for (SavedFlags& saved : link_state().saved_flags) {
        if (saved.descriptor >= 0) ::fcntl(saved.descriptor, F_SETFL, saved.flags);
        saved = {};
    }
}

bool telnet_line() { return link_state().line.kind == LineKind::telnet_socket && link_state().telnet != nullptr; }

size_t transmit_pending() { return link_state().line.transmit.size() - link_state().line.transmit_sent; }

// Called before output is added to the transmit buffer: output that begins to be held starts the clock
// of a line that takes nothing.
void note_output_held() {
    if (transmit_pending() != 0) return;
    if (!link_state().line.held_output_superseded) link_state().line.output_moved_ms = monotonic_ms();
    link_state().line.held_output_superseded = false;
}

// The first `count` bytes of the transmit buffer, all written, are about to leave it: the start of the
// screen being drawn moves with its bytes, and is forgotten once any byte of the screen has been
// written. The last of them are kept, for the look at what the next screen follows.
void transmit_front_removed(size_t count) {
    if (count == 0) return;
    Line& line = link_state().line;
    auto& tail = line.written_tail;
    const size_t taken = std::min(count, tail.size());
    const size_t kept = std::min(line.written_tail_length, tail.size() - taken);
    if (kept > 0 && line.written_tail_length > kept)
        std::memmove(tail.data(), tail.data() + (line.written_tail_length - kept), kept);
    std::memcpy(tail.data() + kept, line.transmit.data() + (count - taken), taken);
    line.written_tail_length = kept + taken;
    if (line.screen_start == no_screen) return;
    line.screen_start = line.screen_start < count ? no_screen : line.screen_start - count;
}

// The caller is gone: whatever waits to be sent can never arrive.
void line_lost() {
    link_state().line.gone = true;
    link_state().line.transmit.clear();
    link_state().line.transmit_sent = 0;
    link_state().line.screen_start = no_screen;
}

ssize_t read_some(uint8_t* buffer, size_t size) {
    if (link_state().line.input_type == DescriptorType::socket)
        return ::recv(link_state().line.input_fd, buffer, size, MSG_DONTWAIT);
    return ::read(link_state().line.input_fd, buffer, size);
}

ssize_t write_some(const uint8_t* bytes, size_t size) {
    if (link_state().line.output_type == DescriptorType::socket)
        return ::send(link_state().line.output_fd, bytes, size,
                      MSG_DONTWAIT | MSG_NOSIGNAL | (link_state().line.send_as_records ? MSG_EOR : 0));
    return ::write(link_state().line.output_fd, bytes, size);
}

// Reads what the line has for us now, as far as the receive buffer has room. Returns false when
// nothing more can be read at the moment.
bool pump_input() {
    if (!link_state().line.open || link_state().line.gone || link_state().line.input_fd < 0) return false;
    if (link_state().line.receive_count == receive_capacity) return false;
    // The line is read straight into the free part of the receive ring that follows its last byte (an
    // empty ring starts over, so a burst comes in reads of the ring's whole size): no buffer of its own
    // on the stack, which each node would keep as memory of its own.
    if (link_state().line.receive_count == 0) link_state().line.receive_head = 0;
    const size_t tail = (link_state().line.receive_head + link_state().line.receive_count) % receive_capacity;
    const size_t room =
        tail >= link_state().line.receive_head ? receive_capacity - tail : link_state().line.receive_head - tail;
    uint8_t* const buffer = link_state().line.receive.data() + tail;
    ssize_t count;
    do {
        count = read_some(buffer, room);
    } while (count < 0 && errno == EINTR);
    link_state().last_read_short = count < ssize_t(room);
    if (count == 0) {  // end of stream, or a terminal that was hung up
        line_lost();
        return false;
    }
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) line_lost();  // reset, EIO from a closed pty...
        return false;
    }
    if (telnet_line()) {
        note_output_held();
        // The filter never yields more data than it was given: the caller's data is written back in place
        // of the bytes read. Answers to a flood of negotiations are bounded by the transmit limit; the
        // filter leaves out whole answers that do not fit, since cutting the buffer could split a
        // command in two.
        link_state().line.receive_count += platform::telnet_filter_receive_in_place(
            *link_state().telnet, buffer, size_t(count), link_state().line.transmit,
            link_state().line.transmit_sent + transmit_limit);
        if (link_state().telnet->broken) line_lost();
    } else {
        link_state().line.receive_count += size_t(count);
    }
    return true;
}

// Writes held output as far as the line takes it without blocking.
void flush_nonblocking() {
    if (!link_state().line.open || link_state().line.gone) return;
    while (transmit_pending() > 0) {
        const ssize_t written =
            write_some(link_state().line.transmit.data() + link_state().line.transmit_sent, transmit_pending());
        if (written > 0) {
            link_state().line.transmit_sent += size_t(written);
            link_state().line.output_moved_ms = monotonic_ms();
            link_state().line.held_output_superseded = false;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            link_state().line.backed_up = true;
            break;
        }
        line_lost();  // EPIPE, reset, EIO: a failed write is carrier loss
        return;
    }
    Line& line = link_state().line;
    if (transmit_pending() == 0) {
        line.backed_up = false;
        transmit_front_removed(line.transmit.size());
        line.transmit.clear();
        line.transmit_sent = 0;
    } else if (line.transmit_sent >= line.transmit.size() / 2) {
        transmit_front_removed(line.transmit_sent);
        line.transmit.erase(line.transmit.begin(), line.transmit.begin() + std::ptrdiff_t(line.transmit_sent));
        line.transmit_sent = 0;
    }
}

// Bytes the system still holds on the way out (a terminal's or socket's queue, or a pipe's contents).
bool system_output_empty() {
    switch (link_state().line.output_type) {
        case DescriptorType::tty:
        case DescriptorType::socket:
            return linux_platform::tty_output_queued(link_state().line.output_fd) <= 0;
        case DescriptorType::pipe: {
            int unread = 0;
            if (::ioctl(link_state().line.output_fd, FIONREAD, &unread) != 0) return true;
            return unread <= 0;
        }
        case DescriptorType::other:
            return true;
    }
    return true;
}

// A dead path is noticed only after a minute of silence, so the caller's socket needs its keep-alive
// and user time-out (and the calls they cost) only from the line's first wait on, once the first
// screen has gone out: every wait of the line, and the slice release's, sets them first.
void watch_peer_before_waiting() {
    if (!link_state().peer_watch_pending) return;
    link_state().peer_watch_pending = false;
    if (!link_state().line.open || link_state().line.gone) return;
    linux_platform::socket_watch_peer(link_state().line.output_fd, link_state().saved_socket);
    // From here on the system holds only about a screen unsent for the caller (the first screen has
    // gone out whole already); the rest waits in the transmit buffer.
    link_state().line.send_as_records =
        linux_platform::socket_limit_unsent(link_state().line.output_fd, link_state().saved_unsent_limit);
}

// Waits up to timeout_ms for one descriptor or a termination signal. Once a termination has been asked
// for, the wake pipe is left out: its bytes stay until the slice release drains them, and a pipe that
// is always ready would turn every wait on the way out into a busy loop.
void wait_for(int descriptor, short events, int64_t timeout_ms) {
    watch_peer_before_waiting();
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (descriptor >= 0) fds[count++] = {descriptor, events, 0};
    if (linux_platform::signal_wake_fd() >= 0 && !platform::process_termination_requested())
        fds[count++] = {linux_platform::signal_wake_fd(), POLLIN, 0};
    ::poll(fds.data(), count, int(std::max<int64_t>(0, std::min<int64_t>(timeout_ms, 60'000))));
}

// Copies door output into the transmit buffer, writing held output out when it is full; returns how
// many of the bytes were taken. Output to a caller who is gone is taken and dropped, so the door never
// waits for room that will not come.
size_t offer(const uint8_t* bytes, size_t count) {
    if (!link_state().line.open) return 0;
    if (link_state().line.gone) return count;
    note_output_held();
    size_t taken = 0;
    for (;;) {
        const size_t room = transmit_capacity > transmit_pending() ? transmit_capacity - transmit_pending() : 0;
        size_t fitting;
        if (telnet_line()) {
            fitting = platform::telnet_filter_fitting(*link_state().telnet, bytes + taken, count - taken, room);
            platform::telnet_filter_send(*link_state().telnet, bytes + taken, fitting, link_state().line.transmit);
        } else {
            fitting = std::min(room, count - taken);
            link_state().line.transmit.insert(link_state().line.transmit.end(), bytes + taken, bytes + taken + fitting);
        }
        taken += fitting;
        if (taken == count) break;
        const size_t before = transmit_pending();
        flush_nonblocking();
        if (link_state().line.gone) return count;
        if (transmit_pending() == before) break;  // the line takes nothing now
    }
    link_state().line.sender_refused = taken < count;
    return taken;
}

void close_line() {
    link_state().peer_watch_pending = false;
    linux_platform::socket_restore_unsent_limit(link_state().saved_unsent_limit);
    linux_platform::socket_restore(link_state().saved_socket);
    linux_platform::tty_restore(link_state().saved_terminal);
    restore_flags();
    link_state().line.opened_device.reset();
    reset_line(link_state().line.port);
}

// Writes the held output, waiting for the line up to timeout_ms.
void flush_with_wait(int64_t timeout_ms) {
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        flush_nonblocking();
        if (!link_state().line.open || link_state().line.gone || transmit_pending() == 0) return;
        const int64_t remaining = deadline - monotonic_ms();
        if (remaining <= 0) return;
        wait_for(link_state().line.output_fd, POLLOUT, remaining);
    }
}

void at_program_end() {
    if (link_state().line.open) platform::link_deinit(link_state().line.port);
    linux_platform::link_restore_modes();
}

std::string describe(const LineSpec& spec) {
    switch (spec.kind) {
        case LineKind::serial_device:
            return "serial device " + spec.path;
        case LineKind::stdio:
            if (spec.descriptor < 0) return "standard input and output";
            [[fallthrough]];
        default:
            return "the caller's line handle " + std::to_string(spec.descriptor);
    }
}

// The steps of opening a line, in their order. Each failing step says why in last_error.

// The descriptors the line is read and written on: the device opened by its path, or the ones handed
// over (a handle, standard input and output).
bool take_descriptors(const LineSpec& spec) {
    Line& line = link_state().line;
    switch (spec.kind) {
        case LineKind::none:
            return false;
        case LineKind::serial_device: {
            const int descriptor = ::open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0) {
                link_state().last_error = "Unable to open " + describe(spec) + ": " + std::strerror(errno) + ".";
                return false;
            }
            if (!::isatty(descriptor)) {
                ::close(descriptor);
                link_state().last_error = "Unable to open " + describe(spec) + ": it is not a terminal device.";
                return false;
            }
            line.opened_device = linux_platform::Descriptor(descriptor);
            line.input_fd = line.output_fd = descriptor;
            line.input_type = line.output_type = DescriptorType::tty;
            return true;
        }
        case LineKind::serial_handle:
        case LineKind::telnet_socket:
        case LineKind::raw_socket:
            line.input_fd = line.output_fd = spec.descriptor;
            return true;
        case LineKind::stdio:
            line.input_fd = spec.descriptor < 0 ? STDIN_FILENO : spec.descriptor;
            line.output_fd = spec.descriptor < 0 ? STDOUT_FILENO : spec.descriptor;
            return true;
    }
    return false;
}

// What the handed-over descriptors are, from the look the line's chooser took where it took one, and
// whether they are what the line's kind needs.
bool learn_descriptor_types(const LineSpec& spec) {
    Line& line = link_state().line;
    if (line.opened_device.valid()) return true;  // the device just opened is a terminal
    const bool one_descriptor = line.output_fd == line.input_fd;
    const bool looked_at = spec.handle.type != 0 && spec.descriptor == line.input_fd;
    const platform::HandleFacts input = looked_at ? spec.handle : platform::link_examine_handle(line.input_fd);
    const platform::HandleFacts output = one_descriptor ? input : platform::link_examine_handle(line.output_fd);
    if (input.kind == platform::HandleKind::not_open || output.kind == platform::HandleKind::not_open) {
        link_state().last_error = "Unable to use " + describe(spec) + ": it is not open.";
        return false;
    }
    line.input_type = linux_platform::descriptor_type(input);
    line.output_type = linux_platform::descriptor_type(output);
    if (spec.kind == LineKind::serial_handle && line.input_type != DescriptorType::tty) {
        link_state().last_error = "Unable to use " + describe(spec) + ": it is not a terminal device.";
        return false;
    }
    if ((spec.kind == LineKind::telnet_socket || spec.kind == LineKind::raw_socket) &&
        line.input_type != DescriptorType::socket) {
        link_state().last_error = "Unable to use " + describe(spec) + ": it is not a socket.";
        return false;
    }
    return true;
}

// Sockets are read and written with per-call flags; other descriptors are switched to non-blocking
// mode, and switched back at the end.
void make_descriptors_nonblocking() {
    Line& line = link_state().line;
    if (line.input_type != DescriptorType::socket && !line.opened_device.valid())
        set_nonblocking(line.input_fd, link_state().saved_flags[0]);
    if (line.output_type != DescriptorType::socket && line.output_fd != line.input_fd)
        set_nonblocking(line.output_fd, link_state().saved_flags[1]);
}

// A modem line gets the serial line's modes, a terminal relayed as standard input the raw ones; both
// are saved first to be put back.
void set_terminal_modes(const LineSpec& spec) {
    Line& line = link_state().line;
    if (spec.kind == LineKind::serial_device || spec.kind == LineKind::serial_handle) {
        linux_platform::tty_save(line.input_fd, link_state().saved_terminal);
        // A device we open ourselves is closed by us, and when no one else holds it, a hang-up-on-close
        // setting put back just before would drop DTR and with it the caller, whom a door that ends
        // without hanging up leaves connected for the BBS. Everything else is put back as found.
        if (line.opened_device.valid()) link_state().saved_terminal.modes.c_cflag &= ~tcflag_t(HUPCL);
        linux_platform::tty_make_serial_line(line.input_fd);
        line.modem_lines = linux_platform::tty_carrier(line.input_fd).has_value();
    } else if (spec.kind == LineKind::stdio && line.input_type == DescriptorType::tty) {
        linux_platform::tty_save(line.input_fd, link_state().saved_terminal);
        linux_platform::tty_make_raw_stream(line.input_fd);
    }
}

// A caller whose path died is noticed by the system within minutes, and the wait for room ends. The
// line goes back to the BBS after us: a crash must not leave it raw or non-blocking either.
void guard_the_line() {
    link_state().peer_watch_pending = link_state().line.output_type == DescriptorType::socket;
    if (link_state().saved_terminal.saved || link_state().saved_flags[0].descriptor >= 0 ||
        link_state().saved_flags[1].descriptor >= 0)
        linux_platform::fatal_signals_install();
}

// The telnet filter of a telnet socket, with our offers queued; one that outlived a close and reopen
// around a spawned program is kept, so nothing is negotiated twice.
bool start_telnet(const LineSpec& spec) {
    if (spec.kind != LineKind::telnet_socket ||
        (link_state().telnet != nullptr && link_state().telnet_descriptor == link_state().line.input_fd))
        return true;
    link_state().telnet = platform::telnet_filter_create();
    link_state().telnet_descriptor = link_state().line.input_fd;
    if (link_state().telnet == nullptr) {
        link_state().last_error = "Not enough memory.";
        return false;
    }
    platform::telnet_filter_start(*link_state().telnet, link_state().line.transmit);
    return true;
}

bool open_line(const LineSpec& spec) {
    if (!take_descriptors(spec) || !learn_descriptor_types(spec)) return false;
    link_state().line.kind = spec.kind;
    make_descriptors_nonblocking();
    set_terminal_modes(spec);
    guard_the_line();
    if (!start_telnet(spec)) {
        close_line();
        return false;
    }
    return true;
}

}  // namespace

namespace platform {

void link_attach(uint8_t port, const LineSpec& spec) { link_state().attachments[port] = spec; }

uint16_t link_init(uint8_t port) {
    static bool exit_handler_registered = false;
    if (link_state().line.open) {
        if (link_state().line.port == port) return link_signature;
        link_deinit(link_state().line.port);  // one line at a time
    }
    link_state().last_error.clear();
    LineSpec spec;
    if (auto it = link_state().attachments.find(port); it != link_state().attachments.end()) {
        spec = it->second;
        // The chooser's look at the handle serves the first opening, right after it; an opening after a
        // spawned program or a hang-up looks again.
        it->second.handle = {};
    } else {
        spec.kind = LineKind::serial_device;
        spec.path = "/dev/ttyS" + std::to_string(port);
    }
    reset_line(port);
    if (!open_line(spec)) {
        close_line();
        return 0;
    }
    link_state().line.open = true;
    link_state().line.transmit.reserve(transmit_capacity);
    if (!exit_handler_registered) {
        exit_handler_registered = true;
        process_at_exit(at_program_end);
    }
    // Our telnet offers wait for the first screen and leave with it in one send, as a door that writes
    // its screen at once would send them: a send of their own cost as much again as the screen's. The
    // held offers count as output held from now, for the measure of a line that takes nothing.
    if (transmit_pending() > 0) link_state().line.output_moved_ms = monotonic_ms();
    // Counts as a read that found nothing: the caller cannot have answered yet, and a key typed during
    // start-up is read at the first wait or a moment later.
    link_state().next_idle_read_us = monotonic_us() + idle_read_interval_us;
    return link_signature;
}

void link_deinit(uint8_t port) {
    if (!link_state().line.open || link_state().line.port != port) return;
    flush_with_wait(process_termination_requested() ? close_flush_after_signal_ms : close_flush_ms);
    if (!link_state().line.gone &&
        (link_state().line.kind == LineKind::serial_device || link_state().line.kind == LineKind::serial_handle)) {
        // Closing a terminal waits for its queue to empty, for half a minute by default; a modem held
        // back by flow control must not keep the door from ending, so give it the same bounded wait.
        const int64_t deadline = monotonic_ms() + 1000;
        while (!system_output_empty() && monotonic_ms() < deadline && !process_termination_requested())
            wait_for(-1, 0, 20);
        if (!system_output_empty()) ::tcflush(link_state().line.output_fd, TCOFLUSH);
    }
    close_line();
}

std::string link_last_error() { return link_state().last_error; }

void link_set_params(uint8_t port, uint8_t parameter_byte) {
    if (!link_state().line.open || link_state().line.port != port) return;
    if (link_state().line.kind == LineKind::serial_device || link_state().line.kind == LineKind::serial_handle)
        linux_platform::tty_set_parameters(link_state().line.input_fd, parameter_byte);
}

LinkStatus link_status(uint8_t port, uint8_t asked) {
    if (!link_state().line.open || link_state().line.port != port) return {false, true, false};
    if ((asked & link_ask_receive) != 0 && link_state().line.receive_count == 0) {
        const int64_t now_us = monotonic_us();
        if (now_us >= link_state().next_idle_read_us) {
            pump_input();
            link_state().next_idle_read_us = link_state().line.receive_count == 0 || link_state().last_read_short
                                                 ? now_us + idle_read_interval_us
                                                 : 0;
        }
    }
    if ((asked & link_ask_carrier) != 0 && !link_state().line.gone && link_state().line.modem_lines) {
        const int64_t now_us = monotonic_us();
        if (now_us >= link_state().next_carrier_ask_us) {
            link_state().line.carrier_seen = linux_platform::tty_carrier(link_state().line.input_fd).value_or(true);
            link_state().next_carrier_ask_us = now_us + idle_read_interval_us;
        }
    }
    const bool carrier = !link_state().line.gone && (!link_state().line.modem_lines || link_state().line.carrier_seen);
    // Only the drain and the transmit test ask for the output side, which costs the system a question.
    bool output_empty = link_state().line.gone || transmit_pending() == 0;
    if ((asked & link_ask_output) != 0 && output_empty && !link_state().line.gone) output_empty = system_output_empty();
    return {link_state().line.receive_count > 0, output_empty, carrier};
}

uint16_t link_read_block(uint8_t port, uint8_t* buffer, uint16_t size) {
    if (!link_state().line.open || link_state().line.port != port || buffer == nullptr) return 0;
    uint16_t moved = 0;
    while (moved < size && link_state().line.receive_count > 0) {
        // At most two pieces: up to the end of the ring, then from its start.
        const size_t piece = std::min(
            {size_t(size - moved), link_state().line.receive_count, receive_capacity - link_state().line.receive_head});
        std::memcpy(buffer + moved, link_state().line.receive.data() + link_state().line.receive_head, piece);
        link_state().line.receive_head = (link_state().line.receive_head + piece) % receive_capacity;
        link_state().line.receive_count -= piece;
        moved = uint16_t(moved + piece);
    }
    return moved;
}

uint32_t link_output_stalled_ms(uint8_t port) {
    if (!link_state().line.open || link_state().line.port != port || link_state().line.gone || transmit_pending() == 0)
        return 0;
    return uint32_t(std::clamp<int64_t>(monotonic_ms() - link_state().line.output_moved_ms, 0, UINT32_MAX));
}

bool link_quiet(uint8_t port) {
    const Line& line = link_state().line;
    if (!line.open || line.port != port || line.gone || line.receive_count > 0) return false;
    const int64_t now_us = monotonic_us();
    if (now_us >= link_state().next_idle_read_us) return false;
    return !line.modem_lines || (line.carrier_seen && now_us < link_state().next_carrier_ask_us);
}

void link_discard_output(uint8_t port, bool lost) {
    if (!link_state().line.open || link_state().line.port != port) return;
    // What the line takes at once still goes; only what it cannot take is thrown away.
    flush_nonblocking();
    transmit_front_removed(link_state().line.transmit_sent);
    link_state().line.transmit.clear();
    link_state().line.transmit_sent = 0;
    link_state().line.screen_start = no_screen;
    link_state().line.sender_refused = false;
    if (link_state().line.output_type == DescriptorType::tty && !link_state().line.gone)
        ::tcflush(link_state().line.output_fd, TCOFLUSH);
    if (lost) line_lost();
}

void link_set_dtr(uint8_t port, bool raise) {
    if (!link_state().line.open || link_state().line.port != port) return;
    switch (link_state().line.kind) {
        case LineKind::serial_device:
        case LineKind::serial_handle:
            linux_platform::tty_set_dtr(link_state().line.input_fd, raise);
            break;
        case LineKind::telnet_socket:
        case LineKind::raw_socket:
            if (raise || link_state().line.gone) break;
            flush_nonblocking();
            ::shutdown(link_state().line.input_fd, SHUT_RDWR);
            line_lost();
            break;
        case LineKind::stdio:
            if (raise || link_state().line.gone) break;
            flush_nonblocking();
            // Put the modes back before letting go: the streams are shared with the BBS. The descriptors
            // are then pointed at /dev/null rather than closed, so no file the door opens later can take
            // their numbers and receive what is meant for standard output.
            linux_platform::tty_restore(link_state().saved_terminal);
            restore_flags();
            if (const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC); null_fd >= 0) {
                ::dup2(null_fd, link_state().line.input_fd);
                ::dup2(null_fd, link_state().line.output_fd);
                ::close(null_fd);
            }
            line_lost();
            break;
        case LineKind::none:
            break;
    }
}

void link_purge_rx(uint8_t port) {
    if (!link_state().line.open || link_state().line.port != port) return;
    link_state().line.receive_count = 0;
    link_state().line.receive_head = 0;
    if (link_state().line.input_type == DescriptorType::tty) {
        ::tcflush(link_state().line.input_fd, TCIFLUSH);
        return;
    }
    // Read away what the system holds as well (through the telnet filter, so negotiations are still
    // answered), as far as it goes without waiting.
    for (int reads = 0; reads < 16 && pump_input(); ++reads) {
        link_state().line.receive_count = 0;
        link_state().line.receive_head = 0;
    }
    link_state().line.receive_count = 0;
    link_state().line.receive_head = 0;
}

bool link_tx_nowait(uint8_t port, uint8_t byte) {
    if (!link_state().line.open || link_state().line.port != port) return false;
    return offer(&byte, 1) == 1;
}

uint16_t link_write_block(uint8_t port, const uint8_t* data, uint16_t length) {
    if (!link_state().line.open || link_state().line.port != port || data == nullptr) return 0;
    return uint16_t(offer(data, length));
}

void link_screen_starts(uint8_t port) {
    if (!link_state().line.open || link_state().line.port != port || link_state().line.gone) return;
    Line& line = link_state().line;
    const bool telnet = telnet_line();
    if (line.backed_up && line.screen_start != no_screen && line.screen_start >= line.transmit_sent &&
        line.screen_follows_complete_output) {
        // Not one byte of the screen before has reached the system: it would be wiped out the moment it
        // arrived. Unless it holds more than display, it goes, but for its colour codes.
        const std::span<const uint8_t> held(line.transmit.data() + line.screen_start,
                                            line.transmit.size() - line.screen_start);
        if (std::optional<std::vector<uint8_t>> remains = platform::superseded_screen_remains(held, telnet)) {
            const bool all_held = line.screen_start == line.transmit_sent;
            line.transmit.resize(line.screen_start);
            line.transmit.insert(line.transmit.end(), remains->begin(), remains->end());
            if (all_held && transmit_pending() == 0) line.held_output_superseded = true;
            // The new screen starts where the old one did, after the same output.
            return;
        }
    }
    line.screen_start = line.transmit.size();
    // The last bytes before the new screen: the buffer's own, after the last ones written when it
    // last emptied.
    std::array<uint8_t, platform::display_tail_bytes * 2> tail{};
    const size_t from_buffer = std::min(line.transmit.size(), platform::display_tail_bytes);
    const size_t from_written = std::min(line.written_tail_length, platform::display_tail_bytes - from_buffer);
    std::copy(line.written_tail.begin() + std::ptrdiff_t(line.written_tail_length - from_written),
              line.written_tail.begin() + std::ptrdiff_t(line.written_tail_length), tail.begin());
    std::copy(line.transmit.end() - std::ptrdiff_t(from_buffer), line.transmit.end(),
              tail.begin() + std::ptrdiff_t(from_written));
    line.screen_follows_complete_output =
        platform::display_ends_complete(std::span<const uint8_t>(tail.data(), from_written + from_buffer), telnet);
}

uint8_t link_rx_wait(uint8_t port) {
    if (!link_state().line.open || link_state().line.port != port) return 0;
    for (;;) {
        if (link_state().line.receive_count == 0) pump_input();
        if (link_state().line.receive_count > 0) {
            const uint8_t byte = link_state().line.receive[link_state().line.receive_head];
            link_state().line.receive_head = (link_state().line.receive_head + 1) % receive_capacity;
            --link_state().line.receive_count;
            return byte;
        }
        if (link_state().line.gone || process_termination_requested()) return 0;
        flush_nonblocking();
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        fds[count++] = {link_state().line.input_fd, POLLIN, 0};
        if (transmit_pending() > 0) fds[count++] = {link_state().line.output_fd, POLLOUT, 0};
        if (linux_platform::signal_wake_fd() >= 0) fds[count++] = {linux_platform::signal_wake_fd(), POLLIN, 0};
        watch_peer_before_waiting();
        ::poll(fds.data(), count, -1);
    }
}

bool link_wait_drained(uint8_t port, uint32_t timeout_ms) {
    if (!link_state().line.open || link_state().line.port != port) return true;
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        flush_nonblocking();
        if (!link_state().line.open || link_state().line.gone) return true;
        const bool pending = transmit_pending() > 0;
        if (!pending && system_output_empty()) return true;
        if (process_termination_requested()) return false;
        const int64_t remaining = deadline - monotonic_ms();
        if (remaining <= 0) return false;
        // Held output: wait for room. Output in the system's queue only: there is nothing to wait on,
        // so look again in a short while.
        if (pending)
            wait_for(link_state().line.output_fd, POLLOUT, remaining);
        else
            wait_for(-1, 0, std::min<int64_t>(remaining, 10));
    }
}

bool link_wait_carrier_drop(uint8_t port, uint32_t timeout_ms) {
    if (!link_state().line.open || link_state().line.port != port) return true;
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        if (!link_status(port).carrier) return true;
        if (process_termination_requested()) return false;
        const int64_t remaining = deadline - monotonic_ms();
        if (remaining <= 0) return false;
        // Modem lines give no event to wait on; look at them twenty times a second.
        wait_for(-1, 0, std::min<int64_t>(remaining, 50));
    }
}

bool link_carrier_can_drop(uint8_t port) {
    if (!link_state().line.open || link_state().line.port != port || link_state().line.gone) return false;
    const bool serial_line =
        link_state().line.kind == LineKind::serial_device || link_state().line.kind == LineKind::serial_handle;
    // A socket or standard output is hung up by lowering DTR, which ends the line; a terminal's carrier
    // follows its modem lines.
    return !serial_line || link_state().line.modem_lines;
}

}  // namespace platform

namespace linux_platform {

LinkPoll link_poll_state() {
    if (uart_device_active()) return uart_device_poll_state();
    LinkPoll state;
    if (link_state().line.open && link_state().line.gone && !link_state().line.gone_reported) {
        // The loss may have been read during a pass that had already checked the carrier: wake the
        // waiter once so that the next pass ends the session now rather than at the next refresh.
        link_state().line.gone_reported = true;
        state.ready_now = true;
        return state;
    }
    if (!link_state().line.open || link_state().line.gone) return state;
    watch_peer_before_waiting();
    if (link_state().line.receive_count < receive_capacity) state.input_fd = link_state().line.input_fd;
    state.output_fd = link_state().line.output_fd;
    state.output_pending = transmit_pending() > 0;
    state.input_buffered = link_state().line.receive_count > 0;
    if (link_state().line.sender_refused && transmit_pending() < transmit_capacity) {
        // Said once: the door offers the rest at once; should it not, the next wait sleeps as usual.
        state.ready_now = true;
        link_state().line.sender_refused = false;
    }
    return state;
}

void link_flush_pending() {
    flush_nonblocking();
    uart_device_flush_pending();
}

void link_input_hung_up() {
    if (link_state().line.open && !uart_device_active()) line_lost();
}

void link_wait_ended() {
    link_state().next_idle_read_us = 0;
    uart_device_wait_ended();
    link_state().next_carrier_ask_us = 0;
}

void link_restore_modes() {
    uart_device_restore_modes();
    tty_restore(link_state().saved_terminal);
    for (SavedFlags& saved : link_state().saved_flags)
        if (saved.descriptor >= 0) ::fcntl(saved.descriptor, F_SETFL, saved.flags);
}

void link_state_reset() { link_state() = LinkState{}; }

}  // namespace linux_platform
