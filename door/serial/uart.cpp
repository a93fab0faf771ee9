// The internal UART driver on a machine that lets the program own the port: ring buffers, the
// interrupt handler, and the set-up and release of the UART, its vector and its controller's mask bit.
#include "door/serial/uart.hpp"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "platform/clock.hpp"
#include "platform/pc.hpp"
#include "platform/shared/lasting.hpp"

UartState& uart_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<UartState> state;
    return state.get();
}

uint8_t& uart_fifo_present() {
    static uint8_t present = 0;
    return present;
}

namespace {

using platform::InterruptsDisabled;
using platform::pc_in;
using platform::pc_out;

constexpr uint8_t default_irq_odd_ports = 4;   // COM1 and COM3
constexpr uint8_t default_irq_even_ports = 3;  // COM2, COM4 and above
constexpr uint8_t highest_irq = 15;
constexpr uint8_t bios_port_count = 4;
constexpr uint8_t default_fifo_trigger_size = 4;

uint16_t reg(uint16_t offset) { return uart_state().registers[offset]; }

int16_t advance(int16_t index, const SerialRing& ring) { return int16_t(index + 1 == ring.size ? 0 : index + 1); }

void release_rings() {
    delete[] uart_state().transmit.storage;
    delete[] uart_state().receive.storage;
    uart_state().transmit = SerialRing{};
    uart_state().receive = SerialRing{};
}

// The trigger bits for a receive trigger level; nonzero `valid` only for the four levels a 16550 has.
struct Trigger {
    bool valid;
    uint8_t bits;
};
Trigger trigger_bits(uint8_t size) {
    switch (size) {
        case 1:
            return {true, fcr::trigger_1};
        case 4:
            return {true, fcr::trigger_4};
        case 8:
            return {true, fcr::trigger_8};
        case 14:
            return {true, fcr::trigger_14};
        default:
            return {false, fcr::trigger_4};
    }
}

// Sets interrupt enable bit 1 so the UART raises a transmit interrupt as soon as its holding register
// is empty; the handler then sends. Called with interrupts disabled.
void start_transmitter() {
    pc_out(reg(uart::interrupt_enable), uint8_t(pc_in(reg(uart::interrupt_enable)) | ier::transmit_holding_empty));
}

}  // namespace

void uart_open(const char* unknown_address_reason) {
    DoorControl& dc = door_control;
    UartState& state = uart_state();
    // An open without a close in between would lose the rings and the state saved at the first open.
    if (state.open) uart_close();

    // 1. Rings. A size below zero is as meaningless as zero and gets the default too.
    if (dc.receive_buffer_size <= 0) dc.receive_buffer_size = uart_default_receive_buffer_size;
    if (dc.transmit_buffer_size <= 0) dc.transmit_buffer_size = uart_default_transmit_buffer_size;
    state.transmit.storage = new (std::nothrow) uint8_t[std::size_t(dc.transmit_buffer_size)];
    state.receive.storage = new (std::nothrow) uint8_t[std::size_t(dc.receive_buffer_size)];
    if (state.transmit.storage == nullptr || state.receive.storage == nullptr) {
        release_rings();
        door_critical_error("Not enough memory.");
    }
    state.transmit.size = dc.transmit_buffer_size;
    state.receive.size = dc.receive_buffer_size;

    // 2. Port address.
    if (dc.port_address == 0 && dc.port < bios_port_count) dc.port_address = platform::pc_bios_serial_port(dc.port);
    if (dc.port_address == 0) {
        release_rings();
        if (unknown_address_reason != nullptr && unknown_address_reason[0] != 0)
            door_critical_error(unknown_address_reason);
        door_critical_error("Serial port address unknown.");
    }
    state.base = dc.port_address;
    for (uint16_t offset = 0; offset < uart::register_count; ++offset)
        state.registers[offset] = uint16_t(state.base + offset);

    // 3. IRQ.
    if (dc.port_irq == 0 || dc.port_irq > highest_irq)
        dc.port_irq = (dc.port == 0 || dc.port == 2) ? default_irq_odd_ports : default_irq_even_ports;

    // 4. Interrupt routing.
    if (dc.port_irq < 8) {
        state.vector = uint8_t(pic::first_vector_base + dc.port_irq);
        state.mask_bit = uint8_t(1u << dc.port_irq);
        state.mask_port = pic::first_mask;
        state.command_port = pic::first_command;
        state.second_eoi_port = 0;
    } else {
        state.vector = uint8_t(pic::second_vector_base - 8 + dc.port_irq);
        state.mask_bit = uint8_t(1u << (dc.port_irq - 8));
        state.mask_port = pic::second_mask;
        state.command_port = pic::second_command;
        state.second_eoi_port = pic::first_command;
    }

    // 5. Is there a UART? An empty bus reads back what was not written.
    state.saved_interrupt_enable = pc_in(reg(uart::interrupt_enable));
    pc_out(reg(uart::interrupt_enable), 0);
    if (pc_in(reg(uart::interrupt_enable)) != 0) {
        release_rings();
        door_critical_error("No UART at specified port address.");
    }

    // 6. Mask the IRQ while the port is set up.
    {
        InterruptsDisabled guard;
        state.saved_mask = pc_in(state.mask_port);
        pc_out(state.mask_port, uint8_t(state.saved_mask | state.mask_bit));
    }

    // 7. Empty rings (and the FIFOs of a UART found to have them at an earlier open).
    uart_purge_tx();
    uart_purge_rx();

    // 8. Take the vector.
    state.saved_vector = platform::pc_get_vector(state.vector);
    platform::pc_set_vector(state.vector, serial_uart_isr);

    // 9. 8 data bits, no parity, 1 stop bit.
    pc_out(reg(uart::line_control), lcr::eight_data_bits_no_parity_one_stop);

    platform::pc_disable_interrupts();
    // 10. DTR stays as found; RTS and OUT2 on; OUT1 and loop-back off.
    state.saved_modem_control = pc_in(reg(uart::modem_control));
    pc_out(reg(uart::modem_control), uint8_t((state.saved_modem_control & mcr::dtr) | mcr::rts | mcr::out2));

    // 11. FIFOs.
    if (dc.no_fifo == 0) {
        Trigger trigger = trigger_bits(dc.fifo_trigger_size);
        if (!trigger.valid) dc.fifo_trigger_size = default_fifo_trigger_size;
        state.fcr_value = uint8_t(fcr::enable | trigger.bits);
        pc_out(reg(uart::fifo_control), state.fcr_value);
        uart_fifo_present() = uint8_t(pc_in(reg(uart::interrupt_identification)) & iir::fifos_enabled);
    }

    // 12. Received-data interrupts only; transmit interrupts are enabled when there is something to send.
    platform::pc_enable_interrupts();
    pc_out(reg(uart::interrupt_enable), ier::received_data);

    // 13. Unmask the IRQ.
    {
        InterruptsDisabled guard;
        pc_out(state.mask_port, uint8_t(pc_in(state.mask_port) & ~state.mask_bit));
    }

    // 14. Line rate, only where it divides the UART's clock; otherwise the divisor the UART holds stays.
    if (dc.bps != 0 && uart::divisor_base_rate % dc.bps == 0) {
        const uint32_t divisor = uart::divisor_base_rate / dc.bps;
        InterruptsDisabled guard;
        const uint8_t line_control = pc_in(reg(uart::line_control));
        pc_out(reg(uart::line_control), uint8_t(line_control | lcr::divisor_latch));
        pc_out(reg(uart::divisor_low), uint8_t(divisor & 0xFF));
        pc_out(reg(uart::divisor_high), uint8_t((divisor >> 8) & 0xFF));
        pc_out(reg(uart::line_control), uint8_t(line_control & ~lcr::divisor_latch));
    }
    state.lost = false;
    state.open = true;
}

void serial_uart_isr() {
    UartState& state = uart_state();
    for (;;) {
        const uint8_t identification = pc_in(reg(uart::interrupt_identification));
        if ((identification & iir::no_interrupt_pending) != 0) break;
        switch (identification & iir::cause_mask) {
            case iir::cause_modem_status:
                (void)pc_in(reg(uart::modem_status));
                break;
            case iir::cause_transmit_holding_empty: {
                SerialRing& ring = state.transmit;
                if (ring.count <= 0) {
                    pc_out(reg(uart::interrupt_enable),
                           uint8_t(pc_in(reg(uart::interrupt_enable)) & ~ier::transmit_holding_empty));
                } else if ((pc_in(reg(uart::line_status)) & lsr::transmit_holding_empty) != 0) {
                    // One byte per pass, on a UART with FIFOs too.
                    pc_out(reg(uart::transmit_holding), ring.storage[ring.tail]);
                    ring.tail = advance(ring.tail, ring);
                    --ring.count;
                    state.transmit_moved_tick = platform::clock_ticks();
                }
                break;
            }
            case iir::cause_received_data: {  // also the 16550's character time-out
                const uint8_t byte = pc_in(reg(uart::receive_buffer));
                SerialRing& ring = state.receive;
                if (ring.count < ring.size) {
                    ring.storage[ring.head] = byte;
                    ring.head = advance(ring.head, ring);
                    ++ring.count;
                }  // else dropped: a full ring keeps what it holds
                break;
            }
            case iir::cause_line_status:
                (void)pc_in(reg(uart::line_status));  // line errors are ignored
                break;
        }
    }
    pc_out(state.command_port, pic::end_of_interrupt);
    if (state.second_eoi_port != 0) pc_out(state.second_eoi_port, pic::end_of_interrupt);
}

void uart_close() {
    UartState& state = uart_state();
    if (!state.open) return;
    pc_out(reg(uart::modem_control), state.saved_modem_control);
    pc_out(reg(uart::interrupt_enable), state.saved_interrupt_enable);
    {
        InterruptsDisabled guard;
        const uint8_t mask = pc_in(state.mask_port);
        pc_out(state.mask_port, uint8_t((mask & ~state.mask_bit) | (state.saved_mask & state.mask_bit)));
    }
    platform::pc_set_vector(state.vector, state.saved_vector);
    release_rings();
    state.open = false;
}

uint16_t uart_store_block(const uint8_t* data, uint16_t length) {
    SerialRing& ring = uart_state().transmit;
    if (uart_state().lost) return length;  // output to a line that is gone is taken and dropped
    InterruptsDisabled guard;
    const uint16_t n = uint16_t(std::min<int>(length, ring.size - ring.count));
    if (n == 0) return 0;
    if (ring.count == 0) uart_state().transmit_moved_tick = platform::clock_ticks();
    const uint16_t first = uint16_t(std::min<int>(n, ring.size - ring.head));
    std::copy_n(data, first, ring.storage + ring.head);
    std::copy_n(data + first, n - first, ring.storage);
    ring.head = int16_t((ring.head + n) % ring.size);
    ring.count = int16_t(ring.count + n);
    start_transmitter();
    return n;
}

bool uart_take_byte(uint8_t& byte) {
    SerialRing& ring = uart_state().receive;
    InterruptsDisabled guard;
    if (ring.count == 0) return false;
    byte = ring.storage[ring.tail];
    ring.tail = advance(ring.tail, ring);
    --ring.count;
    return true;
}

uint32_t uart_output_stalled_ms() {
    if (uart_state().transmit.count == 0 || uart_state().lost) return 0;
    const uint32_t now = platform::clock_ticks();
    const uint32_t start = uart_state().transmit_moved_tick;
    const int64_t ticks = now >= start ? int64_t(now) - start : int64_t(now) + platform::ticks_per_day - start;
    return uint32_t(std::min<int64_t>((ticks * 65536000 + 1193179) / 1193180, UINT32_MAX));
}

void uart_discard_output(bool line_lost) {
    uart_purge_tx();
    if (line_lost) uart_state().lost = true;
}

bool uart_rx_waiting() { return uart_state().receive.count != 0; }
bool uart_tx_waiting() { return uart_state().transmit.count != 0; }

void uart_purge_tx() {
    InterruptsDisabled guard;
    if (uart_fifo_present() != 0)
        pc_out(reg(uart::fifo_control), uint8_t(uart_state().fcr_value | fcr::clear_transmit));
    uart_state().transmit.head = uart_state().transmit.tail = uart_state().transmit.count = 0;
}

void uart_purge_rx() {
    InterruptsDisabled guard;
    if (uart_fifo_present() != 0) pc_out(reg(uart::fifo_control), uint8_t(uart_state().fcr_value | fcr::clear_receive));
    uart_state().receive.head = uart_state().receive.tail = uart_state().receive.count = 0;
}

void uart_set_dtr(bool raise) {
    InterruptsDisabled guard;
    const uint8_t control = pc_in(reg(uart::modem_control));
    pc_out(reg(uart::modem_control), raise ? uint8_t(control | mcr::dtr) : uint8_t(control & ~mcr::dtr));
}

bool uart_carrier() { return !uart_state().lost && (pc_in(reg(uart::modem_status)) & msr::carrier_detect) != 0; }

void uart_reset() {
    uart_state() = UartState{};
    uart_fifo_present() = 0;
}
