// The sysop's screen on Linux: the PC's text-mode cell memory, cursor and bell, shown on the sysop's
// terminal with ncursesw at flush points (only the cells that changed), and the terminal put back as it
// was found on every way out, fatal signals included.
#include "platform/video.hpp"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <ncursesw/curses.h>

#include "platform/posix/console_output.hpp"
#include "platform/posix/console_terminal.hpp"
#include "platform/posix/posix_internal.hpp"
#include "platform/process.hpp"
#include "platform/shared/cp437.hpp"
#include "platform/shared/lasting.hpp"

namespace {

constexpr int page_bytes = platform::video_page_bytes;
constexpr uint8_t colour_text_mode = 3;
constexpr uint8_t cursor_hide_bit = 0x20;
constexpr uint8_t blank_attribute = 0x07;
// How long the end of the program waits for a terminal to take the last screen and the reset: a
// terminal nobody reads must not hold up a door that is told to end.
constexpr int final_output_wait_ms = 500;
constexpr int final_output_wait_after_signal_ms = 100;

// The video card: eight pages of cells, the mode and page the BIOS would report, a cursor per page.
// Aligned to a memory page: the small fields and the first page of cells (4000 bytes) then fit in one
// page of memory, where they would otherwise straddle two wherever the linker happened to put the card.
constexpr size_t memory_page_bytes = 4096;
static_assert(size_t(page_bytes) + 64 <= memory_page_bytes);

struct alignas(memory_page_bytes) VideoCard {
    uint8_t mode = colour_text_mode;
    uint8_t active_page = 0;
    std::array<uint8_t, platform::video_page_count> cursor_row{};
    std::array<uint8_t, platform::video_page_count> cursor_column{};
    uint8_t cursor_start = 6, cursor_end = 7;
    // A page is blanked when it is first used: the door draws on one page, and blanking all eight at
    // start cost every node 28 KiB of memory of its own that nothing ever read.
    std::array<bool, platform::video_page_count> page_blanked{};
    // Last, so that the small fields above share a page with the first page of cells rather than
    // putting one more page of memory to use after the eighth page of cells.
    std::array<uint8_t, size_t(page_bytes) * platform::video_page_count> memory{};
};

VideoCard& card() {
    static VideoCard instance;
    return instance;
}

uint8_t* page_memory(VideoCard& video, uint8_t page) {
    uint8_t* cells = video.memory.data() + size_t(page) * page_bytes;
    if (!video.page_blanked[page]) {
        video.page_blanked[page] = true;
        for (size_t i = 0; i < size_t(page_bytes); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = blank_attribute;
        }
    }
    return cells;
}

// Where drawing stands: not asked for (headless), asked for and waiting for the first flush, drawing,
// suspended by a restore of the terminal (the next flush takes it again), or over (after the program's
// end, a fatal signal, or a terminal that could not be set up).
enum class Drawing : int { off, wanted, on, suspended, over };

struct SysopTerminal {
    volatile sig_atomic_t drawing = int(Drawing::off);
    volatile sig_atomic_t in_fatal_signal = 0;
    bool utf8 = false;
    bool colours = false;
    bool sixteen_colours = false;
    int cursor_visibility = -1;               // what curs_set was last told
    std::array<uint8_t, page_bytes> shown{};  // the cells as last drawn
    bool shown_valid = false;
    termios original_modes{};
    bool have_original_modes = false;
    bool output_captured = false;  // curses writes into the output channel, not to the terminal itself
    bool held_back = false;        // the last flush found the terminal still holding an earlier frame
    // video_viewer_arrivals: only ever counts up, so a reader compares it with the count it saw last.
    uint32_t viewer_arrivals = 0;
    // Written by the fatal-signal path, which may not call into curses: attributes off, cursor to the
    // last line and visible, alternate screen left.
    std::array<char, 256> reset_text{};
    size_t reset_length = 0;
    std::array<struct sigaction, 5> previous_actions{};
};

SysopTerminal& terminal() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<SysopTerminal> state;
    return state.get();
}

constexpr std::array<int, 5> fatal_signals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The PC's colour numbers (blue 1, green 2, cyan 3, red 4...) in the curses order (red 1, green 2,
// yellow 3, blue 4...).
constexpr std::array<short, 8> curses_colour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// terminfo answers (char*)-1 for a name that is not a string capability.
bool is_capability(const char* text) {
    return text != nullptr && text != reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
}

void append_reset(const char* text) {
    if (!is_capability(text)) return;
    const size_t length = std::strlen(text);
    if (terminal().reset_length + length >= terminal().reset_text.size()) return;
    std::memcpy(terminal().reset_text.data() + terminal().reset_length, text, length);
    terminal().reset_length += length;
}

void prepare_reset_text() {
    terminal().reset_length = 0;
    append_reset(tigetstr("sgr0"));
    const char* move_cursor = tigetstr("cup");
    if (is_capability(move_cursor)) append_reset(tiparm(move_cursor, LINES - 1, 0));
    append_reset(tigetstr("cnorm"));
    append_reset(tigetstr("rmcup"));
}

// Only async-signal-safe calls: the reset sequences and the saved modes.
void restore_from_signal() {
    if (terminal().reset_length > 0) {
        // Through the descriptor that never blocks where there is one: a terminal nobody reads must not
        // hold a crashing door forever.
        const int descriptor = linux_platform::console_output_signal_fd() >= 0
                                   ? linux_platform::console_output_signal_fd()
                                   : STDOUT_FILENO;
        [[maybe_unused]] ssize_t written = ::write(descriptor, terminal().reset_text.data(), terminal().reset_length);
    }
    if (terminal().have_original_modes) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal().original_modes);
}

void on_fatal_signal(int signal_number) {
    terminal().in_fatal_signal = 1;
    linux_platform::console_restore_terminal();
    linux_platform::link_restore_modes();
    // The action that was there before (the default one, or a sanitizer's report) then takes the signal.
    for (size_t i = 0; i < fatal_signals.size(); ++i)
        if (fatal_signals[i] == signal_number) ::sigaction(signal_number, &terminal().previous_actions[i], nullptr);
    ::raise(signal_number);  // NOLINT(cert-err33-c): nothing is left to do in a fatal signal if it fails
}

void install_fatal_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    for (size_t i = 0; i < fatal_signals.size(); ++i)
        ::sigaction(fatal_signals[i], &action, &terminal().previous_actions[i]);
}

int final_output_wait() {
    return platform::process_termination_requested() ? final_output_wait_after_signal_ms : final_output_wait_ms;
}

// Curses cannot put back the modes of a terminal it does not write to; they are put back here.
void give_terminal_back() {
    linux_platform::console_output_finish(final_output_wait());
    if (terminal().output_captured && terminal().have_original_modes)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal().original_modes);
}

void end_drawing_at_exit() {
    if (terminal().drawing == int(Drawing::on)) {
        endwin();
        give_terminal_back();
    }
    terminal().drawing = int(Drawing::over);
}

void follow_terminal_size();

// The terminal is taken at the first flush rather than when it is chosen, so that whatever the door
// writes to standard output before its screen is up (a critical error at start-up) stays readable on
// the terminal's own screen instead of vanishing with the alternate screen at exit.
void start_drawing() {
    terminal().drawing = int(Drawing::over);  // unless everything below works
    // Only the character type follows the user's locale: it decides how curses writes the glyphs. The
    // rest (numbers above all) stays "C", so that the door's formatted output never changes with it.
    std::setlocale(LC_CTYPE, "");  // NOLINT(cert-err33-c): a locale the system lacks leaves "C"
    terminal().have_original_modes = ::tcgetattr(STDIN_FILENO, &terminal().original_modes) == 0;
    std::FILE* output = linux_platform::console_output_open();
    terminal().output_captured = output != nullptr;
    SCREEN* screen = newterm(nullptr, terminal().output_captured ? output : stdout, stdin);
    if (screen == nullptr) return;  // no usable terminal description: stay headless
    set_term(screen);
    if (terminal().output_captured) linux_platform::console_output_raw_modes(STDIN_FILENO);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
    leaveok(stdscr, FALSE);
    if (has_colors() && start_color() == OK) {
        terminal().colours = true;
        terminal().sixteen_colours = COLORS >= 16;
    }
    const char* codeset = nl_langinfo(CODESET);
    terminal().utf8 = codeset != nullptr && std::string_view(codeset) == "UTF-8";
    follow_terminal_size();  // curses cannot ask a terminal it does not write to
    prepare_reset_text();
    install_fatal_signal_handlers();
    terminal().shown_valid = false;
    terminal().drawing = int(Drawing::on);
}

// A PC attribute as curses attributes and a colour pair: 16 foreground colours where the terminal has
// them, else 8 and bold for the bright ones; the blink bit as blink.
void curses_look(uint8_t pc_attribute, attr_t& look, int& pair) {
    const int foreground = pc_attribute & 0x0F;
    const int background = (pc_attribute >> 4) & 0x07;
    look = A_NORMAL;
    pair = 0;
    if (pc_attribute & 0x80) look |= A_BLINK;
    if (terminal().colours) {
        int curses_foreground = curses_colour[size_t(foreground & 7)];
        if (foreground & 8) {
            if (terminal().sixteen_colours) {
                curses_foreground += 8;
            } else {
                look |= A_BOLD;
            }
        }
        pair = alloc_pair(curses_foreground, curses_colour[size_t(background)]);
        if (pair < 0) pair = 0;
    } else {
        if (foreground & 8) look |= A_BOLD;
        if (background != 0) look |= A_REVERSE;
    }
}

// Without a UTF-8 terminal only ASCII shows as itself; the line and block graphics are drawn with the
// terminal's own line-drawing set (double lines as single ones), everything else as '?'.
char line_drawing_key(uint8_t character) {
    // clang-format off
    switch (character) {
        case 0xC4: case 0xCD: return 'q';  // horizontal
        case 0xB3: case 0xBA: return 'x';  // vertical
        case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';
        case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';
        case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';
        case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';
        case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';
        case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';
        case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';
        case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';
        case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';
        case 0xB0: case 0xB1: case 0xB2: return 'a';  // shades
        case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return '0';  // blocks
        case 0xF8: return 'f';
        case 0xF1: return 'g';
        case 0x07: case 0xF9: case 0xFA: return '~';
        case 0xF3: return 'y';
        case 0xF2: return 'z';
        case 0xE3: return '{';
        case 0x9C: return '}';
        default: return 0;
    }
    // clang-format on
}

void draw_cell(int row, int column, uint8_t character, uint8_t pc_attribute) {
    attr_t look = A_NORMAL;
    int pair = 0;
    curses_look(pc_attribute, look, pair);
    wchar_t glyph[CCHARW_MAX + 1] = {wchar_t(platform::cp437_glyphs[character]), L'\0'};
    if (!terminal().utf8 && glyph[0] > 0x7E) {
        glyph[0] = L'?';
        if (const char key = line_drawing_key(character); key != 0) {
            attr_t line_attributes = A_NORMAL;
            short unused_pair = 0;
            if (getcchar(NCURSES_WACS(key), glyph, &line_attributes, &unused_pair, nullptr) == OK)
                look |= line_attributes;
        }
    }
    cchar_t cell;
    setcchar(&cell, glyph, look, 0, &pair);
    mvwadd_wch(stdscr, row, column, &cell);
}

// A terminal that changed size gets the new size and a full redraw.
void follow_terminal_size() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
    if (size.ws_row == LINES && size.ws_col == COLS) return;
    resizeterm(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    terminal().shown_valid = false;
}

void draw_changes() {
    VideoCard& video = card();
    const uint8_t page = video.active_page;
    const uint8_t* cells = page_memory(video, page);
    for (int row = 0; row < platform::video_rows; ++row) {
        for (int column = 0; column < platform::video_columns; ++column) {
            const size_t offset = size_t(row * platform::video_columns + column) * 2;
            if (terminal().shown_valid && cells[offset] == terminal().shown[offset] &&
                cells[offset + 1] == terminal().shown[offset + 1])
                continue;
            draw_cell(row, column, cells[offset], cells[offset + 1]);
        }
    }
    std::memcpy(terminal().shown.data(), cells, terminal().shown.size());
    terminal().shown_valid = true;

    const uint8_t row = video.cursor_row[page];
    const uint8_t column = video.cursor_column[page];
    const bool visible =
        (video.cursor_start & cursor_hide_bit) == 0 && row < platform::video_rows && column < platform::video_columns;
    if (visible) wmove(stdscr, row, column);
    const int visibility = visible ? 1 : 0;
    if (visibility != terminal().cursor_visibility) {
        curs_set(visibility);
        terminal().cursor_visibility = visibility;
    }
    wrefresh(stdscr);
}

}  // namespace

namespace platform {

VideoModeAnswer video_get_mode() { return {card().mode, uint8_t(video_columns), card().active_page}; }

void video_set_mode(uint8_t mode) {
    VideoCard& video = card();
    video.mode = mode;
    video.active_page = 0;
    video.page_blanked.fill(false);
}

uint8_t* video_page_cells(uint8_t page) {
    if (page >= video_page_count) page = video_page_count - 1;
    return page_memory(card(), page);
}

void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    page &= video_page_count - 1;
    card().cursor_row[page] = row;
    card().cursor_column[page] = column;
}

void video_get_cursor(uint8_t page, uint8_t& row, uint8_t& column) {
    page &= video_page_count - 1;
    row = card().cursor_row[page];
    column = card().cursor_column[page];
}

void video_get_cursor_shape(uint8_t& start_line, uint8_t& end_line) {
    start_line = card().cursor_start;
    end_line = card().cursor_end;
}

void video_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    card().cursor_start = start_line;
    card().cursor_end = end_line;
}

void video_bell() {
    linux_platform::console_server_bell();
    if (terminal().drawing != int(Drawing::on)) return;
    beep();
    linux_platform::console_output_pump();
}

void video_flush() {
    linux_platform::console_server_flush();
    if (terminal().drawing == int(Drawing::suspended)) {
        // Taking the terminal back after it was handed out (a shell ran on it): redraw all of it.
        clearok(curscr, TRUE);
        terminal().shown_valid = false;
        terminal().cursor_visibility = -1;
        terminal().drawing = int(Drawing::on);
        if (terminal().output_captured) linux_platform::console_output_raw_modes(STDIN_FILENO);
        linux_platform::console_viewer_arrived();
    }
    if (terminal().drawing == int(Drawing::wanted)) start_drawing();
    if (terminal().drawing != int(Drawing::on)) return;
    // A terminal that has not taken the last frame yet gets no new one: the cells that change meanwhile
    // are drawn, against what it will show, once it takes bytes again. Drawing never waits for it.
    if (linux_platform::console_output_backlog()) {
        terminal().held_back = true;
        return;
    }
    if (terminal().held_back) {
        terminal().held_back = false;
        linux_platform::console_viewer_arrived();
    }
    follow_terminal_size();
    draw_changes();
    linux_platform::console_output_pump();
}

bool video_seen() {
    // A terminal about to be drawn on for the first time (at the next flush) counts as drawn on.
    const bool drawn = terminal().drawing == int(Drawing::on) || terminal().drawing == int(Drawing::wanted);
    const bool terminal_takes = drawn && linux_platform::console_output_held_fd() < 0;
    return terminal_takes || linux_platform::console_server_watched();
}

uint32_t video_viewer_arrivals() { return terminal().viewer_arrivals; }

void video_set_target(ConsoleTarget target) {
    if (target == ConsoleTarget::headless) {
        // Once given up, the terminal is not taken again: the door has moved its console elsewhere.
        linux_platform::console_restore_terminal();
        if (terminal().drawing != int(Drawing::off)) terminal().drawing = int(Drawing::over);
        return;
    }
    if (terminal().drawing != int(Drawing::off)) return;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return;
    terminal().drawing = int(Drawing::wanted);
    // Registered now, before the door's own exit handlers, so that it runs after them: the door draws
    // its last screen, then the terminal is put back.
    // 32 handlers are guaranteed, and the program registers a handful.
    std::atexit(end_drawing_at_exit);  // NOLINT(cert-err33-c)
}

}  // namespace platform

namespace linux_platform {

void fatal_signals_install() { install_fatal_signal_handlers(); }

bool console_terminal_active() { return terminal().drawing == int(Drawing::on); }

bool console_terminal_utf8() { return terminal().utf8; }

void console_flush() { platform::video_flush(); }

void console_viewer_arrived() { ++terminal().viewer_arrivals; }

void console_abandon_terminal() {
    if (terminal().drawing == int(Drawing::suspended)) terminal().drawing = int(Drawing::over);
}

void console_restore_terminal() {
    if (terminal().drawing != int(Drawing::on)) {
        if (terminal().in_fatal_signal) terminal().drawing = int(Drawing::over);
        return;
    }
    if (terminal().in_fatal_signal) {
        terminal().drawing = int(Drawing::over);
        restore_from_signal();
        return;
    }
    endwin();
    give_terminal_back();
    terminal().drawing = int(Drawing::suspended);
}

}  // namespace linux_platform
