// Internal pieces of the output paths.
#pragma once

#include <cstdint>

// The 512-byte formatting buffer of door_printf: output past 511 characters is cut there.
inline constexpr int door_printf_buffer_size = 512;
