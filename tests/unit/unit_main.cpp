// The unit suite's entry point: every test starts from a machine at power-on and a runtime at program
// start, whatever ran before it in the same process, so the suite passes whole, shuffled and repeated
// as well as one test at a time.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/wall.hpp"
#include "door/session/runtime_reset.hpp"
#include "platform/sim/sim.hpp"

namespace {

class FreshRuntime : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override {
        sim::reset();
        door_runtime_reset();
        // A visit a test left holding the node lock lets it go, as the program's end would.
        if (wall_state().lock_held) ::close(wall_state().lock_descriptor);
        wall_state() = WallState{};
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRuntime);
    return RUN_ALL_TESTS();
}
