// The simulated machine's programs: lookup answers, the current directory and scripted runs.
#include <algorithm>

#include "platform/process.hpp"
#include "platform/sim/sim.hpp"

namespace platform {

using sim::machine;

// The path must match a listed one character for character; the current directory plays no part.
ProgramFile process_program_file(const std::string& path) {
    const auto& files = machine().programs.files;
    const auto found = files.find(path);
    return found == files.end() ? ProgramFile::missing : found->second;
}

// Built from the same map process_getenv reads, as NAME=value entries sorted by name.
std::vector<std::string> process_environment() {
    std::vector<std::string> environment;
    for (const auto& [name, value] : machine().environment) {
        std::string entry = name;
        entry += '=';
        entry += value;
        environment.push_back(std::move(entry));
    }
    return environment;
}

std::string process_current_directory() { return machine().programs.current_directory; }

// Any path is accepted without a check. A relative one replaces the current directory as it stands
// and is not joined to it.
bool process_change_directory(const std::string& path) {
    sim::Programs& programs = machine().programs;
    programs.directory_changes.push_back(path);
    programs.current_directory = path;
    return true;
}

bool process_has_terminal() { return machine().programs.terminal; }

ChildEnd process_run(const std::string& path, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
    sim::Machine& m = machine();
    // Recorded before the outcome is looked at, so a run that fails to start is listed too. The
    // directory and line state are those at the start, before during_run can change them.
    m.programs.runs.push_back({path, arguments, environment, m.programs.current_directory, m.line.open});
    if (m.programs.end.kind == ChildEnd::Kind::not_started) return m.programs.end;
    // The hook runs before the clock moves, so it sees the starting time. It may also change
    // run_seconds or the end, as both are read afterwards.
    if (m.programs.during_run) m.programs.during_run();
    sim::advance_seconds(m.programs.run_seconds);
    return m.programs.end;
}

int process_relayed_start(const std::string& path, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& /*environment*/, int columns, int rows,
                          RelayedProgram& program) {
    sim::Programs& programs = machine().programs;
    // Cleared first, so a failed start leaves no earlier run in the handle. Failed starts are not
    // added to `relayed`.
    program = {};
    if (programs.relayed_start_error != 0) return programs.relayed_start_error;
    programs.relayed.push_back({path, arguments, programs.relayed_output, {}, columns, rows, false});
    // The handle is the index of the run in `relayed`: the first start gives 0. Entries must not
    // be removed while a handle is in use.
    program.process = int(programs.relayed.size() - 1);
    program.terminal = program.process;
    return 0;
}

namespace {
// Looked up by `terminal`, not `process`, because the poll sets `process` to -1 at the end while
// output may still be read. The pointer must not be kept across another start, which can move the
// entries.
sim::Programs::RelayedRun* relayed_run(const RelayedProgram& program) {
    auto& runs = machine().programs.relayed;
    if (program.terminal < 0 || size_t(program.terminal) >= runs.size()) return nullptr;
    return &runs[size_t(program.terminal)];
}
}  // namespace

size_t process_relayed_read(RelayedProgram& program, uint8_t* buffer, size_t room) {
    sim::Programs::RelayedRun* run = relayed_run(program);
    if (run == nullptr) return 0;
    const size_t count = std::min(room, run->unread_output.size());
    std::copy_n(run->unread_output.begin(), count, buffer);
    // What was read is removed, so the next read continues after it; 0 means nothing is left or
    // the handle has no run.
    run->unread_output.erase(0, count);
    return count;
}

size_t process_relayed_write(RelayedProgram& program, const uint8_t* bytes, size_t length) {
    sim::Programs::RelayedRun* run = relayed_run(program);
    // Once a poll has reported the end, input is no longer taken. Until then all of it is accepted
    // and kept.
    if (run == nullptr || program.process < 0) return 0;
    run->input.append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

RelayedState process_relayed_poll(RelayedProgram& program) {
    sim::Programs::RelayedRun* run = relayed_run(program);
    if (run == nullptr) return {true, {ChildEnd::Kind::not_started, 10}};
    // The whole input so far is searched, so the ending character counts wherever it arrived: with
    // a carriage return set, "ab", then "c\r" ends the run at the next poll. After that `process`
    // is -1 and later polls report the end again.
    if (program.process >= 0 && run->input.find(machine().programs.relayed_ends_on) == std::string::npos) return {};
    program.process = -1;
    return {true, machine().programs.end};
}

void process_relayed_close(RelayedProgram& program) {
    // The run is marked before the handle is cleared, since the handle is what finds it. The entry
    // stays in `relayed` for the test to examine.
    if (sim::Programs::RelayedRun* run = relayed_run(program)) run->closed = true;
    program = {};
}

}  // namespace platform
