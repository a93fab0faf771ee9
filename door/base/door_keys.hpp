// Keys by name: the caller's and the sysop's keys from the same queue door_get_key reads, with the
// extended keys (0 and a scan code there) given their names.
#pragma once

#include <cstdint>
#include <string>

enum class DoorKeyName : uint8_t {
    none,       // no key came (a read that does not wait, and nothing was typed)
    character,  // a printable character, in DoorKey::character (code page 437 above 127)
    enter,
    backspace,  // Backspace, and the DEL most terminals send for it
    del,        // the Delete key (an extended key)
    tab,
    back_tab,  // Shift-Tab
    escape,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    control,   // another control character (1 to 31), in DoorKey::character
    extended,  // another extended key; its scan code is in DoorKey::scan_code
};

struct DoorKey {
    DoorKeyName name = DoorKeyName::none;
    uint8_t character = 0;  // character and control keys: the byte typed
    uint8_t scan_code = 0;  // extended keys: the scan code door_get_key gives after its 0
    bool local = false;     // typed on the sysop's keyboard rather than by the caller

    bool is(DoorKeyName wanted) const { return name == wanted; }
};

// Reads one key as door_get_key(wait) does (the kernel runs while it waits; wait 0 returns at once with
// DoorKeyName::none when nothing is pending) and names it.
DoorKey door_read_key(int16_t wait);

// The name of a key as the sysop and the caller know it: "Enter", "Up", "F1", "^C"; for a character key
// the character itself; for an extended key without a name, "Extended"; for none, "".
std::string door_key_label(const DoorKey& key);
