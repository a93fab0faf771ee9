// The wall door's screens driven by caller keys: the wall, its light bar, the about and entry screens.
#include <algorithm>
#include <map>

#include "tests/unit/wall_fixture.hpp"

namespace {

using wall_test::RunResult;
using wall_test::sample_wall;
using wall_test::WallCaseFixture;
using wall_test::WallFixture;

using WallScreen = WallFixture;

// The wall's art as it is drawn, transcribed from the picture and converted here on its own, so that
// a wrong byte in the door's table shows.
std::string cp437(std::u32string_view text) {
    // Built on the first call, so it is ready even though the expected_art array below calls cp437
    // during static initialisation.
    static const std::map<char32_t, uint8_t> graphics = {{U'·', 0xFA}, {U'─', 0xC4}, {U'∙', 0xF9}, {U'┐', 0xBF},
                                                         {U'░', 0xB0}, {U'▒', 0xB1}, {U'│', 0xB3}};
    std::string bytes;
    // Characters below 0x80 pass through as they are. Any other must be in the map, since at()
    // throws on a missing key: a new graphic in the art needs an entry there first.
    for (char32_t c : text) bytes += c < 0x80 ? char(c) : char(graphics.at(c));
    return bytes;
}

// The picture repeats every six rows, so screen row r shows expected_art[(r - 1) % 6]: row 7 is
// index 0 again and row 22 is index 3. The rows are kept without padding because the tests also
// look for them inside the bytes sent to the caller.
const std::string expected_art[6] = {
    cp437(U"·  ─-·─-∙ ──∙·∙─┐∙─- --───··─- ─┐ ──- ─-∙─- ·─--┐∙─- --───··─- ─┐ ──- ─-∙─- ·─-"),
    cp437(U". ░    .   ▒    │░        ░    ░|  ░  ∙      ░  │░        ░    ░|  ░  ∙      ░"),
    cp437(U"│    ·       ░  |   ░  .      ░ ·      ░   ·    |   ░  .      ░ ·      ░   ·"),
    cp437(U"∙-─- ─--┐.─--───.-─- ─-─┐─--─ ─-∙ ─- ──-┐─--.─-─.-─- ─-─┐─--─ ─-∙ ─- ──-┐─--.─-"),
    cp437(U"      ░ |  ░    ·  ░  ▒ |     ∙     ▒   │ ░   ░ ·  ░  ▒ |     ∙     ▒   │ ░   ░"),
    cp437(U"   ·    │   ░          ░| ░           ░ |              ░| ░           ░ |"),
};

std::string padded(std::string text) {
    // Screen rows are compared as full 80-column strings. resize also cuts, so text longer than 80
    // would lose its end without notice.
    text.resize(80, ' ');
    return text;
}

std::string overlay(std::string row, int column, std::string_view text) {
    // Columns count from 1 and string positions from 0: "[Y]es" at column 8 replaces positions 7
    // to 11. The row keeps its length as long as the text fits before its end.
    row.replace(size_t(column - 1), text.size(), text);
    return row;
}

// Where the wall's bar markers stand now: the columns of ">" and "<" on row 23.
std::pair<int, int> wall_bar_markers() {
    std::string row = sim::screen_row(23);
    // A marker that is absent comes out as column 0, because npos turns into -1 before 1 is added.
    // Only the first of each marker is seen, so a leftover one has to be caught by counting.
    return {int(row.find('>')) + 1, int(row.find('<')) + 1};
}

size_t count_of(const std::string& text, std::string_view piece) {
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping occurrences would count
    // separately. The tests use it on the one-byte form feed, where that makes no difference.
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST_F(WallScreen, EmptyWallShowsArtTitleQuestionAndBar) {
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);

    for (int row = 1; row <= 22; ++row) {
        // Art shows on every row from 1 to 22, with the title and the question laid over it and
        // the rest of those two rows untouched.
        std::string expected = padded(expected_art[(row - 1) % 6]);
        if (row == 1) expected = overlay(expected, 27, "Murkhold Scrawlery v1.10");
        if (row == 22) expected = overlay(expected, 30, "Scrawl the Murkhold?");
        EXPECT_EQ(sim::screen_row(row), expected) << "row " << row;
    }
    // The markers leave one blank column on each side of an item: "[Y]es" fills columns 8 to 12,
    // so ">" stands at 6 and "<" at 14.
    std::string bar = padded("");
    bar = overlay(bar, 8, "[Y]es");
    bar = overlay(bar, 28, "[N]o");
    bar = overlay(bar, 45, "[R]edraw");
    bar = overlay(bar, 64, "[A]bout");
    bar = overlay(bar, 6, ">");
    bar = overlay(bar, 14, "<");
    EXPECT_EQ(sim::screen_row(23), bar);
    // The art in dark grey, the title and the question in white.
    EXPECT_EQ(sim::screen_attribute(1, 1), 0x08);
    // screen_attribute takes the column first and then the row, the reverse of screen_text. This
    // is column 7 of row 5.
    EXPECT_EQ(sim::screen_attribute(7, 5), 0x08);
    EXPECT_EQ(sim::screen_attribute(27, 1), 0x07);
    EXPECT_EQ(sim::screen_attribute(30, 22), 0x07);
    // Bar: markers bright yellow, brackets bright green, letters bright white, the rest green.
    EXPECT_EQ(sim::screen_attribute(6, 23), 0x0E);
    EXPECT_EQ(sim::screen_attribute(14, 23), 0x0E);
    EXPECT_EQ(sim::screen_attribute(8, 23), 0x0A);
    EXPECT_EQ(sim::screen_attribute(9, 23), 0x0F);
    EXPECT_EQ(sim::screen_attribute(11, 23), 0x02);
    EXPECT_EQ(sim::screen_attribute(64, 23), 0x0A);
    // The caller gets the same art bytes, unchanged, and the title.
    EXPECT_NE(sent().find(expected_art[0]), std::string::npos);
    EXPECT_NE(sent().find(expected_art[5]), std::string::npos);
    EXPECT_NE(sent().find("Murkhold Scrawlery v1.10"), std::string::npos);
}

TEST_F(WallScreen, EntriesStandOnTheirRowsInTheConfiguredColours) {
    // The last two lines give the colours of names and messages in decimal: 11 is the 0x0B and 12
    // the 0x0C checked below. The blank before 11 is deliberate, so the reader must accept leading
    // spaces.
    write_file("scrawl.cfg", "one\ntwo\nthree\nfour\n 11\n12\n");
    write_file("scrawl.dat", sample_wall(false));
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    for (int k = 0; k < 10; ++k) {
        // Ten entries of two rows fill rows 2 to 21, between the title on row 1 and the question
        // on row 22. Names start at column 3 and messages at column 5, with the art still showing
        // around them.
        int name_row = 2 + 2 * k, message_row = 3 + 2 * k;
        EXPECT_EQ(sim::screen_row(name_row),
                  overlay(padded(expected_art[(name_row - 1) % 6]), 3, "Name " + std::to_string(k)));
        EXPECT_EQ(sim::screen_row(message_row),
                  overlay(padded(expected_art[(message_row - 1) % 6]), 5, "Message number " + std::to_string(k)));
        EXPECT_EQ(sim::screen_attribute(3, name_row), 0x0B) << k;
        EXPECT_EQ(sim::screen_attribute(5, message_row), 0x0C) << k;
    }
}

// The keys to type from a fresh wall, and the columns where ">" and "<" must then stand.
struct BarCase {
    std::string keys;
    int left, right;
};

// Found by GoogleTest through the type's namespace. The keys hold control bytes and NULs, so they
// are spelled out by name to keep failure messages readable.
void PrintTo(const BarCase& c, std::ostream* out) { *out << wall_test::key_names(c.keys); }

using WallScreenBar = WallCaseFixture<BarCase>;

TEST_P(WallScreenBar, MarkersStandOnTheItemReached) {
    type(GetParam().keys);
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    EXPECT_EQ(wall_bar_markers(), std::make_pair(GetParam().left, GetParam().right));
    EXPECT_EQ(wall_state().bar_left, GetParam().left);
    EXPECT_EQ(wall_state().bar_right, GetParam().right);
    // The markers left behind were erased.
    std::string row = sim::screen_row(23);
    EXPECT_EQ(std::count(row.begin(), row.end(), '>'), 1);
    EXPECT_EQ(std::count(row.begin(), row.end(), '<'), 1);
    EXPECT_EQ(count_of(sent(), "\f"), 2u);  // start-up and one wall: no key here picked an item
}

INSTANTIATE_TEST_SUITE_P(Keys, WallScreenBar,
                         testing::Values(BarCase{"", 6, 14}, BarCase{"6", 26, 33}, BarCase{"66", 43, 54},
                                         BarCase{"666", 62, 72}, BarCase{"6666", 6, 14}, BarCase{"4", 62, 72},
                                         BarCase{"44", 43, 54}, BarCase{"64", 6, 14}, BarCase{"46", 6, 14},
                                         BarCase{"6x7", 26, 33},
                                         // Extended keys (0, scan code): Right and Left move as 6 and 4,
                                         // Up changes nothing.
                                         BarCase{std::string("\0\x4D", 2), 26, 33},
                                         BarCase{std::string("\0\x4B", 2), 62, 72},
                                         BarCase{std::string("\0\x48", 2), 6, 14}, BarCase{"\n ", 6, 14},
                                         // A long paste of keys the bar ignores around a move.
                                         BarCase{std::string(300, ' ') + "6" + std::string(300, 'x'), 26, 33}));

// The markers are drawn when the bar opens and once where the one move takes them: the thousand keys
// the bar ignores around it send nothing.
TEST_F(WallScreen, APasteOfIgnoredKeysAroundAMoveDrawsTheMarkersOnlyTwice) {
    type(std::string(500, ' ') + "6" + std::string(500, 'x'));
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    EXPECT_EQ(wall_bar_markers(), std::make_pair(26, 33));
    EXPECT_EQ(count_of(sent(), ">"), 2u);
    EXPECT_EQ(count_of(sent(), "<"), 2u);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().back(), '<') << "nothing was sent after the markers were drawn where the move took them";
}

TEST_F(WallScreen, RedrawKeepsTheBarWhereItWas) {
    // Two steps right put the bar at 43/54, away from its starting place, so a redraw that reset
    // it would be noticed.
    type("66R");
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    // Start-up clears once, each drawing of the wall once more.
    EXPECT_EQ(count_of(sent(), "\f"), 3u);
    EXPECT_EQ(wall_bar_markers(), std::make_pair(43, 54));
}

TEST_F(WallScreen, EnterPicksTheItemUnderTheBar) {
    // From the first item, 4 wraps to About and the second 4 reaches Redraw. The third form feed
    // below shows that Enter really drew the wall again.
    type("44\r");  // Redraw
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    EXPECT_EQ(count_of(sent(), "\f"), 3u);
    EXPECT_EQ(wall_bar_markers(), std::make_pair(43, 54));
}

TEST_F(WallScreen, AboutScreenInTwoTones) {
    // The bar stands on No when the letter is pressed: a letter picks its own item whatever the
    // bar is on, and lower case works as well as upper.
    type("6a");
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    // The expected text ends in a blank, here and in the lines below, so leftover characters right
    // after it would fail the test.
    EXPECT_EQ(screen_text(9, 25, 31), "Name: Murkhold Scrawlery v1.10 ");
    EXPECT_EQ(screen_text(10, 32, 17), "Creator(s): KVOR ");
    const std::string home = "KVOR World HeadQuarters: Portcullis Gatehouse BBS - +1 555 0142";
    EXPECT_EQ(screen_text(11, 5, home.size() + 1), home + ' ');
    EXPECT_EQ(screen_text(12, 27, 10), "Compiler: ");
    // The compiler's name is left open; only its presence after the label is required.
    EXPECT_NE(screen_text(12, 37, 1), " ");
    EXPECT_EQ(screen_text(13, 29, 24), "Released: December 2026 ");
    // The wall's bar must be gone while this screen is up.
    EXPECT_EQ(sim::screen_row(23), padded(""));

    struct Cell {
        int column, row;
        uint8_t attribute;
    };
    // Samples at the places where the tone changes. Capitals and colons are bright (0x0F) and
    // small letters normal (0x07). A blank after a colon is bright, as at column 30 of row 9, but
    // a blank after a word is normal, as at column 39. The dash and plus sign sampled on row 11
    // are normal too.
    const Cell cells[] = {
        {25, 9, 0x0F},  {26, 9, 0x07},  {29, 9, 0x0F},  {30, 9, 0x0F},  {31, 9, 0x0F},  {32, 9, 0x07},  {39, 9, 0x07},
        {40, 9, 0x0F},  {48, 9, 0x07},  {32, 10, 0x0F}, {33, 10, 0x07}, {39, 10, 0x0F}, {40, 10, 0x07}, {41, 10, 0x0F},
        {42, 10, 0x0F}, {44, 10, 0x0F}, {5, 11, 0x0F},  {8, 11, 0x0F},  {9, 11, 0x07},  {10, 11, 0x0F}, {11, 11, 0x07},
        {20, 11, 0x0F}, {28, 11, 0x0F}, {29, 11, 0x0F}, {30, 11, 0x0F}, {31, 11, 0x07}, {53, 11, 0x0F}, {54, 11, 0x07},
        {55, 11, 0x07}, {57, 11, 0x07}, {27, 12, 0x0F}, {28, 12, 0x07}, {35, 12, 0x0F}, {36, 12, 0x0F}, {37, 12, 0x0F},
        {29, 13, 0x0F}, {30, 13, 0x07}, {37, 13, 0x0F}, {38, 13, 0x0F}, {39, 13, 0x0F}, {40, 13, 0x07},
    };
    for (const Cell& cell : cells)
        EXPECT_EQ(sim::screen_attribute(cell.column, cell.row), cell.attribute)
            << "column " << cell.column << " row " << cell.row << " '" << screen_text(cell.row, cell.column, 1) << "'";
}

TEST_F(WallScreen, AboutReturnsToTheWallWithTheBarKept) {
    // The final space is the key that leaves the about screen.
    type("6A ");
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    EXPECT_EQ(screen_text(22, 30, 20), "Scrawl the Murkhold?");
    EXPECT_EQ(wall_bar_markers(), std::make_pair(26, 33));
    // Start-up, the wall, the about screen, the wall again.
    EXPECT_EQ(count_of(sent(), "\f"), 4u);
}

TEST_F(WallScreen, EntryScreenLayout) {
    type("Yhello");
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    const std::string header = "/          Enter your message below, you have 70 characters          \\";
    EXPECT_EQ(screen_text(11, 5, header.size() + 1), header + ' ');
    EXPECT_EQ(sim::screen_attribute(5, 11), 0x0E);
    EXPECT_EQ(sim::screen_attribute(16, 11), 0x04);
    EXPECT_EQ(sim::screen_attribute(17, 11), 0x0C);
    EXPECT_EQ(sim::screen_attribute(18, 11), 0x07);
    EXPECT_EQ(sim::screen_attribute(19, 11), 0x0F);
    EXPECT_EQ(sim::screen_attribute(74, 11), 0x0E);
    EXPECT_EQ(screen_text(13, 5, 6), "hello ");
    // The pending entry is on the wall already, under the alias; the message is still being typed.
    EXPECT_TRUE(wall_state().entry_open);
    EXPECT_EQ(line_text(18), "Ghost");
}

TEST_F(WallScreen, ConfirmationBarLayout) {
    // Enter ends the message and opens the confirmation bar, then 6 moves from Yes to No.
    type("Yhi\r6");
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    EXPECT_EQ(screen_text(15, 34, 12), "Is this ok? ");
    std::string row = padded("");
    // This bar has three items on row 16, with the same marker spacing as the wall's: "[N]o" fills
    // columns 38 to 41, giving markers at 36 and 43.
    row = overlay(row, 11, "[Y]es");
    row = overlay(row, 38, "[N]o");
    row = overlay(row, 63, "[A]bort");
    row = overlay(row, 36, ">");
    row = overlay(row, 43, "<");
    EXPECT_EQ(sim::screen_row(16), row);
    EXPECT_EQ(sim::screen_attribute(36, 16), 0x0E);
    EXPECT_EQ(sim::screen_attribute(38, 16), 0x0A);
    EXPECT_EQ(sim::screen_attribute(39, 16), 0x0F);
    EXPECT_EQ(sim::screen_attribute(40, 16), 0x0A);
    EXPECT_EQ(sim::screen_attribute(41, 16), 0x02);
}

// What each key on the confirmation bar does with a typed message "msg".
enum class Outcome { accepted, again, aborted };

// Keys pressed once the confirmation bar is up, and what must become of the entry.
struct ConfirmCase {
    std::string keys;
    Outcome outcome;
};

void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << wall_test::key_names(c.keys); }

using WallScreenConfirm = WallCaseFixture<ConfirmCase>;

TEST_P(WallScreenConfirm, KeyDecidesTheEntry) {
    const std::string original = sample_wall(true);
    write_file("scrawl.dat", original);
    type("Ymsg\r");
    type(GetParam().keys);
    RunResult result = run_door();
    ASSERT_TRUE(result.waiting);
    switch (GetParam().outcome) {
        case Outcome::accepted:
            EXPECT_FALSE(wall_state().entry_open);
            EXPECT_EQ(line_text(18), "Ghost");
            EXPECT_EQ(line_text(19), "msg");
            EXPECT_EQ(line_text(0), "Name 1\r\n");
            EXPECT_EQ(line_text(17), "Message number 9\r\n");
            EXPECT_EQ(screen_text(20, 3, 5), "Ghost");
            EXPECT_EQ(screen_text(21, 5, 3), "msg");
            EXPECT_EQ(wall_bar_markers(), std::make_pair(6, 14));
            break;
        case Outcome::again:
            // The entry screen is open again, over a wall moved up once only.
            EXPECT_TRUE(wall_state().entry_open);
            EXPECT_NE(sim::screen_row(11).find("Enter your message"), std::string::npos);
            EXPECT_EQ(line_text(0), "Name 1\r\n");
            EXPECT_EQ(line_text(17), "Message number 9\r\n");
            EXPECT_EQ(line_text(18), "Ghost");
            // Taking the pending entry back gives the wall as it was.
            wall_take_entry_back();
            EXPECT_EQ(wall_file_text(), original);
            break;
        case Outcome::aborted:
            EXPECT_FALSE(wall_state().entry_open);
            EXPECT_EQ(wall_file_text(), original);
            EXPECT_EQ(wall_bar_markers(), std::make_pair(6, 14));
            break;
    }
}

// Y, N and A decide at once, and Enter takes the item under the bar. 6 and 4 wrap over three
// items: "666" is back at Yes, "44" reaches No and a single 4 reaches Abort. Unlike on the wall's
// bar, a key without a meaning, such as z, line feed or Up, is not ignored: it accepts the entry.
INSTANTIATE_TEST_SUITE_P(Keys, WallScreenConfirm,
                         testing::Values(ConfirmCase{"Y", Outcome::accepted}, ConfirmCase{"y", Outcome::accepted},
                                         ConfirmCase{"\r", Outcome::accepted}, ConfirmCase{"z", Outcome::accepted},
                                         ConfirmCase{"\n", Outcome::accepted},
                                         ConfirmCase{std::string("\0\x48", 2), Outcome::accepted},
                                         ConfirmCase{std::string("\0\x4D\r", 3), Outcome::again},
                                         ConfirmCase{std::string("\0\x4B\r", 3), Outcome::aborted},
                                         ConfirmCase{"666\r", Outcome::accepted}, ConfirmCase{"N", Outcome::again},
                                         ConfirmCase{"n", Outcome::again}, ConfirmCase{"6\r", Outcome::again},
                                         ConfirmCase{"44\r", Outcome::again}, ConfirmCase{"A", Outcome::aborted},
                                         ConfirmCase{"a", Outcome::aborted}, ConfirmCase{"66\r", Outcome::aborted},
                                         ConfirmCase{"4\r", Outcome::aborted}));

struct NameCase {
    std::string alias;
    std::string expected;
};

// Only tells whether there is an alias, which is what separates the cases.
void PrintTo(const NameCase& c, std::ostream* out) { *out << (c.alias.empty() ? "no alias" : "alias"); }

using WallScreenName = WallCaseFixture<NameCase>;

TEST_P(WallScreenName, EntryIsRecordedUnderAliasOrFullName) {
    // Replaces the alias set by the fixture, and has to happen before the door runs. With an empty
    // alias the entry goes under the user name, "Ann Smith".
    set_text(door_control.user_alias, GetParam().alias);
    type("Yx\rY");
    ASSERT_TRUE(run_door().waiting);
    // The new entry takes the last two lines even when the wall was empty before.
    EXPECT_EQ(line_text(18), GetParam().expected);
    EXPECT_EQ(line_text(19), "x");
}

INSTANTIATE_TEST_SUITE_P(Callers, WallScreenName,
                         testing::Values(NameCase{"Ghost", "Ghost"}, NameCase{"", "Ann Smith"}));

TEST_F(WallScreen, EmptyMessageIsRefusedAtRowNineteen) {
    type("Y\rY");
    ASSERT_TRUE(run_door().waiting);
    const std::string notice = "String is too short, must be longer than 0 characters.";
    EXPECT_EQ(screen_text(19, 13, notice.size()), notice);
    EXPECT_EQ(sim::screen_attribute(13, 19), 0x0E);
    EXPECT_TRUE(wall_state().entry_open);
}

TEST_F(WallScreen, AfterTheRefusalTheEntryScreenStartsAgainOverTheSameWall) {
    write_file("scrawl.dat", sample_wall(false));
    // "z" accepts the empty message as Y would; "k" dismisses the notice.
    type("Y\rzkok\rY");
    ASSERT_TRUE(run_door().waiting);
    EXPECT_EQ(line_text(19), "ok");
    EXPECT_EQ(line_text(18), "Ghost");
    // Two entry screens were opened, but the wall moved up once: a second move would have put
    // "Name 2" here.
    EXPECT_EQ(line_text(0), "Name 1\r\n");
    EXPECT_EQ(line_text(16), "Name 9\r\n");
    // The sample was written without a final line end, and its last message still has none after
    // moving up.
    EXPECT_EQ(line_text(17), "Message number 9");
}

// A caller pastes three lines at the entry line. The first line is the entry; the rest of the paste is
// thrown away when the confirmation bar opens, which waits for a key pressed once it is shown.
TEST_F(WallScreen, APasteOfThreeLinesEntersTheFirstAndTheBarWaitsForAKeyAfterIt) {
    auto& line = sim::machine().line;
    auto caller_sends = [&line](std::string_view bytes) {
        for (char byte : bytes) line.received.push_back(uint8_t(byte));
    };
    int waits = 0;
    bool bar_was_waiting = false;
    sim::machine().on_release = [&](int32_t) {
        switch (++waits) {
            case 1:  // the wall's bar
                caller_sends("Y");
                break;
            case 2:  // the entry line
                caller_sends("first line\rand a second line\r\nthe third\r");
                break;
            case 3:  // the confirmation bar, with nothing of the paste left to answer it
                bar_was_waiting = wall_state().entry_open && screen_text(15, 34, 11) == "Is this ok?";
                caller_sends("y");
                break;
            default:
                throw wall_test::ScriptDone{};
        }
    };
    ASSERT_TRUE(run_door().waiting);
    EXPECT_TRUE(bar_was_waiting);
    EXPECT_EQ(waits, 4);
    EXPECT_EQ(line_text(19), "first line");
    EXPECT_TRUE(wall_state().entry_added);
    EXPECT_EQ(screen_text(22, 30, 20), "Scrawl the Murkhold?");
}

// A caller whose terminal has neither ANSI nor AVATAR: every screen is lines of text, no cursor placed,
// no colour sent, no art.
class WallPlainScreen : public WallFixture {
  protected:
    void SetUp() override {
        WallFixture::SetUp();
        door_control.ansi = 0;
        door_control.avatar = 0;
        write_file("scrawl.dat", sample_wall(true));
    }

    // What was sent from the first time `text` was, up to the end.
    static std::string sent_from(std::string_view text) {
        const size_t at = sent().find(text);
        return at == std::string::npos ? "<not sent: " + std::string(text) + ">" : sent().substr(at);
    }
};

const std::string plain_wall_lines =
    "Murkhold Scrawlery v1.10\r\n\r\n"
    "Name 0: Message number 0\r\nName 1: Message number 1\r\nName 2: Message number 2\r\n"
    "Name 3: Message number 3\r\nName 4: Message number 4\r\nName 5: Message number 5\r\n"
    "Name 6: Message number 6\r\nName 7: Message number 7\r\nName 8: Message number 8\r\n"
    "Name 9: Message number 9\r\n"
    "\r\nScrawl the Murkhold? [Y]es [N]o [R]edraw [A]bout: ";

TEST_F(WallPlainScreen, TheWallIsItsEntriesAsLinesAndTheMenuAsOneLine) {
    // "6" moves the bar as before, but no marker is drawn for it.
    type("6");
    ASSERT_TRUE(run_door().waiting);
    EXPECT_EQ(sent(), "\f\r\f" + plain_wall_lines);
    // The sysop's screen shows the same lines.
    EXPECT_EQ(screen_text(1, 1, 25), "Murkhold Scrawlery v1.10 ");
    EXPECT_EQ(screen_text(3, 1, 25), "Name 0: Message number 0 ");
    EXPECT_EQ(screen_text(12, 1, 25), "Name 9: Message number 9 ");
    EXPECT_EQ(screen_text(14, 1, 51), "Scrawl the Murkhold? [Y]es [N]o [R]edraw [A]bout:  ");
}

TEST_F(WallPlainScreen, EmptyEntriesAndLineEndsLeaveNoTrace) {
    write_file("scrawl.dat", "Ann\n\n\nHello\n`red on black`Bob\r\nred text\n");
    ASSERT_TRUE(run_door().waiting);
    EXPECT_EQ(sent(),
              "\f\r\fMurkhold Scrawlery v1.10\r\n\r\nAnn: \r\n: Hello\r\nBob: red text\r\n"
              "\r\nScrawl the Murkhold? [Y]es [N]o [R]edraw [A]bout: ");
}

#define PLAIN_TEST_TEXT(x) #x
#define PLAIN_TEST_STRING(x) PLAIN_TEST_TEXT(x)
#if defined(__clang__)
const std::string plain_compiler = "Clang " PLAIN_TEST_STRING(__clang_major__) "." PLAIN_TEST_STRING(
    __clang_minor__) "." PLAIN_TEST_STRING(__clang_patchlevel__);
#else
const std::string plain_compiler = "GNU C++ " PLAIN_TEST_STRING(__GNUC__) "." PLAIN_TEST_STRING(
    __GNUC_MINOR__) "." PLAIN_TEST_STRING(__GNUC_PATCHLEVEL__);
#endif

TEST_F(WallPlainScreen, TheAboutScreenIsFiveLines) {
    type("A");
    ASSERT_TRUE(run_door().waiting);
    EXPECT_EQ(sent_from("Name: "),
              "Name: Murkhold Scrawlery v1.10\r\nCreator(s): KVOR\r\n"
              "KVOR World HeadQuarters: Portcullis Gatehouse BBS - +1 555 0142\r\n"
              "Compiler: " +
                  plain_compiler + "\r\nReleased: December 2026\r\n");
    EXPECT_EQ(sent().substr(sent().find("Name: ") - 2, 2), "\r\f");
}

TEST_F(WallPlainScreen, TheEntryScreenPromptsOnItsOwnLineAndTheBarIsOneLine) {
    type("Yhi\ry");
    ASSERT_TRUE(run_door().waiting);
    const std::string after = "Ghost: hi\r\n\r\nScrawl the Murkhold? [Y]es [N]o [R]edraw [A]bout: ";
    EXPECT_EQ(sent_from("\r\fEnter"),
              "\r\fEnter your message below, you have 70 characters.\r\n"
              "hi\n\r"
              "Is this ok? [Y]es [N]o [A]bort: "
              "\r\fMurkhold Scrawlery v1.10\r\n\r\n"
              "Name 1: Message number 1\r\nName 2: Message number 2\r\nName 3: Message number 3\r\n"
              "Name 4: Message number 4\r\nName 5: Message number 5\r\nName 6: Message number 6\r\n"
              "Name 7: Message number 7\r\nName 8: Message number 8\r\nName 9: Message number 9\r\n" +
                  after);
}

TEST_F(WallPlainScreen, AnEmptyMessageIsRefusedOnALineOfItsOwn) {
    type("Y\ryk");
    ASSERT_TRUE(run_door().waiting);
    EXPECT_EQ(sent_from("Is this ok?"),
              "Is this ok? [Y]es [N]o [A]bort: "
              "\r\nString is too short, must be longer than 0 characters.\r\n"
              "\r\fEnter your message below, you have 70 characters.\r\n");
}

// The contents of the lock file, and the part of them the notice must show as the node.
struct LockCase {
    std::string lock;
    std::string shown;
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << wall_test::key_names(c.lock); }

using WallScreenInUse = WallCaseFixture<LockCase>;

TEST_P(WallScreenInUse, NoticeShowsTheHolderAndNothingIsWritten) {
    write_held_lock(GetParam().lock);
    // This key dismisses the notice. Without it the run would stop waiting there and no errorlevel
    // could be checked.
    type("x");
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);
    EXPECT_EQ(result.exit_code, 0);
    std::string notice = "Murkhold Scrawlery is in use on node " + GetParam().shown + ".";
    size_t at = sent().find(notice);
    ASSERT_NE(at, std::string::npos) << testing::PrintToString(sent());
    // The cursor move to row 12, column 18 is eight bytes long, so finding it at - 8 means the
    // notice follows it directly.
    EXPECT_EQ(sent().rfind("\x1b[12;18H", at), at - 8);
    // The holder's lock file must survive the visit unchanged, and no wall file may appear.
    EXPECT_EQ(read_file("scrawl.who"), GetParam().lock);
    EXPECT_FALSE(read_file("scrawl.dat").has_value());
}

// Only the first line of the lock file is shown, without its line end: "4\r\n" gives 4, and "\n9"
// gives an empty node because its first line is empty.
INSTANTIATE_TEST_SUITE_P(Locks, WallScreenInUse,
                         testing::Values(LockCase{"123", "123"}, LockCase{"7", "7"}, LockCase{"4\r\n", "4"},
                                         LockCase{"\n9", ""}));

TEST_F(WallScreen, InUseNoticeOnTheLocalScreen) {
    write_held_lock("123");
    // With no keys scripted the run stops at the notice, while it is still on the screen.
    ASSERT_TRUE(run_door().waiting);
    EXPECT_EQ(screen_text(12, 18, 42), "Murkhold Scrawlery is in use on node 123. ");
}

struct NoCase {
    std::string keys;
};

void PrintTo(const NoCase& c, std::ostream* out) { *out << wall_test::key_names(c.keys); }

using WallScreenNo = WallCaseFixture<NoCase>;

TEST_P(WallScreenNo, EndsWithErrorlevelZeroAfterSavingTheWall) {
    type(GetParam().keys);
    RunResult result = run_door();
    ASSERT_FALSE(result.waiting);
    EXPECT_EQ(result.exit_code, 0);
    // Leaving must also remove the lock file, or the next visit would find it there.
    EXPECT_FALSE(read_file("scrawl.who").has_value());
    // An empty wall is saved as twenty empty lines with a line end between each two, hence
    // nineteen and none after the last.
    std::string nineteen_line_ends;
    for (int i = 0; i < 19; ++i) nineteen_line_ends += "\r\n";
    EXPECT_EQ(read_file("scrawl.dat"), nineteen_line_ends);
}

// Both ways round the bar reach No: one step right, or three steps left through About and Redraw.
INSTANTIATE_TEST_SUITE_P(Keys, WallScreenNo, testing::Values(NoCase{"N"}, NoCase{"n"}, NoCase{"6\r"}, NoCase{"444\r"}));

}  // namespace
