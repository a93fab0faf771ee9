// Benchmark: a drop file read at start-up, by format, from the fixtures the unit tests round-trip (the
// file named as -D names it, read through the format's table into the session record). The write-back
// is left out: it is one temporary file, a sync and a rename, whose cost is the disk's.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/startup.hpp"

namespace {

void read_fixture(benchmark::State& state, const char* relative) {
    static std::array<std::array<char, dropfile_line_size>, dropfile_line_count> lines{};
    for (int slot = 0; slot < dropfile_line_count; ++slot)
        startup_state().dropfile_lines[slot] = lines[size_t(slot)].data();
    door_command_line() = CommandLine{};
    door_command_line().dropfile = std::string(FIXTURES_DIR) + "/" + relative;
    for (auto _ : state) {
        door_control = DoorControl{};
        if (!dropfile_read()) {
            state.SkipWithError(dropfile_failure().c_str());
            break;
        }
        benchmark::DoNotOptimize(door_control.time_left);
    }
    for (char*& line : startup_state().dropfile_lines) line = nullptr;
}

BENCHMARK_CAPTURE(read_fixture, door_sys_52, "dropfile/door_sys_52/DOOR.SYS");
BENCHMARK_CAPTURE(read_fixture, door_sys_5, "dropfile/door_sys_5/DOOR.SYS");
BENCHMARK_CAPTURE(read_fixture, chain_txt, "dropfile/chain_txt/CHAIN.TXT");
BENCHMARK_CAPTURE(read_fixture, sfdoors_dat_33, "dropfile/sfdoors_dat_33/SFDOORS.DAT");
BENCHMARK_CAPTURE(read_fixture, dorinfo, "dropfile/dorinfo/DORINFO1.DEF");
BENCHMARK_CAPTURE(read_fixture, callinfo, "dropfile/callinfo/CALLINFO.BBS");
BENCHMARK_CAPTURE(read_fixture, door32_sys, "dropfile/door32_sys/DOOR32.SYS");

}  // namespace

BENCHMARK_MAIN();
