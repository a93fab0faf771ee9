// The simulated PC has its UARTs on the port bus (pc_model.cpp), where the internal method programs them
// itself; it has no system serial devices. Should a test take the ports away (pc().ports_available),
// the internal method finds no device for any port, as on a Linux machine without serial ports.
#include "platform/uart_device.hpp"

namespace platform {

UartDeviceResult uart_device_open(UartDeviceSettings&) { return {}; }
void uart_device_close() {}
bool uart_device_carrier() { return false; }
bool uart_device_carrier_can_drop() { return false; }
void uart_device_set_dtr(bool) {}
bool uart_device_rx_waiting() { return false; }
bool uart_device_tx_waiting() { return false; }
bool uart_device_take_byte(uint8_t&) { return false; }
uint16_t uart_device_store(const uint8_t*, uint16_t length) { return length; }
void uart_device_purge_rx() {}
uint32_t uart_device_output_stalled_ms() { return 0; }
void uart_device_discard_output(bool) {}
bool uart_device_wait_drained(uint32_t) { return true; }
bool uart_device_wait_carrier_drop(uint32_t) { return true; }

}  // namespace platform
