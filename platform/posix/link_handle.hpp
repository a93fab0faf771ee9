// Descriptors as the caller's line: what one look with fstat() finds, and what the system serial driver
// makes of it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/link.hpp"

namespace linux_platform {

// How the driver reads, writes and asks the object: sockets with per-call flags, terminals with their
// modes and queues, pipes by their unread bytes, anything else as a plain stream.
enum class DescriptorType : uint8_t { socket, tty, pipe, other };
DescriptorType descriptor_type(const platform::HandleFacts& facts);

// The object a status record describes. Its kind is what the mode alone tells: a character device
// counts as a stream until a look at the descriptor itself says it is a terminal.
platform::HandleFacts facts_of(const struct stat& info);
// The object behind a descriptor with one fstat() and no further question (kind as facts_of gives it);
// type 0 when the descriptor is not open.
platform::HandleFacts facts_of_descriptor(int descriptor);

// The same object: the same terminal device (whatever path names it), or the same socket or pipe.
bool same_object(const platform::HandleFacts& first, const platform::HandleFacts& second);

}  // namespace linux_platform
