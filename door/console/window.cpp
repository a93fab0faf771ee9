// Local windows: framed boxes drawn over the local screen through the console driver, with the cells
// under them saved so that closing a box puts the screen back exactly as it was.
#include "door/console/window.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "door/console/console.hpp"
#include "platform/video.hpp"

namespace {

namespace frame {
inline constexpr uint8_t top_left = 0xD6;      // ╓
inline constexpr uint8_t top_right = 0xB7;     // ╖
inline constexpr uint8_t bottom_left = 0xD3;   // ╙
inline constexpr uint8_t bottom_right = 0xBD;  // ╜
inline constexpr uint8_t horizontal = 0xC4;    // ─
inline constexpr uint8_t vertical = 0xBA;      // ║
}  // namespace frame

// One row of the box as text: a side, the blank inside, the other side, and the terminating NUL.
std::array<char, 81> row_text;

constexpr int widest_inside = int(row_text.size()) - 3;

uint8_t coordinate(int value) { return uint8_t(std::clamp(value, 0, 255)); }

void repeat(uint8_t character, int count) {
    for (int i = 0; i < count; ++i) console_putch(character);
}

}  // namespace

uint8_t* console_open_window(int left, int top, int right, int bottom, uint8_t frame_attribute, const char* title,
                             uint8_t title_attribute) {
    const int inner = right - left - 1;
    // A box needs its two corners on each edge, starts on the window and is no larger than the screen;
    // the DOS code drew whatever it was given, and its row buffer overran for boxes wider than the screen.
    if (left < 1 || top < 1 || inner < 0 || bottom < top + 1) return nullptr;
    if (inner > widest_inside || bottom - top + 1 > platform::video_rows) return nullptr;

    const size_t area_bytes = size_t(right - left + 1) * size_t(bottom - top + 1) * 2;
    uint8_t* saved_area = new (std::nothrow) uint8_t[area_bytes];
    if (saved_area == nullptr) return nullptr;
    console_gettext(left, top, right, bottom, saved_area);

    // A title longer than the inside is cut to it rather than pushing the frame out of shape.
    std::array<char, 81> shown_title{};
    const size_t title_length = title == nullptr ? 0 : strnlen(title, size_t(inner));
    if (title_length > 0) std::memcpy(shown_title.data(), title, title_length);
    const int pad = inner - int(title_length);
    const int pad_left = pad / 2;
    const int pad_right = pad - pad_left;

    console_gotoxy(coordinate(left), coordinate(top));
    console_set_attrib(frame_attribute);
    console_putch(frame::top_left);
    repeat(frame::horizontal, pad_left);
    console_set_attrib(title_attribute);
    console_puts(shown_title.data());
    console_set_attrib(frame_attribute);
    repeat(frame::horizontal, pad_right);
    console_putch(frame::top_right);

    row_text[0] = char(frame::vertical);
    std::memset(row_text.data() + 1, ' ', size_t(inner));
    row_text[size_t(inner) + 1] = char(frame::vertical);
    row_text[size_t(inner) + 2] = '\0';
    for (int row = top + 1; row < bottom; ++row) {
        console_gotoxy(coordinate(left), coordinate(row));
        console_puts(row_text.data());
    }

    console_gotoxy(coordinate(left), coordinate(bottom));
    console_putch(frame::bottom_left);
    repeat(frame::horizontal, inner);
    console_putch(frame::bottom_right);
    return saved_area;
}

void console_close_window(int left, int top, int right, int bottom, uint8_t* saved_area) {
    if (saved_area == nullptr) return;
    console_puttext(left, top, right, bottom, saved_area);
    delete[] saved_area;
}
