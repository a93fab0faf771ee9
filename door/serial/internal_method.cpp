// The internal method: the UART driver where the machine gives the program its ports, otherwise the
// system's serial device with the driver's rings, defaults and settings written back.
#include "door/serial/internal_method.hpp"

#include <algorithm>
#include <climits>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/serial/multitasker.hpp"
#include "door/serial/uart.hpp"
#include "platform/pc.hpp"
#include "platform/process.hpp"
#include "platform/uart_device.hpp"

namespace {

constexpr uint8_t highest_irq = 15;
constexpr uint8_t bios_port_count = 4;

// Which of the two runs the port; decided at each open.
bool& on_device() {
    static bool on = false;
    return on;
}

bool trigger_level_valid(uint8_t size) { return size == 1 || size == 4 || size == 8 || size == 14; }

// The system's serial device under the driver's terms: the same defaults as uart_open, the same fields
// written back with the values in force.
void device_open(const std::string& system_driver_error) {
    DoorControl& dc = door_control;
    if (dc.receive_buffer_size <= 0) dc.receive_buffer_size = uart_default_receive_buffer_size;
    if (dc.transmit_buffer_size <= 0) dc.transmit_buffer_size = uart_default_transmit_buffer_size;
    if (dc.port_irq == 0 || dc.port_irq > highest_irq) dc.port_irq = (dc.port == 0 || dc.port == 2) ? 4 : 3;
    const bool trigger_asked = dc.fifo_trigger_size != 0;
    if (dc.no_fifo == 0 && !trigger_level_valid(dc.fifo_trigger_size)) dc.fifo_trigger_size = 4;

    platform::UartDeviceSettings settings;
    settings.port = dc.port;
    settings.bps = dc.bps;
    settings.port_address = dc.port_address;
    settings.port_irq = dc.port_irq;
    settings.receive_buffer_size = dc.receive_buffer_size;
    settings.transmit_buffer_size = dc.transmit_buffer_size;
    settings.fifo_trigger_size = dc.fifo_trigger_size;
    settings.no_fifo = dc.no_fifo != 0;
    settings.trigger_asked = trigger_asked;
    settings.named_line = serial_named_line();

    const platform::UartDeviceResult result = platform::uart_device_open(settings);
    // A line the system driver was told about and could not open is named as it said, whatever this
    // second try found: its account is the first and the more telling one.
    if (result.outcome != platform::UartDeviceOutcome::opened && !system_driver_error.empty() &&
        result.outcome != platform::UartDeviceOutcome::not_enough_memory)
        door_critical_error(system_driver_error.c_str());
    switch (result.outcome) {
        case platform::UartDeviceOutcome::opened:
            break;
        case platform::UartDeviceOutcome::not_enough_memory:
            door_critical_error("Not enough memory.");
        case platform::UartDeviceOutcome::address_unknown:
            if (!system_driver_error.empty()) door_critical_error(system_driver_error.c_str());
            door_critical_error("Serial port address unknown.");
        case platform::UartDeviceOutcome::unusable:
            door_critical_error(result.reason.c_str());
    }
    dc.port_address = settings.port_address;
    uart_fifo_present() = result.fifo_present;
    // The sysop reads these on the terminal after the session (the console's screen is drawn over
    // them meanwhile) or in the BBS's log of the door's error output.
    for (const std::string& note : result.notes) platform::process_write_stderr("Note [Portcullis]: " + note + "\n");
}

}  // namespace

void internal_open(const std::string& system_driver_error) {
    on_device() = !platform::pc_ports_available();
    if (on_device()) {
        device_open(system_driver_error);
        return;
    }
    // A port without an address whose line the system driver was told about and could not open is
    // reported with that failure, so the sysop sees what failed.
    const bool address_findable =
        door_control.port_address != 0 ||
        (door_control.port < bios_port_count && platform::pc_bios_serial_port(door_control.port) != 0);
    uart_open(address_findable ? nullptr : system_driver_error.c_str());
}

void internal_close() {
    if (on_device())
        platform::uart_device_close();
    else
        uart_close();
}

bool internal_carrier() { return on_device() ? platform::uart_device_carrier() : uart_carrier(); }

bool internal_carrier_can_drop() { return !on_device() || platform::uart_device_carrier_can_drop(); }

void internal_set_dtr(bool raise) {
    if (on_device())
        platform::uart_device_set_dtr(raise);
    else
        uart_set_dtr(raise);
}

bool internal_rx_waiting() { return on_device() ? platform::uart_device_rx_waiting() : uart_rx_waiting(); }
bool internal_tx_waiting() { return on_device() ? platform::uart_device_tx_waiting() : uart_tx_waiting(); }

bool internal_take_byte(uint8_t& byte) {
    return on_device() ? platform::uart_device_take_byte(byte) : uart_take_byte(byte);
}

uint16_t internal_store(const uint8_t* data, uint16_t length) {
    return on_device() ? platform::uart_device_store(data, length) : uart_store_block(data, length);
}

uint32_t internal_output_stalled_ms() {
    return on_device() ? platform::uart_device_output_stalled_ms() : uart_output_stalled_ms();
}

void internal_discard_output(bool line_lost) {
    if (on_device())
        platform::uart_device_discard_output(line_lost);
    else
        uart_discard_output(line_lost);
}

void internal_purge_rx() {
    if (on_device())
        platform::uart_device_purge_rx();
    else
        uart_purge_rx();
}

void internal_wait_drained(uint32_t timeout_ms) {
    if (on_device()) {
        platform::uart_device_wait_drained(timeout_ms);
        return;
    }
    // The UART's handler empties the ring by itself: the slice is given away meanwhile.
    multitasker_release_slice(NextWork{INT32_MAX, int32_t(std::min<uint32_t>(timeout_ms, INT32_MAX))});
}

void internal_wait_carrier_drop(uint32_t timeout_ms) {
    if (on_device())
        platform::uart_device_wait_carrier_drop(timeout_ms);
    else
        multitasker_release_slice(next_work());
}

void internal_method_reset() { on_device() = false; }
