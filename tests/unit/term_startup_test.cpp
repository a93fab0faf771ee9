// Every terminal operation starts the runtime when it has not started yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "door/door.hpp"
#include "door/session/startup.hpp"
#include "platform/sim/sim.hpp"

namespace {

struct LazyStartCase {
    const char* name;
    void (*operation)();
};

char input_line[8];

const LazyStartCase lazy_start_cases[] = {
    {"printf", [] { door_printf("x"); }},
    {"colour_from_name", [] { door_colour_from_name("red"); }},
    {"set_attrib", [] { door_set_attrib(7); }},
    {"set_cursor", [] { door_set_cursor(1, 1); }},
    {"clr_scr", [] { door_clr_scr(); }},
    {"disp", [] { door_disp("x", 1, true); }},
    {"disp_str", [] { door_disp_str("x"); }},
    {"putch", [] { door_putch('x'); }},
    {"get_key", [] { door_get_key(0); }},
    {"clear_keybuffer", [] { door_clear_keybuffer(); }},
    {"input_str", [] { door_input_str(input_line, 5, 32, 127); }},
};

// Names the case in test output instead of dumping its bytes.
[[maybe_unused]] void PrintTo(const LazyStartCase& c, std::ostream* out) { *out << c.name; }

class TermStartup : public ::testing::TestWithParam<LazyStartCase> {};

// An empty directory of its own, left and removed at the end of the test whatever its outcome.
struct EmptyDirectory {
    std::array<char, 64> path{};
    bool entered = false;
    EmptyDirectory() {
        std::snprintf(path.data(), path.size(), "%s", "/tmp/term_startup_XXXXXX");
        entered = mkdtemp(path.data()) != nullptr && chdir(path.data()) == 0;
    }
    ~EmptyDirectory() {
        if (chdir("/") == 0) rmdir(path.data());
    }
};

TEST_P(TermStartup, OperationStartsTheRuntimeFirst) {
    // An empty directory holds no drop file, so start-up ends the program with its critical error:
    // proof that the operation went through door_init before doing anything else.
    const EmptyDirectory directory;
    ASSERT_TRUE(directory.entered);
    sim::reset();
    ASSERT_FALSE(session_state().runtime_started);

    int exit_code = -1;
    try {
        GetParam().operation();
    } catch (const sim::ProgramEnd& end) {
        exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(sim::machine().stdout_text.rfind("Critical Error [Portcullis]: ", 0), 0u) << sim::machine().stdout_text;
    EXPECT_TRUE(sim::machine().line.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(EachOperation, TermStartup, ::testing::ValuesIn(lazy_start_cases),
                         [](const ::testing::TestParamInfo<LazyStartCase>& info) { return info.param.name; });

}  // namespace
