// Terminal devices as the caller's line: modes, speed, modem lines.
#include "platform/posix/link_tty.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace linux_platform {

namespace {

// Speeds by the rate code of a parameter byte (bits 7-5).
constexpr std::array<speed_t, 8> speeds_by_rate_code{B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};

// Repeats only while a signal interrupts the call; any other failure ends the loop unreported.
// TCSANOW makes the change without waiting for queued output.
void apply(int descriptor, const termios& modes) {
    while (::tcsetattr(descriptor, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
}

}  // namespace

// On failure `saved` is left untouched, so a later tty_restore acts only on modes that were really
// read.
bool tty_save(int descriptor, SavedTerminal& saved) {
    termios modes{};
    if (::tcgetattr(descriptor, &modes) != 0) return false;
    saved.modes = modes;
    saved.descriptor = descriptor;
    saved.saved = true;
    return true;
}

void tty_restore(SavedTerminal& saved) {
    if (!saved.saved) return;
    apply(saved.descriptor, saved.modes);
    // Cleared so that a second restore, say from a close after a signal path, does nothing.
    saved.saved = false;
}

void tty_make_serial_line(int descriptor) {
    termios modes{};
    if (::tcgetattr(descriptor, &modes) != 0) return;
    // Kept aside because the mask below clears CRTSCTS along with the rest.
    const tcflag_t flow_control = modes.c_cflag & CRTSCTS;
    modes.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    modes.c_oflag &= ~tcflag_t(OPOST);
    modes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CLOCAL | HUPCL | CRTSCTS);
    modes.c_cflag |= CS8 | CREAD | flow_control;
    // A blocking read returns as soon as one byte is there, with no timer running.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    apply(descriptor, modes);
}

// Unlike tty_make_serial_line, this leaves CLOCAL, HUPCL, stop bits and hardware flow control as
// found.
void tty_make_raw_stream(int descriptor) {
    termios modes{};
    if (::tcgetattr(descriptor, &modes) != 0) return;
    modes.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.c_oflag &= ~tcflag_t(OPOST);
    modes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    modes.c_cflag |= CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    apply(descriptor, modes);
}

// Example: 0xFA is 111 11 0 10 in binary, so rate code 7 (9600), even parity, one stop bit and 7
// data bits.
void tty_set_parameters(int descriptor, uint8_t parameter_byte) {
    termios modes{};
    if (::tcgetattr(descriptor, &modes) != 0) return;
    // The shift leaves 0 to 7, so the index always fits the table.
    const speed_t speed = speeds_by_rate_code[parameter_byte >> 5];
    ::cfsetispeed(&modes, speed);
    ::cfsetospeed(&modes, speed);
    constexpr std::array<tcflag_t, 4> sizes{CS5, CS6, CS7, CS8};
    // PARODD has to go too, or even parity set after odd would stay odd.
    modes.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD);
    modes.c_cflag |= sizes[parameter_byte & 0x03];
    if ((parameter_byte & 0x04) != 0) modes.c_cflag |= CSTOPB;
    switch ((parameter_byte >> 3) & 0x03) {
        case 1:
            modes.c_cflag |= PARENB | PARODD;
            break;  // odd
        case 3:
            modes.c_cflag |= PARENB;
            break;  // even
        // Codes 0 and 2 both mean no parity.
        default:
            break;  // none
    }
    apply(descriptor, modes);
}

std::optional<bool> tty_carrier(int descriptor) {
    int lines = 0;
    if (::ioctl(descriptor, TIOCMGET, &lines) != 0) return std::nullopt;
    return (lines & TIOCM_CD) != 0;
}

// TIOCMBIS and TIOCMBIC touch only the lines in the mask, so RTS keeps its state.
void tty_set_dtr(int descriptor, bool raise) {
    int line = TIOCM_DTR;
    [[maybe_unused]] int result = ::ioctl(descriptor, raise ? TIOCMBIS : TIOCMBIC, &line);
}

int tty_output_queued(int descriptor) {
    int queued = 0;
    // A failed query counts as an empty queue, so a caller waiting for output to drain stops
    // waiting.
    if (::ioctl(descriptor, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

}  // namespace linux_platform
