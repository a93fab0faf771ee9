// DORINFOn.DEF: the twelve-line drop file that is read and never written back.
#include "door/base/door_control.hpp"
#include "door/session/dropfile_formats.hpp"

namespace {

using namespace rows;

// Graphics: none only when the line begins with 0.
constexpr FlagRule graphics_rule{.letters = "0", .inverted = true, .yes = "1", .no = "0"};

constexpr LineField dorinfo[] = {
    text(1, field<&DoorControl::system_name>(), 39),
    text(2, field<&DoorControl::sysop_name>(), 19, Case::named),  // the sysop's first name
    name_part(3, field<&DoorControl::sysop_name>(), 19),          // ... and last name
    port_com(4),
    speed_local(5, uint8_t(carried_line_limit)),  // "2400 BAUD,N,8,1"
    skipped(6),
    text(7, field<&DoorControl::user_name>(), 17, Case::named),  // the caller's first name
    name_part(8, field<&DoorControl::user_name>(), 17),          // ... and last name
    text(9, field<&DoorControl::user_location>(), 25, Case::named),
    flag(10, field<&DoorControl::ansi>(), graphics_rule),
    number(11, field<&DoorControl::user_security>(), NumberRule::wrap16),
    number(12, field<&DoorControl::time_left>(), NumberRule::minutes),
};

}  // namespace

const LineFormat dorinfo_format{
    .title = "a DORINFO file",
    .rows = dorinfo,
    .required = 12,
    .partial = InfoType::dorinfo,
    .complete = InfoType::dorinfo,
};
