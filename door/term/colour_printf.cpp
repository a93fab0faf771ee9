// door_printf: formatted output whose text carries colour descriptions and raw attribute escapes.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/term/output.hpp"
#include "door/term/term.hpp"
#include "platform/shared/lasting.hpp"

namespace {

// Slots of DoorControl.colour_names in their fixed order of meaning.
constexpr int colour_slot_count = 10;  // slots 0-9 name colours; BROWN and GREY repeat 6 and 7
constexpr int slot_bright = 10;
constexpr int slot_flashing = 11;
constexpr std::array<uint8_t, colour_slot_count> colour_of_slot = {0, 1, 2, 3, 4, 5, 6, 7, 6, 7};

// Words longer than this are compared by their first 39 characters.
constexpr size_t word_limit = 39;

struct PrintfState {
    // The formatting buffer, taken from the heap on the first call and kept.
    char* format_buffer = nullptr;
    // Set while door_printf sends text. A kernel hook that prints from inside the kernel pass would
    // otherwise format over the text still being sent; such a nested call formats on the stack instead.
    bool printf_active = false;
};

PrintfState& printf_state() {
    // Never destroyed: the exit handlers may still use it once static objects are being destroyed.
    static Lasting<PrintfState> state;
    return state.get();
}

char upper_case(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The slot a word names, or -1. Slots hold up to 32 characters; one filled to its last byte without
// a NUL is read no further than its 33 bytes.
int colour_slot_of(std::string_view word) {
    for (int slot = 0; slot < 12; ++slot) {
        const char* name = door_control.colour_names[slot];
        const std::string_view slot_word(name, strnlen(name, sizeof door_control.colour_names[slot]));
        if (slot_word == word) return slot;
    }
    return -1;
}

void send_run(const char* start, size_t length) {
    if (length > 0) door_disp(start, uint16_t(length), true);
}

// Sends a formatted text, splitting it at colour descriptions and attribute escapes.
void send_coded_text(const char* text) {
    const char delimiter = door_control.colour_delimiter;
    const char escape = door_control.attrib_char;
    if (delimiter == 0 && escape == 0) {
        door_disp_str(text);
        return;
    }

    const size_t length = std::strlen(text);
    // The bytes that begin a code; the plain text between them is skipped in one search.
    const std::array<char, 3> code_starts = {delimiter != 0 ? delimiter : escape, escape, '\0'};
    size_t run_start = 0, position = 0;
    bool code_seen = false;
    while (position < length) {
        position += std::strcspn(text + position, code_starts.data());
        if (position >= length) break;
        const char c = text[position];
        // The delimiter is tested first, so it wins when both settings hold the same character.
        if (delimiter != 0 && c == delimiter) {
            code_seen = true;
            send_run(text + run_start, position - run_start);
            ++position;
            if (position >= length) return;
            const ColourDescription description = colour_description_read(text + position, delimiter);
            door_set_attrib(description.attribute);
            // Without a closing delimiter the rest of the text was the description.
            if (*description.stop == '\0') return;
            position = size_t(description.stop - text) + 1;
            if (position >= length) return;
            run_start = position;
        } else if (escape != 0 && c == escape) {
            code_seen = true;
            send_run(text + run_start, position - run_start);
            ++position;
            if (position >= length) return;
            // The byte is a signed attribute: 0xFF is -1, which leaves the attribute alone.
            door_set_attrib(int16_t(int8_t(text[position])));
            ++position;
            if (position >= length) return;
            run_start = position;
        }
    }
    if (!code_seen)
        door_disp_str(text);
    else
        send_run(text + run_start, position - run_start);
}

}  // namespace

ColourDescription colour_description_read(const char* text, char stop_character) {
    uint8_t attribute = 0x07;
    bool foreground_next = true;
    const char* position = text;
    while (*position != '\0' && *position != stop_character) {
        if (is_blank(*position)) {
            ++position;
            continue;
        }
        std::array<char, word_limit> word{};
        size_t word_length = 0;
        while (*position != '\0' && *position != stop_character && !is_blank(*position)) {
            if (word_length < word_limit) word[word_length++] = upper_case(*position);
            ++position;
        }
        const int slot = colour_slot_of(std::string_view(word.data(), word_length));
        if (slot < 0) continue;  // words such as "on" carry no colour
        if (slot < colour_slot_count) {
            const uint8_t colour = colour_of_slot[size_t(slot)];
            if (foreground_next) {
                attribute = uint8_t((attribute & 0xF8) | colour);
                foreground_next = false;
            } else {
                attribute = uint8_t((attribute & 0x8F) | (colour << 4));
            }
        } else if (slot == slot_bright) {
            attribute |= 0x08;
        } else if (slot == slot_flashing) {
            attribute |= 0x80;
        }
    }
    return {attribute, position};
}

uint8_t door_colour_from_name(const char* text) {
    upcall_start_if_needed();
    if (text == nullptr) return 0x07;
    return colour_description_read(text, '\0').attribute;
}

void door_printf(const char* format, ...) {
    upcall_start_if_needed();
    if (format == nullptr) return;

    std::array<char, door_printf_buffer_size> nested_buffer;
    char* buffer = nested_buffer.data();
    if (!printf_state().printf_active) {
        if (printf_state().format_buffer == nullptr)
            printf_state().format_buffer = new (std::nothrow) char[door_printf_buffer_size];
        if (printf_state().format_buffer == nullptr) {
            // No heap: nothing shown, the error recorded as every other failure to allocate is; the
            // next call tries again.
            door_control.error = door_error::no_memory;
            return;
        }
        buffer = printf_state().format_buffer;
    }

    // Text longer than the buffer is cut to its first 511 characters.
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, door_printf_buffer_size, format, arguments);
    va_end(arguments);
    if (written < 0) return;

    const bool outermost = !printf_state().printf_active;
    printf_state().printf_active = true;
    struct ActiveReset {
        bool outermost;
        ~ActiveReset() {
            if (outermost) printf_state().printf_active = false;
        }
    } reset{outermost};
    send_coded_text(buffer);
}

void colour_printf_reset() { printf_state().printf_active = false; }
