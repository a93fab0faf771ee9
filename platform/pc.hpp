// The PC's serial hardware as the internal UART driver programs it: I/O ports, the processor's interrupt
// flag, the interrupt vector table, the two 8259 interrupt controllers and the BIOS table of serial port
// addresses. Registers, bits and ports are named here after the 8250/16550 and 8259 data sheets, so the
// driver and the simulated PC speak of the same thing by the same name.
#pragma once

#include <cstdint>

namespace platform {

// A hardware interrupt handler as the vector table holds it. It runs with the interrupt flag clear.
using InterruptHandler = void (*)();

// True when this machine lets the program reach the PC's serial ports, their interrupt and the
// interrupt controllers itself. Linux keeps them to the kernel: there the internal method runs over the
// system's serial devices instead.
bool pc_ports_available();

uint8_t pc_in(uint16_t port);
void pc_out(uint16_t port, uint8_t value);

// The processor's interrupt flag (CLI / STI). The interrupt context and the main line share the serial
// rings; the main line clears the flag around every change of them.
void pc_disable_interrupts();
void pc_enable_interrupts();

// Disables interrupts for a scope and enables them again at its end, as the driver's
// "with interrupts disabled" steps do.
class InterruptsDisabled {
  public:
    InterruptsDisabled() { pc_disable_interrupts(); }
    ~InterruptsDisabled() { pc_enable_interrupts(); }
    InterruptsDisabled(const InterruptsDisabled&) = delete;
    InterruptsDisabled& operator=(const InterruptsDisabled&) = delete;
};

// The interrupt vector table: the handler of vector `number`, read and replaced whole.
InterruptHandler pc_get_vector(uint8_t number);
void pc_set_vector(uint8_t number, InterruptHandler handler);

// The BIOS data area's table of serial port base addresses (four words at 0040h:0000h, COM1 first);
// 0 where the BIOS found no port.
uint16_t pc_bios_serial_port(uint8_t index);

}  // namespace platform

// Register offsets from a UART's base address and their bits.
namespace uart {
inline constexpr uint16_t receive_buffer = 0;    // read
inline constexpr uint16_t transmit_holding = 0;  // write
inline constexpr uint16_t divisor_low = 0;       // with the divisor latch bit set
inline constexpr uint16_t interrupt_enable = 1;
inline constexpr uint16_t divisor_high = 1;              // with the divisor latch bit set
inline constexpr uint16_t interrupt_identification = 2;  // read
inline constexpr uint16_t fifo_control = 2;              // write
inline constexpr uint16_t line_control = 3;
inline constexpr uint16_t modem_control = 4;
inline constexpr uint16_t line_status = 5;
inline constexpr uint16_t modem_status = 6;
inline constexpr uint16_t scratch = 7;         // 16450 and later
inline constexpr uint16_t register_count = 7;  // the registers the driver uses, base + 0 to base + 6

// The clock of a PC's UART divided by 16: the line rate at divisor 1.
inline constexpr uint32_t divisor_base_rate = 115200;
}  // namespace uart

namespace ier {
inline constexpr uint8_t received_data = 0x01;
inline constexpr uint8_t transmit_holding_empty = 0x02;
inline constexpr uint8_t line_status = 0x04;
inline constexpr uint8_t modem_status = 0x08;
}  // namespace ier

namespace iir {
inline constexpr uint8_t no_interrupt_pending = 0x01;
inline constexpr uint8_t cause_mask = 0x06;
// The causes in bits 1-2, lowest priority first.
inline constexpr uint8_t cause_modem_status = 0x00;
inline constexpr uint8_t cause_transmit_holding_empty = 0x02;
inline constexpr uint8_t cause_received_data = 0x04;
inline constexpr uint8_t cause_line_status = 0x06;
// The 16550's character time-out: received data below the trigger level, and the line quiet.
inline constexpr uint8_t character_timeout = 0x08;
inline constexpr uint8_t fifos_enabled = 0xC0;
}  // namespace iir

namespace fcr {
inline constexpr uint8_t enable = 0x01;
inline constexpr uint8_t clear_receive = 0x02;
inline constexpr uint8_t clear_transmit = 0x04;
inline constexpr uint8_t trigger_1 = 0x00;
inline constexpr uint8_t trigger_4 = 0x40;
inline constexpr uint8_t trigger_8 = 0x80;
inline constexpr uint8_t trigger_14 = 0xC0;
inline constexpr uint8_t trigger_mask = 0xC0;
}  // namespace fcr

namespace lcr {
inline constexpr uint8_t eight_data_bits_no_parity_one_stop = 0x03;
inline constexpr uint8_t divisor_latch = 0x80;
}  // namespace lcr

namespace mcr {
inline constexpr uint8_t dtr = 0x01;
inline constexpr uint8_t rts = 0x02;
inline constexpr uint8_t out1 = 0x04;
inline constexpr uint8_t out2 = 0x08;  // connects the UART's interrupt line to the bus
inline constexpr uint8_t loop_back = 0x10;
}  // namespace mcr

namespace lsr {
inline constexpr uint8_t data_ready = 0x01;
inline constexpr uint8_t overrun_error = 0x02;
inline constexpr uint8_t parity_error = 0x04;
inline constexpr uint8_t framing_error = 0x08;
inline constexpr uint8_t break_interrupt = 0x10;
inline constexpr uint8_t transmit_holding_empty = 0x20;
inline constexpr uint8_t transmitter_empty = 0x40;
inline constexpr uint8_t errors = overrun_error | parity_error | framing_error | break_interrupt;
}  // namespace lsr

namespace msr {
inline constexpr uint8_t delta_cts = 0x01;
inline constexpr uint8_t delta_dsr = 0x02;
inline constexpr uint8_t trailing_edge_ri = 0x04;
inline constexpr uint8_t delta_carrier_detect = 0x08;
inline constexpr uint8_t cts = 0x10;
inline constexpr uint8_t dsr = 0x20;
inline constexpr uint8_t ring_indicator = 0x40;
inline constexpr uint8_t carrier_detect = 0x80;
}  // namespace msr

// The two 8259 interrupt controllers of an AT.
namespace pic {
inline constexpr uint16_t first_command = 0x20;
inline constexpr uint16_t first_mask = 0x21;
inline constexpr uint16_t second_command = 0xA0;
inline constexpr uint16_t second_mask = 0xA1;
inline constexpr uint8_t end_of_interrupt = 0x20;
inline constexpr uint8_t first_vector_base = 0x08;   // IRQ 0-7 on vectors 08h-0Fh
inline constexpr uint8_t second_vector_base = 0x70;  // IRQ 8-15 on vectors 70h-77h
inline constexpr uint8_t cascade_irq = 2;            // the second controller reaches the first on IRQ 2
inline constexpr uint8_t irq_count = 16;
}  // namespace pic
