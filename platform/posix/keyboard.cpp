// The sysop's keyboard on Linux: bytes read from the terminal without blocking, decoded into BIOS key
// codes, with a lone ESC completed once no more bytes follow it.
#include "platform/keyboard.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "platform/posix/console_terminal.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/shared/key_decode.hpp"
#include "platform/shared/lasting.hpp"

namespace {

// A terminal sends the bytes of one key together; an ESC with nothing after it for this long was the
// Esc key (or Alt and the key after it was typed on its own).
constexpr int escape_wait_ms = 30;

struct KeyReader {
    platform::KeyDecoder decoder;
    bool decoder_ready = false;
    bool input_lost = false;  // the terminal hung up or failed: no more keys from it
    std::array<uint16_t, 256> keys{};
    size_t first = 0, count = 0;
    long long last_byte_ms = 0;
};

KeyReader& reader() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<KeyReader> state;
    return state.get();
}

long long monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

size_t room() { return reader().keys.size() - reader().count; }

void store(const platform::DecodedKeys& decoded) {
    for (uint8_t i = 0; i < decoded.count; ++i) {
        if (room() == 0) return;  // a full buffer drops keys, as the BIOS buffer beeps and drops them
        reader().keys[(reader().first + reader().count) % reader().keys.size()] = decoded.codes[i];
        ++reader().count;
    }
}

bool held_sequence_expired(long long now_ms) {
    return platform::key_decode_pending(reader().decoder) && now_ms - reader().last_byte_ms >= escape_wait_ms;
}

// Reads what the terminal has sent so far, never waiting for it.
void pump() {
    linux_platform::console_server_read_keys();  // watchers' keys count as typed here, headless or not
    const int fd = linux_platform::console_input_fd();
    if (fd < 0) return;
    if (!reader().decoder_ready) {
        reader().decoder.utf8 = linux_platform::console_terminal_utf8();
        reader().decoder_ready = true;
    }
    // Every byte yields at most two keys, so no more is read than the buffer can take.
    while (room() >= 2) {
        pollfd ready{fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        if ((ready.revents & POLLIN) == 0) {
            if (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) reader().input_lost = true;
            break;
        }
        std::array<uint8_t, 64> bytes{};
        const size_t wanted = std::min(bytes.size(), room() / 2);
        ssize_t got = ::read(fd, bytes.data(), wanted);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            reader().input_lost = true;
            break;
        }
        for (ssize_t i = 0; i < got; ++i) store(platform::key_decode_feed(reader().decoder, bytes[size_t(i)]));
        reader().last_byte_ms = monotonic_ms();
        if (size_t(got) < wanted) break;
    }
    if (held_sequence_expired(monotonic_ms())) store(platform::key_decode_expire(reader().decoder));
}

}  // namespace

namespace platform {

bool keyboard_key_waiting() {
    pump();
    return reader().count > 0;
}

uint16_t keyboard_read_key() {
    pump();
    if (reader().count == 0) return 0;
    const uint16_t key = reader().keys[reader().first];
    reader().first = (reader().first + 1) % reader().keys.size();
    --reader().count;
    return key;
}

}  // namespace platform

namespace linux_platform {

int console_input_fd() { return console_terminal_active() && !reader().input_lost ? STDIN_FILENO : -1; }

void keyboard_push_key(uint16_t key_code) {
    platform::DecodedKeys decoded;
    decoded.codes[0] = key_code;
    decoded.count = 1;
    store(decoded);
}

int console_key_wait_ms() {
    if (reader().count > 0) return 0;
    if (!key_decode_pending(reader().decoder)) return -1;
    const long long waited = monotonic_ms() - reader().last_byte_ms;
    return waited >= escape_wait_ms ? 0 : int(escape_wait_ms - waited);
}

void keyboard_state_reset() { reader() = KeyReader{}; }

}  // namespace linux_platform
