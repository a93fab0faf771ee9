// Finding a program and starting it: the lookup along "PATH", the limits of the command tail and the
// environment, and the result word of the program's end.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "door/spawn/spawn.hpp"
#include "platform/process.hpp"

namespace {

// A DOS program search added ".com" and then ".exe" to a name without an extension. Linux programs
// carry no such extension, so a name is tried only as it is.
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

// The length of the command tail the arguments after the program's name make: a blank before each.
size_t tail_length(char* const* argv) {
    size_t length = 0;
    if (argv == nullptr || argv[0] == nullptr) return 0;
    for (char* const* argument = argv + 1; *argument != nullptr; ++argument) length += 1 + std::strlen(*argument);
    return length;
}

size_t block_length(const std::vector<std::string>& environment) {
    size_t length = 1;  // the empty string that ends the block
    for (const std::string& entry : environment) length += entry.size() + 1;
    return length;
}

}  // namespace

ProgramLookup spawn_find_program(const char* name) {
    const std::string given = name;
    if (given.find('/') != std::string::npos) {
        const int error = program_file_error(given);
        return {error == 0 ? given : std::string(), error};
    }
    // The directories of PATH in order. Linux separates them with ":"; the DOS limits on an element and
    // on the whole candidate are kept, so a search never builds a name longer than they allow.
    const char* search = platform::process_getenv("PATH");
    if (search == nullptr) return {{}, ENOENT};
    std::string_view rest = search;
    while (!rest.empty()) {
        const size_t separator = rest.find(':');
        const std::string_view element = rest.substr(0, separator);
        rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
        if (element.empty() || element.size() > size_t(spawn_path_element_limit)) continue;
        std::string candidate(element);
        if (candidate.back() != '/') candidate += '/';
        candidate += given;
        if (candidate.size() > size_t(spawn_candidate_limit)) continue;
        // The first candidate that is anything but missing ends the search, a file that may not be run
        // included, as the DOS search did.
        const int error = program_file_error(candidate);
        if (error != ENOENT) return {error == 0 ? candidate : std::string(), error};
    }
    return {{}, ENOENT};
}

int16_t spawn_exec(const char* path, char* const* argv, char* const* envp) {
    if (path == nullptr || *path == '\0') return fail(EINVAL);
    const ProgramLookup found = spawn_find_program(path);
    if (found.error != 0) return fail(found.error);

    if (tail_length(argv) > size_t(spawn_tail_limit)) return fail(E2BIG);

    std::vector<std::string> environment;
    if (envp == nullptr) {
        environment = platform::process_environment();
    } else {
        for (char* const* entry = envp; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    }
    if (block_length(environment) > size_t(spawn_environment_limit)) return fail(E2BIG);

    // Without arguments the program still gets its own name first, as every Linux program expects.
    std::vector<std::string> arguments;
    if (argv == nullptr || argv[0] == nullptr) {
        arguments.emplace_back(path);
    } else {
        for (char* const* argument = argv; *argument != nullptr; ++argument) arguments.emplace_back(*argument);
    }

    const platform::ChildEnd end = platform::process_run(found.path, arguments, environment);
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
