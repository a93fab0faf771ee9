// Text attribute, cursor position and screen clearing, for the caller (ANSI or AVATAR) and locally.
#include <algorithm>
#include <array>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/console/console.hpp"
#include "door/serial/serial.hpp"
#include "door/term/term.hpp"
#include "platform/shared/control_bytes.hpp"

namespace {

constexpr uint8_t avatar_lead = 0x16;
constexpr uint8_t avatar_set_attribute = 0x01;
constexpr uint8_t avatar_move_cursor = 0x08;

constexpr uint8_t attribute_flashing = 0x80;
constexpr uint8_t attribute_bright = 0x08;

// Bit of user_attribute: the caller wants screen-clearing codes.
constexpr uint8_t user_wants_clearing = 0x02;

// The PC colour order (black, blue, green, cyan, red, magenta, brown, white) in ANSI's numbering.
constexpr std::array<uint8_t, 8> ansi_colour_of = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr char rip_reset_text[] = "!|*";
// The form feed followed by erase display and cursor home, for ANSI callers.
constexpr char ansi_clear_text[] = "\f\x1b[2J\x1b[H";
constexpr char rip_window_text[] = "!|w0000270M12";

// An ANSI "set graphics" sequence collected parameter by parameter.
struct AnsiSequence {
    std::array<char, 32> text{};
    int length = 0;
    int parameters = 0;

    // A parameter is 0 to 47: at most five of them, two digits each, fit many times over.
    void add(int value) {
        if (parameters == 0) {
            text[size_t(length++)] = '\x1b';
            text[size_t(length++)] = '[';
        } else {
            text[size_t(length++)] = ';';
        }
        if (value >= 10) text[size_t(length++)] = char('0' + value / 10);
        text[size_t(length++)] = char('0' + value % 10);
        ++parameters;
    }
    void finish() {
        if (length < int(text.size()) - 1) text[size_t(length++)] = 'm';
    }
};

// A number in decimal, as printf's %d writes it (a minus sign before a negative one); returns the end.
char* put_decimal(char* out, int16_t value) {
    int magnitude = value;
    if (magnitude < 0) {
        *out++ = '-';
        magnitude = -magnitude;
    }
    std::array<char, 5> digits{};
    size_t count = 0;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

void send_sequence(const void* bytes, int length) { door_disp(bytes, uint16_t(length), false); }

// Where the local cursor goes for a position sent in ANSI's decimal form. An ANSI terminal puts a
// position past its screen on its last row or column, so a value beyond a byte reaches the console as
// the largest byte (pulled in to the last row or column there) instead of being cut to its low byte,
// which would put 257 on row 1 while the caller's cursor stands on the bottom row. A value below 1 goes
// to the first row or column, as 0 does on the caller's terminal.
uint8_t ansi_local_coordinate(int16_t value) { return uint8_t(std::clamp<int>(value, 0, 255)); }

uint8_t foreground_of(uint8_t attribute) { return attribute & 0x07; }
uint8_t background_of(uint8_t attribute) { return (attribute >> 4) & 0x07; }

// AVATAR sets the whole attribute in one code, so only an unchanged one is left out (and not even that
// when the door asks for every attribute in full).
void set_avatar_attribute(uint8_t wanted) {
    if (door_control.current_attrib == wanted && !door_control.full_colour) return;
    door_control.current_attrib = wanted;
    console_set_attrib(wanted);
    const std::array<uint8_t, 3> sequence = {avatar_lead, avatar_set_attribute, wanted};
    send_sequence(sequence.data(), int(sequence.size()));
}

// Whether going from `current` to `wanted` takes ANSI's reset first: always when the caller's attribute
// is not known or the door asks for every attribute in full, and whenever flashing or bright goes off,
// since ANSI has no code that switches either off alone.
bool ansi_needs_reset(int16_t current_attrib, uint8_t wanted) {
    if (current_attrib < 0 || door_control.full_colour) return true;
    const uint8_t current = uint8_t(current_attrib);
    return ((current & attribute_flashing) && !(wanted & attribute_flashing)) ||
           ((current & attribute_bright) && !(wanted & attribute_bright));
}

// The reset and then everything `wanted` has: flashing, bright, both colours.
AnsiSequence ansi_full_attribute(uint8_t wanted) {
    AnsiSequence sequence;
    sequence.add(0);
    if (wanted & attribute_flashing) sequence.add(5);
    if (wanted & attribute_bright) sequence.add(1);
    sequence.add(30 + ansi_colour_of[foreground_of(wanted)]);
    sequence.add(40 + ansi_colour_of[background_of(wanted)]);
    return sequence;
}

// Only what differs from `current`: flashing or bright switched on, a colour that changed. Nothing at
// all when the two are the same.
AnsiSequence ansi_attribute_change(uint8_t current, uint8_t wanted) {
    AnsiSequence sequence;
    if ((wanted & attribute_flashing) && !(current & attribute_flashing)) sequence.add(5);
    if ((wanted & attribute_bright) && !(current & attribute_bright)) sequence.add(1);
    if (foreground_of(wanted) != foreground_of(current)) sequence.add(30 + ansi_colour_of[foreground_of(wanted)]);
    if (background_of(wanted) != background_of(current)) sequence.add(40 + ansi_colour_of[background_of(wanted)]);
    return sequence;
}

void set_ansi_attribute(uint8_t wanted) {
    const int16_t current = door_control.current_attrib;
    AnsiSequence sequence = ansi_needs_reset(current, wanted) ? ansi_full_attribute(wanted)
                                                              : ansi_attribute_change(uint8_t(current), wanted);
    if (sequence.parameters > 0) {
        sequence.finish();
        send_sequence(sequence.text.data(), sequence.length);
    }
    door_control.current_attrib = wanted;
    console_set_attrib(wanted);
}

}  // namespace

void door_set_attrib(int16_t attr) {
    upcall_start_if_needed();
    if (attr == -1) return;
    // The attribute is a byte; a value beyond one is taken by its low byte, as the byte-wide console
    // and the AVATAR code take it, so that what is stored always matches what was sent.
    const uint8_t wanted = uint8_t(attr);

    if (door_control.avatar) {
        set_avatar_attribute(wanted);
    } else if (door_control.ansi) {
        set_ansi_attribute(wanted);
    } else {
        door_control.error = door_error::no_terminal_control;
    }
}

void door_set_cursor(int16_t row, int16_t column) {
    upcall_start_if_needed();
    // A bad position is recorded but still sent, as callers of the old runtime saw it.
    if (row < 1 || column < 1) door_control.error = door_error::bad_parameter;

    if (door_control.avatar) {
        // AVATAR carries one byte for each; the local cursor takes the same bytes the caller gets.
        console_gotoxy(uint8_t(column), uint8_t(row));
        const std::array<uint8_t, 4> sequence = {avatar_lead, avatar_move_cursor, uint8_t(row), uint8_t(column)};
        send_sequence(sequence.data(), int(sequence.size()));
    } else if (door_control.ansi) {
        std::array<char, 16> sequence{};
        char* end = sequence.data();
        *end++ = '\x1b';
        *end++ = '[';
        end = put_decimal(end, row);
        *end++ = ';';
        end = put_decimal(end, column);
        *end++ = 'H';
        send_sequence(sequence.data(), int(end - sequence.data()));
        console_gotoxy(ansi_local_coordinate(column), ansi_local_coordinate(row));
    } else {
        door_control.error = door_error::no_terminal_control;
    }
}

void door_clr_scr() {
    upcall_start_if_needed();
    // A caller whose own record (EXITINFO) says "no clearing codes" gets none, unless the door insists.
    if (!door_control.always_clear && !(door_control.user_attribute & user_wants_clearing) &&
        door_control.extended_info)
        return;

    // A screen the caller's line still holds whole may give way to this one, cut where this clear
    // begins: ANSI's erase and AVATAR's form feed wipe out whatever it drew. A plain caller's terminal
    // may take the form feed for a line feed and a RIP caller's keeps its graphics, so both get every
    // screen.
    if ((door_control.ansi || door_control.avatar) && !door_control.rip && door_control.bps != 0)
        serial_screen_starts();
    if (door_control.rip) {
        send_sequence(rip_reset_text, int(sizeof rip_reset_text - 1));
        if (!door_control.rip_keep_window) send_sequence(rip_window_text, int(sizeof rip_window_text - 1));
    }
    // Terminals of today take the form feed for a line feed and would draw each screen over the last;
    // an ANSI caller therefore also gets "erase display" and "cursor home". BBS terminals, which clear
    // on the form feed, see the same screen. AVATAR and plain callers keep the form feed alone.
    if (door_control.ansi && !door_control.avatar)
        send_sequence(ansi_clear_text, int(sizeof ansi_clear_text - 1));
    else
        send_sequence(&control_byte::form_feed, 1);
    console_clrscr();

    // The caller's terminal may have reset its colours with the screen: send the attribute in full.
    const int16_t attribute_to_restore = door_control.current_attrib;
    door_control.current_attrib = -1;
    door_set_attrib(attribute_to_restore);
}
