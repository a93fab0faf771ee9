// The one reader and the one writer of every line format: each walks the format's table in line order,
// reading or writing each line by its row's kind, so that a line is described once for both ways.
#include <array>
#include <cinttypes>
#include <cstring>
#include <string>

#include "door/base/dropfile_line.hpp"
#include "door/session/dropfile_formats.hpp"

namespace {

int carried_rows(const LineFormat& format) {
    int count = 0;
    for (const LineField& row : format.rows)
        if (row.kind == LineKind::carried) ++count;
    return count;
}

int64_t number_by_rule(NumberRule rule, const char* text) {
    switch (rule) {
        case NumberRule::wrap16:
            return line_number16(text);
        case NumberRule::unsigned16:
            return line_number_u16(text);
        case NumberRule::widen16:
            return line_number16_widened(text);
        case NumberRule::whole32:
            return line_number32(text);
        case NumberRule::low8:
            return uint8_t(line_number(text));
        case NumberRule::minutes:
            return line_minutes(text);
        case NumberRule::whole:
            return line_number(text);
    }
    return 0;
}

// A last-name line joins the first name after a blank when, name cased, it is not empty. Each part is
// cut on its own, so the two together always fit the field.
void append_name_part(std::span<char> field, const char* text, size_t cut) {
    if (field.empty()) return;
    std::array<char, interpreted_line_limit + 1> part{};
    store_text(part.data(), field.size() < part.size() ? field.size() : part.size(), text, cut, true);
    if (part[0] == '\0') return;
    size_t length = strnlen(field.data(), field.size() - 1);
    size_t room = field.size() - 1 - length;
    if (room == 0) return;
    field[length++] = ' ';
    --room;
    size_t part_length = std::strlen(part.data());
    if (part_length > room) part_length = room;
    std::memcpy(field.data() + length, part.data(), part_length);
    field[length + part_length] = '\0';
}

bool flag_is_set(const FlagRule& rule, const char* text) {
    bool listed = text[0] != '\0' && std::strchr(rule.letters, text[0]) != nullptr;
    return listed != rule.inverted;
}

// Reads the row's line: into its carried slot, dropped, or into `line` for its value.
bool read_row(const LineField& row, LineReader& reader, LineTarget& target, int slot, ValueLine& line) {
    switch (row.kind) {
        case LineKind::carried:
            if (row.hook && row.hook->read) return row.hook->read(reader, target, slot);
            return line_carry(reader, target.record.carried, slot);
        case LineKind::skipped:
            return line_skip(reader, row.limit);
        default:
            return line_value(reader, line, row.limit);
    }
}

// Takes the value of a line that was read.
void take_row(const LineField& row, LineTarget& target, const char* text, int slot) {
    DoorControl& control = target.control;
    switch (row.kind) {
        case LineKind::carried:
            if (row.hook && row.hook->take) row.hook->take(target, startup_state().dropfile_lines[slot]);
            break;
        case LineKind::skipped:
            break;
        case LineKind::text: {
            std::span<char> field = row.field.text(target);
            store_text(field.data(), field.size(), text, row.width, row.text_case != Case::kept);
            break;
        }
        case LineKind::name_part:
            append_name_part(row.field.text(target), text, row.width);
            break;
        case LineKind::number:
            row.field.set(target, number_by_rule(row.number, text));
            break;
        case LineKind::flag:
            row.field.set(target, flag_is_set(*row.flag, text) ? 1 : 0);
            break;
        case LineKind::port_com:
            control.port = line_port(text);
            break;
        case LineKind::port_number:
            control.port = uint8_t(uint64_t(line_number(text)) - 1);
            break;
        case LineKind::speed_local:
            dropfile_line().dropfile_stated_bps = line_number32(text);
            control.bps = control.port == 0xFF ? 0 : dropfile_line().dropfile_stated_bps;
            break;
        case LineKind::hook:
            if (row.hook->take) row.hook->take(target, text);
            break;
    }
}

void write_row(const LineField& row, LineTarget& target, LineWriter& out, int slot) {
    const DoorControl& control = target.control;
    switch (row.kind) {
        case LineKind::carried:
            if (row.hook && row.hook->put)
                row.hook->put(out, target);
            else
                out.carried_line(slot);
            break;
        case LineKind::skipped:
        case LineKind::name_part:
            break;  // only the formats that are never written back have these
        case LineKind::text: {
            std::span<char> field = row.field.text(target);
            out.line(std::string_view(field.data(), strnlen(field.data(), field.size())),
                     row.text_case == Case::named_upper);
            break;
        }
        case LineKind::number: {
            int64_t value = row.field.get(target);
            switch (row.out) {
                case NumberOut::as_is:
                    out.put("%" PRId64 "\n", value);
                    break;
                case NumberOut::signed16:
                    out.put("%d\n", int(int16_t(uint16_t(uint64_t(value)))));
                    break;
                case NumberOut::unsigned16:
                    out.put("%u\n", unsigned(uint16_t(uint64_t(value))));
                    break;
            }
            break;
        }
        case LineKind::flag:
            out.put("%s\n", row.field.get(target) ? row.flag->yes : row.flag->no);
            break;
        case LineKind::port_com:
            if (control.bps == 0)
                out.put("COM0:\n");
            else
                out.put("COM%d:\n", control.port + 1);
            break;
        // Written in the 8 bits it was read into: a port line of 0 (no port) goes back as 0, not 256.
        case LineKind::port_number:
            out.put("%d\n", uint8_t(control.port + 1));
            break;
        case LineKind::speed_local:
            out.put("%lu\n", static_cast<unsigned long>(control.bps));
            break;
        case LineKind::hook:
            row.hook->put(out, target);
            break;
    }
}

// Where a file that lacks a required line ended, for the sysop.
std::string ended_early(const LineFormat& format, const LineReader& reader) {
    if (reader.lines == 0) return "the file is empty";
    const bool open_ended = format.required < format.rows.back().line;
    return "ends at line " + std::to_string(reader.lines) + "; " + format.title + " has " +
           (open_ended ? "at least " : "") + std::to_string(format.required) + " lines";
}

}  // namespace

bool format_read(const LineFormat& format, LineReader& reader, LineTarget& target, const ValueLine* first) {
    DropfileRecord& record = target.record;
    target.control.info_type = format.partial;
    record.complete = false;
    if (!carried_buffers_ready(carried_rows(format))) {
        record.failure = "the door has no line buffers for it";
        return false;
    }
    // The values of optional lines that count only once a later line is there too.
    struct Held {
        const LineField* row;
        ValueLine line;
    };
    std::array<Held, format_most_held> held;  // filled before it is read
    size_t held_count = 0;

    int next_slot = 0;
    bool whole = true;
    for (const LineField& row : format.rows) {
        const int slot = row.kind == LineKind::carried ? next_slot++ : -1;
        ValueLine line;  // every read ends its text
        bool read = false;
        if (first && &row == format.rows.data()) {
            line = *first;
            read = true;
        } else {
            read = read_row(row, reader, target, slot, line);
        }
        if (!read) {
            if (row.line <= format.required) {
                record.failure = ended_early(format, reader);
                return false;
            }
            whole = false;  // the optional lines end here; what was taken stays
            break;
        }
        const bool holds_value = row.kind != LineKind::carried && row.kind != LineKind::skipped;
        // A table holds no more than format_most_held (each checks it when it is compiled).
        if (holds_value && row.line > format.required && row.line <= format.held_until && held_count < held.size())
            held[held_count++] = Held{&row, line};
        else
            take_row(row, target, line.text, slot);
        if (row.line == format.held_until) {
            for (size_t i = 0; i < held_count; ++i) take_row(*held[i].row, target, held[i].line.text, -1);
            held_count = 0;
        }
    }
    if (whole) {
        record.complete = true;
        target.control.info_type = format.complete;
    }
    if (format.finish) format.finish(target);
    return true;
}

int format_carried_slot(const LineFormat& format, int line) {
    int slot = 0;
    for (const LineField& row : format.rows) {
        if (row.kind != LineKind::carried) continue;
        if (row.line == line) return slot;
        ++slot;
    }
    return -1;
}

void format_write(const LineFormat& format, LineTarget& target) {
    DropfileRecord& record = target.record;
    if (!carried_buffers_ready(carried_rows(format))) return;
    const int last = record.complete ? format.rows.back().line : format.required;
    LineWriter out{record.carried, {}};
    int next_slot = 0;
    for (const LineField& row : format.rows) {
        const int slot = row.kind == LineKind::carried ? next_slot++ : -1;
        if (row.line > last) break;
        write_row(row, target, out, slot);
    }
    out_replace_file(record.found.path, out.text);
}
