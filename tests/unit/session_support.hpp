// Helpers of the start-up and exit tests: a temporary directory to run a session in, and drop files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "door/door.hpp"
#include "door/session/startup.hpp"
#include "platform/sim/sim.hpp"

// A fresh directory that the test runs in; the old working directory comes back afterwards.
class SessionDirectory {
  public:
    SessionDirectory() {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "session_test_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
        std::filesystem::current_path(path_);
    }
    ~SessionDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    SessionDirectory(const SessionDirectory&) = delete;
    SessionDirectory& operator=(const SessionDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file of a directory with its bytes, to show that nothing was written.
inline std::map<std::string, std::string> directory_contents(const std::filesystem::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

// The lines of a text file without their line ends.
inline std::vector<std::string> file_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream text(read_file(path));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Joins lines with CRLF, as the BBSes write their drop files.
inline std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// A 31-line DOOR.SYS for node 1 on the given first line (COM1: remote at 38400, COM0: local).
inline std::string door_sys_31(const std::string& port_line) {
    return crlf_lines({port_line,
                       "38400",
                       "8",
                       "1",
                       "38400",
                       "Y",
                       "Y",
                       "Y",
                       "Y",
                       "JOHN SMITH",
                       "Tucson, AZ",
                       "520 555-0101",
                       "520 555-0102",
                       "SECRET",
                       "100",
                       "12",
                       "03/14/24",
                       "3600",
                       "60",
                       "GR",
                       "24",
                       "Y",
                       "1,2,3",
                       "1",
                       "12/31/99",
                       "7",
                       "Z",
                       "3",
                       "4",
                       "5",
                       "0"});
}

// A DORINFO1.DEF for a local caller.
inline std::string dorinfo_local() {
    return crlf_lines({"Murkhold BBS", "ANNA", "SYSOP", "COM0", "0 BAUD,N,8,1", " ", "JOHN", "SMITH", "TUCSON, AZ", "1",
                       "100", "45"});
}

// Runs a door operation that is expected to end the program; returns its exit code, or -1 when it
// returned instead.
template <typename Operation>
int exit_code_of(Operation&& operation) {
    try {
        operation();
    } catch (const sim::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1;
}
