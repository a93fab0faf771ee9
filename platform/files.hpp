// File services the door needs beyond the standard library: case-blind lookup, DOS stamps, safe reading,
// safe replacement and the node lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Finds an ordinary file (not a directory, not hidden) named `name` in `directory` without regard to
// letter case. `directory` empty means the current directory. Returns the path to open (the directory
// text, a '/' when it does not end in one, then the name as it is on disk).
[[nodiscard]] std::optional<std::string> files_find(std::string_view directory, std::string_view name);
// The same for several names at once, in one scan of the directory: for each name (a null name finds
// nothing) the path files_find would give. When `error` is given it gets the system's error number if
// the directory could not be read, else 0. The modification time comes with the scan only where the
// entry had to be asked what it is (a link); files_stamp asks for it where it is wanted.
struct FoundFile {
    std::string path;
    int64_t modified_seconds = 0;  // seconds since the epoch, once stamped
    bool stamped = false;
};
std::vector<std::optional<FoundFile>> files_find_each(std::string_view directory, const char* const* names, int count,
                                                      int* error = nullptr);
// Fills in the file's modification time (once); false when the file is gone, or, with regular_only,
// is no longer a regular file.
bool files_stamp(FoundFile& file, bool regular_only = false);

// What stands at a path. Without following links, a symbolic link itself (dangling or not) is `other`.
enum class PathKind : uint8_t { none, regular, directory, other };
PathKind files_kind(const std::string& path, bool follow_links = true);

// A modification time as DOS packed date and time words, in local time. Times before 1980 count as its
// first moment and years past 2107 as 2107, the ends of what the words hold.
struct DosStamp {
    uint16_t date;
    uint16_t time;
};
DosStamp files_dos_stamp(int64_t modified_seconds);

// The whole contents of a regular file. A directory, a FIFO, a device or any failure to read counts as
// unreadable (nothing), and nothing here throws.
[[nodiscard]] std::optional<std::string> files_read_regular(const std::string& path);

// Whether anything at all stands at the path (a dangling symbolic link included).
bool files_entry_exists(const std::string& path);

// What a write did: done, or why not (a sentence for the sysop's log).
struct FileWrite {
    bool written = false;
    // Set with `written` where the file held the contents already and was left as it was.
    bool unchanged = false;
    std::string reason;
    explicit operator bool() const { return written; }
};

// The rule for every file the door writes: it is written where it was read. A symbolic link is followed
// only when the link and its target have the same owner; a link to nothing, a link to another user's
// file or anything but a regular file at the end is refused.

// Replaces the file's whole contents so that a reader or a crash sees either the old contents or the
// new, never a part: written to a temporary file in the directory of the file it stands for, synced,
// renamed over it, so a symbolic link stays a link. Mode, owner and group are kept where the program
// may set them. Where that directory refuses the temporary file but the file itself may be written, it
// is written in place (truncated, written, synced) instead. On failure the old file is untouched except
// after a failed in-place write.
[[nodiscard]] FileWrite files_replace(const std::string& path, std::string_view contents);
// The same, except that a file that holds `contents` already, byte for byte, is left as it is: neither
// rewritten nor synced, its inode and times kept (`unchanged`). What is refused is refused as above.
[[nodiscard]] FileWrite files_replace_changed(const std::string& path, std::string_view contents);

// Several replacements in a row (the ones of a session's end): from files_hold_directory_syncs on, the
// rename of each files_replace is made durable by files_sync_held_directories, which syncs every
// directory concerned once, instead of at once. Each file's own contents are still synced before its
// rename, so a crash in between leaves the old file or the new one, as ever.
void files_hold_directory_syncs();
void files_sync_held_directories();

// Writes `contents` over the start of an existing file in place (the rest of a longer file is kept),
// under the same rule for links, and syncs its data. A file whose start holds `contents` already is left
// as it is, neither written nor synced (`unchanged`).
[[nodiscard]] FileWrite files_update_start(const std::string& path, std::string_view contents);

// Creates an empty file at `path` when nothing stands there; never follows a link. False only when
// nothing stood there and the file could not be made.
[[nodiscard]] bool files_create_empty(const std::string& path);
// The same, saying which it was: made, something stood there already (a dangling link too), or nothing
// stood there and the file could not be made. The creation itself is the question: nothing is asked first.
enum class CreateOutcome : uint8_t { made, already_there, failed };
[[nodiscard]] CreateOutcome files_create_new(const std::string& path);

// Removes the temporary files that files_replace and files_lock_take of `path` leave beside it when the
// program is killed half-way. A temporary file is locked by its writer from before it has a name until
// it is gone, so one that another running program is still writing is never touched; files of other
// names (a sysop's "scrawl.dat.backup") are never touched either.
void files_discard_leftovers(const std::string& path);
// The same for `count` files at once, with one pass over each directory they lie in.
void files_discard_leftovers_each(const std::string* paths, int count);

// The node lock: a small file whose contents say who holds it, and an advisory lock (an open file
// description lock on its first byte) that its holder keeps for as long as it holds it. A file whose
// advisory lock can be taken was left by a holder that is gone (killed, or a machine that lost power);
// the next comer replaces it in one step, and of several comers exactly one does.
enum class LockOutcome {
    taken,        // this program holds the lock now
    held,         // another live program holds it; `holder` is what its file says (may be empty)
    unavailable,  // the lock can be neither made nor read: the directory refuses it, the disk is full...
};
struct LockAttempt {
    LockOutcome outcome = LockOutcome::unavailable;
    int descriptor = -1;  // the held lock, for files_lock_release
    std::string holder;   // held: the file's text up to its first line end
    std::string reason;   // unavailable: why; taken: set when a stale lock was taken over
};
[[nodiscard]] LockAttempt files_lock_take(const std::string& path, std::string_view contents);

// Removes the lock file if it is still the one this program made, then lets the advisory lock go.
void files_lock_release(int descriptor, const std::string& path);

}  // namespace platform
