// The door's command line: where the drop file is, which node, which line carries the caller, the console.
#include "door/base/command_line.hpp"
#include "door/base/door_program.hpp"

#include <cctype>
#include <charconv>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/base/door_control.hpp"
#include "door/base/errorlevels.hpp"
#include "door/base/session_log.hpp"
#include "door/session/session.hpp"
#include "platform/console_service.hpp"
#include "platform/process.hpp"

namespace {

constexpr std::string_view usage_text =
    "Runs the door for one caller; the BBS starts it with the caller's drop file and line.\n"
    "\n"
    "  -D PATH              the drop file itself, or a directory searched first for one\n"
    "  -N NODE              node number (wins over the TASK variable)\n"
    "  -H FD                the caller's line is the inherited descriptor FD\n"
    "  --stdio              the caller's line is standard input and output\n"
    "  --device PATH        serial device for the drop file's port\n"
    "  --raw                the line's socket carries no telnet protocol\n"
    "  --uart               drive the serial line with the runtime's own buffers\n"
    "  --connect [HOST:]PORT  connect to the BBS's TCP port for the caller (raw bytes)\n"
    "  --telnet             the --connect socket speaks telnet\n"
    "  -L                   local session at the console; no drop file needed\n"
    "  --console tty|socket:PATH|none\n"
    "                       where the sysop's console is drawn or served (default: on the\n"
    "                       door's terminal if it has one, and served on the node's socket)\n"
    "  --attach [NODE|PATH] watch a running node's console (Ctrl-] leaves it running)\n"
    "  --user NAME          with --attach, as root: a node of that user's doors\n"
    "  --nodes              list the running nodes: caller, minutes left, time in,\n"
    "                       user, door directory and socket\n"
    "  --all                with --nodes, as root: every user's nodes\n"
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

// The door's own flags, one line each, in the layout of the runtime's.
std::string door_flags_text(const DoorProgram& door) {
    constexpr size_t help_column = 23;
    std::string text;
    for (const DoorFlag& flag : door.flags) {
        std::string line = std::string("  ") + flag.name;
        if (flag.value_name != nullptr) line += std::string(" ") + flag.value_name;
        if (line.size() + 1 > help_column) {
            line += "\n";
            line.append(help_column, ' ');
        } else {
            line.append(help_column - line.size(), ' ');
        }
        text += line + (flag.help != nullptr ? flag.help : "") + "\n";
    }
    return text;
}

// The usage: the door's help and flags first when it named them, then the runtime's options.
std::string usage(const std::string& program, const DoorProgram* door) {
    std::string text = "Usage: " + program + " [options]\n";
    if (door != nullptr && door->help != nullptr) {
        text += door->help;
        if (!text.ends_with('\n')) text += '\n';
        text += '\n';
    }
    if (door != nullptr && !door->flags.empty())
        text += "Options of " + program + ":\n" + door_flags_text(*door) + "\nOptions of the runtime:\n";
    return text + std::string(usage_text);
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

constexpr std::string_view socket_prefix = "socket:";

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

// One parse in progress: the program's name for refusals and the record being filled. The record reaches
// door_command_line only once the whole line is accepted, so that a refused line leaves nothing half taken.
struct Parse {
    std::string program;
    CommandLine parsed;
    bool drop_file_given = false;
    const DoorProgram* door = nullptr;  // the door's own flags, version and help; null when it has none
    struct Watch {
        enum Action { attach, list } action = attach;
        std::string target;
    };
    std::optional<Watch> watch;  // --attach or --nodes, which run instead of a session
    std::string watch_user;      // --user
    bool watch_all = false;      // --all
};

[[noreturn]] void reject(const Parse& parse, const std::string& reason) {
    platform::process_write_stderr(parse.program + ": " + reason + "\n" + usage(parse.program, parse.door));
    // A door that the BBS starts with a wrong command line never shows the caller anything; the log is
    // where the sysop finds out why.
    door_log("command line refused: %s", reason.c_str());
    platform::process_end(command_line_refused);
}

// Whether a flag has a value: never, always (in the same argument or the next one), or only when the next
// argument is no flag, so that "--attach -N 3" watches the default node rather than one named "-N".
enum class ValueRule { none, required, optional };

using OptionHandler = void (*)(Parse& parse, std::string_view value);

struct Option {
    std::string_view name;
    ValueRule value;
    OptionHandler handle;
};

// The caller's line and the session's files: each flag checks its own value.

void take_drop_file(Parse& parse, std::string_view value) {
    if (value.empty()) reject(parse, "-D needs a path");
    parse.parsed.dropfile = value;
    parse.drop_file_given = true;
}

void take_node(Parse& parse, std::string_view value) {
    if (!read_count(value, node_maximum, parse.parsed.node))
        reject(parse, "-N needs a node number from 0 to " + std::to_string(node_maximum) + ", not '" +
                          std::string(value) + "'");
}

void take_handle(Parse& parse, std::string_view value) {
    if (!read_handle(value, parse.parsed.handle))
        reject(parse, "-H needs a descriptor number, not '" + std::string(value) + "'");
    parse.parsed.handle_given = true;
}

void take_device(Parse& parse, std::string_view value) {
    if (value.empty()) reject(parse, "--device needs a path");
    parse.parsed.device = value;
}

void take_connect(Parse& parse, std::string_view value) {
    if (!read_connect_address(value, parse.parsed.connect_host, parse.parsed.connect_port))
        reject(parse, "--connect needs [HOST:]PORT with a port from 1 to 65535, not '" + std::string(value) + "'");
}

void take_log(Parse& parse, std::string_view value) {
    if (value.empty()) reject(parse, "--log needs a file");
    parse.parsed.log_file = value;
}

// A switch: the flag alone sets its field.
template <bool CommandLine::*field>
void take_switch(Parse& parse, std::string_view /*value*/) {
    parse.parsed.*field = true;
}

// Choices among named words; the words are matched exactly, as the usage writes them.

void take_console(Parse& parse, std::string_view value) {
    if (value == "tty") {
        parse.parsed.console = ConsoleChoice::tty;
    } else if (value == "none") {
        parse.parsed.console = ConsoleChoice::none;
    } else if (value.starts_with(socket_prefix) && value.size() > socket_prefix.size()) {
        parse.parsed.console = ConsoleChoice::socket;
        parse.parsed.console_socket = value.substr(socket_prefix.size());
    } else {
        reject(parse, "--console takes tty, socket:PATH or none, not '" + std::string(value) + "'");
    }
}

void take_charset(Parse& parse, std::string_view value) {
    struct Word {
        std::string_view word;
        CharsetChoice choice;
    };
    constexpr Word words[] = {
        {"cp437", CharsetChoice::cp437}, {"utf8", CharsetChoice::utf8}, {"auto", CharsetChoice::automatic}};
    for (const Word& candidate : words) {
        if (candidate.word != value) continue;
        parse.parsed.charset = candidate.choice;
        return;
    }
    reject(parse, "--charset takes cp437, utf8 or auto, not '" + std::string(value) + "'");
}

// Flags that answer at once and end the program: whatever comes after them on the line is never read, so
// that "--help" works even on a line the door would refuse.

[[noreturn]] void show_help(Parse& parse, std::string_view /*value*/) {
    platform::process_write_stdout(usage(parse.program, parse.door));
    platform::process_end(0);
}

[[noreturn]] void show_version(Parse& parse, std::string_view /*value*/) {
    if (parse.door != nullptr && parse.door->version != nullptr)
        platform::process_write_stdout(parse.program + " " + parse.door->version +
                                       " (Portcullis " PORTCULLIS_VERSION ")\n");
    else
        platform::process_write_stdout(parse.program + " (Portcullis) " PORTCULLIS_VERSION "\n");
    platform::process_end(0);
}

// Watching: run once the whole line is read, since --user and --all may follow.
void attach_console(Parse& parse, std::string_view value) {
    parse.watch = Parse::Watch{Parse::Watch::attach, std::string(value)};
}
void list_nodes(Parse& parse, std::string_view /*value*/) { parse.watch = Parse::Watch{Parse::Watch::list, {}}; }
void take_user(Parse& parse, std::string_view value) {
    if (value.empty()) reject(parse, "--user needs a user's name");
    parse.watch_user = value;
}
void take_all(Parse& parse, std::string_view /*value*/) { parse.watch_all = true; }

[[noreturn]] void run_watch(const Parse& parse) {
    if (parse.watch->action == Parse::Watch::list) {
        if (!parse.watch_user.empty()) reject(parse, "--user goes with --attach; --nodes --all lists every user's");
        platform::process_end(platform::console_list_nodes(parse.watch_all));
    }
    if (parse.watch_all) reject(parse, "--all goes with --nodes; --attach NODE --user NAME watches a user's node");
    platform::process_end(platform::console_attach(parse.watch->target, parse.watch_user));
}

constexpr Option options[] = {
    {"-D", ValueRule::required, take_drop_file},
    {"-N", ValueRule::required, take_node},
    {"-H", ValueRule::required, take_handle},
    {"--stdio", ValueRule::none, take_switch<&CommandLine::use_stdio>},
    {"--device", ValueRule::required, take_device},
    {"--raw", ValueRule::none, take_switch<&CommandLine::raw>},
    {"--connect", ValueRule::required, take_connect},
    {"--telnet", ValueRule::none, take_switch<&CommandLine::telnet>},
    {"--log", ValueRule::required, take_log},
    {"-L", ValueRule::none, take_switch<&CommandLine::local>},
    {"--console", ValueRule::required, take_console},
    {"-h", ValueRule::none, show_help},
    {"--help", ValueRule::none, show_help},
    {"--version", ValueRule::none, show_version},
    {"--charset", ValueRule::required, take_charset},
    {"--attach", ValueRule::optional, attach_console},
    {"--nodes", ValueRule::none, list_nodes},
    {"--user", ValueRule::required, take_user},
    {"--all", ValueRule::none, take_all},
    {"--uart", ValueRule::none, take_switch<&CommandLine::uart>},
};

// How one argument names a flag: not at all, or by its name alone, or with its value in the same
// argument: "--device=PATH", "-DPATH" or "-D=PATH" (as BBS command-line templates write them).
struct NameMatch {
    bool matched = false;
    std::optional<std::string_view> attached;
};

NameMatch match_name(std::string_view argument, std::string_view name, ValueRule value) {
    if (name.starts_with("--")) {
        if (!argument.starts_with(name)) return {};
        if (argument.size() == name.size()) return {true, std::nullopt};
        if (argument[name.size()] != '=') return {};
        return {true, argument.substr(name.size() + 1)};
    }
    if (name.size() != 2 || argument.size() < 2 || argument.substr(0, 2) != name) return {};
    if (argument.size() == 2) return {true, std::nullopt};
    if (value != ValueRule::required) return {};  // "-Lx" is no flag of ours
    std::string_view attached = argument.substr(2);
    if (attached.starts_with('=')) attached.remove_prefix(1);
    return {true, attached};
}

// An argument taken apart: the runtime's option or the door's flag it names, and the value written in
// the same argument, if any.
struct FoundOption {
    const Option* option = nullptr;
    const DoorFlag* door_flag = nullptr;
    std::optional<std::string_view> attached;

    bool found() const { return option != nullptr || door_flag != nullptr; }
    ValueRule value() const {
        if (option != nullptr) return option->value;
        return door_flag->value_name != nullptr ? ValueRule::required : ValueRule::none;
    }
    std::string name() const { return option != nullptr ? std::string(option->name) : std::string(door_flag->name); }
};

// The runtime's options come first, so that no door flag can take one of them over.
FoundOption find_option(const Parse& parse, std::string_view argument) {
    if (argument.size() < 2 || argument[0] != '-') return {};
    for (const Option& candidate : options) {
        const NameMatch match = match_name(argument, candidate.name, candidate.value);
        if (match.matched) return {&candidate, nullptr, match.attached};
    }
    if (parse.door == nullptr) return {};
    for (const DoorFlag& candidate : parse.door->flags) {
        const ValueRule rule = candidate.value_name != nullptr ? ValueRule::required : ValueRule::none;
        const NameMatch match = match_name(argument, candidate.name, rule);
        if (match.matched) return {nullptr, &candidate, match.attached};
    }
    return {};
}

// A door flag must be one the parser can tell apart: "--word" or "-x", and none of the runtime's.
void refuse_bad_door_flags(const Parse& parse) {
    if (parse.door == nullptr) return;
    for (const DoorFlag& flag : parse.door->flags) {
        const std::string_view name = flag.name != nullptr ? flag.name : "";
        const auto is_word_start = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        const bool well_formed = (name.starts_with("--") && name.size() > 2 && is_word_start(name[2]) &&
                                  name.find('=') == std::string_view::npos) ||
                                 (name.size() == 2 && name[0] == '-' && is_word_start(name[1]));
        if (!well_formed || flag.handle == nullptr)
            reject(parse,
                   "the door's flag '" + std::string(name) + "' needs a name of the form --word or -x and a handler");
        for (const Option& own : options)
            if (own.name == name) reject(parse, "the door's flag " + std::string(name) + " is one of the runtime's");
    }
}

[[noreturn]] void refuse_argument(const Parse& parse, std::string_view argument) {
    if (argument.starts_with('-')) reject(parse, "unknown flag '" + std::string(argument) + "'");
    reject(parse, "unexpected argument '" + std::string(argument) + "'");
}

// The flag's value as its rule allows: the one written in the same argument, else the next argument
// (moving `index` past it), else none.
std::string_view take_value(const Parse& parse, const FoundOption& found, int argc, char** argv, int& index) {
    const std::string name = found.name();
    const bool next_exists = index + 1 < argc && argv[index + 1] != nullptr;
    switch (found.value()) {
        case ValueRule::none:
            if (found.attached) reject(parse, name + " takes no value");
            return {};
        case ValueRule::required:
            if (found.attached) return *found.attached;
            if (!next_exists) reject(parse, name + " needs a value");
            return argv[++index];
        case ValueRule::optional:
            if (found.attached) return *found.attached;
            if (next_exists && argv[index + 1][0] != '-') return argv[++index];
            return {};
    }
    return {};
}

// Rules between flags, checked once the whole line is read, so that the order the BBS writes them in
// does not matter.
void refuse_conflicts(const Parse& parse) {
    const CommandLine& parsed = parse.parsed;
    // Each of these names the caller's line; two of them at once cannot both be meant.
    const int line_choices =
        parsed.handle_given + parsed.use_stdio + !parsed.device.empty() + (parsed.connect_port > 0);
    if (line_choices > 1) reject(parse, "choose one of -H, --stdio, --device and --connect");
    if (parsed.local && line_choices > 0)
        reject(parse, "-L is a session without a line; drop -H, --stdio, --device and --connect");
    if (parsed.raw && parsed.telnet) reject(parse, "choose one of --raw and --telnet");
    if (parsed.local && parse.drop_file_given) reject(parse, "-L needs no drop file; drop -D");
    // The internal driver runs serial devices; standard streams and sockets are never one.
    if (parsed.uart && parsed.use_stdio) reject(parse, "--uart drives a serial device; drop --stdio");
    if (parsed.uart && parsed.connect_port > 0) reject(parse, "--uart drives a serial device; drop --connect");
    if (parsed.uart && parsed.local) reject(parse, "-L is a session without a line; drop --uart");
}

}  // namespace

namespace {

void parse_line(int argc, char** argv, const DoorProgram* door) {
    Parse parse;
    parse.program = program_name(argc, argv);
    parse.door = door;
    refuse_bad_door_flags(parse);
    // The door's flags reach their handlers only once the whole line is accepted, so that a refused
    // line leaves the door's state as untouched as the runtime's.
    struct DoorFlagUse {
        const DoorFlag* flag;
        std::string_view value;
    };
    std::vector<DoorFlagUse> door_flags_used;
    for (int index = 1; index < argc && argv != nullptr; ++index) {
        if (argv[index] == nullptr) break;
        const std::string_view argument = argv[index];
        const FoundOption found = find_option(parse, argument);
        if (!found.found()) refuse_argument(parse, argument);
        const std::string_view value = take_value(parse, found, argc, argv, index);
        if (found.option != nullptr)
            found.option->handle(parse, value);
        else
            door_flags_used.push_back({found.door_flag, value});
    }
    if (parse.watch) run_watch(parse);
    if (!parse.watch_user.empty() || parse.watch_all) reject(parse, "--user and --all go with --attach and --nodes");
    refuse_conflicts(parse);
    for (const DoorFlagUse& use : door_flags_used) {
        const std::string reason = use.flag->handle(use.value);
        if (!reason.empty()) reject(parse, std::string(use.flag->name) + ": " + reason);
    }
    door_command_line() = parse.parsed;
}

}  // namespace

void door_parse_command_line(int argc, char** argv) { parse_line(argc, argv, nullptr); }

void door_parse_command_line(int argc, char** argv, const DoorProgram& program) { parse_line(argc, argv, &program); }
