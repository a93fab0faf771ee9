// The watcher's side of the served console: `--attach` draws a running node's console on the sysop's
// terminal with the door's own screen code and sends the sysop's keys in; `--nodes` lists the nodes that
// serve a console.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <tuple>
#include <vector>

#include "platform/console_service.hpp"
#include "platform/keyboard.hpp"
#include "platform/posix/console_places.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/posix/directory_listing.hpp"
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
// How long a listing, or the choice of the node to attach to, waits for all doors' descriptions at once.
constexpr int describe_limit_ms = 700;
// How long a connection is tried again while the door's queue of connections is full.
constexpr long long connect_limit_ms = 200;
constexpr useconds_t connect_retry_us = 20'000;
constexpr uint8_t notice_attribute = 0x70;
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

// What trying a node's socket found: a door that took the connection, nothing serving there (a socket
// left by a killed door), a door that takes no connections now (stopped, or out of descriptors), or a
// failure.
enum class Reach { connected, dead, busy, failed };

struct Connection {
    linux_platform::Descriptor socket;
    Reach reach = Reach::failed;
    int error = 0;
};

// Connects to a node's socket without ever blocking on the door: a door whose queue of connections is
// full is tried again for a short while, then counted as busy.
Connection connect_to(const std::string& path) {
    Connection result;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        result.error = ENAMETOOLONG;
        return result;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const long long deadline = monotonic_ms() + connect_limit_ms;
    while (true) {
        linux_platform::Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.valid()) {
            result.error = errno;
            return result;
        }
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // From here the watcher's reads wait in poll() with their own limits.
            ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) & ~O_NONBLOCK);
            result.socket = std::move(socket);
            result.reach = Reach::connected;
            return result;
        }
        result.error = errno;
        if (errno == ECONNREFUSED || errno == ENOENT) {
            result.reach = Reach::dead;
            return result;
        }
        if (errno != EAGAIN && errno != EINPROGRESS && errno != EINTR) return result;
        result.reach = Reach::busy;
        if (monotonic_ms() >= deadline) return result;
        ::usleep(connect_retry_us);
    }
}

// Who serves a connected socket: the process's user and its number, from the kernel.
std::optional<ucred> peer_of(int socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return std::nullopt;
    return peer;
}

// A door is trusted when its process runs as this user, or, for root, as the user whose place it serves
// in: whatever else serves a socket in such a place is never sent a hello, let alone the sysop's keys.
std::string distrust(int socket, uid_t place_owner) {
    const std::optional<ucred> peer = peer_of(socket);
    if (!peer) return std::string("cannot tell who serves it: ") + std::strerror(errno);
    if (peer->uid == ::geteuid() || (::geteuid() == 0 && peer->uid == place_owner)) return {};
    return "it is served by uid " + std::to_string(peer->uid) + ", not by the place's own user";
}

std::string user_name(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
    return std::to_string(uid);
}

// The door's working directory (its door directory), as the system shows it to this user.
std::string directory_of(pid_t pid) {
    char path[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0) return "?";
    return std::string(path, size_t(length));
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

// A node socket found in a place, with the user of the place.
struct Candidate {
    std::string path;
    uid_t place_owner = 0;
    int node = 0;
    std::string door_name;
    bool spare = false;
};

// Every node socket in the places watchers look, in the order of the places (a place's own sockets in
// the order of their names); of one door only when `door_name` is given.
std::vector<Candidate> node_sockets(const std::vector<linux_platform::ConsolePlace>& places,
                                    std::string_view door_name) {
    std::vector<Candidate> found;
    for (const linux_platform::ConsolePlace& place : places) {
        std::vector<Candidate> here;
        linux_platform::DirectoryListing listing(place.path.c_str());
        if (!listing.is_open()) continue;
        while (const dirent* entry = listing.next()) {
            const std::optional<linux_platform::SocketName> name =
                linux_platform::console_read_socket_name(entry->d_name);
            if (!name || (!door_name.empty() && name->door_name != door_name)) continue;
            here.push_back({place.path + "/" + entry->d_name, place.owner, name->node, name->door_name, name->spare});
        }
        // By door and node, the node's own name before those of doors serving beside it.
        std::sort(here.begin(), here.end(), [](const Candidate& a, const Candidate& b) {
            return std::tie(a.door_name, a.node, a.spare, a.path) < std::tie(b.door_name, b.node, b.spare, b.path);
        });
        found.insert(found.end(), here.begin(), here.end());
    }
    return found;
}

// A socket nobody serves any more is taken away when it is in this user's own place and this user's.
void remove_dead_socket(const Candidate& candidate) {
    if (candidate.place_owner != ::geteuid()) return;
    struct stat status {};
    if (::lstat(candidate.path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid())
        ::unlink(candidate.path.c_str());
}

// What asking one node's door for its description found.
struct Probe {
    Candidate candidate;
    enum class Outcome {
        pending,
        described,
        refused,
        silent,
        dead,
        busy,
        untrusted,
        failed
    } outcome = Outcome::pending;
    linux_platform::Descriptor socket;
    std::string input;
    bool answered = false;
    std::string text;  // the refusal, the distrust or the failure
    std::optional<protocol::Description> description;
    ucred peer{};
};

void read_probe(Probe& probe) {
    while (probe.outcome == Probe::Outcome::pending) {
        size_t used = 0;
        if (!probe.answered) {
            protocol::Answer answer;
            const protocol::Read read = protocol::decode_answer(probe.input, answer, used);
            if (read == protocol::Read::need_more) return;
            if (read == protocol::Read::malformed) {
                probe.outcome = Probe::Outcome::failed;
                probe.text = "that socket is no door's console";
                return;
            }
            probe.input.erase(0, used);
            if (!answer.accepted) {
                probe.outcome = Probe::Outcome::refused;
                probe.text = answer.text.empty() ? "the door refused to be asked" : answer.text;
                return;
            }
            probe.answered = true;
            continue;
        }
        protocol::Frame frame;
        const protocol::Read read = protocol::decode_frame(probe.input, frame, used);
        if (read == protocol::Read::need_more) return;
        probe.description = read == protocol::Read::done ? protocol::read_description(frame) : std::nullopt;
        probe.outcome = probe.description ? Probe::Outcome::described : Probe::Outcome::failed;
        if (!probe.description) probe.text = "the door sent no description";
    }
}

// Asks every door at once and waits for their answers together, for a short time in all: a door that
// is stopped or wedged costs the listing that time once, however many there are.
std::vector<Probe> probe_all(const std::vector<Candidate>& candidates) {
    std::vector<Probe> probes;
    for (const Candidate& candidate : candidates) {
        Probe probe;
        probe.candidate = candidate;
        Connection connection = connect_to(candidate.path);
        if (connection.reach == Reach::dead) {
            remove_dead_socket(candidate);
            continue;
        }
        if (connection.reach != Reach::connected) {
            probe.outcome = connection.reach == Reach::busy ? Probe::Outcome::busy : Probe::Outcome::failed;
            probe.text = connection.reach == Reach::busy ? "the door takes no connections (stopped?)"
                                                         : std::string(std::strerror(connection.error));
            probes.push_back(std::move(probe));
            continue;
        }
        probe.socket = std::move(connection.socket);
        if (std::string why = distrust(probe.socket.get(), candidate.place_owner); !why.empty()) {
            probe.outcome = Probe::Outcome::untrusted;
            probe.text = why;
            probe.socket.reset();
        } else {
            probe.peer = *peer_of(probe.socket.get());
            const std::string hello = protocol::encode_hello(protocol::Purpose::describe);
            if (::send(probe.socket.get(), hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                ssize_t(hello.size())) {
                probe.outcome = Probe::Outcome::silent;
                probe.text = "the door took no hello";
            }
        }
        probes.push_back(std::move(probe));
    }
    const long long deadline = monotonic_ms() + describe_limit_ms;
    while (true) {
        std::vector<pollfd> waiting;
        std::vector<Probe*> owners;
        for (Probe& probe : probes) {
            if (probe.outcome != Probe::Outcome::pending) continue;
            waiting.push_back({probe.socket.get(), POLLIN, 0});
            owners.push_back(&probe);
        }
        const long long left = deadline - monotonic_ms();
        if (waiting.empty() || left <= 0) break;
        const int polled = ::poll(waiting.data(), waiting.size(), int(left));
        if (polled < 0 && errno != EINTR) break;
        for (size_t index = 0; index < waiting.size(); ++index) {
            if (waiting[index].revents == 0) continue;
            Probe& probe = *owners[index];
            char bytes[1024];
            const ssize_t got = ::recv(probe.socket.get(), bytes, sizeof bytes, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                probe.outcome = Probe::Outcome::failed;
                probe.text = "the door closed the connection without an answer";
                continue;
            }
            probe.input.append(bytes, size_t(got));
            read_probe(probe);
        }
    }
    for (Probe& probe : probes) {
        if (probe.outcome != Probe::Outcome::pending) continue;
        probe.outcome = Probe::Outcome::silent;
        probe.text = "the door does not answer (stopped or wedged?)";
    }
    for (Probe& probe : probes) probe.socket.reset();
    return probes;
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

// The places to look in: this user's own, or, for root, those of the user named.
std::optional<std::vector<linux_platform::ConsolePlace>> places_for(const std::string& user, bool all) {
    if (user.empty()) return linux_platform::console_watch_places(std::nullopt, all);
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    std::optional<uid_t> uid;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        uid = found->pw_uid;
    if (!uid) {
        say("no user named '" + user + "'");
        return std::nullopt;
    }
    if (*uid != ::geteuid() && ::geteuid() != 0) {
        say("only root watches another user's doors");
        return std::nullopt;
    }
    return linux_platform::console_watch_places(uid, false);
}

// A socket chosen to attach to, and the user whose place it is in (whose door root may trust).
struct Chosen {
    std::string path;
    uid_t place_owner = 0;
};

// The owner of the directory a socket named by its path is in.
uid_t owner_of_directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) return ::geteuid();
    return status.st_uid;
}

void tell_skipped(const std::vector<Probe>& probes) {
    for (const Probe& probe : probes)
        if (probe.outcome == Probe::Outcome::untrusted) say("passed over " + probe.candidate.path + ": " + probe.text);
}

std::string listed_paths(const std::vector<const Probe*>& probes) {
    std::string text;
    for (const Probe* probe : probes) text += "\n  " + probe->candidate.path;
    return text;
}

// Which socket `--attach` means: a path as given, a node of this door, or the one node running. A node
// is only ever one door: two live doors on it are named, and the sysop attaches by path.
std::optional<Chosen> choose_socket(const std::string& target, const std::string& user) {
    const std::string door_name = linux_platform::console_door_name();
    if (target.find('/') != std::string::npos) return Chosen{target, owner_of_directory(target)};
    std::optional<int> node;
    if (!target.empty()) {
        node = read_node(target);
        if (!node) {
            say("--attach takes a node number or a socket's path, not '" + target + "'");
            return std::nullopt;
        }
    }
    const std::optional<std::vector<linux_platform::ConsolePlace>> places = places_for(user, false);
    if (!places) return std::nullopt;
    std::vector<Candidate> candidates;
    for (const Candidate& candidate : node_sockets(*places, door_name))
        if (!node || candidate.node == *node) candidates.push_back(candidate);
    const std::vector<Probe> probes = probe_all(candidates);
    tell_skipped(probes);
    std::vector<const Probe*> live, silent, refusing;
    for (const Probe& probe : probes) {
        if (probe.outcome == Probe::Outcome::described) live.push_back(&probe);
        if (probe.outcome == Probe::Outcome::silent || probe.outcome == Probe::Outcome::busy) silent.push_back(&probe);
        if (probe.outcome == Probe::Outcome::refused || probe.outcome == Probe::Outcome::failed)
            refusing.push_back(&probe);
    }
    const std::string what = node ? "node " + target : std::string("a node of ") + door_name;
    if (live.size() == 1) return Chosen{live.front()->candidate.path, live.front()->candidate.place_owner};
    if (live.size() > 1) {
        if (node) {
            say("node " + target + " has " + std::to_string(live.size()) +
                " doors serving a console; name one by its socket's path:" + listed_paths(live));
        } else {
            say("several nodes are running; name one (" + door_name + " --nodes lists them)");
        }
        return std::nullopt;
    }
    if (!refusing.empty()) {
        say("cannot watch " + what + ": " + refusing.front()->text + listed_paths(refusing));
    } else if (!silent.empty()) {
        say(what + " does not answer: " + silent.front()->text + listed_paths(silent));
    } else if (node) {
        say("node " + target + " serves no console of " + door_name + " here");
    } else {
        say("no node of " + door_name + " is running");
    }
    return std::nullopt;
}

// Rows of the node's screen a terminal this high cannot show, beside the row that says so: the top ones
// go, so that the status line at the bottom stays in sight.
int rows_left_out() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_row >= protocol::rows) return 0;
    return std::min<int>(protocol::rows - size.ws_row + 1, protocol::rows - 1);
}

// The screen the door sent, in this program's own cell memory, drawn there by the door's own code. On a
// terminal of fewer rows than the node's screen, the first row says so and the rows under it are the
// node's last ones.
void show(const protocol::Snapshot& snapshot) {
    uint8_t* cells = platform::video_page_cells(0);
    const int left_out = rows_left_out();
    protocol::Cursor cursor = snapshot.cursor;
    if (left_out == 0) {
        std::memcpy(cells, snapshot.cells.data(), snapshot.cells.size());
    } else {
        constexpr size_t row_bytes = size_t(protocol::columns) * 2;
        std::memcpy(cells + row_bytes, snapshot.cells.data() + size_t(left_out) * row_bytes,
                    snapshot.cells.size() - size_t(left_out) * row_bytes);
        std::fill(cells + row_bytes * size_t(protocol::rows - left_out + 1), cells + snapshot.cells.size(), 0);
        char notice[protocol::columns + 1];
        // A notice longer than the row is cut to it.
        const int length = std::snprintf(notice, sizeof notice,
                                         " This terminal is %d rows high: rows 1-%d of the node's %d are not shown.",
                                         protocol::rows - left_out + 1, left_out, protocol::rows);
        const int shown = std::clamp(length, 0, protocol::columns);
        for (int column = 0; column < protocol::columns; ++column) {
            const char glyph = column < shown ? notice[column] : ' ';
            cells[size_t(column) * 2] = uint8_t(glyph);
            cells[size_t(column) * 2 + 1] = notice_attribute;
        }
        if (cursor.row < left_out) {
            cursor.visible = false;
        } else {
            cursor.row = uint8_t(cursor.row - left_out + 1);
        }
    }
    uint8_t start_line = 0, end_line = 0;
    platform::video_get_cursor_shape(start_line, end_line);
    start_line = uint8_t(cursor.visible ? start_line & ~cursor_hide_bit : start_line | cursor_hide_bit);
    platform::video_set_cursor_shape(start_line, end_line);
    platform::video_set_cursor(0, cursor.row, cursor.column);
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
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::optional<linux_platform::SocketName> read = linux_platform::console_read_socket_name(name);
    return read ? "node " + std::to_string(read->node) : name;
}

}  // namespace

namespace platform {

int console_attach(const std::string& target, const std::string& user) {
    const std::optional<Chosen> chosen = choose_socket(target, user);
    if (!chosen) return exit_failure;
    const std::string* path = &chosen->path;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        say("--attach draws the console on a terminal; standard input and output are none");
        return exit_failure;
    }
    Connection connection = connect_to(*path);
    if (connection.reach != Reach::connected) {
        say("nothing serves a console at " + *path + ": " +
            (connection.reach == Reach::busy ? std::string("the door takes no connections (stopped?)")
                                             : std::string(std::strerror(connection.error))));
        return exit_failure;
    }
    const linux_platform::Descriptor socket = std::move(connection.socket);
    if (std::string why = distrust(socket.get(), chosen->place_owner); !why.empty()) {
        say("will not watch " + *path + ": " + why);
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

int console_list_nodes(bool all) {
    const std::vector<Probe> probes =
        probe_all(node_sockets(linux_platform::console_watch_places(std::nullopt, all), {}));
    std::string table = "NODE  DOOR          CALLER                               LEFT      IN  USER\n";
    for (const Probe& probe : probes) {
        char line[512];
        if (probe.outcome != Probe::Outcome::described) {
            std::snprintf(line, sizeof line, "%4d  %-12s  ? %s\n", probe.candidate.node,
                          probe.candidate.door_name.c_str(), probe.text.c_str());
        } else {
            const protocol::Description& description = *probe.description;
            const std::string caller = utf8_of_cp437(description.caller);
            std::snprintf(line, sizeof line, "%4u  %-12s  %-35s  %4d min  %6s  %s\n", unsigned(description.node),
                          description.door_name.c_str(), caller.c_str(), int(description.minutes_left),
                          hours_and_minutes(description.seconds_in).c_str(), user_name(probe.peer.uid).c_str());
            table += line;
            std::snprintf(line, sizeof line, "      in %s\n", directory_of(probe.peer.pid).c_str());
        }
        table += line;
        table += "      at " + probe.candidate.path + "\n";
    }
    if (probes.empty()) {
        platform::process_write_stdout("No node serves its console.\n");
        return 0;
    }
    platform::process_write_stdout(table);
    // Each line of the hint fits a terminal of 80 columns, whatever the program's name.
    const std::string door_name = linux_platform::console_door_name();
    const std::string hint = "Watch one with: " + door_name + " --attach NODE (" + std::string(detach_key_name) +
                             " leaves it running),\nor, on a node with two doors: " + door_name + " --attach SOCKET\n";
    platform::process_write_stdout(hint);
    return 0;
}

}  // namespace platform
