// The three output paths every character takes: to the caller over the line and to the local screen.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/base/pass_state.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/console/console.hpp"
#include "door/serial/serial.hpp"
#include "door/term/term.hpp"

namespace {

// The link takes signed 16-bit lengths; a block of up to 65535 bytes is handed over in pieces that
// fit, so that a long block never reaches it as a negative count.
constexpr size_t link_block_limit = 0x7FFF;

void send_to_caller(const uint8_t* bytes, size_t length) {
    if (door_control.bps == 0) return;
    while (length > 0) {
        const size_t piece = std::min(length, link_block_limit);
        serial_send_block(bytes, int16_t(piece));
        bytes += piece;
        length -= piece;
    }
}

}  // namespace

void door_disp(const void* block, uint16_t length, bool local_echo) {
    upcall_start_if_needed();
    const auto* bytes = static_cast<const uint8_t*>(block);
    if (bytes == nullptr) length = 0;
    upcall_kernel_pass();
    send_to_caller(bytes, length);
    if (local_echo) console_write(bytes, length);
    upcall_kernel_pass();
}

void door_disp_str(const char* text) {
    upcall_start_if_needed();
    if (text == nullptr) return;
    // The caller gets the text first, then the local screen shows it.
    upcall_kernel_pass();
    send_to_caller(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    upcall_kernel_pass();
    console_puts(text);
}

void door_putch(uint8_t ch) {
    upcall_start_if_needed();
    console_putch(ch);
    if (door_control.bps != 0) serial_send_byte(ch);
    // Character-at-a-time output (typing, chat) runs a kernel pass only every few ticks.
    if (kernel_throttle_due()) upcall_kernel_pass();
}
