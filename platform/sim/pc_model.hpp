// The simulated PC's serial hardware for unit tests: 8250, 16450 and 16550A UARTs on the port bus, the
// two 8259 interrupt controllers, the interrupt vector table, the interrupt flag and the BIOS table of
// serial port addresses. Interrupts reach the handler in the vector table when the UART's enable
// register, OUT2, the controller's mask and the interrupt flag all let them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc.hpp"

namespace sim {

enum class UartType : uint8_t { u8250, u16450, u16550a };

inline constexpr size_t uart_fifo_depth = 16;

struct Uart {
    UartType type = UartType::u16550a;
    uint16_t base = 0;
    uint8_t irq = 4;

    // Registers as the program sees them.
    uint8_t interrupt_enable = 0;
    uint8_t line_control = 0;
    uint8_t modem_control = 0;
    uint8_t scratch = 0;
    uint16_t divisor = 12;     // 9600 bps, as a BIOS leaves it
    uint8_t fifo_control = 0;  // as last written: enable and trigger bits
    bool fifos_enabled = false;
    uint8_t line_errors = 0;   // overrun, parity, framing, break: cleared by reading line status
    uint8_t modem_deltas = 0;  // the low four bits of modem status: cleared by reading it
    bool carrier = true, cts = true, dsr = true, ring = false;  // the modem's lines

    std::deque<uint8_t> receive_fifo;  // one deep without FIFOs
    bool holding_register_full = false;
    uint8_t holding_register = 0;
    bool transmit_interrupt_pending = false;  // cleared by reading IIR with that cause, or writing THR
    bool character_timeout = false;           // the line went quiet with bytes below the trigger level
    bool interrupt_line = false;              // the UART's INTR output as last seen, for the edge

    // The caller's side of the wire.
    std::string wire_sent;          // bytes the UART has sent, in order
    bool hold_transmitter = false;  // a byte written stays in the holding register until released
    uint32_t dropped_overruns = 0;  // bytes lost in the UART itself
};

struct Pc {
    bool interrupts_enabled = true;
    std::array<platform::InterruptHandler, 256> vectors{};
    std::array<uint8_t, 2> masks{0xB8, 0xBD};  // as a DOS machine leaves them: timer, keyboard, cascade on
    std::array<uint8_t, 2> in_service{};
    std::array<uint8_t, 2> requests{};
    std::vector<std::pair<uint16_t, uint8_t>> command_writes;  // every write to 20h or A0h, in order
    std::array<uint16_t, 4> bios_serial_ports{};               // a machine without serial ports until a test adds one
    std::vector<Uart> uarts;
    bool ports_available = true;
    uint32_t interrupts_delivered = 0;
};

Pc& pc();
void pc_reset();

// Puts a UART at a base address on an IRQ line, and into the BIOS table at `bios_index` (0-3) unless
// that is negative. Returns the UART.
Uart& pc_add_uart(uint16_t base, uint8_t irq, UartType type = UartType::u16550a, int bios_index = -1);
Uart* pc_uart(uint16_t base);

// The caller sends bytes: each arrives in the UART's receiver in turn, with interrupts delivered between
// them. When `then_quiet`, the line falls quiet afterwards, which raises a 16550's character time-out
// for bytes held below the trigger level.
void pc_line_receive(uint16_t base, const std::string& bytes, bool then_quiet = true);
// The transmitter finishes the byte in the holding register (when held): it goes to the wire.
void pc_release_transmitter(uint16_t base);
// The modem raises or drops the carrier.
void pc_set_carrier(uint16_t base, bool carrier);

// The handler the vector table holds at power-on for every vector.
void pc_default_handler();

}  // namespace sim
