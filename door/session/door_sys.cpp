// DOOR.SYS in its three forms: five lines (a caller name first), and 31 or 52 lines (a port first).
#include <cctype>
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/base/dropfile_line.hpp"
#include "door/session/dropfile_formats.hpp"

namespace {

using namespace rows;

// The long form starts with the port: "COM", one character and a colon ("COM2:"), or "COM" and digits
// with or without the colon ("COM2", "COM10:"), so that such a file is never read as the five-line form.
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

std::string upper_text(const char* text) {
    std::string upper(text, strnlen(text, interpreted_line_limit));
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return upper;
}

// Line 5, the speed to use: N (locked, the speed of line 2), Y (locked at 19200) or the speed itself.
void take_speed(LineTarget& target, const char* text) {
    DoorControl& control = target.control;
    const std::string upper = upper_text(text);
    if (upper.find('N') != std::string::npos) {
        target.record.speed_lock = SpeedLock::no;
        control.bps = line_number32(startup_state().dropfile_lines[format_carried_slot(door_sys_format, 2)]);
    } else if (upper.find('Y') != std::string::npos) {
        target.record.speed_lock = SpeedLock::yes;
        control.bps = 19200;
    } else {
        target.record.speed_lock = SpeedLock::number;
        control.bps = line_number32(text);
    }
    dropfile_line().dropfile_stated_bps = control.bps;
    if (control.port == 0xFF) control.bps = 0;
}

void put_speed(LineWriter& out, LineTarget& target) {
    switch (target.record.speed_lock) {
        case SpeedLock::number:
            out.put("%lu\n", static_cast<unsigned long>(target.control.bps));
            break;
        case SpeedLock::no:
            out.put("N\n");
            break;
        case SpeedLock::yes:
            out.put("Y\n");
            break;
    }
}

// Line 18, the seconds left: the minutes of line 19 are read; the seconds are written from them.
void put_seconds_left(LineWriter& out, LineTarget& target) {
    out.put("%lu\n", static_cast<unsigned long>(uint32_t(int32_t(target.control.time_left) * 60)));
}

// Line 20, the graphics mode: RIP (which has ANSI too), G... for ANSI, anything else for none.
void take_graphics(LineTarget& target, const char* text) {
    DoorControl& control = target.control;
    std::string upper = upper_text(text);
    if (!upper.empty() && upper.back() == '\n') upper.pop_back();
    control.rip = upper == "RIP" ? 1 : 0;
    control.ansi = control.rip || (!upper.empty() && upper[0] == 'G') ? 1 : 0;
}

void put_graphics(LineWriter& out, LineTarget& target) {
    const DoorControl& control = target.control;
    out.put(control.rip ? "RIP\n" : control.ansi ? "GR\n" : "NG\n");
}

// Line 23, the conference list: carried, but a list longer than the buffer keeps only what fits, ended
// by a newline, and the rest of the line is dropped so that line 24 is still the right line.
bool read_conference_list(LineReader& reader, LineTarget& target, int slot) {
    if (!line_carry(reader, target.record.carried, slot)) return false;
    char* stored = startup_state().dropfile_lines[slot];
    size_t length = std::strlen(stored);
    if (length > 0 && stored[length - 1] == '\n') return true;
    if (length > 0) stored[length - 1] = '\n';
    ValueLine rest;
    while (line_value(reader, rest))
        if (std::strchr(rest.text, '\n')) break;
    return true;
}

// Line 24, the conference the door was called from: lines holding a comma are dropped, and the first
// line without one is carried as line 24.
bool read_called_from(LineReader& reader, LineTarget& target, int slot) {
    for (;;) {
        if (!line_carry(reader, target.record.carried, slot)) return false;
        if (!std::strchr(startup_state().dropfile_lines[slot], ',')) return true;
    }
}

// Line 2 of the five-line form: the port's number (1 COM1, 0 none; two digits taken whole), written
// back as -1 for a local call.
void take_five_line_port(LineTarget& target, const char* text) { target.control.port = line_port_number(text); }
void put_five_line_port(LineWriter& out, LineTarget& target) {
    if (target.control.bps == 0)
        out.put("-1\n");
    else
        out.put("%d\n", target.control.port + 1);
}

constexpr LineHook speed_hook{.take = take_speed, .put = put_speed};
constexpr LineHook seconds_left_hook{.put = put_seconds_left};
constexpr LineHook graphics_hook{.take = take_graphics, .put = put_graphics};
constexpr LineHook conference_list_hook{.read = read_conference_list};
constexpr LineHook called_from_hook{.read = read_called_from};
constexpr LineHook five_line_port_hook{.take = take_five_line_port, .put = put_five_line_port};

constexpr FlagRule error_free_rule{.letters = "yY", .inverted = false, .yes = "Y", .no = "N"};
constexpr FlagRule graphics_letter_rule{.letters = "G", .inverted = false, .yes = "G", .no = "M"};

constexpr LineField long_form[] = {
    port_com(1),
    carried(2),  // the connection speed, which line 5 may point to
    carried(3),
    number(4, field<&DoorControl::node_number>(), NumberRule::wrap16, NumberOut::unsigned16),
    hooked(5, speed_hook),
    carried(6),
    carried(7),
    carried(8),
    carried(9),
    text(10, field<&DoorControl::user_name>(), 35, Case::named_upper),
    text(11, field<&DoorControl::user_location>(), 25),
    text(12, field<&DoorControl::user_home_phone>(), 12, Case::named),
    text(13, field<&DoorControl::user_data_phone>(), 12, Case::named),
    text(14, field<&DoorControl::user_password>(), 15),
    number(15, field<&DoorControl::user_security>(), NumberRule::wrap16, NumberOut::unsigned16),
    number(16, field<&DoorControl::user_calls>(), NumberRule::widen16, NumberOut::signed16),
    text(17, field<&DoorControl::user_last_date>(), 8, Case::named),
    hooked(18, seconds_left_hook),
    number(19, field<&DoorControl::time_left>(), NumberRule::minutes),
    hooked(20, graphics_hook),
    number(21, field<&DoorControl::user_screen_length>(), NumberRule::wrap16),
    carried(22),
    carried(23, &conference_list_hook),
    carried(24, &called_from_hook),
    text(25, field<&DoorControl::user_subscription_date>(), 8, Case::named),
    number(26, field<&DoorControl::user_record>(), NumberRule::wrap16, NumberOut::unsigned16),
    carried(27),
    number(28, field<&DoorControl::user_uploads>(), NumberRule::widen16, NumberOut::unsigned16),
    number(29, field<&DoorControl::user_downloads>(), NumberRule::widen16, NumberOut::unsigned16),
    number(30, field<&DoorControl::user_today_kb>(), NumberRule::widen16, NumberOut::unsigned16),
    carried(31),
    // Lines 32 to 36 count only once line 36 is there (the format's held_until).
    text(32, field<&DoorControl::user_birth_date>(), 8),
    carried(33),
    carried(34),
    text(35, field<&DoorControl::sysop_name>(), 39, Case::named),
    text(36, field<&DoorControl::user_alias>(), 35, Case::named_upper),
    text(37, field<&DoorControl::event_start_time>(), 5),
    flag(38, field<&DoorControl::error_free_connection>(), error_free_rule),
    carried(39),
    carried(40),
    carried(41),
    carried(42),
    carried(43),
    text(44, field<&DoorControl::login_time>(), 5),
    text(45, field<&DoorControl::user_last_time>(), 5),
    carried(46),
    carried(47),
    number(48, field<&DoorControl::user_upload_kb>(), NumberRule::widen16, NumberOut::unsigned16),
    number(49, field<&DoorControl::user_download_kb>(), NumberRule::widen16, NumberOut::unsigned16),
    text(50, field<&DoorControl::user_comment>(), 79),
    carried(51),
    number(52, field<&DoorControl::user_messages_posted>(), NumberRule::unsigned16, NumberOut::unsigned16),
};

// Lines 2 to 31 must be there; 32 to 36 count only once 36 is.
constexpr int long_form_required = 31;
constexpr int long_form_held_until = 36;
static_assert(held_rows(long_form, long_form_required, long_form_held_until) <= format_most_held);

constexpr LineField five_line_form[] = {
    text(1, field<&DoorControl::user_name>(), 35, Case::named),
    hooked(2, five_line_port_hook),
    speed_local(3),
    number(4, field<&DoorControl::time_left>(), NumberRule::minutes),
    flag(5, field<&DoorControl::ansi>(), graphics_letter_rule),
};

}  // namespace

const LineFormat door_sys_format{
    .title = "a DOOR.SYS that begins with its port",
    .rows = long_form,
    .required = long_form_required,
    .held_until = long_form_held_until,
    .partial = InfoType::door_sys_31,
    .complete = InfoType::door_sys_52,
};

const LineFormat door_sys5_format{
    .title = "a DOOR.SYS that begins with the caller's name",
    .rows = five_line_form,
    .required = 5,
    .partial = InfoType::door_sys_5,
    .complete = InfoType::door_sys_5,
};

bool door_sys_read(LineReader& reader, LineTarget& target) {
    ValueLine first;
    if (!line_value(reader, first)) {
        target.record.failure = "the file is empty";
        return false;
    }
    return format_read(is_long_form(first.text) ? door_sys_format : door_sys5_format, reader, target, &first);
}
