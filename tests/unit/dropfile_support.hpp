// Helpers of the drop-file and EXITINFO tests: a temporary directory per test, line buffers as start-up
// would allocate them, fixtures, files with set stamps.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/exitinfo.hpp"
#include "door/session/startup.hpp"
#include "platform/sim/sim.hpp"

namespace dropfile_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

inline fs::path fixture_path(const std::string& relative) { return fs::path(FIXTURES_DIR) / relative; }
inline std::string fixture(const std::string& relative) { return read_file(fixture_path(relative)); }

// The lines of a text without their line ends (LF or CRLF).
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline std::string join_lines(const std::vector<std::string>& lines, const char* end = "\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// Sets a file's modification time to a local calendar time (seconds even, as DOS stamps keep them).
inline void set_stamp(const fs::path& path, int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// Each test runs in a directory of its own with a zero DoorControl, an empty command line and the 25
// line buffers that start-up would have allocated.
class DropfileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        door_control = DoorControl{};
        door_command_line() = CommandLine{};
        for (int slot = 0; slot < dropfile_line_count; ++slot) {
            line_storage_[slot].fill('\0');
            startup_state().dropfile_lines[slot] = line_storage_[slot].data();
        }
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "dropfile_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        fs::current_path(directory_);
    }
    void TearDown() override {
        for (int slot = 0; slot < dropfile_line_count; ++slot) startup_state().dropfile_lines[slot] = nullptr;
        std::error_code ignored;
        fs::current_path(previous_, ignored);
        fs::remove_all(directory_, ignored);
    }

    const fs::path& directory() const { return directory_; }

    // Copies a fixture into the test directory under `name` (its own name when empty).
    fs::path place(const std::string& relative, std::string name = "") {
        if (name.empty()) name = fs::path(relative).filename().string();
        fs::path target = directory_ / name;
        write_file(target, fixture(relative));
        return target;
    }

    // Reads the drop file named on the command line, as -D FILE does.
    bool read_named(const fs::path& path) {
        door_command_line().dropfile = path.string();
        return dropfile_read();
    }

    // The file names in the test directory (to see that a write left no temporary file behind).
    std::vector<std::string> names_in_directory() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::array<std::array<char, dropfile_line_size>, dropfile_line_count> line_storage_{};
    fs::path previous_;
    fs::path directory_;
};

}  // namespace dropfile_test
