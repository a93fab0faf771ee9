// CHAIN.TXT: the 30-line drop file, read at start-up and written back at exit.
#include <array>

#include "door/base/door_control.hpp"
#include "door/session/dropfile_internal.hpp"

namespace {

// Lines 12 and 13 are used by no one here but go back as the numbers they were.
int16_t chain_line12 = 0;
int16_t chain_line13 = 0;

constexpr std::array<uint8_t, 13> carried_lines = {5, 7, 17, 18, 19, 22, 24, 25, 26, 27, 28, 29, 30};

constexpr int slot_of(int line) {
    for (size_t slot = 0; slot < carried_lines.size(); ++slot)
        if (carried_lines[slot] == line) return int(slot);
    return -1;
}

// The read limit of a line, the newline counted.
constexpr int limit_of(int line) {
    switch (line) {
        case 2:
        case 3:
            return 34;
        case 4:
            return 11;
        case 23:
            return 14;
        default:
            return interpreted_line_limit;
    }
}

void take_value(int number, const char* text) {
    DoorControl& control = door_control;
    switch (number) {
        case 1:
            control.user_record = line_number16(text);
            break;
        case 2:
            store_text(control.user_alias, text, 35, true);
            break;
        case 3:
            store_text(control.user_name, text, 35, true);
            break;
        case 4:
            store_text(control.chain_line4, text, 11, true);
            break;
        // An empty line 6 is kept as no character at all: the DOS door stored the newline itself and
        // wrote it back with one more, which pushed every later line down by one.
        case 6:
            control.chain_sex = text[0] == '\n' ? '\0' : text[0];
            break;
        case 8:
            store_text(control.user_last_date, text, 8);
            break;
        case 9:
            control.user_screen_width = uint8_t(line_number(text));
            break;
        case 10:
            control.user_screen_length = line_number16(text);
            break;
        case 11:
            control.user_security = line_number16(text);
            break;
        case 12:
            chain_line12 = line_number16(text);
            break;
        case 13:
            chain_line13 = line_number16(text);
            break;
        case 14:
            control.ansi = uint8_t(line_number(text));
            break;
        case 15:
            break;  // remote call: follows from the speed
        // Seconds left, divided before the number is cut to 16 bits, so a whole day still fits.
        case 16:
            control.time_left = minutes_saturated(line_number_saturated(text) / 60);
            break;
        case 20:
            control.bps = line_number32(text);
            break;  // "KB" for a local call gives 0
        case 21:
            control.port = uint8_t(uint64_t(line_number(text)) - 1);
            break;
        case 23:
            store_text(control.user_password, text, 15, true);
            break;
        default:
            break;
    }
}

}  // namespace

bool chain_txt_read(LineReader& reader) {
    DoorControl& control = door_control;
    control.info_type = InfoType::chain_txt;
    chain_line12 = chain_line13 = 0;
    if (!carried_buffers_ready(int(carried_lines.size()))) return false;
    for (int number = 1; number <= 30; ++number) {
        if (int slot = slot_of(number); slot >= 0) {
            if (!line_carry(reader, slot)) return false;
            continue;
        }
        ValueLine line;
        if (!line_value(reader, line, limit_of(number))) return false;
        take_value(number, line.text);
    }
    return true;
}

void chain_txt_write() {
    const DoorControl& control = door_control;
    if (!carried_buffers_ready(int(carried_lines.size()))) return;
    std::string out;
    for (int number = 1; number <= 30; ++number) {
        if (int slot = slot_of(number); slot >= 0) {
            out_carried(out, slot);
            continue;
        }
        switch (number) {
            case 1:
                out_printf(out, "%d\n", control.user_record);
                break;
            case 2:
                out_field(out, control.user_alias);
                break;
            case 3:
                out_field(out, control.user_name);
                break;
            case 4:
                out_field(out, control.chain_line4);
                break;
            case 6:
                if (control.chain_sex == '\0' || control.chain_sex == '\n')
                    out_printf(out, "\n");
                else
                    out_printf(out, "%c\n", control.chain_sex);
                break;
            case 8:
                out_field(out, control.user_last_date);
                break;
            case 9:
                out_printf(out, "%d\n", control.user_screen_width);
                break;
            case 10:
                out_printf(out, "%d\n", control.user_screen_length);
                break;
            case 11:
                out_printf(out, "%d\n", control.user_security);
                break;
            case 12:
                out_printf(out, "%d\n", chain_line12);
                break;
            case 13:
                out_printf(out, "%d\n", chain_line13);
                break;
            case 14:
                out_printf(out, "%d\n", control.ansi);
                break;
            case 15:
                out_printf(out, control.bps == 0 ? "0\n" : "1\n");
                break;
            case 16:
                out_printf(out, "    %ld.00\n", static_cast<long>(control.time_left) * 60);
                break;
            case 20:
                if (control.bps == 0)
                    out_printf(out, "KB\n");
                else
                    out_printf(out, "%lu\n", static_cast<unsigned long>(control.bps));
                break;
            // The port goes back in the 8 bits it was read into, so a port line of 0 (no port) is
            // written as 0 again; the DOS door wrote 256.
            case 21:
                out_printf(out, "%d\n", uint8_t(control.port + 1));
                break;
            case 23:
                out_field(out, control.user_password);
                break;
            default:
                break;
        }
    }
    out_replace_file(out);
}

void chain_txt_reset() { chain_line12 = chain_line13 = 0; }
