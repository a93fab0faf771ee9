// The internal UART driver on the simulated PC: rings, the port's address and interrupt routing, the
// critical errors, FIFOs and divisors, the interrupt handler's receive and transmit, the state put back
// at close, and the wall's screen on the wire as through the system driver. Also the model itself, so
// that what the driver tests lean on is known to behave like the hardware.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "app/wall.hpp"
#include "door/base/pass_state.hpp"
#include "door/base/session_state.hpp"
#include "door/door.hpp"
#include "door/serial/output_limits.hpp"
#include "door/serial/serial.hpp"
#include "door/serial/uart.hpp"
#include "platform/pc.hpp"
#include "platform/sim/pc_model.hpp"
#include "platform/sim/sim.hpp"
#include "tests/support/started_session.hpp"

namespace {

// COM1 and COM2 by their usual PC base addresses. The model tests add a register's offset to the
// base to reach that register.
constexpr uint16_t com1 = 0x3F8;
constexpr uint16_t com2 = 0x2F8;
// An open that fails prints this prefix, the reason and two newlines on standard output; the
// failure test compares the whole text, so a stray character fails it.
const std::string critical_prefix = "Critical Error [Portcullis]: ";

// A handler of the test's own on a vector, so that putting back the wrong one shows.
void found_handler() {}

class SerialUart : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        door_control = DoorControl{};
        uart_state() = UartState{};
        uart_fifo_present() = 0;
        door_control.bps = 38400;
    }
    void TearDown() override { uart_close(); }

    // Opens the port; the exit code when the open ended the program, -1 otherwise.
    int open_port() {
        try {
            uart_open();
        } catch (const sim::ProgramEnd& end) {
            return end.exit_code;
        }
        return -1;
    }
    sim::Uart& uart(uint16_t base = com1) { return *sim::pc_uart(base); }
    // The next byte of the receive ring; 0 when it is empty.
    static char take() {
        uint8_t byte = 0;
        return uart_take_byte(byte) ? char(byte) : '\0';
    }
};

TEST_F(SerialUart, RingSizesDefaultAndReadBack) {
    struct RingCase {
        int16_t receive_asked, transmit_asked, receive_in_force, transmit_in_force;
    };
    const std::vector<RingCase> cases = {{0, 0, 256, 1024}, {100, 50, 100, 50}, {-4, -1, 256, 1024}};
    for (const RingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.receive_asked) + "/" + std::to_string(c.transmit_asked));
        SetUp();
        sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0);
        door_control.receive_buffer_size = c.receive_asked;
        door_control.transmit_buffer_size = c.transmit_asked;
        ASSERT_EQ(open_port(), -1);
        EXPECT_EQ(door_control.receive_buffer_size, c.receive_in_force);
        EXPECT_EQ(door_control.transmit_buffer_size, c.transmit_in_force);
        EXPECT_EQ(uart_state().receive.size, c.receive_in_force);
        EXPECT_EQ(uart_state().transmit.size, c.transmit_in_force);
        EXPECT_FALSE(uart_rx_waiting());
        EXPECT_FALSE(uart_tx_waiting());
        uart_close();
    }
}

TEST_F(SerialUart, AddressAndInterruptRouting) {
    struct RoutingCase {
        const char* name;
        uint8_t port;
        uint16_t bios_address;  // put in the table at `port`
        uint16_t port_address;
        uint8_t port_irq;
        uint16_t base;
        uint8_t irq, vector, mask_bit;
        uint16_t mask_port;
        std::vector<std::pair<uint16_t, uint8_t>> end_of_interrupt;
    };
    const std::vector<RoutingCase> cases = {
        {"COM2 from the BIOS table", 1, com2, 0, 0, com2, 3, 0x0B, 0x08, 0x21, {{0x20, 0x20}}},
        {"COM1 from the BIOS table", 0, com1, 0, 0, com1, 4, 0x0C, 0x10, 0x21, {{0x20, 0x20}}},
        {"COM3 by address takes IRQ 4", 2, 0, 0x3E8, 0, 0x3E8, 4, 0x0C, 0x10, 0x21, {{0x20, 0x20}}},
        {"IRQ 10 on the second controller", 1, com2, 0, 10, com2, 10, 0x72, 0x04, 0xA1, {{0xA0, 0x20}, {0x20, 0x20}}},
        {"IRQ above 15 is defaulted", 3, 0x2E8, 0, 16, 0x2E8, 3, 0x0B, 0x08, 0x21, {{0x20, 0x20}}},
        {"port 7 with an address", 7, 0, 0x4000, 5, 0x4000, 5, 0x0D, 0x20, 0x21, {{0x20, 0x20}}},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim::pc_add_uart(c.base, c.irq, sim::UartType::u16550a, c.bios_address != 0 ? c.port : -1);
        door_control.port = c.port;
        door_control.port_address = c.port_address;
        door_control.port_irq = c.port_irq;
        const uint8_t other_mask_before = sim::pc().masks[c.mask_port == 0x21 ? 1 : 0];
        ASSERT_EQ(open_port(), -1);
        EXPECT_EQ(uart_state().base, c.base);
        EXPECT_EQ(door_control.port_address, c.base);
        EXPECT_EQ(door_control.port_irq, c.irq);
        EXPECT_EQ(uart_state().vector, c.vector);
        EXPECT_EQ(uart_state().mask_bit, c.mask_bit);
        EXPECT_EQ(uart_state().mask_port, c.mask_port);
        EXPECT_EQ(sim::pc().vectors[c.vector], &serial_uart_isr);
        const size_t controller = c.mask_port == 0x21 ? 0 : 1;
        EXPECT_EQ(sim::pc().masks[controller] & c.mask_bit, 0) << "the IRQ is unmasked";
        EXPECT_EQ(sim::pc().masks[1 - controller], other_mask_before) << "the other controller is not touched";

        // A byte from the caller comes in through the vector and is acknowledged in the right order.
        sim::pc().command_writes.clear();
        sim::pc_line_receive(c.base, "k");
        EXPECT_EQ(sim::pc().interrupts_delivered, 1u);
        ASSERT_TRUE(uart_rx_waiting());
        EXPECT_EQ(take(), 'k');
        EXPECT_EQ(sim::pc().command_writes, c.end_of_interrupt);
        EXPECT_EQ(sim::pc().in_service[0] | sim::pc().in_service[1], 0) << "every level was ended";
        uart_close();
    }
}

TEST_F(SerialUart, SetUpFailuresAreCriticalErrorsThatTouchNothing) {
    struct FailureCase {
        const char* name;
        uint8_t port;
        uint16_t port_address;
        bool uart_at_com1_in_bios;
        std::string reason;
    };
    const std::vector<FailureCase> cases = {
        {"port 5 without an address", 5, 0, true, "Serial port address unknown."},
        {"COM1 the BIOS did not find", 0, 0, false, "Serial port address unknown."},
        {"no UART at the address", 0, 0x3E8, true, "No UART at specified port address."},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.uart_at_com1_in_bios) sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0);
        door_control.port = c.port;
        door_control.port_address = c.port_address;
        door_control.critical_errorlevel = 9;
        const auto masks_before = sim::pc().masks;
        const auto vectors_before = sim::pc().vectors;
        EXPECT_EQ(open_port(), 9);
        EXPECT_EQ(sim::machine().stdout_text, critical_prefix + c.reason + "\n\n");
        EXPECT_EQ(sim::pc().masks, masks_before);
        EXPECT_EQ(sim::pc().vectors, vectors_before);
        EXPECT_EQ(uart_state().receive.storage, nullptr);
        EXPECT_EQ(uart_state().transmit.storage, nullptr);
    }
}

TEST_F(SerialUart, FifoTriggerAndPresence) {
    struct FifoCase {
        sim::UartType type;
        uint8_t trigger_asked;
        uint8_t no_fifo;
        uint8_t fcr_written;  // 0: not written
        uint8_t trigger_in_force;
        uint8_t fifo_present;
    };
    const std::vector<FifoCase> cases = {
        {sim::UartType::u16550a, 1, 0, 0x01, 1, 0xC0}, {sim::UartType::u16550a, 4, 0, 0x41, 4, 0xC0},
        {sim::UartType::u16550a, 8, 0, 0x81, 8, 0xC0}, {sim::UartType::u16550a, 14, 0, 0xC1, 14, 0xC0},
        {sim::UartType::u16550a, 3, 0, 0x41, 4, 0xC0}, {sim::UartType::u16550a, 0, 0, 0x41, 4, 0xC0},
        {sim::UartType::u16450, 8, 0, 0x81, 8, 0x00},  {sim::UartType::u8250, 14, 0, 0xC1, 14, 0x00},
        {sim::UartType::u16550a, 3, 1, 0x00, 3, 0x00},
    };
    for (const FifoCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.trigger_asked) + " on type " + std::to_string(int(c.type)) + " no_fifo " +
                     std::to_string(c.no_fifo));
        SetUp();
        sim::pc_add_uart(com1, 4, c.type, 0);
        door_control.fifo_trigger_size = c.trigger_asked;
        door_control.no_fifo = c.no_fifo;
        ASSERT_EQ(open_port(), -1);
        EXPECT_EQ(uart_state().fcr_value, c.fcr_written);
        EXPECT_EQ(door_control.fifo_trigger_size, c.trigger_in_force);
        EXPECT_EQ(uart_fifo_present(), c.fifo_present);
        const bool fifos_on = c.type == sim::UartType::u16550a && c.fcr_written != 0;
        EXPECT_EQ(uart().fifos_enabled, fifos_on);
        if (fifos_on) {
            EXPECT_EQ(uart().fifo_control, c.fcr_written);
        }
        uart_close();
    }
}

// The divisor is 115200 / bps, so 2400 gives 48 and 300 gives 384. 110 and 57601 leave a
// remainder, and for them the driver keeps the divisor it found rather than rounding to a rate
// nobody asked for.
TEST_F(SerialUart, DivisorOnlyForRatesThatDivideTheClock) {
    struct RateCase {
        uint32_t bps;
        uint16_t divisor_after;
    };
    // The two bytes differ and neither is zero, so a divisor written only in part would show.
    constexpr uint16_t found_divisor = 0x1234;
    const std::vector<RateCase> cases = {{2400, 48}, {14400, 8},           {115200, 1},           {9600, 12},
                                         {300, 384}, {110, found_divisor}, {57601, found_divisor}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.bps);
        SetUp();
        sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0).divisor = found_divisor;
        door_control.bps = c.bps;
        ASSERT_EQ(open_port(), -1);
        EXPECT_EQ(uart().divisor, c.divisor_after);
        // The latch bit must be off again after the divisor is set, or the data and interrupt
        // enable offsets would go on reaching the divisor bytes.
        EXPECT_EQ(uart().line_control, lcr::eight_data_bits_no_parity_one_stop) << "8N1, divisor latch off";
        uart_close();
    }
}

TEST_F(SerialUart, FullReceiveRingKeepsWhatItHoldsAndDropsTheRest) {
    sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0);
    door_control.receive_buffer_size = 16;
    ASSERT_EQ(open_port(), -1);
    sim::pc_line_receive(com1, "0123456789abcdefXYZ!");
    EXPECT_EQ(uart_state().receive.count, 16);
    EXPECT_TRUE(uart_rx_waiting());
    EXPECT_EQ(uart().dropped_overruns, 0u) << "the handler emptied the UART: the ring dropped them";
    std::string taken;
    for (int i = 0; i < 10; ++i) taken += take();
    // Room again: later bytes are stored after the ones kept, across the ring's end.
    sim::pc_line_receive(com1, "ghij");
    while (uart_rx_waiting()) taken += take();
    EXPECT_EQ(taken, "0123456789abcdefghij");

    uart_purge_rx();
    EXPECT_FALSE(uart_rx_waiting());
}

TEST_F(SerialUart, BytesBelowTheTriggerArriveAtTheCharacterTimeOut) {
    sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0);
    door_control.fifo_trigger_size = 14;
    ASSERT_EQ(open_port(), -1);
    sim::pc_line_receive(com1, "abc", false);
    EXPECT_EQ(uart_state().receive.count, 0) << "three bytes wait in the FIFO below the trigger";
    sim::pc_line_receive(com1, "", true);  // the line falls quiet
    EXPECT_EQ(uart_state().receive.count, 3);
}

TEST_F(SerialUart, TransmitRingIsSentByTheHandlerAndTheLineSendWaitsForRoom) {
    sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0).hold_transmitter = true;
    door_control.transmit_buffer_size = 8;
    door_control.no_fossil = 1;
    serial_open();
    ASSERT_EQ(door_control.serial_method, SerialMethod::internal_uart);
    session_state().runtime_started = true;
    pass_state().kernel_busy = true;  // the kernel's passes are not the subject here

    // Storing one byte enables the transmit interrupt; the UART raises it with its holding register
    // empty and the handler sends the byte without the main line writing to the UART.
    const uint8_t first = 'H';
    EXPECT_EQ(uart_store_block(&first, 1), 1);
    EXPECT_EQ(uart().holding_register, 'H');
    EXPECT_EQ(uart_state().transmit.count, 0);
    sim::pc_release_transmitter(com1);
    EXPECT_EQ(uart().wire_sent, "H");
    EXPECT_EQ(uart().interrupt_enable & ier::transmit_holding_empty, 0) << "nothing left: transmit interrupts off";

    // The driver stores what the ring has room for and returns at once; the handler takes the first
    // byte into the holding register.
    const std::string block = "a block of thirty bytes, more.";
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    EXPECT_EQ(uart_store_block(bytes, uint16_t(block.size())), 8);
    EXPECT_EQ(uart_state().transmit.count, 7);

    // The line's send waits for the rest: the wire takes a byte at every release of the slice, and the
    // block is all stored when the call returns.
    int releases = 0;
    sim::machine().on_release = [&](int32_t) {
        ++releases;
        sim::pc_release_transmitter(com1);
    };
    EXPECT_TRUE(line_send_all(bytes + 8, block.size() - 8));
    EXPECT_GT(releases, 0);
    while (uart_tx_waiting() || uart().holding_register_full) sim::pc_release_transmitter(com1);
    EXPECT_EQ(uart().wire_sent, "H" + block);
    pass_state().kernel_busy = false;
    serial_close();
}

// A UART whose transmitter never empties the ring holds the line's send: the wait is given up at the
// idle limit, which counts the line as lost, and once the session is ending, at the end of its grace,
// which drops the held output. Each slice release is a second of the machine's time.
TEST_F(SerialUart, HeldOutputIsGivenUpAtTheIdleLimitAndAtTheEndingGrace) {
    struct HeldCase {
        const char* name;
        bool ending;
        bool line_lost;
    };
    const std::vector<HeldCase> cases = {{"idle limit", false, true}, {"ending grace", true, false}};
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        serial_reset();
        sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0).hold_transmitter = true;
        door_control.transmit_buffer_size = 8;
        door_control.no_fossil = 1;
        door_control.inactivity_timeout = 3;
        door_control.option_flags |= door_option::no_time_limit;
        serial_open();
        ASSERT_EQ(door_control.serial_method, SerialMethod::internal_uart);
        session_state().runtime_started = true;
        pass_state().kernel_busy = true;  // the kernel's passes are not the subject here
        // A send that never gives up is stopped after a minute of the machine's time.
        struct NeverGaveUp {};
        int releases = 0;
        sim::machine().on_release = [&](int32_t) {
            if (++releases > 60) throw NeverGaveUp{};
            sim::advance_seconds(1);
        };
        if (c.ending) serial_end_output_within(ending_output_grace_ms);

        const std::string block(40, 'x');
        bool sent = true;
        try {
            sent = line_send_all(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        } catch (const NeverGaveUp&) {
            ADD_FAILURE() << "the send still waited after a minute";
        }
        EXPECT_FALSE(sent);
        EXPECT_LE(releases, 4) << "given up at the limit, not waited past it";
        EXPECT_FALSE(uart_tx_waiting()) << "the held output was thrown away";
        EXPECT_EQ(serial_output_dropped(), c.ending);
        EXPECT_EQ(serial_carrier(), c.line_lost ? 0 : 1);
        pass_state().kernel_busy = false;
        sim::machine().on_release = nullptr;
        serial_close();
    }
}

// Open may change modem control, interrupt enable, the vector and one mask bit, and close must put
// each back. The hundred rounds show that nothing drifts and no memory is kept.
TEST_F(SerialUart, CloseRestoresWhatOpenFoundAHundredTimesOver) {
    struct FoundCase {
        // IRQ 3 is bit 0x08 of the mask. It is found masked in 0xB8 and 0xF8 and already unmasked
        // in 0xB0, where close must leave it unmasked.
        uint8_t modem_control, interrupt_enable, first_mask;
    };
    const std::vector<FoundCase> cases = {{0x00, 0x00, 0xB8}, {0x01, 0x00, 0xB0}, {0x05, 0x0D, 0xF8}};
    for (const FoundCase& c : cases) {
        SCOPED_TRACE("modem control found " + std::to_string(c.modem_control));
        SetUp();
        sim::Uart& port = sim::pc_add_uart(com2, 3, sim::UartType::u16550a, 1);
        door_control.port = 1;
        port.modem_control = c.modem_control;
        port.interrupt_enable = c.interrupt_enable;
        sim::pc().masks[0] = c.first_mask;
        // Vector 0x0B belongs to IRQ 3. A handler of the test's own distinguishes restoring what
        // was found from restoring some default.
        platform::pc_set_vector(0x0B, found_handler);
        // The rings the first close frees wait in the allocator's per-thread cache, which still counts
        // them as in use; the next open takes them from there. So the count is taken after one cycle,
        // and each cycle after it must give back all it took.
        ASSERT_EQ(open_port(), -1);
        uart_close();
        struct mallinfo2 before = mallinfo2();
        for (int cycle = 0; cycle < 100; ++cycle) {
            ASSERT_EQ(open_port(), -1);
            // DTR as found; RTS and OUT2 on; loop-back and OUT1 off.
            EXPECT_EQ(uart(com2).modem_control, (c.modem_control & mcr::dtr) | mcr::rts | mcr::out2);
            // Another IRQ's mask bit changes while the port is open; close leaves it so.
            sim::pc().masks[0] ^= 0x40;
            // Close may restore only its own bit, not the whole mask. From 0xB8, open gives 0xB0
            // and the toggle 0xF0, and close must give 0xF8; writing back the saved 0xB8 would
            // undo the other IRQ's change.
            const uint8_t expected_mask = uint8_t((sim::pc().masks[0] & ~0x08) | (c.first_mask & 0x08));
            uart_close();
            EXPECT_EQ(uart(com2).modem_control, c.modem_control);
            EXPECT_EQ(uart(com2).interrupt_enable, c.interrupt_enable);
            EXPECT_EQ(sim::pc().masks[0], expected_mask);
            EXPECT_EQ(platform::pc_get_vector(0x0B), &found_handler);
        }
        struct mallinfo2 after = mallinfo2();
        // uordblks is glibc's count of allocated bytes in use, so one ring left behind in any
        // cycle would raise it.
        EXPECT_EQ(after.uordblks, before.uordblks) << "memory in use after a hundred opens and closes";
    }
}

// The same driver reached through the serial_ calls the rest of the door uses, which pick a method
// at open and pass DTR and carrier on to it.
TEST_F(SerialUart, DtrAndCarrierThroughTheLinkFront) {
    sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0).modem_control = mcr::dtr;
    door_control.no_fossil = 1;
    serial_open();
    EXPECT_EQ(door_control.serial_method, SerialMethod::internal_uart);
    EXPECT_EQ(serial_carrier(), 1);
    sim::pc_set_carrier(com1, false);
    EXPECT_EQ(serial_carrier(), 0);
    serial_set_dtr(0);
    // Only the DTR bit is compared, as RTS and OUT2 stay on while the port is open.
    EXPECT_EQ(uart().modem_control & mcr::dtr, 0);
    serial_set_dtr(1);
    EXPECT_EQ(uart().modem_control & mcr::dtr, mcr::dtr);
    serial_close();
    // Close returns to exactly what was found: DTR stays and the RTS and OUT2 bits added by open
    // are gone.
    EXPECT_EQ(uart().modem_control, mcr::dtr);
    EXPECT_EQ(sim::machine().line.init_count, 0) << "no_fossil: the system driver is not asked";
}

// The wall's screen leaves the door the same through either method: the driver's rings and the handler
// add, drop and reorder nothing.
TEST_F(SerialUart, WallScreenOnTheWireAsThroughTheSystemDriver) {
    term_start_session();
    wall_draw();
    const std::string through_system_driver = sim::machine().line.sent;
    ASSERT_GT(through_system_driver.size(), 1000u);

    term_start_session();
    uart_state() = UartState{};
    sim::pc_add_uart(com1, 4, sim::UartType::u16550a, 0);
    door_control.port = 0;
    door_control.no_fossil = 1;
    door_control.serial_method = SerialMethod::none;
    serial_open();
    ASSERT_EQ(door_control.serial_method, SerialMethod::internal_uart);
    wall_draw();
    EXPECT_EQ(uart().wire_sent, through_system_driver);
    EXPECT_EQ(sim::machine().line.sent, "");
    serial_close();
}

// The model: interrupt identification by priority, the conditions for an interrupt to reach the
// vector, the transmit interrupt raised on enabling it, and loop-back.
TEST(SimPc, InterruptIdentificationByPriority) {
    struct PriorityCase {
        const char* name;
        uint8_t enable;
        bool line_error, data, transmit_empty, modem_change;
        // The top bits are 0xC0 because the FIFOs are on. Below them, 6 is line status, 4 received
        // data, 2 the empty holding register, 0 modem status, and 1 means nothing is pending.
        uint8_t identification;
    };
    const std::vector<PriorityCase> cases = {
        {"nothing pending", 0x0F, false, false, false, false, 0xC1},
        {"line status first", 0x0F, true, true, true, true, 0xC6},
        {"then received data", 0x0F, false, true, true, true, 0xC4},
        {"then the holding register", 0x0F, false, false, true, true, 0xC2},
        {"modem status last", 0x0F, false, false, false, true, 0xC0},
        {"a cause not enabled is not reported", 0x01, false, false, true, true, 0xC1},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        sim::pc_add_uart(com1, 4);
        platform::pc_out(com1 + uart::fifo_control, fcr::enable);  // trigger 1
        // Enabling the transmit interrupt with the holding register empty raises it at once. The
        // read that follows clears it, so each case starts with no cause but its own.
        platform::pc_out(com1 + uart::interrupt_enable, c.enable);
        (void)platform::pc_in(com1 + uart::interrupt_identification);  // takes the transmit cause
        sim::Uart& u = *sim::pc_uart(com1);
        // The causes are set straight in the model's state and not through the line, so several
        // can be pending together without a handler clearing them first.
        if (c.line_error) u.line_errors = lsr::overrun_error;
        // One byte is enough to count as received data because the trigger was set to 1.
        if (c.data) u.receive_fifo.push_back('x');
        u.transmit_interrupt_pending = c.transmit_empty;
        if (c.modem_change) u.modem_deltas = msr::delta_carrier_detect;
        EXPECT_EQ(platform::pc_in(com1 + uart::interrupt_identification), c.identification);
    }
}

// A global, since a vector takes a plain function that can't carry state of its own; each case
// sets it back to zero.
int deliveries = 0;
// Reading the receive buffer removes the cause at the UART, and the end of interrupt frees the
// level at the controller. Both are needed before another interrupt of this IRQ can be delivered.
void counting_handler() {
    ++deliveries;
    (void)platform::pc_in(com1 + uart::receive_buffer);
    platform::pc_out(pic::first_command, pic::end_of_interrupt);
}

// Four switches lie between the UART and the handler: its enable register, OUT2, the controller's
// mask and the processor's interrupt flag. Each case turns off one, and that alone must stop
// delivery.
TEST(SimPc, InterruptReachesTheVectorOnlyWhenEverythingAllows) {
    struct GateCase {
        const char* name;
        bool enable, out2, unmasked, flag;
        int delivered;
    };
    const std::vector<GateCase> cases = {
        {"all allow", true, true, true, true, 1},   {"interrupt enable off", false, true, true, true, 0},
        {"OUT2 off", true, false, true, true, 0},   {"IRQ masked", true, true, false, true, 0},
        {"flag clear", true, true, true, false, 0},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        deliveries = 0;
        // A chip without FIFOs, so a single byte raises the interrupt with no trigger or time-out
        // involved.
        sim::pc_add_uart(com1, 4, sim::UartType::u16450);
        platform::pc_set_vector(0x0C, counting_handler);
        platform::pc_out(com1 + uart::modem_control, c.out2 ? mcr::out2 : 0);
        platform::pc_out(com1 + uart::interrupt_enable, c.enable ? ier::received_data : 0);
        // IRQ 4 is bit 0x10, which is clear in 0xA8 and set in 0xB8; the other bits are the same
        // in both.
        platform::pc_out(pic::first_mask, c.unmasked ? 0xA8 : 0xB8);
        if (!c.flag) platform::pc_disable_interrupts();
        sim::pc_line_receive(com1, "x");
        EXPECT_EQ(deliveries, c.delivered);
        if (!c.flag) {
            // The request waits for the flag.
            platform::pc_enable_interrupts();
            // The request was held, not lost, and it is delivered once.
            EXPECT_EQ(deliveries, 1);
        }
    }
}

TEST(SimPc, TransmitInterruptOnEnablingAndLoopBack) {
    sim::reset();
    sim::pc_add_uart(com1, 4, sim::UartType::u16450);
    // The holding register is already empty, so enabling this interrupt raises it without a byte
    // having been sent. The driver's transmit path relies on this to start sending.
    platform::pc_out(com1 + uart::interrupt_enable, ier::transmit_holding_empty);
    EXPECT_EQ(platform::pc_in(com1 + uart::interrupt_identification), iir::cause_transmit_holding_empty);
    EXPECT_EQ(platform::pc_in(com1 + uart::interrupt_identification), iir::no_interrupt_pending)
        << "reading the cause clears it";

    // Loop-back feeds the modem outputs to the status inputs: RTS shows as CTS, OUT2 as carrier
    // detect, and DTR as DSR. DTR is left off here, so DSR must read as off below.
    platform::pc_out(com1 + uart::modem_control, mcr::loop_back | mcr::rts | mcr::out2);
    platform::pc_out(com1 + uart::transmit_holding, 'L');
    EXPECT_EQ(sim::pc_uart(com1)->wire_sent, "") << "loop-back keeps the byte off the wire";
    EXPECT_EQ(platform::pc_in(com1 + uart::line_status) & lsr::data_ready, lsr::data_ready);
    EXPECT_EQ(platform::pc_in(com1 + uart::receive_buffer), 'L');
    EXPECT_EQ(platform::pc_in(com1 + uart::modem_status) & (msr::cts | msr::dsr | msr::carrier_detect),
              msr::cts | msr::carrier_detect);

    // While the latch bit is set, offsets 0 and 1 are the two divisor bytes instead of data and
    // interrupt enable. 0x30 is 48, the divisor for 2400 bps.
    platform::pc_out(com1 + uart::line_control, lcr::divisor_latch);
    platform::pc_out(com1 + uart::divisor_low, 0x30);
    platform::pc_out(com1 + uart::divisor_high, 0x00);
    platform::pc_out(com1 + uart::line_control, lcr::eight_data_bits_no_parity_one_stop);
    EXPECT_EQ(sim::pc_uart(com1)->divisor, 0x30);
    // The zero written to offset 1 went to the divisor, so the enable register still holds the
    // value from the start of the test.
    EXPECT_EQ(platform::pc_in(com1 + uart::interrupt_enable), ier::transmit_holding_empty)
        << "with the latch off, offset 1 is the enable register again";
}

}  // namespace
