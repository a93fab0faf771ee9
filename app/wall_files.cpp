// The wall's files: the node lock scrawl.who, the colours in scrawl.cfg, the wall in scrawl.dat, and
// the exit hook that saves the wall and lets the next node in.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/wall.hpp"
#include "door/door.hpp"

WallState& wall_state() {
    // Trivially destructible: still whole for the exit hook, whenever that runs.
    static WallState wall;
    return wall;
}

namespace {

void set_line(WallLine& line, std::string_view text) {
    size_t length = std::min(text.size(), line.size() - 1);
    std::memcpy(line.data(), text.data(), length);
    line[length] = '\0';
}

std::string_view line_view(const WallLine& line) {
    return std::string_view(line.data(), ::strnlen(line.data(), line.size()));
}

// Reads one integer as scanf's "%d" would: white space, an optional sign, digits. Values beyond what
// an int16 holds are pinned to its limits, which are outside every colour and so leave it unchanged.
std::optional<int16_t> scan_integer(std::string_view text, size_t& position) {
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) ++position;
    size_t at = position;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
    long value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        if (value <= INT16_MAX) value = value * 10 + (text[at] - '0');
        ++at;
    }
    position = at;
    if (negative) value = -value;
    if (value > INT16_MAX) value = INT16_MAX;
    if (value < INT16_MIN) value = INT16_MIN;
    return int16_t(value);
}

}  // namespace

std::string wall_directory() {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? std::string(".") : directory.string();
}

std::string wall_file_path(const char* name) { return (std::filesystem::path(wall_directory()) / name).string(); }

std::string wall_read_failure(const char* name) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status link = fs::symlink_status(name, error);
    if (fs::is_symlink(link) && !fs::exists(fs::status(name, error))) return "a symbolic link to nothing";
    const fs::file_status target = fs::status(name, error);
    if (fs::is_directory(target)) return "a directory";
    if (fs::exists(target) && !fs::is_regular_file(target)) return "not a regular file";
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return std::strerror(errno);
    (void)std::fclose(file);
    return "it could not be read whole";
}

WallLockResult wall_lock() {
    wall_state().lock_held = false;
    int16_t node = door_control.node_number;
    std::string node_text = std::to_string(node == 0 ? 1 : node);
    // The lock is made in one step that exactly one node can win, and its holder keeps an advisory lock
    // on it for the whole visit: a lock file whose holder was killed keeps nobody out, since the next
    // visitor sees that nobody keeps it and takes it over.
    DoorLock attempt = door_lock_take(wall_lock_file, node_text);
    switch (attempt.outcome) {
        case DoorLockOutcome::taken:
            wall_state().lock_held = true;
            wall_state().lock_descriptor = attempt.descriptor;
            if (!attempt.reason.empty()) door_log("%s", attempt.reason.c_str());
            return {WallLockState::taken, {}};
        case DoorLockOutcome::held:
            return {WallLockState::in_use, attempt.holder};
        case DoorLockOutcome::unavailable:
            break;
    }
    // A visit without the lock is refused: two nodes would otherwise write the wall at once.
    door_log("the wall in %s is unavailable: %s", wall_directory().c_str(), attempt.reason.c_str());
    return {WallLockState::unavailable, {}};
}

void wall_read_config() {
    // A directory or another odd thing at the name counts as a missing file.
    std::optional<std::string> text = door_file_read(wall_config_file);
    if (!text) {
        // Without scrawl.cfg the wall is drawn in the colours of the sample file.
        wall_state().name_colour = wall_default_name_colour;
        wall_state().message_colour = wall_default_message_colour;
        return;
    }
    // Four lines of text the door does not interpret, then the two integers.
    size_t position = 0;
    for (int line = 0; line < 4 && position < text->size(); ++line) {
        size_t end = text->find('\n', position);
        position = end == std::string::npos ? text->size() : end + 1;
    }
    // A missing or unreadable integer counts as 0; like scanf, nothing is read after one that fails.
    wall_state().name_colour = 0;
    wall_state().message_colour = 0;
    if (auto name = scan_integer(*text, position)) {
        wall_state().name_colour = *name;
        if (auto message = scan_integer(*text, position)) wall_state().message_colour = *message;
    }
}

void wall_load() {
    for (auto& line : wall_state().lines) line.fill('\0');
    // A visit killed in the middle of its save leaves the temporary file of that save behind; while this
    // node holds the lock no other save can be under way, so such files are leftovers.
    if (wall_state().lock_held) {
        const std::string wall_files[] = {wall_data_file, wall_lock_file};
        door_file_discard_leftovers_each(wall_files, 2);
    }
    wall_state().loaded_text.clear();
    std::optional<std::string> text = door_file_read(wall_data_file);
    if (!text) {
        // A missing wall file is created empty. Anything else at the name (a file that cannot be read, a directory, a
        // link to nothing) is left alone and the wall starts empty; the hook then does not save over it. The
        // creation tells which it is: nothing at the name is asked for first.
        const DoorFileCreation created = door_file_create_new(wall_data_file);
        wall_state().wall_unreadable = created == DoorFileCreation::already_there;
        if (wall_state().wall_unreadable)
            door_log("%s cannot be read (%s); this visit's wall will not be saved",
                     wall_file_path(wall_data_file).c_str(), wall_read_failure(wall_data_file).c_str());
        else if (created == DoorFileCreation::failed)
            door_log("%s cannot be created", wall_file_path(wall_data_file).c_str());
        return;
    }
    wall_parse(*text);
    wall_state().loaded_text = std::move(*text);
}

void wall_parse(std::string_view text) {
    for (auto& line : wall_state().lines) line.fill('\0');
    std::string_view rest(text);
    for (auto& line : wall_state().lines) {
        if (rest.empty()) break;
        size_t feed = rest.find('\n');
        std::string_view body = feed == std::string_view::npos ? rest : rest.substr(0, feed);
        std::string_view line_end;
        if (feed != std::string_view::npos) {
            line_end = rest.substr(feed, 1);
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                line_end = rest.substr(feed - 1, 2);
            }
            rest.remove_prefix(feed + 1);
        } else {
            rest = {};
        }
        // A line keeps its first 70 characters and the rest of that line is dropped, so that a long line
        // never shifts the lines after it.
        if (body.size() > size_t(wall_text_length)) body = body.substr(0, wall_text_length);
        std::string held(body);
        held += line_end;
        set_line(line, held);
    }
}

std::string wall_file_text() {
    std::string text;
    for (int index = 0; index < wall_line_count; ++index) {
        std::string_view line = line_view(wall_state().lines[index]);
        text += line;
        bool has_line_end = !line.empty() && line.back() == '\n';
        if (index < wall_line_count - 1 && !has_line_end) text += "\r\n";
    }
    return text;
}

void wall_take_entry_back() {
    auto& lines = wall_state().lines;
    for (int k = wall_line_count - 1; k >= 2; --k) lines[k] = lines[k - 2];
    lines[1] = wall_state().undo_lines[1];
    lines[0] = wall_state().undo_lines[0];
    wall_state().entry_open = false;
}

namespace {

// The file already holds, byte for byte, what the visit would write. A missing wall was created empty,
// which is never what is written (nineteen line ends at the least), so it is written once.
bool wall_left_as_found() { return !wall_state().entry_added && wall_file_text() == wall_state().loaded_text; }

}  // namespace

void wall_before_exit() {
    if (wall_state().hook_done) return;
    wall_state().hook_done = true;
    // A session that ends inside the entry screen (carrier lost while typing, say) saves the wall as it
    // was before the entry screen opened, never a half-made entry.
    if (wall_state().entry_open) wall_take_entry_back();
    // The new wall replaces the old in one step, and only then is the lock removed: a crash leaves the
    // old wall or the new one, at worst with the lock still in place.
    DoorFileWrite saved;
    if (wall_state().wall_unreadable) {
        saved.reason = std::string(wall_data_file) + " could not be read when the visit began";
    } else if (wall_left_as_found()) {
        saved.written = true;  // what the file holds already is this visit's wall
    } else {
        saved = door_file_replace(wall_data_file, wall_file_text());
    }
    if (wall_state().lock_held) {
        door_lock_release(wall_state().lock_descriptor, wall_lock_file);
        wall_state().lock_held = false;
    }
    if (saved) return;
    // A failed save is logged, and a caller whose entry it held is told. Told last: the output runs kernel passes, and
    // an exit they begin must find the wall's work done.
    if (wall_state().entry_added) {
        door_log("the wall in %s could not be saved: %s", wall_directory().c_str(), saved.reason.c_str());
        door_report("Your entry could not be saved.");
    } else if (!wall_state().wall_unreadable) {
        // Nothing was added, so nothing was lost: the file keeps the wall it had. An unreadable wall was
        // logged when the visit began.
        door_log("the wall in %s was left as it was (no entry added): %s", wall_directory().c_str(),
                 saved.reason.c_str());
    }
}
