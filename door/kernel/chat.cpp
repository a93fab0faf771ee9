// Sysop chat: both sides type, each in its own colour, with word wrap at the end of the line.
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/session_services.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/multitasker.hpp"
#include "door/term/key_queue.hpp"
#include "door/term/screen_keep.hpp"
#include "door/term/term.hpp"
#include "platform/clock.hpp"
#include "platform/shared/control_bytes.hpp"
#include "platform/shared/lasting.hpp"

namespace {

constexpr size_t erase_buffer_size = 160;
constexpr size_t word_capacity = 70;
// A character typed while the line already holds this many wraps the line.
constexpr int8_t wrap_column = 75;

constexpr int16_t event_chat_starts = 9;
constexpr int16_t event_chat_ended = 10;

// The word being typed; kept between chats, emptied when one starts.
struct ChatWord {
    std::array<char, word_capacity + 1> text{};
    size_t length = 0;

    void clear() {
        length = 0;
        text[0] = '\0';
    }
    void append(char character) {
        if (length >= word_capacity) return;
        text[length++] = character;
        text[length] = '\0';
    }
    void drop_last() {
        if (length == 0) return;
        text[--length] = '\0';
    }
};

ChatWord& chat_word() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<ChatWord> word;
    return word.get();
}

// The character just echoed lies past column 75: start a new line, taking a partly typed word along.
int8_t wrap_line(char* erase_buffer) {
    const size_t length = chat_word().length;
    int8_t column = 0;
    if (length >= 1 && length < word_capacity) {
        // length backspaces, then as many blanks: 2 x 69 bytes and the terminator fit the 160 bytes.
        std::memset(erase_buffer, control_byte::backspace, length);
        std::memset(erase_buffer + length, ' ', length);
        erase_buffer[2 * length] = '\0';
        door_disp_str(erase_buffer);
        door_disp_str("\n\r");
        door_disp_str(chat_word().text.data());
        column = int8_t(length);
    } else {
        door_disp_str("\n\r");
    }
    chat_word().clear();
    return column;
}

// The chat's own line on both screens: where the cursor stands, whose colour is set, and the room to
// erase a word that wraps.
struct ChatLine {
    char* erase_buffer = nullptr;
    int8_t column = 0;
    bool last_side_local = true;
};

// The chat begins with a pass that shows the chat on the status line, then the application's hook. The
// hook may end the chat before it starts; returns whether it still runs.
bool open_chat(DoorControl& dc) {
    dc.wants_chat = 0;
    status_line_state().status_refresh_due = true;
    door_kernel();
    call_hook_marked(dc.before_chat_hook);
    return dc.chat_active != 0;
}

void show_chat_start(const DoorControl& dc) {
    door_set_attrib(dc.chat_sysop_colour);
    if (dc.text_chat_start != nullptr) door_disp_str(dc.text_chat_start);
}

// Each side types in its own colour, changed when the other side types.
void follow_typing_side(const DoorControl& dc, ChatLine& line) {
    if (kernel_state().last_key_local == line.last_side_local) return;
    door_set_attrib(kernel_state().last_key_local ? dc.chat_sysop_colour : dc.chat_user_colour);
    line.last_side_local = kernel_state().last_key_local;
}

// A printable character: echoed, added to the word being typed (a blank ends the word), and the line
// wrapped once it is full.
void type_character(ChatLine& line, uint8_t key) {
    door_putch(key);
    if (key == ' ')
        chat_word().clear();
    else
        chat_word().append(char(key));
    if (line.column < wrap_column)
        ++line.column;
    else
        line.column = wrap_line(line.erase_buffer);
}

// Backspace and Enter edit the line. Returns whether the key was one of them.
bool edit_line(ChatLine& line, uint8_t key) {
    if (key == control_byte::backspace) {
        door_disp_str("\b \b");
        chat_word().drop_last();
        if (line.column > 0) --line.column;
        return true;
    }
    if (key == control_byte::carriage_return) {
        door_disp_str("\n\r");
        chat_word().clear();
        line.column = 0;
        return true;
    }
    return false;
}

// Old behaviour: the slice was given away only once the BIOS tick had moved on, so the loop spun through
// the rest of every tick. With no key to handle the door now sleeps at once (the release returns as soon
// as either side types); it never sleeps while queued keys, such as the second half of a function key,
// wait to be shown, nor once the chat has been ended, which would hold the sysop's screen until the next
// key or status refresh.
bool chat_may_sleep(const DoorControl& dc, uint8_t key, uint32_t noted_tick) {
    return (key == 0 || platform::clock_ticks() != noted_tick) && !key_queue_pending() && dc.chat_active;
}

void run_chat(const DoorControl& dc, ChatLine& line) {
    while (dc.chat_active) {
        // The time in chat is not charged: the minute tick is kept a minute ahead.
        pass_state().next_minute = platform::clock_seconds() + 60;
        const uint32_t noted_tick = platform::clock_ticks();
        const uint8_t key = uint8_t(door_get_key(0));
        follow_typing_side(dc, line);
        if (key >= 32) type_character(line, key);
        if (!edit_line(line, key) && chat_may_sleep(dc, key, noted_tick)) multitasker_release_slice(kernel_next_work());
    }
}

void close_chat(const DoorControl& dc, const KeptScreen& kept) {
    door_set_attrib(dc.chat_sysop_colour);
    if (dc.text_chat_end != nullptr) door_disp_str(dc.text_chat_end);
    screen_give_back(kept);
    call_hook_marked(dc.after_chat_hook);
    if (dc.event_hook != nullptr) dc.event_hook(event_chat_ended);
}

}  // namespace

void door_chat() {
    DoorControl& dc = door_control;
    std::unique_ptr<char[]> erase_buffer(new (std::nothrow) char[erase_buffer_size]);
    if (!erase_buffer) {
        dc.error = door_error::no_memory;
        return;
    }

    chat_word().clear();
    dc.chat_active = 1;
    upcall_start_if_needed();

    // Old behaviour: the low byte of the attribute was put back taken as signed, so that 0xFF (what an
    // unset attribute leaves) set nothing; a flashing attribute then came back as a negative number.
    // The attribute is remembered whole: an unset one sets nothing, any real one is put back.
    const int16_t remembered_attribute = dc.current_attrib;

    // The chat writes over whatever the door showed, which the door cannot know: the screen is kept
    // here and given back to both sides once the chat's end has been shown, before the application's
    // hook (which may draw over it in turn).
    const KeptScreen kept = screen_keep();
    if (!open_chat(dc)) return;
    show_chat_start(dc);
    if (dc.event_hook != nullptr) dc.event_hook(event_chat_starts);
    ChatLine line{.erase_buffer = erase_buffer.get()};
    run_chat(dc, line);
    close_chat(dc, kept);

    if (remembered_attribute != -1) door_set_attrib(int16_t(remembered_attribute & 0xFF));
}

void chat_reset() { chat_word() = ChatWord{}; }
