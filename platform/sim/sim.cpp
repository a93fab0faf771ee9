// The simulated machine: every platform function answered from sim::machine(), for unit tests.
#include "platform/sim/sim.hpp"

#include "platform/sim/pc_model.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.hpp"
#include "platform/keyboard.hpp"
#include "platform/link.hpp"
#include "platform/process.hpp"
#include "platform/tasking.hpp"
#include "platform/video.hpp"

namespace sim {

namespace {
// Assigning a whole new Machine keeps its address, so references from machine() stay valid, while
// recorded calls, queued input and test hooks are dropped. The cell memory has to be filled
// afterwards because a plain Machine starts with an empty vector.
Machine& fresh_machine(Machine& m) {
    m = Machine{};
    m.video.memory.assign(size_t(platform::video_page_count) * platform::video_page_bytes, 0);
    // Each cell is two bytes, the character at the even offset and its attribute at the odd one.
    // All pages are blanked, not just the active one.
    for (size_t i = 1; i < m.video.memory.size(); i += 2) m.video.memory[i] = 0x07;
    for (size_t i = 0; i < m.video.memory.size(); i += 2) m.video.memory[i] = ' ';
    return m;
}
}  // namespace

// The first call fills the cell memory before anyone sees the machine. Later calls return the same
// object untouched, so state carries over from one test to the next until reset() runs.
Machine& machine() {
    static Machine m;
    static bool ready = false;
    if (!ready) {
        fresh_machine(m);
        ready = true;
    }
    return m;
}

// The serial hardware model keeps its state outside Machine, so it needs its own reset.
void reset() {
    fresh_machine(machine());
    pc_reset();
}

// Only the tick count moves here; clock.seconds stays as it is. The sum is taken in 64 bits so
// that it cannot wrap at 32 bits before the remainder for the day is formed.
void advance_ticks(uint32_t ticks) {
    Clock& c = machine().clock;
    c.ticks = uint32_t((uint64_t(c.ticks) + ticks) % platform::ticks_per_day);
}

void advance_seconds(int32_t seconds) {
    Clock& c = machine().clock;
    c.seconds += seconds;
    // The PC timer gives 1193180 / 65536, about 18.2, ticks a second. The fraction is dropped on
    // each call: one call for 10 seconds adds 182 ticks, ten calls for 1 second add 180. The
    // seconds must not be negative, as the unsigned conversion would make them a huge count.
    advance_ticks(uint32_t(uint64_t(seconds) * 1193180 / 65536));
}

// Rows count from 1 and are not checked against the page height. With 80 columns, row 2 starts at
// byte 160, and the attribute bytes in between are skipped.
std::string screen_row(int row_1based, uint8_t page) {
    const uint8_t* cells = platform::video_page_cells(page);
    std::string text;
    for (int column = 0; column < platform::video_columns; ++column)
        text += char(cells[(size_t(row_1based - 1) * platform::video_columns + size_t(column)) * 2]);
    return text;
}

// Both positions count from 1. With 80 columns, column 3 of row 2 is cell 82, so its attribute is
// byte 165.
uint8_t screen_attribute(int column_1based, int row_1based, uint8_t page) {
    const uint8_t* cells = platform::video_page_cells(page);
    return cells[((row_1based - 1) * platform::video_columns + column_1based - 1) * 2 + 1];
}

}  // namespace sim

namespace platform {

using sim::machine;

int32_t clock_seconds() { return machine().clock.seconds; }
uint32_t clock_ticks() { return machine().clock.ticks; }

bool keyboard_key_waiting() { return !machine().keys.empty(); }
uint16_t keyboard_read_key() {
    auto& keys = machine().keys;
    // An empty queue answers 0 at once instead of waiting, so a test without scripted keys cannot
    // hang here.
    if (keys.empty()) return 0;
    uint16_t key = keys.front();
    keys.pop_front();
    return key;
}

VideoModeAnswer video_get_mode() {
    const auto& v = machine().video;
    return {v.mode, v.columns, v.active_page};
}
// A mode change blanks all pages and returns to page 0, but leaves the cursor positions and the
// column count alone.
void video_set_mode(uint8_t mode) {
    auto& v = machine().video;
    v.modes_set.push_back(mode);
    v.mode = mode;
    v.active_page = 0;
    for (size_t i = 0; i < v.memory.size(); i += 2) {
        v.memory[i] = ' ';
        v.memory[i + 1] = 0x07;
    }
}
uint8_t* video_page_cells(uint8_t page) {
    // A page past the end becomes the last one, which keeps the pointer inside the cell memory.
    // The cursor functions wrap the page number instead, to fit their eight entries.
    page = std::min<uint8_t>(page, video_page_count - 1);
    return machine().video.memory.data() + size_t(page) * video_page_bytes;
}
void video_set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    page &= 7;
    machine().video.cursor_row[page] = row;
    machine().video.cursor_column[page] = column;
}
void video_get_cursor(uint8_t page, uint8_t& row, uint8_t& column) {
    page &= 7;
    row = machine().video.cursor_row[page];
    column = machine().video.cursor_column[page];
}
void video_get_cursor_shape(uint8_t& start_line, uint8_t& end_line) {
    start_line = machine().video.cursor_start;
    end_line = machine().video.cursor_end;
}
void video_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
    machine().video.cursor_start = start_line;
    machine().video.cursor_end = end_line;
}
void video_bell() { ++machine().video.bell_count; }
void video_flush() { ++machine().video.flush_count; }
bool video_seen() { return machine().video.seen; }
uint32_t video_viewer_arrivals() { return machine().video.viewer_arrivals; }
void video_set_target(ConsoleTarget target) { machine().video.targets_set.push_back(target); }

uint8_t tasking_dos_major_version() { return machine().tasking.dos_major; }
uint8_t tasking_desqview_answer() { return machine().tasking.desqview_answer; }
uint8_t tasking_windows_answer() { return machine().tasking.windows_answer; }
void tasking_hold_input(bool held) { machine().tasking.input_held = held; }
// The release is recorded before the hook runs, so the hook already finds it in the lists. With a
// hook set, the clock moves only if the hook moves it.
void tasking_release_slice(ReleaseCall call, int32_t wake_at_seconds, int32_t longest_wait_ms) {
    auto& m = machine();
    m.tasking.releases.push_back(call);
    m.tasking.release_wake_at.push_back(wake_at_seconds);
    m.tasking.release_longest_ms.push_back(longest_wait_ms);
    if (m.on_release) {
        m.on_release(wake_at_seconds);
        return;
    }
    // Only a release without a cap (negative longest_wait_ms) sleeps all the way: 60 seconds ahead
    // moves the clock 60 seconds and 1092 ticks. A capped one moves a single tick and leaves
    // clock.seconds unchanged.
    if (wake_at_seconds > m.clock.seconds && longest_wait_ms < 0)
        sim::advance_seconds(wake_at_seconds - m.clock.seconds);
    else
        sim::advance_ticks(1);
}

// The line.
HandleFacts link_examine_handle(int descriptor) {
    auto& l = machine().line;
    l.examined.push_back(descriptor);
    HandleFacts facts;
    if (auto it = l.handle_kinds.find(descriptor); it != l.handle_kinds.end())
        facts.kind = it->second;
    else
        facts.kind = descriptor < 0 ? HandleKind::not_open : HandleKind::socket;
    return facts;
}
// The address is recorded even when the connection fails; `why` is written only on failure.
int link_connect(const std::string& host, uint16_t port, std::string& why) {
    auto& l = machine().line;
    l.connects.emplace_back(host, port);
    if (l.connect_descriptor < 0) why = l.connect_error;
    return l.connect_descriptor;
}
bool link_is_console_terminal(const LineSpec& line) {
    const auto& l = machine().line;
    for (const std::string& path : l.console_paths)
        if (!line.path.empty() && line.path == path) return true;
    for (int descriptor : l.console_descriptors)
        if (line.descriptor >= 0 && line.descriptor == descriptor) return true;
    return false;
}
void link_attach(uint8_t port, const LineSpec& line) { machine().line.attached[port] = line; }
// A refused call is counted too, but does not touch `open`. A successful one does not clear
// `lost`.
uint16_t link_init(uint8_t) {
    auto& l = machine().line;
    ++l.init_count;
    if (!l.served) return 0;
    l.open = true;
    return link_signature;
}
void link_deinit(uint8_t) {
    ++machine().line.deinit_count;
    machine().line.open = false;
}
std::string link_last_error() { return machine().line.init_error; }
void link_set_params(uint8_t, uint8_t parameter_byte) { machine().line.parameter_bytes.push_back(parameter_byte); }
// The asked mask is only recorded; the answer does not depend on it. Received bytes are still
// reported after the line is lost, while carrier then reads as down.
LinkStatus link_status(uint8_t, uint8_t asked) {
    auto& l = machine().line;
    l.status_asks.push_back(asked);
    return {!l.received.empty(), l.tx_pending == 0, l.carrier && !l.lost};
}
bool link_quiet(uint8_t) {
    const auto& l = machine().line;
    return l.open && l.received.empty() && l.carrier && !l.lost;
}
// Takes what is there, up to `size`, and never waits; an empty queue gives 0.
uint16_t link_read_block(uint8_t, uint8_t* buffer, uint16_t size) {
    auto& l = machine().line;
    uint16_t moved = 0;
    while (moved < size && !l.received.empty()) {
        buffer[moved++] = l.received.front();
        l.received.pop_front();
    }
    return moved;
}
// Measured in whole seconds of the simulated clock: refused at second 1000 and asked at 1003 gives
// 3000. Moving ticks alone does not lengthen a stall.
uint32_t link_output_stalled_ms(uint8_t) {
    const auto& l = machine().line;
    if (l.refused_since < 0 || l.lost) return 0;
    return uint32_t((machine().clock.seconds - l.refused_since) * 1000);
}
// Bytes already in `sent` stay there for the test to inspect. A false line_lost does not bring
// back a line that was lost earlier.
void link_discard_output(uint8_t, bool line_lost) {
    auto& l = machine().line;
    ++l.discard_count;
    l.tx_pending = 0;
    l.refused_since = -1;
    if (line_lost) l.lost = true;
}
void link_set_dtr(uint8_t, bool raise) {
    machine().line.dtr = raise;
    machine().line.dtr_changes.push_back(raise);
}
void link_purge_rx(uint8_t) {
    ++machine().line.purge_count;
    machine().line.received.clear();
}
bool link_tx_nowait(uint8_t, uint8_t byte) {
    auto& l = machine().line;
    // A lost line accepts and drops the byte, so a caller that retries until it is accepted does
    // not loop forever.
    if (l.lost) return true;
    if (l.tx_room == 0) {
        // Only the first refusal sets the time; repeated ones must not restart the stall.
        if (l.refused_since < 0) l.refused_since = machine().clock.seconds;
        return false;
    }
    l.refused_since = -1;
    // SIZE_MAX stands for unlimited room and is never counted down.
    if (l.tx_room != SIZE_MAX) --l.tx_room;
    l.sent += char(byte);
    return true;
}
uint16_t link_write_block(uint8_t, const uint8_t* data, uint16_t length) {
    auto& l = machine().line;
    ++l.write_calls;
    if (l.lost) return length;
    size_t n = std::min<size_t>(length, l.tx_room);
    // The order matters: progress ends the old stall first, then a remainder starts a new one from
    // now. With 10 bytes and room for 4, four go to `sent`, the stall starts at the current second
    // and 4 is returned. A next call that moves nothing keeps that start.
    if (n > 0) l.refused_since = -1;
    if (n < length && l.refused_since < 0) l.refused_since = machine().clock.seconds;
    if (l.tx_room != SIZE_MAX) l.tx_room -= n;
    l.sent.append(reinterpret_cast<const char*>(data), n);
    return uint16_t(n);
}
void link_screen_starts(uint8_t) { machine().line.screen_starts.push_back(machine().line.sent.size()); }
uint8_t link_rx_wait(uint8_t) {
    auto& l = machine().line;
    // Returns 0 instead of blocking, which looks the same as a received zero byte.
    if (l.received.empty()) return 0;
    uint8_t b = l.received.front();
    l.received.pop_front();
    return b;
}
bool link_wait_drained(uint8_t, uint32_t timeout_ms) {
    auto& l = machine().line;
    if (l.on_wait_drained) return l.on_wait_drained(timeout_ms);
    if (l.tx_pending == 0) return true;
    // The added tick makes even a zero timeout move the clock: 500 ms gives 9 + 1 = 10 ticks.
    // Nothing drains meanwhile, so the wait fails.
    sim::advance_ticks(uint32_t(uint64_t(timeout_ms) * 1193180 / 65536000) + 1);
    return false;
}
bool link_wait_carrier_drop(uint8_t, uint32_t timeout_ms) {
    auto& l = machine().line;
    if (l.on_wait_carrier_drop) return l.on_wait_carrier_drop(timeout_ms);
    if (!l.carrier) return true;
    // Rounded up to whole seconds, so 1500 ms advances the clock by 2 seconds and 0 ms by none.
    sim::advance_seconds(int32_t((timeout_ms + 999) / 1000));
    return false;
}
bool link_carrier_can_drop(uint8_t) { return !machine().line.lost; }

// The program.
const char* process_getenv(const char* name) {
    auto& env = machine().environment;
    auto it = env.find(name);
    // The pointer leads into the stored string and holds only until that variable is changed or
    // removed, or the machine is reset. A variable set to nothing gives an empty string, not null.
    return it == env.end() ? nullptr : it->second.c_str();
}
void process_at_exit(void (*handler)()) { machine().exit_handlers.push_back(handler); }
void process_end(int exit_code) {
    auto& m = machine();
    if (!m.exit_handlers_ran) {
        // Set before the handlers run, so a handler that calls process_end itself does not start
        // them again; its exception leaves the loop and the remaining handlers are skipped.
        m.exit_handlers_ran = true;
        // Like atexit: the last registered runs first.
        for (auto it = m.exit_handlers.rbegin(); it != m.exit_handlers.rend(); ++it) (*it)();
    }
    // Callers rely on process_end not returning; the exception keeps that while letting the test
    // catch the exit code.
    throw sim::ProgramEnd{exit_code};
}
void process_write_stdout(std::string_view text) { machine().stdout_text += text; }
void process_write_stderr(std::string_view text) { machine().stderr_text += text; }
bool process_termination_requested() { return machine().termination_requested; }
void process_log(std::string_view line, bool /*standard_error_fallback*/) { machine().log_lines.emplace_back(line); }
// No file is opened; only the name is kept, and lines still go to log_lines.
std::string process_log_to_file(const char* path) {
    machine().log_file = path;
    return {};
}

}  // namespace platform
