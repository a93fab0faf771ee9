// DOOR.SYS in its three forms: five lines (a caller name first), and 31 or 52 lines (a port first).
#include <array>
#include <cctype>
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/dropfile_internal.hpp"
#include "door/session/startup.hpp"

namespace {

// How line 5 gave the speed, so that it is written back the same way.
enum class LockMode : uint8_t { number = 0, no = 1, yes = 2 };
LockMode door_sys_lock_mode = LockMode::number;

// The lines kept as read and written back unchanged; a line's slot in dropfile_lines is its place here.
constexpr std::array<uint8_t, 21> carried_lines = {2,  3,  6,  7,  8,  9,  22, 23, 24, 27, 31,
                                                   33, 34, 39, 40, 41, 42, 43, 46, 47, 51};

constexpr int slot_of(int line) {
    for (size_t slot = 0; slot < carried_lines.size(); ++slot)
        if (carried_lines[slot] == line) return int(slot);
    // Callers take -1 to mean that the line's value is used rather than carried.
    return -1;
}

// The DOS door took the long form only when the fifth character is a colon. A BBS that writes the port
// as "COM2" alone (or "COM10:") then had its 52-line file read as the five-line form, with a caller
// called "Com2"; a port written as COM and digits, with or without the colon, is the long form too.
bool is_long_form(const char* first) {
    // The match is case-sensitive, so a first line of "com1:" is taken as a caller's name and read
    // as the five-line form.
    if (std::strncmp(first, "COM", 3) != 0) return false;
    // The length test comes first so that first[4] is looked at only when the text has five
    // characters.
    if (strnlen(first, 5) >= 5 && first[4] == ':') return true;
    // "COM10:" gets here because its fifth character is '0': the digits move `at` from 3 to 5, the
    // colon moves it to 6, and the newline found there makes it the long form.
    size_t at = 3;
    while (std::isdigit(static_cast<unsigned char>(first[at]))) ++at;
    // With no digit after COM the line is a name, such as "COMFORT".
    if (at == 3) return false;
    if (first[at] == ':') ++at;
    while (first[at] == ' ' || first[at] == '\t' || first[at] == '\r') ++at;
    // Anything else after the digits makes it a name again: "COM2 SMITH" stops at the 'S' and
    // gives false.
    return first[at] == '\n' || first[at] == '\0';
}

bool door_sys5_read(LineReader& reader, const ValueLine& first) {
    DoorControl& control = door_control;
    control.info_type = InfoType::door_sys_5;
    store_text(control.user_name, first.text, 35, true);
    ValueLine line;
    if (!line_value(reader, line)) return false;  // 2 port, 1 = COM1, 0 = none
    control.port = line_port_number(line.text);
    if (!line_value(reader, line)) return false;  // 3 speed
    // The stated speed is noted before the port is considered, so it survives for a local session
    // whose bps becomes 0.
    dropfile_stated_bps = line_number32(line.text);
    control.bps = control.port == 0xFF ? 0 : dropfile_stated_bps;
    if (!line_value(reader, line)) return false;  // 4 minutes left
    control.time_left = line_minutes(line.text);
    if (!line_value(reader, line)) return false;  // 5 graphics
    control.ansi = line.text[0] == 'G' ? 1 : 0;
    return true;
}

// Line 23 is carried, but a conference list longer than the buffer keeps only what fits, ended by a
// newline, and the rest of the line is dropped so that line 24 is still the right line.
bool read_conference_list(LineReader& reader) {
    int slot = slot_of(23);
    if (!line_carry(reader, slot)) return false;
    char* stored = dropfile_lines[slot];
    size_t length = std::strlen(stored);
    // A stored newline proves that the whole line fitted, so there is no remainder to drop.
    if (length > 0 && stored[length - 1] == '\n') return true;
    // The last character kept gives way to the newline, so a cut list holds 78 characters of its
    // text within the 79-character limit.
    if (length > 0) stored[length - 1] = '\n';
    ValueLine rest;
    while (line_value(reader, rest))
        if (std::strchr(rest.text, '\n')) break;
    return true;
}

// Line 24: lines holding a comma are dropped; the first line without one is carried as line 24.
bool read_called_from(LineReader& reader) {
    int slot = slot_of(24);
    for (;;) {
        if (!line_carry(reader, slot)) return false;
        if (!std::strchr(dropfile_lines[slot], ',')) return true;
    }
}

void read_speed(const char* text) {
    DoorControl& control = door_control;
    char upper[interpreted_line_limit + 1];
    store_text(upper, text, interpreted_line_limit);
    text_upper(upper);
    if (std::strchr(upper, 'N')) {
        door_sys_lock_mode = LockMode::no;
        control.bps = line_number32(dropfile_lines[slot_of(2)]);
    } else if (std::strchr(upper, 'Y')) {
        door_sys_lock_mode = LockMode::yes;
        control.bps = 19200;
    } else {
        // The lock mode is not touched in this branch: door_sys_long_read has already set it to
        // number.
        control.bps = line_number32(text);
    }
    // This must come before the next step, which clears bps for a local port; afterwards the
    // stated speed would be lost.
    dropfile_stated_bps = control.bps;
    if (control.port == 0xFF) control.bps = 0;
}

void read_graphics(const char* text) {
    DoorControl& control = door_control;
    char upper[interpreted_line_limit + 1];
    store_text(upper, text, interpreted_line_limit);
    text_upper(upper);
    // The whole text must be RIP, in either case, and this works because store_text has removed
    // the newline. "RIPSCRIP" falls through to the last branch and turns both flags off.
    if (std::strcmp(upper, "RIP") == 0) {
        control.rip = 1;
        // RIP implies ANSI, so code that looks only at the ansi flag still sees a graphics caller.
        control.ansi = 1;
    } else if (upper[0] == 'G') {
        control.rip = 0;
        control.ansi = 1;
    } else {
        control.rip = 0;
        control.ansi = 0;
    }
}

// One line of 2 to 31 or 37 to 52 whose value is used.
void take_value(int number, const char* text) {
    DoorControl& control = door_control;
    switch (number) {
        case 4:
            control.node_number = line_number16(text);
            break;
        case 5:
            read_speed(text);
            break;
        case 10:
            store_text(control.user_name, text, 35, true);
            break;
        case 11:
            store_text(control.user_location, text, 25);
            break;
        case 12:
            store_text(control.user_home_phone, text, 12, true);
            break;
        case 13:
            store_text(control.user_data_phone, text, 12, true);
            break;
        case 14:
            store_text(control.user_password, text, 15);
            break;
        case 15:
            // Kept as a signed 16-bit value, so 65535 is held as -1; the writer casts to uint16_t
            // and gives 65535 back.
            control.user_security = line_number16(text);
            break;
        case 16:
            control.user_calls = line_number16_widened(text);
            break;
        case 17:
            store_text(control.user_last_date, text, 8, true);
            break;
        case 18:
            break;  // seconds left: the minutes of line 19 are used
        case 19:
            control.time_left = line_minutes(text);
            break;
        case 20:
            read_graphics(text);
            break;
        case 21:
            control.user_screen_length = line_number16(text);
            break;
        case 25:
            store_text(control.user_subscription_date, text, 8, true);
            break;
        case 26:
            control.user_record = line_number16(text);
            break;
        case 28:
            // The value passes through 16 signed bits: 40000 becomes -25536, then 4294941760 in
            // the 32-bit counter. The uint16_t cast in door_sys_write takes the low 16 bits and
            // restores 40000.
            control.user_uploads = line_number16_widened(text);
            break;
        case 29:
            control.user_downloads = line_number16_widened(text);
            break;
        case 30:
            control.user_today_kb = line_number16_widened(text);
            break;
        case 37:
            store_text(control.event_start_time, text, 5);
            break;
        case 38:
            control.error_free_connection = (text[0] == 'y' || text[0] == 'Y') ? 1 : 0;
            break;
        case 44:
            store_text(control.login_time, text, 5);
            break;
        case 45:
            store_text(control.user_last_time, text, 5);
            break;
        case 48:
            control.user_upload_kb = line_number16_widened(text);
            break;
        case 49:
            control.user_download_kb = line_number16_widened(text);
            break;
        case 50:
            store_text(control.user_comment, text, 79);
            break;
        case 52:
            control.user_messages_posted = line_number_u16(text);
            break;
        default:
            break;
    }
}

// Reads lines `from` to `to`; false at the first line that is not there.
bool read_lines(LineReader& reader, int from, int to) {
    for (int number = from; number <= to; ++number) {
        if (number == 23) {
            if (!read_conference_list(reader)) return false;
        } else if (number == 24) {
            if (!read_called_from(reader)) return false;
        } else if (int slot = slot_of(number); slot >= 0) {
            if (!line_carry(reader, slot)) return false;
        } else {
            ValueLine line;
            if (!line_value(reader, line)) return false;
            take_value(number, line.text);
        }
    }
    return true;
}

bool door_sys_long_read(LineReader& reader, const ValueLine& first) {
    DoorControl& control = door_control;
    // Checked before anything in door_control changes, since the carried lines would have nowhere
    // to go.
    if (!carried_buffers_ready(int(carried_lines.size()))) return false;
    control.info_type = InfoType::door_sys_31;
    door_sys_lock_mode = LockMode::number;
    control.port = line_port(first.text);
    if (!read_lines(reader, 2, 31)) return false;

    // Lines 32 to 35 count only once line 36 is there too.
    ValueLine birth_date, sysop, alias;
    line_value(reader, birth_date);
    line_carry(reader, slot_of(33));
    line_carry(reader, slot_of(34));
    line_value(reader, sysop);
    if (!line_value(reader, alias)) return true;
    store_text(control.user_birth_date, birth_date.text, 8);
    store_text(control.sysop_name, sysop.text, 39, true);
    store_text(control.user_alias, alias.text, 35, true);

    if (!read_lines(reader, 37, 52)) return true;  // values taken so far stay; the 31-line form
    control.info_type = InfoType::door_sys_52;
    return true;
}

}  // namespace

bool door_sys_read(LineReader& reader) {
    ValueLine first;
    if (!line_value(reader, first)) return false;
    return is_long_form(first.text) ? door_sys_long_read(reader, first) : door_sys5_read(reader, first);
}

void door_sys5_write() {
    const DoorControl& control = door_control;
    std::string out;
    out_field(out, control.user_name);
    // A local session has bps 0 and may hold port 0xFF, which the other branch would print as 256.
    // Otherwise the stored port counts from 0, and 0 is written as 1 for COM1.
    if (control.bps == 0)
        out_printf(out, "-1\n");
    else
        out_printf(out, "%d\n", control.port + 1);
    out_printf(out, "%lu\n", static_cast<unsigned long>(control.bps));
    out_printf(out, "%d\n", control.time_left);
    // The letters match the reader's test: 'G' turns ANSI on again, and 'M' leaves it off.
    out_printf(out, control.ansi ? "G\n" : "M\n");
    out_replace_file(out);
}

void door_sys_write() {
    const DoorControl& control = door_control;
    // Without the buffers the carried lines could not be reproduced, so nothing is written and the
    // drop file stays as it is.
    if (!carried_buffers_ready(int(carried_lines.size()))) return;
    int last = control.info_type == InfoType::door_sys_52 ? 52 : 31;
    std::string out;
    for (int number = 1; number <= last; ++number) {
        // Carried lines are handled before the switch, so that a line needs either an entry in
        // carried_lines or a case below, never both.
        if (int slot = slot_of(number); slot >= 0) {
            out_carried(out, slot);
            continue;
        }
        switch (number) {
            case 1:
                if (control.bps == 0)
                    out_printf(out, "COM0:\n");
                else
                    out_printf(out, "COM%d:\n", control.port + 1);
                break;
            case 4:
                out_printf(out, "%u\n", unsigned(uint16_t(control.node_number)));
                break;
            case 5:
                switch (door_sys_lock_mode) {
                    case LockMode::number:
                        out_printf(out, "%lu\n", static_cast<unsigned long>(control.bps));
                        break;
                    case LockMode::no:
                        out_printf(out, "N\n");
                        break;
                    case LockMode::yes:
                        out_printf(out, "Y\n");
                        break;
                }
                break;
            case 10:
                // Upper-cased because the reader name-cased it: "JOHN SMITH" is held as "John
                // Smith" and goes back as "JOHN SMITH".
                out_field(out, control.user_name, true);
                break;
            case 11:
                out_field(out, control.user_location);
                break;
            case 12:
                out_field(out, control.user_home_phone);
                break;
            case 13:
                out_field(out, control.user_data_phone);
                break;
            case 14:
                out_field(out, control.user_password);
                break;
            case 15:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_security)));
                break;
            case 16:
                out_printf(out, "%d\n", int(int16_t(uint16_t(control.user_calls))));
                break;
            case 17:
                out_field(out, control.user_last_date);
                break;
            case 18:
                out_printf(out, "%lu\n", static_cast<unsigned long>(uint32_t(int32_t(control.time_left) * 60)));
                break;
            case 19:
                out_printf(out, "%d\n", control.time_left);
                break;
            case 20:
                // rip is tested first because a RIP caller has ansi set too and would otherwise go
                // back as "GR".
                out_printf(out, control.rip ? "RIP\n" : control.ansi ? "GR\n" : "NG\n");
                break;
            case 21:
                out_printf(out, "%d\n", control.user_screen_length);
                break;
            case 25:
                out_field(out, control.user_subscription_date);
                break;
            case 26:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_record)));
                break;
            case 28:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_uploads)));
                break;
            case 29:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_downloads)));
                break;
            case 30:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_today_kb)));
                break;
            case 32:
                out_field(out, control.user_birth_date);
                break;
            case 35:
                out_field(out, control.sysop_name);
                break;
            case 36:
                out_field(out, control.user_alias, true);
                break;
            case 37:
                out_field(out, control.event_start_time);
                break;
            case 38:
                out_printf(out, control.error_free_connection ? "Y\n" : "N\n");
                break;
            case 44:
                out_field(out, control.login_time);
                break;
            case 45:
                out_field(out, control.user_last_time);
                break;
            case 48:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_upload_kb)));
                break;
            case 49:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_download_kb)));
                break;
            case 50:
                out_field(out, control.user_comment);
                break;
            case 52:
                out_printf(out, "%u\n", unsigned(control.user_messages_posted));
                break;
            // Not reached: the 21 carried lines and the 31 cases cover 1 to 52. A line taken out
            // of carried_lines needs a case here and in take_value, or it would vanish from the
            // output and move up every line after it.
            default:
                break;
        }
    }
    // The text is built whole in memory first, so the file is replaced once and never holds half a
    // record.
    out_replace_file(out);
}

// Called by dropfile_reset, so that a lock mode from an earlier drop file does not linger.
void door_sys_reset() { door_sys_lock_mode = LockMode::number; }
