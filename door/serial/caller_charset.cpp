// The caller's character set: the decision at the start of the session and the output translation.
#include "door/serial/caller_charset.hpp"

#include <array>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/serial/charset_probe.hpp"
#include "door/serial/multitasker.hpp"
#include "door/serial/serial.hpp"
#include "platform/clock.hpp"
#include "platform/link.hpp"
#include "platform/process.hpp"

CallerCharset& caller_charset() {
    static CallerCharset charset = CallerCharset::cp437;
    return charset;
}

const char*& caller_charset_reason() {
    static const char* reason = "local session";
    return reason;
}

namespace {

// How long the probe waits for the terminal's answer: 19 BIOS ticks, just over a second. A terminal
// that answers does so within a round trip; one that never answers (a plain telnet client, a terminal
// with the report switched off) costs the caller this once, at the start.
constexpr uint32_t probe_wait_ticks = 19;

// Room for keys a caller types while the probe waits; a second of typing fits many times over.
constexpr size_t probe_kept_room = 256;

Utf8Encoder& encoder() {
    static Utf8Encoder state;
    return state;
}

bool serial_line() {
    return serial_state().serial_line_kind == platform::LineKind::serial_device ||
           serial_state().serial_line_kind == platform::LineKind::serial_handle;
}

void send_text(std::string_view text) {
    serial_send_block(reinterpret_cast<const uint8_t*>(text.data()), int16_t(text.size()));
}

// Milliseconds that a count of BIOS ticks lasts, rounded up.
int32_t ticks_to_ms(uint32_t ticks) { return int32_t((uint64_t(ticks) * 65536000 + 1193179) / 1193180); }

// The probe's own deadline bounds its sleeps, not the kernel's work: the probe runs before the first
// pass, when the kernel would always have work at once and the sleep would never happen.
NextWork probe_deadline(int32_t longest_ms) { return {platform::clock_seconds() + longest_ms / 1000 + 2, longest_ms}; }

CallerCharset run_probe(TypedMeanwhile typed_meanwhile) {
    send_text(charset_probe_request);

    ProbeAnswerScanner scanner;
    std::array<uint8_t, probe_kept_room> kept{};
    size_t kept_length = 0;
    const uint32_t start = platform::clock_ticks();
    for (;;) {
        while (!scanner.column && serial_rx_waiting()) {
            door_control.last_activity = platform::clock_seconds();
            probe_scan(scanner, serial_get_byte(), kept.data(), kept.size(), kept_length);
        }
        if (scanner.column) break;
        // A caller who went away or a signal to end: the first kernel pass ends the session properly.
        if (!serial_carrier() || platform::process_termination_requested()) break;
        const uint32_t now = platform::clock_ticks();
        if (now < start || now - start >= probe_wait_ticks) break;
        multitasker_release_slice(probe_deadline(ticks_to_ms(probe_wait_ticks - (now - start))));
    }
    const bool answered = scanner.column.has_value();
    if (!answered) probe_scan_give_up(scanner, kept.data(), kept.size(), kept_length);

    send_text(charset_probe_erase);
    const CallerCharset decided =
        scanner.column == charset_probe_utf8_column ? CallerCharset::utf8 : CallerCharset::cp437;
    caller_charset() = decided;
    caller_charset_reason() = answered ? "the terminal's answer to the probe" : "no answer to the probe";
    // What the caller typed meanwhile is read in the character set just found. A report that comes
    // after the wait begins as an unfinished sequence here, and the key decoder drops it whole.
    typed_meanwhile(kept.data(), kept_length);
    return decided;
}

}  // namespace

void serial_settle_charset(TypedMeanwhile typed_meanwhile) {
    caller_charset_reset();
    const DoorControl& dc = door_control;
    if (dc.bps == 0) return;
    if (dc.serial_method != SerialMethod::system_driver) {
        caller_charset_reason() = "the internal serial driver";
        return;
    }
    switch (door_command_line().charset) {
        case CharsetChoice::utf8:
            caller_charset() = CallerCharset::utf8;
            caller_charset_reason() = "--charset";
            return;
        case CharsetChoice::cp437:
            caller_charset_reason() = "--charset";
            return;
        case CharsetChoice::automatic:
            break;
    }
    // A modem caller's terminal is a BBS terminal; the probe is also an ANSI request that AVATAR and
    // plain terminals would show as text.
    if (serial_line()) {
        caller_charset_reason() = "a serial line";
        return;
    }
    if (!dc.ansi || dc.avatar) {
        caller_charset_reason() = dc.avatar ? "an AVATAR caller" : "a caller without ANSI";
        return;
    }
    run_probe(typed_meanwhile);
}

EncodeProgress caller_charset_encode(const uint8_t* input, size_t length, uint8_t* output, size_t room) {
    return charset_encode_utf8(encoder(), door_control.avatar != 0, input, length, output, room);
}

void caller_charset_reset() {
    caller_charset() = CallerCharset::cp437;
    caller_charset_reason() = "local session";
    encoder() = {};
}
