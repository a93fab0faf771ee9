// Benchmark: a 64 KiB paste of keys the wall's light bar ignores, then R, taken off the simulated line by
// the bar (which drops the ignored keys inside the runtime) and, beside it, by a loop that reads every
// key with door_get_key, as the bar once did; reports the time per paste and per key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>

#include "app/wall.hpp"
#include "door/door.hpp"
#include "platform/sim/sim.hpp"
#include "tests/support/started_session.hpp"

namespace {

constexpr size_t paste_bytes = 65536;

void start_session() {
    term_start_session();
    door_control.time_left = 1000;
    door_control.option_flags = door_option::no_time_limit;
}

// The paste and the key that ends it, on the line as the caller sent them.
void send_paste() {
    std::deque<uint8_t>& received = sim::machine().line.received;
    received.assign(paste_bytes, uint8_t(' '));
    received.push_back(uint8_t('R'));
}

void report(benchmark::State& state) {
    state.counters["keys_per_second"] =
        benchmark::Counter(double(paste_bytes + 1), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PasteOnTheWallBar(benchmark::State& state) {
    start_session();
    for (auto _ : state) {
        state.PauseTiming();
        send_paste();
        sim::machine().line.sent.clear();
        state.ResumeTiming();
        if (wall_menu() != WallItem::redraw) state.SkipWithError("the paste did not end on Redraw");
    }
    report(state);
}
BENCHMARK(BM_PasteOnTheWallBar)->Unit(benchmark::kMicrosecond);

void BM_PasteReadKeyByKey(benchmark::State& state) {
    start_session();
    for (auto _ : state) {
        state.PauseTiming();
        send_paste();
        state.ResumeTiming();
        while (door_get_key(1) != 'R') {
        }
    }
    report(state);
}
BENCHMARK(BM_PasteReadKeyByKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
