// The sysop's console served by a headless node: a watcher (`scrawl --attach`) on a pty sees the wall and
// the status line and works the sysop keys; several watchers, a killed one and one that never reads; a
// peer of another user refused; an older watcher refused in words; the socket gone after every end and
// a stale one replaced; `scrawl --nodes`. Among other users and stuck peers: a console served by another
// user in a place named for the sysop is never trusted, a door whose place was taken serves in one of
// its own, two doors on one node are named, a stopped door keeps no new door waiting, connections that
// never greet hold no watcher's slot; a watcher on a terminal of 24 rows says what it leaves out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace e2e {
namespace {

constexpr int node = 3;
constexpr std::string_view detach_key = "\x1d";  // Ctrl-]
constexpr uid_t other_user = 65534;              // nobody
constexpr gid_t other_group = 65534;             // nogroup

// The watcher's hello and the door's answer, written out from the protocol's description here rather
// than taken from the door's code, so that a change of the wire form shows.
std::string hello(uint16_t version, uint8_t purpose = 0) {
    return "PCCW"s + char(version & 0xFF) + char(version >> 8) + char(purpose);
}

struct Answer {
    bool accepted = false;
    std::string text;
};

std::optional<Answer> parse_answer(const std::string& bytes) {
    if (bytes.size() < 9 || bytes.compare(0, 4, "PCCD") != 0) return std::nullopt;
    const size_t length = uint8_t(bytes[7]) | uint8_t(bytes[8]) << 8;
    if (bytes.size() < 9 + length) return std::nullopt;
    return Answer{bytes[6] == 0, bytes.substr(9, length)};
}

// A peer on the node's socket that speaks the protocol by hand.
class RawPeer {
  public:
    explicit RawPeer(const std::filesystem::path& path) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawPeer() {
        if (fd >= 0) ::close(fd);
    }
    bool connected() const { return fd >= 0; }
    bool send(std::string_view bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until `done` holds for what came, the stream ends or the limit passes.
    bool read_until(const std::function<bool(const std::string&)>& done, Milliseconds limit, Door& door) {
        const auto deadline = Clock::now() + limit;
        while (!done(received)) {
            if (Clock::now() > deadline || ended) return done(received);
            door.pump(1ms);
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0) continue;
            char bytes[65536];
            const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
            if (got <= 0) {
                ended = true;
                continue;
            }
            received.append(bytes, size_t(got));
        }
        return true;
    }
    bool read_to_end(Milliseconds limit, Door& door) {
        read_until([&](const std::string&) { return ended; }, limit, door);
        return ended;
    }
    std::string received;

  private:
    int fd = -1;
    bool ended = false;
};

// The node's door: headless (no terminal, as a BBS's daemon starts it), the caller on telnet, its
// console served in its own directory.
class E2eServedConsole : public ::testing::Test {
  protected:
    std::filesystem::path socket_path() const {
        return door.directory() / "portcullis" / ("scrawl-node" + std::to_string(node) + ".sock");
    }

    // Starts the door and waits for its socket (the node's own, unless another is named).
    void start_door(std::vector<std::string> arguments = {}, std::filesystem::path expected_socket = {}) {
        if (expected_socket.empty()) expected_socket = socket_path();
        door.install_fixture("DOOR.SYS");
        DoorOptions options;
        options.caller = CallerLine::telnet;
        options.sysop_pty = false;
        options.arguments = {"-N", std::to_string(node)};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
        ASSERT_TRUE(start_and_wait_for_wall(door, options));
        ASSERT_TRUE(door.pump_until([&] { return std::filesystem::exists(expected_socket); }, screen_limit))
            << "no socket at " << expected_socket << "; stderr: " << door.stderr_text;
    }

    // `scrawl --attach ...` on a pty of its own, looking where the door serves.
    ::testing::AssertionResult attach(Door& watcher, std::vector<std::string> arguments = {"--attach", "3"}) {
        DoorOptions options;
        options.arguments = std::move(arguments);
        options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
        if (!watcher.start(options)) return ::testing::AssertionFailure() << watcher.failure();
        if (pump_all([&] { return watcher.sysop.text_at(1, 27, 24) == wall_title; }, {&watcher}, start_limit))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the watcher shows no wall\n"
                                             << watcher.sysop.dump() << "stderr: " << watcher.stderr_text;
    }

    // Pumps the door and the watchers together until done() holds or the limit passes.
    bool pump_all(const std::function<bool()>& done, std::initializer_list<Door*> watchers,
                  Milliseconds limit = screen_limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            door.pump(2ms);
            for (Door* watcher : watchers) watcher->pump(2ms);
        }
        return true;
    }

    Door door;
};

// A program run as another user: setpriv in front of the door's own command line.
constexpr const char* setpriv_program = "/usr/bin/setpriv";
std::vector<std::string> as_other_user(std::vector<std::string> arguments) {
    std::vector<std::string> line{"--reuid=" + std::to_string(other_user), "--regid=" + std::to_string(other_group),
                                  "--clear-groups", SCRAWL_BINARY};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

// Hands a directory and everything in it to the other user.
void give_to_other_user(const std::filesystem::path& directory) {
    ASSERT_EQ(::chown(directory.c_str(), other_user, other_group), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        ASSERT_EQ(::lchown(entry.path().c_str(), other_user, other_group), 0);
}

// A shared temporary directory as /tmp is: anyone may make names in it, only the owner remove them.
void make_shared_temporary(const std::filesystem::path& directory) { ASSERT_EQ(::chmod(directory.c_str(), 01777), 0); }

// Who is served the sysop's keys by mistake: a console served by hand as another user (or as root),
// in a directory it makes itself and opens to everyone, as its socket. It answers every hello as a door would, with a
// screen of its own, and reports each hello and each later byte it is sent through a pipe.
class FakeConsole {
  public:
    FakeConsole(const std::filesystem::path& directory, uid_t uid, gid_t gid) {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return;
        const std::filesystem::path path = directory / ("scrawl-node" + std::to_string(node) + ".sock");
        child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
            ::mkdir(directory.c_str(), 0755);
            ::chmod(directory.c_str(), 0755);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(listener, 8) != 0 || ::chmod(path.c_str(), 0666) != 0)
                ::_exit(3);
            [[maybe_unused]] ssize_t ready = ::write(report[1], "R", 1);
            // A screen frame of 4003 bytes: every cell "F" on red, the cursor at the top left.
            std::string screen = "\x01\xA3\x0F"s;
            for (int cell = 0; cell < 2000; ++cell) screen += "F\x4F"s;
            screen += "\x00\x00\x01"s;
            std::vector<int> peers;
            for (int round = 0; round < 3000; ++round) {  // 30 s at most
                std::vector<pollfd> fds{{listener, POLLIN, 0}};
                for (int peer : peers) fds.push_back({peer, POLLIN, 0});
                if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
                if (fds[0].revents != 0) peers.push_back(::accept(listener, nullptr, nullptr));
                for (size_t index = 1; index < fds.size(); ++index) {
                    if (fds[index].revents == 0) continue;
                    char bytes[256];
                    const ssize_t got = ::recv(fds[index].fd, bytes, sizeof bytes, 0);
                    if (got <= 0) continue;
                    const bool greeting = std::string_view(bytes, size_t(got)).starts_with("PCCW");
                    [[maybe_unused]] ssize_t told = ::write(report[1], greeting ? "H" : "K", 1);
                    if (!greeting) continue;
                    const std::string answer = "PCCD\x01\x00\x00\x00\x00"s + screen;
                    [[maybe_unused]] ssize_t sent = ::send(fds[index].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
            }
            ::_exit(0);
        }
        ::close(report[1]);
        reports = report[0];
        char ready = 0;
        pollfd wait{reports, POLLIN, 0};
        listening = ::poll(&wait, 1, 5000) == 1 && ::read(reports, &ready, 1) == 1 && ready == 'R';
    }
    ~FakeConsole() {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (reports >= 0) ::close(reports);
    }
    // Everything it reported so far: an H for each hello, a K for anything sent after one.
    const std::string& heard() {
        char bytes[64];
        ssize_t got = 0;
        while (true) {
            pollfd wait{reports, POLLIN, 0};
            if (::poll(&wait, 1, 0) != 1 || (got = ::read(reports, bytes, sizeof bytes)) <= 0) break;
            told.append(bytes, size_t(got));
        }
        return told;
    }
    bool listening = false;

  private:
    pid_t child = -1;
    int reports = -1;
    std::string told;
};

int minutes_on_status_line(const Screen& screen) {
    const std::string text = screen.text_at(25, 24, 4);
    try {
        return std::stoi(text);
    } catch (...) {
        return -1;
    }
}

TEST_F(E2eServedConsole, WatcherShowsTheWallAndStatusLineAndWorksF9UpChatAndDetach) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    Door watcher;
    ASSERT_TRUE(attach(watcher));

    // The console as it stands, the caller on the status line: the wall's rows are the caller's.
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.text_at(24, 1, 40) == "John Doe of Springfield, IL at 38400 BPS"; },
                         {&watcher}))
        << watcher.sysop.dump();
    EXPECT_EQ(watcher.sysop.text_at(24, 70, 9), "[Node: 3]");
    EXPECT_EQ(watcher.sysop.text_at(25, 1, 9), "Security:");
    EXPECT_EQ(watcher.sysop.cell(24, 1).pc_attribute, 0x70);
    door.settle();
    for (int row = 1; row <= 22; ++row) EXPECT_EQ(watcher.sysop.row(row), door.caller.row(row)) << "row " << row;
    EXPECT_EQ(watcher.sysop.cell(1, 27).pc_attribute, door.caller.cell(1, 27).pc_attribute);

    // F9 shows the help page, F1 brings the status back.
    watcher.sysop_type(keys::f9);
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.find_row("[H]angup") == 24; }, {&watcher})) << watcher.sysop.dump();
    watcher.sysop_type(keys::f1);
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.text_at(25, 1, 9) == "Security:"; }, {&watcher}))
        << watcher.sysop.dump();

    // Up gives the caller a minute.
    const int minutes = minutes_on_status_line(watcher.sysop);
    ASSERT_GT(minutes, 0) << watcher.sysop.dump();
    watcher.sysop_type(keys::up);
    ASSERT_TRUE(pump_all([&] { return minutes_on_status_line(watcher.sysop) == minutes + 1; }, {&watcher}))
        << watcher.sysop.dump();

    // Chat both ways: the sysop's words reach the caller, the caller's reach the watcher.
    watcher.sysop_type(keys::alt('c'));
    ASSERT_TRUE(door.wait_for_caller_text(0, "placed you in chat mode", screen_limit)) << door.caller.dump();
    watcher.sysop_type("Hello from the watcher");
    ASSERT_TRUE(pump_all([&] { return door.caller.find_row("Hello from the watcher") != 0; }, {&watcher}))
        << door.caller.dump();
    door.caller_type("Hi sysop");
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.find_row("Hi sysop") != 0; }, {&watcher})) << watcher.sysop.dump();

    // The chat's end is told, then the wall it wrote over is given back.
    watcher.sysop_type("\x1b");
    ASSERT_TRUE(pump_all(
        [&] {
            return door.caller_raw.find("Chat mode ended.") != std::string::npos &&
                   door.caller.find_row("Scrawl the Murkhold?") == 22 && door.caller.find_row("Hi sysop") == 0;
        },
        {&watcher}))
        << door.caller.dump();

    // The detach key leaves the watcher and the session running.
    watcher.sysop_type(detach_key);
    EXPECT_TRUE(ended_with(watcher.wait_exit(exit_limit), 0)) << watcher.sysop.dump();
    EXPECT_NE(watcher.sysop_bytes.find("Detached from node 3"), std::string::npos) << watcher.sysop_bytes;
    EXPECT_FALSE(door.exit_status().has_value());

    // The minute given is the caller's when the door hands them back (the wall's menu is still waiting).
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    const std::vector<std::string> lines = read_lines(door.file("DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[18], std::to_string(minutes + 1));
    EXPECT_EQ(lines[17], std::to_string((minutes + 1) * 60));
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(E2eServedConsole, ConsolesBellSoundsAtTheWatcher) {
    // An entry with a bell in it (BEL, 7) rings the console's bell each time the wall is drawn.
    write_file(door.file("scrawl.dat"), "Ringer\r\nding\adong\r\n");
    ASSERT_NO_FATAL_FAILURE(start_door());
    Door watcher;
    ASSERT_TRUE(attach(watcher));
    watcher.settle();
    const auto bells = [&] { return std::count(watcher.sysop_bytes.begin(), watcher.sysop_bytes.end(), '\a'); };
    const auto before = bells();
    door.caller_type("R");
    EXPECT_TRUE(pump_all([&] { return bells() > before; }, {&watcher})) << "no bell at the watcher";
    EXPECT_NE(watcher.sysop.find_row("dingdong"), 0) << watcher.sysop.dump();
}

TEST_F(E2eServedConsole, DoorWithATerminalDrawsThereAndServesTheSameScreen) {
    // A local session on the door's own terminal: the console keeps its terminal form, and a watcher
    // sees it cell for cell as the terminal shows it.
    DoorOptions options;
    options.arguments = {"-L", "-N", std::to_string(node)};
    options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    Door watcher;
    ASSERT_TRUE(attach(watcher));
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.text_at(25, 1, 9) == "Security:"; }, {&watcher}));
    door.settle();
    watcher.settle();
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(watcher.sysop.row(row), door.sysop.row(row)) << "row " << row;
        for (int column : {1, 27, 40, 80})
            EXPECT_EQ(watcher.sysop.cell(row, column).pc_attribute, door.sysop.cell(row, column).pc_attribute)
                << "row " << row << " column " << column;
    }
    EXPECT_EQ(watcher.sysop.cursor(), door.sysop.cursor());

    // Keys from the watcher and from the door's own keyboard both count.
    watcher.sysop_type(keys::f9);
    ASSERT_TRUE(pump_all([&] { return door.sysop.find_row("[H]angup") == 24; }, {&watcher})) << door.sysop.dump();
    door.sysop_type(keys::f1);
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.text_at(25, 1, 9) == "Security:"; }, {&watcher}))
        << watcher.sysop.dump();
    door.sysop_type("N");
    ASSERT_TRUE(pump_all([&] { return door.exit_status() && watcher.exit_status(); }, {&watcher}, exit_limit));
    EXPECT_TRUE(ended_with(door.exit_status(), 0));
    EXPECT_TRUE(ended_with(watcher.exit_status(), 0));
}

TEST_F(E2eServedConsole, AltHAtOneOfTwoWatchersHangsUpAndBothSeeTheErrorlevel) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    Door first, second;
    ASSERT_TRUE(attach(first));
    ASSERT_TRUE(attach(second, {"--attach", socket_path().string()}));

    // Keys from either count: the second gives a minute, both see it.
    ASSERT_TRUE(pump_all([&] { return minutes_on_status_line(first.sysop) > 0; }, {&first, &second}));
    const int minutes = minutes_on_status_line(first.sysop);
    second.sysop_type(keys::up);
    ASSERT_TRUE(pump_all(
        [&] {
            return minutes_on_status_line(first.sysop) == minutes + 1 &&
                   minutes_on_status_line(second.sysop) == minutes + 1;
        },
        {&first, &second}))
        << first.sysop.dump() << second.sysop.dump();

    first.sysop_type(keys::alt('h'));
    ASSERT_TRUE(pump_all([&] { return door.exit_status().has_value() && first.exit_status() && second.exit_status(); },
                         {&first, &second}, exit_limit));
    EXPECT_TRUE(ended_with(door.exit_status(), 2));
    EXPECT_TRUE(door.caller_saw_end_of_stream());
    for (Door* watcher : {&first, &second}) {
        EXPECT_TRUE(ended_with(watcher->exit_status(), 0));
        EXPECT_NE(watcher->sysop_bytes.find("The door on node 3 has ended with errorlevel 2."), std::string::npos)
            << watcher->sysop_bytes;
        // The watcher's terminal is its own again.
        EXPECT_FALSE(watcher->sysop.alternate_screen());
        EXPECT_TRUE(same_modes(watcher->console_termios_at_start(), watcher->console_termios()));
    }
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(E2eServedConsole, KilledWatcherAndWatcherThatNeverReadsLeaveTheSessionUnharmed) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    RawPeer silent(socket_path());
    ASSERT_TRUE(silent.connected());
    ASSERT_TRUE(silent.send(hello(1)));  // attached, then never reads a byte
    Door killed;
    ASSERT_TRUE(attach(killed));

    // The caller goes between the about screen and the wall again and again, which sends the watchers
    // a screen's worth of changes every time; the killed watcher goes mid-way.
    for (int visit = 0; visit < 24; ++visit) {
        if (visit == 3) killed.send_signal(SIGKILL);
        door.caller_type("a");
        ASSERT_TRUE(door.wait_for_caller_text(10, "Creator(s): KVOR", screen_limit)) << "visit " << visit << "\n"
                                                                                     << door.caller.dump();
        door.caller_type(" ");
        ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, screen_limit)) << "visit " << visit;
    }
    // The watcher that took nothing for a while is let go at the next screen, the session still running.
    door.pump(std::chrono::milliseconds(5500));
    door.caller_type("a");
    ASSERT_TRUE(door.wait_for_caller_text(10, "Creator(s): KVOR", screen_limit));
    EXPECT_TRUE(silent.read_to_end(screen_limit, door)) << "the silent watcher was never dropped";
    EXPECT_FALSE(door.exit_status().has_value());
    door.caller_type(" ");
    ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, screen_limit));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_TRUE(door_sys_written_back(door));
    EXPECT_TRUE(wall_saved_and_unlocked(door));
}

TEST_F(E2eServedConsole, WatcherThatFellBehindIsBroughtUpToDateOnceItReadsAgain) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    Door watcher;
    ASSERT_TRUE(attach(watcher));

    // The watcher stops reading while the caller goes between the about screen and the wall again and
    // again: its socket fills, and the door holds the rest.
    watcher.send_signal(SIGSTOP);
    for (int visit = 0; visit < 12; ++visit) {
        door.caller_type("a");
        ASSERT_TRUE(door.wait_for_caller_text(10, "Creator(s): KVOR", screen_limit)) << "visit " << visit;
        door.caller_type(" ");
        ASSERT_TRUE(door.wait_for_caller_text(1, wall_title, screen_limit)) << "visit " << visit;
    }
    door.caller_type("a");
    ASSERT_TRUE(door.wait_for_caller_text(10, "Creator(s): KVOR", screen_limit));
    door.settle();

    // It reads again while the session stands still: the room in its socket alone brings it the rest,
    // and it shows the caller's screen as it is now.
    watcher.send_signal(SIGCONT);
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.find_row("Creator(s): KVOR") != 0; }, {&watcher}, 1500ms))
        << watcher.sysop.dump();
    watcher.settle();
    for (int row = 1; row <= 22; ++row) EXPECT_EQ(watcher.sysop.row(row), door.caller.row(row)) << "row " << row;
    EXPECT_FALSE(door.exit_status().has_value());
    EXPECT_FALSE(watcher.exit_status().has_value());
}

// What a peer running as another user gets on the node's socket: the connection's result and the
// door's answer, reported through a pipe by a child that changed its user.
struct OtherUserTry {
    bool connected = false;
    std::optional<Answer> answer;
};

OtherUserTry try_as_other_user(const std::filesystem::path& path, Door& door) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(other_group) != 0 || ::setuid(other_user) != 0) ::_exit(2);
        std::string result = "-";
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // An accepted peer is never closed on: it reads what the door sends for a while, then reports.
        const timeval read_limit{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read_limit, sizeof read_limit);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            result = "+";
            const std::string greeting = hello(1);
            [[maybe_unused]] ssize_t sent = ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            char bytes[1024];
            ssize_t got = 0;
            while ((got = ::recv(fd, bytes, sizeof bytes, 0)) > 0) result.append(bytes, size_t(got));
        }
        [[maybe_unused]] ssize_t written = ::write(report[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string result;
    char bytes[1024];
    ssize_t got = 0;
    const auto deadline = Clock::now() + exit_limit;
    while (Clock::now() < deadline) {
        pollfd ready{report[0], POLLIN, 0};
        door.pump(1ms);
        if (::poll(&ready, 1, 10) <= 0) continue;
        got = ::read(report[0], bytes, sizeof bytes);
        if (got <= 0) break;
        result.append(bytes, size_t(got));
    }
    ::close(report[0]);
    ::kill(child, SIGKILL);  // gone already, unless it outlived the limit
    ::waitpid(child, nullptr, 0);
    OtherUserTry outcome;
    outcome.connected = result.starts_with("+");
    if (outcome.connected) outcome.answer = parse_answer(result.substr(1));
    return outcome;
}

TEST_F(E2eServedConsole, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    ASSERT_NO_FATAL_FAILURE(start_door());
    // The modes keep everyone else out: a private directory, a socket for its owner.
    struct stat status {};
    ASSERT_EQ(::stat(socket_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(socket_path().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_FALSE(try_as_other_user(socket_path(), door).connected);

    // With every mode opened by hand, the door itself still turns the stranger away, in words.
    std::filesystem::permissions(door.directory(), std::filesystem::perms::all);
    std::filesystem::permissions(socket_path().parent_path(), std::filesystem::perms::all);
    std::filesystem::permissions(socket_path(), std::filesystem::perms::all);
    const OtherUserTry stranger = try_as_other_user(socket_path(), door);
    ASSERT_TRUE(stranger.connected);
    ASSERT_TRUE(stranger.answer.has_value());
    EXPECT_FALSE(stranger.answer->accepted);
    EXPECT_NE(stranger.answer->text.find("own user and root"), std::string::npos) << stranger.answer->text;

    // The session did not notice.
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

TEST_F(E2eServedConsole, OlderWatcherIsRefusedInWordsAndAnAttachingWatcherGetsTheScreen) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    RawPeer older(socket_path());
    ASSERT_TRUE(older.connected());
    ASSERT_TRUE(older.send(hello(0)));
    ASSERT_TRUE(
        older.read_until([](const std::string& bytes) { return parse_answer(bytes).has_value(); }, screen_limit, door));
    const Answer refusal = *parse_answer(older.received);
    EXPECT_FALSE(refusal.accepted);
    EXPECT_NE(refusal.text.find("version 1 and the watcher version 0"), std::string::npos) << refusal.text;
    EXPECT_TRUE(older.read_to_end(screen_limit, door)) << "the refused watcher was kept";

    // A watcher of this version: accepted, then the whole screen (4000 cell bytes and the cursor).
    RawPeer current(socket_path());
    ASSERT_TRUE(current.send(hello(1)));
    ASSERT_TRUE(
        current.read_until([](const std::string& bytes) { return bytes.size() >= 9 + 3 + 4003; }, screen_limit, door));
    const Answer welcome = *parse_answer(current.received);
    EXPECT_TRUE(welcome.accepted);
    const std::string screen = current.received.substr(9);
    EXPECT_EQ(screen.substr(0, 3), "\x01\xA3\x0F"s);  // a screen frame of 4003 bytes
    EXPECT_EQ(screen.substr(3 + 26 * 2, 2), "M"s + char(door.caller.cell(1, 27).pc_attribute))
        << "the title's first letter, row 1 column 27, in the caller's colours";
}

struct Ending {
    const char* name;
    std::function<void(Door&)> end;
    int errorlevel;
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class E2eServedConsoleEnding : public E2eServedConsole, public ::testing::WithParamInterface<Ending> {};

TEST_P(E2eServedConsoleEnding, SocketIsGoneAfterTheEnd) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    GetParam().end(door);
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), GetParam().errorlevel));
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
    EXPECT_TRUE(door_sys_written_back(door));
}

INSTANTIATE_TEST_SUITE_P(Ends, E2eServedConsoleEnding,
                         ::testing::Values(Ending{"caller leaves", [](Door& door) { door.caller_type("N"); }, 0},
                                           Ending{"caller hangs up", [](Door& door) { door.caller_hang_up(); }, 1},
                                           Ending{"SIGTERM", [](Door& door) { door.send_signal(SIGTERM); }, 1}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c))) c = '_';
                             return name;
                         });

TEST_F(E2eServedConsole, SocketLeftByAKilledDoorIsReplacedByTheNextDoorOnTheNode) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    door.send_signal(SIGKILL);
    ASSERT_TRUE(door.wait_exit(exit_limit).has_value());
    ASSERT_TRUE(std::filesystem::exists(socket_path()));
    std::filesystem::remove(door.file("scrawl.who"));  // the killed door's lock, as a sysop would

    // The next door on the node, in the same place, serves there again and is listed.
    Door next;
    next.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.arguments = {"-N", std::to_string(node)};
    options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
    ASSERT_TRUE(start_and_wait_for_wall(next, options));
    EXPECT_EQ(stderr_without_log_lines(next.stderr_text), "");
    RawPeer peer(socket_path());
    EXPECT_TRUE(peer.connected());

    Door listing;
    DoorOptions list_options;
    list_options.arguments = {"--nodes"};
    list_options.sysop_pty = false;
    list_options.environment = options.environment;
    ASSERT_TRUE(listing.start(list_options));
    ASSERT_TRUE(ended_with(listing.wait_exit(exit_limit), 0)) << listing.stderr_text;
    EXPECT_NE(listing.stdout_text.find("   3  scrawl        John Doe"), std::string::npos) << listing.stdout_text;
    EXPECT_NE(listing.stdout_text.find("60 min"), std::string::npos) << listing.stdout_text;

    next.caller_type("N");
    EXPECT_TRUE(ended_with(next.wait_exit(exit_limit), 0));
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(E2eServedConsole, SocketLeftByAKilledDoorIsPassedOverAndRemovedByTheWatcher) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    door.send_signal(SIGKILL);
    ASSERT_TRUE(door.wait_exit(exit_limit).has_value());
    ASSERT_TRUE(std::filesystem::exists(socket_path()));
    Door watcher;
    DoorOptions options;
    options.arguments = {"--attach", "3"};
    options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
    ASSERT_TRUE(watcher.start(options)) << watcher.failure();
    EXPECT_TRUE(ended_with(watcher.wait_exit(exit_limit), 1));
    EXPECT_NE(watcher.stderr_text.find("node 3 serves no console of scrawl here"), std::string::npos)
        << watcher.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(E2eServedConsole, SocketPathServesThereAndConsoleNoneServesNothing) {
    const std::filesystem::path named = door.directory() / "console.sock";
    ASSERT_NO_FATAL_FAILURE(start_door({"--console", "socket:" + named.string()}, named));
    EXPECT_FALSE(std::filesystem::exists(socket_path()));
    Door watcher;
    ASSERT_TRUE(attach(watcher, {"--attach", named.string()}));
    door.caller_type("N");
    ASSERT_TRUE(pump_all([&] { return door.exit_status() && watcher.exit_status(); }, {&watcher}, exit_limit));
    EXPECT_TRUE(ended_with(door.exit_status(), 0));
    EXPECT_NE(watcher.sysop_bytes.find("has ended with errorlevel 0."), std::string::npos) << watcher.sysop_bytes;
    EXPECT_FALSE(std::filesystem::exists(named));

    Door quiet;
    quiet.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.arguments = {"-N", std::to_string(node), "--console", "none"};
    options.environment = {{"XDG_RUNTIME_DIR", quiet.directory().string()}};
    ASSERT_TRUE(start_and_wait_for_wall(quiet, options));
    quiet.settle();
    EXPECT_FALSE(std::filesystem::exists(quiet.directory() / "portcullis"));
    quiet.caller_type("N");
    EXPECT_TRUE(ended_with(quiet.wait_exit(exit_limit), 0));
}

// The sysop (root, or another user) looks for node 3 while a console that someone else serves sits in
// the sysop's place of the temporary directory, which that someone made first. The place is not the
// sysop's, so the watcher never connects there: no hello, no keys.
struct Impostor {
    const char* name;
    bool sysop_is_root;  // else the sysop is the other user and root serves the fake
};
void PrintTo(const Impostor& item, std::ostream* out) { *out << item.name; }

class E2eServedConsoleImpostor : public ::testing::TestWithParam<Impostor> {};

TEST_P(E2eServedConsoleImpostor, ConsoleInAPlaceOfAnotherOwnerIsNeverTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve and watch as two users";
    const bool root_sysop = GetParam().sysop_is_root;
    TempDir shared;
    make_shared_temporary(shared.path());
    const uid_t sysop = root_sysop ? 0 : other_user;
    FakeConsole fake(shared / ("portcullis-" + std::to_string(sysop)), root_sysop ? other_user : 0,
                     root_sysop ? other_group : 0);
    ASSERT_TRUE(fake.listening);

    Door watcher;
    DoorOptions options;
    options.arguments = {"--attach", std::to_string(node)};
    if (!root_sysop) {
        options.program = setpriv_program;
        options.arguments = as_other_user(options.arguments);
    }
    // No runtime directory: the temporary directory's place is the one to look in.
    options.environment = {{"TMPDIR", shared.path().string()}, {"XDG_RUNTIME_DIR", ""}};
    ASSERT_TRUE(watcher.start(options)) << watcher.failure();
    EXPECT_TRUE(ended_with(watcher.wait_exit(exit_limit), 1)) << watcher.sysop.dump();
    EXPECT_NE(watcher.stderr_text.find("node 3 serves no console of scrawl here"), std::string::npos)
        << watcher.stderr_text;
    EXPECT_EQ(watcher.sysop.find_row("FFFFFFFF"), 0) << watcher.sysop.dump();
    EXPECT_EQ(fake.heard(), "");

    // Nor does the listing take the place for the sysop's.
    Door listing;
    DoorOptions list_options;
    list_options.arguments = {"--nodes"};
    if (!root_sysop) {
        list_options.program = setpriv_program;
        list_options.arguments = as_other_user(list_options.arguments);
    }
    list_options.sysop_pty = false;
    list_options.environment = options.environment;
    ASSERT_TRUE(listing.start(list_options));
    ASSERT_TRUE(ended_with(listing.wait_exit(exit_limit), 0)) << listing.stderr_text;
    EXPECT_EQ(listing.stdout_text, "No node serves its console.\n");
    EXPECT_EQ(fake.heard(), "");
}

INSTANTIATE_TEST_SUITE_P(Sysops, E2eServedConsoleImpostor,
                         ::testing::Values(Impostor{"RootSysop", true}, Impostor{"OtherUserSysop", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A socket in the sysop's own place, served by a process of another user (moved there, say, by a program
// of the sysop's that was fooled): the kernel's word on who serves it decides, and the watcher passes
// it over.
TEST_F(E2eServedConsole, SocketServedByAnotherUserInTheSysopsOwnPlaceIsPassedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve a console as another user";
    TempDir shared;
    make_shared_temporary(shared.path());
    FakeConsole fake(shared / "fake", other_user, other_group);
    ASSERT_TRUE(fake.listening);
    ASSERT_EQ(::mkdir(socket_path().parent_path().c_str(), 0700), 0);
    std::filesystem::rename(shared / "fake" / "scrawl-node3.sock", socket_path());

    Door watcher;
    DoorOptions options;
    options.arguments = {"--attach", "3"};
    options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
    ASSERT_TRUE(watcher.start(options)) << watcher.failure();
    EXPECT_TRUE(ended_with(watcher.wait_exit(exit_limit), 1)) << watcher.sysop.dump();
    EXPECT_NE(watcher.stderr_text.find("passed over " + socket_path().string() +
                                       ": it is served by uid 65534, not by the place's own user"),
              std::string::npos)
        << watcher.stderr_text;
    EXPECT_EQ(watcher.sysop.find_row("FFFFFFFF"), 0) << watcher.sysop.dump();
    EXPECT_EQ(fake.heard(), "");
}

TEST_F(E2eServedConsole, DoorWhosePlaceWasTakenServesInItsOwnAndIsWatched) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
    TempDir shared;
    make_shared_temporary(shared.path());
    // Root made the other user's place first.
    const std::filesystem::path taken = shared / ("portcullis-" + std::to_string(other_user));
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);

    door.install_fixture("DOOR.SYS");
    const std::string log_path = (door.directory() / "door.log").string();
    ASSERT_NO_FATAL_FAILURE(give_to_other_user(door.directory()));
    DoorOptions options;
    options.program = setpriv_program;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.arguments = as_other_user({"-N", std::to_string(node), "--log", log_path});
    options.environment = {{"TMPDIR", shared.path().string()}, {"XDG_RUNTIME_DIR", ""}};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    const std::string own_places = taken.string() + ".*/scrawl-node3.sock";
    std::string socket;
    ASSERT_TRUE(door.pump_until(
        [&] {
            glob_t found{};
            if (::glob(own_places.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc == 1) socket = found.gl_pathv[0];
            ::globfree(&found);
            return !socket.empty();
        },
        screen_limit))
        << "no socket at " << own_places << "\n"
        << read_file(log_path);
    struct stat status {};
    ASSERT_EQ(::stat(std::filesystem::path(socket).parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, other_user);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const std::string log = read_file(log_path);
    EXPECT_NE(log.find(taken.string() + " belongs to another user (uid 0); serving in " +
                       std::filesystem::path(socket).parent_path().string() + " instead"),
              std::string::npos)
        << log;

    // The user's watcher finds it there.
    Door watcher;
    DoorOptions watch_options;
    watch_options.program = setpriv_program;
    watch_options.arguments = as_other_user({"--attach", std::to_string(node)});
    watch_options.environment = options.environment;
    ASSERT_TRUE(watcher.start(watch_options)) << watcher.failure();
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.text_at(1, 27, 24) == wall_title; }, {&watcher}, start_limit))
        << watcher.sysop.dump() << watcher.stderr_text;

    // Root finds the user's node only when it names the user.
    Door root_watcher;
    DoorOptions root_options;
    root_options.arguments = {"--attach", std::to_string(node)};
    root_options.environment = options.environment;
    ASSERT_TRUE(root_watcher.start(root_options)) << root_watcher.failure();
    ASSERT_TRUE(pump_all([&] { return root_watcher.exit_status().has_value(); }, {&watcher, &root_watcher}));
    EXPECT_TRUE(ended_with(root_watcher.exit_status(), 1));
    EXPECT_NE(root_watcher.stderr_text.find("node 3 serves no console of scrawl here"), std::string::npos)
        << root_watcher.stderr_text;
    Door asked;
    root_options.arguments = {"--attach", std::to_string(node), "--user", "nobody"};
    ASSERT_TRUE(asked.start(root_options)) << asked.failure();
    ASSERT_TRUE(pump_all([&] { return asked.sysop.text_at(1, 27, 24) == wall_title; }, {&watcher, &asked}, start_limit))
        << asked.sysop.dump() << asked.stderr_text;

    door.caller_type("N");
    ASSERT_TRUE(pump_all([&] { return door.exit_status() && watcher.exit_status() && asked.exit_status(); },
                         {&watcher, &asked}, exit_limit));
    EXPECT_TRUE(ended_with(door.exit_status(), 0));
    EXPECT_TRUE(ended_with(asked.exit_status(), 0));
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// A second door on a node someone else's door still serves (a BBS's node numbers crossed).
TEST_F(E2eServedConsole, TwoLiveDoorsOnANodeAreNamedAndAttachedToByPath) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    Door second;
    second.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.arguments = {"-N", std::to_string(node)};
    options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
    ASSERT_TRUE(start_and_wait_for_wall(second, options));
    const std::filesystem::path spare =
        socket_path().parent_path() / ("scrawl-node3-" + std::to_string(second.pid()) + ".sock");
    ASSERT_TRUE(pump_all([&] { return std::filesystem::exists(spare); }, {&second})) << "no socket at " << spare;

    Door refused;
    DoorOptions watch_options;
    watch_options.arguments = {"--attach", "3"};
    watch_options.environment = options.environment;
    ASSERT_TRUE(refused.start(watch_options)) << refused.failure();
    ASSERT_TRUE(pump_all([&] { return refused.exit_status().has_value(); }, {&refused, &second}, exit_limit));
    EXPECT_TRUE(ended_with(refused.exit_status(), 1));
    EXPECT_NE(refused.stderr_text.find("node 3 has 2 doors serving a console; name one by its socket's path:\n  " +
                                       socket_path().string() + "\n  " + spare.string()),
              std::string::npos)
        << refused.stderr_text;

    Door watcher;
    ASSERT_TRUE(attach(watcher, {"--attach", spare.string()}));
    second.caller_type("N");
    ASSERT_TRUE(
        pump_all([&] { return second.exit_status() && watcher.exit_status(); }, {&watcher, &second}, exit_limit));
    EXPECT_TRUE(ended_with(second.exit_status(), 0));
    EXPECT_NE(watcher.sysop_bytes.find("The door on node 3 has ended with errorlevel 0."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(spare));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

// A connection to the socket that completes without blocking, or none when the door's queue is full.
int connect_without_waiting(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

TEST_F(E2eServedConsole, StoppedDoorKeepsNoNewDoorOnTheNodeWaiting) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    door.send_signal(SIGSTOP);
    // Its queue of connections fills, as a stopped door's does when watchers try it.
    std::vector<int> queued;
    for (int fd; queued.size() < 64 && (fd = connect_without_waiting(socket_path())) >= 0;) queued.push_back(fd);
    ASSERT_LT(queued.size(), 64u) << "the stopped door's queue never filled";

    Door next;
    next.install_fixture("DOOR.SYS");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.arguments = {"-N", std::to_string(node)};
    options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
    const auto started = Clock::now();
    ASSERT_TRUE(start_and_wait_for_wall(next, options));
    const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - started);
    const std::filesystem::path spare =
        socket_path().parent_path() / ("scrawl-node3-" + std::to_string(next.pid()) + ".sock");
    ASSERT_TRUE(next.pump_until([&] { return std::filesystem::exists(spare); }, screen_limit))
        << "no socket at " << spare;
    RecordProperty("wall_after_ms", int(took.count()));
    const auto listing_started = Clock::now();

    // The listing answers, naming the stopped door and the new one.
    Door listing;
    DoorOptions list_options;
    list_options.arguments = {"--nodes"};
    list_options.sysop_pty = false;
    list_options.environment = options.environment;
    ASSERT_TRUE(listing.start(list_options));
    ASSERT_TRUE(pump_all([&] { return listing.exit_status().has_value(); }, {&listing, &next}, exit_limit));
    RecordProperty(
        "listing_ms",
        int(std::chrono::duration_cast<Milliseconds>(listing.exit_status()->when - listing_started).count()));
    EXPECT_TRUE(ended_with(listing.exit_status(), 0)) << listing.stderr_text;
    EXPECT_NE(listing.stdout_text.find("   3  scrawl        ? the door takes no connections (stopped?)\n      at " +
                                       socket_path().string() + "\n"),
              std::string::npos)
        << listing.stdout_text;
    EXPECT_NE(listing.stdout_text.find("   3  scrawl        John Doe"), std::string::npos) << listing.stdout_text;
    const passwd* self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    EXPECT_NE(listing.stdout_text.find(" min    0:00  " + std::string(self->pw_name) + "\n"), std::string::npos)
        << listing.stdout_text;
    EXPECT_NE(listing.stdout_text.find("      in " + next.directory().string() + "\n      at " + spare.string() + "\n"),
              std::string::npos)
        << listing.stdout_text;

    // The node's number now means the door that answers.
    Door watcher;
    ASSERT_TRUE(attach(watcher));
    watcher.sysop_type(detach_key);
    EXPECT_TRUE(ended_with(watcher.wait_exit(exit_limit), 0));

    for (int fd : queued) ::close(fd);
    door.send_signal(SIGCONT);
    next.caller_type("N");
    EXPECT_TRUE(ended_with(next.wait_exit(exit_limit), 0));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

TEST_F(E2eServedConsole, ConnectionsThatNeverGreetHoldNoWatchersSlot) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int peer = 0; peer < 8; ++peer) {
        silent.push_back(std::make_unique<RawPeer>(socket_path()));
        ASSERT_TRUE(silent.back()->connected());
    }
    door.pump(100ms);
    Door watcher;
    ASSERT_TRUE(attach(watcher));
    // The silent ones are let go once their time to greet is over, the session and the watcher unharmed.
    for (auto& peer : silent) EXPECT_TRUE(peer->read_to_end(screen_limit, door)) << "a silent connection was kept";
    EXPECT_EQ(watcher.sysop.text_at(1, 27, 24), wall_title);
    watcher.sysop_type(detach_key);
    EXPECT_TRUE(ended_with(watcher.wait_exit(exit_limit), 0));
    door.caller_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
}

TEST_F(E2eServedConsole, WatcherOnA24RowTerminalSaysWhatItLeavesOut) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    Door watcher;
    DoorOptions options;
    options.arguments = {"--attach", "3"};
    options.console_rows = 24;
    options.environment = {{"XDG_RUNTIME_DIR", door.directory().string()}};
    ASSERT_TRUE(watcher.start(options)) << watcher.failure();
    // The status line keeps its two rows at the bottom; the first row says which of the node's are gone.
    ASSERT_TRUE(pump_all([&] { return watcher.sysop.text_at(24, 1, 9) == "Security:"; }, {&watcher}))
        << watcher.sysop.dump() << watcher.stderr_text;
    EXPECT_EQ(watcher.sysop.text_at(1, 1, 72),
              " This terminal is 24 rows high: rows 1-2 of the node's 25 are not shown.");
    EXPECT_EQ(watcher.sysop.text_at(23, 1, 40), "John Doe of Springfield, IL at 38400 BPS");
    EXPECT_EQ(watcher.sysop.row(25), std::string(80, ' '));
    watcher.sysop_type(detach_key);
    EXPECT_TRUE(ended_with(watcher.wait_exit(exit_limit), 0));
}

}  // namespace
}  // namespace e2e
