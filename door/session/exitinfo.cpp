// EXITINFO.BBS: the binary caller record beside the drop file, in its four lengths, read at start-up
// and written back in place at exit with every byte the door does not interpret kept as it was.
#include "door/session/exitinfo.hpp"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/base/session_log.hpp"
#include "door/session/dropfile.hpp"
#include "platform/files.hpp"
#include "platform/shared/lasting.hpp"

namespace {

// Record lengths and the file lengths that choose the variant.
constexpr size_t record_size = 644;      // first part of a basic, medium or extended record
constexpr size_t basic_size = 476;       // a basic record, and the first part of an extended one
constexpr size_t extension_size = 1017;  // the extension of an extended record
constexpr size_t large_size = 2363;
constexpr long basic_minimum = 452;
constexpr long medium_minimum = 477;
constexpr long extended_minimum = 1493;
constexpr long large_minimum = 2363;

// The medium record has room for 20 list entries from 0x1C7 and one more at 0x27B.
constexpr size_t medium_list_offset = 0x1C7;
constexpr size_t medium_list_room = 20;
constexpr size_t medium_last_entry_offset = 0x27B;

struct ExitinfoState {
    std::string path;
    std::array<uint8_t, record_size> record{};
    std::array<uint8_t, extension_size> extension{};
    std::array<uint8_t, large_size> large{};
    bool record_held = false;
    bool extension_held = false;
    bool large_held = false;
};
ExitinfoState& exitinfo() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<ExitinfoState> state;
    return state.get();
}

// Back to no record, in place: assigning a fresh state would build its four kilobytes of records on the
// stack first, a page of memory the process then keeps.
void clear_exitinfo() {
    std::destroy_at(&exitinfo());
    ::new (&exitinfo()) ExitinfoState{};
}

// Moves fields between a record buffer and DoorControl. Each layout is listed once, in one function
// that reads when `writing` is false and puts the fields back when it is true. Every access is checked
// against the buffer, so no layout mistake can reach outside it.
struct RecordIo {
    std::span<uint8_t> bytes;
    bool writing;
};

bool fits(const RecordIo& io, size_t offset, size_t size) {
    return offset <= io.bytes.size() && size <= io.bytes.size() - offset;
}

uint32_t get_le(const RecordIo& io, size_t offset, size_t size) {
    uint32_t value = 0;
    for (size_t i = size; i-- > 0;) value = (value << 8) | io.bytes[offset + i];
    return value;
}

void put_le(RecordIo& io, size_t offset, size_t size, uint32_t value) {
    for (size_t i = 0; i < size; ++i, value >>= 8) io.bytes[offset + i] = uint8_t(value);
}

// An unsigned field of `size` bytes in the record and an integer field in DoorControl: a narrower
// record field is widened without sign when read and keeps the low bytes when written.
template <typename Field>
void io_number(RecordIo& io, size_t offset, size_t size, Field& field) {
    if (!fits(io, offset, size)) return;
    if (io.writing)
        put_le(io, offset, size, uint32_t(field));
    else
        field = Field(get_le(io, offset, size));
}
template <typename Field>
void io_byte(RecordIo& io, size_t offset, Field& field) {
    io_number(io, offset, 1, field);
}
template <typename Field>
void io_word(RecordIo& io, size_t offset, Field& field) {
    io_number(io, offset, 2, field);
}
template <typename Field>
void io_dword(RecordIo& io, size_t offset, Field& field) {
    io_number(io, offset, 4, field);
}
void io_char(RecordIo& io, size_t offset, char& field) {
    uint8_t byte = uint8_t(field);
    io_byte(io, offset, byte);
    field = char(byte);
}

// A String[Max] in the record and a text field with room for it.
template <int Max, size_t N>
void io_text(RecordIo& io, size_t offset, char (&field)[N]) {
    static_assert(N >= size_t(Max) + 1, "the text field must hold the longest string of the record");
    if (!fits(io, offset, size_t(Max) + 1)) return;
    if (io.writing) {
        char text[N + 1];
        size_t length = strnlen(field, N);
        std::memcpy(text, field, length);
        text[length] = '\0';
        text_to_pstring(text, Max, &io.bytes[offset]);
    } else {
        pstring_to_text(&io.bytes[offset], Max, field);
    }
}

// Bytes copied without interpretation: the first `count` of the field.
template <size_t N>
void io_bytes(RecordIo& io, size_t offset, uint8_t (&field)[N], size_t count = N) {
    if (count > N || !fits(io, offset, count)) return;
    if (io.writing)
        std::memcpy(&io.bytes[offset], field, count);
    else
        std::memcpy(field, &io.bytes[offset], count);
}

// Offsets 0x000 to 0x1C4 of a basic, medium or extended record. The speed word is read but not
// written (the word read stays); the minutes left are written but not read (the drop file's stay).
void exchange_common(RecordIo& io) {
    DoorControl& c = door_control;
    if (!io.writing) io_word(io, 0x000, c.bps);
    io_dword(io, 0x002, c.system_calls);
    io_text<35>(io, 0x006, c.last_caller);
    io_text<8>(io, 0x0AA, c.timelog_start_date);
    for (size_t i = 0; i < 31; ++i) io_word(io, 0x0B3 + 2 * i, c.timelog_counts[i]);
    io_text<35>(io, 0x0F1, c.user_name);
    io_text<25>(io, 0x115, c.user_location);
    io_text<15>(io, 0x12F, c.user_password);
    io_text<12>(io, 0x13F, c.user_data_phone);
    io_text<12>(io, 0x14C, c.user_home_phone);
    io_text<5>(io, 0x159, c.user_last_time);
    io_text<8>(io, 0x15F, c.user_last_date);
    io_byte(io, 0x168, c.user_attribute);
    io_bytes(io, 0x169, c.user_flags);
    io_word(io, 0x16D, c.user_credit);
    io_word(io, 0x16F, c.user_pending);
    io_word(io, 0x171, c.user_messages_posted);
    io_word(io, 0x173, c.user_last_read);
    io_word(io, 0x175, c.user_security);
    io_word(io, 0x177, c.user_calls);
    io_word(io, 0x179, c.user_uploads);
    io_word(io, 0x17B, c.user_downloads);
    io_word(io, 0x17D, c.user_upload_kb);
    io_word(io, 0x17F, c.user_download_kb);
    io_word(io, 0x181, c.user_today_kb);
    io_word(io, 0x183, c.user_minutes_today);
    io_word(io, 0x185, c.user_screen_length);
    io_byte(io, 0x187, c.user_pwd_change);
    io_byte(io, 0x188, c.user_attribute2);
    io_byte(io, 0x189, c.user_group);
    io_word(io, 0x18A, c.exitinfo_18a);
    io_byte(io, 0x18F, c.event_status);
    io_text<5>(io, 0x190, c.event_start_time);
    io_bytes(io, 0x196, c.event_bytes);
    io_text<8>(io, 0x199, c.event_last_date);
    io_bytes(io, 0x1A2, c.mail_entered);
    io_text<5>(io, 0x1A4, c.login_time);
    io_text<8>(io, 0x1AA, c.login_date);
    if (io.writing) io_word(io, 0x1B3, c.time_left);
    io_bytes(io, 0x1B5, c.exitinfo_1b5);
    io_word(io, 0x1BD, c.user_record);
    io_word(io, 0x1BF, c.exitinfo_1bf);
    io_word(io, 0x1C1, c.page_count);
    io_word(io, 0x1C3, c.exitinfo_1c3);
}

// The tail of a basic record, also in the first part of an extended one.
void exchange_basic_tail(RecordIo& io) {
    DoorControl& c = door_control;
    io_text<5>(io, 0x1C5, c.exitinfo_1c5);
    io_text<15>(io, 0x1CB, c.exitinfo_1cb);
    io_byte(io, 0x1DB, c.wants_chat);
}

// The tail of a medium record. A count byte above 20 stays as it is in the record, but no more than 20
// entries are taken from the list and the last one from 0x27B, so nothing outside the 644 bytes (nor
// outside exitinfo_list) is ever read or written.
void exchange_medium_tail(RecordIo& io) {
    DoorControl& c = door_control;
    io_byte(io, 0x1C5, c.wants_chat);
    io_byte(io, 0x1C6, c.exitinfo_list_count);
    size_t listed = c.exitinfo_list_count < medium_list_room ? c.exitinfo_list_count : medium_list_room;
    for (size_t i = 0; i < listed; ++i) io_text<8>(io, medium_list_offset + 9 * i, c.exitinfo_list[i]);
    io_text<8>(io, medium_last_entry_offset, c.exitinfo_list[listed]);
}

// The extension of an extended record (offsets within the extension).
void exchange_extension(RecordIo& io) {
    DoorControl& c = door_control;
    io_word(io, 0x000, c.exitinfo_ext_word);
    for (size_t i = 0; i < 50; ++i) io_text<8>(io, 0x002 + 9 * i, c.exitinfo_list[i]);
    io_byte(io, 0x1C4, c.exitinfo_list_count);
    io_text<35>(io, 0x1C5, c.user_alias);
    io_text<80>(io, 0x1E9, c.user_comment);
    io_text<8>(io, 0x23A, c.user_first_date);
    io_bytes(io, 0x243, c.exitinfo_flags_block, 25);
    io_text<8>(io, 0x25C, c.user_birth_date);
    io_text<8>(io, 0x265, c.user_subscription_date);
    io_byte(io, 0x26E, c.user_screen_width);
    io_byte(io, 0x26F, c.sf_line22);
    io_byte(io, 0x270, c.sf_line23);
    io_byte(io, 0x271, c.exitinfo_ext_b1);
    io_byte(io, 0x272, c.exitinfo_ext_b2);
    io_text<35>(io, 0x273, c.exitinfo_ext_name);
    io_byte(io, 0x2C2, c.error_free_connection);
    io_byte(io, 0x2C3, c.sysop_next);
    io_byte(io, 0x2C4, c.exitinfo_ext_b3);
    for (size_t i = 0; i < 5; ++i) io_text<40>(io, 0x2C5 + 41 * i, c.exitinfo_texts[i]);
    io_bytes(io, 0x392, c.exitinfo_ext_b4);
}

// The large record, in its own layout. Unlike the others it carries the minutes left both ways and
// writes the speed back.
void exchange_large(RecordIo& io) {
    DoorControl& c = door_control;
    // A local session keeps the record's speed word as it was: bps is 0 then only because no port is
    // used, not because the record said so.
    if (!io.writing || c.port != 0xFF) io_word(io, 0x000, c.bps);
    io_dword(io, 0x002, c.system_calls);
    io_text<35>(io, 0x006, c.last_caller);
    io_text<8>(io, 0x0AA, c.timelog_start_date);
    for (size_t i = 0; i < 31; ++i) io_word(io, 0x0B3 + 2 * i, c.timelog_counts[i]);
    io_text<35>(io, 0x0F1, c.user_name);
    io_text<25>(io, 0x115, c.user_location);
    io_text<50>(io, 0x12F, c.exitinfo_large_text);
    for (size_t i = 0; i < 3; ++i) io_text<50>(io, 0x162 + 51 * i, c.exitinfo_large_lines[i]);
    io_text<35>(io, 0x1FB, c.user_alias);
    io_text<80>(io, 0x21F, c.user_comment);
    io_dword(io, 0x270, c.exitinfo_large_270);
    io_text<15>(io, 0x274, c.user_data_phone);
    io_text<15>(io, 0x284, c.user_home_phone);
    io_text<5>(io, 0x294, c.user_last_time);
    io_text<8>(io, 0x29A, c.user_last_date);
    io_byte(io, 0x2A3, c.user_attribute);
    io_byte(io, 0x2A4, c.user_attribute2);
    io_bytes(io, 0x2A5, c.user_flags);
    io_dword(io, 0x2A9, c.user_credit);
    io_dword(io, 0x2AD, c.user_pending);
    io_word(io, 0x2B1, c.user_messages_posted);
    io_word(io, 0x2B3, c.user_security);
    io_dword(io, 0x2B5, c.user_last_read);
    io_dword(io, 0x2B9, c.user_calls);
    io_dword(io, 0x2BD, c.user_uploads);
    io_dword(io, 0x2C1, c.user_downloads);
    io_dword(io, 0x2C5, c.user_upload_kb);
    io_dword(io, 0x2C9, c.user_download_kb);
    io_dword(io, 0x2CD, c.user_today_kb);
    io_word(io, 0x2D1, c.user_minutes_today);
    io_word(io, 0x2D3, c.user_screen_length);
    io_byte(io, 0x2D5, c.user_pwd_change);
    io_word(io, 0x2D6, c.user_group);
    io_bytes(io, 0x2D8, c.exitinfo_flags_block);
    io_text<8>(io, 0x468, c.user_first_date);
    io_text<8>(io, 0x471, c.user_birth_date);
    io_text<8>(io, 0x47A, c.user_subscription_date);
    io_byte(io, 0x483, c.user_screen_width);
    io_byte(io, 0x484, c.exitinfo_ext_b1);
    io_byte(io, 0x485, c.exitinfo_ext_b2);
    io_text<35>(io, 0x486, c.exitinfo_ext_name);
    // The 15-byte block at 0x4AA, carried through DoorControl.
    io_word(io, 0x4AA, c.sf_line22);
    io_word(io, 0x4AC, c.sf_line23);
    io_bytes(io, 0x4AE, c.exitinfo_spare4);
    io_char(io, 0x4B2, c.chain_sex);
    io_dword(io, 0x4B3, c.exitinfo_18a);
    io_bytes(io, 0x4B7, c.exitinfo_spare2);
    io_byte(io, 0x4E9, c.event_status);
    io_text<5>(io, 0x4EA, c.event_start_time);
    io_bytes(io, 0x4F0, c.event_bytes);
    io_text<8>(io, 0x4F3, c.event_last_date);
    io_bytes(io, 0x4FC, c.mail_entered);
    io_text<5>(io, 0x4FE, c.login_time);
    io_text<8>(io, 0x504, c.login_date);
    // The word is unsigned in the record: minutes above 32767 count as 32767 rather than as negative.
    if (io.writing) {
        io_word(io, 0x50D, c.time_left);
    } else {
        uint16_t minutes = 0;
        io_word(io, 0x50D, minutes);
        if (fits(io, 0x50D, 2)) c.time_left = minutes > INT16_MAX ? int16_t(INT16_MAX) : int16_t(minutes);
    }
    io_bytes(io, 0x50F, c.exitinfo_1b5, 4);
    io_word(io, 0x513, c.user_record);
    io_word(io, 0x515, c.exitinfo_1bf);
    io_word(io, 0x517, c.page_count);
    io_word(io, 0x519, c.exitinfo_1c3);
    io_text<5>(io, 0x51B, c.exitinfo_1c5);
    io_dword(io, 0x521, c.exitinfo_large_521);
    io_byte(io, 0x525, c.wants_chat);
    io_word(io, 0x526, c.exitinfo_ext_word);
    for (size_t i = 0; i < 50; ++i) io_text<8>(io, 0x528 + 9 * i, c.exitinfo_list[i]);
    io_byte(io, 0x6EA, c.exitinfo_list_count);
    io_byte(io, 0x7B3, c.error_free_connection);
    io_byte(io, 0x7B4, c.sysop_next);
    io_byte(io, 0x7B5, c.exitinfo_ext_b3);
    for (size_t i = 0; i < 5; ++i) io_text<40>(io, 0x7B6 + 41 * i, c.exitinfo_texts[i]);
    io_bytes(io, 0x883, c.exitinfo_ext_b4);
    io_text<77>(io, 0x886, c.page_reason);
    io_text<8>(io, 0x8D8, c.exitinfo_large_8d8);
    io_word(io, 0x8E1, c.exitinfo_large_8e1);
    io_byte(io, 0x8E4, c.rip);
}

RecordIo reading(std::span<uint8_t> bytes) { return RecordIo{bytes, false}; }
RecordIo writing(std::span<uint8_t> bytes) { return RecordIo{bytes, true}; }

void derive_terminal_flags() {
    DoorControl& c = door_control;
    c.ansi = (c.user_attribute & 0x08) ? 1 : 0;
    c.avatar = (c.user_attribute2 & 0x02) ? 1 : 0;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }  // NOLINT(cert-err33-c): read only
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool read_bytes(std::FILE* file, uint8_t* into, size_t length) { return std::fread(into, 1, length, file) == length; }

// Reads the first `length` bytes (at most 644) into the record buffer and fills the common part.
bool exitinfo_read_record(std::FILE* file, size_t length) {
    if (length > record_size) length = record_size;
    exitinfo().record.fill(0);  // a basic record shorter than 476 bytes reads as zero past its end
    if (!read_bytes(file, exitinfo().record.data(), length)) return false;
    exitinfo().record_held = true;
    RecordIo io = reading(exitinfo().record);
    exchange_common(io);
    return true;
}

// Puts the common part back and appends the first `length` bytes of the record to what is written.
void exitinfo_write_record(std::string& out, size_t length) {
    if (length > record_size) length = record_size;
    RecordIo io = writing(exitinfo().record);
    exchange_common(io);
    exitinfo().record_held = false;
    out.append(reinterpret_cast<const char*>(exitinfo().record.data()), length);
}

void release_buffers() {
    exitinfo().record_held = false;
    exitinfo().extension_held = false;
    exitinfo().large_held = false;
}

}  // namespace

void pstring_to_text(const uint8_t* field, int max_length, char* text) {
    int length = field[0];
    if (length > max_length) length = 0;
    std::memcpy(text, field + 1, size_t(length));
    text[length] = '\0';
}

void text_to_pstring(const char* text, int max_length, uint8_t* field) {
    size_t length = strnlen(text, size_t(max_length < 0 ? 0 : max_length));
    field[0] = uint8_t(length);
    std::memcpy(field + 1, text, length);
}

void exitinfo_read() {
    clear_exitinfo();
    DoorControl& control = door_control;
    // A local session (-L) has no drop file, so nothing lies beside it.
    const DropfileFound& found = dropfile_found();
    if (door_command_line().local || found.dir.empty()) return;
    // The scan that found the drop file has looked for it already, unless the drop file was named.
    std::optional<std::string> path;
    if (found.exitinfo_seen) {
        if (!found.exitinfo_path.empty()) path = found.exitinfo_path;
    } else {
        path = platform::files_find(found.dir, "EXITINFO.BBS");
    }
    if (!path) return;
    File file(std::fopen(path->c_str(), "rb"));
    if (!file) return;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return;
    long length = std::ftell(file.get());
    if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return;
    exitinfo().path = *path;

    if (length >= large_minimum) {
        if (!read_bytes(file.get(), exitinfo().large.data(), large_size)) return;
        exitinfo().large_held = true;
        RecordIo io = reading(exitinfo().large);
        exchange_large(io);
        control.info_type = InfoType::exitinfo_large;
    } else if (length >= extended_minimum) {
        // A short read of the extension leaves what the first part filled; nothing is written back.
        if (!exitinfo_read_record(file.get(), basic_size)) return;
        if (!read_bytes(file.get(), exitinfo().extension.data(), extension_size)) return;
        exitinfo().extension_held = true;
        RecordIo first = reading(exitinfo().record);
        exchange_basic_tail(first);
        RecordIo extension = reading(exitinfo().extension);
        exchange_extension(extension);
        control.info_type = InfoType::exitinfo_extended;
    } else if (length >= medium_minimum) {
        if (!exitinfo_read_record(file.get(), size_t(length))) return;
        RecordIo io = reading(exitinfo().record);
        exchange_medium_tail(io);
        control.info_type = InfoType::exitinfo_medium;
    } else if (length >= basic_minimum) {
        if (!exitinfo_read_record(file.get(), size_t(length))) return;
        RecordIo io = reading(exitinfo().record);
        exchange_basic_tail(io);
        control.info_type = InfoType::exitinfo_basic;
    } else {
        return;
    }
    control.extended_info = 1;
    derive_terminal_flags();
}

void exitinfo_write_back() {
    DoorControl& control = door_control;
    if (!control.extended_info || exitinfo().path.empty()) return;
    std::string out;
    switch (control.info_type) {
        case InfoType::exitinfo_basic:
            if (exitinfo().record_held) {
                RecordIo io = writing(exitinfo().record);
                exchange_basic_tail(io);
                exitinfo_write_record(out, basic_size);
            }
            break;
        case InfoType::exitinfo_extended:
            if (exitinfo().record_held && exitinfo().extension_held) {
                RecordIo extension = writing(exitinfo().extension);
                exchange_extension(extension);
                RecordIo first = writing(exitinfo().record);
                exchange_basic_tail(first);
                exitinfo_write_record(out, basic_size);
                out.append(reinterpret_cast<const char*>(exitinfo().extension.data()), extension_size);
            }
            break;
        case InfoType::exitinfo_medium:
            if (exitinfo().record_held) {
                RecordIo io = writing(exitinfo().record);
                exchange_medium_tail(io);
                exitinfo_write_record(out, record_size);
            }
            break;
        case InfoType::exitinfo_large:
            if (exitinfo().large_held) {
                RecordIo io = writing(exitinfo().large);
                exchange_large(io);
                out.append(reinterpret_cast<const char*>(exitinfo().large.data()), large_size);
            }
            break;
        default:
            break;
    }
    release_buffers();
    if (out.empty()) return;
    // Updated in place: the file keeps its length when it is longer than the record. A link is followed
    // only to a file of the link's own owner, and a failure is told to the sysop.
    platform::FileWrite written = platform::files_update_start(exitinfo().path, out);
    if (!written) door_log("EXITINFO.BBS was not written back: %s", written.reason.c_str());
}

void exitinfo_reset() { clear_exitinfo(); }
