// The line rules every text drop file shares: DOS text-mode reads with their limits, numbers, name
// casing, cut texts and the port character.
#include "tests/unit/dropfile_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "door/session/dropfile_internal.hpp"

namespace {

using namespace dropfile_test;

struct MemoryFile {
    explicit MemoryFile(const std::string& bytes) {
        file = std::tmpfile();
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
        std::rewind(file);
        reader.file = file;
    }
    ~MemoryFile() { EXPECT_EQ(std::fclose(file), 0); }
    std::FILE* file;
    LineReader reader;
};

// Reads every line of `bytes` with `limit` and returns what each read gave.
std::vector<std::string> read_all(const std::string& bytes, int limit) {
    MemoryFile input(bytes);
    std::vector<std::string> lines;
    char buffer[interpreted_line_limit + 1];
    while (line_read(input.reader, buffer, limit)) lines.push_back(buffer);
    return lines;
}

TEST(DropfileLines, ReadsLikeDosTextModeFgets) {
    struct Case {
        std::string bytes;
        int limit;
        std::vector<std::string> lines;
    };
    const std::string chars78(78, 'a'), chars79(79, 'b'), chars100(100, 'c');
    const Case cases[] = {
        // CR LF collapses before the limit is counted: 78 characters and the newline fit 79.
        {chars78 + "\r\nnext\r\n", 79, {chars78 + "\n", "next\n"}},
        // 79 characters leave the newline for the next read.
        {chars79 + "\n", 79, {chars79, "\n"}},
        // A carried line of 100 characters: 79 of them, then the other 21 as the next line.
        {chars100 + "\r\n", 79, {std::string(79, 'c'), std::string(21, 'c') + "\n"}},
        // A last line without a newline is still a line.
        {"one\ntwo", 254, {"one\n", "two"}},
        // Ctrl-Z ends the file, as on DOS.
        {"one\r\n\x1Atwo\r\n", 254, {"one\n"}},
        // A carriage return alone is a character like any other.
        {"a\rb\n", 254, {"a\rb\n"}},
        {"", 254, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(c.bytes, c.limit), c.lines) << c.bytes.substr(0, 20);
}

TEST(DropfileLines, NotesTheLineEndOfTheFirstLine) {
    struct Case {
        std::string bytes;
        bool crlf;
    };
    const Case cases[] = {{"a\r\nb\n", true}, {"a\nb\r\n", false}, {"no line end", false}};
    for (const Case& c : cases) {
        MemoryFile input(c.bytes);
        char buffer[interpreted_line_limit + 1];
        while (line_read(input.reader, buffer, interpreted_line_limit)) {
        }
        EXPECT_EQ(input.reader.crlf, c.crlf) << c.bytes;
    }
}

TEST(DropfileLines, NumberRule) {
    struct Case {
        const char* text;
        int64_t value;
        int16_t value16;
    };
    const Case cases[] = {
        {"38400\n", 38400, int16_t(38400 - 65536)},
        {"   -12abc", -12, -12},
        {"+7", 7, 7},
        {"\t 42", 42, 42},
        {"KB\n", 0, 0},
        {"", 0, 0},
        {"- 5", 0, 0},  // the sign must touch the digits
        {"65537", 65537, 1},
        {"    86400.00", 86400, int16_t(86400 - 65536)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_number(c.text), c.value) << c.text;
        EXPECT_EQ(line_number16(c.text), c.value16) << c.text;
    }
    // The 32-bit counters take the 16-bit value widened with its sign.
    EXPECT_EQ(line_number16_widened("65535"), 0xFFFFFFFFu);
    EXPECT_EQ(line_number32("4294967296000"), 0u);  // wraps, never overflows
}

TEST(DropfileLines, NameCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"JOHN SMITH\n", "John Smith"},
        {"o'DONNELL SMITH", "O'donnell Smith"},
        {"mcLEOD  jr\n\n", "Mcleod  Jr\n"},  // one newline goes
        {"", ""},
        {"555-123-4567", "555-123-4567"},
        {"\x8E\x84 SMITH", "\x8E\x84 Smith"},  // CP437 letters stay as they are
    };
    for (const Case& c : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.in);
        name_case(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

TEST(DropfileLines, StoredTextIsCutAndLosesItsNewline) {
    char field[9];
    store_text(field, "01/31/1995\n", 8);
    EXPECT_STREQ(field, "01/31/19");
    store_text(field, "abc\n", 8);
    EXPECT_STREQ(field, "abc");
    store_text(field, std::string(300, 'x').c_str(), 200);  // never past the field's capacity
    EXPECT_EQ(std::string(field), std::string(8, 'x'));
    char name[36];
    store_text(name, "JOHN SMITH\n", 35, true);
    EXPECT_STREQ(name, "John Smith");
}

TEST(DropfileLines, PortFromCharacterFour) {
    struct Case {
        const char* text;
        uint8_t port;
    };
    const Case cases[] = {{"COM1\n", 0},
                          {"COM2:\n", 1},
                          {"COM0:", 0xFF},
                          {"COM", uint8_t(0 - '1')},
                          {"", uint8_t(0 - '1')},
                          // A number of two or more digits is taken whole: COM10 is not COM1.
                          {"COM10:\n", 9},
                          {"COM12", 11},
                          {"COM01:", 0},
                          {"COM00:", 0xFF},
                          {"COM255", 254},
                          // Past what 8 bits hold, the fourth character decides as for one digit.
                          {"COM256", 1},
                          {"COM1:2400", 0}};
    for (const Case& c : cases) EXPECT_EQ(line_port(c.text), c.port) << c.text;
}

}  // namespace
