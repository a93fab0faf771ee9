// Shared set-up of the kernel tests: a session started the way start-up leaves it, on the simulated machine.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "door/door.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/status_line.hpp"
#include "door/session/second_stage.hpp"
#include "door/session/startup.hpp"
#include "door/term/key_queue.hpp"
#include "platform/sim/sim.hpp"

namespace kernel_test {

// BIOS codes of the keys the tests press.
namespace key {
inline constexpr uint16_t alt_c = 0x2E00, alt_d = 0x2000, alt_h = 0x2300, alt_j = 0x2400, alt_k = 0x2500;
inline constexpr uint16_t alt_l = 0x2600, alt_n = 0x3100, up = 0x4800, down = 0x5000;
inline constexpr uint16_t f1 = 0x3B00, f2 = 0x3C00, f9 = 0x4300, f10 = 0x4400;
inline constexpr uint16_t escape = 0x011B, backspace = 0x0E08, enter = 0x1C0D, letter_a = 0x1E61;
}  // namespace key

struct SessionOptions {
    bool remote = false;
    uint32_t bps = 38400;
    int16_t time_left = 30;
    int16_t node = 1;
    bool first_pass = true;
};

// Fills what start-up and a drop file would have filled, then runs the second stage.
// Tables of cases start several sessions in one test: each starts from the program-start state of the
// record and of the kernel, as a test of its own would.
inline void start_session(const SessionOptions& options = {}) {
    sim::reset();
    door_control = DoorControl{};
    pass_state().kernel_busy = false;
    kernel_state().inactivity_timeout_seen = 0;
    kernel_state().inactivity_warned = false;
    kernel_state().last_key_local = false;
    status_line_state().status_page = 8;
    status_line_state().status_refresh_due = false;
    hotkeys_state().in_hook = false;
    hotkeys_state().deferred_keys = 0;
    session_state().runtime_started = true;
    DoorControl& dc = door_control;
    std::strcpy(dc.user_name, "Ann Caller");
    std::strcpy(dc.user_location, "Murk");
    dc.bps = options.remote ? options.bps : 0;
    dc.time_left = options.time_left;
    dc.user_security = 50;
    dc.node_number = options.node;
    dc.user_keyboard_on = 1;
    dc.ansi = 1;
    if (!key_queue_allocated()) {
        ASSERT_TRUE(key_queue_allocate());
    }
    key_queue_clear();
    door_second_stage();
    // The door operation whose start-up ran the second stage goes on with a kernel pass at once; it is
    // the pass that notices the inactivity timeout and starts the idle clock.
    if (options.first_pass) door_kernel();
}

inline int32_t start_time() { return 1'800'000'000; }  // the simulated clock at reset
inline sim::Machine& machine() { return sim::machine(); }
inline const std::string& sent() { return sim::machine().line.sent; }

inline void press(uint16_t bios_key) { sim::machine().keys.push_back(bios_key); }
inline void caller_types(std::string_view bytes) {
    for (char c : bytes) sim::machine().line.received.push_back(uint8_t(c));
}

// Runs f and returns the exit code the program ended with, or -1 when it did not end.
inline int exit_code_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const sim::ProgramEnd& end) {
        return end.exit_code;
    }
    return -1;
}

inline size_t count_of(std::string_view haystack, std::string_view needle) {
    size_t count = 0;
    for (size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

// A row of 80 blanks with texts laid over it at 1-based columns.
struct RowText {
    std::string text = std::string(80, ' ');
    RowText& at(int column, std::string_view piece) {
        text.replace(size_t(column - 1), piece.size(), piece);
        return *this;
    }
};

// Script for the moments the door waits: each release of the slice runs the next step; once the
// steps are used up, a local Escape is pressed (ending a chat), and after that the test fails rather
// than waiting forever.
struct WaitScript {
    std::deque<std::function<void()>> steps;
    int releases_after_end = 0;

    void install() {
        sim::machine().on_release = [this](int32_t) {
            if (!steps.empty()) {
                auto step = std::move(steps.front());
                steps.pop_front();
                step();
                return;
            }
            press(key::escape);
            if (++releases_after_end > 100) throw std::runtime_error("the door kept waiting after the script ended");
        };
    }
};

}  // namespace kernel_test
