// Fuzz target: any bytes as a colour description and as text for door_printf, with the colour
// delimiter, the attribute character and the terminal type also taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "door/console/console.hpp"
#include "door/door.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/status_line.hpp"
#include "door/session/startup.hpp"
#include "door/term/key_queue.hpp"
#include "platform/sim/sim.hpp"

namespace {

constexpr const char* colour_words[12] = {"BLACK",  "BLUE",   "GREEN", "CYAN", "RED",    "MAGENTA",
                                          "YELLOW", "WHITE",  "BROWN", "GREY", "BRIGHT", "FLASHING"};

// A started session with a caller on a system-driver line, made once for the whole run.
void start_session() {
    sim::reset();
    runtime_started = true;
    door_control.bps = 38400;
    door_control.serial_method = SerialMethod::system_driver;
    door_control.current_attrib = -1;
    door_control.user_keyboard_on = 1;
    door_control.time_left = 1000;
    door_control.option_flags = door_option::no_time_limit;
    for (int slot = 0; slot < 12; ++slot) std::strcpy(door_control.colour_names[slot], colour_words[slot]);
    const int32_t now = sim::machine().clock.seconds;
    door_control.last_activity = now;
    next_minute = now + 86400;
    next_status_update = now + 86400;
    key_queue_allocate();
    console_init();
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
