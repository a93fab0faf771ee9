// File services on Linux: case-blind lookup in a directory, DOS stamps, atomic replacement and creation.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <strings.h>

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

std::string temporary_template(const std::string& path, const char* tag) {
    const std::string directory = directory_of(path);
    return (directory == "." ? std::string() : directory) + "." + base_name(path) + tag + "XXXXXX";
}

}  // namespace

std::optional<std::string> files_find(std::string_view directory, std::string_view name) {
    std::string dir(directory.empty() ? std::string_view(".") : directory);
    DIR* handle = ::opendir(dir.c_str());
    if (!handle) return std::nullopt;
    std::optional<std::string> found;
    std::string exact_name(name);
    while (dirent* entry = ::readdir(handle)) {
        if (entry->d_name[0] == '.') continue;  // hidden files are not found, as DOS skips them
        if (::strcasecmp(entry->d_name, exact_name.c_str()) != 0) continue;
        std::string path;
        if (!directory.empty()) {
            path = std::string(directory);
            if (path.back() != '/') path += '/';
        }
        path += entry->d_name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // An exact match wins over another spelling of the same name.
        if (!found || std::strcmp(entry->d_name, exact_name.c_str()) == 0) found = path;
    }
    ::closedir(handle);
    return found;
}

std::optional<DosStamp> files_stamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    tm local{};
    time_t mtime = info.st_mtime;
    if (!::localtime_r(&mtime, &local)) return std::nullopt;
    int year = local.tm_year + 1900;
    if (year < 1980) year = 1980, local.tm_mon = 0, local.tm_mday = 1, local.tm_hour = local.tm_min = local.tm_sec = 0;
    if (year > 2107) year = 2107;
    DosStamp stamp{};
    stamp.date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    stamp.time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return stamp;
}

bool files_replace(const std::string& path, std::string_view contents) {
    struct stat info {};
    bool exists = ::stat(path.c_str(), &info) == 0;
    std::string temporary = temporary_template(path, replace_tag);
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = write_all(fd, contents);
    if (ok && exists) ok = ::fchmod(fd, info.st_mode & 07777) == 0;
    if (ok && !exists) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ok = ::fchmod(fd, 0666 & ~mask) == 0;
    }
    if (ok) ok = ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is made durable by syncing the directory that holds the file.
    int dir_fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

bool files_create_exclusive(const std::string& path, std::string_view contents) {
    // The contents are written and synced under a temporary name first and then linked to `path`,
    // which fails when `path` exists: the file appears complete or not at all, so a program killed
    // half-way never leaves an empty lock that stands for a holder that never was.
    std::string temporary = temporary_template(path, create_tag);
    int fd = ::mkstemp(temporary.data());
    if (fd >= 0) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        bool ok = write_all(fd, contents) && ::fchmod(fd, 0666 & ~mask) == 0 && ::fsync(fd) == 0;
        if (::close(fd) != 0) ok = false;
        const bool linked = ok && ::link(temporary.c_str(), path.c_str()) == 0;
        const int link_error = errno;
        ::unlink(temporary.c_str());
        if (linked) return true;
        // A file system without hard links falls back to creating the file in place.
        if (!ok || (link_error != EPERM && link_error != ENOTSUP && link_error != EOPNOTSUPP)) return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, contents);
    ok = (::fsync(fd) == 0) && ok;
    ::close(fd);
    if (!ok) ::unlink(path.c_str());
    return ok;
}

void files_discard_leftovers(const std::string& path) {
    const std::string directory = directory_of(path);
    DIR* handle = ::opendir(directory.c_str());
    if (!handle) return;
    for (const char* tag : {replace_tag, create_tag}) {
        const std::string prefix = "." + base_name(path) + tag;
        ::rewinddir(handle);
        while (dirent* entry = ::readdir(handle)) {
            const std::string name = entry->d_name;
            if (name.size() != prefix.size() + temporary_suffix_length || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::string leftover = directory == "." ? name : directory + name;
            struct stat info {};
            if (::lstat(leftover.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(leftover.c_str());
        }
    }
    ::closedir(handle);
}

}  // namespace platform
