// What the drop file said about the caller's line, kept below the line chooser that reads it.
#include "door/base/dropfile_line.hpp"
#include "platform/shared/lasting.hpp"

DropfileLineState& dropfile_line() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<DropfileLineState> state;
    return state.get();
}

void dropfile_line_reset() { dropfile_line() = {}; }
