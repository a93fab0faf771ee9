// Benchmark: one wall-like screen drawn through door_printf and the attribute and cursor codes into
// the simulated line with ANSI on; reports the time and the bytes sent per screen.
#include <benchmark/benchmark.h>

#include <array>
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

// Six pattern rows of CP437 line and shade characters, 73 to 79 long, repeated down the wall.
std::array<std::string, 6> make_art() {
    const std::string pieces[6] = {
        "\xfa  \xc4-\xfa\xc4-\xf9 \xc4\xc4\xf9\xfa\xf9\xc4\xbf\xf9\xc4- --\xc4\xc4\xc4\xfa\xfa\xc4- \xc4\xbf ",
        ". \xb0    .   \xb1    \xb3\xb0        \xb0    \xb0|  \xb0  \xf9      ",
        "\xb3    \xfa       \xb0  |   \xb0  .      \xb0 \xfa      \xb0   \xfa    ",
        "\xf9-\xc4- \xc4--\xbf.\xc4--\xc4\xc4\xc4.-\xc4- \xc4-\xc4\xbf\xc4--\xc4 \xc4-\xf9 \xc4- \xc4\xc4-\xbf",
        "      \xb0 |  \xb0    \xfa  \xb0  \xb1 |     \xf9     \xb1   \xb3 \xb0   \xb0 \xfa  ",
        "   \xfa    \xb3   \xb0          \xb0| \xb0           \xb0 |       ",
    };
    const size_t lengths[6] = {79, 78, 76, 79, 79, 73};
    std::array<std::string, 6> rows;
    for (size_t index = 0; index < 6; ++index) {
        while (rows[index].size() < lengths[index]) rows[index] += pieces[index];
        rows[index].resize(lengths[index]);
    }
    return rows;
}

struct Wall {
    std::array<std::string, 6> art = make_art();
    std::array<std::string, 20> lines;
    Wall() {
        for (size_t entry = 0; entry < 10; ++entry) {
            lines[2 * entry] = "Caller number " + std::to_string(entry + 1);
            lines[2 * entry + 1] = std::string("Scrawled on the wall, message ") + std::to_string(entry + 1) +
                                   " of ten, long enough to fill most of the seventy.";
            lines[2 * entry + 1].resize(70, '.');
        }
        lines[7] = "A message with its own `bright red on black`colour code in the middle of it.";
    }
};

void start_session() {
    sim::reset();
    door_control = DoorControl{};
    runtime_started = true;
    door_control.ansi = 1;
    door_control.bps = 38400;
    door_control.serial_method = SerialMethod::system_driver;
    door_control.current_attrib = -1;
    door_control.colour_delimiter = '`';
    door_control.attrib_char = '@';
    door_control.user_keyboard_on = 1;
    door_control.user_attribute = 6;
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

void draw_wall(const Wall& wall) {
    door_set_attrib(0x0F);
    door_clr_scr();
    for (int row = 1; row <= 22; ++row) {
        door_set_cursor(int16_t(row), 1);
        const std::string& art = wall.art[size_t((row - 1) % 6)];
        if (row == 1)
            door_printf("`bright black on black`%s", art.c_str());
        else
            door_printf("%s", art.c_str());
    }
    door_set_cursor(1, 27);
    door_printf("`white on black`Murkhold Scrawlery v1.10");
    door_set_attrib(0x0E);
    for (int entry = 0; entry < 10; ++entry) {
        door_set_cursor(int16_t(2 + 2 * entry), 3);
        door_printf("%s", wall.lines[size_t(2 * entry)].c_str());
    }
    door_set_attrib(0x03);
    for (int entry = 0; entry < 10; ++entry) {
        door_set_cursor(int16_t(3 + 2 * entry), 5);
        door_printf("%s", wall.lines[size_t(2 * entry + 1)].c_str());
    }
    door_set_cursor(22, 30);
    door_printf("`white on black`Scrawl the Murkhold?");
    door_set_cursor(23, 8);
    door_printf(
        "`bright green on black`[`bright white on black`Y`bright green on black`]`green on black`es               "
        "`bright green on black`[`bright white on black`N`bright green on black`]`green on black`o             "
        "`bright green on black`[`bright white on black`R`bright green on black`]`green on black`edraw           "
        "`bright green on black`[`bright white on black`A`bright green on black`]`green on black`bout");
    door_set_cursor(23, 6);
    door_printf("`bright yellow on black`>");
    door_set_cursor(23, 14);
    door_printf("`bright yellow on black`<");
}

void BM_WallScreen(benchmark::State& state) {
    start_session();
    const Wall wall;
    std::string& sent = sim::machine().line.sent;
    size_t bytes = 0;
    int write_calls = 0;
    for (auto _ : state) {
        sent.clear();
        sim::machine().line.write_calls = 0;
        draw_wall(wall);
        bytes = sent.size();
        write_calls = sim::machine().line.write_calls;
        benchmark::DoNotOptimize(sent.data());
    }
    state.counters["bytes_per_screen"] = double(bytes);
    state.counters["blocks_per_screen"] = double(write_calls);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WallScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
