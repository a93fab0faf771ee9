// Which line a session's port is attached to, from the command line, DOOR32.SYS and the COM port, and
// where the sysop's console goes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/serial/internal_method.hpp"
#include "door/serial/serial.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/served_console.hpp"
#include "platform/sim/sim.hpp"

namespace {

using platform::ConsoleTarget;
using platform::HandleKind;
using platform::LineKind;

// What a row expects of the attached LineSpec, compared field by field. The descriptor is -1 for a
// line opened by path, and also for stdio on the program's own standard input and output. A stdio
// line with a descriptor, such as 7 in the -H pipe row, is a stream on that one handle.
struct Expected {
    LineKind kind;
    int descriptor;
    std::string path;
};

// The rows are filled by position, so a new field in the middle shifts the values of the rows that
// reach past it. Fields left off at the end keep their defaults. A row that needs a late field,
// such as critical_reason, has to write out the earlier ones too, even where the loop never looks
// at them.
struct ChoiceCase {
    const char* name;
    CommandLine command;
    // The communication type from DOOR32.SYS: 0 for local, 1 for serial and 2 for telnet in the
    // rows below. The rows without a DOOR32.SYS line, such as DOOR.SYS COM2, leave it at -1.
    int door32_comm = -1;
    int door32_handle = -1;
    // What the simulated machine reports when the chooser examines a descriptor. The kind matters
    // as much as the number: with type 2, handle 7 becomes a telnet line when it is a socket and a
    // critical error when it is not open.
    std::map<int, HandleKind> handles;
    uint32_t bps = 2400;
    // Counted from zero, so COM2 is 1 and leads to /dev/ttyS1. The value 0xFF together with bps 0
    // marks a local session that a line on the command line can still turn into a remote one. With
    // port 0 and bps 0 the session stays local even though -H is given, as the last row shows.
    uint8_t port = 0;
    std::optional<Expected> line;  // nothing attached when empty
    ConsoleTarget target = ConsoleTarget::terminal;
    std::string critical_reason = "";
    uint32_t stated_bps = 0;    // the speed the drop file wrote (even for a local port)
    // Needed where the choice raises bps from 0. With nothing stated by the drop file the result
    // is 38400, and with 19200 stated it is 19200. As 0 means "as given", a row that expects the
    // speed to stay 0 leaves this field at 0 and is checked against its own bps.
    uint32_t expected_bps = 0;  // bps after the choice; 0: as given
};

// handle_given is kept apart from the number because -1 is also a value the user can type. With a
// remote drop file, -H -1 has to be reported as a handle that is not open, not taken for a missing
// option.
CommandLine handle(int fd, bool raw = false) {
    CommandLine command;
    command.handle = fd;
    command.handle_given = true;
    command.raw = raw;
    return command;
}
CommandLine use_stdio(ConsoleChoice console = ConsoleChoice::automatic) {
    CommandLine command;
    command.use_stdio = true;
    command.console = console;
    return command;
}
CommandLine device(const std::string& path) {
    CommandLine command;
    command.device = path;
    return command;
}
// An empty host stands for the local machine: the refused connection below is reported at
// 127.0.0.1. Without telnet the line is raw, the opposite of -H on a socket, which is telnet
// unless raw is set.
CommandLine connect(const std::string& host, int port, bool telnet = false) {
    CommandLine command;
    command.connect_host = host;
    command.connect_port = port;
    command.telnet = telnet;
    return command;
}
// Takes the command by value and returns the changed copy, so it can wrap any of the builders
// above, as in console_choice(handle(8), ConsoleChoice::tty).
CommandLine console_choice(CommandLine command, ConsoleChoice console) {
    command.console = console;
    return command;
}

// Runs the line choice and then the console choice for each row, on a machine set up afresh. A row
// ends in one of three ways: a critical error that ends the program, a session with nothing
// attached, or exactly one line attached under the session's port.
TEST(SerialLineChoice, Table) {
    const auto socket = HandleKind::socket, tty = HandleKind::tty, stream = HandleKind::stream,
               not_open = HandleKind::not_open, other = HandleKind::other;
    // The same handle can give different lines depending on who named it. A tty on handle 6 is a
    // serial handle when it comes from -H, but a plain stream when DOOR32.SYS calls it telnet,
    // since a pty has no modem behind it. The --connect rows expect descriptor 40, which no
    // command carries: it is the one the simulated connection hands out.
    std::vector<ChoiceCase> cases = {
        {"-H socket is telnet", handle(5), -1, -1, {{5, socket}}, 2400, 0, Expected{LineKind::telnet_socket, 5, ""}},
        {"-H socket with --raw",
         handle(5, true),
         -1,
         -1,
         {{5, socket}},
         2400,
         0,
         Expected{LineKind::raw_socket, 5, ""}},
        {"-H tty is a serial handle", handle(6), -1, -1, {{6, tty}}, 2400, 0, Expected{LineKind::serial_handle, 6, ""}},
        {"-H pipe is a stream on it", handle(7), -1, -1, {{7, stream}}, 2400, 0, Expected{LineKind::stdio, 7, ""}},
        {"-H 0 stream is standard input and output",
         handle(0),
         -1,
         -1,
         {{0, stream}},
         2400,
         0,
         Expected{LineKind::stdio, -1, ""},
         ConsoleTarget::headless},
        {"-H 0 socket",
         handle(0),
         -1,
         -1,
         {{0, socket}},
         2400,
         0,
         Expected{LineKind::telnet_socket, 0, ""},
         ConsoleTarget::headless},
        {"-H not open",
         handle(9),
         -1,
         -1,
         {{9, not_open}},
         2400,
         0,
         std::nullopt,
         ConsoleTarget::terminal,
         "Unable to use the caller's line handle 9: it is not open."},
        {"-H regular file",
         handle(9),
         -1,
         -1,
         {{9, other}},
         2400,
         0,
         std::nullopt,
         ConsoleTarget::terminal,
         "Unable to use the caller's line handle 9: it is not a socket, terminal or stream."},
        {"--stdio", use_stdio(), -1, -1, {}, 2400, 0, Expected{LineKind::stdio, -1, ""}, ConsoleTarget::headless},
        // The console on standard output would be drawn on the caller's line: not even when asked.
        {"--stdio with --console tty",
         use_stdio(ConsoleChoice::tty),
         -1,
         -1,
         {},
         2400,
         0,
         Expected{LineKind::stdio, -1, ""},
         ConsoleTarget::headless},
        {"--device naming the console's own terminal",
         device("/dev/pts/4"),
         -1,
         -1,
         {},
         2400,
         0,
         Expected{LineKind::serial_device, -1, "/dev/pts/4"},
         ConsoleTarget::headless},
        {"-H a copy of the console's terminal",
         console_choice(handle(8), ConsoleChoice::tty),
         -1,
         -1,
         {{8, tty}},
         2400,
         0,
         Expected{LineKind::serial_handle, 8, ""},
         ConsoleTarget::headless},
        {"--connect is a raw socket", connect("", 5000), -1, -1, {}, 2400, 0, Expected{LineKind::raw_socket, 40, ""}},
        {"--connect --telnet",
         connect("::1", 5000, true),
         -1,
         -1,
         {},
         2400,
         0,
         Expected{LineKind::telnet_socket, 40, ""}},
        // Local markers of the drop file with a line on the command line: remote, at the file's speed
        // or the nominal one.
        {"DOOR32 local with -H socket",
         handle(5),
         0,
         5,
         {{5, socket}},
         0,
         0xFF,
         Expected{LineKind::telnet_socket, 5, ""},
         ConsoleTarget::terminal,
         "",
         0,
         38400},
        {"DOOR32 local with --stdio",
         use_stdio(),
         0,
         -1,
         {},
         0,
         0xFF,
         Expected{LineKind::stdio, -1, ""},
         ConsoleTarget::headless,
         "",
         19200,
         19200},
        {"COM0: with --device",
         device("/dev/ttyUSB1"),
         -1,
         -1,
         {},
         0,
         0xFF,
         Expected{LineKind::serial_device, -1, "/dev/ttyUSB1"},
         ConsoleTarget::terminal,
         "",
         9600,
         9600},
        {"COM0 with --connect",
         connect("", 6000),
         -1,
         -1,
         {},
         0,
         0xFF,
         Expected{LineKind::raw_socket, 40, ""},
         ConsoleTarget::terminal,
         "",
         0,
         38400},
        {"DOOR32 local with -H -1 stays local", handle(-1), 0, -1, {}, 0, 0xFF, std::nullopt},
        {"remote drop file with -H -1",
         handle(-1),
         2,
         7,
         {{7, socket}},
         38400,
         0,
         std::nullopt,
         ConsoleTarget::terminal,
         "Unable to use the caller's line handle -1: it is not open."},
        {"--console none",
         console_choice(handle(5), ConsoleChoice::none),
         -1,
         -1,
         {{5, socket}},
         2400,
         0,
         Expected{LineKind::telnet_socket, 5, ""},
         ConsoleTarget::headless},
        {"--device",
         device("/dev/ttyUSB0"),
         -1,
         -1,
         {},
         2400,
         1,
         Expected{LineKind::serial_device, -1, "/dev/ttyUSB0"}},
        {"DOOR32 telnet handle", {}, 2, 7, {{7, socket}}, 38400, 0, Expected{LineKind::telnet_socket, 7, ""}},
        {"DOOR32 telnet handle that is not open",
         {},
         2,
         7,
         {{7, not_open}},
         38400,
         0,
         std::nullopt,
         ConsoleTarget::terminal,
         "Unable to use the caller's line handle 7 from DOOR32.SYS: it is not open."},
        {"DOOR32 2/-1 with --stdio",
         use_stdio(),
         2,
         -1,
         {},
         38400,
         0,
         Expected{LineKind::stdio, -1, ""},
         ConsoleTarget::headless},
        {"-H wins over a DOOR32 handle that is not open",
         handle(5),
         2,
         7,
         {{5, socket}, {7, not_open}},
         38400,
         0,
         Expected{LineKind::telnet_socket, 5, ""}},
        {"DOOR32 2/0 standard input",
         {},
         2,
         0,
         {{0, stream}},
         38400,
         0,
         Expected{LineKind::stdio, -1, ""},
         ConsoleTarget::headless},
        {"DOOR32 2/0 standard input that is a pty",
         {},
         2,
         0,
         {{0, tty}},
         38400,
         0,
         Expected{LineKind::stdio, -1, ""},
         ConsoleTarget::headless},
        {"DOOR32 telnet handle that is a pty", {}, 2, 6, {{6, tty}}, 38400, 0, Expected{LineKind::stdio, 6, ""}},
        {"DOOR32 serial handle 0 that is a tty stays a modem",
         {},
         1,
         0,
         {{0, tty}},
         19200,
         0,
         Expected{LineKind::serial_handle, 0, ""},
         ConsoleTarget::headless},
        {"DOOR32 serial handle", {}, 1, 3, {{3, tty}}, 19200, 0, Expected{LineKind::serial_handle, 3, ""}},
        {"DOOR32 serial with a port number, not a handle",
         {},
         1,
         2,
         {{2, not_open}},
         19200,
         0,
         Expected{LineKind::serial_device, -1, "/dev/ttyS0"}},
        {"DOOR32 local", {}, 0, 0, {}, 0, 0xFF, std::nullopt},
        {"DOOR.SYS COM2", {}, -1, -1, {}, 9600, 1, Expected{LineKind::serial_device, -1, "/dev/ttyS1"}},
        {"local session ignores -H", handle(9), -1, -1, {{9, not_open}}, 0, 0, std::nullopt},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The attached lines, examined handles and console targets are recorded on the simulated
        // machine. Without a reset for each row, the exact counts further down would include what
        // earlier rows left there.
        sim::reset();
        door_control = DoorControl{};
        door_control.bps = c.bps;
        door_control.port = c.port;
        // The command line and drop file values are reached through accessors and not through
        // door_control, so the fresh DoorControl above does not cover them. They are written for
        // each row, including the rows that leave them at their defaults.
        door_command_line() = c.command;
        dropfile_line().door32_comm_type = c.door32_comm;
        dropfile_line().door32_handle = c.door32_handle;
        dropfile_line().dropfile_stated_bps = c.stated_bps;
        sim::machine().line.handle_kinds = c.handles;
        // The console's own terminal is the same in each row: path /dev/pts/4, also open as
        // descriptor 8. A row that puts the caller on either must end up headless, while
        // /dev/ttyUSB0 or handle 6 leaves the console on the terminal.
        sim::machine().line.console_paths = {"/dev/pts/4"};
        sim::machine().line.console_descriptors = {8};
        // Stays -1 unless ProgramEnd is caught. A critical error here exits with 0, so 0 could not
        // serve as the mark for "still running".
        int exit_code = -1;
        try {
            // The line has to be chosen first, because the console target depends on it: a caller
            // on standard input and output, or on the console's own terminal, turns the console
            // headless. If this call ends the program, the console choice is not reached.
            serial_choose_line();
            door_choose_console_target();
        } catch (const sim::ProgramEnd& end) {
            exit_code = end.exit_code;
        }
        const auto& attached = sim::machine().line.attached;
        // A failed choice must leave nothing attached. The row ends here, so its target and its
        // speed are not compared; the terminal value in such rows only fills the position.
        if (!c.critical_reason.empty()) {
            EXPECT_EQ(exit_code, 0);
            // rfind with position 0 yields 0 only when the text starts with the given string. The
            // newline after the reason pins its end, so a longer message does not pass, while
            // output after that line is allowed.
            EXPECT_EQ(sim::machine().stdout_text.rfind("Critical Error [Portcullis]: " + c.critical_reason + "\n", 0),
                      0u)
                << sim::machine().stdout_text;
            EXPECT_TRUE(attached.empty());
            continue;
        }
        EXPECT_EQ(exit_code, -1);
        if (!c.line) {
            EXPECT_TRUE(attached.empty());
        } else {
            // These are ASSERTs because the at() below would throw on a missing port. A failure
            // leaves the whole test, so the later rows do not run.
            ASSERT_EQ(attached.size(), 1u);
            // The line is filed under the session's port number, even when that is 0xFF, as in the
            // COM0 rows that name a line on the command line.
            ASSERT_EQ(attached.count(c.port), 1u);
            const platform::LineSpec& spec = attached.at(c.port);
            EXPECT_EQ(spec.kind, c.line->kind);
            EXPECT_EQ(spec.descriptor, c.line->descriptor);
            EXPECT_EQ(spec.path, c.line->path);
            // The look the chooser took at a handle goes with the line, for its opening.
            if (spec.descriptor >= 0 && c.handles.count(spec.descriptor) != 0) {
                // For -H 5 on a socket, the spec must carry the kind socket. Lines with descriptor
                // -1 are left out, and so is the connected descriptor 40, which has no entry among
                // the row's handles.
                EXPECT_EQ(spec.handle.kind, c.handles.at(spec.descriptor));
            }
        }
        // One look at each handle serves the whole choice.
        std::map<int, int> looks;
        // Tallies the examined descriptors: a handle looked at twice counts 2 and fails. A handle
        // that was never looked at has no entry and passes.
        for (int descriptor : sim::machine().line.examined) ++looks[descriptor];
        for (const auto& [descriptor, count] : looks) EXPECT_EQ(count, 1) << "handle " << descriptor;
        // Comparing the whole list also checks that the target was set once, not merely that the
        // last value was right.
        EXPECT_EQ(sim::machine().video.targets_set, std::vector<ConsoleTarget>{c.target});
        EXPECT_EQ(door_control.bps, c.expected_bps != 0 ? c.expected_bps : c.bps);
    }
}

// Only the line choice runs here, and the message is checked in each place it goes: standard
// output, standard error and the log. An IPv6 address has to appear in brackets, since [::1]:7
// would otherwise run the port into the address.
TEST(SerialLineChoice, RefusedConnectionIsACriticalErrorNamingTheAddress) {
    const struct {
        CommandLine command;
        const char* reason;
    } cases[] = {
        {connect("", 5000), "Unable to connect to the caller's line at 127.0.0.1:5000: Connection refused"},
        {connect("::1", 7), "Unable to connect to the caller's line at [::1]:7: Connection refused"},
    };
    for (const auto& c : cases) {
        sim::reset();
        door_control = DoorControl{};
        // With bps 0 and port 0xFF the drop file says local, so it is the command line alone that
        // leads to the connection attempt.
        door_control.bps = 0;
        door_control.port = 0xFF;
        door_command_line() = c.command;
        dropfile_line().door32_comm_type = -1;
        dropfile_line().dropfile_stated_bps = 0;
        // Makes the simulated connection fail, in place of the descriptor a successful one would
        // give.
        sim::machine().line.connect_descriptor = -1;
        int exit_code = -1;
        try {
            serial_choose_line();
        } catch (const sim::ProgramEnd& end) {
            exit_code = end.exit_code;
        }
        EXPECT_EQ(exit_code, 0);
        const std::string line = std::string("Critical Error [Portcullis]: ") + c.reason + "\n";
        // Standard output gets a blank line after the message, while standard error gets the
        // message line alone.
        EXPECT_EQ(sim::machine().stdout_text, line + "\n");
        EXPECT_EQ(sim::machine().stderr_text, line);
        ASSERT_EQ(sim::machine().log_lines.size(), 1u);
        // The log entry carries the node number, 0 in a fresh DoorControl, and has no newline of
        // its own.
        EXPECT_EQ(sim::machine().log_lines[0], "node 0: Critical Error [Portcullis]: " + std::string(c.reason));
        EXPECT_TRUE(sim::machine().line.attached.empty());
    }
}

// The preset port and speed of an application decide the port the line is attached to, and whether
// a session whose drop file said bps 0 has a line at all, as serial_open will see them.
TEST(SerialLineChoice, PresetsDecideThePortAndWhetherThereIsALine) {
    sim::reset();
    door_control = DoorControl{};
    // An empty command line, so that the preset port is what decides the device. A line named here
    // would be chosen instead.
    door_command_line() = CommandLine{};
    dropfile_line().door32_comm_type = -1;
    serial_state().preset_port = 3;
    serial_state().preset_bps = 2400;
    door_control.bps = 0;
    serial_choose_line();
    EXPECT_TRUE(sim::machine().line.attached.empty());

    // The second choice runs on the same state without a reset. That works because the first
    // attached nothing, so what is found under port 3 comes from this call. Ports count from zero,
    // hence /dev/ttyS3.
    door_control.option_flags = door_option::preset_bps_always;
    serial_choose_line();
    ASSERT_EQ(sim::machine().line.attached.count(3), 1u);
    EXPECT_EQ(sim::machine().line.attached.at(3).path, "/dev/ttyS3");
}

// The internal method finds the port's own device by its settings (the address, COMn) unless a line
// was named: it learns which of the two the choice was. --uart chooses the internal method.
TEST(SerialLineChoice, InternalMethodLearnsWhetherTheLineWasNamed) {
    struct NamedCase {
        const char* name;
        CommandLine command;
        uint8_t port;
        LineKind named_kind;
        std::string named_path;
    };
    // The path equals the device that port 0 would get anyway. The row shows that a line counts as
    // named because the user named it, not because its path differs from the default.
    CommandLine uart_device = device("/dev/ttyS0");
    uart_device.uart = true;
    const std::vector<NamedCase> cases = {
        {"the drop file's COM2", {}, 1, LineKind::none, ""},
        {"--device", device("/dev/ttyUSB0"), 1, LineKind::serial_device, "/dev/ttyUSB0"},
        {"--device naming the port's own device", uart_device, 0, LineKind::serial_device, "/dev/ttyS0"},
        {"-H on a terminal", handle(6), 0, LineKind::serial_handle, ""},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        door_control = DoorControl{};
        door_control.bps = 9600;
        door_control.port = c.port;
        door_command_line() = c.command;
        dropfile_line().door32_comm_type = -1;
        // Set for each row, though only the -H row refers to handle 6.
        sim::machine().line.handle_kinds = {{6, HandleKind::tty}};
        serial_choose_line();
        // A line that came from the drop file's port is reported as LineKind::none, even though a
        // line was chosen. That is how the internal method tells that it may look for the port by
        // its own settings.
        const platform::LineSpec named = serial_named_line();
        EXPECT_EQ(named.kind, c.named_kind);
        EXPECT_EQ(named.path, c.named_path);
        // --uart sets no_fossil; the other rows must leave it at the 0 of a fresh DoorControl.
        EXPECT_EQ(door_control.no_fossil, c.command.uart ? 1 : 0);
    }
}

}  // namespace
