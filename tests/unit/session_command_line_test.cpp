// The door's command line: each flag into door_command_line, and every bad form refused with the usage.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "door/base/command_line.hpp"
#include "door/door.hpp"
#include "platform/sim/sim.hpp"

namespace {

// argv as the program gets it, with "scrawl" as the program path.
struct Arguments {
    // The strings own the characters and pointers refers into them. A copied Arguments has
    // pointers that still lead into the strings of the object it was copied from, so that object
    // must outlive the copy.
    std::vector<std::string> texts;
    std::vector<char*> pointers;

    // The program path goes in first, as argv[0], and the flags follow in the order given. The
    // constructor is not explicit, which lets parse() take a braced list or a stored
    // initializer_list directly.
    Arguments(std::initializer_list<const char*> flags) {
        texts.emplace_back("/opt/bbs/doors/scrawl");
        for (const char* flag : flags) texts.emplace_back(flag);
        // Pointers are taken after the last string is in place. A vector that grows moves its
        // strings, and a short string keeps its characters inside itself, so a pointer taken
        // earlier could dangle.
        for (std::string& text : texts) pointers.push_back(text.data());
        // argv[argc] is a null pointer, as main() gets it. It is not counted, because argc() goes
        // by texts: "-N 3" gives three texts and four pointers.
        pointers.push_back(nullptr);
    }
    int argc() const { return int(texts.size()); }
    char** argv() { return pointers.data(); }
};

// Runs the parser and returns the exit code it ended with, or -1 when it returned.
int parse(Arguments arguments) {
    // In the simulation the end of the program arrives as an exception, so the parser can end the
    // "program" many times within one test run and the exit code can be read here.
    try {
        door_parse_command_line(arguments.argc(), arguments.argv());
    } catch (const sim::ProgramEnd& end) {
        return end.exit_code;
    }
    // -1 is none of the exit codes the tests below expect (0, 1 and 2), so a parser that returned
    // cannot be mistaken for one that ended the program.
    return -1;
}

// The same for a door that brings its own version, help text and flags. The tests use the overload
// above for a door without them.
int parse(Arguments arguments, const DoorProgram& program) {
    try {
        door_parse_command_line(arguments.argc(), arguments.argv(), program);
    } catch (const sim::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1;
}

// A door's own flags: what each handler was given, in the order the handlers ran.
std::vector<std::string> door_flags_seen;

// The returned text is a handler's verdict: empty means accepted, anything else is the reason for
// refusing the line. The call is noted first, which lets the tests see when and how often the
// handler ran.
std::string take_reset(std::string_view /*value*/) {
    door_flags_seen.emplace_back("reset");
    return {};
}
std::string take_level(std::string_view value) {
    // Refused before anything is noted, so a bad value leaves no entry in door_flags_seen. The
    // parser puts the flag's name in front of this text: "--level: takes easy or hard, not
    // 'medium'".
    if (value != "easy" && value != "hard") return "takes easy or hard, not '" + std::string(value) + "'";
    door_flags_seen.push_back("level=" + std::string(value));
    return {};
}

// Each entry holds the flag, the text shown for its value, the help text and the handler. A null
// value text marks a flag that takes no value. "-r" is an entry of its own that shares a handler
// with --reset-scores. The table has static lifetime, so it is still there after guess_program()
// has returned.
constexpr DoorFlag guess_flags[] = {
    {"--reset-scores", nullptr, "empty the high-score table and end", take_reset},
    {"--level", "easy|hard", "how wide the range of numbers is", take_level},
    {"-r", nullptr, "the same as --reset-scores", take_reset},
};
// No program name is set here. The usage takes it from argv[0], which is why the same door shows
// up as "scrawl" in one test and as "guess" in another.
DoorProgram guess_program() {
    DoorProgram program;
    program.version = "2.3.1";
    program.help = "Guess the number in ten tries.";
    program.flags = guess_flags;
    return program;
}

// door_flags_seen is a global that outlives a test, so it is emptied along with the simulated
// machine. SetUp runs once per test; a test that loops over cases has to reset for itself inside
// the loop.
class SessionCommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        sim::reset();
        door_flags_seen.clear();
    }
};

// The parses follow one another without a reset. The later expectations therefore also show that a
// new parse starts from the defaults and does not keep what the line before it set.
TEST_F(SessionCommandLine, EachFlagLandsInItsField) {
    EXPECT_EQ(parse({"-D", "/bbs/node3/DOOR.SYS", "-N", "3", "--raw", "--console", "none", "-H", "7"}), -1);
    EXPECT_EQ(door_command_line().dropfile, "/bbs/node3/DOOR.SYS");
    EXPECT_EQ(door_command_line().node, 3);
    EXPECT_EQ(door_command_line().handle, 7);
    EXPECT_TRUE(door_command_line().raw);
    EXPECT_FALSE(door_command_line().use_stdio);
    EXPECT_FALSE(door_command_line().local);
    EXPECT_EQ(door_command_line().console, ConsoleChoice::none);

    // A long flag takes its value after "=", and a short one may have it attached, as in -N0. The
    // handle must be back at -1 and the drop file empty, although the first line set them to 7 and
    // a path.
    EXPECT_EQ(parse({"--stdio", "--console=tty", "-N0"}), -1);
    EXPECT_TRUE(door_command_line().use_stdio);
    EXPECT_EQ(door_command_line().handle, -1);
    EXPECT_EQ(door_command_line().node, 0);
    EXPECT_EQ(door_command_line().console, ConsoleChoice::tty);
    EXPECT_TRUE(door_command_line().dropfile.empty());

    // For a short flag the "=" is a separator too and does not become part of the path. 32767 is
    // the highest node accepted; 32768 is among the bad forms further down.
    EXPECT_EQ(parse({"--device=/dev/ttyUSB0", "-D=/bbs/node1", "-N", "32767"}), -1);
    EXPECT_EQ(door_command_line().device, "/dev/ttyUSB0");
    EXPECT_EQ(door_command_line().dropfile, "/bbs/node1");
    EXPECT_EQ(door_command_line().node, 32767);
    // Naming a serial device does not by itself turn on uart; that takes the flag of its own in
    // the next line.
    EXPECT_FALSE(door_command_line().uart);

    EXPECT_EQ(parse({"--uart", "--device", "/dev/ttyS1"}), -1);
    EXPECT_TRUE(door_command_line().uart);

    EXPECT_EQ(parse({"-L", "-N", "2"}), -1);
    EXPECT_TRUE(door_command_line().local);
    EXPECT_EQ(door_command_line().node, 2);

    // The pairs need one common type for the braced list. std::pair's deduction turns the
    // literals, which differ in length, into const char*.
    for (const auto& [value, choice] :
         {std::pair{"cp437", CharsetChoice::cp437}, std::pair{"utf8", CharsetChoice::utf8},
          std::pair{"auto", CharsetChoice::automatic}}) {
        door_command_line().charset = CharsetChoice::automatic;
        EXPECT_EQ(parse({"--stdio", "--charset", value}), -1) << value;
        EXPECT_EQ(door_command_line().charset, choice) << value;
    }
    EXPECT_EQ(parse({"--charset=utf8"}), -1);
    EXPECT_EQ(door_command_line().charset, CharsetChoice::utf8);

    // Descriptor 0 counts as a line choice like any other. A check that took a zero handle for
    // "not given" would let this line through.
    EXPECT_EQ(parse({"-H0", "--device", "/dev/null"}), command_line_refused) << "two line choices";
}

TEST_F(SessionCommandLine, ConsoleSocketNamesItsPath) {
    // What follows "socket:" is the path as it stands, spaces included. The second parse shows
    // that a relative path is kept as written and not made absolute.
    EXPECT_EQ(parse({"--console", "socket:/run/bbs/node 3.sock", "-N", "3"}), -1);
    EXPECT_EQ(door_command_line().console, ConsoleChoice::socket);
    EXPECT_EQ(door_command_line().console_socket, "/run/bbs/node 3.sock");
    EXPECT_EQ(parse({"--console=socket:relative.sock"}), -1);
    EXPECT_EQ(door_command_line().console_socket, "relative.sock");
}

TEST_F(SessionCommandLine, AttachTakesAnOptionalTargetAndEndsWithTheWatchersExitCode) {
    struct Case {
        std::initializer_list<const char*> flags;
        const char* target;
    };
    // The lists are initialised in place by braces, which keeps their backing arrays alive as long
    // as cases. Lists copied in from elsewhere would refer to arrays with a lifetime of their own.
    const Case cases[] = {
        {{"--attach"}, ""},
        {{"--attach", "3"}, "3"},
        {{"--attach=/run/user/1000/portcullis/scrawl-node3.sock"}, "/run/user/1000/portcullis/scrawl-node3.sock"},
        {{"--attach", "-N", "3"}, ""},  // a flag after it is no target
    };
    for (const Case& test : cases) {
        // The machine collects attach targets, and the check below wants exactly one entry, so the
        // target of the pass before has to go first.
        sim::reset();
        EXPECT_EQ(parse(test.flags), 1) << test.target;  // the simulated machine has nothing to watch
        // Without a target the watcher is still called once, with an empty string. In the last
        // case "-N" must not be swallowed as the target.
        EXPECT_EQ(sim::machine().console_attach_targets, std::vector<std::string>{test.target});
        EXPECT_TRUE(sim::machine().consoles_served.empty());
    }
    sim::reset();
    // Finding nothing to list is a normal result, with exit code 0 and a line on standard output,
    // while attaching to nothing ended with 1 above.
    EXPECT_EQ(parse({"--nodes"}), 0);
    EXPECT_EQ(sim::machine().stdout_text, "No node serves its console.\n");
}

TEST_F(SessionCommandLine, UserAndAllGoWithTheWatchersFlagsInAnyOrder) {
    // --user comes before the --attach it belongs to. Whether the two fit together can therefore
    // be judged only once the whole line has been read.
    EXPECT_EQ(parse({"--user", "bbs", "--attach", "3"}), 1);
    EXPECT_EQ(sim::machine().console_attach_targets, std::vector<std::string>{"3"});
    EXPECT_EQ(sim::machine().console_attach_users, std::vector<std::string>{"bbs"});
    sim::reset();
    EXPECT_EQ(parse({"--nodes", "--all"}), 0);
    EXPECT_EQ(sim::machine().console_listings, std::vector<bool>{true});
    sim::reset();
    EXPECT_EQ(parse({"--nodes"}), 0);
    EXPECT_EQ(sim::machine().console_listings, std::vector<bool>{false});

    // --user needs --attach and --all needs --nodes. The list has each flag alone, then each with
    // the other's partner, and at the end an empty user name.
    const std::initializer_list<const char*> refused[] = {{"--user", "bbs"},
                                                          {"--all"},
                                                          {"--nodes", "--user", "bbs"},
                                                          {"--attach", "3", "--all"},
                                                          {"--attach", "--user="}};
    for (const auto& flags : refused) {
        sim::reset();
        EXPECT_EQ(parse(flags), command_line_refused) << *flags.begin();
        // The refusal has to come before the watcher or the listing starts, so neither may have
        // left a trace on the machine.
        EXPECT_TRUE(sim::machine().console_attach_targets.empty());
        EXPECT_TRUE(sim::machine().console_listings.empty());
    }
}

TEST_F(SessionCommandLine, ConnectBackLogAndTheHandlesOfALocalLogon) {
    struct ConnectCase {
        const char* value;
        const char* host;
        int port;
    };
    // A bare port leaves the host empty. An IPv6 host needs brackets, because its own colons would
    // hide where the port starts, and the brackets are stripped: "[::1]:65535" gives host "::1"
    // and port 65535. Ports 1 and 65535 are the two ends of the range.
    for (const ConnectCase& c :
         {ConnectCase{"5000", "", 5000}, ConnectCase{"127.0.0.1:2323", "127.0.0.1", 2323},
          ConnectCase{"localhost:1", "localhost", 1}, ConnectCase{"[::1]:65535", "::1", 65535}}) {
        EXPECT_EQ(parse({"--connect", c.value, "--log=/var/log/scrawl.log"}), -1) << c.value;
        EXPECT_EQ(door_command_line().connect_host, c.host) << c.value;
        EXPECT_EQ(door_command_line().connect_port, c.port) << c.value;
        EXPECT_FALSE(door_command_line().telnet);
        EXPECT_EQ(door_command_line().log_file, "/var/log/scrawl.log");
    }
    EXPECT_EQ(parse({"--connect=2000", "--telnet"}), -1);
    EXPECT_TRUE(door_command_line().telnet);
    EXPECT_EQ(door_command_line().connect_port, 2000);

    // What BBSes write into a door's command line for the socket of a sysop's own logon.
    for (const char* none : {"-1", "4294967295", "2147483648"}) {
        // 4294967295 is -1 written as an unsigned 32-bit number, and 2147483648 is the first value
        // too large for a signed one. Both are taken as "no socket" and stored as -1, while
        // 4294967296 no longer fits 32 bits and is refused.
        EXPECT_EQ(parse({"-H", none}), -1) << none;
        // The handle is -1 here just as it is without -H, so handle_given is what tells "the BBS
        // said there is no socket" from "nothing was said".
        EXPECT_TRUE(door_command_line().handle_given) << none;
        EXPECT_EQ(door_command_line().handle, -1) << none;
    }
    // The largest positive 32-bit value is still an ordinary handle, one below the first that
    // means none.
    EXPECT_EQ(parse({"-H", "2147483647"}), -1);
    EXPECT_EQ(door_command_line().handle, 2147483647);
}

TEST_F(SessionCommandLine, NoFlagsLeavesEverythingToTheDropFile) {
    EXPECT_EQ(parse({}), -1);
    // -1 stands for "not given" in node and handle, since 0 is a valid value for both.
    EXPECT_EQ(door_command_line().node, -1);
    EXPECT_EQ(door_command_line().handle, -1);
    EXPECT_EQ(door_command_line().console, ConsoleChoice::automatic);
    EXPECT_EQ(door_command_line().charset, CharsetChoice::automatic);
    EXPECT_TRUE(sim::machine().stdout_text.empty());
    EXPECT_TRUE(sim::machine().stderr_text.empty());
}

struct BadForm {
    std::initializer_list<const char*> flags;
    const char* reason;  // the first line on standard error
};

TEST_F(SessionCommandLine, BadFormsPrintReasonAndUsageAndEndWithTheUsageStatus) {
    // Several forms sit right at a limit: node 32768, ports 0 and 65536, and handle 4294967296. In
    // "-N -1" and "-H -3" the word after the flag is taken as its value although it begins with a
    // dash, so the reason speaks of a bad number and not of an unknown flag. Numbers must fill the
    // whole value: "3x" and " 3" are refused.
    const BadForm cases[] = {
        {{"-x"}, "scrawl: unknown flag '-x'"},
        {{"--verbose"}, "scrawl: unknown flag '--verbose'"},
        {{"-Lx"}, "scrawl: unknown flag '-Lx'"},
        {{"DOOR.SYS"}, "scrawl: unexpected argument 'DOOR.SYS'"},
        {{"-D"}, "scrawl: -D needs a value"},
        {{"-N", "3", "-H"}, "scrawl: -H needs a value"},
        {{"-D", ""}, "scrawl: -D needs a path"},
        {{"--device="}, "scrawl: --device needs a path"},
        {{"-N", "abc"}, "scrawl: -N needs a node number from 0 to 32767, not 'abc'"},
        {{"-N", "32768"}, "scrawl: -N needs a node number from 0 to 32767, not '32768'"},
        {{"-N", "-1"}, "scrawl: -N needs a node number from 0 to 32767, not '-1'"},
        {{"-N", "3x"}, "scrawl: -N needs a node number from 0 to 32767, not '3x'"},
        {{"-N", " 3"}, "scrawl: -N needs a node number from 0 to 32767, not ' 3'"},
        {{"-H", "99999999999"}, "scrawl: -H needs a descriptor number, not '99999999999'"},
        {{"-H", "-3"}, "scrawl: -H needs a descriptor number, not '-3'"},
        {{"--console", "vga"}, "scrawl: --console takes tty, socket:PATH or none, not 'vga'"},
        {{"--console", "socket:"}, "scrawl: --console takes tty, socket:PATH or none, not 'socket:'"},
        {{"--nodes=3"}, "scrawl: --nodes takes no value"},
        {{"-H", "4294967296"}, "scrawl: -H needs a descriptor number, not '4294967296'"},
        {{"--connect", "host:"}, "scrawl: --connect needs [HOST:]PORT with a port from 1 to 65535, not 'host:'"},
        {{"--connect", "0"}, "scrawl: --connect needs [HOST:]PORT with a port from 1 to 65535, not '0'"},
        {{"--connect", "65536"}, "scrawl: --connect needs [HOST:]PORT with a port from 1 to 65535, not '65536'"},
        {{"--connect", "::1:80"}, "scrawl: --connect needs [HOST:]PORT with a port from 1 to 65535, not '::1:80'"},
        {{"--connect", "[::1]"}, "scrawl: --connect needs [HOST:]PORT with a port from 1 to 65535, not '[::1]'"},
        {{"--connect", "2000", "-H", "3"}, "scrawl: choose one of -H, --stdio, --device and --connect"},
        {{"--raw", "--telnet"}, "scrawl: choose one of --raw and --telnet"},
        {{"--log", ""}, "scrawl: --log needs a file"},
        {{"--console"}, "scrawl: --console needs a value"},
        {{"--charset", "latin1"}, "scrawl: --charset takes cp437, utf8 or auto, not 'latin1'"},
        {{"--charset", "UTF8"}, "scrawl: --charset takes cp437, utf8 or auto, not 'UTF8'"},
        {{"--charset"}, "scrawl: --charset needs a value"},
        {{"--stdio=yes"}, "scrawl: --stdio takes no value"},
        {{"-H", "5", "--stdio"}, "scrawl: choose one of -H, --stdio, --device and --connect"},
        {{"--stdio", "--device", "/dev/ttyS1"}, "scrawl: choose one of -H, --stdio, --device and --connect"},
        {{"-L", "--stdio"}, "scrawl: -L is a session without a line; drop -H, --stdio, --device and --connect"},
        {{"-L", "-D", "/bbs"}, "scrawl: -L needs no drop file; drop -D"},
        {{"--uart", "--stdio"}, "scrawl: --uart drives a serial device; drop --stdio"},
        {{"-L", "--uart"}, "scrawl: -L is a session without a line; drop --uart"},
        {{"--uart=1"}, "scrawl: --uart takes no value"},
    };
    for (const BadForm& bad : cases) {
        // A usage error whatever the door's critical errorlevel: the BBS must not take it for a
        // session that ended well.
        for (uint8_t errorlevel : {uint8_t(0), uint8_t(9)}) {
            sim::reset();
            // Starts from the defaults, so the checks at the end of the pass see what this command
            // line did and not what an earlier one left.
            door_command_line() = CommandLine{};
            door_control.critical_errorlevel = errorlevel;
            EXPECT_EQ(parse(bad.flags), 2) << bad.reason;
            const std::string& errors = sim::machine().stderr_text;
            // The reason is the first line and the usage heading must follow directly, with
            // nothing between them.
            const std::string expected_start = std::string(bad.reason) + "\nUsage: scrawl [options]\n";
            EXPECT_EQ(errors.substr(0, expected_start.size()), expected_start);
            EXPECT_NE(errors.find("  -D PATH"), std::string::npos) << bad.reason;
            EXPECT_TRUE(sim::machine().stdout_text.empty()) << bad.reason;
            // Eight characters are the length of "scrawl: ", which standard error shows and the
            // log does not. "scrawl: unknown flag '-x'" is logged as "node 0: command line
            // refused: unknown flag '-x'". The node is 0 even for "-N 3 -H", because a refused
            // line does not set the node.
            const std::string logged = "node 0: command line refused: " + std::string(bad.reason).substr(8);
            EXPECT_EQ(sim::machine().log_lines, std::vector<std::string>{logged});
            // A refused command line leaves nothing half taken.
            EXPECT_EQ(door_command_line().node, -1) << bad.reason;
            EXPECT_EQ(door_command_line().handle, -1) << bad.reason;
            EXPECT_FALSE(door_command_line().use_stdio) << bad.reason;
        }
    }
}

TEST_F(SessionCommandLine, HelpListsEveryFlagOnStandardOutputAndEndsWithZero) {
    for (const char* flag : {"-h", "--help"}) {
        sim::reset();
        door_control.critical_errorlevel = 9;
        // --help ends the program with 0 although an unknown flag follows it, and the critical
        // errorlevel of 9 set above has no say in it.
        EXPECT_EQ(parse({"-N", "2", flag, "--bogus"}), 0) << flag;
        const std::string& text = sim::machine().stdout_text;
        // rfind with position 0 can match only at the very start, so this checks how the text
        // begins without searching the rest.
        EXPECT_EQ(text.rfind("Usage: scrawl [options]\n", 0), 0u) << text;
        for (const char* listed :
             {"-D PATH", "-N NODE", "-H FD", "--stdio", "--device PATH", "--raw", "-L",
              "--console tty|socket:PATH|none", "--attach [NODE|PATH]", "--nodes", "--charset cp437|utf8|auto",
              "-h, --help", "--version", "--connect [HOST:]PORT", "--telnet", "--log FILE"})
            EXPECT_NE(text.find(listed), std::string::npos) << listed;
        EXPECT_TRUE(sim::machine().stderr_text.empty());
    }
}

TEST_F(SessionCommandLine, VersionNamesProgramAndRuntime) {
    door_control.critical_errorlevel = 9;
    EXPECT_EQ(parse({"--version"}), 0);
    // The version is joined to its neighbours by the preprocessor's string concatenation, which
    // works only while PORTCULLIS_VERSION is a string literal.
    EXPECT_EQ(sim::machine().stdout_text, "scrawl (Portcullis) " PORTCULLIS_VERSION "\n");
    EXPECT_TRUE(sim::machine().stderr_text.empty());
}

}  // namespace

namespace {

TEST_F(SessionCommandLine, DoorFlagsReachTheirHandlersBesideTheRuntimesFlags) {
    // Flags of the door and of the runtime may be mixed freely. Handlers run in the order of the
    // command line, and a repeated flag runs its handler again: --level is given twice, once per
    // value form, and both values arrive.
    EXPECT_EQ(parse({"-N", "4", "--reset-scores", "--level", "hard", "--stdio", "--level=easy", "-r"}, guess_program()),
              -1);
    EXPECT_EQ(door_flags_seen, (std::vector<std::string>{"reset", "level=hard", "level=easy", "reset"}));
    EXPECT_EQ(door_command_line().node, 4);
    EXPECT_TRUE(door_command_line().use_stdio);
    EXPECT_TRUE(sim::machine().stderr_text.empty());
}

TEST_F(SessionCommandLine, DoorFlagsRefusedWithTheDoorsUsageAndNoHandlerRunBeforeTheLineIsWhole) {
    struct Case {
        std::initializer_list<const char*> flags;
        const char* reason;
    };
    // Nearly every line starts with a good --reset-scores, whose handler would leave a trace if it
    // ran too early. The last one has flags that are valid one by one and is refused for their
    // combination, so handlers have to wait for that check as well.
    const Case cases[] = {
        {{"--reset-scores", "--bogus"}, "guess: unknown flag '--bogus'"},
        {{"--reset-scores", "-rx"}, "guess: unknown flag '-rx'"},
        {{"--reset-scores=now"}, "guess: --reset-scores takes no value"},
        {{"--level"}, "guess: --level needs a value"},
        {{"--reset-scores", "--level", "medium"}, "guess: --level: takes easy or hard, not 'medium'"},
        {{"--reset-scores", "-L", "--stdio"},
         "guess: -L is a session without a line; drop -H, --stdio, --device and --connect"},
    };
    for (const Case& test : cases) {
        sim::reset();
        // SetUp cleared this once for the whole test; here it is needed again for each case.
        door_flags_seen.clear();
        Arguments arguments(test.flags);
        arguments.texts[0] = "/bbs/doors/guess";
        // Assigning a new text can move the string's characters to another buffer, so the pointer
        // for argv[0] has to be taken again.
        arguments.pointers[0] = arguments.texts[0].data();
        // The argument is passed as a copy whose pointers lead into the strings of this local
        // object, which lives until the end of the pass.
        EXPECT_EQ(parse(arguments, guess_program()), command_line_refused) << test.reason;
        const std::string& errors = sim::machine().stderr_text;
        EXPECT_EQ(errors.substr(0, errors.find('\n')), test.reason);
        EXPECT_NE(errors.find("\nUsage: guess [options]\nGuess the number"), std::string::npos) << errors;
        EXPECT_NE(errors.find("  --level easy|hard    how wide"), std::string::npos) << errors;
        EXPECT_TRUE(sim::machine().stdout_text.empty());
        // A handler that refused ran; none ran for a line refused as a whole.
        const bool handler_refused = std::string_view(test.reason).find("--level:") != std::string_view::npos;
        // "--level:" with the colon appears only where a handler gave the reason; "--level needs a
        // value" comes from the parser and has none. For "--reset-scores --level medium" the line
        // as a whole was sound, so reset ran before take_level refused, and one entry remains.
        EXPECT_EQ(door_flags_seen, handler_refused ? std::vector<std::string>{"reset"} : std::vector<std::string>{})
            << test.reason;
    }
}

TEST_F(SessionCommandLine, DoorFlagThatIsNoFlagOrTheRuntimesOwnIsRefused) {
    // The first two names belong to the runtime. The others are no usable flags: no leading dash,
    // dashes without a name, or an "=" inside, which would be read as the start of a value.
    for (const char* name : {"--log", "-N", "reset", "---", "--a=b", "-"}) {
        sim::reset();
        const DoorFlag flags[] = {{name, nullptr, "mine", take_reset}};
        DoorProgram program;
        program.flags = flags;
        // The command line is good and does not mention the door's flag. The refusal therefore
        // comes from checking the door's table itself, which happens whether or not the flag is
        // used.
        EXPECT_EQ(parse({"-L"}, program), command_line_refused) << name;
        EXPECT_NE(sim::machine().stderr_text.find(std::string("the door's flag")), std::string::npos) << name;
        EXPECT_TRUE(door_flags_seen.empty());
    }
}

TEST_F(SessionCommandLine, DoorHelpAndFlagsComeBeforeTheRuntimesOptions) {
    EXPECT_EQ(parse({"--help", "--bogus"}, guess_program()), 0);
    const std::string& text = sim::machine().stdout_text;
    const std::vector<std::string> in_order = {"Usage: scrawl [options]\nGuess the number in ten tries.\n",
                                               "Options of scrawl:\n",
                                               "  --reset-scores       empty the high-score table and end\n",
                                               "  --level easy|hard    how wide",
                                               "  -r                   the same as --reset-scores\n",
                                               "Options of the runtime:\n",
                                               "  -D PATH",
                                               "  --version"};
    size_t at = 0;
    for (const std::string& part : in_order) {
        // The search resumes behind the part found last, so the parts must appear in this order
        // and not merely somewhere in the text.
        const size_t found = text.find(part, at);
        // This must stop the test. Going on with npos would wrap the sum below round to a small
        // position, and the parts after it would be searched from near the start again.
        ASSERT_NE(found, std::string::npos) << part << " after " << at << " in\n" << text;
        at = found + part.size();
    }
    EXPECT_TRUE(door_flags_seen.empty());
}

TEST_F(SessionCommandLine, DoorVersionNamesTheDoorsVersionAndTheRuntimes) {
    EXPECT_EQ(parse({"--version"}, guess_program()), 0);
    EXPECT_EQ(sim::machine().stdout_text, "scrawl 2.3.1 (Portcullis " PORTCULLIS_VERSION ")\n");
    sim::reset();
    // A DoorProgram without a version prints the same line as a door that passes no program at
    // all; the brackets then hold the runtime's name alone.
    EXPECT_EQ(parse({"--version"}, DoorProgram{}), 0);
    EXPECT_EQ(sim::machine().stdout_text, "scrawl (Portcullis) " PORTCULLIS_VERSION "\n");
}

}  // namespace
