// Drop files from a few named fields, the caller's screen as cells, and the scripted caller.
#include "platform/sim/test_kit.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/sim/sim.hpp"

namespace sim {

namespace {

// The CR LF goes after every text, the last one and empty ones included, so an empty field still
// takes up its line and the fields after it keep their positions.
std::string lines(const std::vector<std::string>& texts) {
    std::string text;
    for (const std::string& line : texts) text += line + "\r\n";
    return text;
}

std::string com_port(const DropFileCaller& caller) { return "COM" + std::to_string(caller.com_port); }

// PC colours in ANSI's order (black, red, green, yellow, blue, magenta, cyan, white) by PC number.
constexpr uint8_t pc_colour_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Folds one colour parameter into a PC attribute byte: bits 0-2 foreground, bit 3 bright, bits 4-6
// background, bit 7 blink. Each case masks out just the bits it replaces, so "0;1;33;44" goes 07h,
// 0Fh, 0Eh, 1Eh. An unknown parameter leaves the attribute as it was.
uint8_t apply_rendition(uint8_t attribute, int parameter) {
    if (parameter == 0) return 0x07;
    if (parameter == 1) return attribute | 0x08;
    if (parameter == 5) return attribute | 0x80;
    if (parameter == 22) return attribute & 0xF7;
    if (parameter == 25) return attribute & 0x7F;
    // The mask F8h keeps the bright bit, so "1;33" and "33;1" both end at 0Eh when started from
    // 07h.
    if (parameter >= 30 && parameter <= 37) return uint8_t((attribute & 0xF8) | pc_colour_of_ansi[parameter - 30]);
    if (parameter == 39) return uint8_t((attribute & 0xF8) | 0x07);
    if (parameter >= 40 && parameter <= 47)
        return uint8_t((attribute & 0x8F) | (pc_colour_of_ansi[parameter - 40] << 4));
    if (parameter == 49) return attribute & 0x8F;
    return attribute;
}

constexpr uint8_t escape = 0x1B;

// The place of a 0-based cell in the row-by-row array.
size_t index_of(int row, int column) { return size_t(row) * size_t(CallerScreen::columns) + size_t(column); }
constexpr uint8_t avatar_lead = 0x16;

}  // namespace

// A reader finds these fields by line position alone, so adding, dropping or swapping an entry
// shifts the meaning of all that follow. A com_port of 0 makes the session local in every format
// and forces the speed to 0, whatever baud says.
std::string drop_file_text(DropFileKind kind, const DropFileCaller& caller) {
    const bool local = caller.com_port == 0;
    switch (kind) {
        case DropFileKind::door_sys:
            return lines({com_port(caller) + ":",
                          std::to_string(local ? 0 : caller.baud),
                          "8",
                          std::to_string(caller.node),
                          std::to_string(local ? 0 : caller.baud),
                          "Y",
                          "Y",
                          "Y",
                          "Y",
                          caller.name,
                          caller.location,
                          caller.phone,
                          caller.phone,
                          caller.password,
                          std::to_string(caller.security),
                          std::to_string(caller.times_on),
                          "03/14/24",
                          std::to_string(caller.minutes_left * 60),
                          std::to_string(caller.minutes_left),
                          caller.ansi ? "GR" : "NG",
                          std::to_string(caller.screen_rows),
                          "Y",
                          "1,2,3",
                          "1",
                          "12/31/99",
                          std::to_string(caller.user_record),
                          "Z",
                          "3",
                          "4",
                          "5",
                          "0"});
        case DropFileKind::door32_sys: {
            // AVATAR wins over ANSI when both are set, and since ansi is true by default a test
            // need only set avatar to get 2.
            const int emulation = caller.avatar ? 2 : caller.ansi ? 1 : 0;
            // The local test looks at com_port, not comm_type, so a com_port of 0 writes type 0
            // even while comm_type still holds its default 2.
            return lines({std::to_string(local ? 0 : caller.comm_type), std::to_string(caller.comm_handle),
                          std::to_string(local ? 0 : caller.baud), caller.bbs_name, std::to_string(caller.user_record),
                          caller.name, caller.alias.empty() ? caller.name : caller.alias,
                          std::to_string(caller.security), std::to_string(caller.minutes_left),
                          std::to_string(emulation), std::to_string(caller.node)});
        }
        case DropFileKind::dorinfo: {
            // The name splits at its first blank: "Ann Lee Caller" gives "Ann" and "Lee Caller".
            // With no blank, substr(0, npos) takes the whole name as the first name, and the last
            // name becomes an empty line.
            const size_t blank = caller.name.find(' ');
            const std::string first = caller.name.substr(0, blank);
            const std::string last = blank == std::string::npos ? std::string() : caller.name.substr(blank + 1);
            return lines({caller.bbs_name, caller.sysop_first, caller.sysop_last, com_port(caller),
                          std::to_string(local ? 0 : caller.baud) + " BAUD,N,8,1", "0", first, last, caller.location,
                          caller.ansi ? "1" : "0", std::to_string(caller.security),
                          std::to_string(caller.minutes_left)});
        }
    }
    return {};
}

// The directory must already exist, since opening the stream does not create it. A file of the
// same name is overwritten.
std::filesystem::path write_drop_file(const std::filesystem::path& directory, DropFileKind kind,
                                      const DropFileCaller& caller) {
    const char* name = kind == DropFileKind::door_sys     ? "DOOR.SYS"
                       : kind == DropFileKind::door32_sys ? "DOOR32.SYS"
                                                          : "DORINFO1.DEF";
    std::filesystem::path path = directory / name;
    // Binary mode keeps the CR LF pairs as they are; text mode could turn each LF into CR LF on
    // some systems.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << drop_file_text(kind, caller);
    // A failed open is caught here as well, because the stream stays in its failed state through
    // the write.
    if (!out) throw std::runtime_error("could not write " + path.string());
    return path;
}

CallerScreen::CallerScreen() : cells_(size_t(rows * columns)) {}

// Positions off the screen are pulled to the nearest edge instead of failing, so cell(0, 81) reads
// row 1, column 80.
const CallerCell& CallerScreen::cell(int row, int column) const {
    row = std::clamp(row, 1, rows);
    column = std::clamp(column, 1, columns);
    return cells_[index_of(row - 1, column - 1)];
}

// The text is always 80 raw bytes long, with the blanks at the end of the row included.
std::string CallerScreen::row_text(int row) const {
    std::string text;
    for (int column = 1; column <= columns; ++column) text += char(cell(row, column).character);
    return text;
}

// Each row is searched by itself, so a text that wraps onto the next row is not found. An empty
// text matches row 1.
int CallerScreen::find_row(std::string_view text) const {
    for (int row = 1; row <= rows; ++row)
        if (row_text(row).find(text) != std::string::npos) return row;
    return 0;
}

// Blanks take the current attribute, not the default one, and the attribute itself stays in force.
// The cursor goes to the top left corner, which the ANSI clear undoes for itself.
void CallerScreen::clear() {
    for (CallerCell& cell : cells_) cell = CallerCell{' ', attribute_};
    row_ = column_ = 0;
}

// Moves down without touching the column, as a bare line feed does. On the last row the cursor
// stays and the rows scroll up by one, the top one being lost.
void CallerScreen::new_line() {
    if (row_ < rows - 1) {
        ++row_;
        return;
    }
    std::move(cells_.begin() + columns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - columns, cells_.end(), CallerCell{' ', attribute_});
}

// Wrapping is put off until the next character: after column 80 is filled, column_ rests at 80,
// one past the last index. A full row followed by CR LF therefore moves down one row, not two, and
// a character in the bottom right corner does not scroll the screen by itself.
void CallerScreen::put(uint8_t byte) {
    if (column_ >= columns) {
        column_ = 0;
        new_line();
    }
    cells_[index_of(row_, column_)] = CallerCell{byte, attribute_};
    ++column_;
}

// Runs one complete sequence from the parameters that feed() collected. Characters other than
// digits and semicolons are passed over, and an unknown final byte changes nothing.
void CallerScreen::control_sequence(char final_byte) {
    std::vector<int> values;
    int value = 0;
    bool any = false;
    for (const char c : parameters_) {
        if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing the int.
            value = std::min(value * 10 + (c - '0'), 9999);
            any = true;
        } else if (c == ';') {
            values.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    // Closes the last parameter, which no semicolon follows. "5;" gives 5 and 0, while an empty
    // string gives no values at all, which the 'm' case tells apart.
    if (any || !values.empty()) values.push_back(any ? value : 0);
    // A parameter that is missing or 0 takes the fallback, so a cursor move with 0 goes one step,
    // just as one without a parameter does.
    const auto parameter = [&](size_t index, int fallback) {
        return index < values.size() && values[index] > 0 ? values[index] : fallback;
    };
    switch (final_byte) {
        case 'm':
            if (values.empty()) attribute_ = 0x07;
            for (const int rendition : values) attribute_ = apply_rendition(attribute_, rendition);
            break;
        case 'H':
        case 'f':
            row_ = std::clamp(parameter(0, 1), 1, rows) - 1;
            column_ = std::clamp(parameter(1, 1), 1, columns) - 1;
            break;
        case 'A':
            row_ = std::max(row_ - parameter(0, 1), 0);
            break;
        case 'B':
            row_ = std::min(row_ + parameter(0, 1), rows - 1);
            break;
        case 'C':
            column_ = std::min(column_ + parameter(0, 1), columns - 1);
            break;
        case 'D':
            column_ = std::max(column_ - parameter(0, 1), 0);
            break;
        case 'J':
            if (parameter(0, 0) == 2) {
                // clear() sends the cursor home, so its place is kept across the call; here only
                // the cells are to change.
                const int row = row_, column = column_;
                clear();
                row_ = row;
                column_ = column;
            }
            break;
        case 'K':
            for (int column = column_; column < columns; ++column)
                cells_[index_of(row_, column)] = CallerCell{' ', attribute_};
            break;
        case 's':
            saved_row_ = row_;
            saved_column_ = column_;
            break;
        case 'u':
            row_ = saved_row_;
            column_ = saved_column_;
            break;
        default:
            break;
    }
}

// The state, the parameters and the AVATAR row are members, so a sequence cut between two calls is
// picked up where it stopped. Callers may pass the output in pieces of any size, as long as no
// byte is repeated or left out.
void CallerScreen::feed(std::string_view bytes) {
    for (const char c : bytes) {
        const uint8_t byte = uint8_t(c);
        switch (state_) {
            case State::text:
                if (byte == escape) {
                    state_ = State::escape;
                } else if (byte == avatar_lead) {
                    state_ = State::avatar;
                } else if (byte == '\r') {
                    column_ = 0;
                } else if (byte == '\n') {
                    new_line();
                } else if (byte == '\b') {
                    column_ = std::max(column_ - 1, 0);
                } else if (byte == '\f') {
                    clear();
                } else if (byte == '\t') {
                    // Goes to the next multiple of 8, from index 3 to 8, say, but stops at the
                    // last column instead of wrapping. No cells are overwritten.
                    column_ = std::min((column_ / 8 + 1) * 8, columns - 1);
                } else if (byte == 0x07 || byte == 0) {
                } else {
                    put(byte);
                }
                break;
            case State::escape:
                if (byte == '[') {
                    state_ = State::csi;
                    parameters_.clear();
                } else {
                    state_ = State::text;
                }
                break;
            case State::csi:
                // A byte from 40h to 7Eh ends the sequence; anything else is collected as a
                // parameter.
                if (byte >= 0x40 && byte <= 0x7E) {
                    control_sequence(char(byte));
                    state_ = State::text;
                } else {
                    parameters_ += char(byte);
                }
                break;
            case State::avatar:
                state_ = byte == 0x01 ? State::avatar_attribute : byte == 0x08 ? State::avatar_row : State::text;
                break;
            case State::avatar_attribute:
                // The byte is the PC attribute itself and is stored unchecked, even where its
                // value would be a control code in plain text.
                attribute_ = byte;
                state_ = State::text;
                break;
            case State::avatar_row:
                avatar_row_ = byte;
                state_ = State::avatar_column;
                break;
            case State::avatar_column:
                // Both positions arrive 1-based, so a 0 is pulled up to 1 before the shift to the
                // 0-based cursor.
                row_ = std::clamp(avatar_row_, 1, rows) - 1;
                column_ = std::clamp(int(byte), 1, columns) - 1;
                state_ = State::text;
                break;
        }
    }
}

ScriptedCaller::ScriptedCaller(int patience) : patience_(patience) {}

ScriptedCaller::~ScriptedCaller() {
    // The machine must not call into a script that is gone.
    machine().on_release = nullptr;
}

ScriptedCaller& ScriptedCaller::type(std::string keys) {
    steps_.push_back({{}, std::move(keys), false, {}});
    return *this;
}

ScriptedCaller& ScriptedCaller::when_shown(std::string text, std::string keys) {
    steps_.push_back({std::move(text), std::move(keys), false, {}});
    return *this;
}

ScriptedCaller& ScriptedCaller::hang_up_when_shown(std::string text) {
    steps_.push_back({std::move(text), {}, true, {}});
    return *this;
}

ScriptedCaller& ScriptedCaller::call(std::function<void()> action) {
    steps_.push_back({{}, {}, false, std::move(action)});
    return *this;
}

void ScriptedCaller::start() {
    // The handler holds a pointer to this object and replaces whatever handler was set before, so
    // one script at a time drives the machine.
    machine().on_release = [this](int32_t) { on_wait(); };
}

// Brings the screen up to date before returning it. fed_ counts the bytes of the line's record
// already shown, so each is fed just once however often this is called.
const CallerScreen& ScriptedCaller::screen() {
    const std::string& sent = machine().line.sent;
    if (sent.size() < fed_) {
        // The test emptied the record of what was sent: the screen goes on from what comes next.
        fed_ = 0;
    }
    screen_.feed(std::string_view(sent).substr(fed_));
    fed_ = sent.size();
    return screen_;
}

// Does at most one step per wait, in script order, so a step whose text is not showing holds back
// all those behind it. The clock moves on every call, including those where nothing is done.
void ScriptedCaller::on_wait() {
    advance_ticks(1);
    if (steps_.empty()) {
        if (++idle_waits_ > patience_) machine().line.carrier = false;
        return;
    }
    const Step& step = steps_.front();
    if (!step.text.empty() && !screen().shows(step.text)) {
        // Patience also runs out while a text is awaited, not just at the end of the script: with
        // 200, the 201st wait in a row without a step done drops the carrier. steps_left() then
        // still counts the step that never came.
        if (++idle_waits_ > patience_) machine().line.carrier = false;
        return;
    }
    idle_waits_ = 0;
    // The step is taken out of the list before it is carried out, so its action may add further
    // steps without disturbing the one being run. The reference step must not be used after this.
    const Step done = std::move(steps_.front());
    steps_.erase(steps_.begin());
    if (done.action) done.action();
    if (done.hang_up) {
        machine().line.carrier = false;
    } else {
        // All keys of a step reach the line together, within this one wait.
        for (const char key : done.keys) machine().line.received.push_back(uint8_t(key));
    }
}

}  // namespace sim
