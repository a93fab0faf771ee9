// Taking in the caller's bytes: character set, key sequences, and the dispatcher that knows the source;
// and emptying every stage a key passes through on its way to the door.
#include "door/kernel/caller_input.hpp"

#include "door/base/session_state.hpp"
#include "door/door.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/serial/charset.hpp"
#include "door/serial/serial.hpp"
#include "door/term/caller_keys.hpp"
#include "door/term/key_queue.hpp"
#include "platform/clock.hpp"

namespace {

// How long a lone ESC (or the start of a longer sequence) waits for the rest, in BIOS ticks: two to
// three ticks, 110 to 165 ms. A cursor key's sequence leaves the caller's terminal in one write; this
// covers it arriving split over two packets on a slow or busy network, and still lets an ESC pressed on
// its own act without a noticeable pause.
constexpr uint32_t escape_wait_ticks = 2;
// Received bytes are taken from the line this many at a time.
constexpr uint16_t receive_chunk = 256;

Utf8Decoder utf8_decoder;
CallerKeyDecoder key_decoder;
uint32_t held_since_tick = 0;

void dispatch(const CallerKeys& keys) {
    for (uint8_t i = 0; i < keys.count; ++i) hotkey_handle(keys.codes[i], key_source_remote);
}

void take_byte(uint8_t byte) {
    if (caller_charset == CallerCharset::utf8) {
        const auto decoded = charset_decode_utf8(utf8_decoder, byte);
        if (!decoded) return;
        byte = *decoded;
    }
    dispatch(caller_keys_feed(key_decoder, byte));
}

uint32_t ticks_held(uint32_t now_ticks) {
    // A count below the start means the BIOS count restarted at midnight: the wait is over.
    return now_ticks >= held_since_tick ? now_ticks - held_since_tick : escape_wait_ticks;
}

}  // namespace

void caller_input_feed(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) take_byte(bytes[i]);
    if (length > 0 && caller_keys_pending(key_decoder)) held_since_tick = platform::clock_ticks();
}

void caller_input_pass(int32_t now) {
    DoorControl& dc = door_control;
    if (dc.bps == 0) return;
    bool received = false;
    // Taken from the line in blocks, so that a burst costs no call per byte.
    while (serial_rx_waiting()) {
        uint8_t bytes[receive_chunk];
        const uint16_t count = serial_get_block(bytes, receive_chunk);
        if (count == 0) break;
        dc.last_activity = now;
        for (uint16_t index = 0; index < count; ++index) take_byte(bytes[index]);
        received = true;
    }
    if (!caller_keys_pending(key_decoder)) return;
    const uint32_t now_ticks = platform::clock_ticks();
    if (received)
        held_since_tick = now_ticks;
    else if (ticks_held(now_ticks) >= escape_wait_ticks)
        dispatch(caller_keys_expire(key_decoder));
}

int32_t caller_input_wait_ms() {
    if (!caller_keys_pending(key_decoder)) return -1;
    const uint32_t held = ticks_held(platform::clock_ticks());
    if (held >= escape_wait_ticks) return 0;
    // Milliseconds to the next tick boundary that may end the wait, rounded up.
    return int32_t(((escape_wait_ticks - held) * 65536000 + 1193179) / 1193180);
}

// The caller's input is the top of the way in (the line's receive side, this decoder, the key queue),
// so emptying the keys lives here, where every stage is in reach.
void door_clear_keybuffer() {
    if (!runtime_started) door_init();
    key_queue_head = 0;
    key_queue_tail = 0;
    // The start of a key sequence or of a UTF-8 character held from the caller goes with the rest.
    caller_input_reset();
    if (door_control.bps != 0) serial_purge_rx();
    door_kernel();
}

void caller_input_reset() {
    utf8_decoder = {};
    key_decoder = {};
    held_since_tick = 0;
}
