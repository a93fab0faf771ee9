// Local windows: framed boxes drawn over the local screen through the console driver, with the cells
// under them saved so that closing a box puts the screen back exactly as it was.
#include "door/console/window.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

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

// The widest inside a box on the screen has: every column but the two sides.
constexpr int widest_inside = platform::video_columns - 2;

// A row of text as wide as the screen, with its terminating NUL.
using RowText = std::array<char, platform::video_columns + 1>;

uint8_t coordinate(int value) { return uint8_t(std::clamp(value, 0, 255)); }

int inside_width(const ScreenRectangle& area) { return area.right - area.left - 1; }

void repeat(uint8_t character, int count) {
    for (int i = 0; i < count; ++i) console_putch(character);
}

// The top edge with the title centred in it; when the padding is odd, the extra ─ goes to the right. A
// title longer than the inside is cut to it rather than pushing the frame out of shape.
void draw_top_edge(const ScreenRectangle& area, uint8_t frame_attribute, const char* title, uint8_t title_attribute) {
    const int inner = inside_width(area);
    RowText shown_title{};
    const size_t title_length = title == nullptr ? 0 : strnlen(title, size_t(inner));
    if (title_length > 0) std::memcpy(shown_title.data(), title, title_length);
    const int pad = inner - int(title_length);
    const int pad_left = pad / 2;
    const int pad_right = pad - pad_left;

    console_gotoxy(coordinate(area.left), coordinate(area.top));
    console_set_attrib(frame_attribute);
    console_putch(frame::top_left);
    repeat(frame::horizontal, pad_left);
    console_set_attrib(title_attribute);
    console_puts(shown_title.data());
    console_set_attrib(frame_attribute);
    repeat(frame::horizontal, pad_right);
    console_putch(frame::top_right);
}

// Every row between the edges: the two sides and the inside cleared to blanks in the frame's attribute,
// which the top edge left set.
void draw_sides(const ScreenRectangle& area) {
    const int inner = inside_width(area);
    RowText row_text{};
    row_text[0] = char(frame::vertical);
    std::memset(row_text.data() + 1, ' ', size_t(inner));
    row_text[size_t(inner) + 1] = char(frame::vertical);
    row_text[size_t(inner) + 2] = '\0';
    for (int row = area.top + 1; row < area.bottom; ++row) {
        console_gotoxy(coordinate(area.left), coordinate(row));
        console_puts(row_text.data());
    }
}

void draw_bottom_edge(const ScreenRectangle& area) {
    console_gotoxy(coordinate(area.left), coordinate(area.bottom));
    console_putch(frame::bottom_left);
    repeat(frame::horizontal, inside_width(area));
    console_putch(frame::bottom_right);
}

}  // namespace

bool LocalWindow::fits(const ScreenRectangle& area) {
    // A box is drawn only when it starts on the screen, is two rows high or more and no taller than the
    // screen, and its inside is no wider than a row allows.
    const int inner = inside_width(area);
    if (area.left < 1 || area.top < 1 || inner < 0 || area.bottom < area.top + 1) return false;
    return inner <= widest_inside && area.bottom - area.top + 1 <= platform::video_rows;
}

LocalWindow::LocalWindow(const ScreenRectangle& area, uint8_t frame_attribute, const char* title,
                         uint8_t title_attribute) {
    if (!fits(area)) return;
    const size_t area_bytes = size_t(area.right - area.left + 1) * size_t(area.bottom - area.top + 1) * 2;
    std::unique_ptr<uint8_t[]> saved(new (std::nothrow) uint8_t[area_bytes]);
    if (saved == nullptr) return;
    console_gettext(area.left, area.top, area.right, area.bottom, saved.get());
    area_ = area;
    saved_cells_ = std::move(saved);

    draw_top_edge(area, frame_attribute, title, title_attribute);
    draw_sides(area);
    draw_bottom_edge(area);
}

LocalWindow::~LocalWindow() { close(); }

LocalWindow::LocalWindow(LocalWindow&& other) noexcept
    : area_(std::exchange(other.area_, ScreenRectangle{})), saved_cells_(std::move(other.saved_cells_)) {}

LocalWindow& LocalWindow::operator=(LocalWindow&& other) noexcept {
    if (this == &other) return *this;
    close();
    area_ = std::exchange(other.area_, ScreenRectangle{});
    saved_cells_ = std::move(other.saved_cells_);
    return *this;
}

void LocalWindow::close() {
    if (saved_cells_ == nullptr) return;
    console_puttext(area_.left, area_.top, area_.right, area_.bottom, saved_cells_.get());
    saved_cells_.reset();
    area_ = ScreenRectangle{};
}
