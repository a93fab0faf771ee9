// What the end-to-end tests check again and again: the door came up, the drop file went back to the
// BBS, the wall was saved and its lock removed, the terminal modes were put back.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"

namespace e2e {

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
    if (minutes < 1 || minutes > 60)
        return ::testing::AssertionFailure() << "line 19 (minutes left) is " << minutes;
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

inline ::testing::AssertionResult ended_with(const std::optional<ExitStatus>& status, int code) {
    if (!status) return ::testing::AssertionFailure() << "the door did not end in time";
    if (!status->exited || status->code != code)
        return ::testing::AssertionFailure() << "the door ended with " << status->describe() << ", not exit code "
                                             << code;
    return ::testing::AssertionSuccess();
}

}  // namespace e2e
