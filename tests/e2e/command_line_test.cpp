// The door's command line as a BBS's door set-up fills it in: mistakes are refused before anything is
// touched, and a line that is not there is a critical error that names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

namespace e2e {
namespace {

// Runs the door without a console, standard output and error captured, and waits for its end.
std::optional<ExitStatus> run_to_end(Door& door, std::vector<std::string> arguments) {
    DoorOptions options;
    options.arguments = std::move(arguments);
    // Without the sysop's terminal the door's output arrives in stdout_text and stderr_text, which
    // the tests below read.
    options.sysop_pty = false;
    // The cases bring their own line flags, one of them two at once (-H 3 with --stdio), so none
    // may be added here.
    options.add_line_flag = false;
    // A failed start gives the same empty status as a door that outlasts exit_limit, and
    // ended_with words both as not ending in time; door.failure() tells them apart.
    if (!door.start(options)) return std::nullopt;
    return door.wait_exit(exit_limit);
}

::testing::AssertionResult nothing_written(const Door& door) {
    // Needs install_fixture("DOOR.SYS") to have run first. This is the reverse of
    // door_sys_written_back, which fails when the two texts are equal.
    if (read_file(door.file("DOOR.SYS")) != read_file(fixture_path("DOOR.SYS")))
        return ::testing::AssertionFailure() << "DOOR.SYS was changed";
    for (const char* name : {"scrawl.dat", "scrawl.who"})
        if (std::filesystem::exists(door.file(name))) return ::testing::AssertionFailure() << name << " was made";
    return ::testing::AssertionSuccess();
}

struct BadCommandLine {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters, digits or underscores.
    const char* name;
    std::vector<std::string> arguments;
};
// googletest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise a failure prints the parameter as raw bytes.
void PrintTo(const BadCommandLine& test, std::ostream* out) { *out << test.name; }

class E2eCommandLineRefused : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(E2eCommandLineRefused, ReasonAndUsageOnStandardErrorAndNothingWritten) {
    Door door;
    door.install_fixture("DOOR.SYS");
    const auto status = run_to_end(door, GetParam().arguments);
    EXPECT_TRUE(ended_with(status, 2));  // a usage error, never errorlevel 0 to the BBS
    const std::string& errors = door.stderr_text;
    // With no newline in the output, find gives npos and the whole text counts as the first line.
    const std::string first_line = errors.substr(0, errors.find('\n'));
    EXPECT_FALSE(first_line.empty());
    EXPECT_EQ(first_line.find("Usage"), std::string::npos) << "the reason comes first: " << errors;
    // The leading newline makes the usage start a later line: "reason\nUsage: scrawl" passes,
    // while a text that opens with "Usage: scrawl" does not.
    EXPECT_NE(errors.find("\nUsage: scrawl"), std::string::npos) << errors;
    EXPECT_NE(errors.find("--stdio"), std::string::npos) << errors;
    EXPECT_EQ(door.stdout_text, "");
    EXPECT_TRUE(nothing_written(door));
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eCommandLineRefused,
                         ::testing::Values(BadCommandLine{"UnknownFlag", {"--bogus"}},
                                           BadCommandLine{"MissingValue", {"-N"}},
                                           BadCommandLine{"NodeNotANumber", {"-N", "two"}},
                                           BadCommandLine{"HandleNotANumber", {"-H", "socket"}},
                                           BadCommandLine{"ConsoleWordUnknown", {"--console", "sideways"}},
                                           BadCommandLine{"TwoLines", {"-H", "3", "--stdio"}},
                                           BadCommandLine{"StrayArgument", {"DOOR.SYS"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MissingHandle {
    const char* name;
    bool door32;  // the handle comes from DOOR32.SYS instead of -H
};
void PrintTo(const MissingHandle& test, std::ostream* out) { *out << test.name; }

class E2eCommandLineMissingHandle : public ::testing::TestWithParam<MissingHandle> {};

TEST_P(E2eCommandLineMissingHandle, CriticalErrorNamesTheDescriptor) {
    Door door;
    std::vector<std::string> arguments;
    if (GetParam().door32) {
        door.install_door32(77);
    } else {
        // Only this form passes arguments; in the other they stay empty, so 77 can reach the door
        // only through DOOR32.SYS.
        door.install_fixture("DOOR.SYS");
        arguments = {"-H", "77"};
    }
    const std::string drop_file = GetParam().door32 ? "DOOR32.SYS" : "DOOR.SYS";
    // Taken before the run, because DOOR32.SYS is made for this descriptor and nothing_written
    // compares only DOOR.SYS with its fixture.
    const std::string original = read_file(door.file(drop_file));
    const auto status = run_to_end(door, arguments);
    // Unlike a refused command line, which ends with 2 and explains itself on standard error, this
    // error ends with 0 and is reported on standard output.
    EXPECT_TRUE(ended_with(status, 0));
    const std::string prefix = "Critical Error [Portcullis]: ";
    EXPECT_EQ(door.stdout_text.substr(0, prefix.size()), prefix) << door.stdout_text;
    const std::string reason = door.stdout_text.substr(0, door.stdout_text.find('\n'));
    // The number must stand alone: "handle 77:" matches, "177" and "770" do not. Since reason is
    // cut at the first newline, $ means the end of that line.
    EXPECT_THAT(reason, ::testing::ContainsRegex("(^|[^0-9])77([^0-9]|$)"));
    EXPECT_EQ(read_file(door.file(drop_file)), original);
    EXPECT_FALSE(std::filesystem::exists(door.file("scrawl.who")));
}

INSTANTIATE_TEST_SUITE_P(Forms, E2eCommandLineMissingHandle,
                         ::testing::Values(MissingHandle{"FlagH", false}, MissingHandle{"Door32Sys", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(E2eCommandLine, VersionAndHelpGoToStandardOutput) {
    {
        // No drop file is installed in either block, so both flags must be answered without one.
        Door door;
        EXPECT_TRUE(ended_with(run_to_end(door, {"--version"}), 0));
        // The wall and its runtime are released together, so the two versions are the same.
        EXPECT_THAT(
            door.stdout_text,
            ::testing::MatchesRegex("scrawl [0-9]+\\.[0-9]+\\.[0-9]+ \\(Portcullis [0-9]+\\.[0-9]+\\.[0-9]+\\)\n"));
        const std::string& text = door.stdout_text;
        // The pattern matches each version separately and cannot compare them. For "scrawl 1.2.3
        // (Portcullis 1.2.3)" first is 7 and the next space is at 12, which gives "1.2.3"; the
        // closing bracket in the search keeps 1.2.3 from matching 1.2.30.
        const size_t first = text.find(' ') + 1;
        const std::string door_version = text.substr(first, text.find(' ', first) - first);
        EXPECT_NE(text.find("(Portcullis " + door_version + ")"), std::string::npos) << text;
    }
    {
        Door door;
        EXPECT_TRUE(ended_with(run_to_end(door, {"--help"}), 0));
        // rfind with position 0 tries only the start of the text, so this is a prefix check.
        EXPECT_EQ(door.stdout_text.rfind("Usage: scrawl", 0), 0u) << door.stdout_text;
        // The wall's own help comes before the runtime's options.
        EXPECT_LT(door.stdout_text.find("graffiti wall"), door.stdout_text.find("-D PATH")) << door.stdout_text;
        // These flags may appear anywhere. The order checks around this loop also fail when their
        // left-hand text is absent, as npos is the largest size_t.
        for (const char* flag : {"-D", "-N", "-H", "--stdio", "--device", "--raw", "-L", "--console"})
            EXPECT_NE(door.stdout_text.find(flag), std::string::npos) << flag;
        // The sysop's wall commands are named in the wall's part.
        for (const char* command : {"scrawl --list", "scrawl --remove N", "scrawl --strip-colours N"})
            EXPECT_LT(door.stdout_text.find(command), door.stdout_text.find("-D PATH")) << command;
        // Help that was asked for leaves standard error empty, whereas the usage after a mistake
        // goes there.
        EXPECT_EQ(door.stderr_text, "");
    }
}

}  // namespace
}  // namespace e2e
