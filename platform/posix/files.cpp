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
    std::string temporary = path + ".XXXXXX";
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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = write_all(fd, contents);
    ok = (::fsync(fd) == 0) && ok;
    ::close(fd);
    // A file left empty or half written would stand for a holder that never was.
    if (!ok) ::unlink(path.c_str());
    return ok;
}

void files_discard_leftovers(const std::string& path) {
    // files_replace names its temporary file after the target: the path, a dot and six characters.
    const std::string directory = directory_of(path);
    const size_t slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR* handle = ::opendir(directory.c_str());
    if (!handle) return;
    while (dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string leftover = directory == "." ? name : directory + name;
        struct stat info {};
        if (::lstat(leftover.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(leftover.c_str());
    }
    ::closedir(handle);
}

}  // namespace platform
