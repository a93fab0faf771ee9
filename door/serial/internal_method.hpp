// The internal method (serial_method 2) as the link front sees it: the UART driver on a machine that
// lets the program own the port, the system's serial device under the same terms where it does not.
#pragma once

#include <cstdint>
#include <string>

#include "platform/link.hpp"

// Opens the port or ends the program with a critical error. `system_driver_error` is the system
// driver's account of a line it was told about but could not open, given when no port is found.
void internal_open(const std::string& system_driver_error);
void internal_close();
bool internal_carrier();
// Whether the carrier can still drop (a pty's stays, whatever DTR does).
bool internal_carrier_can_drop();
void internal_set_dtr(bool raise);
bool internal_rx_waiting();
bool internal_tx_waiting();
// Takes the next received byte; false when none is waiting. Never waits.
[[nodiscard]] bool internal_take_byte(uint8_t& byte);
// Stores as much of the block as the transmit ring has room for now; the count stored. Never waits.
[[nodiscard]] uint16_t internal_store(const uint8_t* data, uint16_t length);
void internal_purge_rx();
// Milliseconds for which held output has not moved (0 when none is held).
uint32_t internal_output_stalled_ms();
// Throws away held output; with `line_lost` the line counts as dropped as well.
void internal_discard_output(bool line_lost);
// One wait for the output to leave: up to timeout_ms, or until the line has room again.
void internal_wait_drained(uint32_t timeout_ms);
// One wait for the carrier to drop: up to timeout_ms.
void internal_wait_carrier_drop(uint32_t timeout_ms);

// The line the sysop named for the port (--device, a terminal handle, DOOR32.SYS); kind none when the
// line is the port's own device. Set by serial_choose_line.
platform::LineSpec serial_named_line();

// Back to the program-start state: the internal method on no device.
void internal_method_reset();
