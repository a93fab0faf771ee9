// The internal method on a system that keeps the UART to itself: the system's serial device driven
// under the internal driver's terms. The door's own receive and transmit rings sit between the door and
// the device, a full receive ring drops what comes after, there is no flow control, DTR is left as it
// was found and put back at the end, and the UART settings of the session go to the system driver's
// own knobs (the I/O port and IRQ it reports, its receive trigger, its UART type).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/link.hpp"

namespace platform {

// The session's settings for the port as the door holds them; uart_device_open writes back the values
// in force (ring sizes, trigger level, IRQ, the address of the device found).
struct UartDeviceSettings {
    uint8_t port = 0;
    uint32_t bps = 0;
    uint16_t port_address = 0;
    uint8_t port_irq = 0;  // already defaulted by the door
    int16_t receive_buffer_size = 0;
    int16_t transmit_buffer_size = 0;
    uint8_t fifo_trigger_size = 0;  // one of 1, 4, 8, 14
    bool trigger_asked = false;     // the session named the trigger level (else it is the default 4)
    bool no_fifo = false;
    // The line the sysop named (--device, or a terminal handle); kind none when the port's own device
    // is meant.
    LineSpec named_line;
};

enum class UartDeviceOutcome : uint8_t {
    opened,
    not_enough_memory,
    address_unknown,  // no device for the port or the address
    unusable,         // a device was found but cannot be used; `reason` says why
};

struct UartDeviceResult {
    UartDeviceOutcome outcome = UartDeviceOutcome::address_unknown;
    std::string reason;
    std::string device;        // the device path in use
    uint8_t fifo_present = 0;  // as the identification register's bits 6-7 would read: 0C0h with FIFOs
    // What the sysop should know but does not stop the session: an IRQ that differs from the one the
    // device reports, a receive trigger or no_fifo the system would not take.
    std::vector<std::string> notes;
};

[[nodiscard]] UartDeviceResult uart_device_open(UartDeviceSettings& settings);
void uart_device_close();

bool uart_device_carrier();
// Whether the carrier can still drop: false on a device that answers for no modem lines (a pty), whose
// carrier stays whatever DTR does, and on a line already gone.
bool uart_device_carrier_can_drop();
void uart_device_set_dtr(bool raise);
bool uart_device_rx_waiting();
bool uart_device_tx_waiting();
// Takes the next received byte; false when the receive ring is empty.
[[nodiscard]] bool uart_device_take_byte(uint8_t& byte);
// Stores as much of the block as the transmit ring has room for; returns how much it took.
[[nodiscard]] uint16_t uart_device_store(const uint8_t* data, uint16_t length);
void uart_device_purge_rx();
// Milliseconds for which the output the transmit ring holds has not moved at all (0 when none is held).
uint32_t uart_device_output_stalled_ms();
// Throws away the output the line does not take at once, the ring's and the device's queue. With
// `line_lost` the line counts as gone as well: no carrier, and output offered later is dropped.
void uart_device_discard_output(bool line_lost);
// Blocks until the transmit ring and the device's output queue are empty, the line is gone, or
// timeout_ms has passed. True when the output left.
bool uart_device_wait_drained(uint32_t timeout_ms);
// Blocks until the carrier drops or timeout_ms has passed. True when it dropped.
bool uart_device_wait_carrier_drop(uint32_t timeout_ms);

}  // namespace platform
