// SFDOORS.DAT: the 32-line drop file (33 with its optional last line), read and written back.
#include <array>
#include <cstdio>

#include "door/base/door_control.hpp"
#include "door/session/dropfile_internal.hpp"
#include "door/session/startup.hpp"

namespace {

// Maps a drop file of numbered lines to the session record and back. Reading walks the lines in
// order: some are parsed into door_control fields, the rest are kept as text in the shared
// dropfile_lines buffers. Writing walks the same numbers, printing fields from their current
// values and putting kept lines back as they came, then replaces the file in one go. A read has to
// come first, since it fills those buffers and sets this flag, which decides whether a 33rd line
// is written.
bool line33_read = false;

constexpr std::array<uint8_t, 13> carried_lines = {4, 8, 9, 14, 15, 16, 18, 19, 20, 25, 26, 27, 33};

// Gives -1 for a line that is parsed into a field instead of carried.
constexpr int slot_of(int line) {
    for (size_t slot = 0; slot < carried_lines.size(); ++slot)
        if (carried_lines[slot] == line) return int(slot);
    return -1;
}

// Only the first character counts, so an empty line or one with a leading space is false.
bool is_true(const char* text) { return text[0] == 'T' || text[0] == 't'; }

void take_value(int number, const char* text) {
    DoorControl& control = door_control;
    switch (number) {
        case 1:
            control.user_record = line_number16(text);
            break;
        case 2:
            store_text(control.user_name, text, 35, true);
            break;
        case 3:
            // Casing changes the stored text: "SECRET" is kept, and later written back, as
            // "Secret".
            store_text(control.user_password, text, 15, true);
            break;
        case 5:
            control.bps = line_number32(text);
            break;
        case 6:
            // The file counts ports from 1 and the record from 0: "1" becomes 0, and "0" wraps to
            // 255.
            control.port = uint8_t(uint64_t(line_number(text)) - 1);
            break;
        case 7:
            // Saturates instead of wrapping: 40000 minutes become 32767, not a negative time.
            control.time_left = line_minutes(text);
            break;
        case 10:
            control.ansi = is_true(text) ? 1 : 0;
            break;
        case 11:
            control.user_security = line_number16(text);
            break;
        case 12:
            control.user_uploads = line_number16_widened(text);
            break;
        case 13:
            control.user_downloads = line_number16_widened(text);
            break;
        case 17:
            control.sysop_next = is_true(text) ? 1 : 0;
            break;
        case 21:
            control.error_free_connection = is_true(text) ? 1 : 0;
            break;
        case 22:
            control.sf_line22 = line_number_u16(text);
            break;
        case 23:
            control.sf_line23 = line_number_u16(text);
            break;
        case 24:
            control.node_number = line_number16(text);
            break;
        case 28:
            control.user_today_kb = line_number16_widened(text);
            break;
        case 29:
            control.user_upload_kb = line_number16_widened(text);
            break;
        case 30:
            control.user_download_kb = line_number16_widened(text);
            break;
        case 31:
            store_text(control.user_home_phone, text, 12, true);
            break;
        case 32:
            store_text(control.user_location, text, 25, true);
            break;
        default:
            break;
    }
}

// Line 15 is carried as it is and also gives the log-on time, minutes after midnight as HH:MM.
void take_login_time(const char* text) {
    // For example, 754 minutes give 754 / 60 = 12 and 754 % 60 = 34, so "12:34".
    int minutes = line_number16(text);
    char clock[32];
    // At least two digits each, a minus sign apart from them ("-05", where "%02d" would give "-5").
    std::snprintf(clock, sizeof clock, "%.2d:%.2d", minutes / 60, minutes % 60);
    store_text(door_control.login_time, clock, 5);
}

}  // namespace

bool sfdoors_dat_read(LineReader& reader) {
    DoorControl& control = door_control;
    control.info_type = InfoType::sfdoors_dat;
    // Cleared before anything can fail, so a flag from an earlier read cannot survive a failed
    // one.
    line33_read = false;
    if (!carried_buffers_ready(int(carried_lines.size()))) return false;
    for (int number = 1; number <= 32; ++number) {
        if (int slot = slot_of(number); slot >= 0) {
            if (!line_carry(reader, slot)) return false;
            // Has to follow line_carry, which fills the buffer this parses.
            if (number == 15) take_login_time(dropfile_lines[slot]);
            continue;
        }
        ValueLine line;
        if (!line_value(reader, line)) return false;
        take_value(number, line.text);
    }
    line33_read = line_carry(reader, slot_of(33));
    return true;
}

void sfdoors_dat_write() {
    const DoorControl& control = door_control;
    // Without the buffers the carried lines would be lost, so the file is left untouched.
    if (!carried_buffers_ready(int(carried_lines.size()))) return;
    std::string out;
    int last = line33_read ? 33 : 32;
    // Each number needs either a slot or a case below; one with neither would vanish and shift
    // every later line up by one.
    for (int number = 1; number <= last; ++number) {
        if (int slot = slot_of(number); slot >= 0) {
            out_carried(out, slot);
            continue;
        }
        switch (number) {
            case 1:
                // Through uint16_t a negative 16-bit value prints as its unsigned twin: -25536
                // goes out as 40000.
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_record)));
                break;
            case 2:
                out_field(out, control.user_name);
                break;
            case 3:
                out_field(out, control.user_password);
                break;
            case 5:
                out_printf(out, "%lu\n", static_cast<unsigned long>(control.bps));
                break;
            // Written in the 8 bits it was read into: a port line of 0 goes back as 0, not 256.
            case 6:
                out_printf(out, "%d\n", uint8_t(control.port + 1));
                break;
            case 7:
                out_printf(out, "%d\n", control.time_left);
                break;
            case 10:
                // The whole word goes out whatever spelling was read, so a line of "t" returns as
                // TRUE.
                out_printf(out, control.ansi ? "TRUE\n" : "FALSE\n");
                break;
            case 11:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_security)));
                break;
            case 12:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_uploads)));
                break;
            case 13:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_downloads)));
                break;
            case 17:
                out_printf(out, control.sysop_next ? "TRUE\n" : "FALSE\n");
                break;
            case 21:
                out_printf(out, control.error_free_connection ? "TRUE\n" : "FALSE\n");
                break;
            case 22:
                out_printf(out, "%u\n", unsigned(control.sf_line22));
                break;
            case 23:
                out_printf(out, "%u\n", unsigned(control.sf_line23));
                break;
            case 24:
                out_printf(out, "%u\n", unsigned(uint16_t(control.node_number)));
                break;
            case 28:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_today_kb)));
                break;
            case 29:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_upload_kb)));
                break;
            case 30:
                out_printf(out, "%u\n", unsigned(uint16_t(control.user_download_kb)));
                break;
            case 31:
                out_field(out, control.user_home_phone);
                break;
            case 32:
                out_field(out, control.user_location);
                break;
            default:
                break;
        }
    }
    // Nothing touches the file until the whole text is built.
    out_replace_file(out);
}

void sfdoors_dat_reset() { line33_read = false; }
