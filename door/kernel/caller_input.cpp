// Taking in the caller's bytes: character set, key sequences, and the dispatcher that knows the source;
// and emptying every stage a key passes through on its way to the door.
#include "door/kernel/caller_input.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/kernel/session_services.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/serial/charset.hpp"
#include "door/serial/serial.hpp"
#include "door/term/caller_keys.hpp"
#include "door/term/key_queue.hpp"
#include "platform/clock.hpp"
#include "platform/shared/control_bytes.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/tasking.hpp"

namespace {

// How long a lone ESC (or the start of a longer sequence) waits for the rest, in BIOS ticks: two to
// three ticks, 110 to 165 ms. A cursor key's sequence leaves the caller's terminal in one write; this
// covers it arriving split over two packets on a slow or busy network, and still lets an ESC pressed on
// its own act without a noticeable pause.
constexpr uint32_t escape_wait_ticks = 2;
// Received bytes are taken from the line this many at a time.
constexpr uint16_t receive_chunk = 256;

struct CallerInputState {
    Utf8Decoder utf8_decoder;
    CallerKeyDecoder key_decoder;
    uint32_t held_since_tick = 0;
    // The last byte taken was a carriage return: a LF or NUL right after it is the rest of the same
    // Enter.
    bool after_carriage_return = false;
    // Bytes read from the line by someone else and handed over while the key queue had no room for
    // them: they wait here, ahead of the line, until it has.
    std::vector<uint8_t> handed_over;
    // What the door's waits were last told: the caller's input is left where it is for now.
    bool input_held = false;
};

CallerInputState& input_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<CallerInputState> state;
    return state.get();
}

// A full key queue holds the caller's input back: the waits then sleep through bytes that arrive, and
// wake again for a hang-up. Told only when it changes, so a pass with room costs nothing more.
void hold_input(bool held) {
    if (held == input_state().input_held) return;
    input_state().input_held = held;
    platform::tasking_hold_input(held);
}

void dispatch(const CallerKeys& keys) {
    for (uint8_t i = 0; i < keys.count; ++i) hotkey_handle(keys.codes[i], key_source_remote);
}

// Terminals end a line with CR, CR LF or CR NUL (telnet's form of a bare CR, which serial and raw-socket
// callers may send as well): each is one Enter, on every kind of line. A LF with no CR before it is a
// key of its own.
bool rest_of_line_end(uint8_t byte) {
    const bool rest = input_state().after_carriage_return && (byte == control_byte::line_feed || byte == 0x00);
    input_state().after_carriage_return = byte == control_byte::carriage_return;
    return rest;
}

void take_byte(uint8_t byte) {
    if (caller_charset() == CallerCharset::utf8) {
        const auto decoded = charset_decode_utf8(input_state().utf8_decoder, byte);
        if (!decoded) return;
        byte = *decoded;
    }
    if (rest_of_line_end(byte)) return;
    dispatch(caller_keys_feed(input_state().key_decoder, byte));
}

// Takes a block of the caller's bytes. Plain typing (printable bytes and, from a code page 437 caller,
// the high ones, outside any key sequence and with no carriage return just before) goes straight to the
// key queue: each such byte is its key, as the full path would make it, without decoding its way there.
void take_bytes(const uint8_t* bytes, size_t count) {
    CallerInputState& state = input_state();
    const bool utf8 = caller_charset() == CallerCharset::utf8;
    size_t index = 0;
    while (index < count) {
        size_t end = index;
        if (!state.after_carriage_return)
            end += caller_keys_plain_run(state.key_decoder, bytes + index, count - index, utf8);
        if (end > index) {
            // A byte below 0x80 ends any UTF-8 character left unfinished, as the decoder would.
            if (utf8) state.utf8_decoder.continuation_left = 0;
            hotkey_type_caller_run(bytes + index, end - index);
            index = end;
            continue;
        }
        take_byte(bytes[index++]);
    }
}

// How many of the caller's bytes may be taken now without the key queue overflowing. A byte makes at
// most one key, except that the one ending a sequence begun earlier can make two (the 0 and the scan
// code of an extended key, or a held ESC and the key after it): n bytes make at most n + 1 keys. While
// the caller's keyboard is off the bytes are dropped, so there is no limit.
uint16_t bytes_with_room() {
    if (!door_control.user_keyboard_on) return receive_chunk;
    const uint16_t room = key_queue_room();
    return room < 2 ? 0 : std::min<uint16_t>(uint16_t(room - 1), receive_chunk);
}

// Takes what was handed over first, as far as there is room; returns whether all of it is taken.
bool take_handed_over() {
    if (input_state().handed_over.empty()) return true;
    size_t taken = 0;
    while (taken < input_state().handed_over.size()) {
        const size_t count = std::min<size_t>(bytes_with_room(), input_state().handed_over.size() - taken);
        if (count == 0) break;
        take_bytes(input_state().handed_over.data() + taken, count);
        taken += count;
    }
    input_state().handed_over.erase(input_state().handed_over.begin(),
                                    input_state().handed_over.begin() + std::ptrdiff_t(taken));
    if (input_state().handed_over.empty()) input_state().handed_over.shrink_to_fit();
    return input_state().handed_over.empty();
}

uint32_t ticks_held(uint32_t now_ticks) {
    // A count below the start means the BIOS count restarted at midnight: the wait is over.
    return now_ticks >= input_state().held_since_tick ? now_ticks - input_state().held_since_tick : escape_wait_ticks;
}

}  // namespace

void caller_input_feed(const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    input_state().handed_over.insert(input_state().handed_over.end(), bytes, bytes + length);
    take_handed_over();
    if (caller_keys_pending(input_state().key_decoder)) input_state().held_since_tick = platform::clock_ticks();
}

void caller_input_pass(int32_t now) {
    DoorControl& dc = door_control;
    if (dc.bps == 0) return;
    bool received = false;
    // Taken from the line in blocks, so that a burst costs no call per byte, and never more than the key
    // queue has room for: the rest stays on the line (in the socket's or the serial driver's buffer,
    // which holds the caller back in turn) and is taken as the door reads its keys.
    bool held = !take_handed_over();
    if (!held) {
        while (serial_rx_waiting()) {
            const uint16_t wanted = bytes_with_room();
            if (wanted == 0) {
                held = true;
                break;
            }
            uint8_t bytes[receive_chunk];
            const uint16_t count = serial_get_block(bytes, wanted);
            if (count == 0) break;
            dc.last_activity = now;
            take_bytes(bytes, count);
            received = true;
        }
    }
    hold_input(held);
    if (!caller_keys_pending(input_state().key_decoder)) return;
    const uint32_t now_ticks = platform::clock_ticks();
    if (received)
        input_state().held_since_tick = now_ticks;
    else if (ticks_held(now_ticks) >= escape_wait_ticks && key_queue_room() > 0)
        dispatch(caller_keys_expire(input_state().key_decoder));
}

bool caller_input_idle() {
    return input_state().handed_over.empty() && !input_state().input_held &&
           !caller_keys_pending(input_state().key_decoder);
}

int32_t caller_input_wait_ms() {
    // A held ESC that the full queue cannot take yet waits for room, which no timer brings.
    if (!caller_keys_pending(input_state().key_decoder) || key_queue_room() == 0) return -1;
    const uint32_t held = ticks_held(platform::clock_ticks());
    if (held >= escape_wait_ticks) return 0;
    // Milliseconds to the next tick boundary that may end the wait, rounded up.
    return int32_t(((escape_wait_ticks - held) * 65536000 + 1193179) / 1193180);
}

// The caller's input is the top of the way in (the line's receive side, this decoder, the key queue),
// so emptying the keys lives here, where every stage is in reach.
void door_clear_keybuffer() {
    upcall_start_if_needed();
    key_queue_clear();
    // The start of a key sequence or of a UTF-8 character held from the caller goes with the rest. A
    // carriage return just taken is still remembered: the LF that a terminal sends after it must not
    // come through as a key of its own once the keys before it are gone.
    const bool carriage_return_taken = input_state().after_carriage_return;
    caller_input_reset();
    input_state().after_carriage_return = carriage_return_taken;
    if (door_control.bps != 0) serial_purge_rx();
    door_kernel();
}

void caller_input_reset() {
    input_state().utf8_decoder = {};
    input_state().key_decoder = {};
    input_state().held_since_tick = 0;
    input_state().after_carriage_return = false;
    input_state().handed_over.clear();
    input_state().handed_over.shrink_to_fit();
    hold_input(false);
}
