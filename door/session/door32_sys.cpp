// DOOR32.SYS: the eleven-line drop file of the socket-era BBSes, read only.
#include "door/base/door_control.hpp"
#include "door/base/dropfile_line.hpp"
#include "door/session/dropfile_formats.hpp"

namespace {

using namespace rows;

// Line 10, the caller's emulation.
enum Emulation : int64_t { ascii = 0, ansi = 1, avatar = 2, rip = 3, max_graphics = 4 };

// A remote line whose speed the BBS left at 0 is still remote: bps 0 would mean a local session.
constexpr uint32_t nominal_bps = 38400;

void take_emulation(LineTarget& target, const char* text) {
    DoorControl& control = target.control;
    int64_t emulation = line_number(text);
    control.ansi = emulation >= Emulation::ansi ? 1 : 0;
    control.avatar = emulation == Emulation::avatar ? 1 : 0;
    control.rip = emulation == Emulation::rip ? 1 : 0;
}

constexpr LineHook emulation_hook{.take = take_emulation};

// Lines 1 to 3 become the line's description and the session's speed once the file is whole.
void settle_line(LineTarget& target) {
    DoorControl& control = target.control;
    const DropfileRecord& record = target.record;
    const int64_t comm_type = record.door32_comm_type, handle = record.door32_handle, baud = record.door32_baud;
    // An unknown comm type is kept (as a number no line kind has) rather than taken for one it is not;
    // -1 stays reserved for "no DOOR32.SYS".
    dropfile_line().door32_comm_type = comm_type >= 0 && comm_type <= 0x7FFFFFFF ? int(comm_type) : 0x7FFFFFFF;
    dropfile_line().door32_handle = handle >= 0 && handle <= 0x7FFFFFFF ? int(handle) : -1;
    dropfile_line().dropfile_stated_bps = baud > 0 && baud <= 0xFFFFFFFF ? uint32_t(baud) : 0;
    if (comm_type == 0) {
        control.bps = 0;
        control.port = 0xFF;
    } else {
        control.bps = baud > 0 && baud <= 0xFFFFFFFF ? uint32_t(baud) : nominal_bps;
        control.port = 0;
    }
}

constexpr LineField door32_sys[] = {
    number(1, field<&DropfileRecord::door32_comm_type>(), NumberRule::whole),  // 0 local, 1 serial, 2 telnet
    number(2, field<&DropfileRecord::door32_handle>(), NumberRule::whole),
    number(3, field<&DropfileRecord::door32_baud>(), NumberRule::whole),
    text(4, field<&DoorControl::system_name>(), 39),  // the BBS software's name
    // The record number is kept as the BBS counts it (from 1), like the other text formats.
    number(5, field<&DoorControl::user_record>(), NumberRule::wrap16),
    // Names come as the BBS wrote them: these BBSes keep the caller's own spelling, which name casing
    // would spoil ("McLeod" to "Mcleod").
    text(6, field<&DoorControl::user_name>(), 35),
    text(7, field<&DoorControl::user_alias>(), 35),
    number(8, field<&DoorControl::user_security>(), NumberRule::wrap16),
    number(9, field<&DoorControl::time_left>(), NumberRule::minutes),
    hooked(10, emulation_hook),
    number(11, field<&DoorControl::node_number>(), NumberRule::wrap16),
};

}  // namespace

const LineFormat door32_sys_format{
    .title = "a DOOR32.SYS",
    .rows = door32_sys,
    .required = 11,
    .partial = InfoType::door32_sys,
    .complete = InfoType::door32_sys,
    .finish = settle_line,
};
