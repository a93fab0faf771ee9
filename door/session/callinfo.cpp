// CALLINFO.BBS: the 31-line drop file that is read and never written back.
#include "door/base/door_control.hpp"
#include "door/session/dropfile_internal.hpp"

bool callinfo_read(LineReader& reader) {
    DoorControl& control = door_control;
    // Set before the first read, so it stays set even when the read fails.
    control.info_type = InfoType::callinfo_bbs;
    ValueLine line;
    for (int number = 1; number <= 31; ++number) {
        // The lines it does not use are read and dropped with the line buffers' 79-character limit.
        bool used = number == 1 || number == 3 || number == 4 || number == 5 || number == 6 || number == 7 ||
                    number == 17 || number == 23 || number == 29 || number == 31;
        if (!line_value(reader, line, used ? interpreted_line_limit : carried_line_limit)) return false;
        switch (number) {
            case 1:
                store_text(control.user_name, line.text, 35, true);
                break;
            case 3:
                store_text(control.user_location, line.text, 25, true);
                break;
            case 4:
                control.user_security = line_number16(line.text);
                break;
            case 5:
                control.time_left = line_minutes(line.text);
                break;
            case 6:
                // Only a capital M as the first character gives 0; "m", "C" or an empty line gives
                // 1.
                control.ansi = line.text[0] == 'M' ? 0 : 1;
                break;
            case 7:
                store_text(control.user_password, line.text, 15, true);
                break;
            case 17:
                store_text(control.user_home_phone, line.text, 12, true);
                break;
            case 23:
                control.user_screen_length = line_number16(line.text);
                break;
            case 29:
                control.port = line_port(line.text);
                break;
            case 31:
                control.bps = line_number32(line.text);
                break;
            default:
                break;
        }
    }
    return true;
}
