// What nearly every door writes again: a wait that keeps the session alive, an art file shown, a pause
// and a yes-or-no question. Each shows on the caller's screen and the sysop's alike and takes keys
// from both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Waits `milliseconds` (to the timer's tick, about 55 ms) with the session running: the kernel passes go on (carrier,
// time limits, the status line), and the sysop's hotkeys work. Keys typed meanwhile stay queued for the next read. A
// session that ends while it waits (carrier lost, time up, the sysop's hang-up) ends through door_exit as any other
// wait's does.
void door_sleep(int32_t milliseconds);

// What door_show_art made of a file.
struct DoorArtResult {
    bool shown = false;  // false: the file could not be read, nothing was shown
    size_t bytes = 0;    // the bytes of art shown, after the SAUCE record and the DOS end-of-file mark
};

// Shows an ANSI or plain-text art file (CP437 bytes as they are) to the caller and the sysop. A SAUCE
// record at its end (with its comment block) and everything from the DOS end-of-file mark (Ctrl-Z) on
// are left out. An ANSI caller gets the escape sequences as the file has them; an AVATAR caller gets the
// colours in AVATAR codes and the cursor positions; a caller with neither gets the text alone. The
// sysop's screen shows the colours and positions in every case.
DoorArtResult door_show_art(const std::string& path);

// The prompts are sent as they are (as door_disp_str sends them, colour descriptions not read), in the
// attribute the door set last.
//
// Shows `prompt` (null: "Press any key to continue..."), waits for
// a key from either side, then erases the prompt from the line. Returns the key door_get_key gave.
uint16_t door_pause(const char* prompt);

// Asks a question that Y or N answers: `prompt` then " [Y/n] " or " [y/N] " as `default_yes` says.
// Enter takes the default; any other key is passed over. The answer is written out ("Yes" or "No")
// and the line ended.
bool door_yes_no(const char* prompt, bool default_yes);
