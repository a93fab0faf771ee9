// A scripted telnet caller for the real-BBS check (scripts/bbs-check): it dials a BBS on loopback,
// negotiates as a terminal program does (terminal type, window size, binary, echo), shows what arrives
// on a libvterm screen that answers the cursor-position question as a real terminal does, and plays a
// script of steps read from standard input, one per line:
//
//   wait TEXT           until TEXT shows anywhere on the screen
//   waitrow ROW TEXT    until TEXT shows on that row
//   gone TEXT           until TEXT is no longer on the screen
//   answer KEYS TEXT    names a prompt of the BBS (a pause, a yes/no question) and the keys that
//                       answer it, for the steps below
//   through TEXT        until TEXT shows, answering every named prompt on the way
//   type KEYS           sends the keys (\r, \n, \e, \\ and \xHH are escapes)
//   settle MS           until nothing arrives for MS milliseconds
//   sane                the terminal is left as a menu needs it: cursor shown, main screen, no scroll
//                       region, plain attributes at the cursor
//   mark PATH           creates the file (a point another process waits for)
//   await PATH          until the file exists
//   drop                the caller hangs up: the connection is closed and the script ends
//   closed              until the BBS closes the connection
//   dump                prints the screen
//   # ...               a comment
//
// Every wait gives up after the time-out (--timeout, 20 s by default). The first step that fails ends
// the run with exit status 1, the step and the screen on standard error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// The terminals the check plays: a UTF-8 terminal that calls itself xterm, and a BBS terminal that
// shows code page 437 and calls itself ansi.
enum class Terminal { utf8, cp437 };

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;

class Caller {
  public:
    Caller(Terminal terminal, Milliseconds timeout) : terminal(terminal), timeout(timeout) {
        screen.on_answer = [this](std::string_view answer) { send(answer); };
    }
    ~Caller() {
        if (telnet != nullptr) telnet_free(telnet);
        if (socket_fd >= 0) close(socket_fd);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool dial(int port, std::string& why);
    // Reads what arrives for up to the given time; false once the connection is closed.
    bool pump(Milliseconds limit);
    // Pumps until done() holds or the time-out passes.
    template <typename Done>
    bool pump_until(Done done) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= deadline) return false;
            if (!pump(Milliseconds(50)) && !done()) return false;
        }
        return true;
    }
    void settle(Milliseconds quiet);
    void send(std::string_view bytes);
    void type(std::string_view keys) { telnet_send(telnet, keys.data(), keys.size()); }
    void hang_up() {
        if (socket_fd >= 0) close(socket_fd);
        socket_fd = -1;
    }
    bool connection_closed() const { return peer_closed; }
    // Whether nothing arrived for the given time. A yes starts the next quiet spell, so that a prompt
    // that stays on the screen is answered again only after another one.
    bool quiet_for(Milliseconds quiet) {
        if (Clock::now() - last_arrival < quiet) return false;
        last_arrival = Clock::now();
        return true;
    }
    bool on_screen(std::string_view text, int row = 0) const {
        if (row > 0) return screen.row(row).find(text) != std::string::npos;
        return screen.find_row(text) != 0;
    }
    std::string sanity_fault() const;
    std::string dump() const { return screen.dump(); }

  private:
    static void telnet_event(telnet_t* telnet, telnet_event_t* event, void* user);
    void watch_scroll_region(std::string_view bytes);
    void show(std::string_view bytes) {
        watch_scroll_region(bytes);
        if (terminal == Terminal::cp437)
            screen.feed_cp437(bytes);
        else
            screen.feed(bytes);
        last_arrival = Clock::now();
    }

    Terminal terminal;
    Milliseconds timeout;
    e2e::Screen screen{screen_rows, screen_columns};
    int socket_fd = -1;
    telnet_t* telnet = nullptr;
    bool peer_closed = false;
    Clock::time_point last_arrival = Clock::now();
    // Whether the last scroll region set leaves out part of the screen.
    bool scroll_region_set = false;
};

// A scroll region set (CSI top;bottom r) or reset (CSI r) is watched in what arrives, since the screen
// library keeps it to itself; a region of the whole screen counts as reset. A sequence split across two
// reads is not seen: the BBS sends each one whole.
void Caller::watch_scroll_region(std::string_view bytes) {
    for (size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 2)) {
        size_t end = at + 2;
        while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
        if (end < bytes.size() && bytes[end] == 'r') {
            const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
            scroll_region_set = !parameters.empty() && parameters != "1;25" && parameters != ";";
        }
    }
}

bool Caller::dial(int port, std::string& why) {
    socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (socket_fd < 0 || connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        why = std::string("connect to 127.0.0.1:") + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    fcntl(socket_fd, F_SETFL, fcntl(socket_fd, F_GETFL) | O_NONBLOCK);
    // What a terminal program agrees to: the BBS echoes and suppresses go-ahead, both sides send
    // binary, and the caller tells its terminal type and window size when asked.
    static const telnet_telopt_t options[] = {
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
        {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
    };
    telnet = telnet_init(options, &Caller::telnet_event, 0, this);
    return telnet != nullptr;
}

void Caller::telnet_event(telnet_t* telnet, telnet_event_t* event, void* user) {
    auto* self = static_cast<Caller*>(user);
    switch (event->type) {
        case TELNET_EV_DATA:
            self->show(std::string_view(event->data.buffer, event->data.size));
            break;
        case TELNET_EV_SEND:
            self->send(std::string_view(event->data.buffer, event->data.size));
            break;
        case TELNET_EV_DO:
            if (event->neg.telopt == TELNET_TELOPT_NAWS) {
                const char size[4] = {0, static_cast<char>(screen_columns), 0, static_cast<char>(screen_rows)};
                telnet_subnegotiation(telnet, TELNET_TELOPT_NAWS, size, sizeof size);
            }
            break;
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_SEND)
                telnet_ttype_is(telnet, self->terminal == Terminal::utf8 ? "xterm" : "ansi");
            break;
        default:
            break;
    }
}

void Caller::send(std::string_view bytes) {
    while (!bytes.empty() && socket_fd >= 0) {
        const ssize_t written = write(socket_fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd wait_for_room{socket_fd, POLLOUT, 0};
            poll(&wait_for_room, 1, 100);
        } else {
            return;
        }
    }
}

bool Caller::pump(Milliseconds limit) {
    if (socket_fd < 0 || peer_closed) return false;
    pollfd readable{socket_fd, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(limit.count())) <= 0) return true;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(socket_fd, buffer, sizeof buffer);
        if (got > 0) {
            telnet_recv(telnet, buffer, static_cast<size_t>(got));
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            peer_closed = true;
            return false;
        }
        return true;
    }
}

void Caller::settle(Milliseconds quiet) {
    const auto deadline = Clock::now() + timeout;
    last_arrival = Clock::now();
    while (Clock::now() - last_arrival < quiet && Clock::now() < deadline)
        if (!pump(Milliseconds(20))) break;
}

std::string Caller::sanity_fault() const {
    if (!screen.cursor_visible()) return "the cursor is hidden";
    if (screen.alternate_screen()) return "the alternate screen is still on";
    if (scroll_region_set) return "a scroll region is still set";
    const auto [row, column] = screen.cursor();
    const e2e::Cell at_cursor = screen.cell(row, column);
    if (at_cursor.reverse || at_cursor.blink) return "reverse or blinking attributes at the cursor";
    return {};
}

// The keys of a `type` step with their escapes turned into bytes.
std::optional<std::string> unescape(std::string_view text) {
    std::string keys;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            keys += text[at];
            continue;
        }
        if (++at == text.size()) return std::nullopt;
        switch (text[at]) {
            case 'r':
                keys += '\r';
                break;
            case 'n':
                keys += '\n';
                break;
            case 'e':
                keys += '\x1b';
                break;
            case '\\':
                keys += '\\';
                break;
            case 'x': {
                if (at + 2 >= text.size()) return std::nullopt;
                const std::string hex(text.substr(at + 1, 2));
                char* end = nullptr;
                const long value = std::strtol(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 2) return std::nullopt;
                keys += static_cast<char>(value);
                at += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return keys;
}

// The BBS's prompts that `through` answers, and with what.
struct Prompt {
    std::string text;
    std::string keys;
};
std::vector<Prompt> prompts;

// One step; an empty answer when it held, else what went wrong. `finished` is set by the steps that
// end the script.
std::string run_step(Caller& caller, const std::string& command, const std::string& argument, bool& finished) {
    if (command == "wait") {
        if (!caller.pump_until([&] { return caller.on_screen(argument); })) return "\"" + argument + "\" never showed";
    } else if (command == "waitrow") {
        const size_t space = argument.find(' ');
        const int row = std::atoi(argument.substr(0, space).c_str());
        const std::string text = space == std::string::npos ? "" : argument.substr(space + 1);
        if (row < 1 || row > screen_rows || text.empty()) return "waitrow needs a row and a text";
        if (!caller.pump_until([&] { return caller.on_screen(text, row); }))
            return "\"" + text + "\" never showed on row " + std::to_string(row);
    } else if (command == "answer") {
        const size_t space = argument.find(' ');
        const std::optional<std::string> keys = unescape(argument.substr(0, space));
        if (!keys || space == std::string::npos) return "answer needs keys and a prompt";
        prompts.push_back({argument.substr(space + 1), *keys});
    } else if (command == "through") {
        // A key pressed while the screen is still being drawn may be thrown away by the BBS, so each
        // prompt is answered once the output has stopped for a moment, and again if it stays.
        const bool reached = caller.pump_until([&] {
            if (caller.on_screen(argument)) return true;
            for (const Prompt& prompt : prompts)
                if (caller.on_screen(prompt.text) && caller.quiet_for(Milliseconds(250))) caller.type(prompt.keys);
            return false;
        });
        if (!reached) return "\"" + argument + "\" never showed";
    } else if (command == "gone") {
        if (!caller.pump_until([&] { return !caller.on_screen(argument); })) return "\"" + argument + "\" stayed";
    } else if (command == "type") {
        const std::optional<std::string> keys = unescape(argument);
        if (!keys) return "a broken escape in the keys";
        caller.type(*keys);
    } else if (command == "settle") {
        caller.settle(Milliseconds(std::atoi(argument.c_str())));
    } else if (command == "sane") {
        caller.settle(Milliseconds(300));
        if (std::string fault = caller.sanity_fault(); !fault.empty()) return fault;
    } else if (command == "mark") {
        std::ofstream(argument).put('\n');
        if (!std::filesystem::exists(argument)) return "could not create " + argument;
    } else if (command == "await") {
        if (!caller.pump_until([&] { return std::filesystem::exists(argument); })) return argument + " never came";
    } else if (command == "drop") {
        caller.hang_up();
        finished = true;
    } else if (command == "closed") {
        if (!caller.pump_until([&] { return caller.connection_closed(); })) return "the BBS kept the line open";
        finished = true;
    } else if (command == "dump") {
        std::cout << caller.dump() << std::flush;
    } else {
        return "unknown step";
    }
    return {};
}

int usage() {
    std::cerr << "usage: bbs_caller --port PORT [--terminal utf8|cp437] [--timeout SECONDS] < script\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A BBS that drops the caller makes writes fail with EPIPE, which the steps report, instead of
    // ending the caller.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        std::cerr << "bbs_caller: SIGPIPE cannot be ignored\n";
        return 1;
    }
    int port = 0;
    Terminal terminal = Terminal::utf8;
    Milliseconds timeout(20000);
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string_view option = argv[index];
        const std::string_view value = argv[index + 1];
        if (option == "--port")
            port = std::atoi(argv[index + 1]);
        else if (option == "--terminal" && (value == "utf8" || value == "cp437"))
            terminal = value == "utf8" ? Terminal::utf8 : Terminal::cp437;
        else if (option == "--timeout")
            timeout = Milliseconds(1000L * std::atoi(argv[index + 1]));
        else
            return usage();
    }
    if (port <= 0 || argc % 2 == 0) return usage();

    Caller caller(terminal, timeout);
    std::string why;
    if (!caller.dial(port, why)) {
        std::cerr << why << "\n";
        return 1;
    }
    std::string line;
    int line_number = 0;
    bool finished = false;
    while (!finished && std::getline(std::cin, line)) {
        ++line_number;
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (std::string fault = run_step(caller, command, argument, finished); !fault.empty()) {
            std::cerr << "step " << line_number << " (" << line << "): " << fault << "\n" << caller.dump();
            return 1;
        }
    }
    return 0;
}
