// Drop-file discovery, the line rules every text format shares, and the readers and writers by format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "door/base/dropfile_line.hpp"

inline constexpr int dropfile_candidate_count = 6;  // node DORINFO, DORINFO1.DEF, CHAIN.TXT, SFDOORS.DAT,
                                                    // DOOR.SYS, CALLINFO.BBS (DOOR32.SYS follows as index 6)
extern char dropfile_path[120];
extern char dropfile_dir[120];
// The same two whole: the record's fields keep what fits, and the file is read and written back by
// these, so a drop file named by a long -D path is not lost.
extern std::string dropfile_full_path;
extern std::string dropfile_full_dir;
// EXITINFO.BBS as the scan that found the drop file saw it in dropfile_dir: whether that scan looked
// for it, and its path when it is there (empty when not). Spares the EXITINFO reader a second scan.
extern bool dropfile_exitinfo_seen;
extern std::string dropfile_exitinfo_path;

// Line end of the drop file that was read ("\r\n" when its lines ended so, else "\n"); the writers use it.
extern const char* dropfile_line_end;

// The node's own DORINFO name for a node number.
std::string dropfile_dorinfo_name(int16_t node_number);

// Searches the current directory, then RA, QUICK, PCB, BBS; returns the candidate index or -1 and fills
// dropfile_path and dropfile_dir.
int dropfile_search(const char* const* names, int count);
int dropfile_search_dir(const char* const* names, int count, const char* dir);

// Finds, opens and reads the drop file into door_control. False when start-up must end with the
// drop-file critical error.
bool dropfile_read();

// Writes the drop file back by info_type (nothing for the formats never written back).
void dropfile_write_back();

// name_case: lower-cases the text, upper-cases its first character and every character after a blank,
// removes one trailing newline.
void name_case(char* text);

// What the drop file said about the line (dropfile_stated_bps, door32_comm_type, door32_handle) is in
// door/base/dropfile_line.hpp, where the line chooser reads it.

// Back to the program-start state: no drop file found, none read, nothing kept for its write-back.
void dropfile_reset();
