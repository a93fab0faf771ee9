// The sysop's wall commands, run from a shell in the door's directory instead of a visit: the wall
// listed, an entry removed, an entry's colour codes taken out. A change takes the node lock as a visit
// does, so it never meets a caller's save, and replaces scrawl.dat in one step as a visit's save does:
// a reader, or a kill half-way, finds the old wall or the new one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/wall.hpp"
#include "door/door.hpp"

namespace {

// Exit statuses, as a command-line tool gives them.
constexpr int status_done = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

// How long a change waits for a caller's visit to end before it gives up, unless --wait says otherwise:
// enough for a caller who is on the way out, short enough for a shell.
constexpr int default_wait_seconds = 5;
constexpr int longest_wait_seconds = 3600;
constexpr auto retry_interval = std::chrono::milliseconds(100);

// What the lock file says while a command holds it. No visit writes 0 (a visit on node 0 writes 1), so a
// caller who comes in meanwhile reads "in use on node 0" for the moment the change takes.
constexpr std::string_view admin_lock_text = "0";

// The characters the door's output reads as colour codes in a wall line: a colour description between
// two backquotes (to the end of the line when the second is missing), and the attribute escape followed
// by one attribute byte. They are the runtime's settings, which the wall leaves as they are.
constexpr char colour_delimiter = '`';
constexpr char attribute_escape = '@';

constexpr int entry_count = wall_line_count / 2;

enum class Command : uint8_t { list, remove, strip_colours };

struct Request {
    Command command = Command::list;
    int entry = 0;  // 1 (the top of the wall, the oldest) to 10 (the newest)
    int wait_seconds = default_wait_seconds;
};

void print_error(const std::string& text) { (void)std::fprintf(stderr, "scrawl: %s\n", text.c_str()); }

void print_usage() {
    (void)std::fprintf(
        stderr,
        "usage: scrawl --list\n"
        "       scrawl --remove N [--wait SECONDS]\n"
        "       scrawl --strip-colours N [--wait SECONDS]\n"
        "Run in the door's directory. N is the entry's number in --list, 1 (top, oldest) to %d (newest).\n"
        "A change waits up to %d seconds (--wait) for a caller in the wall to leave.\n",
        entry_count, default_wait_seconds);
}

bool is_command(std::string_view argument) {
    for (std::string_view name : {"--list", "--remove", "--strip-colours"})
        if (argument == name || (argument.starts_with(name) && argument.substr(name.size()).starts_with("=")))
            return true;
    return false;
}

// A whole decimal number from low to high, or nothing.
std::optional<int> number_in(std::string_view text, int low, int high) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// The request, or the reason it is refused.
struct Parsed {
    std::optional<Request> request;
    std::string refusal;
};

Parsed parse(int argc, char** argv) {
    Request request;
    bool command_seen = false;
    bool wait_given = false;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        std::string_view flag = argument;
        std::optional<std::string_view> value;
        if (const size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
            flag = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const bool takes_value = flag == "--remove" || flag == "--strip-colours" || flag == "--wait";
        if (takes_value && !value) {
            if (index + 1 >= argc) return {std::nullopt, std::string(flag) + " needs a number"};
            value = argv[++index];
        }
        if (flag == "--list" || flag == "--remove" || flag == "--strip-colours") {
            if (command_seen) return {std::nullopt, "one command at a time"};
            command_seen = true;
            if (flag == "--list") {
                if (value) return {std::nullopt, "--list takes no value"};
                request.command = Command::list;
                continue;
            }
            request.command = flag == "--remove" ? Command::remove : Command::strip_colours;
            const std::optional<int> entry = number_in(*value, 1, entry_count);
            if (!entry)
                return {std::nullopt, std::string(flag) + " takes an entry from 1 to " + std::to_string(entry_count) +
                                          ", not '" + std::string(*value) + "'"};
            request.entry = *entry;
        } else if (flag == "--wait") {
            const std::optional<int> seconds = number_in(*value, 0, longest_wait_seconds);
            if (!seconds)
                return {std::nullopt, "--wait takes seconds from 0 to " + std::to_string(longest_wait_seconds) +
                                          ", not '" + std::string(*value) + "'"};
            request.wait_seconds = *seconds;
            wait_given = true;
        } else {
            return {std::nullopt, "'" + std::string(argument) + "' does not go with the wall commands"};
        }
    }
    if (request.command == Command::list && wait_given)
        return {std::nullopt, "--wait goes with --remove and --strip-colours"};
    return {request, {}};
}

// A wall line's text, without its line end.
std::string_view text_of(const WallLine& line) {
    std::string_view held(line.data(), ::strnlen(line.data(), line.size()));
    if (held.ends_with('\n')) held.remove_suffix(held.ends_with("\r\n") ? 2 : 1);
    return held;
}

// Gives the line new text and keeps its line end, so that the file keeps its line ends slot by slot.
void set_text(WallLine& line, std::string_view text) {
    std::string_view held(line.data(), ::strnlen(line.data(), line.size()));
    std::string kept(text.substr(0, size_t(wall_text_length)));
    if (held.ends_with("\r\n"))
        kept += "\r\n";
    else if (held.ends_with('\n'))
        kept += '\n';
    line.fill('\0');
    std::memcpy(line.data(), kept.data(), kept.size());
}

// The text as the sysop's terminal can show it: printable ASCII as it is, every other byte (controls,
// code page 437) as \xNN, a backslash doubled.
std::string shown(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", unsigned(c));
            out += code;
        }
    }
    return out;
}

// The text as the wall shows it: the colour codes taken out, exactly as the door's output reads them.
std::string without_colour_codes(std::string_view text) {
    std::string kept;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == colour_delimiter) {
            const size_t close = text.find(colour_delimiter, at + 1);
            if (close == std::string_view::npos) break;
            at = close;
        } else if (text[at] == attribute_escape) {
            ++at;
        } else {
            kept += text[at];
        }
    }
    return kept;
}

// The wall read into wall_state.lines; false (with the sysop told why) when it cannot be read.
bool read_wall() {
    std::optional<std::string> text = door_file_read(wall_data_file);
    if (!text) {
        if (door_file_exists(wall_data_file))
            print_error(wall_file_path(wall_data_file) + " cannot be read (" + wall_read_failure(wall_data_file) +
                        "); it was left as it is");
        else
            print_error("there is no wall in " + wall_directory() + " (no " + wall_data_file +
                        "); run the command in the door's directory");
        return false;
    }
    wall_parse(*text);
    return true;
}

int list_wall() {
    if (!read_wall()) return status_failed;
    std::printf("%s, from the top (oldest) to the bottom (newest):\n", wall_file_path(wall_data_file).c_str());
    for (size_t entry = 0; entry < size_t(entry_count); ++entry) {
        const std::string_view name = text_of(wall_state().lines[2 * entry]);
        const std::string_view message = text_of(wall_state().lines[2 * entry + 1]);
        if (name.empty() && message.empty()) {
            std::printf("%2d  (empty)\n", int(entry) + 1);
            continue;
        }
        std::printf("%2d  %s\n    %s\n", int(entry) + 1, shown(name).c_str(), shown(message).c_str());
    }
    return status_done;
}

// The node lock, held until the end of the command.
class AdminLock {
  public:
    explicit AdminLock(int wait_seconds) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
        for (;;) {
            attempt = door_lock_take(wall_lock_file, admin_lock_text);
            if (attempt.outcome != DoorLockOutcome::held || std::chrono::steady_clock::now() >= give_up) break;
            std::this_thread::sleep_for(retry_interval);
        }
    }
    ~AdminLock() {
        if (attempt.outcome == DoorLockOutcome::taken) door_lock_release(attempt.descriptor, wall_lock_file);
    }
    AdminLock(const AdminLock&) = delete;
    AdminLock& operator=(const AdminLock&) = delete;
    const DoorLock& result() const { return attempt; }

  private:
    DoorLock attempt;
};

int change_wall(const Request& request) {
    AdminLock lock(request.wait_seconds);
    const DoorLock& held = lock.result();
    if (held.outcome == DoorLockOutcome::held) {
        print_error("a caller is in the wall on node " + (held.holder.empty() ? "?" : held.holder) + " (waited " +
                    std::to_string(request.wait_seconds) + " s); nothing was changed. Try again once they have left.");
        return status_failed;
    }
    if (held.outcome == DoorLockOutcome::unavailable) {
        print_error("the wall in " + wall_directory() + " cannot be locked: " + held.reason + "; nothing was changed");
        return status_failed;
    }
    if (!held.reason.empty()) print_error(held.reason);
    // While the lock is held no save can be under way: what a killed save left beside the files goes.
    const std::string wall_files[] = {wall_data_file, wall_lock_file};
    door_file_discard_leftovers_each(wall_files, 2);
    if (!read_wall()) return status_failed;

    auto& lines = wall_state().lines;
    const size_t entry = size_t(request.entry - 1);
    if (text_of(lines[2 * entry]).empty() && text_of(lines[2 * entry + 1]).empty()) {
        print_error("entry " + std::to_string(request.entry) + " is empty; nothing was changed");
        return status_failed;
    }
    std::string done;
    if (request.command == Command::remove) {
        // The older entries move down one place into the gap, which leaves the empty slot at the top,
        // where the next new entry pushes it off the wall.
        for (size_t k = entry; k > 0; --k) {
            set_text(lines[2 * k], std::string(text_of(lines[2 * k - 2])));
            set_text(lines[2 * k + 1], std::string(text_of(lines[2 * k - 1])));
        }
        set_text(lines[0], "");
        set_text(lines[1], "");
        done = "entry " + std::to_string(request.entry) + " removed; the entries above it moved down one place";
    } else {
        const std::string name = without_colour_codes(text_of(lines[2 * entry]));
        const std::string message = without_colour_codes(text_of(lines[2 * entry + 1]));
        if (name == text_of(lines[2 * entry]) && message == text_of(lines[2 * entry + 1])) {
            std::printf("entry %d has no colour codes; the wall is unchanged\n", request.entry);
            return status_done;
        }
        set_text(lines[2 * entry], name);
        set_text(lines[2 * entry + 1], message);
        done = "colour codes taken out of entry " + std::to_string(request.entry);
    }
    const DoorFileWrite saved = door_file_replace(wall_data_file, wall_file_text());
    if (!saved) {
        print_error("the wall in " + wall_directory() + " could not be saved: " + saved.reason +
                    "; the old wall is in place");
        return status_failed;
    }
    std::printf("%s\n", done.c_str());
    return status_done;
}

}  // namespace

std::optional<int> wall_admin_run(int argc, char** argv) {
    bool named = false;
    for (int index = 1; index < argc && !named; ++index) named = is_command(argv[index]);
    if (!named) return std::nullopt;
    const Parsed parsed = parse(argc, argv);
    if (!parsed.request) {
        print_error(parsed.refusal);
        print_usage();
        return status_usage;
    }
    if (parsed.request->command == Command::list) return list_wall();
    return change_wall(*parsed.request);
}
