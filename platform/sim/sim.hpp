// Controls of the simulated machine that unit tests link instead of the real one: a settable clock,
// scripted local keys, readable cell memory, a line whose carrier and bytes the test controls, and the
// DOS/BIOS answers the door asks for.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console_service.hpp"
#include "platform/link.hpp"
#include "platform/process.hpp"
#include "platform/tasking.hpp"
#include "platform/video.hpp"

namespace sim {

// Thrown by platform::process_end in place of ending the test program. The exit handlers registered
// with process_at_exit have run (once) before it is thrown.
struct ProgramEnd {
    int exit_code;
};

struct Clock {
    // The machine's monotonic clock: seconds since an arbitrary start, and BIOS ticks on the same count
    // (wrapping once a day). Tests move it forward; a change of the calendar does not reach it.
    int32_t seconds = 1'800'000'000;
    uint32_t ticks = 100'000;
};

struct Video {
    uint8_t mode = 3;
    uint8_t columns = platform::video_columns;
    uint8_t active_page = 0;
    std::vector<uint8_t> memory;  // video_page_count pages of video_page_bytes
    uint8_t cursor_row[8] = {};
    uint8_t cursor_column[8] = {};
    uint8_t cursor_start = 6, cursor_end = 7;
    int bell_count = 0;
    int flush_count = 0;
    std::vector<uint8_t> modes_set;
    std::vector<platform::ConsoleTarget> targets_set;  // every video_set_target call, in order
    bool seen = true;                                  // video_seen: someone looks at the cells
    uint32_t viewer_arrivals = 0;                      // video_viewer_arrivals
};

struct Line {
    bool served = true;      // link_init answers the signature
    std::string init_error;  // link_last_error when not served
    bool carrier = true;
    bool dtr = true;
    std::vector<bool> dtr_changes;      // every link_set_dtr call, in order
    std::deque<uint8_t> received;       // bytes the caller has sent, not yet read
    std::string sent;                   // bytes the door has handed over, in order
    std::vector<size_t> screen_starts;  // where in `sent` each link_screen_starts call came
    size_t tx_room = SIZE_MAX;          // bytes the driver accepts before it reports full
    size_t tx_pending = 0;              // accepted bytes that have not "left" yet (output_empty false)
    // The calendar second at which the driver first refused output that has not moved since (-1: none
    // refused); link_output_stalled_ms counts from it.
    int64_t refused_since = -1;
    int discard_count = 0;                 // link_discard_output calls
    bool lost = false;                     // discarded with the line lost: no carrier, output dropped
    std::vector<uint8_t> status_asks;      // the asked mask of every link_status call
    std::vector<uint8_t> parameter_bytes;  // every link_set_params call
    int init_count = 0, deinit_count = 0, purge_count = 0, write_calls = 0;
    bool open = false;
    std::map<uint8_t, platform::LineSpec> attached;
    // What link_examine_handle answers for a descriptor; one not listed is not open when negative and
    // a socket otherwise. Every descriptor it was asked about, in order.
    std::map<int, platform::HandleKind> handle_kinds;
    std::vector<int> examined;
    // What link_connect answers: the socket it hands back, or -1 with connect_error; every address asked.
    int connect_descriptor = 40;
    std::string connect_error = "Connection refused";
    std::vector<std::pair<std::string, uint16_t>> connects;
    // Paths and descriptors link_is_console_terminal says are the console's own terminal.
    std::vector<std::string> console_paths;
    std::vector<int> console_descriptors;
    // Called when the door blocks in link_wait_drained / link_wait_carrier_drop; the default drops
    // nothing and advances the clock by the timeout.
    std::function<bool(uint32_t timeout_ms)> on_wait_drained;
    std::function<bool(uint32_t timeout_ms)> on_wait_carrier_drop;
};

struct Tasking {
    uint8_t dos_major = 5;
    uint8_t desqview_answer = 0xFF;
    uint8_t windows_answer = 0x00;
    std::vector<platform::ReleaseCall> releases;
    std::vector<int32_t> release_wake_at;
    std::vector<int32_t> release_longest_ms;  // the cap of each release, -1 for none
    bool input_held = false;                  // what tasking_hold_input said last
};

// Programs the door runs: which paths are programs, the current directory, and what a run does.
struct ProgramRun {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string directory;  // the current directory when it started
    bool line_open;         // whether the caller's line was open then
};
struct Programs {
    std::map<std::string, platform::ProgramFile> files;  // a path not listed is missing
    bool terminal = true;                                // process_has_terminal
    std::string current_directory = "/bbs/door";
    std::vector<std::string> directory_changes;  // every process_change_directory, in order
    std::vector<ProgramRun> runs;
    platform::ChildEnd end{platform::ChildEnd::Kind::exited, 0};  // how every run ends
    int32_t run_seconds = 0;                                      // how long a run takes by the clock
    std::function<void()> during_run;                             // called while a run lasts
    // Programs run for the caller (process_relayed_start): each one writes `relayed_output` at its
    // start, takes its input, and ends (with `end`) once its input holds `relayed_ends_on`, after its
    // output is read. `relayed_start_error` not 0 makes every start fail with it.
    struct RelayedRun {
        std::string path;
        std::vector<std::string> arguments;
        std::string unread_output;
        std::string input;
        int columns = 0, rows = 0;
        bool closed = false;
    };
    std::vector<RelayedRun> relayed;
    std::string relayed_output;
    char relayed_ends_on = '\r';
    int relayed_start_error = 0;
};

// One console_serve call: where the door asked to serve its console.
struct ServedConsole {
    int node = 0;
    std::string path;
    platform::ConsoleDescriber describer = nullptr;
};

struct Machine {
    Clock clock;
    Video video;
    Line line;
    Tasking tasking;
    Programs programs;
    std::deque<uint16_t> keys;  // local keys waiting, BIOS codes
    std::map<std::string, std::string> environment;
    std::vector<void (*)()> exit_handlers;
    bool exit_handlers_ran = false;
    bool termination_requested = false;
    std::string stdout_text, stderr_text;
    std::vector<std::string> log_lines;  // every process_log line, in order
    std::string log_file;                // what process_log_to_file named, if anything
    std::vector<ServedConsole> consoles_served;
    std::string console_serve_refusal;                // what console_serve answers (empty: served)
    std::vector<std::string> console_attach_targets;  // every console_attach call
    std::vector<std::string> console_attach_users;    // the user each of them named
    std::vector<bool> console_listings;               // every console_list_nodes call: whether of all users
    // Called at every release of the slice, after it is recorded. Tests use it to make time pass, type
    // keys or drop the carrier while the door waits. Without one, a release advances the clock by one
    // tick, and by the whole way to wake_at_seconds when that lies ahead (an idle door sleeps that long).
    std::function<void(int32_t wake_at_seconds)> on_release;
};

// The machine, reset to power-on state by reset().
Machine& machine();
void reset();

// Moves both counts of the clock forward together (ticks wrap once a day).
void advance_seconds(int32_t seconds);
void advance_ticks(uint32_t ticks);

// The text of one screen row of the active page (80 characters, CP437 bytes).
std::string screen_row(int row_1based, uint8_t page = 0);
uint8_t screen_attribute(int column_1based, int row_1based, uint8_t page = 0);

}  // namespace sim
