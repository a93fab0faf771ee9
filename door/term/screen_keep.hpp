// The screen that the sysop's shell or a chat interrupted, kept before it and given back to both sides
// after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "door/console/console.hpp"
#include "platform/video.hpp"

struct KeptScreen {
    std::array<uint8_t, size_t(platform::video_columns) * platform::video_rows * 2> cells{};
    ConsoleInfo console{};
    int16_t caller_attribute = -1;
};

// The local screen (which mirrors what the caller sees inside the output window), its window, cursor
// and attribute, and the attribute the caller's terminal was last given.
KeptScreen screen_keep();

// Puts the output window's cells back on the local screen and, for a caller whose terminal takes cursor
// moves (ANSI or AVATAR), paints the same cells again on the caller's, then returns the cursor and
// attribute to where they were on both. A caller without either keeps the texts printed meanwhile and is
// given the line the cursor stood on again, on a line of its own.
void screen_give_back(const KeptScreen& kept);
