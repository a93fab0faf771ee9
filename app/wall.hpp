// The wall door "Murkhold Scrawlery": its state, its screens and its files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A wall line holds up to 70 characters of text, then the line end it was read with ("\r\n" or "\n",
// none for a line made during the visit), then a NUL. Nothing ever writes the last byte, so a line
// always ends within its buffer, even while the line input is filling it.
inline constexpr int wall_line_count = 20;
inline constexpr int wall_text_length = 70;
inline constexpr int wall_line_size = wall_text_length + 2 + 1;

using WallLine = std::array<char, wall_line_size>;

struct WallState {
    // Even indexes the names, odd indexes the messages; entry 0 (the oldest) is at the top.
    std::array<WallLine, wall_line_count> lines;
    // lines[0] and lines[1] as they were when the entry screen opened, to take an entry back.
    std::array<WallLine, 2> undo_lines;
    int16_t name_colour;
    int16_t message_colour;
    // Columns of the ">" and "<" markers of the light bar on screen.
    int16_t bar_left;
    int16_t bar_right;
    uint16_t last_key;
    // Set while the entry screen holds a pending entry (from the moment the wall is moved up until
    // wall_entry returns or takes the entry back), so that the exit hook can take it back first.
    bool entry_open;
    // Whether this visit holds scrawl.who, so that the hook never removes another node's lock, and the
    // descriptor that keeps its claim for as long as the visit lasts.
    bool lock_held;
    int lock_descriptor;
    // Set when the caller confirmed an entry during this visit, so a failed save can tell them.
    bool entry_added;
    // Set once the hook has run: an exit begun inside the hook's own report does not save again.
    bool hook_done;
    // Set when scrawl.dat exists but could not be read: the hook then leaves it alone rather than
    // saving the empty wall this visit started with over entries it never saw.
    bool wall_unreadable;
    // scrawl.dat as the visit found it (empty when it was missing): a wall that would be written back
    // the same is left alone at the end.
    std::string loaded_text;
};

// The one wall state, zero at program start.
// The program's one wall.
WallState& wall_state();

// The files, all opened by bare name in the current directory.
inline constexpr const char* wall_lock_file = "scrawl.who";
inline constexpr const char* wall_config_file = "scrawl.cfg";
inline constexpr const char* wall_data_file = "scrawl.dat";

// The colours used when scrawl.cfg is missing; they match the sample scrawl.cfg shipped with the door.
inline constexpr int16_t wall_default_name_colour = 14;    // yellow
inline constexpr int16_t wall_default_message_colour = 7;  // white

// The six rows of the wall picture, CP437 bytes; screen row r shows pattern (r - 1) % 6.
inline constexpr int wall_art_pattern_count = 6;
inline constexpr int wall_art_rows = 22;
extern const std::array<std::string_view, wall_art_pattern_count> wall_art_patterns;

// The items of the wall's light bar, in bar order.
enum class WallItem : uint8_t { yes = 0, no = 1, redraw = 2, about = 3 };

// What wall_lock found: the lock taken; the wall held by a live visit elsewhere, with what the lock file
// says up to its first line end (the holder's whole node number); or the wall unavailable because the
// lock can be neither made nor read.
enum class WallLockState : uint8_t { taken, in_use, unavailable };
struct WallLockResult {
    WallLockState state;
    std::string holder;
};

// The wall from the program's entry (wall_run.cpp): wall_main, and a fault that escapes it ends the
// session through door_exit with the critical errorlevel.
[[noreturn]] void wall_run();

// Screens (wall_screens.cpp).
[[noreturn]] void wall_main();
void wall_draw();
WallItem wall_menu();
void wall_about();
void wall_entry();

// Files and the exit hook (wall_files.cpp).
WallLockResult wall_lock();
void wall_read_config();
void wall_load();
void wall_before_exit();

// The wall lines read from the text of scrawl.dat: a line keeps its first 70 characters and its line
// end; lines past the file's end are empty.
void wall_parse(std::string_view text);

// The door's directory (the current one), and a file of it named with that directory, for the sysop's
// log and messages.
std::string wall_directory();
std::string wall_file_path(const char* name);
// Why a file at the name that is there could not be read: the system's reason, or what stands there.
std::string wall_read_failure(const char* name);

// The contents scrawl.dat gets for the lines held now: lines 0-18 each with exactly one line end
// (their own, or CRLF when they have none), line 19 as held.
std::string wall_file_text();

// The sysop's wall commands (wall_admin.cpp), run in the door's directory instead of a visit: the exit
// status when the command line names one (--list, --remove, --strip-colours), nothing otherwise.
std::optional<int> wall_admin_run(int argc, char** argv);

// Takes back the pending entry of the entry screen: the wall is as before it opened.
void wall_take_entry_back();
