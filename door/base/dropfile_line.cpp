// What the drop file said about the caller's line, kept below the line chooser that reads it.
#include "door/base/dropfile_line.hpp"

DropfileLineState& dropfile_line() {
    static DropfileLineState state;
    return state;
}

void dropfile_line_reset() { dropfile_line() = {}; }
