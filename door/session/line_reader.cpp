// The line rules every text drop file shares: DOS text-mode line reads, numbers, cut and cased texts,
// the port character, carried lines, and the write-back text in the file's own line end.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/base/session_log.hpp"
#include "door/session/dropfile_internal.hpp"
#include "door/session/startup.hpp"
#include "platform/files.hpp"

namespace {

constexpr int ctrl_z = 0x1A;

// One byte as DOS text mode hands it over: CR LF becomes LF, Ctrl-Z is the end of the file.
int next_byte(LineReader& reader) {
    if (reader.pending >= 0) {
        int byte = reader.pending;
        reader.pending = -1;
        return byte;
    }
    if (reader.at_end || !reader.file) return EOF;
    int byte = std::getc(reader.file);
    if (byte == EOF || byte == ctrl_z) {
        reader.at_end = true;
        return EOF;
    }
    if (byte == '\r') {
        int following = std::getc(reader.file);
        if (following == '\n') {
            if (!reader.line_end_known) reader.line_end_known = true, reader.crlf = true;
            return '\n';
        }
        // One character read back after reading it always fits.
        if (following != EOF) std::ungetc(following, reader.file);  // NOLINT(cert-err33-c)
        return '\r';
    }
    if (byte == '\n' && !reader.line_end_known) reader.line_end_known = true, reader.crlf = false;
    return byte;
}

}  // namespace

bool line_read(LineReader& reader, char* buffer, int limit) {
    int count = 0;
    bool newline = false;
    while (count < limit) {
        int byte = next_byte(reader);
        if (byte == EOF) break;
        buffer[count++] = char(byte);
        if (byte == '\n') {
            newline = true;
            break;
        }
    }
    buffer[count] = '\0';
    reader.last_was_final = false;
    if (count > 0 && !newline) {
        // Stopped at the limit or at the end: look at the next byte to tell which.
        int following = next_byte(reader);
        if (following == EOF)
            reader.last_was_final = true;
        else
            reader.pending = following;
    }
    if (newline || reader.last_was_final) ++reader.lines;
    return count > 0;
}

bool line_value(LineReader& reader, ValueLine& line, int limit) {
    if (limit > interpreted_line_limit) limit = interpreted_line_limit;
    return line_read(reader, line.text, limit);
}

bool line_skip(LineReader& reader, int limit) {
    ValueLine line;
    return line_value(reader, line, limit);
}

bool line_carry(LineReader& reader, CarriedLines& carried, int slot) {
    if (slot < 0 || slot >= dropfile_line_count || !startup_state().dropfile_lines[slot]) return false;
    static_assert(carried_line_limit < dropfile_line_size);
    bool read = line_read(reader, startup_state().dropfile_lines[slot], carried_line_limit);
    // A line split at its limit goes back with a line end too, so that the next line written never
    // joins it.
    carried.ended[size_t(slot)] = read && !reader.last_was_final;
    return read;
}

bool carried_buffers_ready(int count) {
    if (count > dropfile_line_count) return false;
    for (int slot = 0; slot < count; ++slot)
        if (!startup_state().dropfile_lines[slot]) return false;
    return true;
}

int64_t line_number(const char* text) {
    const char* at = text;
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\v' || *at == '\f') ++at;
    bool negative = false;
    if (*at == '-' || *at == '+') negative = *at++ == '-';
    // Unsigned arithmetic wraps where a 64-bit signed sum would overflow; every field keeps only its
    // own low bits anyway.
    uint64_t value = 0;
    while (*at >= '0' && *at <= '9') value = value * 10 + uint64_t(*at++ - '0');
    return int64_t(negative ? 0 - value : value);
}

int16_t minutes_saturated(int64_t minutes) {
    if (minutes > INT16_MAX) return INT16_MAX;
    if (minutes < INT16_MIN) return INT16_MIN;
    return int16_t(minutes);
}

int16_t line_minutes(const char* text) { return minutes_saturated(line_number_saturated(text)); }

int64_t line_number_saturated(const char* text) {
    // Parsed again rather than through line_number, whose wrap-around would make some huge values
    // small again.
    const char* at = text;
    while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r' || *at == '\v' || *at == '\f') ++at;
    bool negative = false;
    if (*at == '-' || *at == '+') negative = *at++ == '-';
    int64_t value = 0;
    constexpr int64_t beyond_any_field = int64_t(1) << 40;
    while (*at >= '0' && *at <= '9') {
        if (value < beyond_any_field) value = value * 10 + (*at - '0');
        ++at;
    }
    return negative ? -value : value;
}

void name_case(char* text) {
    bool start_of_word = true;
    size_t length = 0;
    for (char* at = text; *at; ++at, ++length) {
        char c = *at;
        if (start_of_word && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!start_of_word && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        *at = c;
        start_of_word = c == ' ';
    }
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

void store_text(char* field, size_t capacity, const char* line, size_t cut, bool cased) {
    if (capacity == 0) return;
    size_t length = strnlen(line, interpreted_line_limit);
    if (length > cut) length = cut;
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(field, line, length);
    field[length] = '\0';
    if (length > 0 && field[length - 1] == '\n') field[length - 1] = '\0';
    if (cased) name_case(field);
}

uint8_t line_port_number(const char* text) {
    // Two digits or more are taken as the whole number when it fits 8 bits (COM10 is port 10, COM01
    // port 1); one digit, or anything else, follows the one-character rule.
    if (text[0] >= '0' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9') {
        unsigned value = 0;
        for (const char* at = text; *at >= '0' && *at <= '9' && value <= 255; ++at)
            value = value * 10 + unsigned(*at - '0');
        if (value >= 1 && value <= 255) return uint8_t(value - 1);
    }
    return uint8_t(text[0] - '1');
}

uint8_t line_port(const char* line) {
    if (strnlen(line, 4) < 4) return uint8_t(0 - '1');
    return line_port_number(line + 3);
}

void text_upper(char* text) {
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

std::string path_join(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

void LineWriter::put(const char* format, ...) {
    char line_text[512];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line_text, sizeof line_text, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    if (size_t(length) >= sizeof line_text) length = int(sizeof line_text - 1);
    for (int i = 0; i < length; ++i) {
        if (line_text[i] == '\n')
            text += carried.line_end;
        else
            text += line_text[i];
    }
}

void LineWriter::line(std::string_view value, bool upper) {
    for (char c : value) text += upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    text += carried.line_end;
}

void LineWriter::carried_line(int slot) {
    if (slot < 0 || slot >= dropfile_line_count || !startup_state().dropfile_lines[slot]) return;
    const char* stored = startup_state().dropfile_lines[slot];
    size_t length = strnlen(stored, dropfile_line_size - 1);
    if (length > 0 && stored[length - 1] == '\n') --length;
    text.append(stored, length);
    if (carried.ended[size_t(slot)]) text += carried.line_end;
}

void out_replace_file(const std::string& path, const std::string& contents) {
    // The whole text goes to a temporary file that is renamed over the drop file, so that an end in the
    // middle never leaves the BBS half a drop file. A file that holds the text already (a short visit
    // that changed no value, in a file as the door writes it) is left as it is, unsynced, as the BBS
    // wrote it.
    if (path.empty()) return;
    // Doors killed in the middle of an earlier write-back leave their temporary files beside the drop
    // file; those whose writer is gone are removed, one another door is writing right now never is.
    platform::files_discard_leftovers(path);
    platform::FileWrite written = platform::files_replace_changed(path, contents);
    if (!written) door_log("the drop file was not written back: %s", written.reason.c_str());
}
