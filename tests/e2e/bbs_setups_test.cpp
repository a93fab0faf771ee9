// The door started exactly as each BBS of docs/bbs/ starts it: the drop file as that BBS writes it (name,
// case, line ends, local markers), the descriptors, the working directory, the command line with its
// placeholders filled, and on hang-up SIGHUP, then SIGTERM, then SIGKILL five seconds apart. A caller
// plays through to a saved entry each time. Where a page gives the set-up and the command line, they are
// read from the page itself and run under a root of the test's own, where the program lies where the
// package puts it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

using namespace std::chrono_literals;

namespace e2e {
namespace {

constexpr Milliseconds bbs_signal_interval{5000};

// What a BBS does when the caller hangs up: SIGHUP, then SIGTERM five seconds later, then SIGKILL. The
// number of signals the door needed (0 when it had ended already on the lost line), or 3 for SIGKILL.
struct BbsHangUp {
    int signals_needed = 0;
    std::optional<ExitStatus> status;
};

BbsHangUp hang_up_as_a_bbs_does(Door& door) {
    BbsHangUp result;
    for (int signal_number : {SIGHUP, SIGTERM, SIGKILL}) {
        if (door.exit_status()) break;
        door.send_signal(signal_number);
        ++result.signals_needed;
        door.wait_exit(bbs_signal_interval);
    }
    result.status = door.exit_status();
    return result;
}

// Whether the BBS's child is the door itself or a shell that runs it.
enum class Child { door, shell };

// The caller adds an entry, then hangs up; the BBS ends the door. It must end by itself at the first
// signal at the latest, with the entry saved and no lock left. A shell between the BBS and the door dies
// of the hang-up itself; the door, which gets the same hang-up from its terminal, must then still save
// and remove its lock by itself.
::testing::AssertionResult visit_saves_an_entry(Door& door, const std::string& message, Child child = Child::door,
                                                std::filesystem::path wall = {}) {
    if (wall.empty()) wall = door.directory();
    if (!wait_for_wall_on_yes(door)) return ::testing::AssertionFailure() << "no wall\n" << door.caller.dump();
    if (auto added = add_entry(door, message); !added) return added;
    door.caller_hang_up();
    const BbsHangUp ended = hang_up_as_a_bbs_does(door);
    if (!ended.status) return ::testing::AssertionFailure() << "the door did not end";
    if (child == Child::shell) {
        const bool saved = door.pump_until(
            [&] {
                return !std::filesystem::exists(wall / "scrawl.who") &&
                       read_file(wall / "scrawl.dat").find(message) != std::string::npos;
            },
            bbs_signal_interval);
        if (!saved) return ::testing::AssertionFailure() << "the door under the shell did not save and unlock";
        return ::testing::AssertionSuccess();
    }
    if (!ended.status->exited)
        return ::testing::AssertionFailure() << "the door was killed: " << ended.status->describe();
    if (ended.signals_needed > 1)
        return ::testing::AssertionFailure() << "the door needed " << ended.signals_needed << " signals";
    if (ended.status->code != 1)
        return ::testing::AssertionFailure() << "ended with " << ended.status->describe() << ", not carrier loss (1)";
    if (std::filesystem::exists(wall / "scrawl.who")) return ::testing::AssertionFailure() << "the lock is still there";
    const std::string saved = read_file(wall / "scrawl.dat");
    if (saved.find(message) == std::string::npos)
        return ::testing::AssertionFailure() << "the entry is not in " << wall / "scrawl.dat"
                                             << ":\n"
                                             << saved;
    return ::testing::AssertionSuccess();
}

// DOOR32.SYS as a BBS writes it: comm type, handle, speed, BBS name, record, name, alias, security,
// minutes, emulation, node; each line with the given end.
std::string door32(int comm_type, const std::string& handle, const std::string& minutes, const std::string& bbs,
                   const std::vector<std::string>& line_ends) {
    const std::vector<std::string> lines = {
        std::to_string(comm_type), handle, "38400", bbs, "7", "John Doe", "Johnny", "100", minutes, "1", "1"};
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + line_ends[i % line_ends.size()];
    return text;
}

std::filesystem::path node_directory(const Door& door, const std::string& name) {
    std::filesystem::path path = door.directory() / name;
    std::filesystem::create_directories(path);
    return path;
}

// A page of docs/bbs/ as a sysop reads it.
class Page {
  public:
    explicit Page(std::string_view name) : text(read_file(std::filesystem::path(SOURCE_DIR) / "docs/bbs" / name)) {}
    // The shell block that follows the page's set-up marker, without the indentation of a list item.
    std::string setup() const {
        const size_t marker = text.find("<!-- setup -->");
        if (marker == std::string::npos) return {};
        const size_t open = text.find("```sh\n", marker);
        const size_t indent = open - text.rfind('\n', open) - 1;
        const size_t close = text.find("```", open + 6);
        std::string block;
        std::string_view rest = std::string_view(text).substr(open + 6, close - open - 6);
        while (!rest.empty()) {
            const size_t feed = rest.find('\n');
            std::string_view line = rest.substr(0, feed == std::string_view::npos ? rest.size() : feed + 1);
            rest.remove_prefix(line.size());
            line.remove_prefix(std::min(indent, line.find_first_not_of(' ')));
            block += line;
        }
        return block;
    }
    // The first code of the table row that begins with the label.
    std::string cell(std::string_view label) const {
        const size_t row = text.find("| " + std::string(label) + " |");
        if (row == std::string::npos) return {};
        const size_t open = text.find('`', row + label.size() + 4);
        return text.substr(open + 1, text.find('`', open + 1) - open - 1);
    }
    // The first code that begins with the prefix.
    std::string code_starting(std::string_view prefix) const {
        const size_t open = text.find("`" + std::string(prefix));
        if (open == std::string::npos) return {};
        return text.substr(open + 1, text.find('`', open + 1) - open - 1);
    }

  private:
    std::string text;
};

// A root of the test's own with the package's files where the package puts them: the program as
// usr/bin/scrawl, the sample colours as usr/share/scrawl/scrawl.cfg. The pages' absolute paths are
// taken to lie under it, and their owner "bbs" is the test's user.
class PackageRoot {
  public:
    explicit PackageRoot(const Door& door) : root(door.directory() / "root") {
        std::filesystem::create_directories(root / "usr/bin");
        std::filesystem::create_directories(root / "usr/share/scrawl");
        std::filesystem::create_symlink(SCRAWL_BINARY, root / "usr/bin/scrawl");
        std::filesystem::copy_file(std::filesystem::path(SOURCE_DIR) / "app/scrawl.cfg",
                                   root / "usr/share/scrawl/scrawl.cfg");
    }
    // Every absolute path of a snippet moved under the root (the interpreter line is no path of the page's).
    std::string rooted(const std::string& snippet) const {
        std::string text = std::regex_replace(snippet, std::regex("(^|[\\s'\"=])/"), "$1" + root.string() + "/");
        const std::string owner = "-o " + std::to_string(::getuid()) + " -g " + std::to_string(::getgid());
        return std::regex_replace(text, std::regex("-o bbs -g bbs"), owner);
    }
    std::filesystem::path operator/(std::string_view path) const { return root / std::string(path).substr(1); }
    // Runs the page's set-up; the reason when it fails.
    ::testing::AssertionResult run_setup(const Page& page) const {
        const std::string block = page.setup();
        if (block.empty()) return ::testing::AssertionFailure() << "the page has no set-up block";
        const std::filesystem::path script = root.parent_path() / "setup.sh";
        write_file(script, rooted(block));
        const int status = std::system(("/bin/sh -e " + script.string()).c_str());
        if (status != 0) return ::testing::AssertionFailure() << "the set-up ended with " << status << ":\n" << block;
        return ::testing::AssertionSuccess();
    }

  private:
    std::filesystem::path root;
};

// A command line of a page with its placeholders filled, split into words.
std::vector<std::string> command_words(std::string line, const std::vector<std::pair<std::string, std::string>>& fill) {
    for (const auto& [placeholder, value] : fill)
        for (size_t at = line.find(placeholder); at != std::string::npos;
             at = line.find(placeholder, at + value.size()))
            line.replace(at, placeholder.size(), value);
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    return words;
}

// The door's files are in the door's directory and nowhere in the directory the BBS runs in.
::testing::AssertionResult files_only_in_the_door_directory(const std::filesystem::path& door_directory,
                                                            const std::filesystem::path& bbs_directory) {
    if (!std::filesystem::exists(door_directory / "scrawl.cfg"))
        return ::testing::AssertionFailure() << "the set-up left no scrawl.cfg in " << door_directory;
    for (const char* name : {"scrawl.dat", "scrawl.who"})
        if (std::filesystem::exists(bbs_directory / name))
            return ::testing::AssertionFailure() << name << " was written into the BBS's directory " << bbs_directory;
    return ::testing::AssertionSuccess();
}

// Synchronet, socket I/O: a native program whose standard input and output are /dev/null, the socket
// handed over as %h, standard error kept for the BBS's log; DOOR32.SYS in the node's directory (%n),
// lower-case name, LF line ends; the door's start-up directory is the one the page's set-up made.
TEST(E2eBbs, SynchronetSocketIo) {
    Door door;
    const Page page("synchronet.md");
    const PackageRoot root(door);
    ASSERT_TRUE(root.run_setup(page));
    const auto node = node_directory(door, "node1");
    DoorOptions options;
    options.caller = CallerLine::telnet;
    options.sysop_pty = false;
    options.handle = 5;
    options.add_line_flag = false;
    write_file(node / "door32.sys", door32(2, "5", "60", "Synchronet BBS 3.19", {"\n"}));
    std::vector<std::string> words = command_words(root.rooted(page.cell("Command Line (socket I/O)")),
                                                   {{"%#", "1"}, {"%n", node.string() + "/"}, {"%h", "5"}});
    ASSERT_FALSE(words.empty());
    options.program = words.front();
    options.arguments.assign(words.begin() + 1, words.end());
    options.directory = root.rooted(page.cell("Start-up Directory"));
    options.environment = {{"SBBSNODE", node.string() + "/"}, {"SBBSNNUM", "1"}};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "hello from a Synchronet node", Child::door, options.directory));
    EXPECT_EQ(stderr_without_log_lines(door.stderr_text), "");
    EXPECT_TRUE(files_only_in_the_door_directory(options.directory, door.directory()));
}

// Synchronet, standard I/O: the door on a pty the BBS relays; DOOR32.SYS says comm type 0 with handle -1
// although a caller is on the line.
TEST(E2eBbs, SynchronetStandardIo) {
    Door door;
    const Page page("synchronet.md");
    const PackageRoot root(door);
    ASSERT_TRUE(root.run_setup(page));
    const auto node = node_directory(door, "node2");
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    options.add_line_flag = false;
    write_file(node / "door32.sys", door32(0, "-1", "60", "Synchronet BBS 3.19", {"\n"}));
    std::vector<std::string> words = command_words(root.rooted(page.cell("Command Line (standard I/O)")),
                                                   {{"%#", "2"}, {"%n", node.string() + "/"}});
    ASSERT_FALSE(words.empty());
    options.program = words.front();
    options.arguments.assign(words.begin() + 1, words.end());
    options.directory = root.rooted(page.cell("Start-up Directory"));
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "relayed through the BBS's pty", Child::door, options.directory));
    EXPECT_TRUE(files_only_in_the_door_directory(options.directory, door.directory()));
}

// Mystic on Linux: every door through /bin/sh with standard I/O redirected, from Mystic's own directory;
// -D %Pdoor32.sys with the node's temporary directory; the file names a socket handle the door does not
// have, and the terminal on standard input is the caller's line. The page's wrapper starts the door in
// the directory the page's set-up made.
TEST(E2eBbs, MysticThroughTheShell) {
    Door door;
    const Page page("mystic.md");
    const PackageRoot root(door);
    ASSERT_TRUE(root.run_setup(page));
    const auto temp = node_directory(door, "root/mystic/temp1");
    write_file(temp / "door32.sys", door32(2, "9", "60", "Mystic BBS 1.12", {"\n"}));
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    options.add_line_flag = false;
    options.program = "/bin/sh";
    // The Data field, %P ending in a slash.
    const std::string data = root.rooted(page.cell("Data"));
    ASSERT_FALSE(data.empty());
    const std::vector<std::string> words = command_words(data, {{"%P", temp.string() + "/"}, {"%N", "1"}});
    std::string command;
    for (const std::string& word : words) command += (command.empty() ? "" : " ") + word;
    options.arguments = {"-c", command};
    options.directory = root / "/mystic";
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "from a Mystic caller", Child::shell, root / "/mystic/doors/scrawl"));
    EXPECT_TRUE(files_only_in_the_door_directory(root / "/mystic/doors/scrawl", options.directory));
}

// ENiGMA½ writes DOOR32.SYS as it does for every door, whatever its io setting: lower-case door32.sys in
// <paths.dropFiles>/node<N>/, CRLF line ends, comm type 2 (telnet) with handle -1. The door is started
// with the page's arguments, {dropFilePath} filled in and --log, and must name that file in its log.
std::filesystem::path enigma_drop_file(Door& door, int node) {
    const auto drop = node_directory(door, "drop/node" + std::to_string(node));
    write_file(drop / "door32.sys", door32(2, "-1", "60", "ENiGMA 1/2 BBS", {"\r\n"}));
    return drop / "door32.sys";
}

::testing::AssertionResult log_names(const Door& door, const std::filesystem::path& drop_file) {
    const std::string log = read_file(door.file("scrawl.log"));
    // The path ends the line or the field: "drop file PATH" then a comma or the line end.
    const std::string named = "drop file " + drop_file.string();
    for (size_t at = log.find(named); at != std::string::npos; at = log.find(named, at + 1)) {
        const size_t after = at + named.size();
        if (after == log.size() || log[after] == ',' || log[after] == '\n') return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the log does not name " << drop_file << ":\n" << log;
}

// ENiGMA½, io: socket: the BBS listens on {srvPort} and the door connects back for raw bytes; the door
// still runs on a pty that nobody reads; cwd is the door's directory.
TEST(E2eBbs, EnigmaSocketConnectBack) {
    Door door;
    const auto drop_file = enigma_drop_file(door, 3);
    DoorOptions options;
    options.caller = CallerLine::connect_back;
    options.read_console = false;
    // args: [ "-N", "{node}", "-D", "{dropFilePath}", "--connect", "{srvPort}", "--log", ... ]; the
    // harness adds --connect with the port it listens on.
    options.arguments = {"-N", "3", "-D", drop_file.string(), "--log", door.file("scrawl.log").string()};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "connected back to ENiGMA"));
    EXPECT_TRUE(log_names(door, drop_file));
}

// ENiGMA½, io: stdio (the default): the door on a pty the BBS relays.
TEST(E2eBbs, EnigmaStandardIo) {
    Door door;
    const auto drop_file = enigma_drop_file(door, 4);
    DoorOptions options;
    options.caller = CallerLine::stdio_pty;
    options.add_line_flag = false;
    options.arguments = {"-N", "4", "-D", drop_file.string(), "--stdio", "--log", door.file("scrawl.log").string()};
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "stdio on ENiGMA"));
    EXPECT_TRUE(log_names(door, drop_file));
}

// The WWIV chain of the page with its parameters filled: the wrapper the page's set-up made, run from
// WWIV's own directory.
DoorOptions wwiv_chain(const Page& page, const PackageRoot& root, const std::filesystem::path& drop_file,
                       const std::string& handle) {
    DoorOptions options;
    const std::vector<std::string> words = command_words(root.rooted(page.cell("Filename (the command line)")),
                                                         {{"%N", "1"}, {"%E", drop_file.string()}, {"%H", handle}});
    if (!words.empty()) {
        options.program = words.front();
        options.arguments.assign(words.begin() + 1, words.end());
    }
    options.directory = root / "/wwiv";
    return options;
}

// WWIV on Linux: the socket as %H, DOOR32.SYS (%E) with comm type 0 even for a remote caller and the
// socket's descriptor on line 2, minutes × 60 on line 9, a lower-case name and mixed line ends.
TEST(E2eBbs, WwivSocket) {
    Door door;
    const Page page("wwiv.md");
    const PackageRoot root(door);
    ASSERT_TRUE(root.run_setup(page));
    const auto temp = node_directory(door, "root/wwiv/e/1/temp");
    write_file(temp / "door32.sys", door32(0, "4", "3600", "WWIV 5.7", {"\r\n", "\n"}));
    DoorOptions options = wwiv_chain(page, root, temp / "door32.sys", "4");
    ASSERT_FALSE(options.program.empty());
    options.caller = CallerLine::telnet;
    options.handle = 4;
    options.add_line_flag = false;
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(door.wait_for_sysop_text(25, "3600 mins", screen_limit)) << door.sysop.dump();
    EXPECT_TRUE(visit_saves_an_entry(door, "a WWIV caller was here", Child::door, root / "/wwiv/doors/scrawl"));
    EXPECT_TRUE(files_only_in_the_door_directory(root / "/wwiv/doors/scrawl", options.directory));
}

// WWIV, the sysop's own logon: the same command line with the handle 4294967295; a local session at the
// sysop's terminal.
TEST(E2eBbs, WwivLocalLogon) {
    Door door;
    const Page page("wwiv.md");
    const PackageRoot root(door);
    ASSERT_TRUE(root.run_setup(page));
    const auto temp = node_directory(door, "root/wwiv/e/1/temp");
    write_file(temp / "door32.sys", door32(0, "4294967295", "3600", "WWIV 5.7", {"\r\n", "\n"}));
    DoorOptions options = wwiv_chain(page, root, temp / "door32.sys", "4294967295");
    ASSERT_FALSE(options.program.empty());
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(door.wait_for_sysop_text(24, "at 0 BPS", screen_limit)) << door.sysop.dump();
    ASSERT_TRUE(wait_for_wall_on_yes(door, Seat::sysop)) << door.sysop.dump();
    ASSERT_TRUE(add_entry(door, "the sysop tried it", Seat::sysop));
    door.sysop_type("N");
    EXPECT_TRUE(ended_with(door.wait_exit(exit_limit), 0));
    EXPECT_NE(read_file(root / "/wwiv/doors/scrawl/scrawl.dat").find("the sysop tried it"), std::string::npos);
    EXPECT_TRUE(files_only_in_the_door_directory(root / "/wwiv/doors/scrawl", options.directory));
}

// The wrapper of the page that holds for every BBS, named as the door's program with a telnet socket:
// the BBS runs in a directory of its own, the door in the one the set-up made.
TEST(E2eBbs, WrapperForABbsWithoutAStartUpDirectory) {
    Door door;
    const Page page("README.md");
    const PackageRoot root(door);
    ASSERT_TRUE(root.run_setup(page));
    const auto node = node_directory(door, "root/srv/bbs/node1");
    write_file(node / "door32.sys", door32(2, "5", "60", "A BBS", {"\r\n"}));
    const std::vector<std::string> words =
        command_words(root.rooted(page.code_starting("/srv/bbs/doors/scrawl/scrawl-door ")),
                      {{"%n", "1"}, {"%f", (node / "door32.sys").string()}, {"%h", "5"}});
    ASSERT_FALSE(words.empty());
    DoorOptions options;
    options.program = words.front();
    options.arguments.assign(words.begin() + 1, words.end());
    options.caller = CallerLine::telnet;
    options.handle = 5;
    options.add_line_flag = false;
    options.directory = root / "/srv/bbs";
    ASSERT_TRUE(start_and_wait_for_wall(door, options));
    EXPECT_TRUE(visit_saves_an_entry(door, "wrapped and started", Child::door, root / "/srv/bbs/doors/scrawl"));
    EXPECT_TRUE(files_only_in_the_door_directory(root / "/srv/bbs/doors/scrawl", options.directory));
}

}  // namespace
}  // namespace e2e
