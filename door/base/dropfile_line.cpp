// What the drop file said about the caller's line, kept below the line chooser that reads it.
#include "door/base/dropfile_line.hpp"

uint32_t dropfile_stated_bps = 0;
int door32_comm_type = -1;
int door32_handle = -1;

void dropfile_line_reset() {
    door32_comm_type = -1;
    door32_handle = -1;
    dropfile_stated_bps = 0;
}
