// DORINFOn.DEF: the twelve-line drop file that is read and never written back.
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/dropfile_internal.hpp"

namespace {

// A last-name line joins the first name after a blank when, name cased, it is not empty. Each part is
// cut on its own, so the two together always fit the field.
template <size_t N>
void append_name(char (&field)[N], const char* line, size_t cut) {
    char part[N];
    store_text(part, line, cut, true);
    if (part[0] == '\0') return;
    size_t length = strnlen(field, N - 1);
    size_t room = N - 1 - length;
    if (room == 0) return;
    field[length++] = ' ';
    --room;
    size_t part_length = std::strlen(part);
    if (part_length > room) part_length = room;
    std::memcpy(field + length, part, part_length);
    field[length + part_length] = '\0';
}

}  // namespace

bool dorinfo_read(LineReader& reader) {
    DoorControl& control = door_control;
    control.info_type = InfoType::dorinfo;
    ValueLine line;

    if (!line_value(reader, line)) return false;  // 1 BBS name
    store_text(control.system_name, line.text, 39);
    if (!line_value(reader, line)) return false;  // 2 sysop first name
    store_text(control.sysop_name, line.text, 19, true);
    if (!line_value(reader, line)) return false;  // 3 sysop last name
    append_name(control.sysop_name, line.text, 19);
    if (!line_value(reader, line)) return false;  // 4 COMn
    control.port = line_port(line.text);
    if (!line_value(reader, line, carried_line_limit)) return false;  // 5 "2400 BAUD,N,8,1"
    dropfile_stated_bps = line_number32(line.text);
    control.bps = control.port == 0xFF ? 0 : dropfile_stated_bps;
    if (!line_skip(reader)) return false;         // 6
    if (!line_value(reader, line)) return false;  // 7 caller first name
    store_text(control.user_name, line.text, 17, true);
    if (!line_value(reader, line)) return false;  // 8 caller last name
    append_name(control.user_name, line.text, 17);
    if (!line_value(reader, line)) return false;  // 9 location
    store_text(control.user_location, line.text, 25, true);
    if (!line_value(reader, line)) return false;  // 10 graphics, 0 = none
    control.ansi = line.text[0] == '0' ? 0 : 1;
    if (!line_value(reader, line)) return false;  // 11 security
    control.user_security = line_number16(line.text);
    if (!line_value(reader, line)) return false;  // 12 minutes left
    control.time_left = line_minutes(line.text);
    return true;
}
