// SFDOORS.DAT: the 32-line drop file (33 with its optional last line), read and written back.
#include <cstdio>

#include "door/base/door_control.hpp"
#include "door/session/dropfile_formats.hpp"

namespace {

using namespace rows;

// Line 15 is carried as it is and also gives the log-on time, minutes after midnight as HH:MM.
void take_login_time(LineTarget& target, const char* text) {
    int minutes = line_number16(text);
    char clock[32];
    // At least two digits each, a minus sign apart from them ("-05", where "%02d" would give "-5").
    std::snprintf(clock, sizeof clock, "%.2d:%.2d", minutes / 60, minutes % 60);
    store_text(target.control.login_time, clock, 5);
}

constexpr LineHook login_time_hook{.take = take_login_time};

constexpr FlagRule true_false_rule{.letters = "Tt", .inverted = false, .yes = "TRUE", .no = "FALSE"};

constexpr LineField sfdoors_dat[] = {
    number(1, field<&DoorControl::user_record>(), NumberRule::wrap16, NumberOut::unsigned16),
    text(2, field<&DoorControl::user_name>(), 35, Case::named),
    text(3, field<&DoorControl::user_password>(), 15, Case::named),
    carried(4),
    number(5, field<&DoorControl::bps>(), NumberRule::whole32),
    port_number(6),
    number(7, field<&DoorControl::time_left>(), NumberRule::minutes),
    carried(8),
    carried(9),
    flag(10, field<&DoorControl::ansi>(), true_false_rule),
    number(11, field<&DoorControl::user_security>(), NumberRule::wrap16, NumberOut::unsigned16),
    number(12, field<&DoorControl::user_uploads>(), NumberRule::widen16, NumberOut::unsigned16),
    number(13, field<&DoorControl::user_downloads>(), NumberRule::widen16, NumberOut::unsigned16),
    carried(14),
    carried(15, &login_time_hook),  // written back as read, not rebuilt from the log-on time
    carried(16),
    flag(17, field<&DoorControl::sysop_next>(), true_false_rule),
    carried(18),
    carried(19),
    carried(20),
    flag(21, field<&DoorControl::error_free_connection>(), true_false_rule),
    number(22, field<&DoorControl::sf_line22>(), NumberRule::unsigned16),
    number(23, field<&DoorControl::sf_line23>(), NumberRule::unsigned16),
    number(24, field<&DoorControl::node_number>(), NumberRule::wrap16, NumberOut::unsigned16),
    carried(25),
    carried(26),
    carried(27),
    number(28, field<&DoorControl::user_today_kb>(), NumberRule::widen16, NumberOut::unsigned16),
    number(29, field<&DoorControl::user_upload_kb>(), NumberRule::widen16, NumberOut::unsigned16),
    number(30, field<&DoorControl::user_download_kb>(), NumberRule::widen16, NumberOut::unsigned16),
    text(31, field<&DoorControl::user_home_phone>(), 12, Case::named),
    text(32, field<&DoorControl::user_location>(), 25, Case::named),
    carried(33),  // optional, and written back only when it was there
};

}  // namespace

const LineFormat sfdoors_dat_format{
    .title = "an SFDOORS.DAT",
    .rows = sfdoors_dat,
    .required = 32,
    .partial = InfoType::sfdoors_dat,
    .complete = InfoType::sfdoors_dat,
};
