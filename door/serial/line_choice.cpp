// Which line the caller is on (command line, DOOR32.SYS, the drop file's COM port), and whether it is the
// door's own terminal; where the sysop's console is drawn follows from that at start-up.
#include <optional>
#include <string>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/base/dropfile_line.hpp"
#include "door/base/session_state.hpp"
#include "door/serial/internal_method.hpp"
#include "door/serial/serial.hpp"
#include "platform/link.hpp"
#include "platform/shared/lasting.hpp"

namespace {

using platform::HandleFacts;
using platform::HandleKind;
using platform::LineKind;
using platform::LineSpec;

// A line named on the command line runs at the drop file's speed, or at this one where it gives none.
constexpr uint32_t nominal_bps = 38400;

// True when serial_open will open a line: it takes the preset speed under the same rule.
bool session_is_remote() {
    const DoorControl& dc = door_control;
    if (dc.bps != 0) return true;
    return serial_state().preset_bps != 1 && (dc.option_flags & door_option::preset_bps_always) != 0;
}

struct LineChoiceState {
    std::string line_description = "local";
    // Set by choose_line when the line it chose is the port's own device, named by nobody.
    bool port_own_device = false;
    // The line the command line or DOOR32.SYS named, for the internal method, which finds the port's
    // own device by its settings (the address, COMn) when none is named; kind none when none was.
    LineSpec named_line;
    // The line serial_choose_line chose (kind none for a local session), and whether it is the door's
    // own terminal (standard I/O, or a device that is the terminal the sysop's console would be drawn
    // on): told when first asked, since a session whose console is drawn nowhere never needs to ask.
    LineSpec chosen_line;
    std::optional<bool> caller_on_console_terminal = false;
};

LineChoiceState& choice() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<LineChoiceState> state;
    return state.get();
}

std::string describe_line(const LineSpec& line) {
    const CommandLine& command = door_command_line();
    const std::string descriptor = std::to_string(line.descriptor);
    std::string text;
    switch (line.kind) {
        case LineKind::none:
            return "local";
        case LineKind::serial_device:
            text = "serial device " + line.path;
            break;
        case LineKind::serial_handle:
            text = "serial handle " + descriptor;
            break;
        case LineKind::telnet_socket:
            text = "telnet socket " + descriptor;
            break;
        case LineKind::raw_socket:
            text = "raw socket " + descriptor;
            break;
        case LineKind::stdio:
            text = line.descriptor < 0 ? std::string("standard input and output") : "stream " + descriptor;
            break;
    }
    if (command.connect_port > 0) {
        const std::string& host = command.connect_host.empty() ? std::string("127.0.0.1") : command.connect_host;
        text += " connected to " + host + ":" + std::to_string(command.connect_port);
    }
    return text + " at " + std::to_string(door_control.bps) + " bps";
}

uint8_t port_to_open() { return serial_state().preset_port != 0xFF ? serial_state().preset_port : door_control.port; }

[[noreturn]] void handle_unusable(int handle, const char* where, HandleKind kind) {
    std::string reason = "Unable to use the caller's line handle " + std::to_string(handle) + where + ": ";
    reason += kind == HandleKind::not_open ? "it is not open." : "it is not a socket, terminal or stream.";
    door_critical_error(reason.c_str());
}

// The line an inherited descriptor stands for, by what fstat says it is (`kind`, from `facts` or as the
// drop file makes it out); kind none when it is neither open nor usable. The look is handed on.
LineSpec line_for_handle(int handle, HandleKind kind, const HandleFacts& facts) {
    LineSpec line;
    line.handle = facts;
    switch (kind) {
        case HandleKind::socket:
            line.kind = door_command_line().raw ? LineKind::raw_socket : LineKind::telnet_socket;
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

[[noreturn]] void connect_refused(const std::string& address, const std::string& why) {
    const std::string reason = "Unable to connect to the caller's line at " + address + ": " + why;
    door_critical_error(reason.c_str());
}

// `handle` is the look at the command line's handle, taken once for the whole choice.
LineSpec choose_line(const HandleFacts& handle) {
    const CommandLine& command = door_command_line();
    LineSpec line;
    if (command.connect_port > 0) {
        const std::string host = command.connect_host.empty() ? std::string("127.0.0.1") : command.connect_host;
        std::string why;
        const int descriptor = platform::link_connect(host, uint16_t(command.connect_port), why);
        const std::string address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                                    std::to_string(command.connect_port);
        if (descriptor < 0) connect_refused(address, why);
        // The BBS bridges raw bytes to the caller's session; telnet only when the sysop says so.
        line.kind = command.telnet ? LineKind::telnet_socket : LineKind::raw_socket;
        line.descriptor = descriptor;
        return line;
    }
    if (command.handle_given) {
        line = line_for_handle(command.handle, handle.kind, handle);
        if (line.kind == LineKind::none) handle_unusable(command.handle, "", handle.kind);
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
    if (dropfile_line().door32_comm_type >= 0) {
        // BBSes fill the comm type and handle loosely: the handle counts only when fstat says what it
        // is. A telnet handle that is not there leaves no line to talk on; a serial one that is not a
        // descriptor is taken as the drop file's COM port below.
        const HandleFacts facts = platform::link_examine_handle(dropfile_line().door32_handle);
        HandleKind kind = facts.kind;
        // A telnet line that is a terminal is the BBS relaying the caller through a pty ("2/0" for
        // standard input): a stream like standard input and output, not a modem, which has a DTR to
        // drop for a hang-up and a carrier to wait for.
        if (dropfile_line().door32_comm_type == 2 && kind == HandleKind::tty) kind = HandleKind::stream;
        line = line_for_handle(dropfile_line().door32_handle, kind, facts);
        if (line.kind != LineKind::none) return line;
        if (dropfile_line().door32_comm_type == 2)
            handle_unusable(dropfile_line().door32_handle, " from DOOR32.SYS", kind);
    }
    line.kind = LineKind::serial_device;
    line.path = "/dev/ttyS" + std::to_string(port_to_open());
    choice().port_own_device = true;
    return line;
}

bool uses_standard_streams(const LineSpec& line) {
    if (line.kind == LineKind::stdio && line.descriptor < 0) return true;
    return line.descriptor == 0 || line.descriptor == 1;
}

bool command_line_names_line() {
    const CommandLine& command = door_command_line();
    return command.handle_given || command.use_stdio || !command.device.empty() || command.connect_port > 0;
}

// A line named on the command line makes the session remote whatever the drop file says. BBSes mark
// the drop file "local" with a caller on the line (DOOR32.SYS comm type 0 for doors run on standard I/O,
// or for every door; DOOR.SYS COM0:; DORINFO COM0), and a local session on the caller's line gave
// the caller the sysop's console and keys. Only a handle that is not open, which BBSes write (-1,
// 4294967295) for a sysop's own logon, leaves a local drop file local.
void take_line_from_command_line(const HandleFacts& handle) {
    DoorControl& dc = door_control;
    if (!command_line_names_line() || session_is_remote()) return;
    if (door_command_line().handle_given && handle.kind == HandleKind::not_open) return;
    dc.bps = dropfile_line().dropfile_stated_bps != 0 ? dropfile_line().dropfile_stated_bps : nominal_bps;
}

}  // namespace

platform::LineSpec serial_named_line() { return choice().named_line; }

void serial_choose_line() {
    if (door_command_line().uart) door_control.no_fossil = 1;
    const HandleFacts handle =
        door_command_line().handle_given ? platform::link_examine_handle(door_command_line().handle) : HandleFacts{};
    take_line_from_command_line(handle);
    choice().chosen_line = LineSpec{};
    choice().caller_on_console_terminal = false;
    if (session_is_remote()) {
        choice().port_own_device = false;
        const LineSpec line = choose_line(handle);
        choice().named_line = choice().port_own_device ? LineSpec{} : line;
        choice().chosen_line = line;
        choice().caller_on_console_terminal.reset();
        serial_state().serial_line_kind = line.kind;
        platform::link_attach(port_to_open(), line);
        choice().line_description = describe_line(line);
    } else {
        choice().line_description = "local";
    }
}

bool serial_caller_on_console_terminal() {
    // The sysop's console is drawn on the door's own terminal; when that is the caller's line, by
    // whatever way it was named, the caller would see the console and type sysop keys.
    if (!choice().caller_on_console_terminal)
        choice().caller_on_console_terminal =
            uses_standard_streams(choice().chosen_line) || platform::link_is_console_terminal(choice().chosen_line);
    return *choice().caller_on_console_terminal;
}

std::string serial_line_description() { return choice().line_description; }

void line_choice_reset() { choice() = {}; }
