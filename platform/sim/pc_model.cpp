// The simulated PC's serial hardware: UART registers with the divisor latch, FIFOs and their trigger
// levels, interrupt identification by priority, loop-back; two cascaded 8259s with masks, requests and
// in-service bits; the vector table and the interrupt flag. Interrupts are edge-triggered, as on a PC's
// bus: a UART whose interrupt line stays up is not seen again until it has gone down.
#include "platform/sim/pc_model.hpp"

#include <algorithm>

namespace sim {

namespace {

// Assigning a new Pc drops the added UARTs, so references and pointers into the old list must not
// be used afterwards. The vectors are filled separately because Pc{} leaves them null, and
// deliver() calls a vector without testing it.
Pc& fresh(Pc& machine) {
    machine = Pc{};
    machine.vectors.fill(pc_default_handler);
    return machine;
}

// Bytes that must be waiting before the received-data cause is raised. With the trigger bits
// clear, as after the FIFOs are switched off, the level is 1.
size_t trigger_level(const Uart& u) {
    switch (u.fifo_control & fcr::trigger_mask) {
        case fcr::trigger_4:
            return 4;
        case fcr::trigger_8:
            return 8;
        case fcr::trigger_14:
            return 14;
        default:
            return 1;
    }
}

bool has_fifos(const Uart& u) { return u.type == UartType::u16550a; }
bool loop_back(const Uart& u) { return (u.modem_control & mcr::loop_back) != 0; }

// Builds the value without side effects; uart_read() is what clears line_errors afterwards. Both
// transmitter bits follow the holding register alone, because a byte that is not held goes out at
// once and leaves nothing in a shift register.
uint8_t line_status(const Uart& u) {
    uint8_t status = u.line_errors;
    if (!u.receive_fifo.empty()) status |= lsr::data_ready;
    if (!u.holding_register_full) status |= lsr::transmit_holding_empty | lsr::transmitter_empty;
    return status;
}

// The recorded changes are included in either mode, while the line levels come from the control
// outputs in loop-back and from the modem's lines otherwise. Nothing is cleared here, so
// uart_write() can call this to compare the carrier before and after a change.
uint8_t modem_status(const Uart& u) {
    uint8_t status = u.modem_deltas;
    if (loop_back(u)) {
        // The outputs feed the inputs: RTS to CTS, DTR to DSR, OUT1 to RI, OUT2 to DCD.
        if (u.modem_control & mcr::rts) status |= msr::cts;
        if (u.modem_control & mcr::dtr) status |= msr::dsr;
        if (u.modem_control & mcr::out1) status |= msr::ring_indicator;
        if (u.modem_control & mcr::out2) status |= msr::carrier_detect;
        return status;
    }
    if (u.cts) status |= msr::cts;
    if (u.dsr) status |= msr::dsr;
    if (u.ring) status |= msr::ring_indicator;
    if (u.carrier) status |= msr::carrier_detect;
    return status;
}

// Without FIFOs a single byte is enough. With them, the count must reach the trigger level or the
// line must have gone quiet: at a level of 8, three bytes raise nothing until character_timeout is
// set.
bool received_data_due(const Uart& u) {
    if (u.receive_fifo.empty()) return false;
    if (!u.fifos_enabled) return true;
    return u.receive_fifo.size() >= trigger_level(u) || u.character_timeout;
}

// The identification register: the highest-priority cause that is pending and enabled.
uint8_t identification(const Uart& u) {
    const uint8_t fifo_bits = u.fifos_enabled ? iir::fifos_enabled : 0;
    if ((u.interrupt_enable & ier::line_status) && (u.line_errors & lsr::errors))
        return uint8_t(fifo_bits | iir::cause_line_status);
    if ((u.interrupt_enable & ier::received_data) && received_data_due(u)) {
        // received_data_due() has already returned true, so a count below the trigger level can
        // only mean that the time-out made the data due.
        const bool timeout = u.fifos_enabled && u.receive_fifo.size() < trigger_level(u);
        return uint8_t(fifo_bits | iir::cause_received_data | (timeout ? iir::character_timeout : 0));
    }
    if ((u.interrupt_enable & ier::transmit_holding_empty) && u.transmit_interrupt_pending)
        return uint8_t(fifo_bits | iir::cause_transmit_holding_empty);
    if ((u.interrupt_enable & ier::modem_status) && (u.modem_deltas & 0x0F))
        return uint8_t(fifo_bits | iir::cause_modem_status);
    return uint8_t(fifo_bits | iir::no_interrupt_pending);
}

// On an overrun the arriving byte is lost and the waiting ones are kept. With FIFOs on, the
// seventeenth unread byte sets the overrun error and raises the drop count. A byte that is stored
// also ends the quiet spell, so the time-out flag goes down.
void receive_byte(Uart& u, uint8_t byte) {
    const size_t depth = u.fifos_enabled ? uart_fifo_depth : 1;
    if (u.receive_fifo.size() >= depth) {
        u.line_errors |= lsr::overrun_error;
        ++u.dropped_overruns;
        return;
    }
    u.receive_fifo.push_back(byte);
    u.character_timeout = false;
}

void transmit(Uart& u, uint8_t byte) {
    if (loop_back(u))
        receive_byte(u, byte);
    else
        u.wire_sent += char(byte);
}

// Writing the register withdraws the transmit cause. A held byte leaves it withdrawn until
// pc_release_transmitter(); otherwise the byte leaves at once and the cause comes back.
void write_holding_register(Uart& u, uint8_t byte) {
    u.transmit_interrupt_pending = false;
    if (u.hold_transmitter) {
        u.holding_register = byte;
        u.holding_register_full = true;
        return;
    }
    transmit(u, byte);
    u.transmit_interrupt_pending = true;  // the holding register is empty again at once
}

// Raises a controller request on the rising edge of a UART's interrupt line, which reaches the bus only
// through OUT2 (and not at all in loop-back, where OUT2 is turned back inside the chip).
void update_interrupt_line(Uart& u) {
    const bool gated = (u.modem_control & mcr::out2) != 0 && !loop_back(u);
    const bool line = gated && (identification(u) & iir::no_interrupt_pending) == 0;
    // The request is latched only on the step from down to up. IRQ 4 sets 0x10 in requests[0]; IRQ
    // 10 sets 0x04 in requests[1]. The latch stays set if the line drops again before delivery.
    if (line && !u.interrupt_line && u.irq < pic::irq_count) {
        Pc& machine = pc();
        machine.requests[u.irq / 8] |= uint8_t(1u << (u.irq % 8));
    }
    // Stored even when the line is down or gated off, since that recorded fall is what allows a
    // later rise to count as a new edge.
    u.interrupt_line = line;
}

void update_all_lines() {
    for (Uart& u : pc().uarts) update_interrupt_line(u);
}

// Delivers the pending requests that the flag, the masks and the in-service bits allow, highest
// priority (lowest IRQ) first, through the vector table.
void deliver() {
    Pc& machine = pc();
    for (;;) {
        // Done before the interrupt flag is tested, so that a handler's own port accesses, made
        // with the flag off, still record the line falling and rising. Without this, a cause that
        // arises while the handler runs could be missed as an edge.
        update_all_lines();
        if (!machine.interrupts_enabled) return;
        int chosen = -1;
        for (int irq = 0; irq < pic::irq_count && chosen < 0; ++irq) {
            const int controller = irq / 8;
            // The bit also gives the priority test below its mask: for IRQ 12 it is 0x10 on the
            // second controller, and bit | (bit - 1) is 0x1F, covering IRQs 8 to 12.
            const uint8_t bit = uint8_t(1u << (irq % 8));
            if ((machine.requests[controller] & bit) == 0) continue;
            if ((machine.masks[controller] & bit) != 0) continue;
            if (controller == 1) {
                // The second controller reaches the processor through one input of the first.
                // Masking that input stops all of IRQs 8 to 15, and so does service in progress on
                // it or on a lower-numbered line of the first controller.
                const uint8_t cascade = uint8_t(1u << pic::cascade_irq);
                if ((machine.masks[0] & cascade) != 0) continue;
                if ((machine.in_service[0] & (cascade | (cascade - 1))) != 0) continue;
            }
            // An IRQ of the same or higher priority still in service holds this one back.
            if ((machine.in_service[controller] & uint8_t(bit | (bit - 1))) != 0) continue;
            chosen = irq;
        }
        if (chosen < 0) return;
        const int controller = chosen / 8;
        const uint8_t bit = uint8_t(1u << (chosen % 8));
        // The request moves to the in-service bit before the handler is called. The handler can
        // then end the interrupt itself, and a new edge during the call is latched as a separate
        // request.
        machine.requests[controller] &= uint8_t(~bit);
        machine.in_service[controller] |= bit;
        // An interrupt from the second controller occupies both chips, so its handler has to send
        // an end of interrupt to each; until then the cascade bit holds back the lower-priority
        // lines of the first controller.
        if (controller == 1) machine.in_service[0] |= uint8_t(1u << pic::cascade_irq);
        const uint8_t vector =
            uint8_t((controller == 0 ? pic::first_vector_base : pic::second_vector_base) + chosen % 8);
        ++machine.interrupts_delivered;
        machine.interrupts_enabled = false;  // the processor clears the flag on entry...
        // The handler may come back into deliver() through pc_in() or pc_out(); with the flag off,
        // that inner call updates the lines and returns. What it leaves pending is taken up by the
        // next turn of this loop.
        machine.vectors[vector]();
        machine.interrupts_enabled = true;  // ...and the return from the interrupt restores it
    }
}

// A non-specific end of interrupt: the highest-priority in-service bit is cleared.
void end_of_interrupt(int controller) {
    uint8_t& service = pc().in_service[controller];
    // Bit 0 is the highest priority, so the search starts there. With IRQs 1 and 4 in service
    // (0x12), one command clears bit 1 and leaves 0x10. With nothing in service the command has no
    // effect.
    for (int bit = 0; bit < 8; ++bit)
        if (service & (1u << bit)) {
            service &= uint8_t(~(1u << bit));
            return;
        }
}

uint8_t uart_read(Uart& u, uint16_t offset) {
    // While the divisor latch bit is set, the first two offsets reach the low and high bytes of
    // the divisor instead of the data and interrupt enable registers.
    const bool latch = (u.line_control & lcr::divisor_latch) != 0;
    switch (offset) {
        case uart::receive_buffer: {
            if (latch) return uint8_t(u.divisor & 0xFF);
            if (u.receive_fifo.empty()) return 0;
            const uint8_t byte = u.receive_fifo.front();
            u.receive_fifo.pop_front();
            // The time-out lasts until the last waiting byte is read, so a handler can drain a
            // remainder below the trigger level one byte at a time.
            if (u.receive_fifo.empty()) u.character_timeout = false;
            return byte;
        }
        case uart::interrupt_enable:
            return latch ? uint8_t(u.divisor >> 8) : u.interrupt_enable;
        case uart::interrupt_identification: {
            // The value is taken before the cause is cleared, so the program sees the cause that
            // its own read removes. A higher-priority cause hides the transmit one and leaves it
            // pending for a later read.
            const uint8_t value = identification(u);
            // Reading the register with the transmit cause in it is what clears that cause.
            if ((value & (iir::no_interrupt_pending | iir::cause_mask)) == iir::cause_transmit_holding_empty)
                u.transmit_interrupt_pending = false;
            return value;
        }
        case uart::line_control:
            return u.line_control;
        case uart::modem_control:
            return u.modem_control;
        case uart::line_status: {
            const uint8_t value = line_status(u);
            u.line_errors = 0;
            return value;
        }
        case uart::modem_status: {
            const uint8_t value = modem_status(u);
            u.modem_deltas = 0;
            return value;
        }
        case uart::scratch:
            // The 8250 has no scratch register: the bus floats.
            return u.type == UartType::u8250 ? 0xFF : u.scratch;
    }
    return 0xFF;
}

void uart_write(Uart& u, uint16_t offset, uint8_t value) {
    const bool latch = (u.line_control & lcr::divisor_latch) != 0;
    switch (offset) {
        case uart::transmit_holding:
            if (latch)
                u.divisor = uint16_t((u.divisor & 0xFF00) | value);
            else
                write_holding_register(u, value);
            return;
        case uart::interrupt_enable: {
            if (latch) {
                u.divisor = uint16_t((u.divisor & 0x00FF) | (value << 8));
                return;
            }
            // Only a change of the enable bit from 0 to 1 counts. Writing the same enable value
            // again does not raise the transmit cause a second time.
            const bool transmit_newly_enabled =
                (value & ier::transmit_holding_empty) != 0 && (u.interrupt_enable & ier::transmit_holding_empty) == 0;
            u.interrupt_enable = uint8_t(value & 0x0F);
            // Enabling the transmit interrupt while the holding register is empty raises it at once.
            if (transmit_newly_enabled && !u.holding_register_full) u.transmit_interrupt_pending = true;
            return;
        }
        case uart::fifo_control:
            // The 8250 and 16450 ignore this register, so fifos_enabled stays false and
            // identification() never reports the FIFO bits for them. A program can tell the chips
            // apart that way.
            if (!has_fifos(u)) return;
            if ((value & fcr::enable) == 0) {
                u.fifos_enabled = false;
                u.fifo_control = 0;
                u.receive_fifo.clear();
                return;
            }
            u.fifos_enabled = true;
            // The clear bits act once and are not stored; the trigger bits are kept for
            // trigger_level(). Bytes already received survive this write unless the clear bit for
            // the receiver is set.
            u.fifo_control = uint8_t(value & (fcr::enable | fcr::trigger_mask));
            if (value & fcr::clear_receive) {
                u.receive_fifo.clear();
                u.character_timeout = false;
            }
            if (value & fcr::clear_transmit) u.holding_register_full = false;
            return;
        case uart::line_control:
            u.line_control = value;
            return;
        case uart::modem_control: {
            // Switching loop-back, or OUT2 while in it, can change the carrier the program sees
            // though the modem's line has not moved. For example, with the carrier up, entering
            // loop-back with OUT2 off makes it appear to drop, and the change is recorded.
            const bool carrier_before = (modem_status(u) & msr::carrier_detect) != 0;
            u.modem_control = uint8_t(value & 0x1F);
            const bool carrier_after = (modem_status(u) & msr::carrier_detect) != 0;
            if (carrier_before != carrier_after) u.modem_deltas |= msr::delta_carrier_detect;
            return;
        }
        case uart::scratch:
            u.scratch = value;
            return;
    }
}

}  // namespace

Pc& pc() {
    static Pc machine;
    static bool ready = false;
    // The first call sets up the machine, so it can be used without a pc_reset() before it.
    if (!ready) {
        fresh(machine);
        ready = true;
    }
    return machine;
}

void pc_reset() { fresh(pc()); }

void pc_default_handler() {}

// The returned reference points into a vector, so adding another UART or resetting the machine can
// leave it dangling; use pc_uart() to find the UART again. An index outside 0 to 3 leaves the BIOS
// table alone.
Uart& pc_add_uart(uint16_t base, uint8_t irq, UartType type, int bios_index) {
    Pc& machine = pc();
    Uart u;
    u.type = type;
    u.base = base;
    u.irq = irq;
    machine.uarts.push_back(u);
    if (bios_index >= 0 && bios_index < 4) machine.bios_serial_ports[size_t(bios_index)] = base;
    return machine.uarts.back();
}

Uart* pc_uart(uint16_t base) {
    for (Uart& u : pc().uarts)
        if (u.base == base) return &u;
    return nullptr;
}

void pc_line_receive(uint16_t base, const std::string& bytes, bool then_quiet) {
    Uart* u = pc_uart(base);
    if (u == nullptr) return;
    for (const char byte : bytes) {
        // The UART is looked up for each byte because deliver() runs handlers, and a pointer held
        // across them is good only while the list of UARTs is unchanged. The UART must still be
        // present at this base.
        receive_byte(*pc_uart(base), uint8_t(byte));
        deliver();
    }
    u = pc_uart(base);
    // Only bytes the handlers left unread can time out. If they drained the receiver while the
    // bytes arrived, no further interrupt is raised.
    if (then_quiet && !u->receive_fifo.empty()) {
        u->character_timeout = true;
        deliver();
    }
}

void pc_release_transmitter(uint16_t base) {
    Uart* u = pc_uart(base);
    if (u == nullptr || !u->holding_register_full) return;
    // The register is marked empty before deliver() runs, so a handler that answers the transmit
    // interrupt can write the next byte. With hold_transmitter still set, that byte is held in its
    // turn.
    u->holding_register_full = false;
    transmit(*u, u->holding_register);
    u->transmit_interrupt_pending = true;
    deliver();
}

void pc_set_carrier(uint16_t base, bool carrier) {
    Uart* u = pc_uart(base);
    if (u == nullptr || u->carrier == carrier) return;
    u->carrier = carrier;
    // In loop-back the modem's line is disconnected from the status register, so the new level is
    // stored but no change is reported.
    if (!loop_back(*u)) u->modem_deltas |= msr::delta_carrier_detect;
    deliver();
}

}  // namespace sim

namespace platform {

using sim::pc;

bool pc_ports_available() { return pc().ports_available; }

uint8_t pc_in(uint16_t port) {
    sim::Pc& machine = pc();
    uint8_t value = 0xFF;  // nothing on the bus answers
    if (port == pic::first_mask || port == pic::second_mask) {
        value = machine.masks[port == pic::first_mask ? 0 : 1];
    } else {
        // Each UART answers eight consecutive ports from its base. The first match in the order of
        // adding wins.
        for (sim::Uart& u : machine.uarts)
            if (port >= u.base && port < u.base + 8) {
                value = sim::uart_read(u, uint16_t(port - u.base));
                break;
            }
    }
    // Reading can clear a cause, so the lines are examined again after it. The value is already
    // taken and is not altered by a handler that runs here.
    sim::deliver();
    return value;
}

void pc_out(uint16_t port, uint8_t value) {
    sim::Pc& machine = pc();
    if (port == pic::first_mask || port == pic::second_mask) {
        machine.masks[port == pic::first_mask ? 0 : 1] = value;
    } else if (port == pic::first_command || port == pic::second_command) {
        // Every command is recorded, but only the non-specific end of interrupt has an effect on
        // the controllers.
        machine.command_writes.emplace_back(port, value);
        if (value == pic::end_of_interrupt) sim::end_of_interrupt(port == pic::first_command ? 0 : 1);
    } else {
        for (sim::Uart& u : machine.uarts)
            if (port >= u.base && port < u.base + 8) {
                sim::uart_write(u, uint16_t(port - u.base), value);
                break;
            }
    }
    // Any write may let an interrupt through: an unmasked line with a latched request, a finished
    // service, or a newly enabled cause. A handler can therefore run before pc_out() returns.
    sim::deliver();
}

void pc_disable_interrupts() { pc().interrupts_enabled = false; }
void pc_enable_interrupts() {
    pc().interrupts_enabled = true;
    // Requests latched while the flag was off are delivered here, before the call returns.
    sim::deliver();
}

InterruptHandler pc_get_vector(uint8_t number) { return pc().vectors[number]; }
void pc_set_vector(uint8_t number, InterruptHandler handler) { pc().vectors[number] = handler; }

// A result of 0 means no port, both for an index past the table and for an entry no UART was
// given.
uint16_t pc_bios_serial_port(uint8_t index) { return index < 4 ? pc().bios_serial_ports[index] : 0; }

}  // namespace platform
