// Finding a program and starting it: the lookup along "PATH", the arguments and environment it gets,
// and the result word of the program's end.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "door/spawn/program_start.hpp"
#include "door/spawn/spawn.hpp"
#include "platform/process.hpp"

namespace {

// A name is tried only as it is: Linux programs carry no extension to add.
int program_file_error(const std::string& path) {
    switch (platform::process_program_file(path)) {
        case platform::ProgramFile::executable:
            return 0;
        case platform::ProgramFile::not_executable:
            return EACCES;
        case platform::ProgramFile::missing:
            break;
    }
    return ENOENT;
}

int16_t fail(int error_number) {
    errno = error_number;
    return -1;
}

}  // namespace

ProgramLookup spawn_find_program(const char* name) {
    const std::string given = name;
    if (given.find('/') != std::string::npos) {
        const int error = program_file_error(given);
        return {error == 0 ? given : std::string(), error};
    }
    // The directories of PATH in order. Linux separates them with ":". No element or candidate is
    // passed over for its length: one the file system cannot name is missing there.
    const char* search = platform::process_getenv("PATH");
    if (search == nullptr) return {{}, ENOENT};
    std::string_view rest = search;
    while (!rest.empty()) {
        const size_t separator = rest.find(':');
        const std::string_view element = rest.substr(0, separator);
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        if (element.empty()) continue;
        std::string candidate(element);
        if (candidate.back() != '/') candidate += '/';
        candidate += given;
        // The first candidate that is anything but missing ends the search, a file that may not be run
        // included, as the DOS search did.
        const int error = program_file_error(candidate);
        if (error != ENOENT) return {error == 0 ? candidate : std::string(), error};
    }
    return {{}, ENOENT};
}

ProgramStart spawn_prepare(const char* path, char* const* argv, char* const* envp) {
    ProgramStart start;
    if (path == nullptr || *path == '\0') {
        start.error = EINVAL;
        return start;
    }
    ProgramLookup found = spawn_find_program(path);
    if (found.error != 0) {
        start.error = found.error;
        return start;
    }
    start.path = std::move(found.path);
    // The arguments and the environment go to the exec as they are: its E2BIG is the only limit.
    if (envp == nullptr) {
        start.environment = platform::process_environment();
    } else {
        for (char* const* entry = envp; *entry != nullptr; ++entry) start.environment.emplace_back(*entry);
    }
    // Without arguments the program still gets its own name first, as every Linux program expects.
    if (argv == nullptr || argv[0] == nullptr) {
        start.arguments.emplace_back(path);
    } else {
        for (char* const* argument = argv; *argument != nullptr; ++argument) start.arguments.emplace_back(*argument);
    }
    return start;
}

int16_t spawn_exec(const char* path, char* const* argv, char* const* envp) {
    const ProgramStart start = spawn_prepare(path, argv, envp);
    if (start.error != 0) return fail(start.error);

    const platform::ChildEnd end = platform::process_run(start.path, start.arguments, start.environment);
    switch (end.kind) {
        case platform::ChildEnd::Kind::exited:
            return int16_t(end.value & 0xFF);
        case platform::ChildEnd::Kind::signalled:
            return int16_t(spawn_ended_by_signal | uint16_t(end.value & 0xFF));
        case platform::ChildEnd::Kind::abandoned:
            return fail(EINTR);
        case platform::ChildEnd::Kind::not_started:
            break;
    }
    return fail(end.value != 0 ? end.value : ENOEXEC);
}
