// DOOR32.SYS: the eleven-line drop file of the socket-era BBSes, read only.
#include "door/base/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/dropfile_internal.hpp"

namespace {

// Line 10, the caller's emulation.
enum Emulation : int64_t { ascii = 0, ansi = 1, avatar = 2, rip = 3, max_graphics = 4 };

// A remote line whose speed the BBS left at 0 is still remote: bps 0 would mean a local session.
constexpr uint32_t nominal_bps = 38400;

}  // namespace

bool door32_sys_read(LineReader& reader) {
    DoorControl& control = door_control;
    control.info_type = InfoType::door32_sys;
    ValueLine line;
    int64_t comm_type = 0, handle = -1, baud = 0;
    for (int number = 1; number <= 11; ++number) {
        if (!line_value(reader, line)) return false;
        const char* text = line.text;
        switch (number) {
            case 1:
                comm_type = line_number(text);
                break;  // 0 local, 1 serial, 2 telnet
            case 2:
                handle = line_number(text);
                break;
            case 3:
                baud = line_number(text);
                break;
            case 4:
                store_text(control.system_name, text, 39);
                break;  // the BBS software's name
            // The record number is kept as the BBS counts it (from 1), like the other text formats.
            case 5:
                control.user_record = line_number16(text);
                break;
            // Names come as the BBS wrote them: these BBSes keep the caller's own spelling, which name
            // casing would spoil ("McLeod" to "Mcleod").
            case 6:
                store_text(control.user_name, text, 35);
                break;
            case 7:
                store_text(control.user_alias, text, 35);
                break;
            case 8:
                control.user_security = line_number16(text);
                break;
            case 9:
                control.time_left = line_minutes(text);
                break;
            case 10: {
                int64_t emulation = line_number(text);
                control.ansi = emulation >= Emulation::ansi ? 1 : 0;
                control.avatar = emulation == Emulation::avatar ? 1 : 0;
                control.rip = emulation == Emulation::rip ? 1 : 0;
                break;
            }
            case 11:
                control.node_number = line_number16(text);
                break;
            default:
                break;
        }
    }
    // An unknown comm type is kept (as a number no line kind has) rather than taken for one it is not;
    // -1 stays reserved for "no DOOR32.SYS".
    door32_comm_type = comm_type >= 0 && comm_type <= 0x7FFFFFFF ? int(comm_type) : 0x7FFFFFFF;
    door32_handle = handle >= 0 && handle <= 0x7FFFFFFF ? int(handle) : -1;
    dropfile_stated_bps = baud > 0 && baud <= 0xFFFFFFFF ? uint32_t(baud) : 0;
    if (comm_type == 0) {
        control.bps = 0;
        control.port = 0xFF;
    } else {
        control.bps = baud > 0 && baud <= 0xFFFFFFFF ? uint32_t(baud) : nominal_bps;
        control.port = 0;
    }
    return true;
}
