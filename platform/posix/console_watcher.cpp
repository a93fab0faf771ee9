// The watcher's side of the served console: `--attach` draws a running node's console on the sysop's
// terminal with the door's own screen code and sends the sysop's keys in; `--nodes` lists the nodes that
// serve a console.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_service.hpp"
#include "platform/keyboard.hpp"
#include "platform/posix/console_places.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"
#include "platform/shared/console_protocol.hpp"
#include "platform/shared/cp437.hpp"
#include "platform/video.hpp"

namespace protocol = platform::console_protocol;

namespace {

// Ctrl-] leaves the watcher and the session running: no sysop key of the runtime, and the key that
// leaves a telnet client, so sysops know it.
constexpr uint8_t detach_character = 0x1D;
constexpr std::string_view detach_key_name = "Ctrl-]";
// How long a door may take to answer a hello. A door answers between two of its waits, which are
// never long; a door that does not answer in this time is wedged.
constexpr int answer_limit_ms = 5000;
constexpr uint8_t cursor_hide_bit = 0x20;
constexpr int exit_failure = 1;

long long monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

void say(const std::string& text) {
    platform::process_write_stderr(linux_platform::console_door_name() + ": " + text + "\n");
}

std::optional<int> read_node(std::string_view text) {
    int node = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), node);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || node < 0) return std::nullopt;
    return node;
}

// Connects to a node's socket; an invalid descriptor when nothing serves there.
linux_platform::Descriptor connect_to(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return {};
    }
    linux_platform::Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    return socket;
}

bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

// Reads more from the socket into `input`, waiting at most until `deadline_ms`. False at the end of the
// stream, on a failure or when the time is up.
bool receive_more(int socket, std::string& input, long long deadline_ms) {
    while (true) {
        const long long left = deadline_ms - monotonic_ms();
        if (left <= 0) return false;
        pollfd ready{socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        char bytes[4096];
        const ssize_t got = ::recv(socket, bytes, sizeof bytes, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        input.append(bytes, size_t(got));
        return true;
    }
}

// The handshake: our hello, the door's answer. A refusal's reason is told the sysop.
struct Greeting {
    bool accepted = false;
    std::string reason;  // why not, when not accepted
};

Greeting greet(int socket, protocol::Purpose purpose, std::string& input) {
    // A door that refuses the peer at once may close before the hello is through; its answer is still
    // there to read.
    send_all(socket, protocol::encode_hello(purpose));
    const long long deadline = monotonic_ms() + answer_limit_ms;
    while (true) {
        protocol::Answer answer;
        size_t used = 0;
        const protocol::Read read = protocol::decode_answer(input, answer, used);
        if (read == protocol::Read::malformed) return {false, "that socket is no door's console"};
        if (read == protocol::Read::done) {
            input.erase(0, used);
            if (!answer.accepted) return {false, answer.text.empty() ? "the door refused to be watched" : answer.text};
            if (answer.version != protocol::version)
                return {false, "the door speaks console protocol version " + std::to_string(answer.version) +
                                   " and this watcher version " + std::to_string(protocol::version)};
            return {true, {}};
        }
        if (!receive_more(socket, input, deadline)) return {false, "the door did not answer"};
    }
}

// The next whole frame from `input`, read from the socket until one is there.
std::optional<protocol::Frame> next_frame(int socket, std::string& input, long long deadline_ms) {
    while (true) {
        protocol::Frame frame;
        size_t used = 0;
        const protocol::Read read = protocol::decode_frame(input, frame, used);
        if (read == protocol::Read::malformed) return std::nullopt;
        if (read == protocol::Read::done) {
            input.erase(0, used);
            return frame;
        }
        if (!receive_more(socket, input, deadline_ms)) return std::nullopt;
    }
}

// Every node socket in the places watchers look, as (directory, file name) paths.
std::vector<std::string> node_sockets(std::string_view door_name) {
    std::vector<std::string> found;
    for (const std::string& directory : linux_platform::console_watch_directories()) {
        DIR* listing = ::opendir(directory.c_str());
        if (listing == nullptr) continue;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (!name.ends_with(".sock") || name.find("-node") == std::string_view::npos) continue;
            if (!door_name.empty() && !name.starts_with(std::string(door_name) + "-node")) continue;
            found.push_back(directory + "/" + std::string(name));
        }
        ::closedir(listing);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<protocol::Description> ask_description(const std::string& path, std::string& refusal) {
    linux_platform::Descriptor socket = connect_to(path);
    if (!socket.valid()) return std::nullopt;  // nothing serves there: a door that was killed
    std::string input;
    const Greeting greeting = greet(socket.get(), protocol::Purpose::describe, input);
    if (!greeting.accepted) {
        refusal = greeting.reason;
        return std::nullopt;
    }
    const std::optional<protocol::Frame> frame = next_frame(socket.get(), input, monotonic_ms() + answer_limit_ms);
    if (!frame) return std::nullopt;
    return protocol::read_description(*frame);
}

std::string utf8_of_cp437(std::string_view text) {
    std::string out;
    for (const char byte : text) {
        const char32_t glyph = platform::cp437_glyphs[uint8_t(byte)];
        if (glyph < 0x20) {
            out.push_back('?');
        } else if (glyph < 0x80) {
            out.push_back(char(glyph));
        } else if (glyph < 0x800) {
            out.push_back(char(0xC0 | (glyph >> 6)));
            out.push_back(char(0x80 | (glyph & 0x3F)));
        } else {
            out.push_back(char(0xE0 | (glyph >> 12)));
            out.push_back(char(0x80 | ((glyph >> 6) & 0x3F)));
            out.push_back(char(0x80 | (glyph & 0x3F)));
        }
    }
    return out;
}

std::string hours_and_minutes(uint32_t seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", unsigned(seconds / 3600), unsigned(seconds / 60 % 60));
    return text;
}

// Which socket `--attach` means: a path as given, a node of this door, or the one node running.
std::optional<std::string> choose_socket(const std::string& target) {
    const std::string door_name = linux_platform::console_door_name();
    if (target.find('/') != std::string::npos) return target;
    if (!target.empty()) {
        const std::optional<int> node = read_node(target);
        if (!node) {
            say("--attach takes a node number or a socket's path, not '" + target + "'");
            return std::nullopt;
        }
        const std::string name = linux_platform::console_socket_name(door_name, *node);
        for (const std::string& path : node_sockets(door_name))
            if (path.ends_with("/" + name)) return path;
        say("node " + target + " serves no console of " + door_name + " here");
        return std::nullopt;
    }
    std::vector<std::string> running;
    for (const std::string& path : node_sockets(door_name))
        if (connect_to(path).valid()) running.push_back(path);
    if (running.size() == 1) return running.front();
    if (running.empty()) {
        say("no node of " + door_name + " is running");
    } else {
        say("several nodes are running; name one (" + door_name + " --nodes lists them)");
    }
    return std::nullopt;
}

// The screen the door sent, in this program's own cell memory, drawn there by the door's own code.
void show(const protocol::Snapshot& snapshot) {
    std::memcpy(platform::video_page_cells(0), snapshot.cells.data(), snapshot.cells.size());
    uint8_t start_line = 0, end_line = 0;
    platform::video_get_cursor_shape(start_line, end_line);
    start_line = uint8_t(snapshot.cursor.visible ? start_line & ~cursor_hide_bit : start_line | cursor_hide_bit);
    platform::video_set_cursor_shape(start_line, end_line);
    platform::video_set_cursor(0, snapshot.cursor.row, snapshot.cursor.column);
    platform::video_flush();
}

enum class Ending { detached, door_ended, door_vanished, protocol_broken, terminal_gone, told_to_end };

struct WatchResult {
    Ending ending = Ending::detached;
    std::optional<uint8_t> errorlevel;
};

WatchResult watch(int socket, std::string& input, protocol::Snapshot& snapshot) {
    while (true) {
        // Keys first: the sysop's keys go in as typed, the detach key stays here.
        std::string keys;
        while (platform::keyboard_key_waiting()) {
            const uint16_t key = platform::keyboard_read_key();
            if ((key & 0xFF) == detach_character) return {Ending::detached, {}};
            protocol::append_key(keys, key);
        }
        if (!keys.empty() && !send_all(socket, keys)) return {Ending::door_vanished, {}};
        if (platform::process_termination_requested()) return {Ending::told_to_end, {}};

        const int terminal = linux_platform::console_input_fd();
        if (terminal < 0) return {Ending::terminal_gone, {}};
        std::array<pollfd, 3> fds{};
        nfds_t count = 0;
        fds[count++] = {socket, POLLIN, 0};
        fds[count++] = {terminal, POLLIN, 0};
        if (const int wake = linux_platform::signal_wake_fd(); wake >= 0) fds[count++] = {wake, POLLIN, 0};
        const int polled = ::poll(fds.data(), count, linux_platform::console_key_wait_ms());
        if (polled < 0 && errno != EINTR) return {Ending::terminal_gone, {}};
        if (polled <= 0 || (fds[0].revents == 0)) continue;

        char bytes[8192];
        const ssize_t got = ::recv(socket, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return {Ending::door_vanished, {}};
        input.append(bytes, size_t(got));
        bool changed = false;
        while (true) {
            protocol::Frame frame;
            size_t used = 0;
            const protocol::Read read = protocol::decode_frame(input, frame, used);
            if (read == protocol::Read::need_more) break;
            if (read == protocol::Read::malformed) return {Ending::protocol_broken, {}};
            input.erase(0, used);
            if (const std::optional<protocol::End> end = protocol::read_end(frame)) {
                show(snapshot);
                WatchResult result{Ending::door_ended, {}};
                if (end->errorlevel_known) result.errorlevel = end->errorlevel;
                return result;
            }
            if (frame.type == uint8_t(protocol::DoorFrame::bell)) {
                show(snapshot);  // the bell sounds after what was drawn before it
                changed = false;
                platform::video_bell();
                continue;
            }
            // Frames of kinds this watcher does not know are passed over, so that a later door may send more.
            if (protocol::apply_frame(snapshot, frame)) changed = true;
        }
        if (changed) show(snapshot);
    }
}

std::string node_label(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t node = name.rfind("-node");
    if (node == std::string::npos || !name.ends_with(".sock")) return name;
    return "node " + name.substr(node + 5, name.size() - node - 5 - 5);
}

}  // namespace

namespace platform {

int console_attach(const std::string& target) {
    const std::optional<std::string> path = choose_socket(target);
    if (!path) return exit_failure;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        say("--attach draws the console on a terminal; standard input and output are none");
        return exit_failure;
    }
    linux_platform::Descriptor socket = connect_to(*path);
    if (!socket.valid()) {
        say("nothing serves a console at " + *path + ": " + std::strerror(errno));
        return exit_failure;
    }
    std::string input;
    const Greeting greeting = greet(socket.get(), protocol::Purpose::attach, input);
    if (!greeting.accepted) {
        say("cannot watch " + node_label(*path) + ": " + greeting.reason);
        return exit_failure;
    }
    protocol::Snapshot snapshot;
    const std::optional<protocol::Frame> first = next_frame(socket.get(), input, monotonic_ms() + answer_limit_ms);
    if (!first || first->type != uint8_t(protocol::DoorFrame::screen) || !protocol::apply_frame(snapshot, *first)) {
        say("the door at " + *path + " sent no screen");
        return exit_failure;
    }

    video_set_target(ConsoleTarget::terminal);
    show(snapshot);
    const WatchResult result = watch(socket.get(), input, snapshot);
    linux_platform::console_restore_terminal();

    const std::string node = node_label(*path);
    switch (result.ending) {
        case Ending::detached:
            platform::process_write_stdout("Detached from " + node + "; its session goes on.\n");
            return 0;
        case Ending::door_ended:
            platform::process_write_stdout(
                "The door on " + node + " has ended" +
                (result.errorlevel ? " with errorlevel " + std::to_string(*result.errorlevel) : std::string()) + ".\n");
            return 0;
        case Ending::door_vanished:
            say("the door on " + node + " went away without saying why (killed?)");
            return exit_failure;
        case Ending::protocol_broken:
            say("the door on " + node + " sent something this watcher cannot read");
            return exit_failure;
        case Ending::terminal_gone:
        case Ending::told_to_end:
            return exit_failure;
    }
    return exit_failure;
}

int console_list_nodes() {
    std::string table = "NODE  DOOR          CALLER                               LEFT      IN\n";
    int listed = 0;
    for (const std::string& path : node_sockets({})) {
        std::string refusal;
        const std::optional<protocol::Description> description = ask_description(path, refusal);
        char line[256];
        if (!description) {
            if (refusal.empty()) continue;  // a socket left by a door that was killed
            std::snprintf(line, sizeof line, "%-4s  %s: %s\n", "?", path.c_str(), refusal.c_str());
        } else {
            const std::string caller = utf8_of_cp437(description->caller);
            std::snprintf(line, sizeof line, "%4u  %-12.12s  %-35s  %4d min  %6s\n", unsigned(description->node),
                          description->door_name.c_str(), caller.c_str(), int(description->minutes_left),
                          hours_and_minutes(description->seconds_in).c_str());
        }
        table += line;
        ++listed;
    }
    if (listed == 0) {
        platform::process_write_stdout("No node serves its console.\n");
        return 0;
    }
    platform::process_write_stdout(table);
    std::string hint = "Watch one with: " + linux_platform::console_door_name() + " --attach NODE (" +
                       std::string(detach_key_name) + " leaves it running)\n";
    platform::process_write_stdout(hint);
    return 0;
}

}  // namespace platform
