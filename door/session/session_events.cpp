// What the sysop reads afterwards about each session: its start (node, caller, line, drop file, character
// set) and its end (errorlevel, how it ended), as lines of the system log or of the file named with --log.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/base/session_log.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/serial/serial.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/startup.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"

namespace {

struct SessionEventsState {
    // Only a session whose start was logged has an end to log, and that end is logged once.
    bool start_logged = false;
    // The --log file that could not be opened and why, told in the log once the node is known.
    std::string refused_log_file;
    std::string refused_log_reason;
};

SessionEventsState& events() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<SessionEventsState> state;
    return state.get();
}

// A file named by its full path, for the sysop (a relative name is taken from the current directory).
std::string full_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// How a session ended, by the errorlevels the runtime ends with when the door sets none of its own.
const char* ending_named(int16_t errorlevel) {
    if (door_control.errorlevel_custom != 0) return "";
    switch (errorlevel) {
        case 0:
            return " (the caller left)";
        case 1:
            return platform::process_termination_requested() ? " (hang-up or termination signal)" : " (carrier lost)";
        case 2:
            return " (the sysop hung up or locked the caller out)";
        case 3:
            return " (time used up)";
        case 4:
            return " (inactivity)";
        case 5:
            return " (the sysop returned the caller to the BBS)";
        default:
            return "";
    }
}

}  // namespace

void session_log_destination() {
    const std::string& file = door_command_line().log_file;
    if (file.empty()) return;
    const std::string reason = platform::process_log_to_file(file.c_str());
    if (reason.empty()) return;
    // Not a reason to keep the caller out: the lines go to the system log instead (standard error when
    // none runs), and the sysop learns why on standard error at once and in the log with the session's
    // start, when the node is known.
    events().refused_log_file = full_path(file);
    events().refused_log_reason = reason;
    platform::process_write_stderr(
        "Unable to open the log file " + events().refused_log_file + ": " + reason +
        "; the log lines go to the system log instead (to standard error where none runs).\n");
}

void session_log_start() {
    const DoorControl& dc = door_control;
    if (!events().refused_log_file.empty()) {
        door_log("unable to open the log file %s: %s; logging here instead", events().refused_log_file.c_str(),
                 events().refused_log_reason.c_str());
        events().refused_log_file.clear();
    }
    const std::string drop_file = door_command_line().local ? "none (local logon)"
                                  : dropfile_state().dropfile_path[0] == '\0'
                                      ? std::string()
                                      : full_path(dropfile_state().dropfile_path);
    const char* charset = caller_charset() == CallerCharset::utf8 ? "UTF-8" : "CP437";
    door_log("session start: caller \"%s\", line %s, drop file %s, character set %s (%s)", dc.user_name,
             serial_line_description().c_str(), drop_file.c_str(), charset, caller_charset_reason());
    events().start_logged = true;
}

void session_log_end(int16_t errorlevel, bool through_door_exit) {
    if (!events().start_logged) return;
    events().start_logged = false;
    if (through_door_exit)
        door_log("session end: errorlevel %d%s", int(uint8_t(errorlevel)), ending_named(errorlevel));
    else
        door_log("session end: the program ended without the door's exit");
}

void session_events_reset() { events() = {}; }
