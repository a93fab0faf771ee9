// Runs the real scrawl as a BBS would: a temporary directory of its own, the sysop's console on a pty,
// the caller on a telnet socket, a serial pty or standard input and output, both screens read through
// libvterm. Every wait has a time limit, so a test fails instead of hanging.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <termios.h>

struct VTerm;
struct VTermScreen;
struct telnet_t;
union telnet_event_t;

namespace e2e {

using Milliseconds = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------------
// A terminal screen read through libvterm. Rows and columns count from 1, as the door counts them.

struct Cell {
    std::string text;      // the character as UTF-8 (a blank for an empty cell)
    uint8_t pc_attribute;  // the colours as a PC text attribute (foreground | background << 4 | blink)
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

class Screen {
  public:
    Screen(int rows = 25, int columns = 80);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // Terminal bytes as they came from the program (UTF-8 text and escape sequences).
    void feed(std::string_view bytes);
    // Bytes of a CP437 terminal: characters 0x80-0xFF are shown as their Unicode glyphs, so that a
    // UTF-8 terminal emulator does not take them for broken sequences or C1 controls. A form feed
    // clears the screen and homes the cursor, as on a BBS terminal.
    void feed_cp437(std::string_view bytes);

    int rows() const { return row_count; }
    int columns() const { return column_count; }
    // The whole row as UTF-8, one character per cell (empty cells as blanks).
    std::string row(int row) const;
    // count cells of a row from column on, as UTF-8.
    std::string text_at(int row, int column, int count) const;
    // The first row (1-based) that contains the text, or 0.
    int find_row(std::string_view text) const;
    Cell cell(int row, int column) const;
    // The cursor, 1-based.
    std::pair<int, int> cursor() const;
    bool cursor_visible() const { return cursor_shown; }
    bool alternate_screen() const { return altscreen_on; }
    // Every row, numbered, for failure messages.
    std::string dump() const;

    // Answers the terminal sends back (cursor reports and the like) go here when set.
    std::function<void(std::string_view)> on_answer;

  private:
    friend struct ScreenCallbacks;

    int row_count;
    int column_count;
    VTerm* terminal = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_shown = true;
    bool altscreen_on = false;
};

// CP437 bytes as UTF-8 (controls and ASCII unchanged).
std::string cp437_to_utf8(std::string_view bytes);

// ---------------------------------------------------------------------------------------------------
// A temporary directory, removed with everything in it at the end (kept when E2E_KEEP is set).

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return directory; }
    std::filesystem::path operator/(std::string_view name) const { return directory / name; }

  private:
    std::filesystem::path directory;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
// A text file's lines without their line ends (LF or CRLF).
std::vector<std::string> read_lines(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------------
// One telnet negotiation as it appeared on the wire: WILL/WONT/DO/DONT and the option.

struct Negotiation {
    uint8_t command;
    uint8_t option;
    bool operator==(const Negotiation&) const = default;
};

// What a stream of bytes from a telnet peer holds, read without libtelnet so that the check does not
// lean on the library that decodes it: every negotiation, and every IAC that is followed by a byte
// that is no telnet command (a 0xFF of the data that was not doubled).
class TelnetWireScan {
  public:
    void feed(std::string_view bytes);
    const std::vector<Negotiation>& negotiations() const { return seen; }
    int stray_iac_count() const { return stray_iacs; }
    int doubled_iac_count() const { return doubled_iacs; }

  private:
    enum class State { data, iac, option, subnegotiation, subnegotiation_iac };
    State state = State::data;
    uint8_t pending_command = 0;
    std::vector<Negotiation> seen;
    int stray_iacs = 0;
    int doubled_iacs = 0;
};

// ---------------------------------------------------------------------------------------------------
// The real door.

enum class CallerLine {
    none,          // no caller line (a local session, or a run that must not get that far)
    telnet,        // a loopback TCP socket, the door's end inherited; the caller side speaks telnet
    raw_socket,    // the same socket without telnet on the caller's side
    serial_pty,    // a pty pair: the door opens the slave with --device, the test holds the master
    stdio_socket,  // a socketpair on the door's standard input and output (--stdio)
    stdio_pty,     // a pty in line mode on the door's standard input and output (--stdio)
    connect_back,  // the harness listens on a loopback port and the door connects to it (--connect), raw
};

// What the caller's terminal is. A BBS terminal shows bytes in code page 437 and clears on a form feed;
// a UTF-8 terminal reads UTF-8 and takes a form feed for a line feed, as today's terminals do; a
// translating relay is a BBS between the door and a UTF-8 terminal that turns the door's code page 437
// into UTF-8 on the way.
enum class CallerTerminal { bbs_cp437, utf8, translating_relay };

struct DoorOptions {
    std::vector<std::string> arguments;  // after the program name
    std::string program;                 // the program to run; empty: the scrawl that was built
    CallerLine caller = CallerLine::none;
    CallerTerminal terminal = CallerTerminal::bbs_cp437;
    // The caller's terminal answers reports (the cursor position) as a terminal does; when false the
    // test answers by hand with caller_send_raw or caller_type.
    bool terminal_answers = true;
    // The sysop's console: the door's standard input and output (and error, unless captured) are a pty
    // of 25 rows and 80 columns. Not possible with a standard-input caller.
    bool sysop_pty = true;
    // The height the console's pty tells the program (its screen here keeps 25 rows, the lower ones
    // blank when the program draws fewer).
    int console_rows = 25;
    // Standard error goes to a pipe of its own (stderr_text) instead of the console.
    bool capture_stderr = true;
    // The descriptor number of the caller's socket inside the door.
    int handle = 3;
    // Adds the flag that names the line: "-H <handle>" for a socket, "--device <slave path>" for a
    // serial pty, "--stdio" for a standard-input caller.
    bool add_line_flag = true;
    // The sysop's console pty is never read, as by a BBS that keeps the door's pty but reads only the
    // caller's socket: once its buffer is full, every write to it would block.
    bool read_console = true;
    // Further environment (the door gets a clean one: PATH, HOME, TERM=xterm, LANG=C.UTF-8).
    std::vector<std::pair<std::string, std::string>> environment;
    // The directory the door runs in; empty: the Door's own temporary directory. Several doors given
    // the same one share their files, as the nodes of a BBS share the door's directory.
    std::filesystem::path directory;
    // Socket callers: when not 0, the caller's receive buffer and the door's send buffer are cut to
    // about this size, so that a caller who stops reading holds the door's output back soon.
    int socket_buffer_bytes = 0;
    // Socket callers: called with the door's end of the socket before the door starts (to set it up
    // as a BBS would); and, when keep_door_socket is set, a copy of that end is kept (door_socket()), so
    // that the test can ask the socket what the door left set on it, during the session and after.
    std::function<void(int)> door_socket_setup;
    bool keep_door_socket = false;
    // Socket callers: when not 0, only the caller's receive buffer is cut to about this size; the door's
    // end keeps the buffers the system gives it.
    int caller_receive_buffer_bytes = 0;
};

struct ExitStatus {
    bool exited = false;  // ended with an exit code (else by a signal)
    int code = -1;
    int signal = 0;
    Clock::time_point when;
    std::chrono::microseconds cpu_time{0};  // processor time the door used in all, user and system
    std::string describe() const;
};

class Door {
  public:
    // Makes the door's directory and puts the sample scrawl.cfg in it.
    Door();
    // Kills a door that is still running (SIGKILL) and reaps it.
    ~Door();
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    const std::filesystem::path& directory() const { return temp.path(); }
    std::filesystem::path file(std::string_view name) const { return temp / name; }
    // Copies tests/fixtures/e2e/<name> into the door's directory (as target, or the same name).
    void install_fixture(std::string_view name, std::string_view target = {});
    // Writes DOOR32.SYS from the fixture template with the handle line filled in.
    void install_door32(int handle, std::string_view target = "DOOR32.SYS");

    // Starts the door; false (with the reason in failure()) if it could not be set up.
    bool start(const DoorOptions& options);
    const std::string& failure() const { return setup_failure; }
    pid_t pid() const { return child; }
    // The device path of a serial pty caller (the door's end).
    const std::string& serial_device() const { return serial_path; }
    // A copy of the door's end of a socket caller's line (DoorOptions::keep_door_socket), else -1.
    int door_socket() const { return door_socket_copy.fd; }

    // Reads whatever arrives on every descriptor for up to timeout (returns earlier on activity).
    void pump(Milliseconds timeout);
    // Pumps until done() holds or the limit passes; returns done().
    bool pump_until(const std::function<bool()>& done, Milliseconds limit);
    // Pumps until text shows on the row (0: any row) of the screen.
    bool wait_for_text(const Screen& screen, int row, std::string_view text, Milliseconds limit);
    bool wait_for_sysop_text(int row, std::string_view text, Milliseconds limit) {
        return wait_for_text(sysop, row, text, limit);
    }
    bool wait_for_caller_text(int row, std::string_view text, Milliseconds limit) {
        return wait_for_text(caller, row, text, limit);
    }
    // Pumps until output stops for quiet (or the limit passes).
    void settle(Milliseconds quiet = Milliseconds(150), Milliseconds limit = Milliseconds(3000));

    // The sysop types at the console.
    void sysop_type(std::string_view bytes);
    // The caller types: through telnet (0xFF doubled) on a telnet line, as they are otherwise.
    void caller_type(std::string_view bytes);
    // Bytes straight onto the caller's line, past the telnet layer (to send commands by hand).
    void caller_send_raw(std::string_view bytes);
    // The caller goes away: the socket or pty master is closed.
    void caller_hang_up();
    // The caller stops reading (true) or reads again (false); while paused, what the door sends stays
    // in the line's buffers.
    void caller_pause_reading(bool paused) { caller_paused = paused; }
    bool caller_saw_end_of_stream() const { return caller_eof; }
    // Socket callers: the bytes the door's end of the caller's socket holds sent but not acknowledged
    // or not yet sent (its send queue, from /proc/net/tcp); -1 when it is not found.
    int caller_line_send_queue() const;
    Clock::time_point caller_end_of_stream_time() const { return caller_eof_when; }

    void send_signal(int signal_number);
    // Processor time the running door has used so far (user and system), from /proc.
    std::chrono::microseconds cpu_time_so_far() const;
    // Pumps until the door ends or the limit passes.
    std::optional<ExitStatus> wait_exit(Milliseconds limit);
    const std::optional<ExitStatus>& exit_status() const { return status; }

    // The console's termios (the sysop pty, or the standard-input pty of a stdio_pty caller), and
    // of a serial pty caller's device. Read through a slave descriptor the harness keeps open.
    std::optional<termios> console_termios() const;
    std::optional<termios> serial_termios() const;
    // The same as they were before the door started.
    const std::optional<termios>& console_termios_at_start() const { return console_modes_before; }
    const std::optional<termios>& serial_termios_at_start() const { return serial_modes_before; }

    Screen sysop;   // the sysop's console as a terminal shows it
    Screen caller;  // the caller's terminal (a BBS terminal unless the options said otherwise)

    std::string sysop_bytes;                 // everything the door wrote to the console pty
    std::string caller_raw;                  // every byte that arrived on the caller's line
    std::string caller_data;                 // the same with telnet commands removed (telnet lines)
    std::string stdout_text;                 // standard output when it is not the console
    std::string stderr_text;                 // standard error when captured
    TelnetWireScan wire;                     // what the raw stream held in telnet terms
    std::vector<std::string> telnet_errors;  // errors and warnings libtelnet reported while decoding

  private:
    struct Descriptor {
        int fd = -1;
        ~Descriptor();
        void close();
        Descriptor() = default;
        Descriptor(const Descriptor&) = delete;
        Descriptor& operator=(const Descriptor&) = delete;
    };

    void handle_caller_bytes(std::string_view bytes);
    void show_caller_bytes(std::string_view bytes);
    void write_all(int fd, std::string_view bytes);
    void reap(bool block);
    static void telnet_event(telnet_t* telnet, telnet_event_t* event, void* user);

    TempDir temp;
    std::string setup_failure;
    pid_t child = -1;
    CallerLine line = CallerLine::none;
    CallerTerminal terminal = CallerTerminal::bbs_cp437;
    std::optional<ExitStatus> status;

    Descriptor console_master;  // sysop pty (or stdio pty) master
    Descriptor console_slave;   // kept open to read termios and keep the pty alive
    Descriptor caller_fd;       // socket / serial pty master / socketpair end
    Descriptor serial_slave;    // serial pty slave kept open by the harness
    Descriptor stdout_pipe;
    Descriptor stderr_pipe;
    Descriptor exit_fd;  // pidfd of the child, when the kernel offers it
    // DoorOptions::keep_door_socket: the door's end of the caller's socket.
    Descriptor door_socket_copy;
    bool read_console = true;
    std::string serial_path;
    std::optional<termios> console_modes_before;
    std::optional<termios> serial_modes_before;
    bool caller_eof = false;
    bool caller_paused = false;
    int door_line_port = 0;  // the local port of the door's end of a socket caller's line
    Clock::time_point caller_eof_when;
    telnet_t* telnet = nullptr;
};

// The xterm key sequences the sysop's console receives for the keys the tests press.
namespace keys {
inline constexpr std::string_view f1 = "\x1bOP";
inline constexpr std::string_view f9 = "\x1b[20~";
inline constexpr std::string_view f10 = "\x1b[21~";
inline constexpr std::string_view up = "\x1bOA";
inline constexpr std::string_view down = "\x1bOB";
inline constexpr std::string_view enter = "\r";
// Alt-letter as a terminal sends it: ESC then the letter.
inline std::string alt(char letter) { return std::string("\x1b") + letter; }
}  // namespace keys

std::string fixture_path(std::string_view name);

// The fields of two sets of terminal modes that differ, named; empty when they are the same.
std::string termios_difference(const termios& before, const termios& after);

// The wall's title, the first thing both screens show once the door is up.
inline constexpr std::string_view wall_title = "Murkhold Scrawlery v1.10";

// Generous limits: a door under a sanitizer on a loaded machine still makes them easily.
inline constexpr Milliseconds start_limit{15000};
inline constexpr Milliseconds screen_limit{5000};
inline constexpr Milliseconds exit_limit{10000};

}  // namespace e2e
