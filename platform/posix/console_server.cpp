// The served console: the door offers its cell memory and cursor on a Unix-domain socket to watchers
// of its own user (or root), sends each of them the whole screen once and then only what changed, and
// takes their keys as the sysop's local keys. Nobody attached costs nothing: the listening socket only
// joins the door's one poll(), and every flush point returns at once. The watchers' sockets sit in one
// epoll set, so that the door's poll() takes the same two descriptors however many are attached, and
// a look for their keys is one call that names only the sockets with something to read.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/console_service.hpp"
#include "platform/posix/console_places.hpp"
#include "platform/posix/descriptor.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/shared/console_protocol.hpp"
#include "platform/shared/lasting.hpp"
#include "platform/video.hpp"

namespace protocol = platform::console_protocol;

namespace {

// Greeted watchers a node takes at once, and connections that have not said hello yet: these hold no
// watcher's slot, and are closed when they stay silent past the greeting limit or when a newer one
// needs the room (a watcher greets as it connects).
constexpr int most_watchers = linux_platform::console_server_most_watchers;
constexpr int most_greeting = linux_platform::console_server_most_descriptors - 1 - most_watchers;
constexpr long long greeting_limit_ms = 1500;
constexpr int listen_backlog = 8;
constexpr mode_t socket_mode = 0600;
// Each watcher's socket holds about this much unsent (the kernel doubles it for its own books): a few
// whole screens, so a watcher that stops reading holds little of the door's memory.
constexpr int watcher_send_buffer_bytes = 16 * 1024;
// A watcher whose socket has taken nothing for this long, while the door had more for it, has stopped
// reading (a suspended or wedged terminal): it is dropped so that it holds nothing of the door's.
constexpr long long stalled_watcher_limit_ms = 5000;
// The last screen and the reason for the end go out to every watcher within this time at most, so
// the door's end is never held up by a watcher.
constexpr int farewell_limit_ms = 250;
constexpr uint8_t cursor_hide_bit = 0x20;

long long monotonic_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

struct Watcher {
    linux_platform::Descriptor socket;
    bool attached = false;           // the handshake is done and the screen was sent
    bool leaving = false;            // dropped once what it still has to get is sent (an answer, a refusal)
    bool gone = false;               // dropped: removed at the next sweep
    bool wants_room = false;         // its socket is watched for room as well as for input
    std::string input;               // bytes received and not yet a whole message
    std::string output;              // bytes for the watcher that its socket has not taken yet
    long long stalled_since_ms = 0;  // when its socket last refused to take more; 0 while it takes
    long long connected_ms = 0;      // when it was accepted
    // The console as this watcher was last sent it, kept only while that differs from what every
    // watcher in step was sent (the server's `sent`): from its attach, or while its socket lags, until
    // a flush has brought it up to date.
    std::unique_ptr<protocol::Snapshot> own;
};

// Not greeted yet, and not on its way out.
bool awaiting_hello(const Watcher& watcher) { return !watcher.attached && !watcher.leaving && !watcher.gone; }

struct Server {
    linux_platform::Descriptor listener;
    // The epoll set of the watchers' sockets: each for input, and for room while it holds bytes unsent.
    linux_platform::Descriptor events;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    pid_t owner = 0;  // the process that made the socket: only it removes it (not a forked child)
    int node = 0;
    platform::ConsoleDescriber describer = nullptr;
    std::vector<std::unique_ptr<Watcher>> watchers;
    // The console as the last flush sent it to every watcher in step: its changes are encoded once and
    // the same bytes go to each of them.
    protocol::Snapshot sent;
    // Room for the screen a watcher gets on attaching, encoded there and then offered to its socket.
    std::string attach_bytes;
    std::optional<uint8_t> exit_code;
    bool ended = false;
};

struct ServerState {
    // The node's served console once it is set up; it lives to the program's end.
    Server* server = nullptr;
};

ServerState& server_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<ServerState> state;
    return state.get();
}

const uint8_t* current_cells() { return platform::video_page_cells(platform::video_get_mode().page); }

protocol::Cursor current_cursor() {
    const uint8_t page = platform::video_get_mode().page;
    uint8_t row = 0, column = 0, start_line = 0, end_line = 0;
    platform::video_get_cursor(page, row, column);
    platform::video_get_cursor_shape(start_line, end_line);
    const bool visible = (start_line & cursor_hide_bit) == 0 && row < protocol::rows && column < protocol::columns;
    return {row, column, visible};
}

void drop(Watcher& watcher) {
    // Taken out of the set before it is closed: a child forked meanwhile may still hold the socket,
    // and the set would go on reporting it.
    if (watcher.socket.valid() && server_state().server->events.valid())
        ::epoll_ctl(server_state().server->events.get(), EPOLL_CTL_DEL, watcher.socket.get(), nullptr);
    watcher.socket.reset();
    watcher.gone = true;
}

// The set watches a socket for room only while the watcher has bytes its socket did not take, so that
// a watcher that reads what it is sent never wakes the door.
void want_room(Watcher& watcher, bool wanted) {
    if (watcher.gone || watcher.wants_room == wanted) return;
    epoll_event interest{};
    interest.events = uint32_t(EPOLLIN) | (wanted ? uint32_t(EPOLLOUT) : 0U);
    interest.data.fd = watcher.socket.get();
    if (::epoll_ctl(server_state().server->events.get(), EPOLL_CTL_MOD, watcher.socket.get(), &interest) != 0) {
        drop(watcher);  // a socket the door could no longer hear from or send to
        return;
    }
    watcher.wants_room = wanted;
}

void sweep() {
    std::erase_if(server_state().server->watchers,
                  [](const std::unique_ptr<Watcher>& watcher) { return watcher->gone; });
}

// Hands the socket as much of `bytes` as it takes now, in one call, never waiting; what it took is
// taken off the front. False when the watcher went away (it is dropped).
bool send_now(Watcher& watcher, std::string_view& bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(watcher.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(size_t(sent));
            watcher.stalled_since_ms = 0;
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (watcher.stalled_since_ms == 0) watcher.stalled_since_ms = monotonic_ms();
            return true;
        }
        drop(watcher);  // the watcher went away
        return false;
    }
    return true;
}

// After a send: a watcher that took everything holds no copy of it (and one on its way out goes); one
// that did not is woken for when its socket has room.
void settle_after_send(Watcher& watcher) {
    if (watcher.output.empty()) {
        watcher.output.shrink_to_fit();
        if (watcher.leaving) {
            drop(watcher);
            return;
        }
    }
    want_room(watcher, !watcher.output.empty());
}

// Sends what the socket takes now of what the watcher still has to get, never waiting.
void send_pending(Watcher& watcher) {
    if (watcher.gone) return;
    std::string_view rest = watcher.output;
    if (!send_now(watcher, rest)) return;
    watcher.output.erase(0, watcher.output.size() - rest.size());
    settle_after_send(watcher);
}

// Bytes for a watcher: handed to its socket straight from where they are, and only what it does not
// take at once is kept for it (behind what it still had to get).
void offer(Watcher& watcher, std::string_view bytes) {
    if (watcher.gone) return;
    if (!watcher.output.empty()) {
        watcher.output.append(bytes);
        send_pending(watcher);
        return;
    }
    if (!send_now(watcher, bytes)) return;
    watcher.output.append(bytes);
    settle_after_send(watcher);
}

void refuse(Watcher& watcher, const std::string& reason) {
    watcher.output += protocol::encode_answer(false, reason);
    watcher.leaving = true;
    send_pending(watcher);
}

protocol::Description describe() {
    protocol::Description description;
    description.node = uint16_t(server_state().server->node);
    description.door_name = linux_platform::console_door_name();
    if (server_state().server->describer != nullptr) {
        const platform::ConsoleDescription answer = server_state().server->describer();
        description.caller = answer.caller;
        description.minutes_left = int16_t(std::clamp(answer.minutes_left, int(INT16_MIN), int(INT16_MAX)));
        description.seconds_in = uint32_t(std::max<int32_t>(answer.seconds_in, 0));
    }
    return description;
}

void answer_hello(Watcher& watcher, const protocol::Hello& hello) {
    if (hello.version != protocol::version) {
        refuse(watcher, "This door speaks console protocol version " + std::to_string(protocol::version) +
                            " and the watcher version " + std::to_string(hello.version) +
                            "; watch it with the program of the door's own release.");
        return;
    }
    if (hello.purpose != protocol::Purpose::describe) {
        const auto attached = std::count_if(
            server_state().server->watchers.begin(), server_state().server->watchers.end(),
            [](const std::unique_ptr<Watcher>& other) { return other->attached && !other->gone && !other->leaving; });
        if (attached >= most_watchers) {
            refuse(watcher, "This node already has " + std::to_string(most_watchers) + " watchers.");
            return;
        }
    }
    watcher.output += protocol::encode_answer(true, "");
    if (hello.purpose == protocol::Purpose::describe) {
        protocol::append_description(watcher.output, describe());
        watcher.leaving = true;
    } else {
        // The newcomer is sent the screen as the watchers in step were last sent it, so that it is in
        // step with them from the next flush on. With none in step that is the screen of now.
        const bool others_in_step =
            std::any_of(server_state().server->watchers.begin(), server_state().server->watchers.end(),
                        [&](const std::unique_ptr<Watcher>& other) {
                            return other.get() != &watcher && other->attached && !other->gone && !other->own;
                        });
        server_state().server->attach_bytes = watcher.output;
        watcher.output.clear();
        if (others_in_step) {
            protocol::Snapshot scratch;  // append_screen's record of what it encoded, not needed here
            protocol::append_screen(server_state().server->attach_bytes, scratch,
                                    server_state().server->sent.cells.data(), server_state().server->sent.cursor);
        } else {
            protocol::append_screen(server_state().server->attach_bytes, server_state().server->sent, current_cells(),
                                    current_cursor());
        }
        watcher.attached = true;
        linux_platform::console_viewer_arrived();
        offer(watcher, server_state().server->attach_bytes);
        return;
    }
    send_pending(watcher);
}

// What a watcher sent: its hello first, then keys. Frames of kinds this door does not know are passed
// over, so that a later watcher may send more than keys.
void take_input(Watcher& watcher) {
    while (!watcher.gone && !watcher.leaving && !watcher.input.empty()) {
        size_t used = 0;
        if (!watcher.attached) {
            protocol::Hello hello;
            const protocol::Read read = protocol::decode_hello(watcher.input, hello, used);
            if (read == protocol::Read::need_more) return;
            if (read == protocol::Read::malformed) {
                drop(watcher);  // not a watcher at all
                return;
            }
            watcher.input.erase(0, used);
            answer_hello(watcher, hello);
            continue;
        }
        protocol::Frame frame;
        const protocol::Read read = protocol::decode_frame(watcher.input, frame, used);
        if (read == protocol::Read::need_more) return;
        if (read == protocol::Read::malformed) {
            drop(watcher);
            return;
        }
        watcher.input.erase(0, used);
        if (const std::optional<uint16_t> key = protocol::read_key(frame)) linux_platform::keyboard_push_key(*key);
    }
}

// Reads what the watcher has sent so far, never waiting.
void receive(Watcher& watcher) {
    while (!watcher.gone) {
        char bytes[512];
        const ssize_t got = ::recv(watcher.socket.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0) {
            if (watcher.leaving) continue;  // what it says after its answer is no longer heard
            watcher.input.append(bytes, size_t(got));
            take_input(watcher);
            if (watcher.input.size() > protocol::longest_payload + protocol::frame_header_size) drop(watcher);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        drop(watcher);  // end of stream or a failure: the watcher left
    }
}

enum class Taking { everything, keys };

// Handles what the epoll set reports now, never waiting: input from every socket that has some, and the
// room a lagging watcher waited for. Taking only keys reads just the greeted watchers: a greeting and a
// socket's room stay for the door's next wait, which the set then ends at once.
void take_events(Taking taking) {
    std::array<epoll_event, linux_platform::console_server_most_descriptors> ready{};
    int count = 0;
    do {
        count = ::epoll_wait(server_state().server->events.get(), ready.data(), int(ready.size()), 0);
    } while (count < 0 && errno == EINTR);
    for (int i = 0; i < count; ++i) {
        const int fd = ready[size_t(i)].data.fd;
        const uint32_t events = ready[size_t(i)].events;
        for (auto& watcher : server_state().server->watchers) {
            // A socket dropped earlier in this round is closed, so its number matches no watcher.
            if (watcher->gone || watcher->socket.get() != fd) continue;
            if (taking == Taking::keys && !watcher->attached) break;
            if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) receive(*watcher);
            if (taking == Taking::everything && !watcher->gone && (events & EPOLLOUT)) send_pending(*watcher);
            break;
        }
    }
}

bool peer_may_watch(int socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

// Closes the connections that have been silent past the greeting limit (the clock is read only when
// there is one).
void drop_silent() {
    long long now_ms = -1;
    for (auto& watcher : server_state().server->watchers) {
        if (!awaiting_hello(*watcher)) continue;
        if (now_ms < 0) now_ms = monotonic_ms();
        if (now_ms - watcher->connected_ms >= greeting_limit_ms) drop(*watcher);
    }
}

// Makes room for one more connection that has not greeted: the oldest silent one goes.
void make_room_to_greet() {
    Watcher* oldest = nullptr;
    int waiting = 0;
    for (auto& watcher : server_state().server->watchers) {
        if (!awaiting_hello(*watcher)) continue;
        ++waiting;
        if (oldest == nullptr || watcher->connected_ms < oldest->connected_ms) oldest = watcher.get();
    }
    if (waiting >= most_greeting && oldest != nullptr) drop(*oldest);
}

void accept_watchers() {
    drop_silent();
    sweep();
    while (true) {
        const int accepted =
            ::accept4(server_state().server->listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        auto watcher = std::make_unique<Watcher>();
        watcher->socket = linux_platform::Descriptor(accepted);
        watcher->connected_ms = monotonic_ms();
        const int send_buffer = watcher_send_buffer_bytes;
        ::setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
        make_room_to_greet();
        sweep();
        if (int(server_state().server->watchers.size()) >= most_watchers + most_greeting) {
            // Every descriptor the door keeps for watchers is taken; the newcomer is closed at once.
            continue;
        }
        epoll_event interest{};
        interest.events = EPOLLIN;
        interest.data.fd = accepted;
        if (::epoll_ctl(server_state().server->events.get(), EPOLL_CTL_ADD, accepted, &interest) != 0) {
            continue;  // the system's limit of watched sockets: closed at once, as when all are taken
        }
        if (!peer_may_watch(accepted)) {
            refuse(*watcher, "This node's console is open to the door's own user and root only.");
        }
        if (!watcher->gone) server_state().server->watchers.push_back(std::move(watcher));
    }
}

// What stands at the socket's name: nothing, a socket of a door that ended without removing it (taken
// away), or something that must be left alone (a live door's socket, another user's file).
enum class NameState { free, held_by_a_door, unusable };
struct NameCheck {
    NameState state = NameState::free;
    std::string reason;  // why the name cannot be used
};

// The check never waits on the other door: the connection is tried without blocking, and a door that
// is stopped, or too busy to take its connections, counts as holding the name.
NameCheck clear_the_name(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return {};
        return {NameState::unusable, "cannot examine " + path + ": " + std::strerror(errno)};
    }
    if (!S_ISSOCK(status.st_mode)) return {NameState::unusable, path + " exists and is not a socket"};
    if (status.st_uid != ::geteuid()) return {NameState::unusable, path + " belongs to another user"};
    // A door still serving there takes a connection (or has a full queue of them); a killed one's
    // socket refuses it.
    linux_platform::Descriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return {NameState::unusable, std::string("cannot make a socket: ") + std::strerror(errno)};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return {NameState::held_by_a_door, "another door serves its console at " + path};
    if (errno == EAGAIN || errno == EINPROGRESS)
        return {NameState::held_by_a_door, "a door that does not take connections (stopped?) holds " + path};
    if (errno != ECONNREFUSED)
        return {NameState::unusable,
                "cannot tell whether a door still serves at " + path + ": " + std::strerror(errno)};
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return {NameState::unusable, "cannot remove the stale " + path + ": " + std::strerror(errno)};
    return {};
}

std::string listen_at(Server& serving, const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) return "the console socket's path is too long: " + path;
    if (NameCheck check = clear_the_name(path); check.state != NameState::free) return check.reason;
    linux_platform::Descriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid()) return std::string("cannot make a socket: ") + std::strerror(errno);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The socket is made with its final mode, so that it is never open to others for a moment.
    const mode_t previous_mask = ::umask(0777 & ~socket_mode);
    const int bound = ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bind_error = errno;
    ::umask(previous_mask);
    if (bound != 0) return "cannot serve the console at " + path + ": " + std::strerror(bind_error);
    struct stat status {};
    if (::listen(listener.get(), listen_backlog) != 0 || ::lstat(path.c_str(), &status) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(path.c_str());
        return "cannot serve the console at " + path + ": " + reason;
    }
    serving.listener = std::move(listener);
    serving.path = path;
    serving.device = status.st_dev;
    serving.inode = status.st_ino;
    serving.owner = ::getpid();
    return {};
}

// Removes the socket only while the name still is the one this door made.
void remove_socket_of(Server& serving) {
    if (serving.path.empty() || ::getpid() != serving.owner) return;
    struct stat status {};
    if (::lstat(serving.path.c_str(), &status) == 0 && status.st_dev == serving.device &&
        status.st_ino == serving.inode)
        ::unlink(serving.path.c_str());
    serving.path.clear();
}

void remove_socket() { remove_socket_of(*server_state().server); }

// At the program's end, after the door's own exit steps have drawn its last screen: every watcher gets
// that screen and the errorlevel, as far as it takes them in a short time, then the socket goes.
void end_serving() {
    if (server_state().server == nullptr || server_state().server->ended) return;
    server_state().server->ended = true;
    // The watchers in step all get the same last changes, encoded once.
    std::string in_step;
    protocol::Snapshot sent = server_state().server->sent;
    protocol::append_changes(in_step, sent, current_cells(), current_cursor());
    protocol::append_end(in_step, server_state().server->exit_code);
    for (auto& watcher : server_state().server->watchers) {
        if (watcher->gone || !watcher->attached) continue;
        watcher->leaving = true;
        if (!watcher->own && watcher->output.empty()) {
            offer(*watcher, in_step);
            continue;
        }
        protocol::Snapshot shown = watcher->own ? *watcher->own : server_state().server->sent;
        protocol::append_changes(watcher->output, shown, current_cells(), current_cursor());
        protocol::append_end(watcher->output, server_state().server->exit_code);
        send_pending(*watcher);
    }
    const long long deadline = monotonic_ms() + farewell_limit_ms;
    while (true) {
        std::vector<pollfd> waiting;
        for (auto& watcher : server_state().server->watchers)
            if (!watcher->gone && !watcher->output.empty()) waiting.push_back({watcher->socket.get(), POLLOUT, 0});
        const long long left = deadline - monotonic_ms();
        if (waiting.empty() || left <= 0) break;
        if (::poll(waiting.data(), waiting.size(), int(left)) < 0 && errno != EINTR) break;
        for (auto& watcher : server_state().server->watchers)
            if (!watcher->gone && !watcher->output.empty()) send_pending(*watcher);
    }
    server_state().server->watchers.clear();
    server_state().server->listener.reset();
    remove_socket();
}

}  // namespace

namespace platform {

std::string console_serve(int node, const std::string& path, ConsoleDescriber describer, std::string& note) {
    note.clear();
    if (server_state().server != nullptr) return {};  // a session started again in the same run keeps its socket
    auto serving = std::make_unique<Server>();
    if (!path.empty()) {
        if (std::string reason = listen_at(*serving, path); !reason.empty()) return reason;
    } else {
        std::string reason;
        const std::string directory = linux_platform::console_prepare_directory(reason, note);
        if (directory.empty()) return reason;
        const std::string door_name = linux_platform::console_door_name();
        const std::string own = directory + "/" + linux_platform::console_socket_name(door_name, node);
        const NameCheck check = clear_the_name(own);
        if (check.state == NameState::unusable) return check.reason;
        if (check.state == NameState::held_by_a_door) {
            // The caller is never kept waiting for the other door: this one serves under a name of its own
            // beside it, which watchers find as the same node's.
            const std::string spare =
                directory + "/" + linux_platform::console_spare_socket_name(door_name, node, ::getpid());
            if (reason = listen_at(*serving, spare); !reason.empty()) return check.reason + "; " + reason;
            note = (note.empty() ? std::string() : note + "; ") + check.reason + "; serving at " + spare;
        } else if (reason = listen_at(*serving, own); !reason.empty()) {
            return reason;
        }
    }
    serving->events = linux_platform::Descriptor(::epoll_create1(EPOLL_CLOEXEC));
    if (!serving->events.valid()) {
        std::string reason = std::string("cannot make the watchers' epoll set: ") + std::strerror(errno);
        remove_socket_of(*serving);
        return reason;
    }
    serving->node = node;
    serving->describer = describer;
    server_state().server = serving.release();  // lives to the program's end
    // Registered after the video's own handler and before the door's: it runs after the door's last
    // screen and before the terminal is put back.
    // 32 handlers are guaranteed, and the program registers a handful.
    std::atexit(end_serving);  // NOLINT(cert-err33-c)
    return {};
}

}  // namespace platform

namespace linux_platform {

size_t console_server_poll_fds(pollfd* fds, size_t room) {
    if (server_state().server == nullptr || server_state().server->ended || room == 0) return 0;
    size_t count = 0;
    fds[count++] = {server_state().server->listener.get(), POLLIN, 0};
    // The set is readable when any watcher's socket has something for the door, or room it waits for.
    if (!server_state().server->watchers.empty() && count < room)
        fds[count++] = {server_state().server->events.get(), POLLIN, 0};
    return count;
}

int console_server_wait_ms() {
    if (server_state().server == nullptr || server_state().server->ended) return -1;
    long long first = -1;
    for (const auto& watcher : server_state().server->watchers)
        if (awaiting_hello(*watcher) && (first < 0 || watcher->connected_ms < first)) first = watcher->connected_ms;
    if (first < 0) return -1;
    return int(std::clamp<long long>(first + greeting_limit_ms - monotonic_ms(), 0, greeting_limit_ms));
}

void console_server_poll_done(const pollfd* fds, size_t count) {
    if (server_state().server == nullptr || server_state().server->ended) return;
    drop_silent();
    for (size_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == server_state().server->listener.get())
            accept_watchers();
        else if (fds[i].fd == server_state().server->events.get())
            take_events(Taking::everything);
    }
    sweep();
}

void console_server_read_keys() {
    if (server_state().server == nullptr || server_state().server->ended) return;
    const auto& watchers = server_state().server->watchers;
    if (std::none_of(watchers.begin(), watchers.end(),
                     [](const std::unique_ptr<Watcher>& watcher) { return watcher->attached && !watcher->gone; }))
        return;
    take_events(Taking::keys);
    sweep();
}

void console_server_flush() {
    if (server_state().server == nullptr || server_state().server->ended || server_state().server->watchers.empty())
        return;
    const uint8_t* cells = current_cells();
    const protocol::Cursor cursor = current_cursor();
    // A watcher in step whose socket still holds earlier bytes falls out of step where it stands.
    for (auto& watcher : server_state().server->watchers)
        if (watcher->attached && !watcher->gone && !watcher->own && !watcher->output.empty())
            watcher->own = std::make_unique<protocol::Snapshot>(server_state().server->sent);
    std::string changes;
    const bool changed = protocol::append_changes(changes, server_state().server->sent, cells, cursor);
    for (auto& watcher : server_state().server->watchers) {
        if (watcher->gone) continue;
        if (!watcher->output.empty()) {
            // It has not taken the last changes yet: they are not piled up behind them. Its snapshot stays
            // where it was, so the changes it is sent once it reads again bring it up to date in one go.
            send_pending(*watcher);
            if (!watcher->output.empty() && watcher->stalled_since_ms != 0 &&
                monotonic_ms() - watcher->stalled_since_ms >= stalled_watcher_limit_ms)
                drop(*watcher);
            continue;
        }
        if (!watcher->attached) continue;
        bool more = changed;
        if (watcher->own) {
            // Brought up to date on its own, it is in step again: what it was sent now is `sent`.
            more = protocol::append_changes(watcher->output, *watcher->own, cells, cursor);
            watcher->own.reset();
            if (more) send_pending(*watcher);
        } else if (changed) {
            offer(*watcher, changes);
        }
    }
    sweep();
}

void console_server_bell() {
    if (server_state().server == nullptr || server_state().server->ended || server_state().server->watchers.empty())
        return;
    std::string bell;
    protocol::append_bell(bell);
    for (auto& watcher : server_state().server->watchers)
        if (!watcher->gone && watcher->attached) offer(*watcher, bell);
    sweep();
}

bool console_server_watched() {
    const Server* server = server_state().server;
    if (server == nullptr || server->ended) return false;
    return std::any_of(server->watchers.begin(), server->watchers.end(),
                       [](const std::unique_ptr<Watcher>& watcher) { return watcher->attached && !watcher->gone; });
}

void console_server_note_exit(int exit_code) {
    if (server_state().server != nullptr) server_state().server->exit_code = uint8_t(exit_code);
}

}  // namespace linux_platform
