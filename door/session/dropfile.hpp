// Drop-file discovery, reading and write-back as the rest of the runtime sees them.
#pragma once

#include <cstdint>
#include <string>

#include "door/base/dropfile_line.hpp"

inline constexpr int dropfile_candidate_count = 6;  // node DORINFO, DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT,
                                                    // DOOR.SYS, CALLINFO.BBS (DOOR32.SYS follows as index 6)
struct DropfileState {
    // The file read and the directory it was found in, as far as the record's fields hold them.
    char dropfile_path[120] = {};
    char dropfile_dir[120] = {};
    // Line end of the drop file that was read ("\r\n" when its lines ended so, else "\n").
    const char* dropfile_line_end = "\n";
};

// The program's one record of the drop file found.
DropfileState& dropfile_state();

// Where the drop file was found, whole: the record's fields keep what fits, and the file is read and
// written back by these, so a drop file named by a long -D path is not lost. EXITINFO.BBS as the scan
// that found the drop file saw it: whether that scan looked for it, and its path when it is there.
struct DropfileFound {
    std::string path;
    std::string dir;
    bool exitinfo_seen = false;
    std::string exitinfo_path;
};
const DropfileFound& dropfile_found();

// The node's own DORINFO name for a node number.
std::string dropfile_dorinfo_name(int16_t node_number);

// Finds, opens and reads the drop file into door_control. False when start-up must end with the
// drop-file critical error; dropfile_failure() then says what was tried and why it failed, in one line.
bool dropfile_read();
const std::string& dropfile_failure();

// Writes the drop file back by info_type (nothing for the formats never written back).
void dropfile_write_back();

// What the drop file said about the line (dropfile_stated_bps, door32_comm_type, door32_handle) is in
// door/base/dropfile_line.hpp, where the line chooser reads it.

// Back to the program-start state: no drop file found, none read, nothing kept for its write-back.
void dropfile_reset();
