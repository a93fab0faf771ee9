// The helpers nearly every door needs: a session-keeping wait, art files, a pause, a yes-or-no question.
#include "door/base/door_helpers.hpp"
#include "door/term/art.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "door/base/door_control.hpp"
#include "door/base/door_keys.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/console/console.hpp"
#include "door/files/door_files.hpp"
#include "door/serial/multitasker.hpp"
#include "door/term/term.hpp"
#include "platform/clock.hpp"
#include "platform/shared/control_bytes.hpp"

namespace {

// The timer's rate: 18.2 ticks a second, 182 in ten seconds.
constexpr uint64_t ticks_per_10_seconds = 182;

uint32_t ticks_since(uint32_t start) {
    const uint32_t now = platform::clock_ticks();
    return now >= start ? now - start : now + platform::ticks_per_day - start;
}

// SAUCE: a 128-byte record at the file's end that starts "SAUCE00", its comment lines (64 bytes each,
// their count in byte 104 of the record) in a block before it that starts "COMNT", and the DOS end-of-file
// mark before those. What art shows is everything before the first end-of-file mark, and the record and
// its comments go whatever stands before them.
constexpr size_t sauce_size = 128;
constexpr size_t sauce_comment_count_at = 104;
constexpr size_t sauce_comment_line = 64;
constexpr std::string_view sauce_id = "SAUCE00";
constexpr std::string_view comment_id = "COMNT";
constexpr char dos_end_of_file = 0x1A;

std::string_view art_of(std::string_view file) {
    if (file.size() >= sauce_size && file.substr(file.size() - sauce_size, sauce_id.size()) == sauce_id) {
        const size_t comments = uint8_t(file[file.size() - sauce_size + sauce_comment_count_at]);
        file.remove_suffix(sauce_size);
        const size_t block = comment_id.size() + comments * sauce_comment_line;
        if (comments > 0 && file.size() >= block && file.substr(file.size() - block, comment_id.size()) == comment_id)
            file.remove_suffix(block);
    }
    const size_t end = file.find(dos_end_of_file);
    return end == std::string_view::npos ? file : file.substr(0, end);
}

// The PC colour order (black, blue, green, cyan, red, magenta, brown, white) by ANSI's numbering.
constexpr std::array<uint8_t, 8> pc_colour_of = {0, 4, 2, 6, 1, 5, 3, 7};

// One ANSI "select graphic rendition" parameter applied to a PC attribute.
uint8_t apply_rendition(uint8_t attribute, int parameter) {
    if (parameter == 0) return 0x07;
    if (parameter == 1) return attribute | 0x08;
    if (parameter == 5 || parameter == 6) return attribute | 0x80;
    if (parameter == 22) return attribute & ~0x08;
    if (parameter == 25) return attribute & ~0x80;
    if (parameter == 7) return uint8_t(((attribute & 0x07) << 4) | ((attribute >> 4) & 0x07) | (attribute & 0x88));
    if (parameter >= 30 && parameter <= 37) return uint8_t((attribute & 0xF8) | pc_colour_of[size_t(parameter - 30)]);
    if (parameter == 39) return uint8_t((attribute & 0xF8) | 0x07);
    if (parameter >= 40 && parameter <= 47)
        return uint8_t((attribute & 0x8F) | (pc_colour_of[size_t(parameter - 40)] << 4));
    if (parameter == 49) return attribute & 0x8F;
    return attribute;
}

// Where the art's colours and cursor stand, kept as the art moves them.
struct ArtScreen {
    uint8_t attribute = 0x07;
    bool caller_has_codes = false;  // ANSI or AVATAR: the caller's terminal takes colours and positions
};

void set_art_attribute(ArtScreen& screen, uint8_t attribute) {
    screen.attribute = attribute;
    if (screen.caller_has_codes)
        door_set_attrib(attribute);  // both screens
    else
        console_set_attrib(attribute);
}

// Moves the cursor on both screens to a 1-based position of the art.
void move_art_cursor(const ArtScreen& screen, int row, int column) {
    row = std::clamp(row, 1, 255);
    column = std::clamp(column, 1, 255);
    if (screen.caller_has_codes)
        door_set_cursor(int16_t(row), int16_t(column));
    else
        console_gotoxy(uint8_t(column), uint8_t(row));
}

// One control sequence of the art (ESC [ parameters final), carried out on both screens.
void carry_out(ArtScreen& screen, std::string_view parameters, char final_byte, std::string_view whole) {
    std::array<int, 16> values{};
    size_t count = 0;
    int value = 0;
    bool any = false;
    for (const char c : parameters) {
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), 9999);
            any = true;
        } else if (c == ';') {
            if (count < values.size()) values[count++] = any ? value : 0;
            value = 0;
            any = false;
        }
    }
    if (count < values.size() && (any || count > 0)) values[count++] = any ? value : 0;
    const auto parameter = [&](size_t index, int fallback) {
        return index < count && values[index] > 0 ? values[index] : fallback;
    };
    ConsoleInfo here{};
    console_get_info(&here);
    switch (final_byte) {
        case 'm': {
            uint8_t attribute = screen.attribute;
            if (count == 0) attribute = apply_rendition(attribute, 0);
            for (size_t index = 0; index < count; ++index) attribute = apply_rendition(attribute, values[index]);
            set_art_attribute(screen, attribute);
            return;
        }
        case 'H':
        case 'f':
            move_art_cursor(screen, parameter(0, 1), parameter(1, 1));
            return;
        case 'A':
            move_art_cursor(screen, here.cursor_row - parameter(0, 1), here.cursor_column);
            return;
        case 'B':
            move_art_cursor(screen, here.cursor_row + parameter(0, 1), here.cursor_column);
            return;
        case 'C':
            if (door_control.ansi && !door_control.avatar) {
                door_disp(whole.data(), uint16_t(whole.size()), false);
                console_gotoxy(uint8_t(std::min(here.cursor_column + parameter(0, 1), 255)), here.cursor_row);
            } else {
                // A caller without ANSI is moved forward with blanks, which is what art means by it.
                for (int index = 0; index < std::min(parameter(0, 1), 255); ++index) door_putch(' ');
            }
            return;
        case 'D':
            move_art_cursor(screen, here.cursor_row, here.cursor_column - parameter(0, 1));
            return;
        case 'J':
            if (parameter(0, 0) == 2) door_clr_scr();
            return;
        default:
            // Modes, the cursor saved and restored, line erasing: nothing the art's picture depends on.
            return;
    }
}

}  // namespace

void door_sleep(int32_t milliseconds) {
    upcall_start_if_needed();
    const uint32_t start = platform::clock_ticks();
    const uint64_t wanted_ticks = uint64_t(std::max<int32_t>(milliseconds, 0)) * ticks_per_10_seconds / 10000u;
    for (;;) {
        upcall_kernel_pass();
        const uint32_t passed = ticks_since(start);
        if (passed >= wanted_ticks) return;
        // The rest of the wait, or the kernel's next work, whichever comes first.
        NextWork until = next_work();
        const int32_t rest_ms = int32_t((wanted_ticks - passed) * 10000u / ticks_per_10_seconds) + 1;
        until.within_ms = until.within_ms < 0 ? rest_ms : std::min(until.within_ms, rest_ms);
        multitasker_release_slice(until);
    }
}

size_t art_show(std::string_view file) {
    const std::string_view art = art_of(file);
    ArtScreen screen;
    screen.caller_has_codes = door_control.ansi != 0 || door_control.avatar != 0;
    if (door_control.current_attrib >= 0) screen.attribute = uint8_t(door_control.current_attrib);
    size_t at = 0;
    while (at < art.size()) {
        const size_t escape = art.find(char(control_byte::escape), at);
        const size_t text_end = escape == std::string_view::npos ? art.size() : escape;
        // Text goes to both screens in blocks the line takes in one piece.
        while (at < text_end) {
            const size_t piece = std::min<size_t>(text_end - at, 4096);
            door_disp(art.data() + at, uint16_t(piece), true);
            at += piece;
        }
        if (escape == std::string_view::npos) break;
        // ESC [ parameters (digits, ';', '?') and one final byte; an ESC of any other kind is dropped alone.
        size_t end = escape + 1;
        if (end < art.size() && art[end] == '[') {
            ++end;
            while (end < art.size() &&
                   (std::isdigit(static_cast<unsigned char>(art[end])) || art[end] == ';' || art[end] == '?'))
                ++end;
            if (end < art.size()) {
                carry_out(screen, art.substr(escape + 2, end - escape - 2), art[end],
                          art.substr(escape, end - escape + 1));
                ++end;
            }
        }
        at = end;
    }
    return art.size();
}

DoorArtResult door_show_art(const std::string& path) {
    upcall_start_if_needed();
    const std::optional<std::string> file = door_file_read(path);
    if (!file) return {};
    return {true, art_show(*file)};
}

uint16_t door_pause(const char* prompt) {
    upcall_start_if_needed();
    const char* text = prompt != nullptr ? prompt : "Press any key to continue...";
    door_disp_str(text);
    const uint16_t key = door_get_key(1);
    // The prompt goes from the line: back to its start, blanks over it, back again.
    const size_t length = std::min<size_t>(std::strlen(text), 255);
    std::string erase = "\r" + std::string(length, ' ') + "\r";
    door_disp_str(erase.c_str());
    return key;
}

bool door_yes_no(const char* prompt, bool default_yes) {
    upcall_start_if_needed();
    if (prompt != nullptr) door_disp_str(prompt);
    door_disp_str(default_yes ? " [Y/n] " : " [y/N] ");
    for (;;) {
        const DoorKey key = door_read_key(1);
        bool answer = default_yes;
        if (key.is(DoorKeyName::character) && (key.character == 'y' || key.character == 'Y')) {
            answer = true;
        } else if (key.is(DoorKeyName::character) && (key.character == 'n' || key.character == 'N')) {
            answer = false;
        } else if (!key.is(DoorKeyName::enter)) {
            continue;
        }
        door_disp_str(answer ? "Yes\r\n" : "No\r\n");
        return answer;
    }
}
