// What a door's tests need beside the simulated machine: drop files written from the few fields a test
// names (the rest sensible), and a scripted caller that types keys once text shows on the caller's
// screen, with that screen read as cells.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The caller a drop file describes. Every field has a value a BBS would write, so a test sets only the
// ones it is about.
struct DropFileCaller {
    std::string name = "Ann Caller";
    std::string alias;  // DOOR32.SYS only; empty: the name
    std::string location = "Tucson, AZ";
    std::string phone = "520 555-0101";
    std::string password = "SECRET";
    int security = 100;
    int times_on = 12;
    int minutes_left = 45;
    bool ansi = true;
    bool avatar = false;  // DOOR32.SYS only
    int screen_rows = 24;
    int node = 1;
    int com_port = 1;     // 0: a local session (DOOR.SYS "COM0:", DOOR32.SYS comm type 0)
    int baud = 38400;     // the line's speed
    int comm_type = 2;    // DOOR32.SYS: 0 local, 1 serial, 2 telnet
    int comm_handle = 0;  // DOOR32.SYS: the caller's descriptor
    std::string bbs_name = "Murkhold BBS";
    std::string sysop_first = "Sam";
    std::string sysop_last = "Sysop";
    int user_record = 7;
};

enum class DropFileKind {
    door_sys,    // DOOR.SYS, 31 lines
    door32_sys,  // DOOR32.SYS, 11 lines
    dorinfo,     // DORINFO1.DEF, 12 lines
};

// The file's text, lines ended with CR LF as BBSes write them.
std::string drop_file_text(DropFileKind kind, const DropFileCaller& caller = {});
// Writes it into `directory` under its usual name and returns the path.
std::filesystem::path write_drop_file(const std::filesystem::path& directory, DropFileKind kind,
                                      const DropFileCaller& caller = {});

// One cell of the caller's screen: the CP437 byte and the PC attribute it was drawn in.
struct CallerCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
};

// The caller's terminal: 80 columns by 25 rows taking the ANSI codes (colours, cursor moves, clearing)
// and the AVATAR ones (colour, cursor position, clearing) the runtime sends.
class CallerScreen {
  public:
    static constexpr int rows = 25;
    static constexpr int columns = 80;

    CallerScreen();
    // Takes the bytes the door sent, in order.
    void feed(std::string_view bytes);
    // 1-based, as the door counts.
    const CallerCell& cell(int row, int column) const;
    std::string row_text(int row) const;
    // The first row that holds `text`, 0 when none does.
    int find_row(std::string_view text) const;
    bool shows(std::string_view text) const { return find_row(text) != 0; }
    int cursor_row() const { return row_ + 1; }
    int cursor_column() const { return column_ + 1; }

  private:
    void put(uint8_t byte);
    void control_sequence(char final_byte);
    void new_line();
    void clear();

    std::vector<CallerCell> cells_;
    int row_ = 0, column_ = 0;
    int saved_row_ = 0, saved_column_ = 0;
    uint8_t attribute_ = 0x07;
    enum class State { text, escape, csi, avatar, avatar_attribute, avatar_row, avatar_column } state_ = State::text;
    std::string parameters_;
    int avatar_row_ = 0;
};

// A caller who follows a script while the door runs: each step waits for its text to show on the
// caller's screen (or for nothing), then types its keys (or hangs up). The script runs from the
// machine's slice releases, so it moves whenever the door waits; each wait lets one clock tick pass.
// Once every step is done and the door waits `patience` more times, the caller hangs up, so a door
// that would wait for ever ends its test instead.
class ScriptedCaller {
  public:
    explicit ScriptedCaller(int patience = 200);
    ~ScriptedCaller();
    ScriptedCaller(const ScriptedCaller&) = delete;
    ScriptedCaller& operator=(const ScriptedCaller&) = delete;

    // Types `keys` at the door's next wait.
    ScriptedCaller& type(std::string keys);
    // Types `keys` once `text` shows on the caller's screen.
    ScriptedCaller& when_shown(std::string text, std::string keys);
    // Drops the carrier once `text` shows (empty: at the next wait).
    ScriptedCaller& hang_up_when_shown(std::string text = {});
    // Runs `action` at the door's next wait: to read the sysop's screen while the door still shows it,
    // say, since the session's end clears it.
    ScriptedCaller& call(std::function<void()> action);
    // Makes this script the machine's: from now on the door's waits run it.
    void start();

    // The caller's screen as the door has drawn it so far.
    const CallerScreen& screen();
    // The steps not yet done.
    size_t steps_left() const { return steps_.size(); }

  private:
    struct Step {
        std::string text;  // empty: none awaited
        std::string keys;
        bool hang_up = false;
        std::function<void()> action;
    };
    void on_wait();

    std::vector<Step> steps_;
    CallerScreen screen_;
    size_t fed_ = 0;
    int patience_;
    int idle_waits_ = 0;
};

}  // namespace sim
