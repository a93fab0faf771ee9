// The hello door's one screen: the greeting, the minutes left and the question on a light bar.
#include "hello_door.hpp"

#include "door/door.hpp"

namespace {

struct BarItem {
    char letter;  // picks the item in either case
    const char* label;
};

enum Item { tea = 0, coffee = 1, more_time = 2 };

constexpr BarItem bar_items[] = {{'T', " Tea "}, {'C', " Coffee "}, {'M', " One more minute "}};
constexpr int item_count = sizeof bar_items / sizeof bar_items[0];

constexpr int16_t greeting_row = 2;
constexpr int16_t minutes_row = 4;
constexpr int16_t question_row = 6;
constexpr int16_t bar_row = 8;
constexpr int16_t bar_column = 5;
constexpr int16_t note_row = 10;

constexpr uint16_t key_enter = 13;
// A key without a character (a cursor key, from the caller's terminal or the sysop's keyboard) arrives
// as 0 followed by its scan code.
constexpr uint16_t scan_right = 0x4D;
constexpr uint16_t scan_left = 0x4B;

int extra_minutes_given = 0;

// The caller's alias when the BBS gave one, else the real name.
const char* caller_name() {
    return door_control.user_alias[0] != '\0' ? door_control.user_alias : door_control.user_name;
}

void show_minutes() {
    door_set_cursor(minutes_row, 1);
    door_printf("`white on black`You have `bright green on black`%d`white on black` minutes left.   ",
                door_control.time_left);
}

void draw_bar(int selected) {
    door_set_cursor(bar_row, bar_column);
    for (int index = 0; index < item_count; ++index) {
        door_printf(index == selected ? "`black on cyan`%s" : "`cyan on black`%s", bar_items[index].label);
        door_printf("`white on black`  ");
    }
}

void show_note(const char* text) {
    door_set_cursor(note_row, 1);
    door_printf("`yellow on black`%-60s", text);
}

// Reads keys until an item is picked: a letter picks at once, 4/6 and the cursor keys move the bar,
// Enter picks the item under it.
int ask(int selected) {
    for (;;) {
        draw_bar(selected);
        const uint16_t key = door_get_key(1);
        int step = 0;
        if (key == 0) {
            const uint16_t scan = door_get_key(1);
            if (scan == scan_right) step = 1;
            if (scan == scan_left) step = -1;
        } else if (key == '6') {
            step = 1;
        } else if (key == '4') {
            step = -1;
        } else if (key == key_enter) {
            return selected;
        } else {
            const uint16_t upper = (key >= 'a' && key <= 'z') ? uint16_t(key - 'a' + 'A') : key;
            for (int index = 0; index < item_count; ++index)
                if (upper == uint16_t(bar_items[index].letter)) return index;
        }
        selected = (selected + item_count + step) % item_count;
    }
}

}  // namespace

void hello_door_main() {
    // The first door operation starts the session: drop file, line, console, status line.
    door_clr_scr();
    door_set_cursor(greeting_row, 1);
    door_printf("`bright white on black`Hello, `bright yellow on black`%s`bright white on black`!", caller_name());
    show_minutes();
    door_set_cursor(question_row, 1);
    door_printf("`white on black`Tea or coffee? (T, C or M; 4 and 6 move the bar, Enter picks)");

    int selected = tea;
    for (;;) {
        selected = ask(selected);
        if (selected != more_time) break;
        if (extra_minutes_given >= hello_door::extra_minutes_maximum) {
            show_note("That is all the extra time this door gives.");
            continue;
        }
        // time_left is the caller's minutes in this session; the runtime counts it down, warns and
        // ends the session when it runs out, and writes it back to the BBS's drop file at the end.
        ++door_control.time_left;
        ++extra_minutes_given;
        show_minutes();
        show_note("One more minute, on the house.");
    }

    door_set_cursor(note_row, 1);
    door_printf("`bright white on black`Enjoy your %s, %s.%-30s\r\n", selected == tea ? "tea" : "coffee", caller_name(),
                "");
    door_exit(selected == tea ? hello_door::errorlevel_tea : hello_door::errorlevel_coffee, 0);
}
