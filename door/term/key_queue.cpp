// The key queue: a ring of pending keys and their sources, filled by the kernel, emptied by the readers.
#include "door/term/key_queue.hpp"

#include <new>

#include "door/base/door_control.hpp"

uint16_t key_queue_size = 0;
uint8_t* key_queue_keys = nullptr;
uint8_t* key_queue_sources = nullptr;
uint16_t key_queue_head = 0;
uint16_t key_queue_tail = 0;

namespace {
constexpr uint16_t default_key_queue_size = 256;

// True when the ring is there and both indexes lie inside it. The indexes are globals that the
// spawner and the clear operation reset too; a bad value must never turn into a write off the arrays.
bool key_queue_usable() {
    return key_queue_keys != nullptr && key_queue_sources != nullptr && key_queue_head < key_queue_size &&
           key_queue_tail < key_queue_size;
}
}  // namespace

bool key_queue_allocate() {
    // The old runtime took a negative size as a huge unsigned count; a size below 1 now means the
    // default, since no application can mean a queue of tens of thousands of keys that way.
    const int16_t wanted = door_control.key_buffer_size;
    const uint16_t size = wanted > 0 ? uint16_t(wanted) : default_key_queue_size;

    delete[] key_queue_keys;
    delete[] key_queue_sources;
    key_queue_keys = new (std::nothrow) uint8_t[size]();
    key_queue_sources = new (std::nothrow) uint8_t[size]();
    key_queue_head = 0;
    key_queue_tail = 0;
    if (key_queue_keys == nullptr || key_queue_sources == nullptr) {
        delete[] key_queue_keys;
        delete[] key_queue_sources;
        key_queue_keys = nullptr;
        key_queue_sources = nullptr;
        key_queue_size = 0;
        return false;
    }
    key_queue_size = size;
    return true;
}

void key_queue_add(uint8_t key, uint8_t source) {
    if (!key_queue_usable()) return;
    uint16_t next = uint16_t(key_queue_head + 1);
    if (next >= key_queue_size) next = 0;
    // One slot always stays free so that a full ring can be told from an empty one: the newest key
    // is dropped.
    if (next == key_queue_tail) return;
    key_queue_keys[key_queue_head] = key;
    key_queue_sources[key_queue_head] = source;
    key_queue_head = next;
}

uint8_t key_queue_take() {
    if (!key_queue_usable() || key_queue_head == key_queue_tail) return 0;
    const uint8_t key = key_queue_keys[key_queue_tail];
    door_control.last_key_source = key_queue_sources[key_queue_tail];
    uint16_t next = uint16_t(key_queue_tail + 1);
    if (next >= key_queue_size) next = 0;
    key_queue_tail = next;
    return key;
}

bool key_queue_pending() { return key_queue_usable() && key_queue_head != key_queue_tail; }

uint16_t key_queue_room() {
    if (!key_queue_usable()) return 0;
    const uint16_t held = key_queue_head >= key_queue_tail ? uint16_t(key_queue_head - key_queue_tail)
                                                           : uint16_t(key_queue_size - key_queue_tail + key_queue_head);
    return uint16_t(key_queue_size - 1 - held);
}

void key_queue_release() {
    delete[] key_queue_keys;
    delete[] key_queue_sources;
    key_queue_keys = nullptr;
    key_queue_sources = nullptr;
    key_queue_size = 0;
    key_queue_head = 0;
    key_queue_tail = 0;
}
