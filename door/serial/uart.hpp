// The internal UART driver: a 8250, 16450 or 16550-family UART run directly through its ports, with its
// hardware interrupt taken through the 8259s and both directions buffered in rings shared with the
// interrupt handler. The link front calls into it while serial_method is internal_uart and the machine
// lets the program own the port (platform::pc_ports_available).
#pragma once

#include <cstdint>

// A ring buffer shared by the main line and the interrupt handler. The receive ring's head is advanced
// by the handler and its tail by the main line; the transmit ring the other way round. Counts change on
// both sides, on the main line only with interrupts disabled.
struct SerialRing {
    uint8_t* storage = nullptr;
    int16_t size = 0;
    int16_t head = 0;   // index of the next byte to be stored
    int16_t tail = 0;   // index of the next byte to be taken
    int16_t count = 0;  // bytes held, 0 to size
};

inline constexpr int16_t uart_default_receive_buffer_size = 256;
inline constexpr int16_t uart_default_transmit_buffer_size = 1024;

// What the driver holds between uart_open and uart_close, readable by tests.
struct UartState {
    bool open = false;
    uint16_t base = 0;
    uint16_t registers[7] = {};  // base + 0 to base + 6
    uint8_t vector = 0;
    uint8_t mask_bit = 0;
    uint16_t mask_port = 0;
    uint16_t command_port = 0;
    uint16_t second_eoi_port = 0;  // 0 = none (IRQ 0-7)
    uint8_t saved_interrupt_enable = 0;
    uint8_t saved_modem_control = 0;
    uint8_t saved_mask = 0;
    void (*saved_vector)() = nullptr;
    uint8_t fcr_value = 0;
    SerialRing receive;
    SerialRing transmit;
    // The BIOS tick at which held output last moved (or began to be held): the measure of a line that
    // takes nothing.
    uint32_t transmit_moved_tick = 0;
    // The line was declared lost with output held: the carrier counts as dropped and output offered
    // from then on is taken and thrown away, until the next open.
    bool lost = false;
};

UartState& uart_state();
// The identification register's FIFO bits read back after enabling the FIFOs; kept across opens so the
// purges at the start of a reopen clear the UART's FIFOs too.
uint8_t& uart_fifo_present();

// Sets the port up from DoorControl's settings, or ends the program with a critical error. When the
// port's address cannot be found and `unknown_address_reason` is not empty, that reason is given in
// place of "Serial port address unknown." (the system driver's account of the line it could not open).
void uart_open(const char* unknown_address_reason = nullptr);
void uart_close();
// The interrupt handler installed on the port's vector.
void serial_uart_isr();

// Stores as much of the block as the transmit ring has room for now and starts the transmitter; the
// count stored. Never waits: the link front's send waits for room.
[[nodiscard]] uint16_t uart_store_block(const uint8_t* data, uint16_t length);
// Takes the next received byte; false when the receive ring is empty. Never waits.
[[nodiscard]] bool uart_take_byte(uint8_t& byte);
// Milliseconds for which held output has not moved (0 when the transmit ring is empty).
uint32_t uart_output_stalled_ms();
// Throws away the output the transmit ring holds; with `line_lost` the line counts as dropped as well.
void uart_discard_output(bool line_lost);
bool uart_rx_waiting();
bool uart_tx_waiting();
void uart_purge_tx();
void uart_purge_rx();
void uart_set_dtr(bool raise);
bool uart_carrier();

// Back to the program-start state: no port open. For a program that ran a session already and closed it.
void uart_reset();
