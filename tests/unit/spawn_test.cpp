// The shell spawner on the simulated machine: the program lookup, the arguments and environment handed
// over whole, the result word, and the session suspended and resumed around a run (or a run that never started).
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/console/console.hpp"
#include "door/spawn/spawn.hpp"
#include "tests/unit/kernel_fixture.hpp"

using namespace kernel_test;
using platform::ChildEnd;
using platform::ProgramFile;

namespace {

// Sets up a simulated machine with files, an environment and a way for the child to end, calls the
// spawner, and checks the recorded runs, errno and session state. The lookup is tested by itself
// first, then spawn_exec with its limits and result word, and last spawn_shell, which also closes
// the line before the program and reopens it afterwards. The machine is shared global state, so a
// case begins with sim::reset or start_session and adds its files only after that.
constexpr ProgramFile runs = ProgramFile::executable;
constexpr ProgramFile no_x = ProgramFile::not_executable;

// A PATH element of exactly `length` characters, ending in "/bin".
std::string element_of_length(size_t length) { return "/" + std::string(length - 5, 'd') + "/bin"; }

// A NULL-terminated vector of C strings over the texts.
struct CStrings {
    // The pointers are taken only once texts is complete, because they point into the strings
    // themselves. Adding a text later, or copying the whole object, would leave them pointing at
    // characters owned elsewhere.
    explicit CStrings(std::vector<std::string> given) : texts(std::move(given)) {
        for (std::string& text : texts) pointers.push_back(text.data());
        // The closing null is the only end mark a reader of the vector has; an empty list still
        // yields this one entry.
        pointers.push_back(nullptr);
    }
    char* const* get() { return pointers.data(); }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

// What the local screen holds, cell for cell.
std::vector<uint8_t> screen_now() {
    // The cells are copied out, so a snapshot taken before a run stays as it was while the live
    // page changes.
    const uint8_t* cells = platform::video_page_cells(0);
    return {cells, cells + platform::video_page_bytes};
}

}  // namespace

TEST(SpawnLookup, FindsTheNameAsGivenOrAlongPathInOrder) {
    // Lengths far past what a DOS search took (66 for an element, 81 for a candidate) are nothing to Linux.
    const std::string long_element = element_of_length(200);
    const std::string long_name(255, 'n');
    struct Case {
        const char* name;
        const char* program;
        std::optional<std::string> path;  // nothing: PATH not set
        std::map<std::string, ProgramFile> files;
        std::string found;
        int error;
    };
    const std::vector<Case> cases = {
        {"absolute as given", "/opt/bbs/shell", "/usr/bin", {{"/opt/bbs/shell", runs}}, "/opt/bbs/shell", 0},
        {"absolute, not executable", "/opt/bbs/shell", "/usr/bin", {{"/opt/bbs/shell", no_x}}, "", EACCES},
        {"absolute, missing, not searched",
         "/opt/bbs/shell",
         "/opt/bbs",
         {{"/opt/bbs/shell", ProgramFile::missing}},
         "",
         ENOENT},
        {"relative with a slash is not searched", "bin/tool", "/usr", {{"/usr/bin/tool", runs}}, "", ENOENT},
        {"relative with a slash as given", "bin/tool", "/usr", {{"bin/tool", runs}}, "bin/tool", 0},
        {"first directory wins", "prog", "/a:/b", {{"/a/prog", runs}, {"/b/prog", runs}}, "/a/prog", 0},
        {"later directory", "prog", "/a:/b", {{"/b/prog", runs}}, "/b/prog", 0},
        {"empty elements skipped, slash kept", "prog", ":/a::/b/:", {{"/b/prog", runs}}, "/b/prog", 0},
        {"no .com or .exe added", "prog", "/a", {{"/a/prog.com", runs}, {"/a/prog.exe", runs}}, "", ENOENT},
        {"not executable ends the search", "prog", "/a:/b", {{"/a/prog", no_x}, {"/b/prog", runs}}, "", EACCES},
        {"element of 200 characters used",
         "prog",
         long_element + ":/b",
         {{long_element + "/prog", runs}, {"/b/prog", runs}},
         long_element + "/prog",
         0},
        {"candidate of 460 characters used",
         long_name.c_str(),
         long_element + ":/b",
         {{long_element + "/" + long_name, runs}, {"/b/" + long_name, runs}},
         long_element + "/" + long_name,
         0},
        {"PATH not set", "prog", std::nullopt, {{"prog", runs}}, "", ENOENT},
        {"nowhere on PATH", "prog", "/a:/b", {}, "", ENOENT},
    };
    for (const Case& c : cases) {
        sim::reset();
        if (c.path) machine().environment["PATH"] = *c.path;
        machine().programs.files = c.files;
        const ProgramLookup found = spawn_find_program(c.program);
        EXPECT_EQ(found.path, c.found) << c.name;
        EXPECT_EQ(found.error, c.error) << c.name;
    }
}

TEST(SpawnExec, LongTailsAndEnvironmentsGoWholeAndOnlyTheSystemSaysTooBig) {
    sim::reset();
    machine().programs.files["/bin/prog"] = runs;
    // A 4,000-character tail in one argument and in many, and an environment past DOS's 32 KiB.
    CStrings one({"/bin/prog", std::string(3999, 'a')});
    std::vector<std::string> many_texts = {"/bin/prog"};
    for (int i = 0; i < 400; ++i) many_texts.push_back("argument" + std::to_string(i % 10));
    CStrings many(many_texts);
    CStrings envp({"SOME=" + std::string(40'000, 'v')});
    EXPECT_EQ(spawn_exec("/bin/prog", one.get(), envp.get()), 0);
    EXPECT_EQ(spawn_exec("/bin/prog", many.get(), nullptr), 0);
    const auto& done = machine().programs.runs;
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].arguments.at(1).size(), 3999u);
    EXPECT_EQ(done[0].environment.at(0).size(), 40'005u);
    EXPECT_EQ(done[1].arguments.size(), 401u);

    // The system's own refusal is what the door hears.
    machine().programs.end = {ChildEnd::Kind::not_started, E2BIG};
    errno = 0;
    EXPECT_EQ(spawn_exec("/bin/prog", one.get(), envp.get()), -1);
    EXPECT_EQ(errno, E2BIG);
}

TEST(SpawnExec, PassesTheArgumentsAndTheDoorsOwnEnvironmentWhenNoneIsGiven) {
    sim::reset();
    machine().environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/bbs"}};
    machine().programs.files["/bin/sh"] = runs;
    EXPECT_EQ(spawn_exec("sh", nullptr, nullptr), 0);
    CStrings argv({"sh", "-c", "exit 3"});
    CStrings envp({"ONLY=this"});
    EXPECT_EQ(spawn_exec("sh", argv.get(), envp.get()), 0);
    const auto& done = machine().programs.runs;
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].path, "/bin/sh");
    EXPECT_EQ(done[0].arguments, std::vector<std::string>{"sh"});
    EXPECT_EQ(done[0].environment, (std::vector<std::string>{"HOME=/bbs", "PATH=/usr/bin:/bin"}));
    EXPECT_EQ(done[1].arguments, (std::vector<std::string>{"sh", "-c", "exit 3"}));
    EXPECT_EQ(done[1].environment, std::vector<std::string>{"ONLY=this"});

    EXPECT_EQ(spawn_exec("", nullptr, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(SpawnExec, TheResultWordTellsAnEndOfItsOwnFromAnEndByASignal) {
    struct Case {
        // The number beside the kind is an exit code, a signal number or, for not_started, the
        // errno to report.
        ChildEnd end;
        // The low byte holds the exit code or signal number, and the high byte is 1 after a
        // signal: signal 9 gives 0x0109. Exit code 255 gives 0x00FF, so it cannot be mistaken for
        // the -1 of a failure.
        int16_t result;
        int error;
    };
    const Case cases[] = {
        {{ChildEnd::Kind::exited, 0}, 0x0000, 0},
        {{ChildEnd::Kind::exited, 3}, 0x0003, 0},
        {{ChildEnd::Kind::exited, 255}, 0x00FF, 0},
        {{ChildEnd::Kind::signalled, 9}, 0x0109, 0},
        {{ChildEnd::Kind::signalled, 15}, 0x010F, 0},
        {{ChildEnd::Kind::not_started, ENOEXEC}, -1, ENOEXEC},
        {{ChildEnd::Kind::not_started, ENOMEM}, -1, ENOMEM},
        {{ChildEnd::Kind::abandoned, 0}, -1, EINTR},
    };
    for (const Case& c : cases) {
        sim::reset();
        machine().programs.files["/bin/prog"] = runs;
        machine().programs.end = c.end;
        errno = 0;
        EXPECT_EQ(spawn_exec("/bin/prog", nullptr, nullptr), c.result) << int(c.end.kind) << " " << c.end.value;
        EXPECT_EQ(errno, c.error) << int(c.end.kind) << " " << c.end.value;
    }
}

TEST(SpawnShell, FiveMinutesInTheProgramAreNotChargedAndTheIdleClockStartsAgain) {
    start_session({.remote = true, .time_left = 30});
    machine().programs.files["/bin/sh"] = runs;
    machine().programs.run_seconds = 300;
    const int32_t minute_before = pass_state().next_minute;
    EXPECT_EQ(spawn_shell("/bin/sh", nullptr, nullptr), 0);
    EXPECT_EQ(pass_state().next_minute, minute_before + 300);
    EXPECT_EQ(door_control.last_activity, start_time() + 300);
    // The passes after it charge nothing and drop no one, although 300 s are past the idle limit.
    for (int pass = 0; pass < 6; ++pass) EXPECT_EQ(exit_code_of([] { door_kernel(); }), -1);
    EXPECT_EQ(door_control.time_left, 30);
}

TEST(SpawnShell, TheSessionIsSuspendedAroundTheProgramAndResumedAsItWas) {
    for (const bool clear_screen : {true, false}) {
        start_session({.remote = true});
        door_control.clear_local_screen = clear_screen ? 1 : 0;
        machine().programs.files["/bin/sh"] = runs;
        // Column 7 of row 5, both counted from 1; row 5 is the one read back during the run.
        console_gotoxy(7, 5);
        console_set_attrib(0x1E);
        console_puts("the wall");
        const std::vector<uint8_t> screen_before = screen_now();
        // Zeroed because the two records are compared as raw bytes, where a member left unset
        // could differ by chance. It is filled after the text is written, so it includes the final
        // cursor and attribute.
        ConsoleInfo before{};
        console_get_info(&before);
        // A key already queued before the run must be gone afterwards too, not only bytes that
        // arrive during it.
        key_queue_add('x', key_source_remote);

        std::string first_row_meanwhile;
        uint8_t cursor_row_meanwhile = 0, cursor_column_meanwhile = 0;
        // Runs inside spawn_shell and captures this pass's locals by reference, so it must not be
        // called after the pass ends.
        machine().programs.during_run = [&] {
            first_row_meanwhile = sim::screen_row(5);
            platform::video_get_cursor(0, cursor_row_meanwhile, cursor_column_meanwhile);
            caller_types("typed meanwhile");
            // Stands for a program that ends in another directory; the door has to find itself
            // back in its own.
            machine().programs.current_directory = "/tmp";
        };
        // Only the differences are checked, so line calls made by start_session do not count.
        const int deinit_before = machine().line.deinit_count;
        const int init_before = machine().line.init_count;
        EXPECT_EQ(spawn_shell("/bin/sh", nullptr, nullptr), 0);

        const auto& done = machine().programs.runs;
        ASSERT_EQ(done.size(), 1u);
        EXPECT_FALSE(done[0].line_open) << "the line is closed while the program runs";
        EXPECT_EQ(done[0].directory, "/bbs/door");
        // Both settings in one check: the text must be gone when clearing is on and still there
        // when it is off.
        EXPECT_EQ(first_row_meanwhile.find("the wall") == std::string::npos, clear_screen) << clear_screen;
        EXPECT_EQ(cursor_row_meanwhile, 0);
        EXPECT_EQ(cursor_column_meanwhile, 0);

        EXPECT_EQ(machine().line.deinit_count, deinit_before + 1);
        EXPECT_EQ(machine().line.init_count, init_before + 1);
        EXPECT_TRUE(machine().line.open);
        for (bool raised : machine().line.dtr_changes) EXPECT_TRUE(raised) << "DTR was lowered: a hang-up";
        EXPECT_TRUE(machine().line.received.empty()) << "the caller's bytes of meanwhile are discarded";
        EXPECT_FALSE(key_queue_pending());
        EXPECT_EQ(machine().programs.current_directory, "/bbs/door");
        // The full page comes back in both settings, including the case where it was cleared for
        // the program.
        EXPECT_EQ(screen_now(), screen_before);
        ConsoleInfo after{};
        console_get_info(&after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
}

TEST(SpawnShell, EveryFailureBeforeTheProgramStartsResumesTheSessionInFull) {
    struct Case {
        const char* name;
        ProgramFile file;
        size_t tail;
        ChildEnd end;
        int error;
    };
    const Case cases[] = {
        {"not found", ProgramFile::missing, 0, {ChildEnd::Kind::exited, 0}, ENOENT},
        {"not executable", ProgramFile::not_executable, 0, {ChildEnd::Kind::exited, 0}, EACCES},
        {"the system's E2BIG", ProgramFile::executable, 4000, {ChildEnd::Kind::not_started, E2BIG}, E2BIG},
        {"start failed", ProgramFile::executable, 0, {ChildEnd::Kind::not_started, ENOEXEC}, ENOEXEC},
    };
    for (const Case& c : cases) {
        start_session({.remote = true});
        machine().programs.files["/bin/sh"] = c.file;
        machine().programs.end = c.end;
        console_gotoxy(3, 9);
        console_puts("kept");
        const std::vector<uint8_t> screen_before = screen_now();
        ConsoleInfo before{};
        console_get_info(&before);
        caller_types("abc");
        CStrings argv({"/bin/sh", c.tail == 0 ? std::string() : std::string(c.tail - 1, 't')});
        char* const* arguments = c.tail == 0 ? nullptr : argv.get();
        const int init_before = machine().line.init_count;
        errno = 0;
        EXPECT_EQ(spawn_shell("/bin/sh", arguments, nullptr), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_TRUE(machine().line.open) << c.name;
        EXPECT_EQ(machine().line.init_count, init_before + 1) << c.name;
        EXPECT_TRUE(machine().line.received.empty()) << c.name;
        EXPECT_EQ(screen_now(), screen_before) << c.name;
        ConsoleInfo after{};
        console_get_info(&after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << c.name;
        EXPECT_EQ(machine().programs.directory_changes, std::vector<std::string>{"/bbs/door"}) << c.name;
    }
}

namespace {

// A program run for the caller: its output on both screens, both sides' keys as its input, the
// session going on around it and the line never closed.
TEST(SpawnForCaller, OutputReachesBothScreensAndKeysReachTheProgramWithTheLineKept) {
    start_session({.remote = true});
    machine().programs.files["/usr/games/quiz"] = runs;
    machine().programs.relayed_output = "Your name? ";
    machine().programs.end = {ChildEnd::Kind::exited, 9};
    WaitScript script;
    script.steps = {[] { caller_types("bo"); }, [] { caller_types("\x1b[A"); }, [] { press(key::letter_a); },
                    [] { caller_types("b\r"); }};
    script.install();
    const int init_before = machine().line.init_count;
    const int deinit_before = machine().line.deinit_count;
    sim::machine().line.sent.clear();

    CStrings argv({"quiz", "--fast"});
    EXPECT_EQ(spawn_shell("/usr/games/quiz", argv.get(), nullptr, SpawnOptions{SpawnLine::caller_line}), 9);

    ASSERT_EQ(machine().programs.relayed.size(), 1u);
    const auto& run = machine().programs.relayed[0];
    EXPECT_EQ(run.arguments, (std::vector<std::string>{"quiz", "--fast"}));
    // The caller's cursor key as a terminal sends it, the sysop's key typed into the door as well.
    EXPECT_EQ(run.input, "bo\x1b[Aab\r");
    EXPECT_EQ(run.columns, 80);
    EXPECT_TRUE(run.closed);
    EXPECT_NE(sent().find("Your name? "), std::string::npos);
    bool on_screen = false;
    for (int row = 1; row <= 25; ++row)
        on_screen = on_screen || sim::screen_row(row).find("Your name? ") != std::string::npos;
    EXPECT_TRUE(on_screen) << "the sysop sees what the caller sees";
    EXPECT_TRUE(machine().programs.runs.empty()) << "never run on the sysop's terminal";
    EXPECT_EQ(machine().line.init_count, init_before);
    EXPECT_EQ(machine().line.deinit_count, deinit_before);
    EXPECT_TRUE(machine().line.open);
}

TEST(SpawnForCaller, TheSysopsHotkeysWorkWhileTheProgramRuns) {
    start_session({.remote = true});
    machine().programs.files["/usr/games/quiz"] = runs;
    const int16_t minutes = door_control.time_left;
    WaitScript script;
    script.steps = {[] { press(key::up); }, [] { caller_types("\r"); }};
    script.install();
    EXPECT_EQ(spawn_shell("/usr/games/quiz", nullptr, nullptr, SpawnOptions{SpawnLine::caller_line}), 0);
    EXPECT_EQ(door_control.time_left, minutes + 1) << "the sysop's Up gave the caller a minute";
    ASSERT_EQ(machine().programs.relayed.size(), 1u);
    EXPECT_EQ(machine().programs.relayed[0].input, "\r") << "a hotkey is the sysop's, never the program's";
}

TEST(SpawnForCaller, FailuresBeforeTheStartAndSignalsAreTold) {
    start_session({.remote = true});
    errno = 0;
    EXPECT_EQ(spawn_shell("/nowhere/quiz", nullptr, nullptr, SpawnOptions{SpawnLine::caller_line}), -1);
    EXPECT_EQ(errno, ENOENT);
    machine().programs.files["/usr/games/quiz"] = runs;
    machine().programs.relayed_start_error = E2BIG;
    EXPECT_EQ(spawn_shell("/usr/games/quiz", nullptr, nullptr, SpawnOptions{SpawnLine::caller_line}), -1);
    EXPECT_EQ(errno, E2BIG);
    machine().programs.relayed_start_error = 0;
    machine().programs.relayed_ends_on = 'x';
    machine().programs.end = {ChildEnd::Kind::signalled, 15};
    caller_types("x");
    EXPECT_EQ(spawn_shell("/usr/games/quiz", nullptr, nullptr, SpawnOptions{SpawnLine::caller_line}),
              int16_t(spawn_ended_by_signal | 15));
}

TEST(SpawnForCaller, TheCallerHangingUpEndsTheSessionAndTheProgram) {
    start_session({.remote = true});
    machine().programs.files["/usr/games/quiz"] = runs;
    int releases = 0;
    machine().on_release = [&](int32_t) {
        sim::advance_ticks(1);
        if (++releases == 3) machine().line.carrier = false;
        if (releases > 200) throw std::runtime_error("the relay outlived the caller");
    };
    EXPECT_EQ(
        exit_code_of([] { spawn_shell("/usr/games/quiz", nullptr, nullptr, SpawnOptions{SpawnLine::caller_line}); }),
        errorlevel::carrier_lost);
    ASSERT_EQ(machine().programs.relayed.size(), 1u);
    EXPECT_TRUE(machine().programs.relayed[0].closed);
}

}  // namespace
