// Finding the drop file: the candidates in each directory, the newest stamp among them, the
// directories in their order, and what each directory held back when none would do.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/base/command_line.hpp"
#include "door/base/session_log.hpp"
#include "door/session/dropfile_formats.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

constexpr size_t path_capacity = sizeof dropfile_state().dropfile_path - 1;

// Longer than any candidate and EXITINFO.BBS, which is looked up in the same directory later.
constexpr size_t longest_name = 12;
constexpr const char* exitinfo_name = "EXITINFO.BBS";

bool stamp_is_later(const platform::DosStamp& stamp, const platform::DosStamp& best) {
    return stamp.date > best.date || (stamp.date == best.date && stamp.time > best.time);
}

// One directory of the search and how the sysop knows it: "./" with where that is, a variable's value
// with the variable's name, -D's directory as it was given.
struct SearchPlace {
    std::string directory;
    std::string shown;
    const char* variable = nullptr;  // set for a directory from the environment
};

}  // namespace

std::string dropfile_reason(int error) {
    switch (error) {
        case ENOENT:
            return "not found";
        case EACCES:
        case EPERM:
            return "permission denied";
        default: {
            std::string reason = std::strerror(error);
            if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = char(reason[0] - 'A' + 'a');
            return reason;
        }
    }
}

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

int dropfile_search_dir(const char* const* names, int count, const std::string& dir, DropfileRecord& record,
                        DropfileHandle& chosen) {
    int best = -1;
    std::string best_path;
    DropfileHandle best_file;
    bool node_dorinfo_found = false;
    // One scan of the directory finds every candidate, and EXITINFO.BBS beside them.
    std::vector<const char*> wanted(names, names + count);
    wanted.push_back(exitinfo_name);
    int scan_error = 0;
    std::vector<std::optional<platform::FoundFile>> found =
        platform::files_find_each(dir, wanted.data(), int(wanted.size()), &scan_error);
    if (scan_error != 0) {
        record.problems.push_back(dir + ": " + dropfile_reason(scan_error));
        return -1;
    }
    for (int index = 0; index < count; ++index) {
        // The node's own DORINFO file hides the general DORINFO1.DEF.
        if (index == 1 && node_dorinfo_found) continue;
        if (!names[index]) continue;
        std::optional<platform::FoundFile>& candidate = found[size_t(index)];
        if (!candidate) continue;
        if (index == 0) node_dorinfo_found = true;
        // Equal stamps keep the earlier candidate. Times and stamps are only asked for where two
        // candidates meet, so that the usual single drop file costs neither its time nor a reading of
        // the time zone. One gone since the scan is passed over.
        if (best >= 0) {
            if (!platform::files_stamp(*candidate)) continue;
            platform::FoundFile& held = *found[size_t(best)];
            if (!platform::files_stamp(held) || !stamp_is_later(platform::files_dos_stamp(candidate->modified_seconds),
                                                                platform::files_dos_stamp(held.modified_seconds)))
                continue;
        }
        // A candidate that cannot be opened is passed over for one that can, and noted for the sysop in
        // case none can. The one chosen stays open for its reader, so that it is opened once.
        DropfileHandle file(std::fopen(candidate->path.c_str(), "rb"));
        if (!file) {
            record.problems.push_back(candidate->path + ": " + dropfile_reason(errno));
            continue;
        }
        best = index;
        best_path = candidate->path;
        best_file = std::move(file);
    }
    if (best >= 0) {
        copy_path(dropfile_state().dropfile_path, best_path);
        record.found.path = best_path;
        record.found.exitinfo_seen = true;
        record.found.exitinfo_path = found.back() ? found.back()->path : std::string();
        chosen = std::move(best_file);
    }
    return best;
}

int dropfile_search(const char* const* names, int count, bool given_directory, DropfileRecord& record,
                    DropfileHandle& chosen) {
    std::vector<SearchPlace> places;
    const std::string& given = door_command_line().dropfile;
    if (given_directory) places.push_back({given, given});
    // Where "./" is only matters to a search that fails; the directory is asked for then.
    const size_t current_place = places.size();
    places.push_back({"./", "./"});
    size_t current_shown = SIZE_MAX;
    for (const char* variable : {"RA", "QUICK", "PCB", "BBS"}) {
        const char* value = platform::process_getenv(variable);
        // An empty value would mean the current directory once more.
        if (value && *value) places.push_back({value, std::string(value) + " (" + variable + ")", variable});
    }

    size_t name_length = longest_name;
    for (int index = 0; index < count; ++index)
        if (names[index] && std::strlen(names[index]) > name_length) name_length = std::strlen(names[index]);
    const size_t longest_directory = path_capacity - name_length - 1;

    for (size_t at = 0; at < places.size(); ++at) {
        const SearchPlace& place = places[at];
        // A directory from the environment whose paths would not fit the record's path fields is passed
        // over rather than cut, and the sysop is told. The one named by -D is the sysop's explicit
        // choice: it is searched and used by its whole path, and the record keeps what fits.
        const bool named_by_command_line = given_directory && at == 0;
        if (!named_by_command_line) {
            if (place.directory.size() > path_capacity ||
                path_join(place.directory, std::string(name_length, 'X')).size() > path_capacity) {
                std::string problem =
                    place.variable ? std::string(place.variable) + "=" + place.directory : place.directory;
                problem += ": too long (" + std::to_string(place.directory.size()) + " characters; the door takes " +
                           std::to_string(longest_directory) + ")";
                door_log("passed over the drop-file directory %s", problem.c_str());
                record.problems.push_back(std::move(problem));
                continue;
            }
        }
        if (at == current_place) current_shown = record.looked_in.size();
        record.looked_in.push_back(place.shown);
        int index = dropfile_search_dir(names, count, place.directory, record, chosen);
        if (index >= 0) {
            copy_path(dropfile_state().dropfile_dir, place.directory);
            record.found.dir = place.directory;
            return index;
        }
    }
    if (current_shown != SIZE_MAX) {
        const std::string here = platform::process_current_directory();
        if (!here.empty()) record.looked_in[current_shown] = "./ (" + here + ")";
    }
    return -1;
}
