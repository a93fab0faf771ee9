// Fuzz target for what the caller's terminal sends: the UTF-8 decoder, the key-sequence decoder and the
// probe's report scanner, over any bytes, with the held escape expiring now and then as the kernel's
// wait would; runs of plain typing found a word at a time; and the output translation over the same
// bytes as a block for the caller.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "door/serial/charset.hpp"
#include "door/serial/charset_probe.hpp"
#include "door/term/caller_keys.hpp"

namespace {

void check(const CallerKeys& keys) {
    if (keys.count > keys.codes.size()) std::abort();
    for (uint8_t i = 0; i < keys.count; ++i)
        if (keys.codes[i] == 0) std::abort();  // a 0 key would read as the lead of an extended key
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses UTF-8 or not, AVATAR or not, and how often the wait for more bytes ends.
    const bool utf8 = (data[0] & 1) != 0;
    const bool avatar = (data[0] & 2) != 0;
    const unsigned expire_every = (data[0] >> 2) % 8;

    // Plain typing found a word at a time ends where a look at each byte ends it.
    size_t plain = 0;
    while (1 + plain < size && data[1 + plain] >= 0x20 && (!utf8 || data[1 + plain] < 0x80)) ++plain;
    if (caller_keys_plain_run(CallerKeyDecoder{}, data + 1, size - 1, utf8) != plain) std::abort();

    Utf8Decoder utf8_decoder;
    CallerKeyDecoder keys;
    ProbeAnswerScanner scanner;
    std::array<uint8_t, 64> kept{};
    size_t kept_length = 0;
    for (size_t i = 1; i < size; ++i) {
        uint8_t byte = data[i];
        probe_scan(scanner, byte, kept.data(), kept.size(), kept_length);
        if (kept_length > kept.size()) std::abort();
        if (kept_length == kept.size()) kept_length = 0;
        if (utf8) {
            const auto decoded = charset_decode_utf8(utf8_decoder, byte);
            if (!decoded) continue;
            byte = *decoded;
        }
        check(caller_keys_feed(keys, byte));
        if (expire_every != 0 && i % expire_every == 0) check(caller_keys_expire(keys));
    }
    check(caller_keys_expire(keys));
    if (caller_keys_pending(keys)) std::abort();
    if (scanner.column && (*scanner.column < 0 || *scanner.column > 9999)) std::abort();
    probe_scan_give_up(scanner, kept.data(), kept.size(), kept_length);

    // Output: every input byte is consumed, each grows to at most three, and a small output still
    // makes progress.
    Utf8Encoder encoder;
    std::array<uint8_t, 7> output{};
    size_t consumed = 1;
    while (consumed < size) {
        const EncodeProgress progress =
            charset_encode_utf8(encoder, avatar, data + consumed, size - consumed, output.data(), output.size());
        if (progress.consumed == 0 || progress.written > output.size() || progress.written > 3 * progress.consumed)
            std::abort();
        consumed += progress.consumed;
    }
    return 0;
}
