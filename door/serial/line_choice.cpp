// Which line the caller is on (command line, DOOR32.SYS, the drop file's COM port) and where the sysop's
// console is drawn.
#include <string>

#include "door/serial/serial.hpp"
#include "door/session/command_line.hpp"
#include "door/session/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/startup.hpp"
#include "platform/link.hpp"
#include "platform/video.hpp"

namespace {

using platform::HandleKind;
using platform::LineKind;
using platform::LineSpec;

// True when serial_open will open a line: it takes the preset speed under the same rule.
bool session_is_remote() {
    const DoorControl& dc = door_control;
    if (dc.bps != 0) return true;
    return preset_bps != 1 && (dc.option_flags & door_option::preset_bps_always) != 0;
}

uint8_t port_to_open() { return preset_port != 0xFF ? preset_port : door_control.port; }

[[noreturn]] void handle_unusable(int handle, const char* where, HandleKind kind) {
    std::string reason = "Unable to use the caller's line handle " + std::to_string(handle) + where + ": ";
    reason += kind == HandleKind::not_open ? "it is not open." : "it is not a socket, terminal or stream.";
    door_critical_error(reason.c_str());
}

// The line an inherited descriptor stands for, by what fstat says it is; kind none when it is
// neither open nor usable.
LineSpec line_for_handle(int handle, HandleKind kind) {
    LineSpec line;
    switch (kind) {
    case HandleKind::socket:
        line.kind = door_command_line.raw ? LineKind::raw_socket : LineKind::telnet_socket;
        line.descriptor = handle;
        break;
    case HandleKind::tty:
        line.kind = LineKind::serial_handle;
        line.descriptor = handle;
        break;
    case HandleKind::stream:
        // A stream on standard input is answered on standard output; any other is read and written
        // on the one descriptor.
        line.kind = LineKind::stdio;
        line.descriptor = handle == 0 ? -1 : handle;
        break;
    case HandleKind::not_open:
    case HandleKind::other:
        break;
    }
    return line;
}

LineSpec choose_line() {
    const CommandLine& command = door_command_line;
    LineSpec line;
    if (command.handle >= 0) {
        const HandleKind kind = platform::link_classify_handle(command.handle);
        line = line_for_handle(command.handle, kind);
        if (line.kind == LineKind::none) handle_unusable(command.handle, "", kind);
        return line;
    }
    if (command.use_stdio) {
        line.kind = LineKind::stdio;
        return line;
    }
    if (!command.device.empty()) {
        line.kind = LineKind::serial_device;
        line.path = command.device;
        return line;
    }
    if (door32_comm_type >= 0) {
        // BBSes fill the comm type and handle loosely: the handle counts only when fstat says what it
        // is. A telnet handle that is not there leaves no line to talk on; a serial one that is not a
        // descriptor is taken as the drop file's COM port below.
        HandleKind kind = platform::link_classify_handle(door32_handle);
        // A telnet line that is a terminal is the BBS relaying the caller through a pty ("2/0" for
        // standard input): a stream like standard input and output, not a modem, which has a DTR to
        // drop for a hang-up and a carrier to wait for.
        if (door32_comm_type == 2 && kind == HandleKind::tty) kind = HandleKind::stream;
        line = line_for_handle(door32_handle, kind);
        if (line.kind != LineKind::none) return line;
        if (door32_comm_type == 2) handle_unusable(door32_handle, " from DOOR32.SYS", kind);
    }
    line.kind = LineKind::serial_device;
    line.path = "/dev/ttyS" + std::to_string(port_to_open());
    return line;
}

bool uses_standard_streams(const LineSpec& line) {
    if (line.kind == LineKind::stdio && line.descriptor < 0) return true;
    return line.descriptor == 0 || line.descriptor == 1;
}

}  // namespace

void serial_choose_line() {
    bool caller_on_standard_streams = false;
    if (session_is_remote()) {
        const LineSpec line = choose_line();
        caller_on_standard_streams = uses_standard_streams(line);
        serial_line_kind = line.kind;
        platform::link_attach(port_to_open(), line);
    }
    platform::ConsoleTarget target = caller_on_standard_streams ? platform::ConsoleTarget::headless
                                                                : platform::ConsoleTarget::terminal;
    if (door_command_line.console == ConsoleChoice::tty) target = platform::ConsoleTarget::terminal;
    if (door_command_line.console == ConsoleChoice::none) target = platform::ConsoleTarget::headless;
    platform::video_set_target(target);
}
