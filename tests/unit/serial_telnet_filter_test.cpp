// The telnet filter: wire bytes in -> the caller's data and our replies; the door's data -> wire bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/shared/telnet_filter.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t BINARY = 0, ECHO_OPTION = 1, SGA = 3, TTYPE = 24, NAWS = 31, COMPRESS2 = 86;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string hex(const Bytes& bytes) {
    std::string out;
    char piece[4];
    for (uint8_t b : bytes) {
        std::snprintf(piece, sizeof piece, "%02X ", b);
        out += piece;
    }
    return out;
}

// A filter that has made its opening offers (what the link does when a socket is opened), with the
// offers themselves cleared away.
std::unique_ptr<platform::TelnetFilter> started_filter() {
    auto filter = platform::telnet_filter_create();
    Bytes offers;
    platform::telnet_filter_start(*filter, offers);
    return filter;
}

struct Result {
    Bytes data;
    Bytes wire;
};

Result feed_whole(platform::TelnetFilter& filter, const Bytes& input) {
    Result result;
    platform::telnet_filter_receive(filter, input.data(), input.size(), result.data, result.wire);
    return result;
}

// The data written over the received bytes, as the link reads it.
Result feed_in_place(platform::TelnetFilter& filter, const Bytes& input) {
    Result result;
    Bytes buffer = input;
    const size_t length = platform::telnet_filter_receive_in_place(filter, buffer.data(), buffer.size(), result.wire);
    result.data.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(length));
    return result;
}

Result feed_byte_by_byte(platform::TelnetFilter& filter, const Bytes& input) {
    Result result;
    for (uint8_t byte : input) platform::telnet_filter_receive(filter, &byte, 1, result.data, result.wire);
    return result;
}

TEST(SerialTelnetFilter, OpeningOffers) {
    auto filter = platform::telnet_filter_create();
    ASSERT_NE(filter, nullptr);
    Bytes wire;
    platform::telnet_filter_start(*filter, wire);
    EXPECT_EQ(hex(wire),
              hex({IAC, WILL, BINARY, IAC, WILL, ECHO_OPTION, IAC, WILL, SGA, IAC, DO, BINARY, IAC, DO, SGA}));
}

struct InputCase {
    const char* name;
    Bytes setup;  // fed first, its results thrown away (to reach a negotiated state)
    Bytes input;
    Bytes data;
    Bytes reply;
};

TEST(SerialTelnetFilter, InputTable) {
    const std::vector<InputCase> cases = {
        {"plain text", {}, text("hello"), text("hello"), {}},
        {"IAC IAC is one 0xFF", {}, {'a', IAC, IAC, 'b'}, {'a', 0xFF, 'b'}, {}},
        {"CR NUL is CR", {}, {'a', '\r', 0, 'b'}, text("a\rb"), {}},
        {"CR LF is CR once the caller refuses binary mode", {IAC, WONT, BINARY}, text("a\r\nb"), text("a\rb"), {}},
        {"CR LF stays in binary mode", {IAC, WILL, BINARY}, text("a\r\nb"), text("a\r\nb"), {}},
        {"CR LF stays before the caller answers", {}, text("a\r\nb"), text("a\r\nb"), {}},
        {"CR NUL is CR in binary mode too", {IAC, WILL, BINARY}, {'a', '\r', 0, 'b'}, text("a\rb"), {}},
        {"CR CR NUL", {}, {'\r', '\r', 0, 'x'}, text("\r\rx"), {}},
        {"lone NUL and LF are data", {}, {0, '\n'}, {0, '\n'}, {}},
        {"answers to our offers are taken silently",
         {},
         {IAC, DO, BINARY, IAC, DO, ECHO_OPTION, IAC, DO, SGA, IAC, WILL, BINARY, IAC, WILL, SGA, 'k'},
         text("k"),
         {}},
        {"unsupported DO is refused", {}, {IAC, DO, NAWS, 'x'}, text("x"), {IAC, WONT, NAWS}},
        {"unsupported WILL is refused", {}, {IAC, WILL, TTYPE}, {}, {IAC, DONT, TTYPE}},
        {"the caller may not echo", {}, {IAC, WILL, ECHO_OPTION}, {}, {IAC, DONT, ECHO_OPTION}},
        // A client that acknowledges every request, even one for the state already in force, must get no
        // answer to it: answering would start a loop that never ends.
        {"a repeated agreement is not answered",
         {IAC, DO, BINARY, IAC, WILL, SGA},
         {IAC, DO, BINARY, IAC, WILL, SGA},
         {},
         {}},
        {"a repeated refusal is not answered",
         {IAC, DONT, ECHO_OPTION, IAC, WONT, SGA},
         {IAC, DONT, ECHO_OPTION, IAC, WONT, SGA, 'k'},
         text("k"),
         {}},
        {"subnegotiation stripped",
         {},
         Bytes{'a', IAC, SB, TTYPE, 0} + text("xterm") + Bytes{IAC, SE, 'b'},
         text("ab"),
         {}},
        {"IAC IAC inside a subnegotiation is not data",
         {},
         {IAC, SB, NAWS, IAC, IAC, 0, 80, IAC, SE, 'z'},
         text("z"),
         {}},
        {"simple commands stripped",
         {},
         {'a', IAC, 241 /*NOP*/, 'b', IAC, 249 /*GA*/, IAC, 246 /*AYT*/, 'c'},
         text("abc"),
         {}},
        // Compression was never agreed: its marker is a subnegotiation like any other, and what follows
        // it is read as it is.
        {"compression marker has no effect",
         {},
         Bytes{'a', IAC, SB, COMPRESS2, IAC, SE} + text("plain after"),
         text("aplain after"),
         {}},
        {"compression marker even after the caller offers it",
         {IAC, WILL, COMPRESS2},
         Bytes{IAC, SB, COMPRESS2, IAC, SE} + text("plain"),
         text("plain"),
         {}},
        // Commands and the data around them take effect in the order they came, within one read.
        {"binary mode refused between two line ends",
         {},
         text("a\r\nb") + Bytes{IAC, WONT, BINARY} + text("c\r\nd"),
         text("a\r\nbc\rd"),
         {}},
        {"a command between CR and LF",
         {IAC, WONT, BINARY},
         {'a', '\r', IAC, 241 /*NOP*/, '\n', 'b'},
         text("a\rb"),
         {}},
        {"IAC IAC right after CR", {}, {'\r', IAC, IAC, '\r', 0}, {'\r', 0xFF, '\r'}, {}},
        {"a subnegotiation cut short by a command ends there",
         {},
         Bytes{IAC, SB, TTYPE, 0, 'x', IAC, 241 /*NOP*/} + text("after"),
         text("after"),
         {}},
    };
    for (const InputCase& c : cases) {
        using Feed = Result (*)(platform::TelnetFilter&, const Bytes&);
        const std::pair<const char*, Feed> ways[] = {
            {" (whole)", feed_whole}, {" (byte by byte)", feed_byte_by_byte}, {" (in place)", feed_in_place}};
        for (const auto& [way, feed] : ways) {
            SCOPED_TRACE(std::string(c.name) + way);
            auto filter = started_filter();
            feed_whole(*filter, c.setup);
            const Result result = feed(*filter, c.input);
            EXPECT_EQ(hex(result.data), hex(c.data));
            EXPECT_EQ(hex(result.wire), hex(c.reply));
        }
    }
}

TEST(SerialTelnetFilter, UnaskedOffersOfWhatWeSupportAreAccepted) {
    auto filter = platform::telnet_filter_create();
    const Result result = feed_whole(*filter, {IAC, WILL, BINARY, IAC, DO, SGA});
    EXPECT_EQ(hex(result.wire), hex({IAC, DO, BINARY, IAC, WILL, SGA}));
    EXPECT_TRUE(filter->peer_binary);
}

TEST(SerialTelnetFilter, BinaryModeFollowsTheNegotiation) {
    auto filter = started_filter();
    feed_whole(*filter, {IAC, DO, BINARY, IAC, WILL, BINARY});
    EXPECT_TRUE(filter->our_binary);
    EXPECT_TRUE(filter->peer_binary);
    const Result result = feed_whole(*filter, {IAC, DONT, BINARY, IAC, WONT, BINARY});
    EXPECT_FALSE(filter->our_binary);
    EXPECT_FALSE(filter->peer_binary);
    EXPECT_EQ(hex(result.wire), hex({IAC, WONT, BINARY, IAC, DONT, BINARY}));  // confirmed, as the protocol asks
}

// A subnegotiation of any length is read away up to its IAC SE: none of its body becomes typed keys,
// whether it comes whole or in the pieces a socket delivers, and the data after it is kept.
TEST(SerialTelnetFilter, OverlongSubnegotiationIsDiscardedUpToItsEnd) {
    for (size_t length : {size_t(16400), size_t(1000000)}) {
        for (bool offered : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (offered ? " bytes, option in force" : " bytes"));
            auto filter = started_filter();
            // With the option in force (here: the caller's terminal type, had we agreed to it) the body
            // is still too long to hand on.
            if (offered) filter->caller_option_on[TTYPE] = true;
            const Bytes input = Bytes{'<', IAC, SB, TTYPE, 0} + Bytes(length, 'x') + Bytes{IAC, SE, '>'};
            Result result;
            for (size_t at = 0; at < input.size(); at += 4096) {
                const size_t piece = std::min<size_t>(4096, input.size() - at);
                platform::telnet_filter_receive(*filter, input.data() + at, piece, result.data, result.wire);
            }
            EXPECT_EQ(hex(result.data), hex(text("<>")));
            EXPECT_FALSE(filter->broken);
            EXPECT_LE(filter->subnegotiation_body.capacity(), platform::telnet_subnegotiation_limit);
        }
    }
}

// Answers to a flood of requests beyond the room given are left out whole, never cut inside.
TEST(SerialTelnetFilter, AnswersBeyondTheRoomAreLeftOutWhole) {
    auto filter = started_filter();
    Bytes flood;
    for (int option = 40; option < 140; ++option) flood = flood + Bytes{IAC, DO, uint8_t(option)};
    for (size_t room : {size_t(0), size_t(2), size_t(3), size_t(7), size_t(100)}) {
        SCOPED_TRACE("room " + std::to_string(room));
        auto fresh = started_filter();
        Bytes data, wire;
        platform::telnet_filter_receive(*fresh, flood.data(), flood.size(), data, wire, room);
        EXPECT_EQ(wire.size(), room / 3 * 3);
        for (size_t at = 0; at + 2 < wire.size(); at += 3) {
            EXPECT_EQ(wire[at], IAC);
            EXPECT_EQ(wire[at + 1], WONT);
        }
    }
}

struct OutputCase {
    const char* name;
    bool binary;  // the caller agreed to our binary mode
    Bytes door;
    Bytes wire;
};

TEST(SerialTelnetFilter, OutputTable) {
    const std::vector<OutputCase> cases = {
        {"0xFF doubled", true, {'a', 0xFF, 'b', 0xFF}, {'a', IAC, IAC, 'b', IAC, IAC}},
        {"0xFF doubled outside binary", false, {0xFF}, {IAC, IAC}},
        {"bare CR is CR NUL outside binary", false, text("a\rb"), {'a', '\r', 0, 'b'}},
        {"CR at the end is CR NUL", false, text("ab\r"), {'a', 'b', '\r', 0}},
        {"CR LF untouched", false, text("a\r\nb\n\r"), {'a', '\r', '\n', 'b', '\n', '\r', 0}},
        {"bare CR untouched in binary", true, text("a\rb"), text("a\rb")},
        {"CP437 bytes pass", true, {0xB0, 0xDB, 0x00, 0x1B}, {0xB0, 0xDB, 0x00, 0x1B}},
    };
    // Before the caller answers at all, the line is binary: an AVATAR move to row 13 goes out as it is.
    {
        auto filter = started_filter();
        const Bytes move_to_row_13 = {0x16, 0x08, 0x0D, 0x05};
        Bytes wire;
        platform::telnet_filter_send(*filter, move_to_row_13.data(), move_to_row_13.size(), wire);
        EXPECT_EQ(hex(wire), hex(move_to_row_13));
    }
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto filter = started_filter();
        feed_whole(*filter, {IAC, c.binary ? DO : DONT, BINARY});
        ASSERT_EQ(filter->our_binary, c.binary);
        Bytes wire;
        platform::telnet_filter_send(*filter, c.door.data(), c.door.size(), wire);
        EXPECT_EQ(hex(wire), hex(c.wire));
    }
}

// The transmit buffer asks how much of a block fits: the accepted part must encode into the room it
// was given, and one more unit must not fit, whatever the bytes and the room are.
TEST(SerialTelnetFilter, FittingMatchesTheEncoding) {
    std::mt19937 random(12345);
    const Bytes alphabet = {'a', '\r', '\n', 0xFF, 0x00};
    for (bool binary : {false, true}) {
        auto filter = started_filter();
        feed_whole(*filter, {IAC, binary ? DO : DONT, BINARY});
        for (int round = 0; round < 2000; ++round) {
            Bytes block(random() % 12);
            for (uint8_t& b : block) b = alphabet[random() % alphabet.size()];
            const size_t room = random() % 16;
            const size_t taken = platform::telnet_filter_fitting(*filter, block.data(), block.size(), room);
            ASSERT_LE(taken, block.size());
            Bytes wire;
            platform::telnet_filter_send(*filter, block.data(), taken, wire);
            SCOPED_TRACE(hex(block) + " room " + std::to_string(room) + " taken " + std::to_string(taken));
            ASSERT_LE(wire.size(), room);
            if (taken < block.size()) {
                // The next byte (or CR LF pair) would have gone past the room.
                const bool pair =
                    !binary && block[taken] == '\r' && taken + 1 < block.size() && block[taken + 1] == '\n';
                Bytes more;
                platform::telnet_filter_send(*filter, block.data(), taken + (pair ? 2 : 1), more);
                ASSERT_GT(more.size(), room);
            }
        }
    }
}

}  // namespace
