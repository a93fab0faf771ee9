// The key queue: a ring of pending keys and their sources, filled by the kernel, emptied by the readers.
#include "door/term/key_queue.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "door/base/door_control.hpp"
#include "platform/shared/lasting.hpp"

namespace {

// The ring: two arrays of `size` slots, keys stored at `head` and taken at `tail`.
struct KeyQueueState {
    uint16_t size = 0;
    uint8_t* keys = nullptr;
    uint8_t* sources = nullptr;
    uint16_t head = 0;
    uint16_t tail = 0;
    // How many of the oldest keys were queued when a pass last ended: the reader may take these
    // without another pass.
    uint16_t seen = 0;
};

KeyQueueState& ring() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<KeyQueueState> state;
    return state.get();
}
constexpr uint16_t default_key_queue_size = 256;

// True when the ring is there and both indexes lie inside it: a bad value must never turn into a write
// off the arrays.
bool usable(const KeyQueueState& queue) {
    return queue.keys != nullptr && queue.sources != nullptr && queue.head < queue.size && queue.tail < queue.size;
}
bool key_queue_usable() { return usable(ring()); }

uint16_t held(const KeyQueueState& queue) {
    return queue.head >= queue.tail ? uint16_t(queue.head - queue.tail)
                                    : uint16_t(queue.size - queue.tail + queue.head);
}

// How many of the `count` keys from the front `kept` leaves out, before the first it names. Eight keys
// are looked up at a time, so a long run of unwanted ones costs about a memory load each.
size_t unwanted_prefix(const uint8_t* keys, size_t count, const KeyChoice& kept) {
    size_t index = 0;
    for (; index + 8 <= count; index += 8) {
        // Bitwise on purpose: eight loads and no branch between them.
        const auto at = [&](size_t offset) { return unsigned(kept[keys[index + offset]]); };
        const unsigned any = at(0) | at(1) | at(2) | at(3) | at(4) | at(5) | at(6) | at(7);
        if (any != 0) break;
    }
    while (index < count && !kept[keys[index]]) ++index;
    return index;
}
}  // namespace

bool key_queue_allocate() {
    // A size below 1 means the default: no application can mean a queue of tens of thousands of keys.
    const int16_t wanted = door_control.key_buffer_size;
    const uint16_t size = wanted > 0 ? uint16_t(wanted) : default_key_queue_size;

    delete[] ring().keys;
    delete[] ring().sources;
    ring().keys = new (std::nothrow) uint8_t[size]();
    ring().sources = new (std::nothrow) uint8_t[size]();
    ring().head = 0;
    ring().tail = 0;
    ring().seen = 0;
    if (ring().keys == nullptr || ring().sources == nullptr) {
        delete[] ring().keys;
        delete[] ring().sources;
        ring().keys = nullptr;
        ring().sources = nullptr;
        ring().size = 0;
        return false;
    }
    ring().size = size;
    return true;
}

void key_queue_add_run(const uint8_t* keys, size_t count, uint8_t source) {
    KeyQueueState& queue = ring();
    if (!usable(queue)) return;
    // What does not fit is dropped, as key by key: the newest keys go.
    count = std::min<size_t>(count, key_queue_room());
    while (count > 0) {
        // At most two pieces: up to the end of the ring, then from its start.
        const size_t piece = std::min<size_t>(count, size_t(queue.size - queue.head));
        std::memcpy(queue.keys + queue.head, keys, piece);
        std::memset(queue.sources + queue.head, source, piece);
        queue.head = uint16_t(queue.head + piece == queue.size ? 0 : queue.head + piece);
        keys += piece;
        count -= piece;
    }
}

void key_queue_add(uint8_t key, uint8_t source) {
    if (!key_queue_usable()) return;
    uint16_t next = uint16_t(ring().head + 1);
    if (next >= ring().size) next = 0;
    // One slot always stays free so that a full ring can be told from an empty one: the newest key
    // is dropped.
    if (next == ring().tail) return;
    ring().keys[ring().head] = key;
    ring().sources[ring().head] = source;
    ring().head = next;
}

uint8_t key_queue_take() {
    KeyQueueState& queue = ring();
    if (!usable(queue) || queue.head == queue.tail) return 0;
    const uint8_t key = queue.keys[queue.tail];
    door_control.last_key_source = queue.sources[queue.tail];
    const uint16_t next = uint16_t(queue.tail + 1);
    queue.tail = next >= queue.size ? 0 : next;
    if (queue.seen > 0) --queue.seen;
    return key;
}

bool key_queue_drop_seen_until(const KeyChoice& kept) {
    KeyQueueState& queue = ring();
    if (!usable(queue)) return false;
    // The seen keys lie in at most two pieces: from the tail to the end of the ring, then from its start.
    while (queue.seen > 0) {
        const size_t piece = std::min<size_t>(queue.seen, size_t(queue.size - queue.tail));
        const size_t dropped = unwanted_prefix(queue.keys + queue.tail, piece, kept);
        if (dropped > 0) {
            door_control.last_key_source = queue.sources[queue.tail + dropped - 1];
            queue.tail = uint16_t(queue.tail + dropped == queue.size ? 0 : queue.tail + dropped);
            queue.seen = uint16_t(queue.seen - dropped);
        }
        if (dropped < piece) return true;
    }
    return false;
}

void key_queue_mark_seen() {
    KeyQueueState& queue = ring();
    if (usable(queue)) queue.seen = held(queue);
}

bool key_queue_seen_pending() {
    const KeyQueueState& queue = ring();
    return queue.seen > 0 && usable(queue) && queue.head != queue.tail;
}

bool key_queue_pending() {
    const KeyQueueState& queue = ring();
    return usable(queue) && queue.head != queue.tail;
}

uint16_t key_queue_room() {
    const KeyQueueState& queue = ring();
    return usable(queue) ? uint16_t(queue.size - 1 - held(queue)) : 0;
}

void key_queue_release() {
    delete[] ring().keys;
    delete[] ring().sources;
    ring().keys = nullptr;
    ring().sources = nullptr;
    ring().size = 0;
    ring().head = 0;
    ring().tail = 0;
}

bool key_queue_allocated() { return ring().keys != nullptr; }

uint16_t key_queue_capacity() { return ring().size; }

void key_queue_clear() {
    ring().head = 0;
    ring().tail = 0;
    ring().seen = 0;
}
