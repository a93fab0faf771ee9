// Start-up: the order of door_init's steps as far as they show, the node number, and its critical errors.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "door/base/command_line.hpp"
#include "door/base/upcalls.hpp"
#include "door/door.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/startup.hpp"
#include "platform/sim/sim.hpp"
#include "tests/unit/session_support.hpp"

namespace {

class SessionStartup : public ::testing::Test {
  protected:
    void SetUp() override { sim::reset(); }
    SessionDirectory directory;
};

bool hook_ran = false;

bool screen_untouched() {
    const sim::Video& video = sim::machine().video;
    if (!video.modes_set.empty()) return false;
    for (size_t i = 0; i < video.memory.size(); i += 2)
        if (video.memory[i] != ' ' || video.memory[i + 1] != 0x07) return false;
    return true;
}

TEST_F(SessionStartup, NoDropFileAnywhereEndsWithTheCriticalErrorOnThePlainConsole) {
    for (uint8_t errorlevel : {uint8_t(0), uint8_t(12)}) {
        sim::reset();
        door_control = DoorControl{};
        session_state().runtime_started = false;
        door_control.critical_errorlevel = errorlevel;
        hook_ran = false;
        door_control.before_exit_hook = [] { hook_ran = true; };

        EXPECT_EQ(exit_code_of([] { door_init(); }), errorlevel);
        // The sentence, then on a line of its own what was tried and why it failed.
        const std::string detail =
            "Looked for DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS or DOOR32.SYS in ./ "
            "(/bbs/door): not found.";
        EXPECT_EQ(sim::machine().stdout_text,
                  "Critical Error [Portcullis]: Unable to read door information (drop) file.\n" + detail + "\n\n");
        // Also where a BBS that sends the door's standard output nowhere keeps what it says.
        EXPECT_EQ(sim::machine().stderr_text,
                  "Critical Error [Portcullis]: Unable to read door information (drop) file.\n" + detail + "\n");
        // The log keeps one line per event: the detail follows the sentence on it.
        EXPECT_EQ(sim::machine().log_lines,
                  std::vector<std::string>{
                      "node 1: Critical Error [Portcullis]: Unable to read door information (drop) file. " + detail});
        EXPECT_TRUE(screen_untouched());
        EXPECT_FALSE(hook_ran) << "a session that never started has nothing to save";
        EXPECT_TRUE(directory_contents(directory.path()).empty()) << "nothing is written";
    }
}

TEST_F(SessionStartup, CriticalErrorIsALineOfItsOwnWithTheApplicationsErrorlevel) {
    door_control.critical_errorlevel = 3;
    EXPECT_EQ(exit_code_of([] { door_critical_error("Not enough memory."); }), 3);
    EXPECT_EQ(sim::machine().stdout_text, "Critical Error [Portcullis]: Not enough memory.\n\n");
}

struct NodeCase {
    std::optional<std::string> task;  // the TASK variable, unset when empty
    int command_line_node;            // -N, -1 when not given
    int16_t preset_node;              // node_number set by the application before start-up
    int16_t expected_node;
};

TEST_F(SessionStartup, NodeNumberComesFromTheCommandLineThenTaskThenOne) {
    const NodeCase cases[] = {
        {"3", -1, 0, 3},          {"0", -1, 0, 0},           // a TASK of 0 stays 0
        {"x", -1, 0, 0},                                     // no digits give 0, which also stays
        {"", -1, 0, 0},           {"  -7", -1, 0, -7},       // leading blanks and one sign
        {"\t+12abc", -1, 0, 12},                             // reading stops at the first other character
        {"--5", -1, 0, 0},                                   // only one sign
        {"70000", -1, 0, 4464},                              // kept to 16 bits, as a 16-bit machine reads it
        {std::nullopt, -1, 0, 1}, {std::nullopt, -1, 9, 9},  // the application's own node stays when TASK is not there
        {"3", 5, 0, 5},                                      // -N beats TASK
        {std::nullopt, 0, 9, 0},                             // -N 0 is a node too
    };
    for (const NodeCase& node_case : cases) {
        sim::reset();
        door_control = DoorControl{};
        session_state().runtime_started = false;
        door_command_line() = CommandLine{};
        door_command_line().node = node_case.command_line_node;
        door_control.node_number = node_case.preset_node;
        if (node_case.task) sim::machine().environment["TASK"] = *node_case.task;
        write_file("DORINFO1.DEF", dorinfo_local());

        door_init();
        EXPECT_EQ(door_control.node_number, node_case.expected_node)
            << "TASK=" << node_case.task.value_or("(unset)") << " -N " << node_case.command_line_node;
        EXPECT_TRUE(session_state().runtime_started);
    }
}

TEST_F(SessionStartup, ConsoleIsServedForTheNodeUnlessTheCommandLineSaysNone) {
    struct Case {
        ConsoleChoice console;
        std::string socket;
        bool served;
    };
    const Case cases[] = {
        {ConsoleChoice::automatic, "", true},
        {ConsoleChoice::tty, "", true},  // the terminal form as well, not instead
        {ConsoleChoice::socket, "/run/bbs/console.sock", true},
        {ConsoleChoice::none, "", false},
    };
    for (const Case& test : cases) {
        sim::reset();
        door_control = DoorControl{};
        session_state().runtime_started = false;
        door_command_line() = CommandLine{};
        door_command_line().node = 4;
        door_command_line().console = test.console;
        door_command_line().console_socket = test.socket;
        write_file("DOOR.SYS", door_sys_31("COM0:"));
        door_init();
        const auto& served = sim::machine().consoles_served;
        ASSERT_EQ(served.size(), test.served ? 1u : 0u) << int(test.console);
        if (!test.served) continue;
        EXPECT_EQ(served[0].node, 4);
        EXPECT_EQ(served[0].path, test.socket);
        // A listing of the nodes is told the caller, the minutes left and the time in the door.
        ASSERT_NE(served[0].describer, nullptr);
        sim::advance_seconds(125);
        door_control.time_left = 17;
        const platform::ConsoleDescription description = served[0].describer();
        EXPECT_EQ(description.caller, door_control.user_name);
        EXPECT_FALSE(description.caller.empty());
        EXPECT_EQ(description.minutes_left, 17);
        EXPECT_EQ(description.seconds_in, 125);
    }
    door_control = DoorControl{};
    session_state().runtime_started = false;
    door_command_line() = CommandLine{};
}

TEST_F(SessionStartup, ConsoleThatCannotBeServedIsToldAndTheSessionGoesOn) {
    sim::machine().console_serve_refusal = "/tmp/portcullis-0 belongs to another user";
    write_file("DOOR.SYS", door_sys_31("COM0:"));
    door_init();
    EXPECT_TRUE(session_state().runtime_started);
    // The session's own start line follows it.
    const auto& lines = sim::machine().log_lines;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "node 1: the sysop's console is not served: /tmp/portcullis-0 belongs to another user");
    EXPECT_EQ(sim::machine().stderr_text, "");
}

TEST_F(SessionStartup, CommandLineNodeAlsoWinsOverTheDropFilesNode) {
    // The DOOR.SYS of every node says node 1 when a BBS fills one template; -N is what it meant.
    write_file("DOOR.SYS", door_sys_31("COM0:"));
    door_command_line().node = 7;
    door_init();
    EXPECT_EQ(door_control.info_type, InfoType::door_sys_31);
    EXPECT_EQ(door_control.node_number, 7);
}

TEST_F(SessionStartup, NodeFromTaskNamesTheNodesOwnDorinfoFile) {
    // DORINFO1.DEF is newer, but the node's own file hides it; that only works if the node number was
    // settled before the search.
    std::string other = dorinfo_local();
    other.replace(other.find("JOHN"), 4, "MARY");
    write_file("DORINFO3.DEF", dorinfo_local());
    write_file("DORINFO1.DEF", other);
    sim::machine().environment["TASK"] = "3";

    door_init();
    EXPECT_EQ(door_control.node_number, 3);
    EXPECT_STREQ(door_control.user_name, "John Smith");
    EXPECT_NE(std::string(dropfile_state().dropfile_path).find("DORINFO3.DEF"), std::string::npos)
        << dropfile_state().dropfile_path;
}

TEST_F(SessionStartup, DefaultsComeBeforeTheDropFileAndApplicationColourWordsStay) {
    write_file("DORINFO1.DEF", dorinfo_local());
    std::strcpy(door_control.colour_names[3], "TEAL");  // the application's word for cyan
    door_control.ansi = 0;
    door_control.user_screen_length = 40;  // not a setting the application keeps
    door_control.user_attribute = 0xFF;
    door_control.user_keyboard_on = 0;
    door_control.sysop_next = 1;
    door_control.wants_chat = 1;
    std::strcpy(door_control.page_reason, "left over");

    door_init();

    const char* expected_words[12] = {"BLACK",  "BLUE",  "GREEN", "TEAL", "RED",    "MAGENTA",
                                      "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
    for (int slot = 0; slot < 12; ++slot) EXPECT_STREQ(door_control.colour_names[slot], expected_words[slot]);
    EXPECT_EQ(door_control.user_screen_length, 23) << "DORINFO gives no screen length";
    EXPECT_EQ(door_control.user_attribute, 0x06);
    EXPECT_EQ(door_control.ansi, 1) << "the drop file's graphics line overrides the default";
    EXPECT_EQ(door_control.avatar, 0);
    EXPECT_EQ(door_control.rip, 0);
    EXPECT_EQ(door_control.user_keyboard_on, 1);
    EXPECT_EQ(door_control.sysop_next, 0);
    EXPECT_EQ(door_control.wants_chat, 0);
    EXPECT_STREQ(door_control.page_reason, "");
    EXPECT_EQ(session_state().session_start_time, sim::machine().clock.seconds);
    for (char* line : startup_state().dropfile_lines) EXPECT_NE(line, nullptr);
}

TEST_F(SessionStartup, SecondCallChangesNothing) {
    write_file("DOOR.SYS", door_sys_31("COM0:"));
    door_init();
    ASSERT_TRUE(session_state().runtime_started);

    std::vector<unsigned char> record(sizeof door_control);
    std::memcpy(record.data(), &door_control, sizeof door_control);
    std::vector<char*> lines(std::begin(startup_state().dropfile_lines), std::end(startup_state().dropfile_lines));
    const std::vector<uint8_t> screen = sim::machine().video.memory;
    const int32_t start = session_state().session_start_time;
    sim::advance_seconds(90);
    sim::machine().environment["TASK"] = "7";
    write_file("DOOR.SYS", door_sys_31("COM2:"));

    door_init();
    // Byte for byte, padding included: the record was copied from this same object, and door_init must
    // write none of it.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    EXPECT_EQ(std::memcmp(record.data(), &door_control, sizeof door_control), 0);
    EXPECT_EQ(std::vector<char*>(std::begin(startup_state().dropfile_lines), std::end(startup_state().dropfile_lines)),
              lines);
    EXPECT_EQ(sim::machine().video.memory, screen);
    EXPECT_EQ(session_state().session_start_time, start);
}

TEST_F(SessionStartup, PresetSpeedAndPortAreHandedToTheLink) {
    write_file("DOOR.SYS", door_sys_31("COM1:"));
    door_control.bps = 2400;
    door_control.port = 1;
    door_init();
    EXPECT_EQ(door_control.bps, 2400u) << "the preset speed wins over the drop file's 38400";
    EXPECT_EQ(door_control.port, 1);
    EXPECT_EQ(session_state().session_bps, 38400u) << "the drop file's speed is what goes back";
}

TEST_F(SessionStartup, AKeyWaitAfterStartUpSleepsUntilTheKernelsNextWork) {
    // As the program starts: nothing has told the layers below the kernel when it next has work.
    next_work_source_install(nullptr);
    write_file("DOOR.SYS", door_sys_31("COM0:"));
    const int32_t start = sim::machine().clock.seconds;
    door_init();
    sim::machine().on_release = [](int32_t) { sim::machine().keys.push_back('k'); };
    EXPECT_EQ(door_get_key(1), 'k');
    // The wait ran below the kernel and slept until the kernel's first work, the status refresh; without
    // start-up's wiring it would have slept with no deadline at all.
    const sim::Tasking& tasking = sim::machine().tasking;
    ASSERT_EQ(tasking.release_wake_at.size(), 1u);
    EXPECT_EQ(tasking.release_wake_at[0], start + 4);
    EXPECT_EQ(tasking.release_longest_ms[0], -1) << "no key sequence held";
}

}  // namespace
