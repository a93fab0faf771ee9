// CALLINFO.BBS: the 31-line drop file that is read and never written back.
#include "door/base/door_control.hpp"
#include "door/session/dropfile_formats.hpp"

namespace {

using namespace rows;

// The lines it does not use are read and dropped with the line buffers' 79-character limit.
constexpr uint8_t unused = uint8_t(carried_line_limit);

// Graphics: none only when the line begins with M (mono).
constexpr FlagRule graphics_rule{.letters = "M", .inverted = true, .yes = "", .no = "M"};

constexpr LineField callinfo[] = {
    text(1, field<&DoorControl::user_name>(), 35, Case::named),
    skipped(2, unused),
    text(3, field<&DoorControl::user_location>(), 25, Case::named),
    number(4, field<&DoorControl::user_security>(), NumberRule::wrap16),
    number(5, field<&DoorControl::time_left>(), NumberRule::minutes),
    flag(6, field<&DoorControl::ansi>(), graphics_rule),
    text(7, field<&DoorControl::user_password>(), 15, Case::named),
    skipped(8, unused),
    skipped(9, unused),
    skipped(10, unused),
    skipped(11, unused),
    skipped(12, unused),
    skipped(13, unused),
    skipped(14, unused),
    skipped(15, unused),
    skipped(16, unused),
    text(17, field<&DoorControl::user_home_phone>(), 12, Case::named),
    skipped(18, unused),
    skipped(19, unused),
    skipped(20, unused),
    skipped(21, unused),
    skipped(22, unused),
    number(23, field<&DoorControl::user_screen_length>(), NumberRule::wrap16),
    skipped(24, unused),
    skipped(25, unused),
    skipped(26, unused),
    skipped(27, unused),
    skipped(28, unused),
    port_com(29),
    skipped(30, unused),
    number(31, field<&DoorControl::bps>(), NumberRule::whole32),
};

}  // namespace

const LineFormat callinfo_format{
    .title = "a CALLINFO.BBS",
    .rows = callinfo,
    .required = 31,
    .partial = InfoType::callinfo_bbs,
    .complete = InfoType::callinfo_bbs,
};
