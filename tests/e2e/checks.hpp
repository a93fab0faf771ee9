// What the end-to-end tests check again and again: the door came up, the drop file went back to the
// BBS, the wall was saved and its lock removed, the terminal modes were put back.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"

namespace e2e {

// The lock of another node's visit that is still running: the file with its node number, and the
// advisory lock its holder keeps on it for as long as this object lives.
struct LiveLock {
    int descriptor = -1;
    LiveLock(const std::filesystem::path& path, std::string_view node) {
        write_file(path, node);
        descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        // A live holder keeps a write lock on the file's first byte.
        struct flock claim {};
        claim.l_type = F_WRLCK;
        claim.l_whence = SEEK_SET;
        claim.l_len = 1;
        if (descriptor >= 0 && ::fcntl(descriptor, F_OFD_SETLK, &claim) != 0) {
            ::close(descriptor);
            descriptor = -1;
        }
    }
    LiveLock(const LiveLock&) = delete;
    LiveLock& operator=(const LiveLock&) = delete;
    ~LiveLock() {
        if (descriptor >= 0) ::close(descriptor);
    }
};

// Starts the door and waits until the wall's title shows: on the caller's screen when there is a caller
// line, else on the sysop's.
inline ::testing::AssertionResult start_and_wait_for_wall(Door& door, const DoorOptions& options) {
    if (!door.start(options)) return ::testing::AssertionFailure() << "could not start: " << door.failure();
    const Screen& screen = options.caller == CallerLine::none ? door.sysop : door.caller;
    if (door.wait_for_text(screen, 1, wall_title, start_limit)) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the wall did not show\n" << screen.dump();
    if (door.exit_status()) failure << "the door ended: " << door.exit_status()->describe() << "\n";
    return failure << "stdout: " << door.stdout_text << "\nstderr: " << door.stderr_text;
}

// The DOOR.SYS fixture as the door writes it back: 52 lines with the line ends it was read with, the
// name in capitals, the seconds left agreeing with the minutes left.
inline ::testing::AssertionResult door_sys_written_back(const Door& door) {
    const std::string text = read_file(door.file("DOOR.SYS"));
    const std::string original = read_file(fixture_path("DOOR.SYS"));
    if (text == original) return ::testing::AssertionFailure() << "DOOR.SYS was not rewritten";
    const auto lines = read_lines(door.file("DOOR.SYS"));
    if (lines.size() != 52) return ::testing::AssertionFailure() << "DOOR.SYS has " << lines.size() << " lines";
    size_t crlf = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++crlf;
    if (crlf != 52) return ::testing::AssertionFailure() << "DOOR.SYS has " << crlf << " CRLF line ends of 52";
    if (lines[9] != "JOHN DOE") return ::testing::AssertionFailure() << "line 10 is '" << lines[9] << "'";
    int minutes = -1;
    try {
        minutes = std::stoi(lines[18]);
    } catch (...) {
        return ::testing::AssertionFailure() << "line 19 is '" << lines[18] << "'";
    }
    if (minutes < 1 || minutes > 60) return ::testing::AssertionFailure() << "line 19 (minutes left) is " << minutes;
    if (lines[17] != std::to_string(minutes * 60))
        return ::testing::AssertionFailure() << "line 18 is '" << lines[17] << "' for " << minutes << " minutes";
    if (lines[35] != "JOHNNY") return ::testing::AssertionFailure() << "line 36 is '" << lines[35] << "'";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult wall_saved_and_unlocked(const Door& door) {
    if (!std::filesystem::exists(door.file("scrawl.dat")))
        return ::testing::AssertionFailure() << "scrawl.dat is missing";
    if (std::filesystem::exists(door.file("scrawl.who")))
        return ::testing::AssertionFailure() << "the lock scrawl.who is still there";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_modes(const std::optional<termios>& before,
                                             const std::optional<termios>& after) {
    if (!before || !after) return ::testing::AssertionFailure() << "terminal modes could not be read";
    const std::string difference = termios_difference(*before, *after);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "modes differ: " << difference;
}

// Standard error without the log lines that go there where no system log can be reached (each begins
// with the program's name and a colon): what is left is what the door told the sysop itself.
inline std::string stderr_without_log_lines(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1);
        text.remove_prefix(line.size());
        if (!line.starts_with("scrawl: ") && !line.starts_with("scrawl_preloadable: ")) kept += line;
    }
    return kept;
}

inline ::testing::AssertionResult ended_with(const std::optional<ExitStatus>& status, int code) {
    if (!status) return ::testing::AssertionFailure() << "the door did not end in time";
    if (!status->exited || status->code != code)
        return ::testing::AssertionFailure()
               << "the door ended with " << status->describe() << ", not exit code " << code;
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------------
// The wall: what scrawl.dat holds and the keys that add an entry.

// Who works the wall's keys: the caller on their telnet line, or the sysop in a local session (-L).
enum class Seat { caller, sysop };

inline const Screen& seat_screen(const Door& door, Seat seat) {
    return seat == Seat::caller ? door.caller : door.sysop;
}

inline void seat_type(Door& door, Seat seat, std::string_view keys) {
    if (seat == Seat::caller)
        door.caller_type(keys);
    else
        door.sysop_type(keys);
}

// A full wall file: ten entries, name then message, each line with the given line end; the last line's
// can be left off.
inline std::string sample_wall(std::string_view line_end = "\r\n", bool last_line_end = true) {
    std::string text;
    for (int entry = 0; entry < 10; ++entry) {
        text += "Writer " + std::to_string(entry);
        text += line_end;
        text += "Message " + std::to_string(entry) + " was scratched here";
        if (entry < 9 || last_line_end) text += line_end;
    }
    return text;
}

// A wall file's 20 lines, each with the line end it has in the file (a missing line is empty).
inline std::vector<std::string> wall_lines_with_ends(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty() && lines.size() < 20) {
        size_t feed = text.find('\n');
        size_t length = feed == std::string_view::npos ? text.size() : feed + 1;
        lines.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    lines.resize(20);
    return lines;
}

// The text part of a wall line (without its line end).
inline std::string wall_line_text(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// What scrawl.dat must hold after a visit to the wall in old_text that added one entry: the oldest
// entry gone, every line that moved up with exactly one line end (its own, else CRLF), the new name
// with CRLF and the new message without a line end.
inline std::string wall_after_entry(std::string_view old_text, std::string_view name, std::string_view message) {
    const std::vector<std::string> lines = wall_lines_with_ends(old_text);
    std::string text;
    for (size_t index = 2; index < lines.size(); ++index) {
        text += lines[index];
        if (lines[index].empty() || lines[index].back() != '\n') text += "\r\n";
    }
    return text + std::string(name) + "\r\n" + std::string(message);
}

// The wall's light bar on row 23 (or the confirmation bar on row 16) has its markers at these columns
// and nowhere else on the row.
inline ::testing::AssertionResult bar_markers_at(const Screen& screen, int row, int left, int right) {
    const std::string text = screen.row(row);
    const size_t open = text.find('>'), close = text.find('<');
    if (open == std::string::npos || close == std::string::npos || text.find('>', open + 1) != std::string::npos ||
        text.find('<', close + 1) != std::string::npos)
        return ::testing::AssertionFailure() << "row " << row << " has not one pair of markers: '" << text << "'";
    if (screen.text_at(row, left, 1) != ">" || screen.text_at(row, right, 1) != "<")
        return ::testing::AssertionFailure()
               << "row " << row << " markers not at " << left << "/" << right << ": '" << text << "'";
    return ::testing::AssertionSuccess();
}

// Waits until the wall with its bar is fully drawn (the markers come last) with the bar on Yes.
inline bool wait_for_wall_on_yes(Door& door, Seat seat = Seat::caller) {
    const Screen& screen = seat_screen(door, seat);
    return door.pump_until(
        [&] {
            return screen.text_at(1, 27, 24) == wall_title && screen.text_at(15, 34, 11) != "Is this ok?" &&
                   bar_markers_at(screen, 23, 6, 14);
        },
        screen_limit);
}

// From the wall with its bar on Yes: Y, the message, Enter, and Y on the confirmation bar; then waits
// for the wall to show the message as its newest entry.
inline ::testing::AssertionResult add_entry(Door& door, std::string_view message, Seat seat = Seat::caller) {
    const Screen& screen = seat_screen(door, seat);
    seat_type(door, seat, "Y");
    if (!door.wait_for_text(screen, 11, "Enter your message below", screen_limit))
        return ::testing::AssertionFailure() << "no entry screen\n" << screen.dump();
    seat_type(door, seat, message);
    seat_type(door, seat, "\r");
    if (!door.pump_until([&] { return bar_markers_at(screen, 16, 9, 17); }, screen_limit))
        return ::testing::AssertionFailure() << "no confirmation bar\n" << screen.dump();
    seat_type(door, seat, "Y");
    if (!wait_for_wall_on_yes(door, seat) || screen.text_at(21, 5, int(message.size())) != message)
        return ::testing::AssertionFailure() << "the wall did not come back with the entry\n" << screen.dump();
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
