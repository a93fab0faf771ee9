// Minutes left beyond the 16-bit range, in every format that carries them: they count as the nearest
// end of the range instead of wrapping into a negative count that ends the session at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/dropfile_support.hpp"

namespace {

using namespace dropfile_test;

struct Format {
    const char* fixture;
    const char* name;     // as the file is placed
    size_t minutes_line;  // 1-based
    int per_minute;       // the line holds minutes (1) or seconds (60)
};

class DropfileMinutes : public DropfileFixture {};

TEST_F(DropfileMinutes, SaturateAtTheEndsOfTheRangeInEveryFormat) {
    const Format formats[] = {
        {"dropfile/dorinfo/DORINFO1.DEF", "DORINFO1.DEF", 12, 1},
        {"dropfile/callinfo/CALLINFO.BBS", "CALLINFO.BBS", 5, 1},
        {"dropfile/door_sys_52/DOOR.SYS", "DOOR.SYS", 19, 1},
        {"dropfile/door_sys_5/DOOR.SYS", "DOOR.SYS", 4, 1},
        {"dropfile/door32_sys/DOOR32.SYS", "DOOR32.SYS", 9, 1},
        {"dropfile/sfdoors_dat_32/sfdoors.dat", "SFDOORS.DAT", 7, 1},
        {"dropfile/chain_txt/CHAIN.TXT", "CHAIN.TXT", 16, 60},
    };
    const struct {
        long long minutes;
        int16_t expected;
    } values[] = {
        {45, 45},
        {32767, 32767},
        {32768, 32767},
        {65535, 32767},
        {100000, 32767},
        {-32768, -32768},
        {-40000, -32768},
        {4294967296LL, 32767},
        {1000000000000000LL, 32767},  // far past 64 bits once a line's digits are multiplied out
    };
    for (const Format& format : formats) {
        for (const auto& value : values) {
            SCOPED_TRACE(std::string(format.name) + " " + std::to_string(value.minutes));
            door_control = DoorControl{};
            std::vector<std::string> lines = split_lines(fixture(format.fixture));
            ASSERT_GE(lines.size(), format.minutes_line);
            std::string number = std::to_string(value.minutes * format.per_minute);
            if (value.minutes == 1000000000000000LL) number += "000000000";
            lines[format.minutes_line - 1] = number;
            for (const auto& entry : fs::directory_iterator(directory())) fs::remove(entry.path());
            write_file(directory() / format.name, join_lines(lines, "\r\n"));
            ASSERT_TRUE(dropfile_read());
            EXPECT_EQ(door_control.time_left, value.expected);
        }
    }
}

}  // namespace
