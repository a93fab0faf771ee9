// Reading keys: one key with or without waiting, and the line editor. Emptying the keys
// (door_clear_keybuffer) lives with the caller's input in door/kernel, which holds the stages above the queue.
#include <array>

#include "door/base/next_work.hpp"
#include "door/base/session_state.hpp"
#include "door/door.hpp"
#include "door/serial/multitasker.hpp"
#include "door/term/key_queue.hpp"
#include "platform/shared/control_bytes.hpp"

namespace {}  // namespace

uint16_t door_get_key(int16_t wait) {
    if (!runtime_started) door_init();
    for (;;) {
        door_kernel();
        if (key_queue_pending()) return key_queue_take();
        if (!wait) return 0;
        // Never spin: the slice goes away until input arrives or the kernel has work to do, and no longer
        // than the caller's line may still complete a key sequence it began.
        multitasker_release_slice(next_work());
    }
}

void door_input_str(char* buffer, int16_t max_length, uint8_t min_char, uint8_t max_char) {
    if (!runtime_started) door_init();
    if (buffer == nullptr) {
        door_control.error = door_error::bad_parameter;
        return;
    }
    int16_t count = 0;
    for (;;) {
        const uint8_t key = uint8_t(door_get_key(1));
        if (key == control_byte::carriage_return) {
            buffer[count] = '\0';
            door_disp_str("\n\r");
            return;
        }
        // Most callers' terminals send DEL (127) for their Backspace key. The DOS editor stored it as a
        // character, so a caller who tried to correct a typo wrote an invisible byte into the line
        // instead; here DEL erases as Backspace does, and is never stored.
        if (key == control_byte::del) {
            if (count > 0) {
                door_disp_str("\b \b");
                --count;
            }
            continue;
        }
        if (key == control_byte::backspace && count > 0) {
            door_disp_str("\b \b");
            --count;
            continue;
        }
        if (key >= min_char && key <= max_char && count < max_length) {
            const std::array<char, 2> echo = {char(key), '\0'};
            door_disp_str(echo.data());
            buffer[count] = char(key);
            ++count;
        }
    }
}
