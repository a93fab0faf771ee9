// The standard status-line personality: page 0 (caller), page 7 (help), the refresh and the sysop keys.
#include <array>
#include <cstddef>
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/console/console.hpp"
#include "door/kernel/default_texts.hpp"
#include "door/kernel/status_line.hpp"
#include "door/term/format_text.hpp"
#include "platform/shared/key_codes.hpp"
#include "platform/video.hpp"

namespace {

// An attribute byte holds the background in its high four bits and the text colour in the low
// four. The two values below differ only in the top bit (0x70 + 0x80 = 0xF0), so a flag keeps the
// background of the row around it.
constexpr uint8_t status_attribute = 0x70;  // black on light grey
constexpr uint8_t flag_attribute = 0xF0;    // blinking black on light grey

// Default sysop keys, as BIOS codes.
namespace default_key {
using key_code::alt_c, key_code::alt_d, key_code::alt_h, key_code::alt_j, key_code::alt_k, key_code::alt_l,
    key_code::alt_n;
constexpr uint16_t up_arrow = key_code::up, down_arrow = key_code::down;
// A function key has no character, so its BIOS code is the scan code in the high byte over a zero
// low byte.
constexpr uint16_t f1 = 0x3B00, f9 = 0x4300, f10 = 0x4400;
}  // namespace default_key

// A copy of a caller text field that is terminated whatever the field holds.
template <size_t Size>
std::array<char, Size + 1> terminated(const char (&field)[Size]) {
    // The array has one element more than the field and starts zeroed. A field filled to its last
    // byte still ends in the zero at text[Size].
    std::array<char, Size + 1> text{};
    std::memcpy(text.data(), field, strnlen(field, Size));
    return text;
}

void put_at(uint8_t column, uint8_t row, const char* text) {
    console_gotoxy(column, row);
    if (text != nullptr) console_puts(text);
}

void put_last_cell() { status_put_last_cell(status_attribute); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The field texts are the application's formats (defaults or its own), with the arguments as documented.
void put_minutes(const DoorControl& dc) {
    // No attribute is set here, so both callers select status_attribute before the call.
    console_gotoxy(24, status_last_row);
    if (dc.text_status_minutes != nullptr && format_text_usable(dc.text_status_minutes, status_minutes_arguments))
        console_printf(dc.text_status_minutes, int(dc.time_left));
}

// The format is checked against the arguments passed, because a mismatched one would make printf
// read arguments that are not there. If it is null or unusable, the row text drawn before stays.
// The default is recognised by address: a door's own copy of the same words counts as its own
// text.
void put_caller(const DoorControl& dc) {
    console_gotoxy(1, status_first_row);
    if (dc.text_status_caller == nullptr || !format_text_usable(dc.text_status_caller, status_caller_arguments)) return;
    const auto name = terminated(dc.user_name);
    const auto location = terminated(dc.user_location);
    // The default text without a location would read "Joe Caller of  at 38400 BPS"; a door's own text
    // is used as it is.
    if (location[0] == '\0' && dc.text_status_caller == default_status_caller)
        console_printf(default_status_caller_no_location, name.data(), unsigned(dc.bps));
    else
        console_printf(dc.text_status_caller, name.data(), location.data(), unsigned(dc.bps));
}
#pragma GCC diagnostic pop

// The order matters: each row's text goes down first and the fields overwrite parts of it. The two
// flags come last because they switch to flag_attribute, which would otherwise carry over into the
// other fields.
void draw_caller_page(const DoorControl& dc) {
    console_set_attrib(status_attribute);
    put_at(1, status_first_row, dc.text_status_row1);
    put_caller(dc);
    console_gotoxy(77, status_first_row);
    // Up to three digits and the bracket fit in columns 77 to 80. The cast also catches negative
    // numbers: -1 becomes 65535 and shows as "?]".
    if (uint16_t(dc.node_number) < 1000)
        console_printf("%d]", int(dc.node_number));
    else
        console_puts("?]");
    put_at(1, status_last_row, dc.text_status_row2);
    put_last_cell();
    console_gotoxy(11, status_last_row);
    console_printf("%u", unsigned(uint16_t(dc.user_security)));
    put_minutes(dc);
    if (dc.ansi) put_at(40, status_last_row, "[ANSI]");
    if (dc.avatar) put_at(47, status_last_row, "[AVT]");
    if (dc.sysop_next) put_at(35, status_last_row, dc.text_status_sysop_next);
    if (dc.wants_chat) {
        console_gotoxy(57, status_last_row);
        console_set_attrib(flag_attribute);
        if (dc.text_status_want_chat != nullptr) console_puts(dc.text_status_want_chat);
    }
    if (!dc.user_keyboard_on) {
        console_gotoxy(58, status_first_row);
        console_set_attrib(flag_attribute);
        if (dc.text_status_keyboard != nullptr) console_puts(dc.text_status_keyboard);
    }
}

void draw_help_page(const DoorControl& dc) {
    console_set_attrib(status_attribute);
    put_last_cell();
    put_at(1, status_first_row, dc.text_help_line);
    // The last element becomes the terminator, so the string is one blank short of the row and
    // never reaches the corner cell, which put_last_cell has already written.
    std::array<char, platform::video_columns> blanks{};
    blanks.fill(' ');
    blanks[platform::video_columns - 1] = '\0';
    put_at(1, status_last_row, blanks.data());
}

// Rewrites only the fields that can change, over the page already on screen. There is no row text
// beneath to restore, so a field that is off must be overwritten with blanks.
void refresh_caller_page(const DoorControl& dc) {
    console_set_attrib(status_attribute);
    put_minutes(dc);
    console_gotoxy(35, status_last_row);
    if (dc.sysop_next) {
        if (dc.text_status_sysop_next != nullptr) console_puts(dc.text_status_sysop_next);
    } else {
        console_puts("     ");
    }
    // This continues from the cursor, so the field before it must be five characters wide: 35 + 5
    // = 40 for [ANSI], then 40 + 7 = 47 for [AVT], the columns draw_caller_page uses.
    console_puts(dc.ansi ? "[ANSI] " : "       ");
    console_puts(dc.avatar ? "[AVT] " : "      ");
    console_gotoxy(58, status_first_row);
    if (dc.user_keyboard_on) {
        console_puts("          ");
    } else {
        console_set_attrib(flag_attribute);
        if (dc.text_status_keyboard != nullptr) console_puts(dc.text_status_keyboard);
    }
    // The blanks that erase [Want-Chat] keep whatever attribute the keyboard field left.
    console_gotoxy(57, status_last_row);
    if (dc.wants_chat) {
        console_set_attrib(flag_attribute);
        if (dc.text_status_want_chat != nullptr) console_puts(dc.text_status_want_chat);
    } else {
        // Either attribute gives the same light grey background, and a blank shows no text colour,
        // so the erased field looks alike in both.
        console_puts("           ");
    }
}

void assign_sysop_keys(DoorControl& dc) {
    dc.key_hangup = default_key::alt_h;
    dc.key_drop_to_bbs = default_key::alt_d;
    dc.key_shell = default_key::alt_j;
    dc.key_chat = default_key::alt_c;
    dc.key_sysop_next = default_key::alt_n;
    dc.key_lockout = default_key::alt_l;
    dc.key_keyboard_off = default_key::alt_k;
    dc.key_more_time = default_key::up_arrow;
    dc.key_less_time = default_key::down_arrow;
    // Clearing the whole array first removes keys set earlier for other pages; only the three
    // assigned below remain.
    for (uint16_t& key : dc.key_status_page) key = 0;
    dc.key_status_page[personality_code::page_caller] = default_key::f1;
    dc.key_status_page[personality_code::page_help] = default_key::f9;
    dc.key_status_page[personality_code::no_status_line] = default_key::f10;
}

}  // namespace

// door_set_statusline passes a page number, status_refresh the page plus refresh_offset. Rows and
// columns here are those of the whole screen, so the window must be opened to full size first, as
// both do. The cursor and attribute are left changed, and the caller puts them back.
void status_standard_personality(int8_t code) {
    DoorControl& dc = door_control;
    switch (code) {
        case personality_code::page_caller:
            draw_caller_page(dc);
            break;
        case personality_code::page_help:
            draw_help_page(dc);
            break;
        case personality_code::refresh_caller:
            refresh_caller_page(dc);
            break;
        case personality_code::assign_keys:
            assign_sysop_keys(dc);
            break;
        default:
            break;  // pages 1 to 6, their refreshes and application hotkeys (21): nothing to draw
    }
}
