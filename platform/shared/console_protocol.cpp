// The console protocol's encoding and decoding (see console_protocol.hpp for the wire form).
#include "platform/shared/console_protocol.hpp"

#include <algorithm>
#include <cstring>

namespace platform::console_protocol {

namespace {

// Unchanged cells between two changed ones that are sent anyway to keep them in one run: a run's header
// (row, column, count) is three bytes, a cell two.
constexpr int longest_bridged_gap = 1;
// A run stays within one row, so a full row is its natural limit, and that count fits the single
// byte the run header has for it.
constexpr uint8_t longest_run = columns;

// The three writers build on one another and put the low byte first whatever the machine's own
// byte order: 0x1234 goes out as 34 12, and a 32-bit value sends its low half before its high
// half.
void put_u8(std::string& out, uint8_t value) { out.push_back(char(value)); }
void put_u16(std::string& out, uint16_t value) {
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}
void put_u32(std::string& out, uint32_t value) {
    put_u16(out, uint16_t(value & 0xFFFF));
    put_u16(out, uint16_t(value >> 16));
}
// The three readers do no bounds check, so callers compare sizes first. The cast to uint8_t
// matters where char is signed: without it a byte such as 0x90 would turn negative and spoil the
// wider values assembled from it.
uint8_t get_u8(std::string_view bytes, size_t at) { return uint8_t(bytes[at]); }
uint16_t get_u16(std::string_view bytes, size_t at) { return uint16_t(get_u8(bytes, at) | get_u8(bytes, at + 1) << 8); }
uint32_t get_u32(std::string_view bytes, size_t at) {
    // Each half is widened before the shift, since a 16-bit value would otherwise be promoted to a
    // signed int and a high half of 0x8000 or more would reach its sign bit.
    return uint32_t(get_u16(bytes, at)) | uint32_t(get_u16(bytes, at + 2)) << 16;
}

// The length prefix is one byte, so a longer text is cut to its first 255 bytes without notice to
// the caller.
void put_text(std::string& out, std::string_view text) {
    const size_t length = std::min<size_t>(text.size(), 255);
    put_u8(out, uint8_t(length));
    out.append(text.substr(0, length));
}

// A length-prefixed text at `at`; advances `at`. Empty optional when it runs past the payload.
std::optional<std::string> get_text(std::string_view bytes, size_t& at) {
    if (at >= bytes.size()) return std::nullopt;
    const size_t length = get_u8(bytes, at);
    // With 5 bytes left and a length byte of 5, the text would need 6, so it is refused. `at`
    // moves only on success.
    if (at + 1 + length > bytes.size()) return std::nullopt;
    std::string text(bytes.substr(at + 1, length));
    at += 1 + length;
    return text;
}

void put_cursor(std::string& out, Cursor cursor) {
    put_u8(out, cursor.row);
    put_u8(out, cursor.column);
    put_u8(out, cursor.visible ? 1 : 0);
}

std::optional<Cursor> get_cursor(std::string_view bytes, size_t at) {
    // The cursor must be the last thing in its payload. This one test therefore serves a cursor
    // frame (at 0) and the tail of a screen frame (at screen_bytes), and guards the three reads
    // below.
    if (at + 3 != bytes.size()) return std::nullopt;
    const uint8_t visible = get_u8(bytes, at + 2);
    if (visible > 1) return std::nullopt;
    return Cursor{get_u8(bytes, at), get_u8(bytes, at + 1), visible == 1};
}

// A cell is two bytes, character then attribute, and a change of colour alone counts as a change.
bool cell_differs(const Snapshot& shown, const uint8_t* cells, size_t cell) {
    return shown.cells[cell * 2] != cells[cell * 2] || shown.cells[cell * 2 + 1] != cells[cell * 2 + 1];
}

// Runs of changed cells on one row, appended to the payload.
void append_row_runs(std::string& payload, const Snapshot& shown, const uint8_t* cells, int row) {
    int column = 0;
    while (column < columns) {
        const size_t row_start = size_t(row) * columns;
        if (!cell_differs(shown, cells, row_start + size_t(column))) {
            ++column;
            continue;
        }
        int end = column + 1;  // one past the last changed cell of the run
        int probe = end;
        // Looks past the run's end for another change worth joining. With columns 5 and 7 changed,
        // column 6 is bridged: one run of 3 cells takes 9 bytes where two runs take 10. With 5 and
        // 8 changed the probe stops at a gap of 2, as bridging would take 11 bytes against 10.
        while (probe < columns && probe - end <= longest_bridged_gap) {
            if (cell_differs(shown, cells, row_start + size_t(probe))) end = probe + 1;
            ++probe;
        }
        const int count = std::min<int>(end - column, longest_run);
        put_u8(payload, uint8_t(row));
        put_u8(payload, uint8_t(column));
        put_u8(payload, uint8_t(count));
        payload.append(reinterpret_cast<const char*>(cells + (row_start + size_t(column)) * 2), size_t(count) * 2);
        // Continues after the last changed cell, not after the probe, so unchanged cells that led
        // to no further change are not sent.
        column += count;
    }
}

}  // namespace

std::string encode_hello(Purpose purpose, uint16_t hello_version) {
    std::string out(hello_magic);
    put_u16(out, hello_version);
    put_u8(out, uint8_t(purpose));
    return out;
}

Read decode_hello(std::string_view bytes, Hello& hello, size_t& used) {
    // Compares only what has arrived, so a foreign stream is refused at its first wrong byte
    // instead of waiting for a full header. "PC" still asks for more, "PX" is malformed, and an
    // empty buffer asks for more.
    const size_t compared = std::min(bytes.size(), hello_magic.size());
    if (bytes.substr(0, compared) != hello_magic.substr(0, compared)) return Read::malformed;
    if (bytes.size() < hello_size) return Read::need_more;
    hello.version = get_u16(bytes, 4);
    const uint8_t purpose = get_u8(bytes, 6);
    // A purpose this door does not know is still a hello: the version tells the watcher why it is
    // refused. Within this version only the two purposes exist.
    hello.purpose = purpose == uint8_t(Purpose::describe) ? Purpose::describe : Purpose::attach;
    // A hello of another version passes with an unknown purpose read as attach, so the caller must
    // look at the version before it acts on the purpose. `hello` is already filled when this line
    // refuses it, but `used` is not set.
    if (hello.version == version && purpose > uint8_t(Purpose::describe)) return Read::malformed;
    used = hello_size;
    return Read::done;
}

std::string encode_answer(bool accepted, std::string_view text, uint16_t answer_version) {
    std::string out(answer_magic);
    put_u16(out, answer_version);
    // On the wire zero means accepted, the reverse of the bool; decode_answer turns it back.
    put_u8(out, accepted ? 0 : 1);
    const size_t length = std::min(text.size(), longest_answer_text);
    put_u16(out, uint16_t(length));
    out.append(text.substr(0, length));
    return out;
}

Read decode_answer(std::string_view bytes, Answer& answer, size_t& used) {
    const size_t compared = std::min(bytes.size(), answer_magic.size());
    if (bytes.substr(0, compared) != answer_magic.substr(0, compared)) return Read::malformed;
    if (bytes.size() < answer_header_size) return Read::need_more;
    const uint8_t verdict = get_u8(bytes, 6);
    const size_t length = get_u16(bytes, 7);
    // The length is judged as soon as the header is complete, so an impossible one is refused at
    // once and the reader never waits for bytes that may not come. `answer` is untouched until the
    // whole text is there.
    if (verdict > 1 || length > longest_answer_text) return Read::malformed;
    if (bytes.size() < answer_header_size + length) return Read::need_more;
    answer.version = get_u16(bytes, 4);
    answer.accepted = verdict == 0;
    answer.text.assign(bytes.substr(answer_header_size, length));
    used = answer_header_size + length;
    return Read::done;
}

// The payload must be no longer than longest_payload, because decode_frame refuses a longer one at
// the other end.
void append_frame(std::string& out, uint8_t type, std::string_view payload) {
    put_u8(out, type);
    put_u16(out, uint16_t(payload.size()));
    out.append(payload);
}

// Reads one frame from the front of the buffer; on done the caller drops `used` bytes and calls
// again for the next. The type is not judged here: an unknown one still decodes, and apply_frame
// or the read functions turn it down.
Read decode_frame(std::string_view bytes, Frame& frame, size_t& used) {
    if (bytes.size() < frame_header_size) return Read::need_more;
    const size_t length = get_u16(bytes, 1);
    if (length > longest_payload) return Read::malformed;
    if (bytes.size() < frame_header_size + length) return Read::need_more;
    frame.type = get_u8(bytes, 0);
    frame.payload.assign(bytes.substr(frame_header_size, length));
    used = frame_header_size + length;
    return Read::done;
}

// `cells` must point to screen_bytes bytes. Storing them in `shown` gives append_changes its base,
// so the frames must reach the watcher in the order they were appended.
void append_screen(std::string& out, Snapshot& shown, const uint8_t* cells, Cursor cursor) {
    std::string payload(reinterpret_cast<const char*>(cells), screen_bytes);
    put_cursor(payload, cursor);
    append_frame(out, uint8_t(DoorFrame::screen), payload);
    std::memcpy(shown.cells.data(), cells, screen_bytes);
    shown.cursor = cursor;
}

bool append_changes(std::string& out, Snapshot& shown, const uint8_t* cells, Cursor cursor) {
    std::string payload;
    for (int row = 0; row < rows; ++row) append_row_runs(payload, shown, cells, row);
    const bool cells_changed = !payload.empty();
    if (cells_changed) {
        append_frame(out, uint8_t(DoorFrame::cells), payload);
        // Copying the whole screen is right although only runs were sent: every cell outside them
        // was equal already.
        std::memcpy(shown.cells.data(), cells, screen_bytes);
    }
    // Cells and cursor are compared apart, so a mere cursor move costs one 6-byte frame. When
    // neither changed, `out` is left as it was.
    const bool cursor_changed = cursor != shown.cursor;
    if (cursor_changed) {
        std::string cursor_payload;
        put_cursor(cursor_payload, cursor);
        append_frame(out, uint8_t(DoorFrame::cursor), cursor_payload);
        shown.cursor = cursor;
    }
    return cells_changed || cursor_changed;
}

void append_end(std::string& out, std::optional<uint8_t> errorlevel) {
    std::string payload;
    // The flag keeps a known errorlevel of 0 apart from an unknown one, as both send 0 in the
    // second byte.
    put_u8(payload, errorlevel.has_value() ? 1 : 0);
    put_u8(payload, errorlevel.value_or(0));
    append_frame(out, uint8_t(DoorFrame::end), payload);
}

void append_description(std::string& out, const Description& description) {
    std::string payload;
    put_u16(payload, description.node);
    // The signed minutes travel as their 16-bit pattern, -1 as 0xFFFF, and read_description casts
    // them back. The fixed fields fill bytes 0 to 7, so the texts start at 8.
    put_u16(payload, uint16_t(description.minutes_left));
    put_u32(payload, description.seconds_in);
    put_text(payload, description.caller);
    put_text(payload, description.door_name);
    append_frame(out, uint8_t(DoorFrame::description), payload);
}

// Door and watcher number their frames separately: a key has the same type value, 1, as a whole
// screen. Only the direction of travel tells them apart, so read_key is for bytes from a watcher
// and apply_frame for bytes from a door.
void append_key(std::string& out, uint16_t key_code) {
    std::string payload;
    put_u16(payload, key_code);
    append_frame(out, uint8_t(WatcherFrame::key), payload);
}

void append_bell(std::string& out) { append_frame(out, uint8_t(DoorFrame::bell), {}); }

bool apply_frame(Snapshot& snapshot, const Frame& frame) {
    const std::string_view payload = frame.payload;
    // Converting an unknown type is well defined because the enum has a fixed underlying type; it
    // matches no case and ends in the false below. End, description and bell frames give false
    // too, so false alone does not mean a broken frame.
    switch (DoorFrame(frame.type)) {
        case DoorFrame::screen: {
            if (payload.size() != screen_bytes + 3) return false;
            const std::optional<Cursor> cursor = get_cursor(payload, screen_bytes);
            // The cursor is checked before the cells are copied, which keeps the snapshot whole
            // when the frame is refused.
            if (!cursor) return false;
            std::memcpy(snapshot.cells.data(), payload.data(), screen_bytes);
            snapshot.cursor = *cursor;
            return true;
        }
        case DoorFrame::cells: {
            // Checked whole before any cell is taken, so a broken frame leaves the screen as it was.
            size_t at = 0;
            while (at < payload.size()) {
                if (at + 3 > payload.size()) return false;
                const int row = get_u8(payload, at), column = get_u8(payload, at + 1), count = get_u8(payload, at + 2);
                // These limits keep the copy in the second pass inside the snapshot and on one
                // row: in 80 columns a run of 2 from column 78 fits, one of 3 does not. A count of
                // 0 is refused because append_row_runs never sends one.
                if (row >= rows || count == 0 || column + count > columns) return false;
                if (at + 3 + size_t(count) * 2 > payload.size()) return false;
                at += 3 + size_t(count) * 2;
            }
            // An empty payload slips through the loop unchecked; append_changes sends no cells
            // frame without a run.
            if (payload.empty()) return false;
            at = 0;
            while (at < payload.size()) {
                const int row = get_u8(payload, at), column = get_u8(payload, at + 1), count = get_u8(payload, at + 2);
                // Cells lie row after row, two bytes each: with 80 columns, row 2, column 5 starts
                // at byte (2 * 80 + 5) * 2 = 330.
                std::memcpy(snapshot.cells.data() + (size_t(row) * columns + size_t(column)) * 2,
                            payload.data() + at + 3, size_t(count) * 2);
                at += 3 + size_t(count) * 2;
            }
            return true;
        }
        case DoorFrame::cursor: {
            const std::optional<Cursor> cursor = get_cursor(payload, 0);
            if (!cursor) return false;
            snapshot.cursor = *cursor;
            return true;
        }
        case DoorFrame::end:
        case DoorFrame::description:
        case DoorFrame::bell:
            break;
    }
    return false;
}

std::optional<End> read_end(const Frame& frame) {
    if (frame.type != uint8_t(DoorFrame::end) || frame.payload.size() != 2) return std::nullopt;
    const uint8_t known = get_u8(frame.payload, 0);
    if (known > 1) return std::nullopt;
    // The second byte is passed on even when the flag is 0, so look at errorlevel_known before
    // using it.
    return End{known == 1, get_u8(frame.payload, 1)};
}

std::optional<Description> read_description(const Frame& frame) {
    const std::string_view payload = frame.payload;
    // Ten bytes is the least possible: 8 of fixed fields and the length bytes of two empty texts.
    if (frame.type != uint8_t(DoorFrame::description) || payload.size() < 10) return std::nullopt;
    Description description;
    description.node = get_u16(payload, 0);
    description.minutes_left = int16_t(get_u16(payload, 2));
    description.seconds_in = get_u32(payload, 4);
    size_t at = 8;
    std::optional<std::string> caller = get_text(payload, at);
    if (!caller) return std::nullopt;
    std::optional<std::string> door_name = get_text(payload, at);
    // The second text must end exactly at the payload's end: "AB" and "C" make 8 + 3 + 2 = 13
    // bytes, and a 14th would refuse the frame.
    if (!door_name || at != payload.size()) return std::nullopt;
    description.caller = std::move(*caller);
    description.door_name = std::move(*door_name);
    return description;
}

std::optional<uint16_t> read_key(const Frame& frame) {
    if (frame.type != uint8_t(WatcherFrame::key) || frame.payload.size() != 2) return std::nullopt;
    return get_u16(frame.payload, 0);
}

}  // namespace platform::console_protocol
