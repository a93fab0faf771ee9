// Test fixture for the wall door: a started runtime on the simulated machine, a temporary directory of
// its own, and a script of caller keys fed while the door waits.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "app/wall.hpp"
#include "door/console/console.hpp"
#include "door/door.hpp"
#include "door/kernel/kernel.hpp"
#include "door/session/startup.hpp"
#include "door/term/key_queue.hpp"
#include "platform/clock.hpp"
#include "platform/sim/sim.hpp"

namespace wall_test {

// Thrown from the release hook when the script has no key left: the door is waiting for one.
struct ScriptDone {};

// What stopped a run of the door.
struct RunResult {
    bool waiting;   // the keys ran out while the door waited for another
    int exit_code;  // the errorlevel when the door ended
};

inline constexpr std::string_view colour_words[12] = {"BLACK",  "BLUE",  "GREEN", "CYAN", "RED",    "MAGENTA",
                                                      "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};

class WallFixture : public ::testing::Test {
  private:
    int live_holder_ = -1;

  protected:
    void SetUp() override {
        sim::reset();
        // Each test is a visit of its own: a lock a test left held is let go, and the hook runs again.
        if (wall_state().lock_held) ::close(wall_state().lock_descriptor);
        wall_state() = {};
        previous_directory_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "wall_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);

        session_state().runtime_started = true;
        DoorControl& dc = door_control;
        dc.ansi = 1;
        dc.bps = 38400;
        dc.serial_method = SerialMethod::system_driver;
        for (size_t slot = 0; slot < 12; ++slot) {
            colour_words[slot].copy(dc.colour_names[slot], colour_words[slot].size());
            dc.colour_names[slot][colour_words[slot].size()] = '\0';
        }
        dc.colour_delimiter = '`';
        dc.attrib_char = '@';
        dc.current_attrib = -1;
        dc.user_keyboard_on = 1;
        dc.time_left = 60;
        dc.node_number = 1;
        set_text(dc.user_name, "Ann Smith");
        set_text(dc.user_alias, "Ghost");
        pass_state().next_minute = platform::clock_seconds() + 60;
        ASSERT_TRUE(key_queue_allocate());
        console_init();
        console_window(1, 1, 80, 23);

        sim::machine().on_release = [this](int32_t) {
            if (drop_carrier_when_done_ && script_.empty()) {
                sim::machine().line.carrier = false;
                return;
            }
            if (script_.empty()) throw ScriptDone{};
            key_queue_add(script_.front(), key_source_remote);
            script_.pop_front();
        };
    }

    void TearDown() override {
        if (live_holder_ >= 0) ::close(live_holder_);
        live_holder_ = -1;
        std::error_code ignored;
        std::filesystem::current_path(previous_directory_, ignored);
        std::filesystem::remove_all(directory_, ignored);
    }

    template <size_t N>
    static void set_text(char (&field)[N], std::string_view text) {
        size_t length = std::min(text.size(), N - 1);
        text.copy(field, length);
        field[length] = '\0';
    }

    // Keys the caller types, one byte each, handed over one per wait of the door.
    void type(std::string_view keys) {
        for (char key : keys) script_.push_back(uint8_t(key));
    }

    // When the script runs out the line loses its carrier instead of the test stopping the door.
    void drop_carrier_when_done() { drop_carrier_when_done_ = true; }

    // Runs the door from its entry until it ends or waits for a key the script does not have.
    RunResult run_door() {
        try {
            wall_main();
        } catch (const sim::ProgramEnd& end) {
            return {false, end.exit_code};
        } catch (const ScriptDone&) {
            return {true, -1};
        }
        return {false, -2};  // wall_main never returns
    }

    static void write_file(const char* name, std::string_view contents) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), std::streamsize(contents.size()));
    }

    // A lock file of another node's visit that is still running: its holder keeps the advisory lock
    // on it (until the test ends), so this visit must find it held rather than stale.
    void write_held_lock(std::string_view contents) {
        write_file("scrawl.who", contents);
        live_holder_ = ::open("scrawl.who", O_RDWR | O_CLOEXEC);
        ASSERT_GE(live_holder_, 0);
        // A live holder keeps a write lock on the file's first byte.
        struct flock claim {};
        claim.l_type = F_WRLCK;
        claim.l_whence = SEEK_SET;
        claim.l_len = 1;
        ASSERT_EQ(::fcntl(live_holder_, F_OFD_SETLK, &claim), 0);
    }

    static std::optional<std::string> read_file(const char* name) {
        std::ifstream in(name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static std::string line_text(int index) { return std::string(wall_state().lines[size_t(index)].data()); }

    // The local screen's text from a column on, as many characters as `length`.
    static std::string screen_text(int row, int column, size_t length) {
        return sim::screen_row(row).substr(size_t(column - 1), length);
    }

    static const std::string& sent() { return sim::machine().line.sent; }

  private:
    std::filesystem::path previous_directory_;
    std::filesystem::path directory_;
    std::deque<uint8_t> script_;
    bool drop_carrier_when_done_ = false;
};

// The same fixture for a table of cases, one test process per case.
template <class Case>
class WallCaseFixture : public WallFixture, public ::testing::WithParamInterface<Case> {};

// Keys written out for test names: letters and digits as they are, the rest by name.
inline std::string key_names(std::string_view keys) {
    if (keys.empty()) return "nothing";
    std::string names;
    for (char key : keys) {
        if (!names.empty()) names += ' ';
        unsigned char c = static_cast<unsigned char>(key);
        if (std::isalnum(c))
            names += key;
        else if (c == '\r')
            names += "Enter";
        else if (c == '\n')
            names += "LF";
        else if (c == ' ')
            names += "Space";
        else
            names += "0x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    }
    return names;
}

// A full wall of ten entries, each line ended by CRLF, or the last line without one.
inline std::string sample_wall(bool final_line_end, std::string_view line_end = "\r\n") {
    std::string text;
    for (int k = 0; k < 10; ++k) {
        text += "Name " + std::to_string(k);
        text += line_end;
        text += "Message number " + std::to_string(k);
        if (k < 9 || final_line_end) text += line_end;
    }
    return text;
}

}  // namespace wall_test
