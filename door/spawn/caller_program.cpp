// Programs run for the caller: the program's terminal relayed to the caller's line and the sysop's
// screen, the keys of both sides to the program, with the session going on around it.
#include <array>
#include <cerrno>
#include <string_view>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/kernel/session_services.hpp"
#include "door/serial/multitasker.hpp"
#include "door/spawn/program_start.hpp"
#include "door/spawn/spawn.hpp"
#include "door/term/term.hpp"
#include "platform/process.hpp"
#include "platform/shared/key_codes.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/video.hpp"

namespace {

// How long the relay sleeps at most when neither side has anything for the other: the program's
// terminal is no input the slice release wakes for, so its output is looked for this often.
constexpr int32_t relay_look_ms = 20;
constexpr size_t relay_block = 1024;

// The bytes a terminal sends for an extended key, as the program on its terminal expects them.
std::string_view sequence_of(uint8_t scan) {
    struct Sequence {
        uint16_t code;
        std::string_view bytes;
    };
    static constexpr std::array<Sequence, 12> sequences = {{
        {key_code::up, "\x1b[A"},
        {key_code::down, "\x1b[B"},
        {key_code::right, "\x1b[C"},
        {key_code::left, "\x1b[D"},
        {key_code::home, "\x1b[H"},
        {key_code::end, "\x1b[F"},
        {key_code::insert, "\x1b[2~"},
        {key_code::del, "\x1b[3~"},
        {key_code::page_up, "\x1b[5~"},
        {key_code::page_down, "\x1b[6~"},
        {key_code::f1, "\x1bOP"},
        {key_code::f2, "\x1bOQ"},
    }};
    for (const Sequence& sequence : sequences)
        if (key_code::scan_of(sequence.code) == scan) return sequence.bytes;
    return {};
}

// The keys the kernel has queued, as bytes for the program.
std::string queued_keys() {
    std::string bytes;
    for (;;) {
        const uint16_t key = door_get_key(0);
        if (key == 0) {
            const uint16_t scan = door_get_key(0);
            if (scan == 0) return bytes;
            bytes += sequence_of(uint8_t(scan));
            continue;
        }
        bytes += char(key);
    }
}

// Closes the program's terminal on every way out of the relay, the session's end inside a kernel pass
// included, so that no program is left running on a terminal nobody holds.
class RelayedProgramHold {
  public:
    RelayedProgramHold() = default;
    ~RelayedProgramHold() { platform::process_relayed_close(program); }
    RelayedProgramHold(const RelayedProgramHold&) = delete;
    RelayedProgramHold& operator=(const RelayedProgramHold&) = delete;
    platform::RelayedProgram program;
};

struct CallerProgramState {
    // The one program run for the caller now, for the exit handler: door_exit ends the program with
    // the session (its terminal hung up) rather than leave it behind.
    platform::RelayedProgram* running_for_caller = nullptr;
};

CallerProgramState& caller_program() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<CallerProgramState> state;
    return state.get();
}

void end_program_for_caller() {
    if (caller_program().running_for_caller != nullptr)
        platform::process_relayed_close(*caller_program().running_for_caller);
}

int16_t relay(const ProgramStart& start) {
    RelayedProgramHold hold;
    const int rows = door_control.user_screen_length > 0 ? door_control.user_screen_length : 24;
    const int error = platform::process_relayed_start(start.path, start.arguments, start.environment,
                                                      platform::video_columns, rows, hold.program);
    if (error != 0) {
        errno = error;
        return -1;
    }
    static bool exit_handler_added = false;
    if (!exit_handler_added) {
        platform::process_at_exit(end_program_for_caller);
        exit_handler_added = true;
    }
    caller_program().running_for_caller = &hold.program;
    struct Forget {
        ~Forget() { caller_program().running_for_caller = nullptr; }
    } forget;

    std::array<uint8_t, relay_block> output{};
    std::string input;
    for (;;) {
        door_kernel();
        bool moved = false;
        const size_t got = platform::process_relayed_read(hold.program, output.data(), output.size());
        if (got > 0) {
            door_disp(output.data(), uint16_t(got), true);
            moved = true;
        }
        input += queued_keys();
        if (!input.empty()) {
            const size_t taken = platform::process_relayed_write(
                hold.program, reinterpret_cast<const uint8_t*>(input.data()), input.size());
            input.erase(0, taken);
            moved = moved || taken > 0;
        }
        if (got == 0) {
            const platform::RelayedState state = platform::process_relayed_poll(hold.program);
            if (state.ended) {
                // What the program wrote last is still on its terminal: all of it reaches the caller.
                for (size_t rest;
                     (rest = platform::process_relayed_read(hold.program, output.data(), output.size())) > 0;)
                    door_disp(output.data(), uint16_t(rest), true);
                switch (state.end.kind) {
                    case platform::ChildEnd::Kind::exited:
                        return int16_t(state.end.value & 0xFF);
                    case platform::ChildEnd::Kind::signalled:
                        return int16_t(spawn_ended_by_signal | uint16_t(state.end.value & 0xFF));
                    case platform::ChildEnd::Kind::abandoned:
                    case platform::ChildEnd::Kind::not_started:
                        break;
                }
                errno = state.end.value != 0 ? state.end.value : ECHILD;
                return -1;
            }
        }
        if (moved) continue;
        NextWork until = next_work();
        until.within_ms = until.within_ms < 0 ? relay_look_ms : std::min(until.within_ms, relay_look_ms);
        multitasker_release_slice(until);
    }
}

}  // namespace

int16_t spawn_shell(const char* path, char* const* argv, char* const* envp, const SpawnOptions& options) {
    if (options.line == SpawnLine::sysop_terminal) return spawn_shell(path, argv, envp);
    upcall_start_if_needed();
    const ProgramStart start = spawn_prepare(path, argv, envp);
    if (start.error != 0) {
        errno = start.error;
        return -1;
    }
    return relay(start);
}
