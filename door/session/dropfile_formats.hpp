// The drop-file formats as the search, the reading and the write-back see them: the record of one read,
// the field tables every line format is described by, and each format's entry points.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "door/base/door_control.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/dropfile_internal.hpp"

// How DOOR.SYS line 5 gave the speed, so that it is written back the same way.
enum class SpeedLock : uint8_t { number = 0, no = 1, yes = 2 };

// One read of the drop file: where it was found, what the read leaves for the write-back, and, when it
// failed, what was tried and why.
struct DropfileRecord {
    DropfileFound found;
    CarriedLines carried;
    // The file reached the last line of its format (DOOR.SYS line 52, SFDOORS.DAT line 33): the
    // write-back writes every line of the table, not only the required ones.
    bool complete = false;
    SpeedLock speed_lock = SpeedLock::number;
    // CHAIN.TXT lines 12 and 13, used by no one here but written back as the numbers they were.
    int16_t chain_line12 = 0;
    int16_t chain_line13 = 0;
    // DOOR32.SYS lines 1 to 3, settled into the line's description once the whole file is read.
    int64_t door32_comm_type = 0;
    int64_t door32_handle = -1;
    int64_t door32_baud = 0;
    // The search: each directory looked in, as the sysop knows it, and what went wrong on the way
    // ("./DOOR.SYS: permission denied").
    std::vector<std::string> looked_in;
    std::vector<std::string> problems;
    std::string failure;  // why the file that was chosen could not be read
};

// What a table row reads from and writes to: the session record and the record of the read.
struct LineTarget {
    DoorControl& control;
    DropfileRecord& record;
};

// A field of either record, as a table row names it: a text field as its bytes, an integer field as a
// value it gets and sets (set keeps the field's own width).
struct FieldRef {
    std::span<char> (*text)(LineTarget&) = nullptr;
    int64_t (*get)(LineTarget&) = nullptr;
    void (*set)(LineTarget&, int64_t) = nullptr;
};

namespace field_detail {
template <typename Pointer>
struct MemberOf;
template <typename OwnerType, typename FieldType>
struct MemberOf<FieldType OwnerType::*> {
    using Owner = OwnerType;
    using Type = FieldType;
};
template <typename Owner>
Owner& owner(LineTarget& target) {
    if constexpr (std::is_same_v<Owner, DoorControl>)
        return target.control;
    else
        return target.record;
}
}  // namespace field_detail

// field<&DoorControl::user_name>(), field<&DropfileRecord::chain_line12>().
template <auto Member>
constexpr FieldRef field() {
    using Owner = typename field_detail::MemberOf<decltype(Member)>::Owner;
    using Type = typename field_detail::MemberOf<decltype(Member)>::Type;
    FieldRef ref;
    if constexpr (std::is_array_v<Type>) {
        ref.text = [](LineTarget& target) { return std::span<char>(field_detail::owner<Owner>(target).*Member); };
    } else {
        ref.get = [](LineTarget& target) { return int64_t(field_detail::owner<Owner>(target).*Member); };
        ref.set = [](LineTarget& target, int64_t value) { field_detail::owner<Owner>(target).*Member = Type(value); };
    }
    return ref;
}

// What a line is and how it is read and written back.
enum class LineKind : uint8_t {
    carried,      // kept as read (79 characters), written back unchanged
    skipped,      // read and dropped; it must be there
    text,         // a text field, cut to `width`, cased by `text_case`
    name_part,    // a last name joined to the first name already in the field after a blank, cut to `width`
    number,       // a number field, read by `number` and written by `out`
    flag,         // a yes or no by the line's first character (`flag`)
    port_com,     // "COMn": the port from character 4; written "COM0:" for a local call, else "COMn:"
    port_number,  // the port's number, 1 = COM1; written back in the 8 bits it was read into
    speed_local,  // the speed, noted as stated, and 0 in bps when the port says the call is local
    hook,         // a line with a rule of its own
};

// How a text line is cased: as the file has it, name cased, or name cased and written in capitals.
enum class Case : uint8_t { kept, named, named_upper };

// How a number line is kept: the low 16 bits (signed or not), 16 bits widened with their sign into a
// 32-bit counter, 32 bits, 8 bits, minutes (16 bits, held at the ends), or the whole number.
enum class NumberRule : uint8_t { wrap16, unsigned16, widen16, whole32, low8, minutes, whole };
// How a number is written back: as it is held, or its low 16 bits as a signed or an unsigned number.
enum class NumberOut : uint8_t { as_is, signed16, unsigned16 };

// A yes or no line: yes when the first character is one of `letters` (no, when `inverted`); written
// back as `yes` or `no`.
struct FlagRule {
    const char* letters;
    bool inverted;
    const char* yes;
    const char* no;
};

// A line whose rule the kinds do not cover. `read` reads the line itself (a carried line with a rule of
// its own); without it the line is read by its row's kind and limit, and `take` gets its text. `put`
// writes it back; without it a carried line goes back as stored.
struct LineHook {
    bool (*read)(LineReader& reader, LineTarget& target, int slot) = nullptr;
    void (*take)(LineTarget& target, const char* text) = nullptr;
    void (*put)(LineWriter& out, LineTarget& target) = nullptr;
};

// One row of a format's table.
struct LineField {
    uint8_t line = 0;
    LineKind kind = LineKind::skipped;
    FieldRef field{};
    uint8_t width = 0;  // a text's cut
    Case text_case = Case::kept;
    uint8_t limit = uint8_t(interpreted_line_limit);  // the read limit, the newline counted
    NumberRule number = NumberRule::wrap16;
    NumberOut out = NumberOut::as_is;
    const FlagRule* flag = nullptr;
    const LineHook* hook = nullptr;
};

// The rows by kind, so that a table reads as one line per line of the file.
namespace rows {
constexpr LineField carried(uint8_t line, const LineHook* hook = nullptr) {
    return {.line = line, .kind = LineKind::carried, .limit = uint8_t(carried_line_limit), .hook = hook};
}
constexpr LineField skipped(uint8_t line, uint8_t limit = uint8_t(interpreted_line_limit)) {
    return {.line = line, .kind = LineKind::skipped, .limit = limit};
}
constexpr LineField text(uint8_t line, FieldRef field, uint8_t width, Case text_case = Case::kept,
                         uint8_t limit = uint8_t(interpreted_line_limit)) {
    return {
        .line = line, .kind = LineKind::text, .field = field, .width = width, .text_case = text_case, .limit = limit};
}
constexpr LineField name_part(uint8_t line, FieldRef field, uint8_t width) {
    return {.line = line, .kind = LineKind::name_part, .field = field, .width = width, .text_case = Case::named};
}
constexpr LineField number(uint8_t line, FieldRef field, NumberRule rule, NumberOut out = NumberOut::as_is) {
    return {.line = line, .kind = LineKind::number, .field = field, .number = rule, .out = out};
}
constexpr LineField flag(uint8_t line, FieldRef field, const FlagRule& rule) {
    return {.line = line, .kind = LineKind::flag, .field = field, .flag = &rule};
}
constexpr LineField port_com(uint8_t line) { return {.line = line, .kind = LineKind::port_com}; }
constexpr LineField port_number(uint8_t line) { return {.line = line, .kind = LineKind::port_number}; }
constexpr LineField speed_local(uint8_t line, uint8_t limit = uint8_t(interpreted_line_limit)) {
    return {.line = line, .kind = LineKind::speed_local, .limit = limit};
}
constexpr LineField hooked(uint8_t line, const LineHook& hook) {
    return {.line = line, .kind = LineKind::hook, .hook = &hook};
}
}  // namespace rows

// The most values of optional lines a format may hold until a later line is read (held_until below).
inline constexpr size_t format_most_held = 8;
// How many of the rows after `required` up to `held_until` hold a value, for a table's static check.
template <size_t N>
constexpr size_t held_rows(const LineField (&table)[N], int required, int held_until) {
    size_t count = 0;
    for (const LineField& row : table)
        if (row.line > required && row.line <= held_until && row.kind != LineKind::carried &&
            row.kind != LineKind::skipped)
            ++count;
    return count;
}

// A line format: its table in line order, how many lines must be there, and what it says it is.
struct LineFormat {
    const char* title;  // for the sysop, as in "a five-line DOOR.SYS has 5 lines"
    std::span<const LineField> rows;
    int required;  // lines 1 to `required` must be there; later ones only make the file complete
    // Values of optional lines up to this one are taken only once it is read (0: each as it is read).
    int held_until = 0;
    InfoType partial;                              // what the file is when it has the required lines
    InfoType complete;                             // ... and when it reaches the table's last line
    void (*finish)(LineTarget& target) = nullptr;  // after a whole read
};

// Reads the format's lines in order into the target; `first` is line 1 when the caller has read it
// already. False when a required line is not there, with record.failure saying where the file ended.
bool format_read(const LineFormat& format, LineReader& reader, LineTarget& target, const ValueLine* first = nullptr);
// Writes the file back from the same table: the required lines, or all of them for a complete file.
void format_write(const LineFormat& format, LineTarget& target);
// The dropfile_lines slot of a carried line of the format (its place among the carried rows); -1 when
// the line is not carried.
int format_carried_slot(const LineFormat& format, int line);

// The formats. DOOR.SYS has two tables, chosen by its first line.
extern const LineFormat dorinfo_format;
extern const LineFormat callinfo_format;
extern const LineFormat chain_txt_format;
extern const LineFormat sfdoors_dat_format;
extern const LineFormat door32_sys_format;
extern const LineFormat door_sys5_format;
extern const LineFormat door_sys_format;
// Reads line 1 of a DOOR.SYS, then the rest by the table its first line chooses.
bool door_sys_read(LineReader& reader, LineTarget& target);

// The search: the current directory, then RA, QUICK, PCB, BBS (the directory -D named first, when
// given_directory says dropfile_read found one there); returns the candidate index or -1. Fills the
// record's paths, the file it chose (left open for its reader) and, on the way, what it looked in and
// what went wrong.
int dropfile_search(const char* const* names, int count, bool given_directory, DropfileRecord& record,
                    DropfileHandle& chosen);
int dropfile_search_dir(const char* const* names, int count, const std::string& dir, DropfileRecord& record,
                        DropfileHandle& chosen);

// An error number as the sysop reads it after a path: "not found", "permission denied", "too many open
// files".
std::string dropfile_reason(int error);
