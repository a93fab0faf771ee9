// The link front: every caller-side operation, routed to the system driver (or the internal UART driver).
#include "door/serial/serial.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/serial/internal_method.hpp"
#include "door/serial/multitasker.hpp"
#include "door/serial/output_limits.hpp"
#include "platform/clock.hpp"
#include "platform/link.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"

SerialState& serial_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<SerialState> state;
    return state.get();
}

namespace {

struct RateEntry {
    uint32_t bps;
    uint8_t parameter;  // rate code in bits 7-5, no parity, one stop bit, eight data bits
};

constexpr std::array<RateEntry, 8> rate_table{{
    {300, 0x43},
    {600, 0x63},
    {1200, 0x83},
    {2400, 0xA3},
    {4800, 0xC3},
    {9600, 0xE3},
    {19200, 0x03},
    {38400, 0x23},
}};

// Bytes of translated output handed to the driver at a time: a whole art row of box drawing (three bytes
// a glyph) fits.
constexpr size_t translation_piece_bytes = 768;

bool system_driver() { return door_control.serial_method == SerialMethod::system_driver; }
bool internal() { return door_control.serial_method == SerialMethod::internal_uart && serial_state().link_opened; }

// Milliseconds that a count of BIOS ticks lasts, rounded up so a wait never ends before the tick.
uint32_t ticks_to_ms(int64_t ticks) {
    if (ticks <= 0) return 0;
    return uint32_t((ticks * 65536000 + 1193179) / 1193180);
}

}  // namespace

uint8_t serial_rate_parameter(uint32_t bps) {
    for (const RateEntry& entry : rate_table)
        if (entry.bps == bps) return entry.parameter;
    return 0;
}

void serial_open() {
    DoorControl& dc = door_control;
    if (serial_state().preset_bps != 1 && ((dc.option_flags & door_option::preset_bps_always) != 0 || dc.bps != 0))
        dc.bps = serial_state().preset_bps;
    if (serial_state().preset_port != 0xFF) dc.port = serial_state().preset_port;
    if (dc.bps == 0) return;

    std::string system_driver_error;
    if (dc.no_fossil == 0) {
        if (platform::link_init(dc.port) == platform::link_signature) {
            dc.serial_method = SerialMethod::system_driver;
            serial_state().link_opened = true;
            if ((dc.option_flags & door_option::locked_rate) != 0) return;
            const uint8_t parameter = serial_rate_parameter(dc.bps);
            if (parameter != 0) platform::link_set_params(dc.port, parameter);
            return;
        }
        system_driver_error = platform::link_last_error();
    }
    dc.serial_method = SerialMethod::internal_uart;
    internal_open(system_driver_error);
    serial_state().link_opened = true;
}

void serial_close() {
    // A line we opened is always closed, whatever bps says by now: our driver holds output of its own
    // and may have changed the line's modes.
    if (door_control.bps == 0 && !serial_state().link_opened) return;
    serial_finish_output_within_grace();
    if (system_driver()) platform::link_deinit(door_control.port);
    if (internal()) internal_close();
    serial_state().link_opened = false;
}

int serial_carrier() {
    if (!system_driver() && !internal()) return 0;
    // A line that has taken nothing for too long is as good as a dropped carrier.
    serial_output_stalled_past_limit();
    if (internal()) return internal_carrier() ? 1 : 0;
    return platform::link_status(door_control.port, platform::link_ask_carrier).carrier ? 1 : 0;
}

void serial_set_dtr(uint8_t raise) {
    if (internal()) internal_set_dtr(raise != 0);
    if (system_driver()) platform::link_set_dtr(door_control.port, raise != 0);
}

bool serial_rx_waiting() {
    if (internal()) return internal_rx_waiting();
    return system_driver() && platform::link_status(door_control.port, platform::link_ask_receive).receive_ready;
}

bool serial_tx_waiting() {
    if (internal()) return internal_tx_waiting();
    return system_driver() && !platform::link_status(door_control.port, platform::link_ask_output).output_empty;
}

bool serial_line_open() { return (system_driver() || internal()) && door_control.bps != 0; }

uint32_t serial_output_stalled_ms() {
    if (internal()) return internal_output_stalled_ms();
    return system_driver() ? platform::link_output_stalled_ms(door_control.port) : 0;
}

void serial_discard_output(bool line_lost) {
    if (internal()) internal_discard_output(line_lost);
    if (system_driver()) platform::link_discard_output(door_control.port, line_lost);
}

void serial_wait_output_drained(uint32_t timeout_ms) {
    if (internal()) internal_wait_drained(timeout_ms);
    if (system_driver()) platform::link_wait_drained(door_control.port, timeout_ms);
}

namespace {

// One offer to the line's method: how many of the bytes it took now. Never waits. A single byte the
// door sends as such (`as_byte`) goes as the driver's single-byte send, not as a block write.
uint16_t offer(const uint8_t* data, uint16_t length, bool as_byte) {
    if (internal()) return internal_store(data, length);
    if (!system_driver()) return length;
    if (as_byte) return platform::link_tx_nowait(door_control.port, data[0]) ? 1 : 0;
    return platform::link_write_block(door_control.port, data, length);
}

// Moves up to `size` received bytes into `buffer`: the count moved. Never waits.
uint16_t take(uint8_t* buffer, uint16_t size) {
    if (internal()) {
        // The internal method's ring is the door's own memory: taking its bytes costs no system call.
        uint16_t moved = 0;
        while (moved < size && internal_take_byte(buffer[moved])) ++moved;
        return moved;
    }
    return system_driver() ? platform::link_read_block(door_control.port, buffer, size) : 0;
}

// Gives the processor away until the line may take more, input arrives or the kernel has work. While
// an ending session's grace runs, the wait blocks on the line itself, to the grace's end at most.
void wait_for_room() {
    if (!serial_wait_within_grace()) multitasker_release_slice(next_work());
}

bool send_all(const uint8_t* data, size_t length, bool as_byte) {
    while (length > 0) {
        const uint16_t accepted = offer(data, uint16_t(std::min<size_t>(length, INT16_MAX)), as_byte);
        data += accepted;
        length -= accepted;
        if (length == 0) return true;
        // The kernel runs while the line has no room, so the sysop's keys and the time limit still act.
        // The wait is bounded: a line that takes nothing for too long is lost, and an ending session
        // waits only its grace.
        upcall_kernel_pass();
        if (serial_stop_waiting_for_room()) return false;
        wait_for_room();
    }
    return true;
}

}  // namespace

bool line_send_all(const uint8_t* data, size_t length) { return send_all(data, length, false); }

uint8_t line_take() {
    for (;;) {
        uint8_t byte = 0;
        if (take(&byte, 1) == 1) return byte;
        upcall_kernel_pass();
        if (platform::process_termination_requested() || !serial_carrier()) return 0;
        multitasker_release_slice(next_work());
    }
}

uint8_t serial_get_byte() { return (system_driver() || internal()) ? line_take() : 0; }

uint16_t serial_get_block(uint8_t* buffer, uint16_t size) { return take(buffer, size); }

void serial_send_byte(uint8_t b) {
    if ((!system_driver() && !internal()) || serial_output_dropped()) return;
    // A UTF-8 caller's byte may become up to three on the line.
    if (caller_charset() != CallerCharset::cp437)
        serial_send_block(&b, 1);
    else
        send_all(&b, 1, true);
}

void serial_send_block(const uint8_t* data, int16_t length) {
    if (length <= 0 || data == nullptr || (!system_driver() && !internal()) || serial_output_dropped()) return;
    // Code page 437 callers get the bytes as they are. For a UTF-8 caller the block is translated in
    // pieces, each handed over whole, so a screen still leaves in a few writes. The translation sits
    // here, in front of every line method, so that the telnet layer below sees the bytes actually sent
    // and doubles a 0xFF only where one is sent (UTF-8 never contains one).
    if (caller_charset() == CallerCharset::cp437) {
        line_send_all(data, size_t(length));
        return;
    }
    std::array<uint8_t, translation_piece_bytes> translated;
    size_t done = 0;
    while (done < size_t(length)) {
        const EncodeProgress progress =
            caller_charset_encode(data + done, size_t(length) - done, translated.data(), translated.size());
        if (!line_send_all(translated.data(), progress.written)) return;
        done += progress.consumed;
    }
}

void serial_screen_starts() {
    if (system_driver() && !serial_output_dropped()) platform::link_screen_starts(door_control.port);
}

void serial_purge_rx() {
    if (internal()) internal_purge_rx();
    if (system_driver()) platform::link_purge_rx(door_control.port);
}

void serial_drain(int16_t ticks) {
    if (door_control.bps == 0) return;
    // An ending session's grace bounds the drain as well; held output left after it is dropped.
    serial_finish_output_within_grace();
    if (serial_output_dropped()) return;
    const uint32_t start = platform::clock_ticks();
    for (;;) {
        if (!serial_tx_waiting()) return;
        const uint32_t now = platform::clock_ticks();
        if (int64_t(start) + ticks <= int64_t(now)) return;
        if (now < start) return;  // midnight passed
        // A termination signal means the session must end within a few seconds: stop waiting.
        if (platform::process_termination_requested()) return;
        // Blocking on the line until the rest of the time-out is gone (or the output has left), rather
        // than testing again at once, keeps the wait from spinning.
        const uint32_t remaining_ms = ticks_to_ms(int64_t(start) + ticks - int64_t(now));
        if (internal())
            internal_wait_drained(remaining_ms);
        else
            platform::link_wait_drained(door_control.port, remaining_ms);
    }
}

void serial_wait_carrier_drop(int32_t seconds) {
    if (door_control.bps == 0 || (!system_driver() && !internal())) return;
    const int32_t deadline = platform::clock_seconds() + seconds;
    while (serial_carrier()) {
        // A line whose carrier stays whatever DTR does (a pty) has no drop to wait for.
        if (internal() ? !internal_carrier_can_drop() : !platform::link_carrier_can_drop(door_control.port)) return;
        const int32_t now = platform::clock_seconds();
        if (now > deadline) return;
        if (platform::process_termination_requested()) return;
        // Block until the carrier drops, at most to the start of the second after the deadline, in
        // steps short enough that the end is not overshot by much.
        const int64_t until_after_deadline_ms = (int64_t(deadline) - now + 1) * 1000;
        const uint32_t step_ms = uint32_t(std::min<int64_t>(until_after_deadline_ms, 250));
        if (internal())
            internal_wait_carrier_drop(step_ms);
        else
            platform::link_wait_carrier_drop(door_control.port, step_ms);
    }
}

void serial_reset() {
    serial_state() = {};
    serial_output_limits_reset();
}
