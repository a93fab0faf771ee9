// The wall door's screens as the caller's terminal and the sysop's console show them: the wall with its
// art, entries and light bar, the bar's moves, the about screen, the entry screen with its confirmation
// bar, and the notice a second node gets while the wall is in use.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/checks.hpp"
#include "tests/e2e/harness.hpp"

namespace e2e {
namespace {

// The six rows of the wall picture as a terminal shows them, transcribed from the picture itself rather
// than taken from the door, so that a wrong byte in the door's table or in its CP437 output shows.
constexpr std::array<std::string_view, 6> art_patterns = {
    "·  ─-·─-∙ ──∙·∙─┐∙─- --───··─- ─┐ ──- ─-∙─- ·─--┐∙─- --───··─- ─┐ ──- ─-∙─- ·─-",
    ". ░    .   ▒    │░        ░    ░|  ░  ∙      ░  │░        ░    ░|  ░  ∙      ░",
    "│    ·       ░  |   ░  .      ░ ·      ░   ·    |   ░  .      ░ ·      ░   ·",
    "∙-─- ─--┐.─--───.-─- ─-─┐─--─ ─-∙ ─- ──-┐─--.─-─.-─- ─-─┐─--─ ─-∙ ─- ──-┐─--.─-",
    "      ░ |  ░    ·  ░  ▒ |     ∙     ▒   │ ░   ░ ·  ░  ▒ |     ∙     ▒   │ ░   ░",
    "   ·    │   ░          ░| ░           ░ |              ░| ░           ░ |",
};

constexpr std::string_view entry_prompt = "/          Enter your message below, you have 70 characters          \\";
constexpr std::string_view too_short = "String is too short, must be longer than 0 characters.";

// An 80 x 23 screen built up by hand, one UTF-8 character per cell, to compare with what the door drew.
class ExpectedScreen {
  public:
    ExpectedScreen() : cells(23, std::vector<std::string>(80, " ")) {}

    void put(int row, int column, std::string_view text) {
        for (size_t at = 0; at < text.size() && column <= 80; ++column) {
            size_t length = 1;
            const auto lead = static_cast<unsigned char>(text[at]);
            if (lead >= 0xF0)
                length = 4;
            else if (lead >= 0xE0)
                length = 3;
            else if (lead >= 0xC0)
                length = 2;
            cells[size_t(row - 1)][size_t(column - 1)] = std::string(text.substr(at, length));
            at += length;
        }
    }

    std::string row(int row) const {
        std::string text;
        for (const auto& cell : cells[size_t(row - 1)]) text += cell;
        return text;
    }

  private:
    std::vector<std::vector<std::string>> cells;
};

// The wall as it must look with these 20 line texts and the bar's markers at left and right.
ExpectedScreen expected_wall(const std::vector<std::string>& texts, int left = 6, int right = 14) {
    ExpectedScreen screen;
    for (int row = 1; row <= 22; ++row) screen.put(row, 1, art_patterns[size_t((row - 1) % 6)]);
    screen.put(1, 27, wall_title);
    for (int entry = 0; entry < 10; ++entry) {
        screen.put(2 + 2 * entry, 3, texts[2 * size_t(entry)]);
        screen.put(3 + 2 * entry, 5, texts[2 * size_t(entry) + 1]);
    }
    screen.put(22, 30, "Scrawl the Murkhold?");
    screen.put(23, 8, "[Y]es");
    screen.put(23, 28, "[N]o");
    screen.put(23, 45, "[R]edraw");
    screen.put(23, 64, "[A]bout");
    screen.put(23, left, ">");
    screen.put(23, right, "<");
    return screen;
}

std::vector<std::string> line_texts(std::string_view wall_file) {
    std::vector<std::string> texts;
    for (const std::string& line : wall_lines_with_ends(wall_file)) texts.push_back(wall_line_text(line));
    return texts;
}

// Rows 1 to 23 as the door drew them, against the expected screen.
::testing::AssertionResult shows(const Screen& screen, const ExpectedScreen& expected, int first = 1, int last = 23) {
    for (int row = first; row <= last; ++row) {
        if (screen.row(row) != expected.row(row))
            return ::testing::AssertionFailure()
                   << "row " << row << " is\n'" << screen.row(row) << "'\nnot\n'" << expected.row(row) << "'\n"
                   << screen.dump();
    }
    return ::testing::AssertionSuccess();
}

size_t count_of(std::string_view text, std::string_view piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// How the wall is reached: a telnet caller with the DOOR.SYS fixture, or the sysop in a local session.
struct Session {
    const char* name;
    Seat seat;
};

void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

const Session sessions[] = {{"Telnet", Seat::caller}, {"Local", Seat::sysop}};

class WallSession {
  public:
    explicit WallSession(Seat seat_in) : seat(seat_in) {}

    ::testing::AssertionResult start(std::string_view wall_file) {
        write_file(door.file("scrawl.dat"), wall_file);
        DoorOptions options;
        if (seat == Seat::caller) {
            door.install_fixture("DOOR.SYS");
            options.caller = CallerLine::telnet;
        } else {
            options.arguments = {"-L"};
        }
        if (auto started = start_and_wait_for_wall(door, options); !started) return started;
        if (!wait_for_wall_on_yes(door, seat)) return ::testing::AssertionFailure() << "no bar\n" << screen().dump();
        return ::testing::AssertionSuccess();
    }
    const Screen& screen() const { return seat_screen(door, seat); }
    void type(std::string_view keys) { seat_type(door, seat, keys); }
    // The bytes that reach this seat's terminal, to count how often the wall was drawn.
    const std::string& output() const { return seat == Seat::caller ? door.caller_data : door.sysop_bytes; }
    bool wait_for(const std::function<bool()>& done) { return door.pump_until(done, screen_limit); }
    bool wait_for_bar(int row, int left, int right) {
        return wait_for([&] { return bar_markers_at(screen(), row, left, right); });
    }
    // Waits for the rows to look as expected. The console's terminal is drawn in screen order, not in
    // the order the door wrote, so a marker can show before the rest of its row has arrived.
    ::testing::AssertionResult comes_to_show(const Screen& on, const ExpectedScreen& expected, int first = 1,
                                             int last = 23) {
        wait_for([&] { return bool(shows(on, expected, first, last)); });
        return shows(on, expected, first, last);
    }
    ::testing::AssertionResult comes_to_show(const ExpectedScreen& expected, int first = 1, int last = 23) {
        return comes_to_show(screen(), expected, first, last);
    }

    Seat seat;
    Door door;
};

class E2eWallScreen : public ::testing::TestWithParam<Session> {};

TEST_P(E2eWallScreen, WallShowsArtTitleEntriesAndBarInTheirColours) {
    WallSession session(GetParam().seat);
    // 17 lines: the last entry's name is there, its message and the newest entry are missing and
    // therefore empty, so the art shows through on rows 19 to 21.
    const std::vector<std::string> full = wall_lines_with_ends(sample_wall());
    std::string wall;
    for (size_t line = 0; line < 17; ++line) wall += full[line];
    ASSERT_TRUE(wall.ends_with("Writer 8\r\n"));
    // Names in bright cyan and messages in bright magenta, colours no other item of the wall has.
    write_file(session.door.file("scrawl.cfg"), "Colours\r\nof the\r\nwall\r\nhere:\r\n11\r\n  13\r\n");
    ASSERT_TRUE(session.start(wall));
    const ExpectedScreen expected = expected_wall(line_texts(wall));
    EXPECT_TRUE(session.comes_to_show(expected));
    EXPECT_EQ(session.screen().text_at(1, 1, 17), "·  ─-·─-∙ ──∙·∙─┐");
    EXPECT_EQ(session.screen().text_at(20, 1, 12), ". ░    .   ▒");
    EXPECT_EQ(session.screen().text_at(2, 1, 12), ". Writer 0 ▒");
    EXPECT_EQ(session.screen().text_at(3, 1, 17), "│   Message 0 was");
    if (session.seat == Seat::caller) {
        // The sysop watches the same wall above the status line.
        EXPECT_TRUE(session.door.wait_for_sysop_text(24, "John Doe", screen_limit)) << session.door.sysop.dump();
        EXPECT_TRUE(session.comes_to_show(session.door.sysop, expected));
    }

    struct Colour {
        int row;
        int column;
        uint8_t attribute;
        const char* what;
    };
    const Colour colours[] = {
        {1, 1, 0x08, "art in dark grey"},      {20, 1, 0x08, "art row 20"},
        {1, 27, 0x07, "title in white"},       {2, 3, 0x0B, "name in scrawl.cfg's 11"},
        {18, 10, 0x0B, "last name"},           {3, 5, 0x0D, "message in scrawl.cfg's 13"},
        {17, 32, 0x0D, "last message"},        {22, 30, 0x07, "question in white"},
        {23, 6, 0x0E, "marker bright yellow"}, {23, 8, 0x0A, "bracket bright green"},
        {23, 9, 0x0F, "letter bright white"},  {23, 11, 0x02, "label green"},
    };
    for (const Colour& colour : colours)
        EXPECT_EQ(session.screen().cell(colour.row, colour.column).pc_attribute, colour.attribute) << colour.what;
}

TEST_P(E2eWallScreen, FourAndSixMoveTheBarAndWrapOtherKeysDoNothing) {
    WallSession session(GetParam().seat);
    const std::string wall = sample_wall();
    ASSERT_TRUE(session.start(wall));
    struct Move {
        const char* key;
        int left;
        int right;
    };
    const Move moves[] = {
        {"6", 26, 33}, {"6", 43, 54}, {"6", 62, 72}, {"6", 6, 14},  // right to the end, then round to Yes
        {"4", 62, 72}, {"4", 43, 54},                               // left from Yes goes round to About
        {"x", 43, 54}, {"5", 43, 54}, {"4", 26, 33},                // no key of the bar: nothing moves
    };
    for (const Move& move : moves) {
        session.type(move.key);
        // The old markers are blanked and nothing else on the wall is touched.
        ASSERT_TRUE(session.comes_to_show(expected_wall(line_texts(wall), move.left, move.right)))
            << "after " << move.key;
    }
}

TEST_P(E2eWallScreen, RedrawAndAboutKeepTheBarWhereItWasAndNoEndsWithZero) {
    WallSession session(GetParam().seat);
    const std::string wall = sample_wall();
    ASSERT_TRUE(session.start(wall));
    const std::vector<std::string> texts = line_texts(wall);

    // Enter on Redraw, then R from the same place: the wall is drawn again each time, the bar stays.
    session.type("66");
    ASSERT_TRUE(session.wait_for_bar(23, 43, 54)) << session.screen().dump();
    for (const char* key : {"\r", "r"}) {
        const size_t drawn = count_of(session.output(), wall_title);
        session.type(key);
        if (session.seat == Seat::caller) {
            // Only the caller's line shows a redraw as such: the console sends only cells that changed.
            ASSERT_TRUE(session.wait_for([&] { return count_of(session.output(), wall_title) > drawn; }))
                << "no redraw after " << (key[0] == '\r' ? "Enter" : key);
        }
        EXPECT_TRUE(session.comes_to_show(expected_wall(texts, 43, 54)));
    }

    // Enter on About, and A while the bar stands on No: the about screen, any key, the wall again with
    // the bar where it was.
    struct AboutVisit {
        const char* moves;
        const char* pick;
        int left;
        int right;
    };
    const AboutVisit visits[] = {{"6", "\r", 62, 72}, {"44", "a", 26, 33}};
    for (const AboutVisit& visit : visits) {
        session.type(visit.moves);
        ASSERT_TRUE(session.wait_for_bar(23, visit.left, visit.right)) << session.screen().dump();
        session.type(visit.pick);
        // The about screen alone: its fixed lines in place and the wall cleared away.
        const Screen& screen = session.screen();
        ASSERT_TRUE(session.wait_for([&] {
            return screen.text_at(9, 25, 30) == "Name: Murkhold Scrawlery v1.10" &&
                   screen.text_at(10, 32, 16) == "Creator(s): KVOR" &&
                   screen.text_at(11, 5, 24) == "KVOR World HeadQuarters:" &&
                   screen.text_at(12, 27, 9) == "Compiler:" && screen.text_at(13, 29, 1) != " " &&
                   screen.find_row("Scrawl the Murkhold?") == 0 && screen.find_row("░") == 0;
        })) << screen.dump();
        EXPECT_EQ(screen.cell(9, 25).pc_attribute, 0x0F) << "capital in bright white";
        EXPECT_EQ(screen.cell(9, 26).pc_attribute, 0x07) << "the rest in white";
        session.type(" ");
        ASSERT_TRUE(session.wait_for([&] {
            return session.screen().text_at(1, 27, 24) == wall_title &&
                   bar_markers_at(session.screen(), 23, visit.left, visit.right);
        })) << session.screen().dump();
        EXPECT_TRUE(session.comes_to_show(expected_wall(texts, visit.left, visit.right)));
    }

    // Enter on No ends the door with errorlevel 0; the wall is written back unchanged.
    session.type("\r");
    EXPECT_TRUE(ended_with(session.door.wait_exit(exit_limit), 0)) << session.screen().dump();
    EXPECT_EQ(read_file(session.door.file("scrawl.dat")), wall);
    EXPECT_TRUE(wall_saved_and_unlocked(session.door));
}

INSTANTIATE_TEST_SUITE_P(Sessions, E2eWallScreen, ::testing::ValuesIn(sessions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// The entry screen: what each answer on the confirmation bar does to the wall and to scrawl.dat.

// typing: the keys are a message, echoed on the entry screen; entry_screen: the entry screen opened
// again with an empty line.
enum class Shows { typing, entry_screen, confirmation, refusal, wall };

// Keys typed, then what the screen must show next (for the confirmation bar: its markers' columns).
struct Step {
    std::string keys;
    Shows shows;
    int left = 9;
    int right = 17;
};

struct EntryCase {
    const char* name;
    Seat seat;
    std::vector<Step> steps;
    // The message that ends up as the newest entry, or empty when the wall must be as before.
    std::string added;
};
void PrintTo(const EntryCase& test, std::ostream* out) { *out << test.name; }

const EntryCase entry_cases[] = {
    {"YesAddsTheEntry",
     Seat::caller,
     {{"Hello from the gate", Shows::typing}, {"\r", Shows::confirmation}, {"Y", Shows::wall}},
     "Hello from the gate"},
    {"YesAtTheConsoleAddsTheSysopsEntry",
     Seat::sysop,
     {{"Local scrawl", Shows::typing}, {"\r", Shows::confirmation}, {"y", Shows::wall}},
     "Local scrawl"},
    // A terminal that ends the line with CR LF: the two are one Enter, and the confirmation bar waits for
    // the caller's answer.
    {"LineFeedAfterEnterIsTheSameEnter",
     Seat::caller,
     {{"CR LF terminal", Shows::typing},
      {"\r\n", Shows::confirmation},
      {"n", Shows::entry_screen},
      {"second", Shows::typing},
      {"\r\n", Shows::confirmation},
      {"y", Shows::wall}},
     "second"},
    {"NoTakesTheFirstAttemptBackBeforeTheSecond",
     Seat::caller,
     {{"first try", Shows::typing},
      {"\r", Shows::confirmation},
      {"6", Shows::confirmation, 36, 43},
      {"\r", Shows::entry_screen},
      {"second try", Shows::typing},
      {"\r", Shows::confirmation},
      {"N", Shows::entry_screen},
      {"third try", Shows::typing},
      {"\r", Shows::confirmation},
      {"Y", Shows::wall}},
     "third try"},
    {"AbortLeavesTheWallAsItWas",
     Seat::caller,
     {{"never mind", Shows::typing},
      {"\r", Shows::confirmation},
      {"4", Shows::confirmation, 61, 71},
      {"\r", Shows::wall}},
     ""},
    {"EmptyMessageIsRefusedThenAborted",
     Seat::caller,
     {{"\r", Shows::confirmation},
      {"Y", Shows::refusal},
      {" ", Shows::entry_screen},
      {"\r", Shows::confirmation},
      {"x", Shows::refusal},
      {" ", Shows::entry_screen},
      {"\r", Shows::confirmation},
      {"a", Shows::wall}},
     ""},
};

class E2eWallEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(E2eWallEntry, ConfirmationDecidesWhatTheWallAndTheFileHold) {
    const EntryCase& test = GetParam();
    WallSession session(test.seat);
    const std::string wall = sample_wall();
    ASSERT_TRUE(session.start(wall));
    const Screen& screen = session.screen();

    session.type("Y");
    ASSERT_TRUE(session.door.wait_for_text(screen, 11, "Enter your message", screen_limit)) << screen.dump();
    EXPECT_EQ(screen.text_at(11, 5, int(entry_prompt.size())), entry_prompt);
    EXPECT_EQ(screen.cell(11, 5).pc_attribute, 0x0E) << "the frame in bright yellow";
    EXPECT_EQ(screen.cell(11, 16).pc_attribute, 0x04) << "the E in red";

    std::string typed;  // the message typed since the entry screen last opened
    for (const Step& step : test.steps) {
        session.type(step.keys);
        const std::string label = "after '" + step.keys + "'";
        switch (step.shows) {
            case Shows::typing:
            case Shows::entry_screen: {
                // Typing echoes from (13, 5); an entry screen opened again starts with an empty line.
                if (step.shows == Shows::typing)
                    typed += step.keys;
                else
                    typed.clear();
                const std::string echoed = typed + std::string(70 - typed.size(), ' ');
                ASSERT_TRUE(session.wait_for([&] {
                    return screen.text_at(11, 5, 1) == "/" && screen.text_at(13, 5, 70) == echoed &&
                           screen.find_row("Is this ok?") == 0;
                })) << label
                    << "\n"
                    << screen.dump();
                break;
            }
            case Shows::confirmation: {
                ExpectedScreen bar;
                bar.put(16, 11, "[Y]es");
                bar.put(16, 38, "[N]o");
                bar.put(16, 63, "[A]bort");
                bar.put(16, step.left, ">");
                bar.put(16, step.right, "<");
                ASSERT_TRUE(session.comes_to_show(bar, 16, 16)) << label;
                EXPECT_EQ(screen.text_at(13, 5, 70), typed + std::string(70 - typed.size(), ' ')) << label;
                EXPECT_EQ(screen.text_at(15, 34, 11), "Is this ok?") << label;
                break;
            }
            case Shows::refusal:
                ASSERT_TRUE(session.door.wait_for_text(screen, 19, too_short, screen_limit)) << label << "\n"
                                                                                             << screen.dump();
                EXPECT_EQ(screen.text_at(19, 13, int(too_short.size())), too_short);
                EXPECT_EQ(screen.cell(19, 13).pc_attribute, 0x0E) << "in the markers' bright yellow";
                break;
            case Shows::wall:
                ASSERT_TRUE(wait_for_wall_on_yes(session.door, session.seat)) << label << "\n" << screen.dump();
                break;
        }
    }

    const std::string name = test.seat == Seat::caller ? "Johnny" : "Sysop";
    const std::string expected_file = test.added.empty() ? wall : wall_after_entry(wall, name, test.added);
    EXPECT_TRUE(session.comes_to_show(expected_wall(line_texts(expected_file))));
    if (!test.added.empty()) {
        EXPECT_EQ(screen.text_at(20, 3, int(name.size())), name);
        EXPECT_EQ(screen.text_at(21, 5, int(test.added.size())), test.added);
    }

    session.type("N");
    EXPECT_TRUE(ended_with(session.door.wait_exit(exit_limit), 0)) << screen.dump();
    EXPECT_EQ(read_file(session.door.file("scrawl.dat")), expected_file);
    EXPECT_TRUE(wall_saved_and_unlocked(session.door));
}

INSTANTIATE_TEST_SUITE_P(Answers, E2eWallEntry, ::testing::ValuesIn(entry_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// A node that finds the lock taken: the notice, one key, errorlevel 0, and the wall's files untouched.

class E2eWallInUse : public ::testing::TestWithParam<Session> {};

TEST_P(E2eWallInUse, NoticeNamesTheNodeAndNothingIsWritten) {
    WallSession session(GetParam().seat);
    LiveLock holder(session.door.file("scrawl.who"), "123");
    ASSERT_GE(holder.descriptor, 0);
    DoorOptions options;
    if (session.seat == Seat::caller) {
        session.door.install_fixture("DOOR.SYS");
        options.caller = CallerLine::telnet;
    } else {
        options.arguments = {"-L"};
    }
    ASSERT_TRUE(session.door.start(options)) << session.door.failure();
    // The whole node number, not only its first two digits.
    constexpr std::string_view notice = "Murkhold Scrawlery is in use on node 123.";
    ASSERT_TRUE(session.door.wait_for_text(session.screen(), 12, notice, start_limit)) << session.screen().dump();
    EXPECT_EQ(session.screen().text_at(12, 18, int(notice.size())), notice);
    EXPECT_EQ(session.screen().find_row(wall_title), 0);
    // The door waits for the key.
    session.door.pump(std::chrono::milliseconds(200));
    EXPECT_FALSE(session.door.exit_status()) << "ended before a key";

    session.type("q");
    EXPECT_TRUE(ended_with(session.door.wait_exit(exit_limit), 0));
    EXPECT_EQ(read_file(session.door.file("scrawl.who")), "123");
    EXPECT_FALSE(std::filesystem::exists(session.door.file("scrawl.dat")));
}

INSTANTIATE_TEST_SUITE_P(Sessions, E2eWallInUse, ::testing::ValuesIn(sessions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
