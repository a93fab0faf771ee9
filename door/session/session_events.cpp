// What the sysop reads afterwards about each session: its start (node, caller, line, drop file) and its
// end (errorlevel, how it ended), as lines of the system log or of the file named with --log.
#include <cstdio>

#include "door/base/command_line.hpp"
#include "door/door.hpp"
#include "door/serial/serial.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/startup.hpp"
#include "platform/process.hpp"

namespace {

// Only a session whose start was logged has an end to log, and that end is logged once.
bool start_logged = false;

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
    const std::string& file = door_command_line.log_file;
    if (file.empty()) return;
    if (!platform::process_log_to_file(file.c_str())) {
        // Not a reason to keep the caller out: the lines go to the system log instead, and the sysop
        // learns why on standard error.
        platform::process_write_stderr("Unable to open the log file " + file + "; logging to the system log.\n");
        door_log("unable to open the log file %s; logging here instead", file.c_str());
    }
}

void session_log_start() {
    const DoorControl& dc = door_control;
    const char* drop_file = door_command_line.local ? "none (local logon)" : dropfile_path;
    door_log("session start: caller \"%s\", line %s, drop file %s", dc.user_name, serial_line_description().c_str(),
             drop_file);
    start_logged = true;
}

void session_log_end(int16_t errorlevel, bool through_door_exit) {
    if (!start_logged) return;
    start_logged = false;
    if (through_door_exit)
        door_log("session end: errorlevel %d%s", int(uint8_t(errorlevel)), ending_named(errorlevel));
    else
        door_log("session end: the program ended without the door's exit");
}

void session_events_reset() { start_logged = false; }
