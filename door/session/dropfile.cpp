// Reading the drop file that was found (or named on the command line) by the table of its format, and
// writing it back at exit by the same table; the one record of the read, and why a read failed.
#include "door/session/dropfile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/session/dropfile_formats.hpp"
#include "platform/files.hpp"
#include "platform/shared/lasting.hpp"

DropfileState& dropfile_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<DropfileState> state;
    return state.get();
}

namespace {

// The read of this run, from start-up to the write-back at exit.
DropfileRecord& record() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<DropfileRecord> read;
    return read.get();
}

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

// -D with a file: that file is read by its exact name, the name saying the format; EXITINFO.BBS is
// looked for beside it. Returns the candidate index with the file open, or -1 with the reason noted.
int use_named_file(const std::string& given, platform::PathKind kind, DropfileHandle& file) {
    record().found.path = given;
    copy_path(dropfile_state().dropfile_path, given);
    // Anything but a regular file is refused before it is opened: opening a FIFO would wait for a writer.
    if (kind == platform::PathKind::other) {
        record().failure = "not a regular file";
        return -1;
    }
    file.reset(std::fopen(given.c_str(), "rb"));
    if (!file) {
        record().failure = dropfile_reason(errno);
        return -1;
    }
    size_t slash = given.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(given) : std::string_view(given).substr(slash + 1);
    int index = candidate_for_name(name);
    if (index < 0) {
        file.reset();
        record().failure =
            "not a drop file this door reads (DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, DOOR.SYS, CALLINFO.BBS, "
            "DOOR32.SYS)";
        return -1;
    }
    std::string directory = slash == std::string::npos ? std::string("./") : given.substr(0, slash + 1);
    copy_path(dropfile_state().dropfile_dir, directory);
    record().found.dir = directory;
    return index;
}

// What the search looked for and where, when it found nothing it could read.
std::string search_failure(const char* const* names) {
    std::string detail = "Looked for ";
    bool first_name = true;
    for (int index = 0; index < candidate_total; ++index) {
        // The general DORINFO1.DEF is the node's own name on node 1.
        if (index == dorinfo1_def && std::strcmp(names[index], names[node_dorinfo]) == 0) continue;
        if (!first_name) detail += index == candidate_total - 1 ? " or " : ", ";
        detail += names[index];
        first_name = false;
    }
    detail += " in ";
    for (size_t at = 0; at < record().looked_in.size(); ++at) {
        if (at > 0) detail += at + 1 == record().looked_in.size() ? " and " : ", ";
        detail += record().looked_in[at];
    }
    if (record().looked_in.empty()) detail += "no directory";
    detail += record().problems.empty() ? ": not found" : ": none it could read";
    for (const std::string& problem : record().problems) detail += "; " + problem;
    return detail;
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

const LineFormat* format_for(int index) {
    switch (index) {
        case node_dorinfo:
        case dorinfo1_def:
            return &dorinfo_format;
        case chain_txt:
            return &chain_txt_format;
        case sfdoors_dat:
            return &sfdoors_dat_format;
        case callinfo_bbs:
            return &callinfo_format;
        case door32_sys:
            return &door32_sys_format;
        default:
            return nullptr;  // DOOR.SYS: its first line chooses the table
    }
}

// The reason ready for the sysop: the path it is about first, a full stop at the end.
void settle_failure(const std::string& path) {
    if (!path.empty()) record().failure = path + ": " + record().failure;
    record().failure += ".";
}

}  // namespace

const DropfileFound& dropfile_found() { return record().found; }
const std::string& dropfile_failure() { return record().failure; }

bool dropfile_read() {
    dropfile_line_reset();
    record() = DropfileRecord{};
    dropfile_state().dropfile_path[0] = '\0';
    dropfile_state().dropfile_dir[0] = '\0';
    dropfile_state().dropfile_line_end = record().carried.line_end;

    if (door_command_line().local) {
        use_local_caller();
        return true;
    }

    int index = -1;
    DropfileHandle file;
    const std::string& given = door_command_line().dropfile;
    const platform::PathKind given_kind = given.empty() ? platform::PathKind::none : platform::files_kind(given);
    if (!given.empty() && given_kind != platform::PathKind::directory) {
        index = use_named_file(given, given_kind, file);
        if (index < 0) {
            settle_failure(given);
            return false;
        }
    } else {
        std::string node_name = dropfile_dorinfo_name(door_control.node_number);
        const char* names[candidate_total] = {node_name.c_str(), "DORINFO1.DEF", "CHAIN.TXT", "SFDOORS.DAT",
                                              "DOOR.SYS",        "CALLINFO.BBS", "DOOR32.SYS"};
        index = dropfile_search(names, candidate_total, given_kind == platform::PathKind::directory, record(), file);
        if (index < 0) {
            record().failure = search_failure(names);
            settle_failure("");
            return false;
        }
    }

    LineReader reader;
    reader.file = file.get();
    LineTarget target{door_control, record()};
    const LineFormat* format = format_for(index);
    bool read = format ? format_read(*format, reader, target) : door_sys_read(reader, target);
    record().carried.line_end = reader.crlf ? "\r\n" : "\n";
    dropfile_state().dropfile_line_end = record().carried.line_end;
    // The readers that zero bps for a local port note the speed first; the others keep it in bps.
    if (dropfile_line().dropfile_stated_bps == 0) dropfile_line().dropfile_stated_bps = door_control.bps;
    if (!read) settle_failure(record().found.path);
    return read;
}

void dropfile_write_back() {
    LineTarget target{door_control, record()};
    switch (door_control.info_type) {
        case InfoType::chain_txt:
            format_write(chain_txt_format, target);
            break;
        case InfoType::sfdoors_dat:
            format_write(sfdoors_dat_format, target);
            break;
        case InfoType::door_sys_31:
        case InfoType::door_sys_52:
            // The form the session holds decides how many lines go back.
            record().complete = door_control.info_type == InfoType::door_sys_52;
            format_write(door_sys_format, target);
            break;
        case InfoType::door_sys_5:
            format_write(door_sys5_format, target);
            break;
        default:
            break;  // DORINFO, CALLINFO.BBS and DOOR32.SYS are never written; EXITINFO has its own
    }
}

void dropfile_reset() {
    record() = DropfileRecord{};
    dropfile_state().dropfile_path[0] = '\0';
    dropfile_state().dropfile_dir[0] = '\0';
    dropfile_state().dropfile_line_end = record().carried.line_end;
    dropfile_line_reset();
}
