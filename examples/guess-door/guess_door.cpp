// The guessing door's screens: the title, a game read with named keys, the high-score table, and the
// door's own status line on the sysop's screen.
#include <cstdio>
#include <string>

#include "door/console/console.hpp"
#include "door/door.hpp"
#include "guess_door.hpp"
#include "platform/video.hpp"

namespace {

using namespace guess_door;

constexpr int16_t guess_row = 12;
constexpr int16_t hint_row = 14;

// What the door's status line shows the sysop, updated as the game goes.
int game_number = 0;
int tries_taken = 0;

const char* caller_name() {
    return door_control.user_alias[0] != '\0' ? door_control.user_alias : door_control.user_name;
}

// The door's status-line personality: rows 24 and 25 of the sysop's screen, drawn with the console
// operations, which reach the sysop alone. Page 0 shows the game, page 7 the sysop's keys; the others
// show the game as well. A refresh (page + 10) draws the changing fields again.
void guess_status_line(int8_t code) {
    const bool refresh = code >= personality_code::refresh_offset && code < personality_code::assign_keys;
    const int8_t page = refresh ? int8_t(code - personality_code::refresh_offset) : code;
    if (page < 0 || page >= personality_code::no_status_line) return;  // key binding, hotkeys: nothing to draw
    const uint8_t first_row = platform::video_rows - 1, last_row = platform::video_rows;
    char line[platform::video_columns] = {};
    console_set_attrib(0x1F);  // bright white on blue
    if (page == personality_code::page_help) {
        std::snprintf(line, sizeof line, "%-79s", " Alt-C chat  Alt-H hang up  Alt-D back to the BBS  Up/Down time");
        console_gotoxy(1, first_row);
        console_puts(line);
    } else {
        std::snprintf(line, sizeof line, " Guess %-8s %-36.36s node %-5d%21s", version, caller_name(),
                      int(door_control.node_number), "");
        console_gotoxy(1, first_row);
        console_puts(line);
    }
    // The last row stops one short of the corner: a character there would scroll the screen.
    char fields[platform::video_columns] = {};
    std::snprintf(fields, sizeof fields, " Game %d  tries %d of %d  %d minutes left", game_number, tries_taken,
                  tries_allowed, int(door_control.time_left));
    std::snprintf(line, sizeof line, "%-79s", fields);
    console_gotoxy(1, last_row);
    console_puts(line);
}

void show_title() {
    door_clr_scr();
    // The door's art, if the sysop installed it; callers without ANSI get its text.
    if (!door_show_art(title_art).shown) door_printf("`bright yellow on black`GUESS THE NUMBER\r\n");
    door_set_cursor(8, 1);
    door_printf(
        "`white on black`Welcome, `bright white on black`%s`white on black`. I am thinking of a number "
        "from %d to %d;\r\nyou have %d tries. Type it, or move it with the arrow keys, then Enter.",
        caller_name(), lowest, highest, tries_allowed);
}

void show_guess(int guess) {
    door_set_cursor(guess_row, 1);
    if (guess == 0)
        door_printf("`white on black`Your guess: `bright cyan on black`%-3s", "");
    else
        door_printf("`white on black`Your guess: `bright cyan on black`%-3d", guess);
    const int digits = guess >= 100 ? 3 : guess >= 10 ? 2 : guess > 0 ? 1 : 0;
    door_set_cursor(guess_row, int16_t(13 + digits));
}

void show_hint(const char* text) {
    door_set_cursor(hint_row, 1);
    door_printf("`yellow on black`%-60s", text);
}

// Reads one guess with named keys: digits type it, Backspace takes one back, Up and Down move it by
// one, PgUp and PgDn by ten, Enter gives it, Escape leaves the game. 0: the caller left.
int read_guess() {
    int guess = 0;
    show_guess(guess);
    for (;;) {
        const DoorKey key = door_read_key(1);
        int next = guess;
        switch (key.name) {
            case DoorKeyName::character:
                if (key.character >= '0' && key.character <= '9') next = guess * 10 + (key.character - '0');
                break;
            case DoorKeyName::backspace:
                next = guess / 10;
                break;
            case DoorKeyName::up:
                next = guess + 1;
                break;
            case DoorKeyName::down:
                next = guess - 1;
                break;
            case DoorKeyName::page_up:
                next = guess + 10;
                break;
            case DoorKeyName::page_down:
                next = guess - 10;
                break;
            case DoorKeyName::enter:
                if (guess >= lowest) return guess;
                break;
            case DoorKeyName::escape:
                return 0;
            default:
                break;
        }
        if (next != guess && next >= 0 && next <= highest) {
            guess = next;
            show_guess(guess);
        }
    }
}

void show_table(const std::vector<Score>& scores) {
    door_clr_scr();
    door_printf("`bright white on blue` The fewest tries `white on black`\r\n\r\n");
    if (scores.empty()) door_printf("`white on black`Nobody has won yet.\r\n");
    for (size_t place = 0; place < scores.size(); ++place)
        door_printf("`bright green on black`%2zu. `white on black`%-36.36s %2d tries\r\n", place + 1,
                    scores[place].name.c_str(), scores[place].tries);
    door_printf("\r\n");
}

// One game: true when it ended (won or out of tries), false when the caller left it.
bool play(int secret) {
    ++game_number;
    tries_taken = 0;
    door_control.status_redraw = 1;
    show_title();
    show_hint("");
    while (tries_taken < tries_allowed) {
        const int guess = read_guess();
        if (guess == 0) return false;
        ++tries_taken;
        door_control.status_redraw = 1;
        if (guess == secret) {
            char text[64];
            std::snprintf(text, sizeof text, "%d it is, in %d %s!", secret, tries_taken,
                          tries_taken == 1 ? "try" : "tries");
            show_hint(text);
            size_t place = 0;
            std::string reason;
            if (!guess_door::record_score({tries_taken, caller_name()}, place, reason)) {
                door_log("the score table could not be changed: %s", reason.c_str());
                door_report("Your score could not be saved; the sysop has been told.");
            }
            door_sleep(1500);  // a moment to enjoy it, with the session kept alive
            show_table(guess_door::parse_scores(door_file_read(scores_file).value_or("")));
            if (place > 0) door_printf("`bright yellow on black`You are number %zu!\r\n", place);
            return true;
        }
        show_hint(guess < secret ? "Higher..." : "Lower...");
    }
    char text[64];
    std::snprintf(text, sizeof text, "Out of tries: it was %d.", secret);
    show_hint(text);
    return true;
}

}  // namespace

void guess_door_main(int (*next_secret)()) {
    // The first door operation starts the session; then the door's own status line replaces the
    // standard one.
    door_clr_scr();
    door_control.status_personality = guess_status_line;
    door_control.status_redraw = 1;
    bool finished = false;
    for (;;) {
        finished = play(next_secret());
        if (!finished) break;
        door_set_cursor(23, 1);
        // The prompts send their text as it is: the colour is set before.
        door_set_attrib(door_colour_from_name("white on black"));
        if (!door_yes_no("Play again?", false)) break;
    }
    door_printf("\r\n");
    door_pause(nullptr);
    door_exit(finished ? errorlevel_played : errorlevel_quit, exit_keep_line);
}
