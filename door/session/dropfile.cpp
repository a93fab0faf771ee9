// Reading the drop file that was found (or named on the command line) with the reader for its
// format, and writing it back at exit with the writer for the format that was read.
#include "door/session/dropfile.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/session/dropfile_internal.hpp"
#include "platform/files.hpp"

char dropfile_path[120];
char dropfile_dir[120];
std::string dropfile_full_path;
std::string dropfile_full_dir;
bool dropfile_exitinfo_seen = false;
std::string dropfile_exitinfo_path;
const char* dropfile_line_end = "\n";
DropfileHandle dropfile_found_file;

namespace {

// Candidate indices, in the order of the search.
enum Candidate : int {
    node_dorinfo = 0,
    dorinfo1_def = 1,
    chain_txt = 2,
    sfdoors_dat = 3,
    door_sys = 4,
    callinfo_bbs = 5,
    door32_sys = 6,
    candidate_total = 7,
};

bool equal_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The format a file name says, for a drop file named on the command line; -1 when it says none.
int candidate_for_name(std::string_view name) {
    if (name.size() == 12 && equal_blind(name.substr(0, 7), "DORINFO") && equal_blind(name.substr(8), ".DEF"))
        return dorinfo1_def;
    if (equal_blind(name, "CHAIN.TXT")) return chain_txt;
    if (equal_blind(name, "SFDOORS.DAT")) return sfdoors_dat;
    if (equal_blind(name, "DOOR.SYS")) return door_sys;
    if (equal_blind(name, "CALLINFO.BBS")) return callinfo_bbs;
    if (equal_blind(name, "DOOR32.SYS")) return door32_sys;
    return -1;
}

// -D with a file: that file is read, its name saying the format; EXITINFO.BBS is looked for beside it.
int use_named_file(const std::string& given) {
    if (platform::files_kind(given) != platform::PathKind::regular) return -1;
    size_t slash = given.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(given) : std::string_view(given).substr(slash + 1);
    int index = candidate_for_name(name);
    if (index < 0) return -1;
    std::string directory = slash == std::string::npos ? std::string("./") : given.substr(0, slash + 1);
    copy_path(dropfile_path, given);
    copy_path(dropfile_dir, directory);
    dropfile_full_path = given;
    dropfile_full_dir = directory;
    return index;
}

void use_local_caller() {
    DoorControl& control = door_control;
    control.bps = 0;
    control.port = 0xFF;
    std::snprintf(control.user_name, sizeof control.user_name, "Sysop");
    std::snprintf(control.user_location, sizeof control.user_location, "Local Console");
    control.time_left = 60;
    control.user_security = 255;
    control.ansi = 1;
    control.info_type = InfoType::dorinfo;  // nothing is written back
}

}  // namespace

bool dropfile_read() {
    dropfile_line_reset();
    dropfile_path[0] = '\0';
    dropfile_dir[0] = '\0';
    dropfile_full_path.clear();
    dropfile_full_dir.clear();
    dropfile_exitinfo_seen = false;
    dropfile_exitinfo_path.clear();
    dropfile_line_end = "\n";
    dropfile_found_file.reset();

    if (door_command_line.local) {
        use_local_caller();
        return true;
    }

    int index = -1;
    const std::string& given = door_command_line.dropfile;
    if (!given.empty() && platform::files_kind(given) != platform::PathKind::directory) {
        index = use_named_file(given);
    } else {
        std::string node_name = dropfile_dorinfo_name(door_control.node_number);
        const char* names[candidate_total] = {node_name.c_str(), "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT",
                                              "DOOR.SYS",        "CALLINFO.BBS", "DOOR32.SYS"};
        index = dropfile_search(names, candidate_total);
    }
    if (index < 0) return false;

    // The search leaves the file it chose open; a file named by -D is opened here.
    DropfileHandle file = std::move(dropfile_found_file);
    if (!file) file.reset(std::fopen(dropfile_full_path.c_str(), "rb"));
    if (!file) return false;
    LineReader reader;
    reader.file = file.get();
    bool read = false;
    switch (index) {
        case node_dorinfo:
        case dorinfo1_def:
            read = dorinfo_read(reader);
            break;
        case chain_txt:
            read = chain_txt_read(reader);
            break;
        case sfdoors_dat:
            read = sfdoors_dat_read(reader);
            break;
        case door_sys:
            read = door_sys_read(reader);
            break;
        case callinfo_bbs:
            read = callinfo_read(reader);
            break;
        case door32_sys:
            read = door32_sys_read(reader);
            break;
        default:
            break;
    }
    dropfile_line_end = reader.crlf ? "\r\n" : "\n";
    // The readers that zero bps for a local port note the speed first; the others keep it in bps.
    if (dropfile_stated_bps == 0) dropfile_stated_bps = door_control.bps;
    return read;
}

void dropfile_write_back() {
    switch (door_control.info_type) {
        case InfoType::chain_txt:
            chain_txt_write();
            break;
        case InfoType::sfdoors_dat:
            sfdoors_dat_write();
            break;
        case InfoType::door_sys_31:
        case InfoType::door_sys_52:
            door_sys_write();
            break;
        case InfoType::door_sys_5:
            door_sys5_write();
            break;
        default:
            break;  // DORINFO, CALLINFO.BBS and DOOR32.SYS are never written; EXITINFO has its own
    }
}

void dropfile_reset() {
    dropfile_found_file.reset();
    dropfile_path[0] = '\0';
    dropfile_dir[0] = '\0';
    dropfile_full_path.clear();
    dropfile_full_dir.clear();
    dropfile_line_end = "\n";
    dropfile_line_reset();
    chain_txt_reset();
    line_reader_reset();
    sfdoors_dat_reset();
    door_sys_reset();
}
