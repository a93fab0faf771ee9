// The door's command line: where the drop file is, which node, which line carries the caller, the console.
#include "door/base/command_line.hpp"

#include <charconv>
#include <climits>
#include <string>
#include <string_view>

#include "door/door.hpp"
#include "platform/console_service.hpp"
#include "platform/process.hpp"

namespace {

constexpr std::string_view usage_text =
    " [options]\n"
    "Runs the door for one caller; the BBS starts it with the caller's drop file and line.\n"
    "\n"
    "  -D PATH              the drop file itself, or a directory searched first for one\n"
    "  -N NODE              node number (wins over the TASK variable)\n"
    "  -H FD                the caller's line is the inherited descriptor FD\n"
    "  --stdio              the caller's line is standard input and output\n"
    "  --device PATH        serial device for the drop file's port\n"
    "  --raw                the line's socket carries no telnet protocol\n"
    "  --uart               drive the serial line with the door's own buffers (see README)\n"
    "  --connect [HOST:]PORT  connect to the BBS's TCP port for the caller (raw bytes)\n"
    "  --telnet             the --connect socket speaks telnet\n"
    "  -L                   local session at the console; no drop file needed\n"
    "  --console tty|socket:PATH|none\n"
    "                       where the sysop's console is drawn or served (default: on the\n"
    "                       door's terminal if it has one, and served on the node's socket)\n"
    "  --attach [NODE|PATH] watch a running node's console (Ctrl-] leaves it running)\n"
    "  --nodes              list the running nodes: caller, minutes left, time in\n"
    "  --charset cp437|utf8|auto\n"
    "                       the caller's character set (auto: asks the terminal on\n"
    "                       sockets and standard I/O; cp437 on serial devices)\n"
    "  --log FILE           session and error lines to FILE instead of the system log\n"
    "  -h, --help           show this help and end\n"
    "  --version            show the version and end\n"
    "\n"
    "Without -D the drop file is searched for in the current directory, then in the\n"
    "directories named by RA, QUICK, PCB and BBS.\n";

constexpr int node_maximum = INT16_MAX;

std::string program_name(int argc, char** argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == 0) return "door";
    std::string_view path = argv[0];
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return path.empty() ? std::string("door") : std::string(path);
}

std::string usage(const std::string& program) { return "Usage: " + program + std::string(usage_text); }

[[noreturn]] void reject(const std::string& program, const std::string& reason) {
    platform::process_write_stderr(program + ": " + reason + "\n" + usage(program));
    // A door that the BBS starts with a wrong command line never shows the caller anything; the log is
    // where the sysop finds out why.
    door_log("command line refused: %s", reason.c_str());
    platform::process_end(door_control.critical_errorlevel);
}

// A whole decimal number from 0 to `maximum`, nothing else around it.
bool read_count(std::string_view text, int maximum, int& value) {
    if (text.empty()) return false;
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (parsed < 0 || parsed > maximum) return false;
    value = parsed;
    return true;
}

enum class Flag {
    drop_file,
    node,
    handle,
    stdio,
    device,
    raw,
    uart,
    connect,
    telnet,
    log,
    local,
    console,
    charset,
    attach,
    nodes,
    help,
    version
};

struct FlagName {
    std::string_view name;
    Flag flag;
    bool takes_value;
    bool value_optional = false;  // the next argument is its value unless it is a flag
};

constexpr FlagName flag_names[] = {
    {"-D", Flag::drop_file, true},      {"-N", Flag::node, true},
    {"-H", Flag::handle, true},         {"--stdio", Flag::stdio, false},
    {"--device", Flag::device, true},   {"--raw", Flag::raw, false},
    {"--connect", Flag::connect, true}, {"--telnet", Flag::telnet, false},
    {"--log", Flag::log, true},         {"-L", Flag::local, false},
    {"--console", Flag::console, true}, {"-h", Flag::help, false},
    {"--help", Flag::help, false},      {"--version", Flag::version, false},
    {"--charset", Flag::charset, true}, {"--attach", Flag::attach, false, true},
    {"--nodes", Flag::nodes, false},    {"--uart", Flag::uart, false},
};

constexpr std::string_view socket_prefix = "socket:";

// Splits one argument into its flag and, when written in the same argument, its value: "--device=PATH",
// "-DPATH" or "-D=PATH" (as BBS command-line templates write them).
const FlagName* find_flag(std::string_view argument, std::string_view& attached, bool& has_attached) {
    has_attached = false;
    if (argument.starts_with("--")) {
        const size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        for (const FlagName& candidate : flag_names) {
            if (candidate.name != name) continue;
            if (equals != std::string_view::npos) {
                attached = argument.substr(equals + 1);
                has_attached = true;
            }
            return &candidate;
        }
        return nullptr;
    }
    if (argument.size() < 2 || argument[0] != '-') return nullptr;
    for (const FlagName& candidate : flag_names) {
        if (candidate.name.size() != 2 || candidate.name != argument.substr(0, 2)) continue;
        if (argument.size() > 2) {
            if (!candidate.takes_value) return nullptr;  // "-Lx" is no flag of ours
            attached = argument.substr(2);
            if (attached.starts_with('=')) attached.remove_prefix(1);
            has_attached = true;
        }
        return &candidate;
    }
    return nullptr;
}

// -H's value: a descriptor number, or what BBSes write for "no socket" in a sysop's local logon: -1, or
// the same as an unsigned 32-bit number (4294967295) and anything else above the descriptor range. Those
// give -1, which no descriptor is.
bool read_handle(std::string_view text, int& handle) {
    if (text == "-1") {
        handle = -1;
        return true;
    }
    if (read_count(text, INT_MAX, handle)) return true;
    if (text.empty() || text.size() > 10 || text[0] == '-') return false;
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > UINT32_MAX) return false;
    handle = -1;
    return true;
}

// --connect's value: PORT, HOST:PORT or [IPv6]:PORT.
bool read_connect_address(std::string_view text, std::string& host, int& port) {
    std::string_view port_text = text;
    host.clear();
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = std::string(text.substr(1, close - 1));
        port_text = text.substr(close + 2);
        if (host.empty()) return false;
    } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
        if (host.empty() || host.find(':') != std::string::npos) return false;
    }
    return read_count(port_text, 65535, port) && port > 0;
}

}  // namespace

void door_parse_command_line(int argc, char** argv) {
    const std::string program = program_name(argc, argv);
    CommandLine parsed;
    bool drop_file_given = false;

    for (int index = 1; index < argc && argv != nullptr; ++index) {
        if (argv[index] == nullptr) break;
        const std::string_view argument = argv[index];

        std::string_view value;
        bool has_attached = false;
        const FlagName* flag = find_flag(argument, value, has_attached);
        if (flag == nullptr) {
            if (argument.starts_with('-')) reject(program, "unknown flag '" + std::string(argument) + "'");
            reject(program, "unexpected argument '" + std::string(argument) + "'");
        }
        const std::string name(flag->name);
        if (flag->value_optional) {
            if (!has_attached && index + 1 < argc && argv[index + 1] != nullptr && argv[index + 1][0] != '-')
                value = argv[++index];
        } else if (flag->takes_value && !has_attached) {
            if (index + 1 >= argc || argv[index + 1] == nullptr) reject(program, name + " needs a value");
            value = argv[++index];
        } else if (!flag->takes_value && has_attached) {
            reject(program, name + " takes no value");
        }

        switch (flag->flag) {
            case Flag::drop_file:
                if (value.empty()) reject(program, "-D needs a path");
                parsed.dropfile = value;
                drop_file_given = true;
                break;
            case Flag::node:
                if (!read_count(value, node_maximum, parsed.node))
                    reject(program, "-N needs a node number from 0 to " + std::to_string(node_maximum) + ", not '" +
                                        std::string(value) + "'");
                break;
            case Flag::handle:
                if (!read_handle(value, parsed.handle))
                    reject(program, "-H needs a descriptor number, not '" + std::string(value) + "'");
                parsed.handle_given = true;
                break;
            case Flag::stdio:
                parsed.use_stdio = true;
                break;
            case Flag::device:
                if (value.empty()) reject(program, "--device needs a path");
                parsed.device = value;
                break;
            case Flag::raw:
                parsed.raw = true;
                break;
            case Flag::uart:
                parsed.uart = true;
                break;
            case Flag::connect:
                if (!read_connect_address(value, parsed.connect_host, parsed.connect_port))
                    reject(program,
                           "--connect needs [HOST:]PORT with a port from 1 to 65535, not '" + std::string(value) + "'");
                break;
            case Flag::telnet:
                parsed.telnet = true;
                break;
            case Flag::log:
                if (value.empty()) reject(program, "--log needs a file");
                parsed.log_file = value;
                break;
            case Flag::local:
                parsed.local = true;
                break;
            case Flag::console:
                if (value == "tty")
                    parsed.console = ConsoleChoice::tty;
                else if (value == "none")
                    parsed.console = ConsoleChoice::none;
                else if (value.starts_with(socket_prefix) && value.size() > socket_prefix.size()) {
                    parsed.console = ConsoleChoice::socket;
                    parsed.console_socket = value.substr(socket_prefix.size());
                } else
                    reject(program, "--console takes tty, socket:PATH or none, not '" + std::string(value) + "'");
                break;
            case Flag::attach:
                platform::process_end(platform::console_attach(std::string(value)));
            case Flag::nodes:
                platform::process_end(platform::console_list_nodes());
            case Flag::charset:
                if (value == "cp437")
                    parsed.charset = CharsetChoice::cp437;
                else if (value == "utf8")
                    parsed.charset = CharsetChoice::utf8;
                else if (value == "auto")
                    parsed.charset = CharsetChoice::automatic;
                else
                    reject(program, "--charset takes cp437, utf8 or auto, not '" + std::string(value) + "'");
                break;
            case Flag::help:
                platform::process_write_stdout(usage(program));
                platform::process_end(0);
            case Flag::version:
                platform::process_write_stdout(program + " (Portcullis) " PORTCULLIS_VERSION "\n");
                platform::process_end(0);
        }
    }

    // Each of these names the caller's line; two of them at once cannot both be meant.
    const int line_choices =
        parsed.handle_given + parsed.use_stdio + !parsed.device.empty() + (parsed.connect_port > 0);
    if (line_choices > 1) reject(program, "choose one of -H, --stdio, --device and --connect");
    if (parsed.local && line_choices > 0)
        reject(program, "-L is a session without a line; drop -H, --stdio, --device and --connect");
    if (parsed.raw && parsed.telnet) reject(program, "choose one of --raw and --telnet");
    if (parsed.local && drop_file_given) reject(program, "-L needs no drop file; drop -D");
    // The internal driver runs serial devices; standard streams and sockets are never one.
    if (parsed.uart && parsed.use_stdio) reject(program, "--uart drives a serial device; drop --stdio");
    if (parsed.uart && parsed.connect_port > 0) reject(program, "--uart drives a serial device; drop --connect");
    if (parsed.uart && parsed.local) reject(program, "-L is a session without a line; drop --uart");

    door_command_line = parsed;
}
