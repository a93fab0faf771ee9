// The file service of the door operations: what a door needs to keep its own files safely beside the
// BBS's. A door reaches the machine's files only through these.
//
// Every name is a path as the door gives it (relative to the node's directory, where the BBS starts the
// door). Nothing here throws; a failure is told in the result.
//
// - door_file_read: the whole contents of a regular file. A directory, a FIFO, a device, a link to
//   nothing or any failure to read gives nothing (a door can tell "missing" from "there but unreadable"
//   with door_file_exists).
// - door_file_replace: the file's new contents in one step. A reader, or a crash half-way, sees the old
//   contents or the new, never a part. The file is written where it was read: a symbolic link is followed
//   only to a file of the link's own owner, so a link planted by another user is refused. On failure the
//   result says why, in a sentence for the sysop's log.
// - door_file_discard_leftovers (and _each, for several paths): removes the temporary files a killed
//   replacement (or lock) of a path left beside it. Files another running door is still writing are never touched.
// - door_lock_take / door_lock_release: an exclusive lock for a file the door's visits share across
//   nodes. Exactly one of several doors taking it at once gets it; the holder keeps an advisory claim on
//   it for the whole visit, so a lock left by a door that was killed is taken over by the next comer
//   instead of keeping every caller out. The lock file holds `contents` (a node number, say) for the
//   others to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct DoorFileWrite {
    bool written = false;
    std::string reason;  // not written: why, for the sysop's log
    explicit operator bool() const { return written; }
};

[[nodiscard]] std::optional<std::string> door_file_read(const std::string& path);
// Whether anything at all stands at the path (a dangling symbolic link included).
bool door_file_exists(const std::string& path);
// Creates an empty file when nothing stands at the path; never follows a link. False only when nothing
// stood there and the file could not be made.
[[nodiscard]] bool door_file_create_empty(const std::string& path);
// The same, saying which it was; after a door_file_read that gave nothing, it tells "missing" (made now)
// from "there but unreadable" (already_there) without asking door_file_exists first.
enum class DoorFileCreation { made, already_there, failed };
[[nodiscard]] DoorFileCreation door_file_create_new(const std::string& path);
[[nodiscard]] DoorFileWrite door_file_replace(const std::string& path, std::string_view contents);
void door_file_discard_leftovers(const std::string& path);
// The same for `count` paths at once, with one pass over each directory they lie in.
void door_file_discard_leftovers_each(const std::string* paths, int count);

enum class DoorLockOutcome {
    taken,        // this door holds the lock now
    held,         // another running door holds it; `holder` is what its lock file says (may be empty)
    unavailable,  // the lock can be neither made nor read (the directory refuses it, the disk is full...)
};
struct DoorLock {
    DoorLockOutcome outcome = DoorLockOutcome::unavailable;
    int descriptor = -1;  // taken: what door_lock_release lets go
    std::string holder;   // held: the lock file's text up to its first line end
    std::string reason;   // unavailable: why; taken: set when a lock left by a door that is gone was taken over
};
[[nodiscard]] DoorLock door_lock_take(const std::string& path, std::string_view contents);
// Removes the lock file if it is still the one this door made, then lets the claim go.
void door_lock_release(int descriptor, const std::string& path);
