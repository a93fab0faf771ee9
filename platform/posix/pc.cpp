// The PC's serial hardware on Linux: out of the program's reach. The kernel owns the UARTs, their
// interrupts and the interrupt controllers, so the internal method runs over the system's serial devices
// (link_uart.cpp) and nothing here is ever programmed. The answers are those of an empty bus.
#include "platform/pc.hpp"

namespace {
void no_handler() {}
}  // namespace

namespace platform {

bool pc_ports_available() { return false; }
uint8_t pc_in(uint16_t) { return 0xFF; }
void pc_out(uint16_t, uint8_t) {}
void pc_disable_interrupts() {}
void pc_enable_interrupts() {}
InterruptHandler pc_get_vector(uint8_t) { return no_handler; }
void pc_set_vector(uint8_t, InterruptHandler) {}
uint16_t pc_bios_serial_port(uint8_t) { return 0; }

}  // namespace platform
