// The wall door's screens: the main flow, the wall with its light bar, the about screen and the entry
// screen with its confirmation bar.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <span>
#include <string>

#include "app/wall.hpp"
#include "door/door.hpp"

namespace {

// One item of a light bar: the letter that picks it (either case) and the columns of its markers.
struct BarItem {
    char letter;
    int16_t left;
    int16_t right;
};

struct LightBar {
    int16_t row;
    std::span<const BarItem> items;
    // The item a key without a meaning of its own picks, or -1 when such a key is ignored.
    int other_key_item;
};

constexpr BarItem wall_bar_items[] = {{'Y', 6, 14}, {'N', 26, 33}, {'R', 43, 54}, {'A', 62, 72}};
constexpr BarItem confirm_bar_items[] = {{'Y', 9, 17}, {'N', 36, 43}, {'A', 61, 71}};
constexpr LightBar wall_bar{23, wall_bar_items, -1};
constexpr LightBar confirm_bar{16, confirm_bar_items, 0};

enum ConfirmItem { confirm_yes = 0, confirm_no = 1, confirm_abort = 2 };

constexpr uint16_t key_enter = 13;

// A caller whose terminal takes neither ANSI nor AVATAR cannot have the cursor placed: every screen is
// then a run of plain lines instead (the entries as "name: message", each menu as one line of its keys),
// which a screen reader reads in order. The keys and the files are the same.
bool plain_caller() { return door_control.ansi == 0 && door_control.avatar == 0; }

// A plain screen starts at the left edge: a terminal of today takes the form feed of the clear for a
// line feed, which keeps the column.
void clear_screen() {
    if (plain_caller()) door_disp_str("\r");
    door_clr_scr();
}

// A wall line up to its line end, as it stands on a plain screen.
std::string_view line_text(const WallLine& line) {
    const std::string_view text(line.data(), ::strnlen(line.data(), line.size()));
    return text.substr(0, text.find_first_of("\r\n"));
}

void place_bar(const LightBar& bar, size_t item) {
    wall_state().bar_left = bar.items[item].left;
    wall_state().bar_right = bar.items[item].right;
}

// Runs a light bar until an item is picked and returns its index. The bar starts where bar_left says.
size_t run_light_bar(const LightBar& bar) {
    size_t current = 0;
    for (size_t i = 0; i < bar.items.size(); ++i)
        if (bar.items[i].left == wall_state().bar_left) current = i;
    place_bar(bar, current);
    const bool markers = !plain_caller();
    // The keys that do something on this bar. On a bar that ignores the others, those are taken and
    // dropped inside the runtime, so that a long paste of them costs next to nothing; on a bar where any
    // other key picks an item, every key counts.
    std::string meaningful;
    if (bar.other_key_item < 0) {
        meaningful = {'4', '6', char(key_enter)};
        // The letters pick in either case.
        for (const BarItem& item : bar.items) {
            meaningful += item.letter;
            meaningful += char(item.letter - 'A' + 'a');
        }
    }
    // The markers are drawn when the bar opens and wherever it moves; a key that changes nothing leaves
    // them standing, so a long paste of such keys costs no output.
    bool draw_markers = true;
    for (;;) {
        if (markers && draw_markers) {
            door_set_cursor(bar.row, wall_state().bar_left);
            door_printf("`bright yellow on black`>");
            door_set_cursor(bar.row, wall_state().bar_right);
            door_printf("`bright yellow on black`<");
        }
        draw_markers = false;
        uint16_t key = bar.other_key_item < 0 ? door_get_key_among(1, meaningful.c_str()) : door_get_key(1);
        bool extended = false;
        if (key == 0) {
            // An extended key (a cursor key from either keyboard) comes as 0 and its scan code: the pair
            // is one key, never a 0 the confirmation bar would take as "accept", and Left and Right move
            // the bar as 4 and 6 do.
            extended = true;
            const uint16_t scan = door_get_key(1);
            if (scan == key_code::scan_of(key_code::left)) key = '4';
            if (scan == key_code::scan_of(key_code::right)) key = '6';
        }
        wall_state().last_key = key;
        if (key == '6' || key == '4') {
            if (markers) {
                door_set_cursor(bar.row, wall_state().bar_left);
                door_printf(" ");
                door_set_cursor(bar.row, wall_state().bar_right);
                door_printf(" ");
            }
            size_t count = bar.items.size();
            current = key == '6' ? (current + 1) % count : (current + count - 1) % count;
            place_bar(bar, current);
            draw_markers = true;
            continue;
        }
        if (extended) {
            if (bar.other_key_item >= 0) return size_t(bar.other_key_item);
            continue;
        }
        if (key == key_enter) return current;
        uint16_t upper = (key >= 'a' && key <= 'z') ? uint16_t(key - 'a' + 'A') : key;
        for (size_t i = 0; i < bar.items.size(); ++i)
            if (upper == uint16_t(bar.items[i].letter)) return i;
        if (bar.other_key_item >= 0) return size_t(bar.other_key_item);
    }
}

// Shows text in the about screen's two tones: capitals, a colon and the blank after it in bright
// white, everything else in white.
void print_two_tone(int16_t row, int16_t column, std::string_view text) {
    std::string coded;
    int tone = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool bright =
            std::isupper(static_cast<unsigned char>(c)) || c == ':' || (c == ' ' && i > 0 && text[i - 1] == ':');
        if (int(bright) != tone) {
            coded += bright ? "`bright white on black`" : "`white on black`";
            tone = bright;
        }
        coded += c;
    }
    if (plain_caller()) {
        door_printf("%.*s\r\n", int(text.size()), text.data());
        return;
    }
    door_set_cursor(row, column);
    door_printf("%s", coded.c_str());
}

#define WALL_STRINGIFY_TEXT(x) #x
#define WALL_STRINGIFY(x) WALL_STRINGIFY_TEXT(x)
#if defined(__clang__)
constexpr const char* compiler_name = "Clang " WALL_STRINGIFY(__clang_major__) "." WALL_STRINGIFY(
    __clang_minor__) "." WALL_STRINGIFY(__clang_patchlevel__);
#elif defined(__GNUC__)
constexpr const char* compiler_name =
    "GNU C++ " WALL_STRINGIFY(__GNUC__) "." WALL_STRINGIFY(__GNUC_MINOR__) "." WALL_STRINGIFY(__GNUC_PATCHLEVEL__);
#else
constexpr const char* compiler_name = "C++20";
#endif

// Puts the caller's alias, or the full name when there is none, into a wall line.
void set_entry_name(WallLine& line) {
    const auto& alias = door_control.user_alias;
    const auto& name = door_control.user_name;
    const char* source = alias[0] != '\0' ? alias : name;
    size_t capacity = alias[0] != '\0' ? sizeof alias : sizeof name;
    size_t length = std::min(::strnlen(source, capacity), size_t(wall_text_length));
    std::memcpy(line.data(), source, length);
    line[length] = '\0';
}

}  // namespace

void wall_main() {
    // The first door operation starts the runtime, so the node number is known before the lock.
    door_clr_scr();
    WallLockResult lock = wall_lock();
    if (lock.state != WallLockState::taken) {
        door_set_cursor(12, 18);
        if (lock.state == WallLockState::in_use)
            door_printf("Murkhold Scrawlery is in use on node %s.", lock.holder.c_str());
        else
            door_printf("Murkhold Scrawlery is unavailable right now.");
        door_get_key(1);
        door_exit(errorlevel::normal, exit_keep_line);
    }
    door_control.before_exit_hook = wall_before_exit;
    wall_read_config();
    wall_load();
    place_bar(wall_bar, size_t(WallItem::yes));
    for (;;) {
        wall_draw();
        switch (wall_menu()) {
            case WallItem::yes:
                wall_entry();
                place_bar(wall_bar, size_t(WallItem::yes));
                break;
            case WallItem::no:
                door_exit(errorlevel::normal, exit_keep_line);
            case WallItem::redraw:
                break;
            case WallItem::about:
                wall_about();
                break;
        }
    }
}

namespace {

void draw_plain_wall() {
    clear_screen();
    door_printf("Murkhold Scrawlery v1.10\r\n\r\n");
    for (int k = 0; k < wall_line_count / 2; ++k) {
        const std::string_view name = line_text(wall_state().lines[2 * size_t(k)]);
        const std::string_view message = line_text(wall_state().lines[2 * size_t(k) + 1]);
        if (name.empty() && message.empty()) continue;
        door_printf("%.*s: %.*s\r\n", int(name.size()), name.data(), int(message.size()), message.data());
    }
    door_printf("\r\nScrawl the Murkhold? [Y]es [N]o [R]edraw [A]bout: ");
}

}  // namespace

void wall_draw() {
    if (plain_caller()) {
        draw_plain_wall();
        return;
    }
    door_set_attrib(0x0F);
    door_clr_scr();
    for (int row = 1; row <= wall_art_rows; ++row) {
        door_set_cursor(int16_t(row), 1);
        std::string_view pattern = wall_art_patterns[size_t((row - 1) % wall_art_pattern_count)];
        if (row == 1)
            door_printf("`bright black on black`%.*s", int(pattern.size()), pattern.data());
        else
            door_printf("%.*s", int(pattern.size()), pattern.data());
    }
    door_set_cursor(1, 27);
    door_printf("`white on black`Murkhold Scrawlery v1.10");
    if (wall_state().name_colour >= 0 && wall_state().name_colour <= 15) door_set_attrib(wall_state().name_colour);
    for (int k = 0; k < wall_line_count / 2; ++k) {
        door_set_cursor(int16_t(2 + 2 * k), 3);
        door_printf("%s", wall_state().lines[2 * size_t(k)].data());
    }
    if (wall_state().message_colour >= 0 && wall_state().message_colour <= 15)
        door_set_attrib(wall_state().message_colour);
    for (int k = 0; k < wall_line_count / 2; ++k) {
        door_set_cursor(int16_t(3 + 2 * k), 5);
        door_printf("%s", wall_state().lines[2 * size_t(k) + 1].data());
    }
    door_set_cursor(22, 30);
    door_printf("`white on black`Scrawl the Murkhold?");
    door_set_cursor(23, 8);
    door_printf(
        "`bright green on black`[`bright white on black`Y`bright green on black`]`green on black`es               "
        "`bright green on black`[`bright white on black`N`bright green on black`]`green on black`o             "
        "`bright green on black`[`bright white on black`R`bright green on black`]`green on black`edraw           "
        "`bright green on black`[`bright white on black`A`bright green on black`]`green on black`bout");
}

WallItem wall_menu() { return WallItem(run_light_bar(wall_bar)); }

void wall_about() {
    if (!plain_caller()) door_set_attrib(0x0F);
    clear_screen();
    print_two_tone(9, 25, "Name: Murkhold Scrawlery v1.10");
    if (plain_caller()) {
        door_printf("Creator(s): KVOR\r\n");
    } else {
        door_set_cursor(10, 32);
        door_printf(
            "`bright white on black`C`white on black`reator`bright white on black`(`white on black`s"
            "`bright white on black`): KVOR");
    }
    print_two_tone(11, 5, "KVOR World HeadQuarters: Portcullis Gatehouse BBS - +1 555 0142");
    print_two_tone(12, 27, std::string("Compiler: ") + compiler_name);
    print_two_tone(13, 29, "Released: December 2026");
    door_get_key(1);
}

namespace {

// The entry screen up to its line input: the prompt, and the cursor where the message is typed.
void show_entry_line() {
    if (plain_caller()) {
        clear_screen();
        door_printf("Enter your message below, you have 70 characters.\r\n");
        return;
    }
    door_set_attrib(0x0F);
    door_clr_scr();
    door_set_cursor(11, 5);
    door_printf(
        "`bright yellow on black`/          `red on black`E`bright red on black`n`white on black`t"
        "`bright white on black`er your message below, you have 70 charact`white on black`e"
        "`bright red on black`r`red on black`s          `bright yellow on black`\\");
    door_set_cursor(13, 5);
}

void show_confirmation_bar() {
    place_bar(confirm_bar, confirm_yes);
    if (plain_caller()) {
        door_printf("Is this ok? [Y]es [N]o [A]bort: ");
        return;
    }
    door_set_cursor(15, 34);
    door_printf("`white on black`Is this ok?");
    door_set_cursor(16, 11);
    door_printf(
        "`bright green on black`[`bright white on black`Y`bright green on black`]`green on black`es"
        "                      "
        "`bright green on black`[`bright white on black`N`bright green on black`]`green on black`o"
        "                     "
        "`bright green on black`[`bright white on black`A`bright green on black`]`green on black`bort");
}

}  // namespace

void wall_entry() {
    auto& lines = wall_state().lines;
    for (;;) {
        // Make room at the bottom: every entry moves up one and the oldest leaves the wall.
        wall_state().undo_lines[0] = lines[0];
        wall_state().undo_lines[1] = lines[1];
        for (int k = 0; k <= 17; ++k) lines[size_t(k)] = lines[size_t(k) + 2];
        set_entry_name(lines[18]);
        wall_state().entry_open = true;

        show_entry_line();
        door_input_str(lines[19].data(), wall_text_length, 32, 127);
        show_confirmation_bar();
        // Only a key pressed once the bar is shown answers it: whatever came before (the rest of a
        // pasted text, a key typed ahead) is thrown away, so that it cannot pick an item unseen.
        door_clear_keybuffer();

        switch (run_light_bar(confirm_bar)) {
            case confirm_yes:
                if (lines[19][0] != '\0') {
                    wall_state().entry_open = false;
                    wall_state().entry_added = true;
                    return;
                }
                // Shown in the bright yellow the markers left.
                if (plain_caller()) {
                    door_printf("\r\nString is too short, must be longer than 0 characters.\r\n");
                } else {
                    door_set_cursor(19, 13);
                    door_printf("String is too short, must be longer than 0 characters.");
                }
                door_get_key(1);
                wall_take_entry_back();
                break;
            case confirm_no:
                wall_take_entry_back();
                break;
            default:
                wall_take_entry_back();
                return;
        }
    }
}
