// Reading keys: one key with or without waiting, and the line editor. Emptying the keys
// (door_clear_keybuffer) lives with the caller's input in door/kernel, which holds the stages above the queue.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/serial/multitasker.hpp"
#include "door/term/key_queue.hpp"
#include "door/term/term.hpp"
#include "platform/shared/control_bytes.hpp"
#include "platform/shared/key_codes.hpp"

namespace {

// What the line editor sends for one key, collected so that each key goes out in one block (send).
class Echo {
  public:
    void add(char character) {
        if (length_ == bytes_.size()) send();
        bytes_[length_++] = character;
    }
    void add(const char* text, int count) {
        for (int i = 0; i < count; ++i) add(text[i]);
    }
    void add_backspaces(int count) {
        for (int i = 0; i < count; ++i) add(char(control_byte::backspace));
    }
    // What is held goes to both screens; nothing at all when the key changed nothing on them.
    void send() {
        if (length_ > 0) door_disp(bytes_.data(), uint16_t(length_), true);
        length_ = 0;
    }

  private:
    // A line of up to 80 columns goes out in one block whatever the edit; a longer one in several.
    std::array<char, 192> bytes_{};
    size_t length_ = 0;
};

// The line as typed so far: its characters live in the caller's buffer, the cursor stands before
// text[cursor] (at count it stands after the last character). The screen shows exactly text[0..count),
// with its cursor in the same place, and every edit sends only the part of the line that changed.
struct EditLine {
    char* text;
    int16_t max_length;
    int16_t count = 0;
    int16_t cursor = 0;

    // Typing inserts at the cursor: the new character and the rest of the line shift right, and the
    // cursor goes back to stand after the new character.
    void insert(char character) {
        if (count >= max_length) return;
        std::memmove(text + cursor + 1, text + cursor, size_t(count - cursor));
        text[cursor] = character;
        ++count;
        Echo echo;
        echo.add(text + cursor, count - cursor);
        echo.add_backspaces(count - cursor - 1);
        ++cursor;
        echo.send();
    }
    // Removes text[at] and redraws from there: the rest moved left, a blank over the last cell it left.
    void remove_at(int16_t at, Echo& echo) {
        std::memmove(text + at, text + at + 1, size_t(count - at - 1));
        --count;
        echo.add(text + at, count - at);
        echo.add(' ');
        echo.add_backspaces(count - at + 1);
        cursor = at;
        echo.send();
    }
    void erase_before() {
        Echo echo;
        echo.add(char(control_byte::backspace));
        remove_at(int16_t(cursor - 1), echo);
    }
    void erase_under() {
        if (cursor == count) return;
        Echo echo;
        remove_at(cursor, echo);
    }
    void move_left() {
        if (cursor == 0) return;
        --cursor;
        door_disp("\b", 1, true);
    }
    // Moving right writes the character the cursor passes over again: that works on every terminal,
    // with or without cursor control.
    void move_right() {
        if (cursor == count) return;
        ++cursor;
        door_disp(text + cursor - 1, 1, true);
    }
    void move_home() {
        Echo echo;
        echo.add_backspaces(cursor);
        cursor = 0;
        echo.send();
    }
    void move_end() {
        Echo echo;
        echo.add(text + cursor, count - cursor);
        cursor = count;
        echo.send();
    }
    // An extended key, from whichever keyboard: the editing keys act, every other one is ignored.
    void extended(uint8_t scan) {
        if (scan == key_code::scan_of(key_code::left)) move_left();
        if (scan == key_code::scan_of(key_code::right)) move_right();
        if (scan == key_code::scan_of(key_code::home)) move_home();
        if (scan == key_code::scan_of(key_code::end)) move_end();
        if (scan == key_code::scan_of(key_code::del)) erase_under();
    }
};

}  // namespace

namespace {

// The next key `kept` names (every key when it is null); keys it does not name are taken and dropped on
// the way. Keys that were queued when the last pass ended are taken without a pass of their own: a
// paste read off the line in one pass is handed out at the cost of the queue alone, and the pass after
// the last of them still sees a hang-up, the time limit and the sysop's keys, in the same place among
// the caller's keys whichever keys are kept.
uint16_t take_next_key(int16_t wait, const KeyChoice* kept) {
    for (;;) {
        if (kept != nullptr ? key_queue_drop_seen_until(*kept) : key_queue_seen_pending()) return key_queue_take();
        upcall_kernel_pass();
        if (key_queue_pending()) {
            key_queue_mark_seen();
            continue;
        }
        if (!wait) return 0;
        // Never spin: the slice goes away until input arrives or the kernel has work to do, and no longer
        // than the caller's line may still complete a key sequence it began.
        multitasker_release_slice(next_work());
    }
}

}  // namespace

uint16_t door_get_key(int16_t wait) {
    upcall_start_if_needed();
    return take_next_key(wait, nullptr);
}

uint16_t door_get_key_among(int16_t wait, const char* keys) {
    upcall_start_if_needed();
    if (keys == nullptr) return take_next_key(wait, nullptr);
    // A 0 always counts: it is the first half of an extended key, whose scan code the door reads next.
    KeyChoice kept{};
    kept[0] = true;
    for (const char* key = keys; *key != '\0'; ++key) kept[uint8_t(*key)] = true;
    return take_next_key(wait, &kept);
}

void door_input_str(char* buffer, int16_t max_length, uint8_t min_char, uint8_t max_char) {
    upcall_start_if_needed();
    if (buffer == nullptr) {
        door_control.error = door_error::bad_parameter;
        return;
    }
    EditLine line{.text = buffer, .max_length = std::max<int16_t>(max_length, 0)};
    for (;;) {
        const uint8_t key = uint8_t(door_get_key(1));
        // A 0 announces an extended key: its scan code follows, and the two are one key; no byte of such a
        // key is ever text.
        if (key == 0) {
            line.extended(uint8_t(door_get_key(1)));
            continue;
        }
        if (key == control_byte::carriage_return) {
            buffer[line.count] = '\0';
            door_disp_str("\n\r");
            return;
        }
        // Most callers' terminals send DEL (127) for their Backspace key: it erases as Backspace does,
        // and is never stored.
        if (key == control_byte::del) {
            if (line.cursor > 0) line.erase_before();
            continue;
        }
        if (key == control_byte::backspace && line.cursor > 0) {
            line.erase_before();
            continue;
        }
        if (key >= min_char && key <= max_char) line.insert(char(key));
    }
}
