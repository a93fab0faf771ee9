// File services on Linux: case-blind lookup in a directory, DOS stamps, reading that never throws,
// atomic replacement under the rule for links, leftovers of killed writes, the node lock.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/posix/descriptor.hpp"
#include "platform/shared/lasting.hpp"

namespace platform {

namespace {

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        ssize_t n = ::write(fd, contents.data(), contents.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(size_t(n));
    }
    return true;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files beside a target are hidden (so the case-blind lookup never offers one as a drop
// file) and carry a tag no person would give a file, so that leftovers can be told apart from a
// sysop's own copies such as "scrawl.dat.backup".
constexpr const char* replace_tag = ".replace-";
constexpr const char* create_tag = ".create-";
constexpr size_t temporary_suffix_length = 6;  // the XXXXXX of mkstemp
// The first read of a file whose size says nothing (a device, or a file the system makes as it is read)
// asks for this much.
constexpr size_t smallest_read_bytes = 512;

std::string temporary_template(const std::string& path, const char* tag) {
    const std::string directory = directory_of(path);
    return (directory == "." ? std::string() : directory) + "." + base_name(path) + tag + "XXXXXX";
}

// Calls `visit` with the name and the type (DT_REG, DT_LNK, ... or DT_UNKNOWN where the file system does
// not say) of every entry of the directory; false when it cannot be read. The
// entries are read straight into a small buffer on the stack (a node's directory holds a few files): a
// directory stream would take 32 KiB of heap and a further call to ask the directory's size.
template <typename Visit>
bool for_each_entry(const std::string& directory, Visit visit) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(dirent64) char buffer[2048];
    for (;;) {
        const ssize_t count = ::getdents64(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t offset = 0; offset < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
            visit(entry->d_name, entry->d_type);
            offset += entry->d_reclen;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace

std::optional<std::string> files_find(std::string_view directory, std::string_view name) {
    const std::string exact_name(name);
    const char* names[] = {exact_name.c_str()};
    std::optional<FoundFile> found = std::move(files_find_each(directory, names, 1).front());
    if (!found) return std::nullopt;
    return std::move(found->path);
}

std::vector<std::optional<FoundFile>> files_find_each(std::string_view directory, const char* const* names, int count,
                                                      int* error) {
    std::vector<std::optional<FoundFile>> found(size_t(count > 0 ? count : 0));
    std::string dir(directory.empty() ? std::string_view(".") : directory);
    const bool scanned = for_each_entry(dir, [&](const char* entry_name, unsigned char type) {
        if (entry_name[0] == '.') return;  // hidden files are not found, as DOS skips them
        // What the scan says is not a regular file (nor a link to one) is never a candidate.
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return;
        for (int index = 0; index < count; ++index) {
            if (names[index] == nullptr || ::strcasecmp(entry_name, names[index]) != 0) continue;
            // An exact match wins over another spelling of the same name.
            std::optional<FoundFile>& slot = found[size_t(index)];
            if (slot && std::strcmp(entry_name, names[index]) != 0) continue;
            std::string path;
            if (!directory.empty()) {
                path = std::string(directory);
                if (path.back() != '/') path += '/';
            }
            path += entry_name;
            FoundFile file{std::move(path)};
            // A regular file as the scan says is taken as it is; only a link, or an entry whose type the
            // file system does not tell, is asked what it is (and then its time comes with the answer).
            if (type != DT_REG && !files_stamp(file, true)) continue;
            slot = std::move(file);
        }
    });
    if (error) *error = scanned ? 0 : errno;
    return found;
}

bool files_stamp(FoundFile& file, bool regular_only) {
    if (file.stamped) return true;
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0 || (regular_only && !S_ISREG(info.st_mode))) return false;
    file.modified_seconds = int64_t(info.st_mtime);
    file.stamped = true;
    return true;
}

PathKind files_kind(const std::string& path, bool follow_links) {
    struct stat info {};
    const int result = follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) return PathKind::none;
    if (S_ISREG(info.st_mode)) return PathKind::regular;
    if (S_ISDIR(info.st_mode)) return PathKind::directory;
    return PathKind::other;
}

DosStamp files_dos_stamp(int64_t modified_seconds) {
    // The first call reads the time zone; the drop-file search asks only when it has two files to
    // compare, so a start with one drop file never reads it.
    tm local{};
    const time_t modified = time_t(modified_seconds);
    if (!::localtime_r(&modified, &local)) {
        // Beyond what the calendar holds: pinned to the nearer end, like any time outside the words.
        local = tm{};
        local.tm_year = modified_seconds < 0 ? 80 : 207;
        local.tm_mon = modified_seconds < 0 ? 0 : 11;
        local.tm_mday = modified_seconds < 0 ? 1 : 31;
        if (modified_seconds >= 0) local.tm_hour = 23, local.tm_min = 59, local.tm_sec = 58;
    }
    int year = local.tm_year + 1900;
    if (year < 1980) year = 1980, local.tm_mon = 0, local.tm_mday = 1, local.tm_hour = local.tm_min = local.tm_sec = 0;
    if (year > 2107) year = 2107;
    DosStamp stamp{};
    stamp.date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    stamp.time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return stamp;
}

namespace {

std::string system_reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

using linux_platform::Descriptor;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A file system that has no advisory locks at all: the door works there as it did before it used
// them (leftovers are then kept, and a stale lock file must be removed by hand).
bool locks_unsupported(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Where a write of `path` goes under the rule for links. Nothing when the write is refused.
struct WriteTarget {
    std::string path;
    bool exists = false;
    struct stat info {};
};

std::optional<WriteTarget> write_target(const std::string& path, std::string& reason) {
    WriteTarget target;
    target.path = path;
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) != 0) {
        if (errno != ENOENT) {
            reason = system_reason(path, errno);
            return std::nullopt;
        }
        return target;
    }
    if (S_ISLNK(link_info.st_mode)) {
        // A link the door follows blindly lets whoever may write the directory aim the door's write at
        // any file the door's user may change (a system file when it runs as root). A link is followed
        // only where its owner also owns the file it names, as a sysop's own links do.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            reason = path + ": a symbolic link to nothing; not followed";
            return std::nullopt;
        }
        if (info.st_uid != link_info.st_uid) {
            reason = path + ": a symbolic link to a file of another owner; not followed";
            return std::nullopt;
        }
        // Resolved into memory the system allocates: a PATH_MAX buffer here would be a page of stack
        // on every write, followed link or not.
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (!resolved) {
            reason = system_reason(path, errno);
            return std::nullopt;
        }
        target.path = resolved.get();
        link_info = info;
    }
    if (!S_ISREG(link_info.st_mode)) {
        reason = path + ": not a regular file";
        return std::nullopt;
    }
    target.exists = true;
    target.info = link_info;
    return target;
}

// The door never changes its file-creation mask, so it is asked for once (asking takes two calls, as
// the only way to read it is to set it).
mode_t creation_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Fills in the XXXXXX that ends `name`. Files are made under it by create_exclusive with the mode they
// are to have (less the creation mask), where mkostemp makes them 0600 and a change of mode afterwards
// costs a call, and two more to learn the mask. The letters need not be secret: the exclusive creation,
// not the name, keeps another program's file from being taken for ours.
void fill_temporary_suffix(std::string& name) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t value = (uint64_t(now.tv_sec) << 30 ^ uint64_t(now.tv_nsec) ^ uint64_t(uintptr_t(&now)) << 12) +
                     ++counter * 0x9E3779B97F4A7C15ull;
    for (size_t index = name.size() - temporary_suffix_length; index < name.size(); ++index) {
        name[index] = letters[value % (sizeof letters - 1)];
        value /= sizeof letters - 1;
    }
}

constexpr int temporary_name_attempts = 64;

int create_exclusive(std::string& name, mode_t mode) {
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        fill_temporary_suffix(name);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// A temporary file beside `path`, locked by us before anyone else can have locked it, so that
// files_discard_leftovers can tell a live writer's file from a leftover. A cleaner that got in between
// the creation and our lock has removed it; then the name is no longer ours and another is made. The
// file is made with `mode` (less the creation mask); `made`, when given, gets what it is.
int create_locked_temporary(const std::string& path, const char* tag, std::string& temporary, int& error, mode_t mode,
                            struct stat* made = nullptr) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = temporary_template(path, tag);
        Descriptor fd(create_exclusive(temporary, mode));
        if (fd.get() < 0) {
            error = errno;
            return -1;
        }
        if (::flock(fd.get(), LOCK_EX) != 0 && !locks_unsupported(errno)) {
            error = errno;
            ::unlink(temporary.c_str());
            return -1;
        }
        struct stat mine {
        }, named{};
        if (::fstat(fd.get(), &mine) == 0 && ::lstat(temporary.c_str(), &named) == 0 && same_file(mine, named)) {
            if (made) *made = mine;
            return fd.release();
        }
    }
    error = EAGAIN;
    return -1;
}

// Directories whose renames are made durable later, each once (files_hold_directory_syncs).
struct HeldDirectorySyncs {
    bool holding = false;
    std::vector<int> directories;  // open descriptors, no two of the same directory
};
HeldDirectorySyncs& held_syncs() {
    // Never destroyed: the exit steps that sync may run from an exit handler.
    static Lasting<HeldDirectorySyncs> syncs;
    return syncs.get();
}

void sync_directory(const std::string& path) {
    Descriptor directory(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return;
    if (!held_syncs().holding) {
        ::fsync(directory.get());
        return;
    }
    struct stat info {};
    if (::fstat(directory.get(), &info) != 0) {
        ::fsync(directory.get());
        return;
    }
    for (int held : held_syncs().directories) {
        struct stat other {};
        if (::fstat(held, &other) == 0 && same_file(info, other)) return;
    }
    held_syncs().directories.push_back(directory.release());
}

// Gives the new file the owner and group of the one it replaces where the program may (root may set
// both, anyone may set a group of their own); where it may not, the file gets the writer's, as any
// new file would.
void keep_owner(int fd, const struct stat& made, const struct stat& info) {
    if (made.st_uid == info.st_uid && made.st_gid == info.st_gid) return;  // the writer's already
    if (::fchown(fd, info.st_uid, info.st_gid) == 0) return;
    // Where the group cannot be kept either, the writer's stays: nothing more to do.
    if (::fchown(fd, uid_t(-1), info.st_gid) != 0) return;
}

// Whether the open file holds `contents` from its first byte on: the whole file, `size` bytes by its
// last look, when `whole`, else its start. A read that fails counts as a difference, so the file is
// written as ever. For the whole file one byte more is asked for: a read that comes short of it at the
// expected size has met the file's end (as files_read_regular reads).
bool holds_contents(int fd, off_t size, std::string_view contents, bool whole) {
    if (whole ? size != off_t(contents.size()) : size < off_t(contents.size())) return false;
    std::string found(contents.size() + (whole ? 1 : 0), '\0');
    size_t length = 0;
    while (length < found.size()) {
        const ssize_t count = ::pread(fd, found.data() + length, found.size() - length, off_t(length));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        const bool short_read = size_t(count) < found.size() - length;
        length += size_t(count);
        if (short_read && length == contents.size()) break;
    }
    return length == contents.size() && std::string_view(found.data(), length) == contents;
}

bool file_holds(const std::string& path, off_t size, std::string_view contents) {
    // O_NONBLOCK: whatever stands at the name by now, a FIFO does not hold the door.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return fd.get() >= 0 && holds_contents(fd.get(), size, contents, true);
}

FileWrite write_in_place(const WriteTarget& target, std::string_view contents) {
    Descriptor fd(::open(target.path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return {false, false, system_reason(target.path, errno)};
    if (!write_all(fd.get(), contents)) return {false, false, system_reason(target.path, errno)};
    // The file keeps its mode and owner: only its data, and its length, must reach the disk.
    if (::fdatasync(fd.get()) != 0) return {false, false, system_reason(target.path, errno)};
    const int closed = ::close(fd.release());
    if (closed != 0) return {false, false, system_reason(target.path, errno)};
    return {true, false, {}};
}

}  // namespace

std::optional<std::string> files_read_regular(const std::string& path) {
    // O_NONBLOCK so that a FIFO at the name does not hold the door until someone writes it.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Read straight into the text, sized for the whole file and one byte more: a read that brings
    // exactly the size fstat gave, and not the byte more, has met the end of the file, and the further
    // read that would only say so is spared. A file that grows meanwhile fills the extra byte, one that
    // shrinks comes short, and either is read on to its end. A buffer on the stack would leave its pages
    // with the process for good once touched.
    const size_t expected = size_t(info.st_size);
    std::string text(std::max(expected + 1, smallest_read_bytes), '\0');
    size_t length = 0;
    for (;;) {
        if (length == text.size()) text.resize(text.size() * 2);
        const ssize_t count = ::read(fd.get(), text.data() + length, text.size() - length);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        const bool short_read = size_t(count) < text.size() - length;
        length += size_t(count);
        if (short_read && length == expected) break;
    }
    text.resize(length);
    return text;
}

bool files_entry_exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

namespace {

FileWrite replace(const std::string& path, std::string_view contents, bool keep_same) {
    std::string reason;
    std::optional<WriteTarget> target = write_target(path, reason);
    if (!target) return {false, false, reason};
    if (keep_same && target->exists && file_holds(target->path, target->info.st_size, contents))
        return {true, true, {}};
    // The temporary file is made with the mode it will have, so that it needs no change of mode when
    // the creation mask lets it be; never writable by others while it is being written.
    const mode_t mode = target->exists ? target->info.st_mode & 07777 : creation_mode();
    std::string temporary;
    int error = 0;
    struct stat made {};
    Descriptor fd(create_locked_temporary(target->path, replace_tag, temporary, error, mode & 0755, &made));
    if (fd.get() < 0) {
        // A directory the door may not write, beside a file it may: writing in place loses the
        // protection against a torn file, but not writing loses the caller's changes for certain.
        if (target->exists && (error == EACCES || error == EPERM) && ::access(target->path.c_str(), W_OK) == 0)
            return write_in_place(*target, contents);
        return {false, false, system_reason("a temporary file beside " + target->path, error)};
    }
    bool ok = write_all(fd.get(), contents);
    error = errno;
    if (ok && (made.st_mode & 07777) != mode) {
        ok = ::fchmod(fd.get(), mode) == 0;
        error = errno;
    }
    if (ok && target->exists) keep_owner(fd.get(), made, target->info);
    if (ok) {
        // fsync, not fdatasync: the mode and owner just given are part of what the file must be after a
        // crash.
        ok = ::fsync(fd.get()) == 0;
        error = errno;
    }
    if (ok) {
        ok = ::rename(temporary.c_str(), target->path.c_str()) == 0;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return {false, false, system_reason(target->path, error)};
    }
    // The temporary file kept its lock until its name was gone, so a cleaner never took it for a
    // leftover; the descriptor closes on the way out.
    sync_directory(target->path);
    return {true, false, {}};
}

}  // namespace

FileWrite files_replace(const std::string& path, std::string_view contents) { return replace(path, contents, false); }

FileWrite files_replace_changed(const std::string& path, std::string_view contents) {
    return replace(path, contents, true);
}

FileWrite files_update_start(const std::string& path, std::string_view contents) {
    std::string reason;
    std::optional<WriteTarget> target = write_target(path, reason);
    if (!target) return {false, false, reason};
    if (!target->exists) return {false, false, path + ": no longer there"};
    // Opened for reading too, to see whether the start holds the contents already; a file the door may
    // write but not read is written without looking.
    Descriptor fd(::open(target->path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    const bool readable = fd.get() >= 0;
    if (!readable && errno == EACCES) fd = Descriptor(::open(target->path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return {false, false, system_reason(target->path, errno)};
    if (readable && holds_contents(fd.get(), target->info.st_size, contents, false)) return {true, true, {}};
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t count = ::pwrite(fd.get(), contents.data() + done, contents.size() - done, off_t(done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {false, false, system_reason(target->path, count < 0 ? errno : ENOSPC)};
        done += size_t(count);
    }
    // The file keeps its mode and owner: only its data, and its length where it grew, must reach the disk.
    if (::fdatasync(fd.get()) != 0) return {false, false, system_reason(target->path, errno)};
    if (::close(fd.release()) != 0) return {false, false, system_reason(target->path, errno)};
    return {true, false, {}};
}

void files_hold_directory_syncs() { held_syncs().holding = true; }

void files_sync_held_directories() {
    for (int directory : held_syncs().directories) {
        ::fsync(directory);
        ::close(directory);
    }
    held_syncs() = HeldDirectorySyncs{};
}

CreateOutcome files_create_new(const std::string& path) {
    // O_EXCL never follows a link, so a link to nothing does not make its target appear elsewhere; and
    // it fails with EEXIST for whatever stands at the name, whether or not the door may write there.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() >= 0) return CreateOutcome::made;
    return errno == EEXIST ? CreateOutcome::already_there : CreateOutcome::failed;
}

bool files_create_empty(const std::string& path) { return files_create_new(path) != CreateOutcome::failed; }

namespace {

// Removes a leftover, unless its writer still runs.
void discard_leftover(const std::string& leftover) {
    Descriptor fd(::open(leftover.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return;
    struct stat held {
    }, named{};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) return;
    // Its writer locks it before it has its name and keeps the lock until the name is gone: a lock we
    // can take means the writer is gone. The name is checked again under our lock, since the writer may
    // have finished (renamed it away) meanwhile.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    if (::lstat(leftover.c_str(), &named) == 0 && same_file(held, named)) ::unlink(leftover.c_str());
}

bool is_leftover_of(const std::string& name, const std::string& prefix) {
    return name.size() == prefix.size() + temporary_suffix_length && name.compare(0, prefix.size(), prefix) == 0;
}

// The files whose leftovers are looked for in one directory: by their names there, and each one's two
// prefixes (a replacement's and a creation's temporary files).
struct LeftoverPlace {
    std::string directory;
    std::vector<std::string> names;
};

std::vector<std::string> leftover_prefixes(const std::string& name) {
    return {"." + name + replace_tag, "." + name + create_tag};
}

// One pass over the directory: the leftovers of every name given there are removed. A given name that
// stands there as a link (or as an entry whose type the scan does not tell, and that is one) writes
// beside its target instead: those names are returned, and their own leftovers here are left alone
// (unless links_lead_elsewhere is false: the names are then taken as they stand).
std::vector<std::string> discard_leftovers_in(const LeftoverPlace& place, bool links_lead_elsewhere = true) {
    std::vector<std::string> prefixes;
    for (const std::string& name : place.names)
        for (std::string& prefix : leftover_prefixes(name)) prefixes.push_back(std::move(prefix));
    const std::string here = place.directory == "." ? std::string() : place.directory;
    std::vector<std::string> links, found;
    std::vector<size_t> found_owner;
    for_each_entry(place.directory, [&](const char* entry_name, unsigned char type) {
        const std::string name = entry_name;
        for (size_t index = 0; index < place.names.size(); ++index) {
            if (links_lead_elsewhere && name == place.names[index] && type != DT_REG) {
                struct stat info {};
                if (type == DT_LNK ||
                    (type == DT_UNKNOWN && ::lstat((here + name).c_str(), &info) == 0 && S_ISLNK(info.st_mode)))
                    links.push_back(name);
            }
        }
        for (size_t index = 0; index < prefixes.size(); ++index) {
            if (!is_leftover_of(name, prefixes[index])) continue;
            found.push_back(name);
            found_owner.push_back(index / 2);
        }
    });
    for (size_t index = 0; index < found.size(); ++index) {
        const std::string& owner = place.names[found_owner[index]];
        if (std::find(links.begin(), links.end(), owner) == links.end()) discard_leftover(here + found[index]);
    }
    for (std::string& name : links) name.insert(0, here);
    return links;
}

void add_to_place(std::vector<LeftoverPlace>& places, const std::string& directory, const std::string& name) {
    for (LeftoverPlace& place : places)
        if (place.directory == directory) {
            place.names.push_back(name);
            return;
        }
    places.push_back({directory, {name}});
}

}  // namespace

void files_discard_leftovers(const std::string& path_given) { files_discard_leftovers_each(&path_given, 1); }

void files_discard_leftovers_each(const std::string* paths_given, int count) {
    // The temporary files lie beside the file the writes go to. For a name that is no link, that is its
    // own directory, and one pass over each directory, with the entries' types as the scan gives them,
    // serves every name in it: no name is asked what it is.
    std::vector<LeftoverPlace> places;
    for (int index = 0; index < count; ++index)
        add_to_place(places, directory_of(paths_given[index]), base_name(paths_given[index]));
    std::vector<LeftoverPlace> behind_links;
    for (const LeftoverPlace& place : places) {
        for (const std::string& linked : discard_leftovers_in(place)) {
            // Behind a link, beside its target; a link the writes would refuse to follow is its own.
            std::string ignored;
            std::optional<WriteTarget> target = write_target(linked, ignored);
            const std::string path = target ? target->path : linked;
            add_to_place(behind_links, directory_of(path), base_name(path));
        }
    }
    // There the names are the targets' own (or a refused link's, whose writes stay beside it).
    for (const LeftoverPlace& place : behind_links) discard_leftovers_in(place, false);
}

namespace {

constexpr int lock_attempts = 8;
constexpr size_t holder_text_limit = 16;

// The holder keeps an open-file-description write lock on the lock file's first byte, the claim, for
// its whole visit: whoever can take a read lock there knows the holder is gone. Comers that found a
// stale lock take the file's whole-file lock (flock), one at a time, before they replace it, so that
// only one of them replaces it; they never touch the claim of the stale file, so a comer that finds
// one of them at work does not take it for a live holder. Both kinds work on a descriptor opened for
// reading only, as another user's lock file may be.
constexpr off_t claim_byte = 0;
// Taking over is a rename and a close: the queue for it is short. A whole-file lock held longer than
// this is not a comer's, and the lock counts as held.
constexpr int takeover_wait_ms = 2000;

// An empty lock file is in the making, between its creation in place and its first write, for no
// longer than this.
constexpr time_t lock_in_making_seconds = 10;

bool changed_lately(const struct stat& info) {
    const time_t now = std::time(nullptr);
    return info.st_mtime > now - lock_in_making_seconds && info.st_mtime < now + lock_in_making_seconds;
}

bool take_turn_at_takeover(int fd) {
    for (int waited = 0; waited < takeover_wait_ms; ++waited) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        ::usleep(1000);
    }
    return false;
}

bool lock_byte(int fd, short type, off_t byte) {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = byte;
    request.l_len = 1;
    int result;
    do {
        result = ::fcntl(fd, F_OFD_SETLK, &request);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

std::string holder_text(int fd) {
    char text[holder_text_limit + 1] = {};
    ssize_t count;
    do {
        count = ::pread(fd, text, holder_text_limit, 0);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return {};
    std::string holder(text, size_t(count));
    return holder.substr(0, holder.find_first_of("\r\n"));
}

// A file system without hard links: the lock file is made in place. Between its creation and our lock
// another program could take it for stale, so an empty lock file always counts as held (see below).
LockAttempt lock_take_in_place(const std::string& path, std::string_view contents) {
    LockAttempt attempt;
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, creation_mode()));
    if (fd.get() < 0) {
        if (errno == EEXIST)
            attempt.outcome = LockOutcome::held;
        else
            attempt.reason = system_reason(path, errno);
        return attempt;
    }
    if ((!lock_byte(fd.get(), F_WRLCK, claim_byte) && !locks_unsupported(errno)) || !write_all(fd.get(), contents)) {
        attempt.reason = system_reason(path, errno);
        ::unlink(path.c_str());
        return attempt;
    }
    attempt.outcome = LockOutcome::taken;
    attempt.descriptor = fd.release();
    return attempt;
}

}  // namespace

namespace {

// Our new lock file before it stands at the lock's name. Where the file system can, it is made without
// any name at all (O_TMPFILE) and linked in through /proc/self/fd: nothing is left behind when the door
// is killed, and no cleaner can take it for a leftover, so it needs neither the whole-file lock nor the
// check that its name is still its own. Elsewhere it is made under a temporary name beside the lock
// (locked before the name is given, as every temporary file is), which is removed again at the end.
class NewLock {
  public:
    explicit NewLock(const std::string& path) : path_(path) {}
    NewLock(const NewLock&) = delete;
    NewLock& operator=(const NewLock&) = delete;
    ~NewLock() {
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }

    // Makes the file, unnamed when asked and possible; false with errno set when it cannot be made.
    bool create(bool unnamed_allowed) {
        if (unnamed_allowed) {
            fd_ = Descriptor(::open(directory_of(path_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
            if (fd_.get() >= 0) return true;
        }
        int error = 0;
        fd_ = Descriptor(create_locked_temporary(path_, create_tag, temporary_, error, 0666));
        if (fd_.get() >= 0) return true;
        temporary_.clear();
        errno = error;
        return false;
    }

    bool unnamed() const { return temporary_.empty(); }

    // Gives the file the lock's name; fails with EEXIST when the name is taken.
    bool link_at_lock_name() {
        if (unnamed())
            return ::linkat(AT_FDCWD, descriptor_path().c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0;
        return ::link(temporary_.c_str(), path_.c_str()) == 0;
    }

    // Puts the file in place of a stale lock in one step.
    bool rename_over_lock_name() {
        if (unnamed() && !name_unnamed()) return false;
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
        temporary_.clear();
        return true;
    }

    int descriptor() const { return fd_.get(); }
    int release() { return fd_.release(); }

  private:
    std::string descriptor_path() const {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_.get());
        return link;
    }

    // A rename needs a name to move: the unnamed file is given a temporary one, locked first so that a
    // cleaner never takes it for a leftover.
    bool name_unnamed() {
        if (::flock(fd_.get(), LOCK_EX) != 0 && !locks_unsupported(errno)) return false;
        std::string name = temporary_template(path_, create_tag);
        for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
            fill_temporary_suffix(name);
            if (::linkat(AT_FDCWD, descriptor_path().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temporary_ = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        errno = EEXIST;
        return false;
    }

    const std::string& path_;
    Descriptor fd_;
    std::string temporary_;  // the file's name until it is the lock's; empty while it has none
};

// One try at the lock. `retry_named` is set when an unnamed file could not be linked in, and the try
// is to be made again with a named one.
LockAttempt lock_take_once(const std::string& path, std::string_view contents, bool unnamed_allowed,
                           bool& retry_named) {
    LockAttempt attempt;
    // The new lock is written and locked before it has the lock's name, then given the name in one step
    // that fails when the name is taken: the file appears complete, and already locked, or not at all.
    // Nothing of the lock is synced to disk. The claim, not the file, says whether the wall is held, and
    // no claim outlives a power loss: whatever of the lock the disk kept afterwards (the file in full,
    // empty, the stale one a takeover replaced, or none) is unclaimed and taken over by the next caller.
    NewLock lock(path);
    if (!lock.create(unnamed_allowed)) {
        attempt.reason = system_reason("the lock " + path, errno);
        return attempt;
    }
    if ((!lock_byte(lock.descriptor(), F_WRLCK, claim_byte) && !locks_unsupported(errno)) ||
        !write_all(lock.descriptor(), contents)) {
        attempt.reason = system_reason("the lock " + path, errno);
        return attempt;
    }
    for (int round = 0; round < lock_attempts; ++round) {
        if (lock.link_at_lock_name()) {
            attempt.outcome = LockOutcome::taken;
            attempt.descriptor = lock.release();
            return attempt;
        }
        // Only a taken name is an answer for an unnamed file: any other failure to link it in (no /proc
        // in a bare chroot, a file system without hard links) is left to the named way to answer.
        if (errno != EEXIST && lock.unnamed()) {
            retry_named = true;
            return attempt;
        }
        if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) return lock_take_in_place(path, contents);
        if (errno != EEXIST) {
            attempt.reason = system_reason("the lock " + path, errno);
            return attempt;
        }
        Descriptor existing(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (existing.get() < 0) {
            if (errno == ENOENT) continue;  // its holder left between our two steps
            // Something stands at the lock's name that we cannot open (another user's lock with a
            // private mode, a link): it is held all the same, by nobody we can name.
            attempt.outcome = LockOutcome::held;
            return attempt;
        }
        struct stat held {
        }, named{};
        if (::fstat(existing.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
            attempt.outcome = LockOutcome::held;  // a directory at the name, say: never ours to remove
            return attempt;
        }
        attempt.holder = holder_text(existing.get());
        // A lock whose claim nobody keeps is stale. A file system that has no advisory locks at all
        // (ENOLCK) cannot tell, so the lock counts as held, as it always did. An empty file changed
        // a moment ago is one being made in place right now (see lock_take_in_place); an older one is
        // what a power loss left of a lock whose contents never reached the disk.
        if (!lock_byte(existing.get(), F_RDLCK, claim_byte) || (held.st_size == 0 && changed_lately(held))) {
            attempt.outcome = LockOutcome::held;
            return attempt;
        }
        // Comers that found the same stale file queue here, each for a moment. The first replaces the
        // file; those after it find the name naming the new lock and start over, to find it held.
        if (!take_turn_at_takeover(existing.get())) {
            attempt.outcome = LockOutcome::held;
            return attempt;
        }
        if (::lstat(path.c_str(), &named) != 0 || !same_file(held, named)) continue;
        if (!lock.rename_over_lock_name()) {
            attempt.reason = system_reason("the lock " + path, errno);
            return attempt;
        }
        attempt.outcome = LockOutcome::taken;
        attempt.descriptor = lock.release();
        attempt.reason = "took over the lock " + path + " left by " +
                         (attempt.holder.empty() ? std::string("a holder that is gone") : "node " + attempt.holder);
        return attempt;
    }
    attempt.outcome = LockOutcome::held;
    return attempt;
}

}  // namespace

LockAttempt files_lock_take(const std::string& path, std::string_view contents) {
    bool retry_named = false;
    LockAttempt attempt = lock_take_once(path, contents, true, retry_named);
    if (retry_named) attempt = lock_take_once(path, contents, false, retry_named);
    return attempt;
}

void files_lock_release(int descriptor, const std::string& path) {
    if (descriptor < 0) return;
    // The file is removed while still locked, so a comer that opened it just before never takes it for
    // stale: by the time it gets the lock, the name is gone or names a newer lock.
    struct stat mine {
    }, named{};
    if (::fstat(descriptor, &mine) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(mine, named))
        ::unlink(path.c_str());
    ::close(descriptor);
}

}  // namespace platform
