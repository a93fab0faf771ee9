// The small protocol between a door serving its console and a watcher (`--attach`, `--nodes`), as a
// pure unit: no system calls, so both ends' encoding and decoding are tested and fuzzed on their own.
//
// Every connection opens with a handshake whose form never changes between versions, so that a watcher
// and a door of different releases always understand each other well enough to say why they cannot talk:
//   watcher -> door   "PCCW", version (u16), purpose (u8: 0 attach, 1 describe)
//   door -> watcher   "PCCD", version (u16), verdict (u8: 0 accepted, 1 refused), text length (u16), text
// After an accepted handshake both sides send frames: type (u8), payload length (u16), payload. Numbers
// are little-endian. The door sends the whole screen once, then the cells that changed and the cursor;
// the watcher sends keys as BIOS key codes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/video.hpp"

namespace platform::console_protocol {

inline constexpr uint16_t version = 1;

inline constexpr std::string_view hello_magic = "PCCW";
inline constexpr std::string_view answer_magic = "PCCD";
inline constexpr size_t hello_size = 7;          // magic, version, purpose
inline constexpr size_t answer_header_size = 9;  // magic, version, verdict, text length
inline constexpr size_t frame_header_size = 3;   // type, payload length
inline constexpr size_t longest_answer_text = 512;
// The largest payload either side sends (a screen of runs is at most 25 x (3 + 160) bytes); anything
// longer is not from a peer speaking this version.
inline constexpr size_t longest_payload = 8192;

inline constexpr int rows = platform::video_rows;
inline constexpr int columns = platform::video_columns;
inline constexpr size_t screen_bytes = size_t(rows) * columns * 2;  // character, then attribute

enum class Purpose : uint8_t { attach = 0, describe = 1 };

// Frames from the door.
enum class DoorFrame : uint8_t {
    screen = 1,       // every cell (4000 bytes), then the cursor (row, column, visible)
    cells = 2,        // runs of changed cells: row, column, count, then count cells
    cursor = 3,       // row, column, visible
    end = 4,          // the door has ended: whether the errorlevel is known (u8), the errorlevel (u8)
    description = 5,  // node (u16), minutes left (i16), seconds in the door (u32), caller, door name
    bell = 6,         // the console's bell sounded (no payload)
};

// Frames from the watcher.
enum class WatcherFrame : uint8_t {
    key = 1,  // one BIOS key code (u16)
};

struct Cursor {
    uint8_t row = 0;
    uint8_t column = 0;
    bool visible = false;
    bool operator==(const Cursor&) const = default;
};

// The console as one side last saw it (the door: as it last sent it to a watcher).
struct Snapshot {
    std::array<uint8_t, screen_bytes> cells{};
    Cursor cursor;
};

// What a listing of the running nodes shows about one of them.
struct Description {
    uint16_t node = 0;
    int16_t minutes_left = 0;
    uint32_t seconds_in = 0;
    std::string caller;     // CP437, as the drop file gave it
    std::string door_name;  // the program's name
};

struct Hello {
    uint16_t version = 0;
    Purpose purpose = Purpose::attach;
};

struct Answer {
    uint16_t version = 0;
    bool accepted = false;
    std::string text;
};

struct Frame {
    uint8_t type = 0;
    std::string payload;
};

// Outcome of reading the start of a buffer: not all there yet, one item read (its size in `used`), or
// bytes that are not this protocol at all.
enum class Read : uint8_t { need_more, done, malformed };

// The handshake.
std::string encode_hello(Purpose purpose, uint16_t hello_version = version);
Read decode_hello(std::string_view bytes, Hello& hello, size_t& used);
std::string encode_answer(bool accepted, std::string_view text, uint16_t answer_version = version);
Read decode_answer(std::string_view bytes, Answer& answer, size_t& used);

// Frames.
void append_frame(std::string& out, uint8_t type, std::string_view payload);
Read decode_frame(std::string_view bytes, Frame& frame, size_t& used);

// The whole screen; `shown` becomes it.
void append_screen(std::string& out, Snapshot& shown, const uint8_t* cells, Cursor cursor);
// The cells and cursor that differ from `shown`, which then matches `cells` and `cursor`. Changed cells
// close to each other go in one run, since a run's header costs as much as a cell and a half. Returns
// whether anything was appended.
bool append_changes(std::string& out, Snapshot& shown, const uint8_t* cells, Cursor cursor);
void append_end(std::string& out, std::optional<uint8_t> errorlevel);
void append_description(std::string& out, const Description& description);
void append_key(std::string& out, uint16_t key_code);
void append_bell(std::string& out);

// Applies a screen, cells or cursor frame to a snapshot; false (and the snapshot unchanged) when the
// frame is none of them or does not hold together.
bool apply_frame(Snapshot& snapshot, const Frame& frame);
// What an end frame says: the door's errorlevel, when it knew it (a door that ended by another way
// than its own exit does not).
struct End {
    bool errorlevel_known = false;
    uint8_t errorlevel = 0;
};
std::optional<End> read_end(const Frame& frame);
std::optional<Description> read_description(const Frame& frame);
std::optional<uint16_t> read_key(const Frame& frame);

}  // namespace platform::console_protocol
