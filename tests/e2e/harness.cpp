// The end-to-end harness: ptys, sockets and pipes around the real scrawl, and libvterm screens.
#include "tests/e2e/harness.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libtelnet.h>
#include <vterm.h>

#ifndef SCRAWL_BINARY
#define SCRAWL_BINARY "scrawl"
#endif
#ifndef SCRAWL_PRELOADABLE_BINARY
// Without a definition of its own, the preloadable door is the same program as the plain one, and
// the choice start makes between the two changes nothing.
#define SCRAWL_PRELOADABLE_BINARY SCRAWL_BINARY
#endif
#ifndef FIXTURES_DIR
#define FIXTURES_DIR "tests/fixtures"
#endif
#ifndef SOURCE_DIR
#define SOURCE_DIR "."
#endif

namespace e2e {

namespace {

// CP437 0x80-0xFF as Unicode code points.
constexpr std::array<char32_t, 128> cp437_upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The size of the code picks one to four bytes. The lead byte holds the length mark and the top
// bits, and the bytes after it hold six bits apiece under 0x80. For example 0x2588 becomes E2 96
// 88: 0x2588 >> 12 is 2, the middle six bits are 0x16 and the low six are 0x08.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        // Two bytes carry eleven bits: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// ANSI colour index (SGR 30-37 order) to PC colour number.
constexpr std::array<uint8_t, 8> ansi_to_pc = {0, 4, 2, 6, 1, 5, 3, 7};

// Adds the flag to those already set, and leaves the descriptor as it is if they cannot be read.
// write_all depends on this mode: its time limit works through EAGAIN, and a blocking write to a
// door that has stopped reading would hang the test.
void set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// For the two ends of a pty, since openpty has no argument for close-on-exec. The sockets and
// pipes here get the flag in the call that creates them.
void set_cloexec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Reads errno when it is called, so nothing that may change errno can stand between the failed
// call and this one.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A write to a door that has gone must come back as an error, which write_all takes as the end,
// and not kill the whole test process. The setting is process-wide. An ignored signal also stays
// ignored across execve, so the door starts with SIGPIPE ignored too.
void ignore_sigpipe_once() {
    static bool done = false;
    if (!done) {
        if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) throw std::runtime_error(errno_text("signal"));
        done = true;
    }
}

// A descriptor for the process becomes readable when the process ends, so the poll in pump can
// wait for the exit together with the output. The result is -1 where the headers lack the call or
// the kernel refuses it, and pump then looks for the exit at short intervals.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

// Bytes below 0x80 pass unchanged, control characters and escape sequences included. The rest
// index the table from 0x80: 0xDB is entry 0x5B, the full block 0x2588, and comes out as three
// bytes. The reserved size is a guess that saves reallocations, not a limit.
std::string cp437_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char byte : bytes) {
        if (byte < 0x80)
            out += static_cast<char>(byte);
        else
            append_utf8(out, cp437_upper[byte - 0x80]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Screen

struct ScreenCallbacks {
    // libvterm calls this from inside Screen::feed when the program changes a terminal property.
    // The cursor and alternate screen states are kept here as they are reported. Returning 1 tells
    // libvterm that the change was handled.
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Screen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_shown = value->boolean;
        if (prop == VTERM_PROP_ALTSCREEN) self->altscreen_on = value->boolean;
        return 1;
    }
    // Replies the terminal owes to a query, such as a cursor position report, arrive here while
    // feed is still running. Until on_answer is set they are dropped, so a Screen used without a
    // Door stays silent.
    static void output(const char* bytes, size_t length, void* user) {
        auto* self = static_cast<Screen*>(user);
        if (self->on_answer) self->on_answer(std::string_view(bytes, length));
    }
};

// The callbacks are registered with this object's address, so a Screen has to stay where it was
// built. The reset comes last and puts the screen into a defined state before the first bytes.
Screen::Screen(int rows, int columns) : row_count(rows), column_count(columns) {
    terminal = vterm_new(rows, columns);
    // The emulator takes UTF-8 whatever the caller's terminal is; CP437 is converted before it
    // gets here.
    vterm_set_utf8(terminal, 1);
    screen = vterm_obtain_screen(terminal);
    vterm_screen_enable_altscreen(screen, 1);
    // Static because libvterm keeps the pointer and does not copy the table.
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &ScreenCallbacks::settermprop, nullptr, nullptr, nullptr, nullptr,
    };
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_output_set_callback(terminal, &ScreenCallbacks::output, this);
    vterm_screen_reset(screen, 1);
}

// The screen and state layers belong to the terminal and are freed with it.
Screen::~Screen() { vterm_free(terminal); }

void Screen::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    vterm_input_write(terminal, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen);
}

void Screen::feed_cp437(std::string_view bytes) {
    // A BBS caller's terminal clears the screen and homes the cursor on a form feed, the clear that
    // doors send to every terminal; a VT100 emulator would only move down a line.
    constexpr std::string_view clear_and_home = "\x1b[2J\x1b[H";
    std::string text = cp437_to_utf8(bytes);
    // The search goes on behind the inserted sequence, which is seven bytes long: in "A\fB" the
    // form feed at 1 is replaced and the next search starts at 8, on the B. Working on the
    // converted text is sound because no byte of a multi-byte UTF-8 character is below 0x80.
    for (size_t at = text.find('\f'); at != std::string::npos; at = text.find('\f', at + clear_and_home.size()))
        text.replace(at, 1, clear_and_home);
    feed(text);
}

// Rows and columns count from 1, as in the terminal's own cursor sequences, and libvterm counts
// from 0. A position outside the screen gives a blank in grey on black, so callers need no range
// check. The attribute is built the way a PC text screen stores it: foreground in bits 0-3,
// background in bits 4-6, blink in bit 7.
Cell Screen::cell(int row, int column) const {
    Cell result{" ", 0x07};
    if (row < 1 || row > row_count || column < 1 || column > column_count) return result;
    VTermScreenCell raw{};
    VTermPos position{row - 1, column - 1};
    if (!vterm_screen_get_cell(screen, position, &raw)) return result;
    result.text.clear();
    // 0 is a cell nothing was written to, and -1 is the second half of a double-width character.
    // Both read as a blank, so that a cell's text is not empty.
    if (raw.chars[0] == 0 || raw.chars[0] == static_cast<uint32_t>(-1)) {
        result.text = " ";
    } else {
        // The first code is the character itself and the following ones are combining marks. The
        // list ends at a 0 or when the array is full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) append_utf8(result.text, raw.chars[i]);
    }
    result.bold = raw.attrs.bold;
    result.blink = raw.attrs.blink;
    result.reverse = raw.attrs.reverse;

    VTermState* state = vterm_obtain_state(terminal);
    // Indexed colours are read as such; an RGB colour is matched against the first 16 palette entries.
    auto colour_index = [&](VTermColor colour, bool foreground) -> int {
        // The default test has to come first, because a default colour also carries an ordinary
        // colour type and would pass for one below. -1 stands for the default, and -2 at the end
        // for an RGB colour outside the first 16. The difference matters for reversed text, where
        // just the default has a rule of its own.
        if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&colour)) return -1;
        if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
        for (int index = 0; index < 16; ++index) {
            VTermColor palette{};
            vterm_state_get_palette_color(state, index, &palette);
            if (palette.rgb.red == colour.rgb.red && palette.rgb.green == colour.rgb.green &&
                palette.rgb.blue == colour.rgb.blue)
                return index;
        }
        return -2;
    };
    int fg = colour_index(raw.fg, true);
    int bg = colour_index(raw.bg, false);
    // The swap is done on the indices, before the defaults are filled in, so a default colour
    // changes sides as well. Reversed text that sets no colour has -1 on both sides and ends as
    // black on grey, 0x70.
    if (raw.attrs.reverse) std::swap(fg, bg);
    // Default colours: grey on black, as a PC shows text that sets none.
    uint8_t pc_fg = 7, pc_bg = 0;
    // The low three bits are translated and the bright half adds 8: ANSI 9, bright red, is 4 | 8 =
    // 12.
    if (fg >= 0 && fg < 16) pc_fg = static_cast<uint8_t>(ansi_to_pc[fg & 7] | (fg >= 8 ? 8 : 0));
    if (fg == -1 && raw.attrs.reverse) pc_fg = 0;
    // Brightness is dropped from a background, because the attribute has three bits for it and the
    // next one is blink.
    if (bg >= 0 && bg < 16) pc_bg = ansi_to_pc[bg & 7];
    if (bg == -1 && raw.attrs.reverse) pc_bg = 7;
    // Bold brightens what is the foreground after the swap. Bold ANSI 3 on ANSI 4 gives 6 | 8 = 14
    // over 1, so 0x1E, and 0x9E when it blinks.
    if (raw.attrs.bold) pc_fg |= 8;
    result.pc_attribute = static_cast<uint8_t>(pc_fg | (pc_bg << 4) | (raw.attrs.blink ? 0x80 : 0));
    return result;
}

std::string Screen::row(int row) const { return text_at(row, 1, column_count); }

// The count is in columns, not bytes: a line-drawing character takes one column and three bytes,
// so the result can be longer than count. Columns past the right edge are left out.
std::string Screen::text_at(int row, int column, int count) const {
    std::string out;
    for (int c = column; c < column + count && c <= column_count; ++c) out += cell(row, c).text;
    return out;
}

// Returns the topmost row that holds the text, counted from 1, and 0 for none, so the result can
// be used as a condition. Rows are searched one by one, so text that wraps onto the next row is
// not found.
int Screen::find_row(std::string_view text) const {
    for (int r = 1; r <= row_count; ++r)
        if (row(r).find(text) != std::string::npos) return r;
    return 0;
}

std::pair<int, int> Screen::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
    return {position.row + 1, position.col + 1};
}

// For failure messages: numbered rows without their trailing blanks, then the cursor. Colours are
// not shown.
std::string Screen::dump() const {
    std::ostringstream out;
    for (int r = 1; r <= row_count; ++r) {
        std::string text = row(r);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << (r < 10 ? " " : "") << r << "|" << text << "\n";
    }
    auto [cursor_row, cursor_column] = cursor();
    out << "cursor " << cursor_row << "," << cursor_column << (cursor_shown ? "" : " (hidden)") << "\n";
    return out.str();
}

// ---------------------------------------------------------------------------------------------------
// Files

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place with the name it made, so it needs a writable buffer
    // ending in a zero byte. The directory's real name is read back from that buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "portcullis-e2e-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error(errno_text("mkdtemp"));
    directory = buffer.data();
}

TempDir::~TempDir() {
    // The variable just has to be set, even to nothing, for the files to stay for a look after the
    // run.
    if (std::getenv("E2E_KEEP") != nullptr) return;
    // With the error code the removal does not throw for a file it cannot delete, which in a
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// A test that has to tell them apart must check for the file itself.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    // Binary mode keeps CR LF as given, and truncation leaves nothing of a longer old file behind
    // the new bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lines come back without LF or CR LF. A line end at the end of the file adds no empty line, but
// an empty line in between counts: "a\r\n\r\nb\n" gives "a", "" and "b". Tests that index into a
// drop file rely on that count.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::string text = read_file(path);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string fixture_path(std::string_view name) { return std::string(FIXTURES_DIR) + "/e2e/" + std::string(name); }

// An empty result means that nothing differs. Otherwise each differing field is listed with its
// old and new value in hexadecimal, so a test can compare with "" and print the result as its
// message.
std::string termios_difference(const termios& before, const termios& after) {
    std::string differences;
    auto compare = [&](const char* name, unsigned long old_value, unsigned long new_value) {
        if (old_value == new_value) return;
        std::ostringstream line;
        line << name << " " << std::hex << old_value << " -> " << new_value << "; ";
        differences += line.str();
    };
    compare("c_iflag", before.c_iflag, after.c_iflag);
    compare("c_oflag", before.c_oflag, after.c_oflag);
    compare("c_cflag", before.c_cflag, after.c_cflag);
    compare("c_lflag", before.c_lflag, after.c_lflag);
    // The speeds are read through their functions, because where a termios keeps them is the
    // system's own affair.
    compare("ispeed", cfgetispeed(&before), cfgetispeed(&after));
    compare("ospeed", cfgetospeed(&before), cfgetospeed(&after));
    for (size_t i = 0; i < NCCS; ++i) {
        std::string name = "c_cc[" + std::to_string(i) + "]";
        compare(name.c_str(), before.c_cc[i], after.c_cc[i]);
    }
    return differences;
}

// ---------------------------------------------------------------------------------------------------
// Telnet wire scan

void TelnetWireScan::feed(std::string_view bytes) {
    // The state is a member and outlives the call, so a command split between two reads is still
    // followed: IAC at the end of one read and WILL at the start of the next are one command.
    for (unsigned char byte : bytes) {
        switch (state) {
            case State::data:
                if (byte == TELNET_IAC) state = State::iac;
                break;
            case State::iac:
                if (byte == TELNET_IAC) {
                    // A data byte of 255 has to be sent twice on a telnet line, so a pair is one
                    // byte of data and not a command.
                    ++doubled_iacs;
                    state = State::data;
                } else if (byte >= TELNET_WILL && byte <= TELNET_DONT) {
                    // WILL, WONT, DO and DONT have neighbouring codes and are followed by one
                    // option byte. The verb is held until that byte arrives.
                    pending_command = byte;
                    state = State::option;
                } else if (byte == TELNET_SB) {
                    state = State::subnegotiation;
                } else {
                    // Codes from SE upwards are commands that stand alone. Anything lower cannot
                    // follow an IAC, so the 255 before it was data that was not doubled.
                    if (byte < TELNET_SE) ++stray_iacs;
                    state = State::data;
                }
                break;
            case State::option:
                seen.push_back({pending_command, byte});
                state = State::data;
                break;
            case State::subnegotiation:
                if (byte == TELNET_IAC) state = State::subnegotiation_iac;
                break;
            case State::subnegotiation_iac:
                // Inside a subnegotiation just IAC SE ends it. A doubled IAC there is part of its
                // contents, so the scan goes back to reading them and does not add it to
                // doubled_iacs.
                state = byte == TELNET_SE ? State::data : State::subnegotiation;
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Door

std::string ExitStatus::describe() const {
    if (exited) return "exit code " + std::to_string(code);
    return std::string("signal ") + strsignal(signal);
}

Door::Descriptor::~Descriptor() { close(); }

// Setting -1 makes a second close harmless. Without it the destructor could close an unrelated
// descriptor that had since been given the same number.
void Door::Descriptor::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Door::Door() {
    ignore_sigpipe_once();
    std::filesystem::path config = std::filesystem::path(SOURCE_DIR) / "app" / "scrawl.cfg";
    std::error_code ignored;
    // Errors are ignored: without the file in the source tree, the door simply starts in a
    // directory that has no scrawl.cfg.
    if (std::filesystem::exists(config, ignored)) std::filesystem::copy_file(config, temp / "scrawl.cfg", ignored);
}

Door::~Door() {
    // A door still running is killed and waited for, so that no process is left and none is using
    // the directory when the temp member removes it after this body. Once status is set the
    // process number may belong to another program. The test for child > 0 matters too, since kill
    // with -1 signals every process it may reach.
    if (child > 0 && !status) {
        kill(child, SIGKILL);
        int ignored = 0;
        waitpid(child, &ignored, 0);
    }
    if (telnet != nullptr) telnet_free(telnet);
}

void Door::install_fixture(std::string_view name, std::string_view target) {
    // An empty target keeps the fixture's own name. Overwriting lets a test install a second
    // fixture over the first.
    std::filesystem::copy_file(fixture_path(name), temp / (target.empty() ? name : target),
                               std::filesystem::copy_options::overwrite_existing);
}

void Door::install_door32(int handle, std::string_view target) {
    std::string text = read_file(fixture_path("door32.sys.template"));
    const std::string marker = "@HANDLE@";
    size_t at = text.find(marker);
    // The first marker is replaced by the number in decimal. For the door to find its line, this
    // has to be the descriptor that start gives it, options.handle.
    if (at != std::string::npos) text.replace(at, marker.size(), std::to_string(handle));
    write_file(temp / target, text);
}

// libtelnet calls this from within telnet_recv and telnet_send. Data events carry the door's
// output with the telnet commands taken out; send events carry bytes already encoded for the wire,
// both what the test typed and the answers to the door's negotiation. Errors are collected for the
// test to look at.
void Door::telnet_event(telnet_t*, telnet_event_t* event, void* user) {
    auto* self = static_cast<Door*>(user);
    switch (event->type) {
        case TELNET_EV_DATA: {
            std::string_view data(event->data.buffer, event->data.size);
            self->caller_data += data;
            self->show_caller_bytes(data);
            break;
        }
        case TELNET_EV_SEND:
            self->write_all(self->caller_fd.fd, std::string_view(event->data.buffer, event->data.size));
            break;
        case TELNET_EV_WARNING:
        case TELNET_EV_ERROR:
            self->telnet_errors.emplace_back(event->error.msg != nullptr ? event->error.msg : "?");
            break;
        default:
            break;
    }
}

// Builds the caller's line first, then the console and pipes, and then everything the child needs,
// so that after the fork the child just moves descriptors and executes the door. On failure it
// returns false with the reason in setup_failure; the descriptors opened so far are in holders
// that close them.
bool Door::start(const DoorOptions& options) {
    line = options.caller;
    terminal = options.terminal;
    read_console = options.read_console;
    int door_line = -1;  // the door's end of the caller's line, closed here after the fork
    Descriptor door_line_holder;
    Descriptor connect_listener;  // connect_back: where the door connects to
    int connect_port = 0;

    // The caller's line.
    if (line == CallerLine::telnet || line == CallerLine::raw_socket) {
        // Port 0 in the zeroed address lets the system pick a free port, which getsockname reads
        // back, so tests running in parallel do not collide. The listener closes at the end of
        // this block, when its one connection has been accepted.
        Descriptor listener;
        listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener.fd < 0 || bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener.fd, 1) != 0 ||
            getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            setup_failure = errno_text("listen on 127.0.0.1");
            return false;
        }
        caller_fd.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before the connection, so that the window the caller offers is small from the start.
        if (caller_fd.fd >= 0 && options.socket_buffer_bytes > 0)
            setsockopt(caller_fd.fd, SOL_SOCKET, SO_RCVBUF, &options.socket_buffer_bytes,
                       sizeof options.socket_buffer_bytes);
        // Set after the general size, so it wins for the caller's side when a test gives both. The
        // door's send buffer keeps the general size.
        if (caller_fd.fd >= 0 && options.caller_receive_buffer_bytes > 0)
            setsockopt(caller_fd.fd, SOL_SOCKET, SO_RCVBUF, &options.caller_receive_buffer_bytes,
                       sizeof options.caller_receive_buffer_bytes);
        // Connecting before accepting works in a single thread, because the system completes the
        // connection into the listener's queue. The socket is made non-blocking afterwards, so
        // this call can wait for the result.
        if (caller_fd.fd < 0 || connect(caller_fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            setup_failure = errno_text("connect to 127.0.0.1");
            return false;
        }
        door_line_holder.fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (door_line_holder.fd < 0) {
            setup_failure = errno_text("accept");
            return false;
        }
        // An accepted socket keeps the listener's port, and caller_line_send_queue finds the
        // door's end of the line by it.
        door_line_port = ntohs(address.sin_port);
        if (options.socket_buffer_bytes > 0)
            setsockopt(door_line_holder.fd, SOL_SOCKET, SO_SNDBUF, &options.socket_buffer_bytes,
                       sizeof options.socket_buffer_bytes);
        // Runs after the buffer size is set, so a test can change that as well as the other
        // options before the door sees the socket.
        if (options.door_socket_setup) options.door_socket_setup(door_line_holder.fd);
        // The copy refers to the same connection, so while it is open the caller sees no end of
        // stream when the door exits.
        if (options.keep_door_socket) door_socket_copy.fd = fcntl(door_line_holder.fd, F_DUPFD_CLOEXEC, 0);
        set_nonblocking(caller_fd.fd);
        if (line == CallerLine::telnet) {
            // The caller agrees to what a BBS terminal agrees to: the door echoes, binary both ways,
            // no go-ahead. Everything else is refused by libtelnet.
            static const telnet_telopt_t options_table[] = {
                {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                {-1, 0, 0},
            };
            telnet = telnet_init(options_table, &Door::telnet_event, 0, this);
        }
    } else if (line == CallerLine::serial_pty || line == CallerLine::stdio_pty) {
        int master = -1, slave = -1;
        winsize size{25, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            setup_failure = errno_text("openpty for the caller");
            return false;
        }
        set_cloexec(master);
        set_cloexec(slave);
        set_nonblocking(master);
        caller_fd.fd = master;
        if (line == CallerLine::serial_pty) {
            // The harness keeps the door's end of the pty open, which lets serial_termios read the
            // modes after the door has gone. While it is open, the door's exit does not show as an
            // end of stream on the caller's side.
            serial_slave.fd = slave;
            serial_path = ttyname(slave) != nullptr ? ttyname(slave) : "";
        } else {
            console_slave.fd = slave;
        }
    } else if (line == CallerLine::connect_back) {
        // Here the harness just listens. The door makes the connection itself, so the accept has
        // to wait until after the fork.
        connect_listener.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (connect_listener.fd < 0 ||
            bind(connect_listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(connect_listener.fd, 1) != 0 ||
            getsockname(connect_listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            setup_failure = errno_text("listen on 127.0.0.1");
            return false;
        }
        connect_port = ntohs(address.sin_port);
    } else if (line == CallerLine::stdio_socket) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            setup_failure = errno_text("socketpair");
            return false;
        }
        // A socket pair carries both directions, so one end can serve as the door's standard input
        // and output together.
        caller_fd.fd = pair[0];
        door_line_holder.fd = pair[1];
        set_nonblocking(caller_fd.fd);
    }
    door_line = door_line_holder.fd;

    const bool stdio_caller = line == CallerLine::stdio_socket || line == CallerLine::stdio_pty;
    // A caller on standard input and output takes the place of the console, so there is no sysop
    // pty then, even if the options ask for one.
    const bool use_sysop_pty = options.sysop_pty && !stdio_caller;
    if (use_sysop_pty) {
        int master = -1, slave = -1;
        winsize size{uint16_t(options.console_rows), 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            setup_failure = errno_text("openpty for the console");
            return false;
        }
        set_cloexec(master);
        set_cloexec(slave);
        set_nonblocking(master);
        console_master.fd = master;
        console_slave.fd = slave;
    }

    Descriptor stdout_write, stderr_write, null_input;
    const bool stdout_on_pty = use_sysop_pty;
    if (!stdout_on_pty && !stdio_caller) {
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            setup_failure = errno_text("pipe");
            return false;
        }
        stdout_pipe.fd = pipe_ends[0];
        stdout_write.fd = pipe_ends[1];
        set_nonblocking(stdout_pipe.fd);
    }
    // Error output gets a pipe when the test asks for it and also when the door has no terminal to
    // show it on. Otherwise it appears on the pty, mixed with the screen.
    if (options.capture_stderr || (!use_sysop_pty && line != CallerLine::stdio_pty)) {
        int pipe_ends[2];
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
            setup_failure = errno_text("pipe");
            return false;
        }
        stderr_pipe.fd = pipe_ends[0];
        stderr_write.fd = pipe_ends[1];
        set_nonblocking(stderr_pipe.fd);
    }
    // The door then reads an end of file at once and not the input of the test program.
    if (!use_sysop_pty && !stdio_caller) null_input.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

    // Which descriptor becomes what in the door.
    int child_stdin = -1, child_stdout = -1, child_stderr = -1, controlling = -1;
    if (use_sysop_pty || line == CallerLine::stdio_pty) {
        child_stdin = child_stdout = child_stderr = console_slave.fd;
        // This pty becomes the door's controlling terminal, so keys and hang-ups on it turn into
        // signals for the door as on a real console.
        controlling = console_slave.fd;
    } else if (line == CallerLine::stdio_socket) {
        child_stdin = child_stdout = door_line;
    } else {
        child_stdin = null_input.fd;
        child_stdout = stdout_write.fd;
    }
    if (stderr_write.fd >= 0) child_stderr = stderr_write.fd;
    int child_handle = -1;
    if (line == CallerLine::telnet || line == CallerLine::raw_socket) child_handle = door_line;

    // Command line and environment, built before the fork.
    // A preloaded library (the fast clock of the time tests) cannot reach a statically linked door:
    // such a door runs as the same door linked against the shared C library.
    const bool preloads = std::any_of(options.environment.begin(), options.environment.end(),
                                      [](const auto& variable) { return variable.first == "LD_PRELOAD"; });
    // Where the door links the C library shared, the two are one program.
    // NOLINTNEXTLINE(bugprone-branch-clone)
    const std::string door_program = preloads ? SCRAWL_PRELOADABLE_BINARY : SCRAWL_BINARY;
    // The first text is both the path that is executed and the door's argv[0]. When a test names
    // another program, as the setpriv runs do, its arguments have to include the door, and the
    // line flags below still come last.
    std::vector<std::string> argument_texts{options.program.empty() ? door_program : options.program};
    argument_texts.insert(argument_texts.end(), options.arguments.begin(), options.arguments.end());
    // Without the flag the command line does not say where the caller is, and the door has to
    // learn it some other way, such as from a drop file.
    if (options.add_line_flag) {
        if (line == CallerLine::telnet || line == CallerLine::raw_socket) {
            argument_texts.push_back("-H");
            argument_texts.push_back(std::to_string(options.handle));
        } else if (line == CallerLine::serial_pty) {
            argument_texts.push_back("--device");
            argument_texts.push_back(serial_path);
        } else if (stdio_caller) {
            argument_texts.push_back("--stdio");
        } else if (line == CallerLine::connect_back) {
            argument_texts.push_back("--connect");
            argument_texts.push_back("127.0.0.1:" + std::to_string(connect_port));
        }
    }
    // Built from nothing, so the variables of the shell that runs the tests do not reach the door.
    std::vector<std::string> environment_texts{
        "PATH=/usr/bin:/bin",
        "HOME=" + temp.path().string(),
        "TERM=xterm",
        "LANG=C.UTF-8",
    };
    // The node's console socket goes into the test's own directory, so that doors of parallel tests (on
    // the same node numbers) never meet, unless the test names the place itself.
    const bool runtime_directory_given =
        std::any_of(options.environment.begin(), options.environment.end(),
                    [](const auto& variable) { return variable.first == "XDG_RUNTIME_DIR"; });
    if (!runtime_directory_given) environment_texts.push_back("XDG_RUNTIME_DIR=" + temp.path().string());
    // Its temporary directory too: a door or watcher never meets the places of the machine's /tmp.
    const bool temporary_directory_given = std::any_of(options.environment.begin(), options.environment.end(),
                                                       [](const auto& variable) { return variable.first == "TMPDIR"; });
    if (!temporary_directory_given) environment_texts.push_back("TMPDIR=" + temp.path().string());
    for (const auto& [name, value] : options.environment) environment_texts.emplace_back(name + '=').append(value);
    // These hold pointers into the strings above, so neither list of texts may change from here
    // until execve.
    std::vector<char*> argv, envp;
    for (auto& text : argument_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (auto& text : environment_texts) envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string directory_text = options.directory.empty() ? temp.path().string() : options.directory.string();
    const int handle_target = options.handle;
    // Taken before the door exists, so a difference found later is the door's doing.
    console_modes_before = console_termios();
    serial_modes_before = serial_termios();

    child = fork();
    if (child < 0) {
        setup_failure = errno_text("fork");
        return false;
    }
    if (child == 0) {
        // A new session has no controlling terminal, and just the leader of such a session can
        // take one with TIOCSCTTY. It also keeps signals typed at the tests' own terminal away
        // from the door.
        setsid();
        if (controlling >= 0) ioctl(controlling, TIOCSCTTY, 0);
        // Move every source out of the way first, so that placing one cannot overwrite another.
        struct Placement {
            int source;
            int target;
        };
        std::array<Placement, 4> plan{
            {{child_stdin, 0}, {child_stdout, 1}, {child_stderr, 2}, {child_handle, handle_target}}};
        int next_spare = 200;
        for (auto& placement : plan) {
            if (placement.source < 0) continue;
            // Gives the lowest free number from next_spare upwards. If the source for standard
            // output were 0, placing standard input directly would overwrite it; moved to 201
            // first, it is still intact when its turn comes.
            int spare = fcntl(placement.source, F_DUPFD, next_spare++);
            placement.source = spare;
        }
        for (auto& placement : plan)
            if (placement.source >= 0) dup2(placement.source, placement.target);
        long limit = sysconf(_SC_OPEN_MAX);
        // The limit can be unknown or run into millions, and closing that many numbers would slow
        // down every start.
        if (limit < 0 || limit > 4096) limit = 4096;
        for (int fd = 3; fd < limit; ++fd)
            if (!(child_handle >= 0 && fd == handle_target)) ::close(fd);
        if (child_stdin < 0) ::close(0);
        if (child_stderr < 0) ::close(2);
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // program. Code 126 then means that the directory could not be entered, and 127 below that
        // the program could not be run.
        if (chdir(directory_text.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        const char message[] = "e2e harness: exec of scrawl failed\n";
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
        _exit(127);
    }

    // Opened before anything waits for the child, so the number cannot have passed to another
    // process yet.
    exit_fd.fd = open_pidfd(child);
    // The door holds its own copies now; ours go, so that the caller sees the door's close.
    door_line_holder.close();
    // A pipe reports its end once its last writer is gone. With these two still open, pump would
    // not see the door's output end.
    stdout_write.close();
    stderr_write.close();

    if (line == CallerLine::connect_back) {
        // The door connects while it starts; a door that ends first (or never connects) fails the set-up.
        const auto deadline = Clock::now() + start_limit;
        while (caller_fd.fd < 0) {
            std::array<pollfd, 2> waiting{{{connect_listener.fd, POLLIN, 0}, {exit_fd.fd, POLLIN, 0}}};
            const int remaining = int(std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count());
            if (remaining <= 0) {
                setup_failure = "the door did not connect back";
                return false;
            }
            // Waiting in short slices lets the exit be noticed through reap even without a process
            // descriptor, which is then left out of the poll.
            poll(waiting.data(), exit_fd.fd >= 0 ? 2 : 1, std::min(remaining, 50));
            if ((waiting[0].revents & POLLIN) != 0) {
                caller_fd.fd = accept4(connect_listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (caller_fd.fd >= 0) set_nonblocking(caller_fd.fd);
            }
            reap(false);
            // Checked after the accept, so a door that connected and ended within the same round
            // still counts as connected.
            if (caller_fd.fd < 0 && status) {
                setup_failure = "the door ended before it connected back: " + status->describe();
                return false;
            }
        }
    }

    // Set last, which loses nothing: the screens get bytes just from pump, and that has not run
    // yet. The sysop's terminal answers queries without a condition, the caller's if the options
    // say so. That choice is captured by value, because the options may be gone by the time a
    // query comes.
    sysop.on_answer = [this](std::string_view bytes) { write_all(console_master.fd, bytes); };
    caller.on_answer = [this, answers = options.terminal_answers](std::string_view bytes) {
        if (!answers) return;
        if (telnet != nullptr)
            telnet_send(telnet, bytes.data(), bytes.size());
        else
            write_all(caller_fd.fd, bytes);
    };
    return true;
}

// Writes everything or gives up without a report: at once on a descriptor of -1, as after a
// hang-up, and on a real error, or after two seconds when the other side does not read. Nothing is
// read from the door during the wait, so a door that is itself blocked on its output does not get
// free here.
void Door::write_all(int fd, std::string_view bytes) {
    const auto deadline = Clock::now() + Milliseconds(2000);
    while (!bytes.empty() && fd >= 0) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN && Clock::now() < deadline) {
            pollfd waiting{fd, POLLOUT, 0};
            poll(&waiting, 1, 20);
            continue;
        }
        return;  // the other side is gone; the test sees that in what follows
    }
}

// The raw bytes are kept and scanned before libtelnet takes them apart. On a telnet line they
// reach caller_data and the screen through telnet_event, on the others directly. FF FF from the
// door is thus two bytes in caller_raw but one in caller_data on a telnet line.
void Door::handle_caller_bytes(std::string_view bytes) {
    caller_raw += bytes;
    wire.feed(bytes);
    if (telnet != nullptr) {
        telnet_recv(telnet, bytes.data(), bytes.size());
    } else {
        caller_data += bytes;
        show_caller_bytes(bytes);
    }
}

void Door::show_caller_bytes(std::string_view bytes) {
    switch (terminal) {
        case CallerTerminal::bbs_cp437:
            caller.feed_cp437(bytes);
            break;
        case CallerTerminal::utf8:
            caller.feed(bytes);
            break;
        // The relay does the translation to UTF-8 but not the clearing on a form feed, which
        // belongs to the CP437 terminal.
        case CallerTerminal::translating_relay:
            caller.feed(cp437_to_utf8(bytes));
            break;
    }
}

// Collects the exit once; after that, or before a fork, it does nothing. Without block it returns
// at once while the door still runs. wait4 is used because it also reports the processor time of
// this one child.
void Door::reap(bool block) {
    if (child <= 0 || status) return;
    int wait_status = 0;
    rusage usage{};
    pid_t result = wait4(child, &wait_status, block ? 0 : WNOHANG, &usage);
    if (result != child) return;
    ExitStatus ended;
    // User and system time together: 1 s and 250000 us of one, 50000 us of the other make 1300000
    // us.
    ended.cpu_time = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    ended.when = Clock::now();
    if (WIFEXITED(wait_status)) {
        ended.exited = true;
        ended.code = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        ended.signal = WTERMSIG(wait_status);
    }
    status = ended;
    // The descriptor of an ended process stays readable, so leaving it open would make every later
    // poll return at once.
    exit_fd.close();
}

// Tells how many bytes the door has sent that the caller's side has not yet acknowledged, or -1
// when the line is not TCP or no longer in the table.
int Door::caller_line_send_queue() const {
    if (door_line_port == 0) return -1;
    // Lines of "sl local_address rem_address st tx_queue:rx_queue ...", addresses as hex IP:port.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char port_suffix[8];
    // The table prints ports as four hexadecimal digits, so 8080 is looked for as ":1F90".
    std::snprintf(port_suffix, sizeof port_suffix, ":%04X", door_line_port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        // Both ends of the connection are on this machine and both have a row. Just the door's end
        // has this port in the local column; the caller's end has it in the remote one.
        if (state != "01" || local.size() < 5 || local.compare(local.size() - 5, 5, port_suffix) != 0) continue;
        // The part before the colon is the send queue in hexadecimal: 00000400:00000000 gives
        // 1024.
        return int(std::stoul(queues.substr(0, queues.find(':')), nullptr, 16));
    }
    return -1;
}

// One round: wait up to the timeout for output or the exit, read once from each source that is
// ready, and note an exit. The waiting functions all go through here, so the door's output is
// taken in just while a test waits for something.
void Door::pump(Milliseconds timeout) {
    enum Source { console_source, caller_source, stdout_source, stderr_source, exit_source };
    std::array<pollfd, 5> waiting{};
    std::array<Source, 5> sources{};
    nfds_t count = 0;
    auto add = [&](int fd, Source source) {
        if (fd < 0) return;
        waiting[count] = {fd, POLLIN, 0};
        sources[count] = source;
        ++count;
    };
    // A console or caller that is not read fills up, and this is how a test makes the door's
    // writes back up. A caller's line that has ended is left out because it would be ready in
    // every round.
    if (read_console) add(console_master.fd, console_source);
    if (!caller_eof && !caller_paused) add(caller_fd.fd, caller_source);
    add(stdout_pipe.fd, stdout_source);
    add(stderr_pipe.fd, stderr_source);
    add(exit_fd.fd, exit_source);

    int wait_ms = static_cast<int>(timeout.count());
    // With no process descriptor to wake the poll, the wait is cut short so that the exit is found
    // soon by the reap at the end.
    if (exit_fd.fd < 0 && !status) wait_ms = std::min(wait_ms, 20);
    int ready = poll(waiting.data(), count, wait_ms);
    if (ready > 0) {
        std::array<char, 8192> buffer{};
        for (nfds_t i = 0; i < count; ++i) {
            if (waiting[i].revents == 0) continue;
            if (sources[i] == exit_source) {
                reap(false);
                continue;
            }
            // Read on any event and not just on input: after a hang-up there may still be bytes to
            // take, and the read that fails or returns nothing is what shows the end.
            ssize_t got = ::read(waiting[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            std::string_view bytes(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
            switch (sources[i]) {
                case console_source:
                    if (got > 0) {
                        sysop_bytes += bytes;
                        sysop.feed(bytes);
                    }
                    break;
                case caller_source:
                    if (got > 0) {
                        handle_caller_bytes(bytes);
                    } else if (!caller_eof) {
                        // End of stream, a reset, or a pty whose far end closed.
                        caller_eof = true;
                        caller_eof_when = Clock::now();
                    }
                    break;
                case stdout_source:
                    if (got > 0)
                        stdout_text += bytes;
                    else
                        stdout_pipe.close();
                    break;
                case stderr_source:
                    if (got > 0)
                        stderr_text += bytes;
                    else
                        stderr_pipe.close();
                    break;
                case exit_source:
                    break;
            }
        }
    }
    reap(false);
}

bool Door::pump_until(const std::function<bool()>& done, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        auto now = Clock::now();
        // Asked once more at the deadline, so a condition that the last round fulfilled still
        // counts. A condition that is true from the start returns without reading anything.
        if (now >= deadline) return done();
        auto left = std::chrono::duration_cast<Milliseconds>(deadline - now);
        pump(std::min(left, Milliseconds(50)));
    }
    return true;
}

bool Door::wait_for_text(const Screen& screen, int row, std::string_view text, Milliseconds limit) {
    return pump_until(
        [&] {
            // Row 0 means anywhere on the screen; rows themselves count from 1.
            if (row == 0) return screen.find_row(text) != 0;
            return screen.row(row).find(text) != std::string::npos;
        },
        limit);
}

// Waits until neither the console nor the caller's line has brought a byte for the quiet time.
// Bytes on the standard output and error pipes do not count. Reaching the limit is not reported.
void Door::settle(Milliseconds quiet, Milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    size_t seen = sysop_bytes.size() + caller_raw.size();
    auto last_change = Clock::now();
    while (Clock::now() < deadline) {
        pump(Milliseconds(20));
        size_t now_seen = sysop_bytes.size() + caller_raw.size();
        if (now_seen != seen) {
            seen = now_seen;
            last_change = Clock::now();
        } else if (Clock::now() - last_change >= quiet) {
            return;
        }
    }
}

void Door::sysop_type(std::string_view bytes) { write_all(console_master.fd, bytes); }

// On a telnet line libtelnet doubles each 255 and hands the result to telnet_event, which writes
// it.
void Door::caller_type(std::string_view bytes) {
    if (telnet != nullptr)
        telnet_send(telnet, bytes.data(), bytes.size());
    else
        write_all(caller_fd.fd, bytes);
}

// Goes around libtelnet, so a test can send telnet commands of its own making, broken ones
// included.
void Door::caller_send_raw(std::string_view bytes) { write_all(caller_fd.fd, bytes); }

void Door::caller_hang_up() {
    // pump skips a closed descriptor and would not notice this end, so the flag and its time are
    // set here.
    caller_fd.close();
    caller_eof = true;
    caller_eof_when = Clock::now();
}

void Door::send_signal(int signal_number) {
    if (child > 0 && !status) kill(child, signal_number);
}

std::chrono::microseconds Door::cpu_time_so_far() const {
    // The first field of schedstat is the time spent on a processor, in nanoseconds.
    std::ifstream schedstat("/proc/" + std::to_string(child) + "/schedstat");
    long long nanoseconds = 0;
    // If the process is gone the file cannot be opened, the read fails and the result stays 0.
    schedstat >> nanoseconds;
    return std::chrono::microseconds(nanoseconds / 1000);
}

// Empty if the door is still running at the limit; it is not killed here. After an exit up to 20
// short rounds collect what is still in the pipes and ptys, stopping at the first that brings
// nothing new.
std::optional<ExitStatus> Door::wait_exit(Milliseconds limit) {
    pump_until([&] { return status.has_value(); }, limit);
    if (status) {
        // Take in what the door wrote last (the console's farewell) before anyone looks.
        for (int round = 0; round < 20; ++round) {
            size_t before = sysop_bytes.size() + caller_raw.size() + stdout_text.size() + stderr_text.size();
            pump(Milliseconds(10));
            if (sysop_bytes.size() + caller_raw.size() + stdout_text.size() + stderr_text.size() == before) break;
        }
    }
    return status;
}

std::optional<termios> Door::console_termios() const {
    termios modes{};
    // Asked through the door's end of the pty, which the harness holds open, so it works before
    // the start and after the exit too. Empty when there is no console.
    if (console_slave.fd < 0 || tcgetattr(console_slave.fd, &modes) != 0) return std::nullopt;
    return modes;
}

std::optional<termios> Door::serial_termios() const {
    termios modes{};
    if (serial_slave.fd < 0 || tcgetattr(serial_slave.fd, &modes) != 0) return std::nullopt;
    return modes;
}

}  // namespace e2e
