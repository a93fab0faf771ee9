// Fuzz target for the reading of held screens: any wire bytes, the first byte saying whether they are a
// telnet stream. What remains of a screen that gives way is never longer than the screen, and is itself
// display alone that remains whole: colour codes only, no telnet byte or sequence cut in two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/shared/held_screens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool telnet = (data[0] & 1) != 0;
    const std::span<const uint8_t> screen(data + 1, size - 1);
    (void)platform::display_ends_complete(screen, telnet);
    const auto remains = platform::superseded_screen_remains(screen, telnet);
    if (!remains) return 0;
    if (remains->size() > screen.size()) std::abort();
    const auto again = platform::superseded_screen_remains(*remains, telnet);
    if (!again || *again != *remains) std::abort();
    if (!platform::display_ends_complete(*remains, telnet)) std::abort();
    return 0;
}
