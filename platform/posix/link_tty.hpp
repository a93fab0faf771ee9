// Terminal devices as the caller's line: modes, speed, modem lines. Used by the system serial driver.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace linux_platform {

// A terminal's modes as found, so they can be put back; plain data so a fatal-signal path can use it.
struct SavedTerminal {
    bool saved = false;
    int descriptor = -1;
    termios modes{};
};

// Saves the modes of `descriptor`; false when it is not a terminal.
bool tty_save(int descriptor, SavedTerminal& saved);
// Puts the saved modes back at once (without waiting for output); does nothing when none were saved.
void tty_restore(SavedTerminal& saved);

// A modem line: raw 8N1, receiver on, carrier honoured (CLOCAL off), DTR kept at close (HUPCL off).
// The speed and hardware flow control stay as they were found.
void tty_make_serial_line(int descriptor);
// Standard input relayed by the BBS: raw, no echo, no signals from keys, output processing off.
void tty_make_raw_stream(int descriptor);

// Applies a rate-table parameter byte: rate code in bits 7-5, parity in bits 4-3, stop bits in bit 2,
// data bits in bits 1-0.
void tty_set_parameters(int descriptor, uint8_t parameter_byte);

// The carrier-detect line; nothing when the device has no modem lines (a pty).
std::optional<bool> tty_carrier(int descriptor);
void tty_set_dtr(int descriptor, bool raise);

// Bytes still in the system's output queue of a terminal or socket.
int tty_output_queued(int descriptor);

}  // namespace linux_platform
