// The simulated machine's programs: lookup answers, the current directory and scripted runs.
#include "platform/process.hpp"
#include "platform/sim/sim.hpp"

namespace platform {

using sim::machine;

// Answers from the scripted table by exact path string, so a path the table does not list counts
// as missing.
ProgramFile process_program_file(const std::string& path) {
    const auto& files = machine().programs.files;
    const auto found = files.find(path);
    return found == files.end() ? ProgramFile::missing : found->second;
}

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

// Stores the path exactly as given and always succeeds: changing to "sub" while in "/a" leaves
// "sub", not "/a/sub".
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
    // Recorded before the outcome is looked at, so a run that fails to start is listed too, with
    // the directory and line state from before during_run can change them.
    m.programs.runs.push_back({path, arguments, environment, m.programs.current_directory, m.line.open});
    // A program that never started runs no hook and takes no simulated time.
    if (m.programs.end.kind == ChildEnd::Kind::not_started) return m.programs.end;
    if (m.programs.during_run) m.programs.during_run();
    sim::advance_seconds(m.programs.run_seconds);
    // Read after the hook, so during_run can still set how this run ends.
    return m.programs.end;
}

}  // namespace platform
