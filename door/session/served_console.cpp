// Serving the sysop's console: where (the node's default socket, or the one `--console socket:PATH`
// names), and what a listing of the running nodes is told about this session.
#include "door/session/served_console.hpp"

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/base/session_log.hpp"
#include "door/base/session_state.hpp"
#include "door/serial/serial.hpp"
#include "platform/clock.hpp"
#include "platform/console_service.hpp"
#include "platform/video.hpp"

namespace {

platform::ConsoleDescription describe_session() {
    platform::ConsoleDescription description;
    description.caller = door_control.user_name;
    description.minutes_left = door_control.time_left;
    description.seconds_in = platform::clock_seconds() - session_state().session_start_time;
    return description;
}

}  // namespace

void door_serve_console() {
    if (door_command_line().console == ConsoleChoice::none) return;
    std::string note;
    const std::string reason =
        platform::console_serve(door_control.node_number, door_command_line().console_socket, describe_session, note);
    // Told to the log, not to standard error: a BBS may have given the door the caller's connection as
    // its standard error too.
    if (!reason.empty()) door_log("the sysop's console is not served: %s", reason.c_str());
    if (!note.empty()) door_log("the sysop's console: %s", note.c_str());
}

void door_choose_console_target() {
    platform::ConsoleTarget target = platform::ConsoleTarget::terminal;
    // Not even --console tty draws the console on the caller's line: the caller would read the sysop's
    // screen and type the sysop's keys.
    if (door_command_line().console == ConsoleChoice::none || serial_caller_on_console_terminal())
        target = platform::ConsoleTarget::headless;
    platform::video_set_target(target);
}
