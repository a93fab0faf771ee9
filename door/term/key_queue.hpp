// The key queue: keys from the caller (source 0) and the local keyboard (source 1) in arrival order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t key_source_remote = 0;
inline constexpr uint8_t key_source_local = 1;

// Allocates the two arrays (start-up). False when memory cannot be had.
bool key_queue_allocate();
// Whether the arrays are there (key_queue_allocate succeeded since the last release).
bool key_queue_allocated();
// How many slots the ring has (0 before key_queue_allocate); it holds one key fewer.
uint16_t key_queue_capacity();
// Forgets every pending key.
void key_queue_clear();
void key_queue_add(uint8_t key, uint8_t source);
// Adds keys of one source in order, as many as there is room for; the rest is dropped.
void key_queue_add_run(const uint8_t* keys, size_t count, uint8_t source);
uint8_t key_queue_take();
bool key_queue_pending();
// Marks every key queued now as seen by a kernel pass, and says whether one of those is still queued:
// a reader takes those without a pass of its own.
void key_queue_mark_seen();
bool key_queue_seen_pending();
// Which key codes a reader wants: kept[code] is true for each.
using KeyChoice = std::array<bool, 256>;
// Takes and drops, from the front, the keys a pass has seen that `kept` leaves out, and stops at the
// first one it names, which stays first. Returns whether one stands there now. The source of the last
// key dropped is recorded as key_queue_take would have recorded it.
bool key_queue_drop_seen_until(const KeyChoice& kept);
// How many more keys the queue takes before it is full (0 without a queue).
uint16_t key_queue_room();

// Frees the arrays: the program-start state, before key_queue_allocate.
void key_queue_release();
