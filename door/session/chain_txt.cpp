// CHAIN.TXT: the 30-line drop file, read at start-up and written back at exit.
#include "door/base/door_control.hpp"
#include "door/session/dropfile_formats.hpp"

namespace {

using namespace rows;

// Line 6, the caller's sex as one letter. An empty line is kept as no character at all, so that it goes
// back as one empty line.
void take_sex(LineTarget& target, const char* text) { target.control.chain_sex = text[0] == '\n' ? '\0' : text[0]; }
void put_sex(LineWriter& out, LineTarget& target) {
    const char sex = target.control.chain_sex;
    if (sex == '\0' || sex == '\n')
        out.put("\n");
    else
        out.put("%c\n", sex);
}

// Line 15, a remote call: read and dropped (it follows from the speed), written from the speed.
void put_remote(LineWriter& out, LineTarget& target) { out.put(target.control.bps == 0 ? "0\n" : "1\n"); }

// Line 16, the seconds left, divided before the number is cut to 16 bits, so a whole day still fits.
void take_seconds_left(LineTarget& target, const char* text) {
    target.control.time_left = minutes_saturated(line_number_saturated(text) / 60);
}
void put_seconds_left(LineWriter& out, LineTarget& target) {
    out.put("    %ld.00\n", static_cast<long>(target.control.time_left) * 60);
}

// Line 20, the speed: "KB" for a local call, which reads as 0.
void take_speed(LineTarget& target, const char* text) { target.control.bps = line_number32(text); }
void put_speed(LineWriter& out, LineTarget& target) {
    if (target.control.bps == 0)
        out.put("KB\n");
    else
        out.put("%lu\n", static_cast<unsigned long>(target.control.bps));
}

constexpr LineHook sex_hook{.take = take_sex, .put = put_sex};
constexpr LineHook remote_hook{.put = put_remote};
constexpr LineHook seconds_left_hook{.take = take_seconds_left, .put = put_seconds_left};
constexpr LineHook speed_hook{.take = take_speed, .put = put_speed};

constexpr LineField chain_txt[] = {
    number(1, field<&DoorControl::user_record>(), NumberRule::wrap16),
    text(2, field<&DoorControl::user_alias>(), 35, Case::named, 34),
    text(3, field<&DoorControl::user_name>(), 35, Case::named, 34),
    text(4, field<&DoorControl::chain_line4>(), 11, Case::named, 11),
    carried(5),
    hooked(6, sex_hook),
    carried(7),
    text(8, field<&DoorControl::user_last_date>(), 8),
    number(9, field<&DoorControl::user_screen_width>(), NumberRule::low8),
    number(10, field<&DoorControl::user_screen_length>(), NumberRule::wrap16),
    number(11, field<&DoorControl::user_security>(), NumberRule::wrap16),
    number(12, field<&DropfileRecord::chain_line12>(), NumberRule::wrap16),
    number(13, field<&DropfileRecord::chain_line13>(), NumberRule::wrap16),
    number(14, field<&DoorControl::ansi>(), NumberRule::low8),
    hooked(15, remote_hook),
    hooked(16, seconds_left_hook),
    carried(17),
    carried(18),
    carried(19),
    hooked(20, speed_hook),
    port_number(21),
    carried(22),
    text(23, field<&DoorControl::user_password>(), 15, Case::named, 14),
    carried(24),
    carried(25),
    carried(26),
    carried(27),
    carried(28),
    carried(29),
    carried(30),
};

}  // namespace

const LineFormat chain_txt_format{
    .title = "a CHAIN.TXT",
    .rows = chain_txt,
    .required = 30,
    .partial = InfoType::chain_txt,
    .complete = InfoType::chain_txt,
};
