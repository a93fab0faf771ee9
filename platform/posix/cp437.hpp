// Code page 437 under the Linux pieces' own names: the table itself is shared with the door runtime,
// which translates the caller's line with it.
#pragma once

#include "platform/cp437.hpp"

namespace posix {
using platform::cp437_from_unicode;
using platform::cp437_glyphs;
}  // namespace posix
