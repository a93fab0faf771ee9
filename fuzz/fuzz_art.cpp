// Fuzz target: any bytes as an art file shown to an ANSI, an AVATAR or a plain caller (the first byte
// chooses), with the SAUCE record and the end-of-file mark taken out as they come.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/door.hpp"
#include "door/term/art.hpp"
#include "platform/sim/sim.hpp"
#include "tests/support/started_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        term_start_session();
        door_control.time_left = 1000;
        door_control.option_flags = door_option::no_time_limit;
        door_control.user_attribute |= 0x02;  // the caller takes clearing codes
        started = true;
    }
    sim::machine().line.sent.clear();
    const uint8_t settings = size > 0 ? data[0] : 0;
    door_control.ansi = (settings & 0x01) ? 1 : 0;
    door_control.avatar = (settings & 0x02) ? 1 : 0;
    const std::string_view file(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    const size_t shown = art_show(file);
    if (shown > file.size()) __builtin_trap();
    // A caller without ANSI is sent no escape sequence, whatever the art holds.
    if (!door_control.ansi && !door_control.avatar && sim::machine().line.sent.find('\x1b') != std::string::npos)
        __builtin_trap();
    return 0;
}
