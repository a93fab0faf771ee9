// The door's log lines: the node in front, the text formatted, an over-long line cut, not overrun; the
// control characters of a line written as escapes.
#include <gtest/gtest.h>

#include <string>

#include "door/door.hpp"
#include "platform/shared/log_text.hpp"
#include "platform/sim/sim.hpp"

namespace {

TEST(SessionLog, EachLineCarriesTheNodeAndIsCutAtItsLimit) {
    sim::reset();
    door_control = DoorControl{};
    door_control.node_number = 12;
    door_log("session ended, errorlevel %d (%s)", 3, "time limit");
    const std::string long_text(2000, 'x');
    door_log("%s", long_text.c_str());

    const auto& lines = sim::machine().log_lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "node 12: session ended, errorlevel 3 (time limit)");
    EXPECT_EQ(lines[1].rfind("node 12: xxx", 0), 0u);
    EXPECT_EQ(lines[1].size(), 511u);
}

TEST(SessionLog, ControlCharactersAreWrittenAsEscapesAndTheRestIsKept) {
    using namespace std::string_literals;
    struct Case {
        std::string raw;
        std::string written;
    };
    const Case cases[] = {
        {"John Doe", "John Doe"},
        // A bare CR would send the terminal back to overprint the line; a LF would start a forged one.
        {"Eve\rnode 3: session end: errorlevel 0", "Eve\\x0dnode 3: session end: errorlevel 0"},
        {"a\nb", "a\\x0ab"},
        {"\x1b[2J\a\b\x7f", "\\x1b[2J\\x07\\x08\\x7f"},
        {"nul\0inside"s, "nul\\x00inside"},
        {"\x1f \x20~", "\\x1f  ~"},
        // Bytes above DEL (a code page 437 name, UTF-8) and a backslash are kept as they are.
        {"M\x81ller C:\\BBS \xc3\xa9", "M\x81ller C:\\BBS \xc3\xa9"},
    };
    for (const Case& item : cases) EXPECT_EQ(platform::log_text_escaped(item.raw), item.written) << item.written;
}

}  // namespace
