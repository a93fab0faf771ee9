// Fuzz target: any bytes as a colour description and as text for door_printf, with the colour
// delimiter, the attribute character and the terminal type also taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/door.hpp"
#include "platform/sim/sim.hpp"
#include "tests/support/started_session.hpp"

namespace {

// A started session with a caller on a system-driver line, made once for the whole run; the time
// limit is off so that no pass ever ends it.
void start_session() {
    term_start_session();
    door_control.time_left = 1000;
    door_control.option_flags = door_option::no_time_limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        start_session();
        started = true;
    }
    sim::machine().line.sent.clear();

    // The first three bytes, when there, choose the settings; the rest is the text.
    const uint8_t settings = size > 0 ? data[0] : 0;
    door_control.colour_delimiter = size > 1 ? char(data[1]) : '`';
    door_control.attrib_char = size > 2 ? char(data[2]) : '@';
    door_control.avatar = settings & 0x01;
    door_control.ansi = (settings & 0x02) ? 0 : 1;
    door_control.full_colour = (settings & 0x04) ? 1 : 0;
    door_control.rip = (settings & 0x08) ? 1 : 0;
    const size_t skip = size < 3 ? size : 3;
    const std::string text(reinterpret_cast<const char*>(data) + skip, size - skip);

    const uint8_t attribute = door_colour_from_name(text.c_str());
    door_printf("%s", text.c_str());
    // With both codes off the text goes out as it is, up to its first NUL and cut to the buffer.
    if (door_control.colour_delimiter == 0 && door_control.attrib_char == 0) {
        const std::string expected = std::string(text.c_str()).substr(0, 511);
        if (sim::machine().line.sent != expected) __builtin_trap();
    }
    door_set_attrib(attribute);
    if (settings & 0x10) door_clr_scr();
    return 0;
}
