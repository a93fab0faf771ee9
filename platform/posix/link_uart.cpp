// The internal method on Linux: a serial device (a modem on /dev/ttyS*, a USB adapter, a pty) with the
// door's own receive and transmit rings in front of it, under the internal driver's terms. The kernel
// owns the UART and its interrupt; what the DOS driver did at the registers is asked of the 8250 driver
// through the I/O port, IRQ and UART type it reports, its receive trigger attribute and the modem lines.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "platform/posix/descriptor.hpp"
#include "platform/posix/directory_listing.hpp"
#include "platform/posix/link_tty.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/uart_device.hpp"

namespace {

using platform::LineKind;
using platform::UartDeviceOutcome;
using platform::UartDeviceResult;
using platform::UartDeviceSettings;

// Where the serial driver shows each port's I/O address, IRQ and receive trigger without the port
// being opened: opening every /dev/ttyS* to ask TIOCGSERIAL would raise and drop the modem lines of
// ports other nodes may be about to use.
// Plain system calls, not streams or std::filesystem, read the serial driver's attributes: those
// would bring their locale and vtable relocations into every node's private memory.
constexpr const char* tty_class_directory = "/sys/class/tty";

// Identification register bits 6-7 as a UART with working FIFOs, and as the first 16550 (whose FIFOs
// do not work), leave them.
constexpr uint8_t fifo_bits_working = 0xC0;
constexpr uint8_t fifo_bits_broken_16550 = 0x80;

// A read that finds nothing is not repeated for this long, unless the door's wait has just ended
// (as the system driver does): the kernel asks for the line at every pass, hundreds of times a screen.
constexpr int64_t idle_read_interval_us = 2000;
constexpr size_t read_chunk = 4096;
constexpr int close_flush_ms = 2000;
constexpr int close_flush_after_signal_ms = 250;

struct Ring {
    std::unique_ptr<uint8_t[]> storage;
    size_t size = 0;
    size_t head = 0;  // next byte stored
    size_t tail = 0;  // next byte taken
    size_t count = 0;
};

struct Device {
    bool open = false;
    int fd = -1;
    // The device when we opened it by path, closed with the line; not valid for a descriptor handed over.
    linux_platform::Descriptor opened_device;
    std::string path;
    std::string sysfs_name;  // ttyS1 and the like; empty when the device has no entry
    bool modem_lines = false;
    int lines_found = 0;  // TIOCM_DTR | TIOCM_RTS as found at open
    bool gone = false;
    bool gone_reported = false;
    bool sender_refused = false;
    int saved_flags = -1;       // file status flags of an inherited descriptor, put back at close
    std::string saved_trigger;  // rx_trig_bytes as found, written back at close
    Ring receive;
    Ring transmit;
    // When held output last moved (or began to be held): the measure of a line that takes nothing.
    int64_t output_moved_us = 0;
};

// Everything the internal method holds between calls, in one place so that it is put back in one step.
struct UartState {
    Device device;
    linux_platform::SavedTerminal saved_terminal;
    // When the device is next read while nothing arrives (0: at the next status request).
    int64_t next_read_us = 0;
};

UartState& uart_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<UartState> state;
    return state.get();
}

int64_t monotonic_us() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

std::string attribute_path(const std::string& device_name, const char* attribute) {
    return std::string(tty_class_directory) + "/" + device_name + "/" + attribute;
}

// The first line of an attribute file, empty when it cannot be read or holds nothing.
std::string read_attribute(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string value;
    char buffer[256];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        value.append(buffer, size_t(count));
        if (value.find('\n') != std::string::npos) break;
    }
    ::close(fd);
    const size_t end_of_line = value.find('\n');
    if (end_of_line != std::string::npos) value.resize(end_of_line);
    return value;
}

// Writes `value` and a newline in one call (the driver takes an attribute per write); false with errno
// set when the attribute cannot be opened or the driver refuses the value.
bool write_attribute(const std::string& path, const std::string& value) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const std::string line = value + '\n';
    ssize_t written = 0;
    do written = ::write(fd, line.data(), line.size());
    while (written < 0 && errno == EINTR);
    const bool whole = written == ssize_t(line.size());
    if (!whole && written >= 0) errno = EIO;  // a part of the value is no value for the driver
    const int write_error = errno;
    if (::close(fd) != 0 && whole) return false;
    errno = write_error;
    return whole;
}

// The /dev/ttyS* whose I/O port is `address`, by the serial driver's own account of each port.
std::string device_for_address(uint16_t address) {
    linux_platform::DirectoryListing directory(tty_class_directory);
    if (!directory.is_open()) return {};
    std::string found;
    while (const dirent* entry = directory.next()) {
        const std::string name = entry->d_name;
        if (name.rfind("ttyS", 0) != 0) continue;
        const std::string port = read_attribute(attribute_path(name, "port"));
        if (port.empty()) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(port.c_str(), &end, 0);
        if (end != port.c_str() && value == address) {
            found = "/dev/" + name;
            break;
        }
    }
    return found;
}

// The name the serial driver's attributes go by, from the device node the door holds.
std::string sysfs_name_of(int fd) {
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) != 0) return {};
    std::string real = name;
    if (char* resolved = ::realpath(name, nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    const size_t slash = real.rfind('/');
    std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    struct stat info {};
    if (base.empty() || ::stat(attribute_path(base, "port").c_str(), &info) != 0) return {};
    return base;
}

std::string describe_line(const platform::LineSpec& line) {
    switch (line.kind) {
        case LineKind::serial_device:
            return "serial device " + line.path;
        case LineKind::serial_handle:
            return "the caller's line handle " + std::to_string(line.descriptor);
        case LineKind::stdio:
            return "standard input and output";
        default:
            return "the caller's line handle " + std::to_string(line.descriptor);
    }
}

bool allocate(Ring& ring, int16_t size) {
    ring = Ring{};
    ring.storage.reset(new (std::nothrow) uint8_t[size_t(size)]);
    if (ring.storage == nullptr) return false;
    ring.size = size_t(size);
    return true;
}

void ring_clear(Ring& ring) { ring.head = ring.tail = ring.count = 0; }

// The caller is gone: nothing more arrives, and what waits to be sent never will.
void line_lost() {
    uart_state().device.gone = true;
    ring_clear(uart_state().device.transmit);
}

// Reads everything the device holds now. Bytes that find the receive ring full are dropped, as the
// interrupt handler drops them: what the ring holds is kept.
void service_receive() {
    if (!uart_state().device.open || uart_state().device.gone) return;
    std::array<uint8_t, read_chunk> buffer;
    bool got = false;
    for (;;) {
        const ssize_t count = ::read(uart_state().device.fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count == 0) {  // hung up
            line_lost();
            break;
        }
        if (count < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) line_lost();  // EIO from a pty whose master went
            break;
        }
        got = true;
        Ring& ring = uart_state().device.receive;
        for (ssize_t i = 0; i < count && ring.count < ring.size; ++i) {
            ring.storage[ring.head] = buffer[size_t(i)];
            ring.head = (ring.head + 1) % ring.size;
            ++ring.count;
        }
        if (size_t(count) < buffer.size()) break;
    }
    uart_state().next_read_us = got ? 0 : monotonic_us() + idle_read_interval_us;
}

void service_receive_when_due() {
    if (uart_state().next_read_us == 0 || monotonic_us() >= uart_state().next_read_us) service_receive();
}

// Writes what the transmit ring holds as far as the device takes it now, in at most two pieces.
void service_transmit() {
    if (!uart_state().device.open || uart_state().device.gone) return;
    Ring& ring = uart_state().device.transmit;
    while (ring.count > 0) {
        const size_t piece = std::min(ring.count, ring.size - ring.tail);
        const ssize_t written = ::write(uart_state().device.fd, ring.storage.get() + ring.tail, piece);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (written <= 0) {
            line_lost();  // EIO: the line is gone
            return;
        }
        ring.tail = (ring.tail + size_t(written)) % ring.size;
        ring.count -= size_t(written);
        uart_state().device.output_moved_us = monotonic_us();
    }
}

void wait_for(short events, int64_t timeout_ms) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (events != 0) fds[count++] = {uart_state().device.fd, events, 0};
    if (linux_platform::signal_wake_fd() >= 0) fds[count++] = {linux_platform::signal_wake_fd(), POLLIN, 0};
    ::poll(fds.data(), count, int(std::clamp<int64_t>(timeout_ms, 0, 60'000)));
}

bool output_queue_empty() { return linux_platform::tty_output_queued(uart_state().device.fd) <= 0; }

// Bounded waits: the hang-up and the end of the session must not hang on a line held by flow control.
void flush_with_wait(int64_t timeout_ms) {
    const int64_t deadline = monotonic_us() + timeout_ms * 1000;
    for (;;) {
        service_transmit();
        if (uart_state().device.gone) return;
        const bool held = uart_state().device.transmit.count > 0;
        if (!held && output_queue_empty()) return;
        const int64_t remaining_ms = (deadline - monotonic_us()) / 1000;
        if (remaining_ms <= 0 || platform::process_termination_requested()) return;
        if (held)
            wait_for(POLLOUT, remaining_ms);
        else
            wait_for(0, std::min<int64_t>(remaining_ms, 10));
    }
}

int modem_lines(int fd) {
    int lines = 0;
    if (::ioctl(fd, TIOCMGET, &lines) != 0) return -1;
    return lines;
}

void set_line(int fd, int line, bool on) { [[maybe_unused]] int result = ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line); }

// The line rate where it divides the UART's clock, as the DOS driver set the divisor: other rates leave
// the device's rate as it is.
void set_rate(int fd, uint32_t bps) {
    struct Rate {
        uint32_t bps;
        speed_t speed;
    };
    constexpr std::array<Rate, 15> rates{{{50, B50},
                                          {75, B75},
                                          {150, B150},
                                          {200, B200},
                                          {300, B300},
                                          {600, B600},
                                          {1200, B1200},
                                          {1800, B1800},
                                          {2400, B2400},
                                          {4800, B4800},
                                          {9600, B9600},
                                          {19200, B19200},
                                          {38400, B38400},
                                          {57600, B57600},
                                          {115200, B115200}}};
    for (const Rate& rate : rates) {
        if (rate.bps != bps) continue;
        termios modes{};
        if (::tcgetattr(fd, &modes) != 0) return;
        ::cfsetispeed(&modes, rate.speed);
        ::cfsetospeed(&modes, rate.speed);
        ::tcsetattr(fd, TCSANOW, &modes);
        return;
    }
}

// Raw 8N1 with the carrier honoured, as the system driver sets a modem line, and no flow control of
// any kind: the internal driver sends whatever CTS says.
void make_line(int fd) {
    linux_platform::tty_make_serial_line(fd);
    termios modes{};
    if (::tcgetattr(fd, &modes) != 0) return;
    modes.c_cflag &= ~tcflag_t(CRTSCTS);
    modes.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    ::tcsetattr(fd, TCSANOW, &modes);
}

// Asks the driver for the receive trigger the session wants (one byte with no_fifo, the nearest the
// system has to a UART without FIFO) and tells the sysop when it cannot. The default level is asked for
// as the DOS driver set it, but only a level the session named is worth a note when refused: changing
// the attribute takes root.
void apply_trigger(UartDeviceSettings& settings, UartDeviceResult& result) {
    if (result.fifo_present == 0) return;  // nothing to trigger: no FIFO, or a pty
    const bool worth_a_note = settings.no_fifo || settings.trigger_asked;
    const std::string wanted = settings.no_fifo ? "1" : std::to_string(settings.fifo_trigger_size);
    const std::string attribute = attribute_path(uart_state().device.sysfs_name, "rx_trig_bytes");
    const std::string found = uart_state().device.sysfs_name.empty() ? std::string() : read_attribute(attribute);
    if (found.empty()) {
        if (!worth_a_note) return;
        if (settings.no_fifo)
            result.notes.push_back("The system keeps the FIFO of " + uart_state().device.path +
                                   " on; it cannot be turned off here.");
        else
            result.notes.push_back("The receive trigger of " + uart_state().device.path +
                                   " cannot be set here; it stays as it is.");
        return;
    }
    if (found == wanted) {
        if (settings.no_fifo)
            result.notes.push_back("The system keeps the FIFO of " + uart_state().device.path +
                                   " on; it interrupts at every byte received, as without one.");
        return;
    }
    if (!write_attribute(attribute, wanted)) {
        if (!worth_a_note) return;
        result.notes.push_back("The receive trigger of " + uart_state().device.path + " could not be set to " + wanted +
                               " (" + std::strerror(errno) + "); it stays at " + found + ".");
        return;
    }
    uart_state().device.saved_trigger = found;
    if (settings.no_fifo)
        result.notes.push_back("The system keeps the FIFO of " + uart_state().device.path +
                               " on; its receive trigger is 1 byte for this session, as without one.");
}

// An I/O port as the sysop reads it in setserial's and the BIOS's listings: 0x3F8.
std::string hex_address(unsigned address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", address);
    return text;
}

// Learns what the serial driver says of the device: its I/O port, IRQ and UART type.
void read_serial_info(UartDeviceSettings& settings, UartDeviceResult& result) {
    serial_struct info{};
    if (::ioctl(uart_state().device.fd, TIOCGSERIAL, &info) != 0) return;  // a pty or a USB adapter without it
    if (info.type == PORT_16550)
        result.fifo_present = fifo_bits_broken_16550;
    else if (info.type != PORT_UNKNOWN && info.xmit_fifo_size > 1)
        result.fifo_present = fifo_bits_working;
    if (settings.port_address == 0 && info.port != 0)
        settings.port_address = uint16_t(info.port);
    else if (settings.port_address != 0 && info.port != 0 && info.port != settings.port_address)
        result.notes.push_back(uart_state().device.path + " is at I/O port " + hex_address(unsigned(info.port)) +
                               ", not at the session's address " + hex_address(settings.port_address) + ".");
    if (info.irq != 0 && info.irq != settings.port_irq)
        result.notes.push_back(uart_state().device.path + " uses IRQ " + std::to_string(info.irq) +
                               "; the session's setting is IRQ " + std::to_string(settings.port_irq) + ".");
}

void close_device() {
    if (!uart_state().device.saved_trigger.empty() && !uart_state().device.sysfs_name.empty())
        write_attribute(attribute_path(uart_state().device.sysfs_name, "rx_trig_bytes"),
                        uart_state().device.saved_trigger);
    if (uart_state().device.modem_lines && !uart_state().device.gone) {
        // DTR and RTS as found at open: a door that ends without hanging up leaves the caller connected.
        set_line(uart_state().device.fd, TIOCM_DTR, (uart_state().device.lines_found & TIOCM_DTR) != 0);
        set_line(uart_state().device.fd, TIOCM_RTS, (uart_state().device.lines_found & TIOCM_RTS) != 0);
    }
    linux_platform::tty_restore(uart_state().saved_terminal);
    if (uart_state().device.saved_flags >= 0) ::fcntl(uart_state().device.fd, F_SETFL, uart_state().device.saved_flags);
    uart_state().device = Device{};  // closes a device we opened
}

void at_program_end() {
    if (uart_state().device.open) platform::uart_device_close();
}

}  // namespace

namespace platform {

UartDeviceResult uart_device_open(UartDeviceSettings& settings) {
    static bool exit_handler_registered = false;
    if (uart_state().device.open) uart_device_close();
    UartDeviceResult result;

    const LineSpec& named = settings.named_line;
    std::string path;
    int inherited = -1;
    switch (named.kind) {
        case LineKind::serial_device:
            path = named.path;
            break;
        case LineKind::serial_handle:
            inherited = named.descriptor;
            break;
        case LineKind::none:
            if (settings.port_address != 0)
                path = device_for_address(settings.port_address);
            else if (settings.port < 4)
                path = "/dev/ttyS" + std::to_string(settings.port);
            if (path.empty()) {
                result.outcome = UartDeviceOutcome::address_unknown;
                return result;
            }
            break;
        default:
            result.outcome = UartDeviceOutcome::unusable;
            result.reason =
                "The internal serial driver runs serial devices only; " + describe_line(named) + " is not one.";
            return result;
    }

    Device opened;
    if (inherited >= 0) {
        opened.fd = inherited;
        opened.path = describe_line(named);
        if (!::isatty(inherited)) {
            result.outcome = UartDeviceOutcome::unusable;
            result.reason = "Unable to use " + opened.path + ": it is not a terminal device.";
            return result;
        }
        opened.saved_flags = ::fcntl(inherited, F_GETFL);
        if (opened.saved_flags >= 0 && (opened.saved_flags & O_NONBLOCK) == 0)
            ::fcntl(inherited, F_SETFL, opened.saved_flags | O_NONBLOCK);
        else
            opened.saved_flags = -1;
    } else {
        opened.path = path;
        opened.fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (opened.fd < 0) {
            // A port the system has no device for is a port whose address is unknown; any other
            // failure is named.
            result.outcome = errno == ENOENT && named.kind == LineKind::none ? UartDeviceOutcome::address_unknown
                                                                             : UartDeviceOutcome::unusable;
            result.reason = "Unable to open serial device " + path + ": " + std::strerror(errno) + ".";
            return result;
        }
        opened.opened_device = linux_platform::Descriptor(opened.fd);
        if (!::isatty(opened.fd)) {
            result.outcome = UartDeviceOutcome::unusable;
            result.reason = "Unable to open serial device " + path + ": it is not a terminal device.";
            return result;
        }
    }
    uart_state().device = std::move(opened);
    if (!allocate(uart_state().device.transmit, settings.transmit_buffer_size) ||
        !allocate(uart_state().device.receive, settings.receive_buffer_size)) {
        close_device();
        result.outcome = UartDeviceOutcome::not_enough_memory;
        return result;
    }
    result.device = uart_state().device.path;
    uart_state().device.sysfs_name = sysfs_name_of(uart_state().device.fd);
    read_serial_info(settings, result);

    linux_platform::tty_save(uart_state().device.fd, uart_state().saved_terminal);
    // Closing a device we opened must not drop DTR through a hang-up-on-close setting put back first.
    if (uart_state().device.opened_device.valid()) uart_state().saved_terminal.modes.c_cflag &= ~tcflag_t(HUPCL);
    make_line(uart_state().device.fd);
    set_rate(uart_state().device.fd, settings.bps);
    const int lines = modem_lines(uart_state().device.fd);
    uart_state().device.modem_lines = lines >= 0;
    if (uart_state().device.modem_lines) {
        // DTR stays as found; RTS on, as the DOS driver set it in the modem control register.
        uart_state().device.lines_found = lines & (TIOCM_DTR | TIOCM_RTS);
        set_line(uart_state().device.fd, TIOCM_RTS, true);
    }
    apply_trigger(settings, result);

    uart_state().device.open = true;
    uart_state().next_read_us = 0;
    linux_platform::fatal_signals_install();
    if (!exit_handler_registered) {
        exit_handler_registered = true;
        process_at_exit(at_program_end);
    }
    result.outcome = UartDeviceOutcome::opened;
    return result;
}

void uart_device_close() {
    if (!uart_state().device.open) return;
    flush_with_wait(process_termination_requested() ? close_flush_after_signal_ms : close_flush_ms);
    if (!uart_state().device.gone && !output_queue_empty()) ::tcflush(uart_state().device.fd, TCOFLUSH);
    close_device();
}

bool uart_device_carrier() {
    if (!uart_state().device.open || uart_state().device.gone) return false;
    if (!uart_state().device.modem_lines) return true;
    const int lines = modem_lines(uart_state().device.fd);
    return lines < 0 || (lines & TIOCM_CD) != 0;
}

bool uart_device_carrier_can_drop() {
    return uart_state().device.open && !uart_state().device.gone && uart_state().device.modem_lines;
}

void uart_device_set_dtr(bool raise) {
    if (!uart_state().device.open || uart_state().device.gone || !uart_state().device.modem_lines) return;
    set_line(uart_state().device.fd, TIOCM_DTR, raise);
}

bool uart_device_rx_waiting() {
    if (!uart_state().device.open) return false;
    service_receive_when_due();
    return uart_state().device.receive.count > 0;
}

bool uart_device_tx_waiting() {
    if (!uart_state().device.open || uart_state().device.gone) return false;
    service_transmit();
    return uart_state().device.transmit.count > 0;
}

bool uart_device_take_byte(uint8_t& byte) {
    Ring& ring = uart_state().device.receive;
    if (!uart_state().device.open) return false;
    if (ring.count == 0) service_receive_when_due();
    if (ring.count == 0) return false;
    byte = ring.storage[ring.tail];
    ring.tail = (ring.tail + 1) % ring.size;
    --ring.count;
    return true;
}

uint16_t uart_device_store(const uint8_t* data, uint16_t length) {
    if (!uart_state().device.open) return 0;
    if (uart_state().device.gone) return length;  // output to a caller who is gone is taken and dropped
    Ring& ring = uart_state().device.transmit;
    // A full ring goes out first; the door is told what did not fit and waits for room.
    if (ring.size - ring.count < length) service_transmit();
    const size_t n = std::min<size_t>(length, ring.size - ring.count);
    if (ring.count == 0 && n > 0) uart_state().device.output_moved_us = monotonic_us();
    const size_t first = std::min(n, ring.size - ring.head);
    std::memcpy(ring.storage.get() + ring.head, data, first);
    std::memcpy(ring.storage.get(), data + first, n - first);
    ring.head = (ring.head + n) % ring.size;
    ring.count += n;
    uart_state().device.sender_refused = n < length;
    return uint16_t(n);
}

void uart_device_purge_rx() {
    if (!uart_state().device.open) return;
    ring_clear(uart_state().device.receive);
    if (!uart_state().device.gone) ::tcflush(uart_state().device.fd, TCIFLUSH);
}

uint32_t uart_device_output_stalled_ms() {
    if (!uart_state().device.open || uart_state().device.gone || uart_state().device.transmit.count == 0) return 0;
    const int64_t stalled_ms = (monotonic_us() - uart_state().device.output_moved_us) / 1000;
    return uint32_t(std::clamp<int64_t>(stalled_ms, 0, UINT32_MAX));
}

void uart_device_discard_output(bool lost) {
    if (!uart_state().device.open) return;
    // What the device takes at once still goes; only what it cannot take is thrown away.
    service_transmit();
    ring_clear(uart_state().device.transmit);
    uart_state().device.sender_refused = false;
    if (!uart_state().device.gone) ::tcflush(uart_state().device.fd, TCOFLUSH);
    if (lost) line_lost();
}

bool uart_device_wait_drained(uint32_t timeout_ms) {
    if (!uart_state().device.open) return true;
    flush_with_wait(timeout_ms);
    return uart_state().device.gone || (uart_state().device.transmit.count == 0 && output_queue_empty());
}

bool uart_device_wait_carrier_drop(uint32_t timeout_ms) {
    const int64_t deadline = monotonic_us() + int64_t(timeout_ms) * 1000;
    for (;;) {
        if (!uart_device_carrier()) return true;
        if (process_termination_requested()) return false;
        const int64_t remaining_ms = (deadline - monotonic_us()) / 1000;
        if (remaining_ms <= 0) return false;
        // Modem lines give no event to wait on; look at them twenty times a second.
        wait_for(0, std::min<int64_t>(remaining_ms, 50));
    }
}

}  // namespace platform

namespace linux_platform {

bool uart_device_active() { return uart_state().device.open; }

LinkPoll uart_device_poll_state() {
    LinkPoll state;
    if (uart_state().device.gone) {
        if (!uart_state().device.gone_reported) {
            uart_state().device.gone_reported = true;
            state.ready_now = true;
        }
        return state;
    }
    state.input_fd = uart_state().device.fd;
    state.output_fd = uart_state().device.fd;
    state.output_pending = uart_state().device.transmit.count > 0;
    state.input_buffered = uart_state().device.receive.count > 0;
    if (uart_state().device.sender_refused && uart_state().device.transmit.count < uart_state().device.transmit.size) {
        uart_state().device.sender_refused = false;
        state.ready_now = true;
    }
    return state;
}

void uart_device_flush_pending() { service_transmit(); }

void uart_device_wait_ended() { uart_state().next_read_us = 0; }

void uart_device_restore_modes() {
    tty_restore(uart_state().saved_terminal);
    if (uart_state().device.saved_flags >= 0) ::fcntl(uart_state().device.fd, F_SETFL, uart_state().device.saved_flags);
}

void uart_state_reset() { uart_state() = UartState{}; }

}  // namespace linux_platform
