// The line toolkit every text drop file is read and written with: the line reader with DOS text-mode
// semantics, the line rules (number, cut, name case, port, carried, skipped) and the write-back text in
// the file's own line end. The formats themselves are in dropfile_formats.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "door/session/startup.hpp"

// Read limits, in characters with the newline counted (a read takes at most this many).
inline constexpr int interpreted_line_limit = 254;  // lines whose value is used
inline constexpr int carried_line_limit = 79;       // lines kept in a dropfile_lines buffer

// A drop file open for reading, closed with its owner.
struct DropfileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }  // NOLINT(cert-err33-c): read only, nothing to lose
};
using DropfileHandle = std::unique_ptr<std::FILE, DropfileCloser>;

// Reads a drop file line by line as DOS text mode does: a carriage return before a line feed is
// dropped before any limit is counted, and a Ctrl-Z ends the file. It notes which line end the file
// used (that of its first line) and how many of the file's lines it has read to their end.
struct LineReader {
    std::FILE* file = nullptr;
    int pending = -1;  // a byte looked at and given back
    bool at_end = false;
    bool line_end_known = false;
    bool crlf = false;
    bool last_was_final = false;  // the last line read ended the file without a newline
    int lines = 0;                // lines of the file read whole (a split line counts once, at its end)
};

// Reads one line like fgets(buffer, limit + 1): up to `limit` characters, the newline included when it
// fits; a longer line leaves the rest for the next read. `buffer` must hold limit + 1 bytes; the text
// is always ended. False at the end of the file when nothing was read.
bool line_read(LineReader& reader, char* buffer, int limit);

// A line read for its value, with the 254-character limit or a smaller one.
struct ValueLine {
    char text[interpreted_line_limit + 1];
};
bool line_value(LineReader& reader, ValueLine& line, int limit = interpreted_line_limit);

// Reads and drops a line that must be present.
bool line_skip(LineReader& reader, int limit = interpreted_line_limit);

// The carried lines of one read, kept for its write-back: whether each slot goes back with a line end
// (all do, except a last line of the file that had none), and the line end the file used.
struct CarriedLines {
    std::array<bool, dropfile_line_count> ended{};
    const char* line_end = "\n";
};

// Reads a carried line into dropfile_lines[slot] (79-character limit). False at the end of the file or
// when the line buffers are not there. It notes in `carried` whether the line goes back with a line end.
bool line_carry(LineReader& reader, CarriedLines& carried, int slot);
// True when every carried slot below `count` has its buffer (the writers need them all).
bool carried_buffers_ready(int count);

// The line read as a signed decimal: leading white space, one sign, digits up to the first other
// character; no digits give 0. Wraps instead of overflowing; callers keep the width they need.
int64_t line_number(const char* text);
inline int16_t line_number16(const char* text) { return int16_t(uint16_t(uint64_t(line_number(text)))); }
inline uint16_t line_number_u16(const char* text) { return uint16_t(uint64_t(line_number(text))); }
inline uint32_t line_number32(const char* text) { return uint32_t(uint64_t(line_number(text))); }
// Minutes left: a number beyond the 16-bit range counts as its nearest end (32767 or -32768) instead of
// wrapping. BBSes write values such as 100000 for callers without a limit, and wrapped they turned
// negative and ended the session at once as time used up.
int16_t line_minutes(const char* text);
int16_t minutes_saturated(int64_t minutes);
// The line read as line_number reads it, but a number too large for any field stays too large (2^40)
// instead of wrapping back into range.
int64_t line_number_saturated(const char* text);
// The 32-bit counters that take a 16-bit value widened with its sign.
inline uint32_t line_number16_widened(const char* text) { return uint32_t(int32_t(line_number16(text))); }

// Stores a line as a text field: ended after `cut` characters (and within the field's capacity),
// without its newline, name cased when asked.
void store_text(char* field, size_t capacity, const char* line, size_t cut, bool cased);
template <size_t N>
void store_text(char (&field)[N], const char* line, size_t cut, bool cased = false) {
    store_text(field, N, line, cut, cased);
}
// A path field of the runtime (dropfile_path, dropfile_dir) keeps what fits of the path, NUL-ended.
template <size_t N>
void copy_path(char (&field)[N], std::string_view text) {
    const size_t length = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// name_case: lower-cases the text, upper-cases its first character and every character after a blank,
// removes one trailing newline.
void name_case(char* text);

// "Port from character 4": the fourth character less '1', kept to 8 bits (COM1 0, COM0 0xFF); a port
// of two or more digits is the whole number less 1 (COM10 9).
uint8_t line_port(const char* line);
// The same rule for a line that starts with the port number itself ("1" COM1, "0" none, "10" COM10).
uint8_t line_port_number(const char* text);

// Upper-cases a text in place (ASCII letters).
void text_upper(char* text);

// The directory and name joined with '/' unless the directory ends in one; an empty directory gives
// the name alone.
std::string path_join(std::string_view directory, std::string_view name);

// The text of a write-back, built line by line in the file's own line end.
struct LineWriter {
    const CarriedLines& carried;
    std::string text;

    // Every "\n" of the format becomes the file's line end.
    void put(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A text and the line end; upper-cased when asked.
    void line(std::string_view value, bool upper = false);
    // A text field, read no further than its capacity, so a field left without its NUL cannot run past
    // its end.
    template <size_t N>
    void field(const char (&value)[N], bool upper = false) {
        line(std::string_view(value, strnlen(value, N)), upper);
    }
    // A carried line as it was stored, with the file's line end unless it was the file's last line and
    // had none.
    void carried_line(int slot);
};

// Replaces the drop file at `path` with `contents` in one step, unless it holds them already; a file that
// cannot be written is left as it was, and the log says why.
void out_replace_file(const std::string& path, const std::string& contents);
