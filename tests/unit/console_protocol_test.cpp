// The served console's protocol: the handshake, the frames, the runs of changed cells, and a watcher's
// screen kept equal to the door's through any sequence of changes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/shared/console_protocol.hpp"

namespace {

namespace protocol = platform::console_protocol;
using namespace std::string_literals;

using Cells = std::array<uint8_t, protocol::screen_bytes>;

// Every cell takes two bytes, the character and then its attribute, hence the step of 2. The array
// is filled with spaces on 0x07 rather than left zeroed, so the unchanged cells the tests expect
// inside a run read back as " \x07".
Cells blank_cells() {
    Cells cells{};
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    return cells;
}

// Row and column count from 0, and nothing checks them, so a caller must stay on the screen. With
// 80 columns, row 2, column 10 gives (2 * 80 + 10) * 2 = 340 for the character and 341 for the
// attribute.
void put(Cells& cells, int row, int column, uint8_t character, uint8_t attribute = 0x07) {
    cells[size_t(row * protocol::columns + column) * 2] = character;
    cells[size_t(row * protocol::columns + column) * 2 + 1] = attribute;
}

// Splits a byte stream into its frames; fails the test on anything left over.
std::vector<protocol::Frame> frames_of(const std::string& bytes) {
    std::vector<protocol::Frame> frames;
    size_t at = 0;
    while (at < bytes.size()) {
        protocol::Frame frame;
        size_t used = 0;
        const protocol::Read read = protocol::decode_frame(std::string_view(bytes).substr(at), frame, used);
        EXPECT_EQ(read, protocol::Read::done) << "at byte " << at;
        // EXPECT_EQ only records the failure and goes on, so this break ends the loop. Without a
        // whole frame there is no length to step over, and the loop could otherwise stay on the
        // same byte.
        if (read != protocol::Read::done) break;
        frames.push_back(frame);
        at += used;
    }
    return frames;
}

TEST(ConsoleProtocol, HandshakeReadsBackAndWaitsForEveryMissingByte) {
    const std::string hello = protocol::encode_hello(protocol::Purpose::describe);
    // Four bytes of magic, the version with its low byte first, then the purpose: seven bytes. The
    // s suffix matters, because a plain literal would be cut at the zero byte when made into a
    // string.
    EXPECT_EQ(hello, "PCCW\x01\x00\x01"s);
    // Runs over every proper prefix, from no bytes up to six, so a hello arriving in pieces is
    // waited for and not rejected.
    for (size_t length = 0; length < hello.size(); ++length) {
        protocol::Hello read;
        size_t used = 0;
        EXPECT_EQ(protocol::decode_hello(hello.substr(0, length), read, used), protocol::Read::need_more) << length;
    }
    protocol::Hello read;
    size_t used = 0;
    // Bytes that follow the hello belong to whatever comes next. The decoder has to accept the
    // hello and report only its own seven bytes as used.
    ASSERT_EQ(protocol::decode_hello(hello + "more", read, used), protocol::Read::done);
    EXPECT_EQ(used, hello.size());
    EXPECT_EQ(read.version, protocol::version);
    EXPECT_EQ(read.purpose, protocol::Purpose::describe);

    const std::string refusal = protocol::encode_answer(false, "go away", 7);
    // After the magic come version 7, the verdict (1 for a refusal), the text length 7 with its
    // low byte first, and the text. That is 4 + 2 + 1 + 2 + 7 = 16 bytes.
    EXPECT_EQ(refusal, "PCCD\x07\x00\x01\x07\x00go away"s);
    // The longer prefixes already hold the whole header and part of the text, so this also covers
    // a known text length whose bytes have not all arrived.
    for (size_t length = 0; length < refusal.size(); ++length) {
        protocol::Answer answer;
        EXPECT_EQ(protocol::decode_answer(refusal.substr(0, length), answer, used), protocol::Read::need_more)
            << length;
    }
    protocol::Answer answer;
    ASSERT_EQ(protocol::decode_answer(refusal, answer, used), protocol::Read::done);
    EXPECT_EQ(answer.version, 7);
    EXPECT_FALSE(answer.accepted);
    EXPECT_EQ(answer.text, "go away");
}

TEST(ConsoleProtocol, BytesThatAreNoHandshakeAreMalformedFromTheFirstWrongByte) {
    struct Case {
        const char* name;
        std::string bytes;
        bool hello;  // read as a hello (else as an answer)
    };
    // Short input alone does not mean need_more: "PX" is rejected after two bytes because no
    // further byte could make it right. Likewise a text length of 0xFFFF is refused at once,
    // without waiting for 65535 bytes that may never come.
    const Case cases[] = {
        {"another program's greeting", "SSH-2.0", true},
        {"one wrong byte of the magic", "PX", true},
        {"an unknown purpose in this version", "PCCW\x01\x00\x05"s, true},
        {"an answer where a hello belongs", "PCCD\x01\x00\x00\x00\x00"s, true},
        {"a verdict that is neither", "PCCD\x01\x00\x02\x00\x00"s, false},
        {"a refusal text too long to be one", "PCCD\x01\x00\x01\xFF\xFF"s, false},
        {"a hello where an answer belongs", "PCCW\x01\x00\x00"s, false},
    };
    for (const Case& test : cases) {
        size_t used = 0;
        protocol::Hello hello;
        protocol::Answer answer;
        const protocol::Read read = test.hello ? protocol::decode_hello(test.bytes, hello, used)
                                               : protocol::decode_answer(test.bytes, answer, used);
        EXPECT_EQ(read, protocol::Read::malformed) << test.name;
    }
    // An older or newer version's hello is still read, so that the door can say why it refuses it.
    protocol::Hello older;
    size_t used = 0;
    // Purpose 9 passes here although purpose 5 was malformed in the table above. The purpose is
    // judged only for the version this code speaks, since another version may define others.
    EXPECT_EQ(protocol::decode_hello("PCCW\x00\x00\x09"s, older, used), protocol::Read::done);
    EXPECT_EQ(older.version, 0);
}

TEST(ConsoleProtocol, ChangedCellsGoAsRunsThatBridgeOneUnchangedCell) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> changed;  // row, column (0-based)
        std::string payload;                       // expected runs: row, column, count, cells
    };
    // A run costs three bytes of header and two per cell. Bridging one unchanged cell takes 3 + 3
    // * 2 = 9 bytes against 2 * (3 + 2) = 10 for two runs; bridging two would take 11 against 10,
    // so the runs split. A run also stops at the end of its row, even though the next row's first
    // cell follows directly in memory.
    const Case cases[] = {
        {"one cell",
         {{0, 0}},
         "\x00\x00\x01"
         "X\x1f"s},
        {"two cells with one between: one run of three",
         {{2, 10}, {2, 12}},
         "\x02\x0a\x03"
         "X\x1f \x07X\x1f"s},
        {"two cells with two between: two runs", {{2, 10}, {2, 13}}, "\x02\x0a\x01X\x1f\x02\x0d\x01X\x1f"s},
        {"the last cell of a row and the first of the next: a run each",
         {{4, 79}, {5, 0}},
         "\x04\x4f\x01X\x1f\x05\x00\x01X\x1f"s},
        {"the bottom right cell", {{24, 79}}, "\x18\x4f\x01X\x1f"s},
    };
    for (const Case& test : cases) {
        protocol::Snapshot shown;
        Cells cells = blank_cells();
        std::string out;
        // Called for its effect on shown, which now holds the blank screen that append_changes
        // compares with. The bytes it wrote are dropped below, and both calls pass the same
        // cursor, so only a cells frame can result.
        protocol::append_screen(out, shown, cells.data(), {});
        for (const auto& [row, column] : test.changed) put(cells, row, column, 'X', 0x1F);
        out.clear();
        EXPECT_TRUE(protocol::append_changes(out, shown, cells.data(), {})) << test.name;
        const std::vector<protocol::Frame> frames = frames_of(out);
        ASSERT_EQ(frames.size(), 1u) << test.name;
        EXPECT_EQ(frames[0].type, uint8_t(protocol::DoorFrame::cells)) << test.name;
        EXPECT_EQ(frames[0].payload, test.payload) << test.name;
    }
}

TEST(ConsoleProtocol, NothingChangedSendsNothingAndACursorMoveOnlyTheCursor) {
    protocol::Snapshot shown;
    const Cells cells = blank_cells();
    std::string out;
    protocol::append_screen(out, shown, cells.data(), {3, 4, true});
    // The full screen is one frame: the header, 4000 bytes of cells, and three for the cursor's
    // row, column and visibility.
    ASSERT_EQ(out.size(), protocol::frame_header_size + protocol::screen_bytes + 3);
    out.clear();
    EXPECT_FALSE(protocol::append_changes(out, shown, cells.data(), {3, 4, true}));
    EXPECT_TRUE(out.empty());
    // Only the visibility differs, and that is enough for a cursor frame: type 3, length 3 with
    // its low byte first, row 3, column 4, hidden.
    EXPECT_TRUE(protocol::append_changes(out, shown, cells.data(), {3, 4, false}));
    EXPECT_EQ(out, "\x03\x03\x00\x03\x04\x00"s);
}

// Screens changing at random, the way text, windows and clearing change them: what the watcher builds
// from the frames is the door's screen after every step.
TEST(ConsoleProtocol, WatcherScreenFollowsTheDoorsThroughRandomChanges) {
    // The fixed seed lets a failing step be reached again by rerunning the test.
    std::mt19937 random(1437);
    protocol::Snapshot door_view, watcher_view;
    Cells cells = blank_cells();
    std::string out;
    protocol::Cursor cursor{0, 0, true};
    // The buffer is deliberately not cleared here. The full screen frame stays in front of the
    // first step's changes, and watcher_view, which starts without a screen, is built from both.
    protocol::append_screen(out, door_view, cells.data(), cursor);
    for (int step = 0; step < 400; ++step) {
        const int kind = int(random() % 4);
        if (kind == 0) {
            cells = blank_cells();  // a clear screen
        } else {
            // Kind 1 changes a single cell; kinds 2 and 3 change up to 299, where the same cell
            // may be hit more than once.
            const int count = kind == 1 ? 1 : int(random() % 300);
            for (int i = 0; i < count; ++i)
                put(cells, int(random() % protocol::rows), int(random() % protocol::columns), uint8_t(random()),
                    uint8_t(random()));
        }
        // The ranges reach one past the last row and column (25 and 80), so a cursor parked just
        // off the screen must also come through unchanged.
        cursor = {uint8_t(random() % 26), uint8_t(random() % 81), random() % 2 == 0};
        protocol::append_changes(out, door_view, cells.data(), cursor);
        for (const protocol::Frame& frame : frames_of(out)) ASSERT_TRUE(protocol::apply_frame(watcher_view, frame));
        out.clear();
        // Comparing the whole screen at each step catches a missed cell at once. Later frames
        // would not repair it, because door_view already counts it as sent.
        ASSERT_EQ(watcher_view.cells, cells) << "step " << step;
        ASSERT_EQ(watcher_view.cursor, cursor) << "step " << step;
    }
}

TEST(ConsoleProtocol, BrokenFramesLeaveTheWatchersScreenAsItWas) {
    protocol::Snapshot screen;
    screen.cells = blank_cells();
    screen.cursor = {1, 2, true};
    const protocol::Snapshot before = screen;
    struct Case {
        const char* name;
        uint8_t type;
        std::string payload;
    };
    // Each payload breaks one rule. The second has the right length, 4003 bytes, but a visibility
    // of 2; row 0x19 is 25, one past the last; column 79 plus two cells ends at 81. The good run
    // followed by a cut one shows that all runs must be checked before the first cell is written.
    const Case cases[] = {
        {"a screen one byte short", uint8_t(protocol::DoorFrame::screen), std::string(4002, 'A')},
        {"a screen whose cursor is neither shown nor hidden", uint8_t(protocol::DoorFrame::screen),
         std::string(4000, 'A') + "\x01\x01\x02"s},
        {"no runs at all", uint8_t(protocol::DoorFrame::cells), ""},
        {"a run on row 26", uint8_t(protocol::DoorFrame::cells), "\x19\x00\x01XX"s},
        {"a run past column 80", uint8_t(protocol::DoorFrame::cells), "\x00\x4f\x02XXXX"s},
        {"a run of no cells", uint8_t(protocol::DoorFrame::cells), "\x00\x00\x00"s},
        {"a good run, then one cut short", uint8_t(protocol::DoorFrame::cells), "\x00\x00\x01XX\x01\x00\x02XX"s},
        {"a cursor with a fourth byte", uint8_t(protocol::DoorFrame::cursor), "\x01\x01\x01\x01"s},
        {"a kind of frame this version does not know", 99, "\x00"s},
        {"an end, which is no screen change", uint8_t(protocol::DoorFrame::end), "\x01\x00"s},
        {"a bell, which is none either", uint8_t(protocol::DoorFrame::bell), ""},
    };
    for (const Case& test : cases) {
        EXPECT_FALSE(protocol::apply_frame(screen, {test.type, test.payload})) << test.name;
        EXPECT_EQ(screen.cells, before.cells) << test.name;
        EXPECT_EQ(screen.cursor, before.cursor) << test.name;
    }

    protocol::Frame frame;
    size_t used = 0;
    // Two bytes are less than the three-byte header. The next case has a full header announcing
    // five bytes but only four of them, and the last is refused on its length alone.
    EXPECT_EQ(protocol::decode_frame("\x02\x01"s, frame, used), protocol::Read::need_more);
    EXPECT_EQ(protocol::decode_frame("\x02\x05\x00"
                                     "abcd"s,
                                     frame, used),
              protocol::Read::need_more);
    EXPECT_EQ(protocol::decode_frame("\x02\xff\xff"s, frame, used), protocol::Read::malformed);
}

TEST(ConsoleProtocol, EndDescriptionAndKeyReadBack) {
    std::string out;
    protocol::append_end(out, uint8_t(2));
    protocol::append_end(out, std::nullopt);
    // The values are chosen to be easy to damage: a negative number of minutes must keep its sign,
    // and the byte 0x94 in the name must pass through unconverted.
    protocol::Description description{3, -5, 754, "J\x94rg", "scrawl"};
    protocol::append_description(out, description);
    protocol::append_key(out, 0x2300);
    protocol::append_bell(out);
    const std::vector<protocol::Frame> frames = frames_of(out);
    // An assertion, not an expectation, because the frames are indexed below in the order they
    // were appended.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[4].type, uint8_t(protocol::DoorFrame::bell));
    EXPECT_TRUE(frames[4].payload.empty());

    const std::optional<protocol::End> hang_up = protocol::read_end(frames[0]);
    ASSERT_TRUE(hang_up.has_value());
    EXPECT_TRUE(hang_up->errorlevel_known);
    EXPECT_EQ(hang_up->errorlevel, 2);
    // An end without an errorlevel is still a valid end, so the reader returns a value with the
    // flag off instead of an empty optional.
    const std::optional<protocol::End> unknown = protocol::read_end(frames[1]);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(unknown->errorlevel_known);

    const std::optional<protocol::Description> read = protocol::read_description(frames[2]);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->node, 3);
    EXPECT_EQ(read->minutes_left, -5);
    EXPECT_EQ(read->seconds_in, 754u);
    EXPECT_EQ(read->caller, "J\x94rg");
    EXPECT_EQ(read->door_name, "scrawl");

    EXPECT_EQ(protocol::read_key(frames[3]), std::optional<uint16_t>(0x2300));
    // Each reader takes only its own kind, whole.
    EXPECT_FALSE(protocol::read_key(frames[0]).has_value());
    EXPECT_FALSE(protocol::read_end(frames[3]).has_value());
    protocol::Frame short_description = frames[2];
    short_description.payload.pop_back();
    EXPECT_FALSE(protocol::read_description(short_description).has_value());
}

}  // namespace
