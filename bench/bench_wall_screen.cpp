// Benchmark: the wall screen drawn by the wall door through door_printf and the attribute and cursor codes into
// the simulated line with ANSI on, for a code page 437 caller and a UTF-8 one; reports the time and the
// bytes sent per screen.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/wall.hpp"
#include "door/base/command_line.hpp"
#include "door/door.hpp"
#include "door/kernel/caller_input.hpp"
#include "door/serial/caller_charset.hpp"
#include "platform/sim/sim.hpp"
#include "tests/support/started_session.hpp"

namespace {

// Ten entries of full length, one of them with a colour code of its own, as a busy wall holds them.
void fill_wall() {
    for (size_t entry = 0; entry < 10; ++entry) {
        std::string name = "Caller number " + std::to_string(entry + 1);
        std::string message = "Scrawled on the wall, message " + std::to_string(entry + 1) +
                              " of ten, long enough to fill most of the seventy.";
        message.resize(70, '.');
        if (entry == 3) message = "A message with its own `bright red on black`colour code in the middle.";
        std::snprintf(wall_state().lines[2 * entry].data(), wall_state().lines[2 * entry].size(), "%s", name.c_str());
        std::snprintf(wall_state().lines[2 * entry + 1].data(), wall_state().lines[2 * entry + 1].size(), "%s",
                      message.c_str());
    }
    wall_state().name_colour = 14;
    wall_state().message_colour = 7;
}

void start_session() {
    term_start_session();
    door_control.time_left = 1000;
    door_control.option_flags = door_option::no_time_limit;
}

// The wall screen as the door draws it, with the light bar's markers on Yes.
void draw_wall() {
    wall_draw();
    door_set_cursor(23, 6);
    door_printf("`bright yellow on black`>");
    door_set_cursor(23, 14);
    door_printf("`bright yellow on black`<");
}

// state.range(0): 0 for a code page 437 caller, 1 for a UTF-8 caller.
void BM_WallScreen(benchmark::State& state) {
    start_session();
    if (state.range(0) != 0) {
        door_command_line().charset = CharsetChoice::utf8;
        serial_settle_charset(caller_input_feed);
    }
    fill_wall();
    std::string& sent = sim::machine().line.sent;
    size_t bytes = 0;
    int write_calls = 0;
    for (auto _ : state) {
        sent.clear();
        sim::machine().line.write_calls = 0;
        draw_wall();
        bytes = sent.size();
        write_calls = sim::machine().line.write_calls;
        benchmark::DoNotOptimize(sent.data());
    }
    state.counters["bytes_per_screen"] = double(bytes);
    state.counters["blocks_per_screen"] = double(write_calls);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WallScreen)->ArgName("utf8")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
