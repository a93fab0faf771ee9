// The session's state every module reads, and the critical error that ends the program.
#include "door/base/session_state.hpp"

#include <string>

#include "door/base/door_control.hpp"
#include "door/base/errorlevels.hpp"
#include "door/base/session_log.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"

SessionState& session_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<SessionState> state;
    return state.get();
}

namespace {

constexpr const char* critical_error_prefix = "Critical Error [Portcullis]: ";

}  // namespace

void door_critical_error(const char* reason, const char* detail) {
    std::string message = critical_error_prefix;
    if (reason != nullptr) message += reason;
    std::string log_line = message;
    if (detail != nullptr && *detail != '\0') {
        message += "\n";
        message += detail;
        log_line += " ";
        log_line += detail;
    }
    // The text is a line of its own: its own newline, then the one that ends the line.
    message += "\n";
    // Standard output as the runtime always wrote it; standard error and the log too, because a BBS
    // that runs its doors on a socket sends their standard output nowhere.
    platform::process_write_stderr(message);
    door_log_shown_text(log_line.c_str());
    message += "\n";
    platform::process_write_stdout(message);
    platform::process_end(door_control.critical_errorlevel);
}

void session_state_reset() { session_state() = {}; }
