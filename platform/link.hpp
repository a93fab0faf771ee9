// The system serial driver: the operating system owns the caller's line and its buffers; this binding
// offers the function set a FOSSIL-style driver offers (initialise, rate, status, DTR, purge, transmit,
// block write, receive with wait, deinitialise). It holds a transmit buffer of its own that goes out when
// it fills, when the door gives its slice away, and when the door drains the line.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// What kind of line a port is attached to.
enum class LineKind : uint8_t {
    none,           // no line: the driver does not serve the port
    serial_device,  // a tty device opened by path (modem, USB adapter, pty)
    serial_handle,  // an inherited descriptor that is a tty
    telnet_socket,  // an inherited socket speaking telnet
    raw_socket,     // an inherited socket without telnet
    stdio,          // standard input and output relayed by the BBS
};

// What kind of object an inherited descriptor is: a socket, a terminal, a stream (a pipe, a FIFO or
// another character device), something else, or no open descriptor at all.
enum class HandleKind : uint8_t { not_open, socket, tty, stream, other };

// What one look at an inherited descriptor found. The line chooser looks once and hands the answer on
// inside the LineSpec, so that neither the test for the console's terminal nor the opening of the line
// asks the system again. `kind` says what the door makes of it; the rest is the object itself, which
// only the platform reads (its type, and which file or device it is, for comparing with the console's).
struct HandleFacts {
    HandleKind kind = HandleKind::not_open;
    uint32_t type = 0;     // the file type bits of the mode; 0 when nothing was looked at
    uint64_t device = 0;   // the file system the object lies on
    uint64_t object = 0;   // the object within it
    uint64_t special = 0;  // a device's own number
};
HandleFacts link_examine_handle(int descriptor);

struct LineSpec {
    LineKind kind = LineKind::none;
    int descriptor = -1;  // inherited descriptor (serial_handle, telnet_socket, raw_socket); for stdio a
                          // stream read and written on that one descriptor, -1 for standard input/output
    std::string path;     // device path (serial_device)
    HandleFacts handle;   // the descriptor as the chooser found it (type 0: not looked at)
};

// Connects to a TCP port the BBS listens on for the caller (HOST a name or a numeric address).
// Returns the connected socket, or -1 with the reason in `why` (as the system says it).
int link_connect(const std::string& host, uint16_t port, std::string& why);

// True when the line is the terminal the sysop's console is drawn on (standard input or output): the
// same terminal device, socket or pipe, by whatever path or descriptor it was named.
bool link_is_console_terminal(const LineSpec& line);

// Attaches a port number (0 = COM1) to a line. Until a port is attached, the driver serves it only as
// its default device /dev/ttyS<port>.
void link_attach(uint8_t port, const LineSpec& line);

// The answer a driver gives to initialise when it serves the port.
inline constexpr uint16_t link_signature = 0x1954;

// Initialise (04h): opens the line. Returns link_signature when the port is served; anything else
// means it is not (link_last_error() then says why when a line was configured but could not be opened).
uint16_t link_init(uint8_t port);
// Deinitialise (05h): flushes pending output, restores the line's modes and closes what it opened.
void link_deinit(uint8_t port);
// Why the last link_init failed, naming the path or descriptor; empty when no line was configured.
std::string link_last_error();

// Set line parameters (00h) with a parameter byte: rate code in bits 7-5, parity, stop and data bits.
void link_set_params(uint8_t port, uint8_t parameter_byte);

struct LinkStatus {
    bool receive_ready;  // line status bit 0: received data available
    bool output_empty;   // line status bit 6: nothing left to send
    bool carrier;        // modem status bit 7: carrier detect
};
// The answers of a status request that the asker needs. An answer not asked for may be stale or left
// at its resting value (nothing received, output empty, carrier up), so that a request costs the
// system only what it needs: the kernel asks for received data and the carrier at every pass, while
// only the drain and the transmit test need the system's output queue.
enum LinkAsk : uint8_t {
    link_ask_receive = 0x01,
    link_ask_output = 0x02,
    link_ask_carrier = 0x04,
    link_ask_all = 0x07,
};
// Request status (03h).
LinkStatus link_status(uint8_t port, uint8_t asked = link_ask_all);

// Read block without wait (18h): moves up to `size` received bytes into `buffer`; the count moved.
[[nodiscard]] uint16_t link_read_block(uint8_t port, uint8_t* buffer, uint16_t size);

// Whether the kernel's questions to the line (received data, the carrier) would find nothing new right
// now and ask the system nothing: the line open and not gone, no received byte waiting, and neither the
// next look for input nor the next look at the modem's carrier due yet. Held output is not looked at.
bool link_quiet(uint8_t port);

// Milliseconds for which output the door holds has not moved at all (0 when none is held): a line
// that takes nothing for long is a caller who stopped reading or a path that died.
uint32_t link_output_stalled_ms(uint8_t port);

// Throws away the output held for the caller that the line does not take at once, the door's and (on a
// terminal) the system's. With
// line_lost, the line also counts as gone from now on: no carrier, and output is taken and dropped.
void link_discard_output(uint8_t port, bool line_lost);

// Raise (true) or lower (false) DTR (06h). Lowering DTR on a socket or standard output hangs up.
void link_set_dtr(uint8_t port, bool raise);

// Purge input buffer (0Ah).
void link_purge_rx(uint8_t port);

// Transmit without wait (0Bh): true when the byte was accepted.
[[nodiscard]] bool link_tx_nowait(uint8_t port, uint8_t byte);

// Write block without wait (19h): the count of bytes accepted.
[[nodiscard]] uint16_t link_write_block(uint8_t port, const uint8_t* data, uint16_t length);

// A new screen starts with the next byte the door sends (it is about to clear the caller's screen). A
// screen before it of which the line has not yet written one byte gives way to it when it is display
// alone (platform/shared/held_screens.hpp): it is dropped from the held output but for its colour codes,
// since the clear would wipe it out the moment it arrived. A screen the line has begun to write, or one
// that holds anything more than display, is sent whole.
void link_screen_starts(uint8_t port);

// Receive with wait (02h): blocks until a byte arrives or the line is gone (then 0).
uint8_t link_rx_wait(uint8_t port);

// Blocks until all pending output has left the door's and the system's buffers, the line is gone, or
// timeout_ms has passed. Returns true when the output drained.
bool link_wait_drained(uint8_t port, uint32_t timeout_ms);

// Blocks until the carrier drops or timeout_ms has passed. Returns true when the carrier dropped.
bool link_wait_carrier_drop(uint8_t port, uint32_t timeout_ms);

// Whether the carrier can still drop: false on a serial line that answers for no modem lines (a pty),
// whose carrier stays whatever DTR does, and on a line already gone.
bool link_carrier_can_drop(uint8_t port);

}  // namespace platform
