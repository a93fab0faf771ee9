// A started session on the simulated machine for the terminal I/O tests: an ANSI caller on a
// system-driver line, set up by hand so that no drop file or start-up code is involved.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/started_session.hpp"

class TermSession : public ::testing::Test {
  protected:
    void SetUp() override { term_start_session(); }

    static std::string& sent() { return sim::machine().line.sent; }
    static void clear_sent() {
        sim::machine().line.sent.clear();
        sim::machine().line.write_calls = 0;
    }
    // The first `length` characters of a local screen row.
    static std::string local_text(int row, size_t length) { return sim::screen_row(row).substr(0, length); }
};
