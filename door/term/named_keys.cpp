// Keys by name over the key queue: a character as it is, an extended key (0, then its scan code) by
// its scan code's name.
#include <array>
#include <string>

#include "door/base/door_control.hpp"
#include "door/base/door_keys.hpp"
#include "door/term/term.hpp"
#include "platform/shared/control_bytes.hpp"
#include "platform/shared/key_codes.hpp"

namespace {

// Turns the bytes waiting in the key queue into named keys, and named keys into text for display.
// door_read_key takes one byte, or a 0 and the scan code after it, lets name_character or
// name_scan build the DoorKey, and then adds which side the key came from. door_key_label works
// from a finished DoorKey alone and never touches the queue.
struct NamedScan {
    uint8_t scan;
    DoorKeyName name;
};

// A scan code missing from this table still reaches the door, as DoorKeyName::extended with
// scan_code set. The size is written out, so a new entry needs the count raised with it.
constexpr std::array<NamedScan, 23> named_scans = {{
    {key_code::scan_of(key_code::up), DoorKeyName::up},
    {key_code::scan_of(key_code::down), DoorKeyName::down},
    {key_code::scan_of(key_code::left), DoorKeyName::left},
    {key_code::scan_of(key_code::right), DoorKeyName::right},
    {key_code::scan_of(key_code::home), DoorKeyName::home},
    {key_code::scan_of(key_code::end), DoorKeyName::end},
    {key_code::scan_of(key_code::page_up), DoorKeyName::page_up},
    {key_code::scan_of(key_code::page_down), DoorKeyName::page_down},
    {key_code::scan_of(key_code::insert), DoorKeyName::insert},
    {key_code::scan_of(key_code::del), DoorKeyName::del},
    {key_code::scan_of(key_code::back_tab), DoorKeyName::back_tab},
    {key_code::scan_of(key_code::f1), DoorKeyName::f1},
    {key_code::scan_of(key_code::f2), DoorKeyName::f2},
    {key_code::scan_of(key_code::f3), DoorKeyName::f3},
    {key_code::scan_of(key_code::f4), DoorKeyName::f4},
    {key_code::scan_of(key_code::f5), DoorKeyName::f5},
    {key_code::scan_of(key_code::f6), DoorKeyName::f6},
    {key_code::scan_of(key_code::f7), DoorKeyName::f7},
    {key_code::scan_of(key_code::f8), DoorKeyName::f8},
    {key_code::scan_of(key_code::f9), DoorKeyName::f9},
    {key_code::scan_of(key_code::f10), DoorKeyName::f10},
    {key_code::scan_of(key_code::f11), DoorKeyName::f11},
    {key_code::scan_of(key_code::f12), DoorKeyName::f12},
}};

DoorKey name_character(uint8_t byte) {
    DoorKey key;
    key.character = byte;
    switch (byte) {
        case control_byte::carriage_return:
            key.name = DoorKeyName::enter;
            break;
        case control_byte::backspace:
        // Terminals differ in what their Backspace key sends, 0x08 or 0x7F, so both get one name;
        // key.character still tells them apart. DoorKeyName::del comes from the scan table
        // instead.
        case control_byte::del:
            key.name = DoorKeyName::backspace;
            break;
        case control_byte::escape:
            key.name = DoorKeyName::escape;
            break;
        case '\t':
            key.name = DoorKeyName::tab;
            break;
        default:
            // Bytes from 0x80 up count as characters. A line feed (0x0A) has no case of its own,
            // so it becomes control, not enter.
            key.name = byte < 0x20 ? DoorKeyName::control : DoorKeyName::character;
            break;
    }
    return key;
}

DoorKey name_scan(uint8_t scan) {
    DoorKey key;
    key.scan_code = scan;
    key.name = DoorKeyName::extended;
    for (const NamedScan& named : named_scans)
        if (named.scan == scan) key.name = named.name;
    return key;
}

}  // namespace

DoorKey door_read_key(int16_t wait) {
    const uint16_t first = door_get_key(wait);
    // Read before the second door_get_key below, so an extended key is credited to the source of
    // its first byte.
    const bool local = door_control.last_key_source != 0;
    if (first == 0) {
        // An extended key is queued as a 0 and its scan code together; a 0 alone came from nowhere.
        const uint16_t scan = door_get_key(0);
        // Two zeros mean that no key came within the wait: the result is a DoorKey nobody filled
        // in.
        if (scan == 0) return {};
        DoorKey key = name_scan(uint8_t(scan));
        key.local = local;
        return key;
    }
    DoorKey key = name_character(uint8_t(first));
    key.local = local;
    return key;
}

std::string door_key_label(const DoorKey& key) {
    static constexpr std::array<const char*, 31> labels = {
        "",      "",     "Enter", "Backspace", "Delete", "Tab",    "Shift-Tab", "Escape", "Up",      "Down", "Left",
        "Right", "Home", "End",   "PgUp",      "PgDn",   "Insert", "F1",        "F2",     "F3",      "F4",   "F5",
        "F6",    "F7",   "F8",    "F9",        "F10",    "F11",    "F12",       "",       "Extended"};
    // This checks the count alone. Labels are found by the enum's value, so they must stand in the
    // enum's order.
    static_assert(labels.size() == size_t(DoorKeyName::extended) + 1, "one label for every name");
    if (key.name == DoorKeyName::character) return std::string(1, char(key.character));
    // Adding '@' (0x40) gives the usual caret form: 0x01 becomes ^A, 0x1A becomes ^Z.
    if (key.name == DoorKeyName::control) return std::string{'^', char(key.character + '@')};
    return labels[size_t(key.name)];
}
