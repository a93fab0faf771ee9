// Local windows: framed boxes over the local screen with the cells under them saved.
#pragma once

#include <cstdint>
#include <memory>

// A rectangle of the local screen: 1-based corners, both included, relative to the current window like
// the cursor positions of console_gotoxy.
struct ScreenRectangle {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// One framed box on the local screen. The value owns the cells that lay under the box and puts them back
// when it is closed or goes out of scope, so no path out of the code that opened it can leave the box on
// the screen or the saved cells behind. It moves (the box stays drawn and closes once, from its new
// owner) and is never copied. Boxes that overlap close in the reverse order of their opening, as the
// cells each one saved include the boxes opened before it.
class LocalWindow {
  public:
    // No box: nothing drawn, nothing to close.
    LocalWindow() = default;
    // Saves the cells under `area` and draws the box there: the frame in `frame_attribute`, `title`
    // (may be empty or null) centred in the top edge in `title_attribute`, the inside cleared to blanks.
    // When the box cannot be drawn (see fits) or its cells cannot be saved, nothing is drawn and the
    // value is not open. The attribute is left at the frame attribute and the cursor after the
    // bottom-right corner.
    LocalWindow(const ScreenRectangle& area, uint8_t frame_attribute, const char* title, uint8_t title_attribute);
    ~LocalWindow();

    LocalWindow(LocalWindow&& other) noexcept;
    // Closes the box this value holds first, then takes the other's.
    LocalWindow& operator=(LocalWindow&& other) noexcept;
    LocalWindow(const LocalWindow&) = delete;
    LocalWindow& operator=(const LocalWindow&) = delete;

    bool is_open() const { return saved_cells_ != nullptr; }
    const ScreenRectangle& area() const { return area_; }

    // Puts the saved cells back and releases them, before the value's end when the screen must be clear
    // of the box at a given moment. Nothing happens when it is not open.
    void close();

    // Whether a box fits: two corners on each edge, starting on the window, no larger than the screen.
    static bool fits(const ScreenRectangle& area);

  private:
    ScreenRectangle area_{};
    std::unique_ptr<uint8_t[]> saved_cells_;
};
