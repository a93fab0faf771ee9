// A started session on the simulated machine, set up by hand the way start-up leaves it for an ANSI
// caller on a system-driver line, without any drop file or start-up code: for the terminal I/O tests,
// the benchmarks and the fuzz targets.
#pragma once

#include <array>
#include <cstring>

#include "door/console/console.hpp"
#include "door/door.hpp"
#include "door/kernel/caller_input.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/session/layer_wiring.hpp"
#include "door/session/startup.hpp"
#include "door/term/key_queue.hpp"
#include "platform/sim/sim.hpp"

inline constexpr std::array<const char*, 12> term_colour_words = {
    "BLACK", "BLUE", "GREEN", "CYAN", "RED", "MAGENTA", "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};

// Fills door_control and the kernel's clocks, and wires the layers, the way start-up would for a caller
// with ANSI.
inline void term_start_session() {
    sim::reset();
    door_control = DoorControl{};
    caller_charset_reset();
    caller_input_reset();
    door_wire_layers();
    session_state().runtime_started = true;
    door_control.ansi = 1;
    door_control.bps = 38400;
    door_control.serial_method = SerialMethod::system_driver;
    door_control.current_attrib = -1;
    door_control.colour_delimiter = '`';
    door_control.attrib_char = '@';
    for (size_t slot = 0; slot < term_colour_words.size(); ++slot)
        std::strcpy(door_control.colour_names[slot], term_colour_words[slot]);
    door_control.user_keyboard_on = 1;
    door_control.user_attribute = 6;
    door_control.time_left = 60;
    // Keep the kernel's own timers far away so that its passes only move keys.
    const int32_t now = sim::machine().clock.seconds;
    door_control.last_activity = now;
    pass_state().next_minute = now + 3600;
    status_line_state().next_status_update = now + 3600;
    pass_state().last_kernel_tick = sim::machine().clock.ticks;
    key_queue_allocate();
    console_init();
    sim::machine().line.sent.clear();
    sim::machine().line.write_calls = 0;
}
