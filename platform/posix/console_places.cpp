// The directory of the node sockets: chosen, made private and checked before a door serves in it, and
// searched by watchers.
#include "platform/posix/console_places.hpp"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view directory_name = "portcullis";
constexpr mode_t private_directory_mode = 0700;

std::string user_runtime_directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    return std::string(runtime) + "/" + std::string(directory_name);
}

std::string temporary_base() {
    const char* temporary = std::getenv("TMPDIR");
    if (temporary != nullptr && temporary[0] == '/') return temporary;
    return "/tmp";
}

std::string temporary_directory_for(uid_t uid) {
    return temporary_base() + "/" + std::string(directory_name) + "-" + std::to_string(uid);
}

bool is_directory(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Makes the directory when it is missing, then insists on what keeps other users out of it: a real
// directory (no symbolic link to somewhere else), ours, with no access for group or others. In a shared
// temporary directory anyone may have made the name first; such a directory is not used.
bool make_private_directory(const std::string& path, std::string& reason) {
    if (::mkdir(path.c_str(), private_directory_mode) != 0 && errno != EEXIST) {
        reason = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        reason = "cannot examine " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        reason = path + " is not a directory";
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        reason = path + " belongs to another user";
        return false;
    }
    if ((status.st_mode & 077) != 0) {
        reason = path + " is open to other users (mode " + std::to_string((status.st_mode >> 6) & 7) +
                 std::to_string((status.st_mode >> 3) & 7) + std::to_string(status.st_mode & 7) + ")";
        return false;
    }
    return true;
}

void add_if_directory(std::vector<std::string>& list, const std::string& path) {
    if (path.empty() || !is_directory(path)) return;
    for (const std::string& known : list)
        if (known == path) return;
    list.push_back(path);
}

// Every entry of `parent` whose name starts with `prefix`, joined with `suffix`.
void add_matching(std::vector<std::string>& list, const std::string& parent, std::string_view prefix,
                  std::string_view suffix) {
    DIR* directory = ::opendir(parent.c_str());
    if (directory == nullptr) return;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !name.starts_with(prefix)) continue;
        add_if_directory(list, parent + "/" + std::string(name) + std::string(suffix));
    }
    ::closedir(directory);
}

}  // namespace

namespace linux_platform {

std::string console_door_name() {
    std::string name = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
    return name.empty() ? std::string("door") : name;
}

std::string console_socket_name(const std::string& door_name, int node) {
    return door_name + "-node" + std::to_string(node) + ".sock";
}

std::string console_prepare_directory(std::string& reason) {
    std::string path = user_runtime_directory();
    if (path.empty()) path = temporary_directory_for(::geteuid());
    if (!make_private_directory(path, reason)) return {};
    return path;
}

std::vector<std::string> console_watch_directories() {
    std::vector<std::string> list;
    add_if_directory(list, user_runtime_directory());
    add_if_directory(list, temporary_directory_for(::geteuid()));
    if (::geteuid() == 0) {
        add_matching(list, "/run/user", "", "/" + std::string(directory_name));
        add_matching(list, temporary_base(), std::string(directory_name) + "-", "");
    }
    return list;
}

}  // namespace linux_platform
