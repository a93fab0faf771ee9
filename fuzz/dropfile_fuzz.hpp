// What the drop-file and EXITINFO fuzz targets share: a private directory for the whole run, the line
// buffers start-up would allocate, and one pass of reading and writing back a fuzz input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/exitinfo.hpp"
#include "door/session/startup.hpp"

namespace dropfile_fuzz {

// Kept in a plain array: the clean-up at exit runs after static strings are gone.
inline const char* work_directory() {
    static char directory[256] = {};
    if (directory[0] == '\0') {
        // Memory-backed when the machine has it: every write-back syncs, which a disk makes slow.
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "dropfile_fuzz_XXXXXX").string();
        if (pattern.size() >= sizeof directory || !::mkdtemp(pattern.data())) std::abort();
        std::snprintf(directory, sizeof directory, "%s", pattern.c_str());
        const int registered = std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        });
        if (registered != 0) std::abort();
    }
    return directory;
}

inline void write_input(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

// A fresh session record and line buffers for each input. (The simulated machine is left alone: the
// readers ask it only for environment variables, which no input sets, and resetting it costs more than
// the whole read.)
inline void fresh_session() {
    static char lines[dropfile_line_count][dropfile_line_size];
    door_control = DoorControl{};
    door_command_line() = CommandLine{};
    for (int slot = 0; slot < dropfile_line_count; ++slot) {
        for (char& byte : lines[slot]) byte = '\0';
        startup_state().dropfile_lines[slot] = lines[slot];
    }
}

// The input as the drop file `name`, read (as -D names it) and, when the read succeeds, written back.
inline int run_dropfile(const uint8_t* data, size_t size, const char* name) {
    fresh_session();
    std::string path = std::string(work_directory()) + "/" + name;
    write_input(path, data, size);
    door_command_line().dropfile = path;
    if (dropfile_read()) dropfile_write_back();
    return 0;
}

// The input as EXITINFO.BBS beside a DORINFO1.DEF, read and written back.
inline int run_exitinfo(const uint8_t* data, size_t size) {
    fresh_session();
    static const char dorinfo[] = "BBS\nSYSOP\n\nCOM1\n2400 BAUD,N,8,1\n0\nCALLER\n\nTOWN\n1\n10\n30\n";
    std::string dorinfo_path = std::string(work_directory()) + "/DORINFO1.DEF";
    write_input(dorinfo_path, reinterpret_cast<const uint8_t*>(dorinfo), sizeof dorinfo - 1);
    write_input(std::string(work_directory()) + "/EXITINFO.BBS", data, size);
    door_command_line().dropfile = dorinfo_path;
    if (!dropfile_read()) std::abort();  // the fixed DORINFO1.DEF always reads
    exitinfo_read();
    exitinfo_write_back();
    return 0;
}

}  // namespace dropfile_fuzz
