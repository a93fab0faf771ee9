// Start-up of the door runtime: defaults, node number, drop file, EXITINFO.BBS, then the second stage.
#include "door/session/startup.hpp"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/serial/multitasker.hpp"
#include "door/serial/serial.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/exitinfo.hpp"
#include "door/session/layer_wiring.hpp"
#include "door/session/second_stage.hpp"
#include "door/session/session.hpp"
#include "door/term/key_queue.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "platform/shared/lasting.hpp"

StartupState& startup_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<StartupState> state;
    return state.get();
}

namespace {

// The words the colour parser matches, in the order of the colour-name table.
constexpr const char* default_colour_names[12] = {"BLACK",  "BLUE",  "GREEN", "CYAN", "RED",    "MAGENTA",
                                                  "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};

// Reads a number the way the BBS's own runtime reads "TASK": leading blanks, one sign, then digits up
// to the first other character, kept to 16 bits (the arithmetic wraps as on a 16-bit machine). Text
// without digits gives 0.
int16_t read_task_number(const char* text) {
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text);
    while (*cursor != 0 && std::isspace(*cursor)) ++cursor;
    bool negative = false;
    if (*cursor == '+' || *cursor == '-') {
        negative = *cursor == '-';
        ++cursor;
    }
    uint16_t value = 0;
    while (*cursor >= '0' && *cursor <= '9') {
        value = uint16_t(value * 10u + unsigned(*cursor - '0'));
        ++cursor;
    }
    if (negative) value = uint16_t(0u - value);
    return int16_t(value);
}

void fill_colour_names() {
    for (int slot = 0; slot < 12; ++slot) {
        char* name = door_control.colour_names[slot];
        if (name[0] != 0) continue;  // the application's own word stays
        std::strncpy(name, default_colour_names[slot], sizeof door_control.colour_names[slot] - 1);
        name[sizeof door_control.colour_names[slot] - 1] = 0;
    }
}

void allocate_dropfile_lines() {
    for (char*& line : startup_state().dropfile_lines) {
        if (line == nullptr) line = new (std::nothrow) char[dropfile_line_size]();
        if (line == nullptr) door_critical_error("Not enough memory.");
    }
}

void settle_node_number() {
    // A node given on the command line is what the BBS meant for this run; it wins over the
    // environment, which a multi-node set-up may leave over from another node.
    if (door_command_line().node >= 0) {
        door_control.node_number = int16_t(door_command_line().node);
        return;
    }
    if (const char* task = platform::process_getenv("TASK")) {
        door_control.node_number = read_task_number(task);
        return;
    }
    if (door_control.node_number == 0) door_control.node_number = 1;
}

}  // namespace

void door_init() {
    if (session_state().runtime_started) return;
    session_state().runtime_started = true;
    // Before anything can wait: the waits below the kernel learn its next work through this.
    door_wire_layers();

    session_log_destination();
    fill_colour_names();

    if (door_control.bps != 0) serial_state().preset_bps = door_control.bps;
    if (door_control.port != 0) serial_state().preset_port = door_control.port;

    multitasker_detect();
    session_state().session_start_time = platform::clock_seconds();

    // The node number is settled before the search, since it names the node's own DORINFO file.
    allocate_dropfile_lines();
    settle_node_number();

    // Defaults that a drop file saying nothing about them leaves in place.
    door_control.ansi = 0;
    door_control.avatar = 0;
    door_control.rip = 0;
    door_control.user_attribute = 0x06;  // screen clearing and page pausing
    door_control.user_screen_length = 23;

    if (!key_queue_allocate()) door_critical_error("Not enough memory.");

    door_control.wants_chat = 0;
    door_control.user_keyboard_on = 1;
    door_control.sysop_next = 0;
    door_control.page_reason[0] = 0;

    if (!dropfile_read())
        door_critical_error("Unable to read door information (drop) file.", dropfile_failure().c_str());
    // A node given on the command line also wins over the node a drop file names (DOOR.SYS line 4,
    // SFDOORS.DAT line 24, DOOR32.SYS): BBSes that share one drop-file template between nodes leave the
    // same number in every copy, and the command line is what the BBS filled in for this run.
    if (door_command_line().node >= 0) door_control.node_number = int16_t(door_command_line().node);

    // Read after the drop file, so that where both carry a value the EXITINFO.BBS value wins.
    exitinfo_read();
    if (door_control.bps != 0) dropfile_line().dropfile_stated_bps = door_control.bps;
    // Port 0xFF (COM0) is no port at all, whatever speed a record beside the drop file gives:
    // EXITINFO.BBS's speed word never outweighs the drop file's local marker. The speed is kept for a
    // line the command line names.
    if (door_control.port == 0xFF) door_control.bps = 0;

    door_second_stage();
    session_log_start();
}

void startup_reset() {
    for (char*& line : startup_state().dropfile_lines) {
        delete[] line;
        line = nullptr;
    }
}
