// The directories of the node sockets: chosen, made private and checked before a door serves in one,
// and searched by watchers, who take a directory only when it belongs to the user it is named for.
#include "platform/posix/console_places.hpp"
#include "platform/posix/directory_listing.hpp"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view directory_name = "portcullis";
constexpr std::string_view user_runtime_root = "/run/user";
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

// "portcullis-<uid>", the name of a user's place in the temporary directory.
std::string temporary_name_for(uid_t uid) { return std::string(directory_name) + "-" + std::to_string(uid); }

std::optional<uid_t> read_uid(std::string_view text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFEul)
        return std::nullopt;
    return uid_t(value);
}

// What an entry of the temporary directory names: a user's place ("portcullis-<uid>") or one of the
// user's private places beside it ("portcullis-<uid>.<anything>").
struct TemporaryEntry {
    uid_t uid = 0;
    bool spare = false;
};
std::optional<TemporaryEntry> read_temporary_entry(std::string_view name) {
    const std::string prefix = std::string(directory_name) + "-";
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const size_t dot = name.find('.');
    const std::optional<uid_t> uid = read_uid(name.substr(0, dot));
    if (!uid) return std::nullopt;
    if (dot != std::string_view::npos && dot + 1 == name.size()) return std::nullopt;
    return TemporaryEntry{*uid, dot != std::string_view::npos};
}

std::vector<std::string> directory_entries(const std::string& parent) {
    std::vector<std::string> names;
    linux_platform::DirectoryListing directory(parent.c_str());
    if (!directory.is_open()) return names;
    while (const dirent* entry = directory.next()) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The private places of `uid` beside the temporary directory's own, in the order of their names.
std::vector<std::string> spare_places_of(uid_t uid) {
    std::vector<std::string> found;
    const std::string base = temporary_base();
    for (const std::string& name : directory_entries(base)) {
        const std::optional<TemporaryEntry> entry = read_temporary_entry(name);
        if (!entry || !entry->spare || entry->uid != uid) continue;
        std::string path = base;
        path += '/';
        path += name;
        found.push_back(std::move(path));
    }
    return found;
}

std::string mode_text(mode_t mode) {
    return std::to_string((mode >> 6) & 7) + std::to_string((mode >> 3) & 7) + std::to_string(mode & 7);
}

// Makes the directory when it is missing, then insists on what keeps other users out of it. In a shared
// temporary directory anyone may have made the name first; such a directory is not used.
bool make_private_directory(const std::string& path, std::string& reason) {
    if (::mkdir(path.c_str(), private_directory_mode) != 0 && errno != EEXIST) {
        reason = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    reason = linux_platform::console_place_problem(path, ::geteuid());
    return reason.empty();
}

// A private place of this user's beside the taken one: the first that is still sound, else a new one
// under a name nobody can have made first.
std::string make_spare_place(std::string& reason) {
    for (const std::string& path : spare_places_of(::geteuid()))
        if (linux_platform::console_place_problem(path, ::geteuid()).empty()) return path;
    std::string name = temporary_base() + "/" + temporary_name_for(::geteuid()) + ".XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) {
        reason = "cannot make a private directory in " + temporary_base() + ": " + std::strerror(errno);
        return {};
    }
    return name;
}

void add_place(std::vector<linux_platform::ConsolePlace>& list, const std::string& path, uid_t owner) {
    if (path.empty() || !linux_platform::console_place_problem(path, owner).empty()) return;
    for (const linux_platform::ConsolePlace& known : list)
        if (known.path == path) return;
    list.push_back({path, owner});
}

// Another user's places, as root finds them: the user's runtime directory, the temporary directory's
// place of the user and the private ones beside it.
void add_places_of(std::vector<linux_platform::ConsolePlace>& list, uid_t uid) {
    add_place(list, std::string(user_runtime_root) + "/" + std::to_string(uid) + "/" + std::string(directory_name),
              uid);
    add_place(list, temporary_base() + "/" + temporary_name_for(uid), uid);
    for (const std::string& path : spare_places_of(uid)) add_place(list, path, uid);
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

std::string console_spare_socket_name(const std::string& door_name, int node, pid_t pid) {
    return door_name + "-node" + std::to_string(node) + "-" + std::to_string(pid) + ".sock";
}

std::optional<SocketName> console_read_socket_name(const std::string& file_name) {
    constexpr std::string_view suffix = ".sock";
    constexpr std::string_view node_mark = "-node";
    std::string_view name = file_name;
    if (!name.ends_with(suffix)) return std::nullopt;
    name.remove_suffix(suffix.size());
    const size_t mark = name.rfind(node_mark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    std::string_view number = name.substr(mark + node_mark.size());
    const bool spare = number.find('-') != std::string_view::npos;
    if (const size_t dash = number.find('-'); dash != std::string_view::npos) {
        const std::string_view pid = number.substr(dash + 1);
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        number = number.substr(0, dash);
    }
    int node = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), node);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || node < 0) return std::nullopt;
    return SocketName{std::string(name.substr(0, mark)), node, spare};
}

std::string console_place_problem(const std::string& path, uid_t owner) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return "cannot examine " + path + ": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return path + " is not a directory";
    if (status.st_uid != owner) return path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    if ((status.st_mode & 077) != 0)
        return path + " is open to other users (mode " + mode_text(status.st_mode & 0777) + ")";
    return {};
}

std::string console_prepare_directory(std::string& reason, std::string& note) {
    if (std::string path = user_runtime_directory(); !path.empty()) {
        if (!make_private_directory(path, reason)) return {};
        return path;
    }
    std::string path = temporary_base() + "/" + temporary_name_for(::geteuid());
    std::string taken;
    if (make_private_directory(path, taken)) return path;
    // Anyone may make a name in the shared temporary directory first; the door then serves in a place
    // of its own beside it, where the watchers of its user look too.
    std::string spare = make_spare_place(reason);
    if (spare.empty()) {
        reason = taken + "; " + reason;
        return {};
    }
    note = taken + "; serving in " + spare + " instead";
    return spare;
}

std::vector<ConsolePlace> console_watch_places(std::optional<uid_t> user, bool all) {
    const uid_t self = ::geteuid();
    std::vector<ConsolePlace> list;
    if (self == 0 && user && *user != self) {
        add_places_of(list, *user);
        return list;
    }
    add_place(list, user_runtime_directory(), self);
    add_place(list, temporary_base() + "/" + temporary_name_for(self), self);
    for (const std::string& path : spare_places_of(self)) add_place(list, path, self);
    if (self != 0 || !all) return list;

    // Every user that has a runtime directory or a place in the temporary directory, in the order of
    // their numbers; each place is taken only when that user owns it.
    std::set<uid_t> users;
    for (const std::string& name : directory_entries(std::string(user_runtime_root)))
        if (const std::optional<uid_t> uid = read_uid(name)) users.insert(*uid);
    for (const std::string& name : directory_entries(temporary_base()))
        if (const std::optional<TemporaryEntry> entry = read_temporary_entry(name)) users.insert(entry->uid);
    users.erase(self);
    for (const uid_t uid : users) add_places_of(list, uid);
    return list;
}

}  // namespace linux_platform
