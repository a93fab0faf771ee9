// File services the door needs beyond the standard library: case-blind lookup, DOS stamps, safe replacement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Finds an ordinary file (not a directory, not hidden) named `name` in `directory` without regard to
// letter case. `directory` empty means the current directory. Returns the path to open (the directory
// text, a '/' when it does not end in one, then the name as it is on disk).
std::optional<std::string> files_find(std::string_view directory, std::string_view name);

// The file's modification time as DOS packed date and time words.
struct DosStamp {
    uint16_t date;
    uint16_t time;
};
std::optional<DosStamp> files_stamp(const std::string& path);

// Replaces the file's whole contents so that a reader or a crash sees either the old contents or the
// new, never a part: written to a temporary file beside it, synced, renamed over it. The file's mode is
// kept when it exists. Returns false when nothing could be written (the old file is then untouched).
bool files_replace(const std::string& path, std::string_view contents);

// Removes the temporary files that files_replace and files_create_exclusive of `path` leave beside it
// when the program is killed half-way. Only for a caller that knows no other replacement of `path` is
// under way; files of other names (a sysop's "scrawl.dat.backup") are never touched.
void files_discard_leftovers(const std::string& path);

// Creates `path` with `contents` only if it does not exist yet, as one atomic step. Returns false when
// it exists already or cannot be created; a file that was created but could not be written is removed.
bool files_create_exclusive(const std::string& path, std::string_view contents);

}  // namespace platform
