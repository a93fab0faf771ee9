// Finding the drop file: the candidates in each directory, the newest stamp among them, the
// directories in their order.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/base/command_line.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/dropfile_internal.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

constexpr size_t path_capacity = sizeof dropfile_path - 1;

// Longer than any candidate and EXITINFO.BBS, which is looked up in the same directory later.
constexpr size_t longest_name = 12;
constexpr const char* exitinfo_name = "EXITINFO.BBS";

bool stamp_is_later(const platform::DosStamp& stamp, const platform::DosStamp& best) {
    return stamp.date > best.date || (stamp.date == best.date && stamp.time > best.time);
}

}  // namespace

std::string dropfile_dorinfo_name(int16_t node_number) {
    uint16_t node = uint16_t(node_number);
    char name[16];
    if (node <= 9)
        std::snprintf(name, sizeof name, "DORINFO%d.DEF", int(node));
    else if (node <= 35)
        std::snprintf(name, sizeof name, "DORINFO%c.DEF", char('A' + (node - 10)));
    else
        std::snprintf(name, sizeof name, "DORINFO1.DEF");
    return name;
}

int dropfile_search_dir(const char* const* names, int count, const char* dir) {
    int best = -1;
    int64_t best_modified = 0;
    std::string best_path;
    DropfileHandle best_file;
    bool node_dorinfo_found = false;
    // One scan of the directory finds every candidate, and EXITINFO.BBS beside them, with the times
    // the stamps are made of.
    std::vector<const char*> wanted(names, names + count);
    wanted.push_back(exitinfo_name);
    std::vector<std::optional<platform::FoundFile>> found =
        platform::files_find_each(dir, wanted.data(), int(wanted.size()));
    for (int index = 0; index < count; ++index) {
        // The node's own DORINFO file hides the general DORINFO1.DEF.
        if (index == 1 && node_dorinfo_found) continue;
        if (!names[index]) continue;
        const std::optional<platform::FoundFile>& candidate = found[size_t(index)];
        if (!candidate) continue;
        if (index == 0) node_dorinfo_found = true;
        // Equal stamps keep the earlier candidate. Stamps are only made where two candidates meet, so
        // that the usual single drop file costs no reading of the time zone.
        if (best >= 0 && !stamp_is_later(platform::files_dos_stamp(candidate->modified_seconds),
                                         platform::files_dos_stamp(best_modified)))
            continue;
        // A candidate that cannot be opened is passed over for one that can. The one chosen stays open
        // for its reader, so that it is opened once.
        DropfileHandle file(std::fopen(candidate->path.c_str(), "rb"));
        if (!file) continue;
        best = index;
        best_modified = candidate->modified_seconds;
        best_path = candidate->path;
        best_file = std::move(file);
    }
    if (best >= 0) {
        copy_path(dropfile_path, best_path);
        dropfile_full_path = best_path;
        dropfile_exitinfo_seen = true;
        dropfile_exitinfo_path = found.back() ? found.back()->path : std::string();
        dropfile_found_file = std::move(best_file);
    }
    return best;
}

int dropfile_search(const char* const* names, int count) {
    std::vector<std::string> directories;
    const std::string& given = door_command_line.dropfile;
    if (!given.empty() && platform::files_kind(given) == platform::PathKind::directory) directories.push_back(given);
    directories.push_back("./");
    for (const char* variable : {"RA", "QUICK", "PCB", "BBS"}) {
        const char* value = platform::process_getenv(variable);
        // An empty value would mean the current directory once more.
        if (value && *value) directories.push_back(value);
    }

    size_t name_length = longest_name;
    for (int index = 0; index < count; ++index)
        if (names[index] && std::strlen(names[index]) > name_length) name_length = std::strlen(names[index]);

    for (size_t at = 0; at < directories.size(); ++at) {
        const std::string& directory = directories[at];
        // A directory from the environment whose paths would not fit the record's path fields is passed
        // over rather than cut, as before. The one named by -D is the sysop's explicit choice: it is
        // searched and used by its whole path, and the record keeps what fits.
        const bool named_by_command_line = at == 0 && !given.empty() && directory == given;
        if (!named_by_command_line) {
            if (directory.size() > path_capacity) continue;
            if (path_join(directory, std::string(name_length, 'X')).size() > path_capacity) continue;
        }
        int index = dropfile_search_dir(names, count, directory.c_str());
        if (index >= 0) {
            copy_path(dropfile_dir, directory);
            dropfile_full_dir = directory;
            return index;
        }
    }
    return -1;
}
