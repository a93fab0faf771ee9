// The door's log lines: the node in front, the text formatted, an over-long line cut, not overrun.
#include <gtest/gtest.h>

#include <string>

#include "door/door.hpp"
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

}  // namespace
