// What the drop file said about the caller's line beyond the session record's port and speed. The
// drop-file readers fill it in; the line chooser, a layer below them, reads it to pick the line.
#pragma once

#include <cstdint>

struct DropfileLineState {
    // The speed the drop file (or EXITINFO.BBS beside it) wrote, even where its port says "local" and
    // bps is therefore 0; 0 when it wrote none. A line named on the command line runs at this speed.
    uint32_t dropfile_stated_bps = 0;
    // What a DOOR32.SYS said about the line: comm type (0 local, 1 serial, 2 telnet) and handle; -1
    // when no DOOR32.SYS was read.
    int door32_comm_type = -1;
    int door32_handle = -1;
};

// The program's one record of what the drop file said about the line.
DropfileLineState& dropfile_line();

// Back to the state before any drop file was read: no speed stated, no DOOR32.SYS line.
void dropfile_line_reset();
