// DOOR.SYS in its five-line, 31-line and 52-line forms: reading, line rules, writing back.
#include "tests/unit/dropfile_support.hpp"

#include <functional>
#include <utility>

namespace {

using namespace dropfile_test;

// The tests share one pattern: put a DOOR.SYS in the test's directory, call dropfile_read(), check
// the global door_control, then call dropfile_write_back() and compare the file. Both calls work
// on global state, so a loop over cases sets door_control to a fresh value before each read;
// otherwise a field the reader failed to set could pass with the value of the case before.
class DropfileDoorSys : public DropfileFixture {
  protected:
    // Entry n - 1 holds line n of the 52-line fixture. Each call reads the fixture again, so a
    // test may change or shorten its copy freely.
    std::vector<std::string> canonical() { return split_lines(fixture("dropfile/door_sys_52/DOOR.SYS")); }
};

// Covers the plain mapping from lines to fields. Ports are held counting from zero, so COM1 is
// port 0 here, and 0xFF is kept for a local session.
TEST_F(DropfileDoorSys, Reads52Lines) {
    place("dropfile/door_sys_52/DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    const DoorControl& c = door_control;
    EXPECT_EQ(c.info_type, InfoType::door_sys_52);
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.bps, 38400u);
    EXPECT_EQ(c.node_number, 1);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_location, "Springfield, IL");
    EXPECT_STREQ(c.user_home_phone, "555-123-4567");
    EXPECT_STREQ(c.user_data_phone, "555-987-6543");
    EXPECT_STREQ(c.user_password, "SECRET");
    EXPECT_EQ(c.user_security, 50);
    EXPECT_EQ(c.user_calls, 123u);
    EXPECT_STREQ(c.user_last_date, "01/15/95");
    EXPECT_EQ(c.time_left, 60);
    EXPECT_EQ(c.ansi, 1);
    EXPECT_EQ(c.rip, 0);
    EXPECT_EQ(c.user_screen_length, 24);
    EXPECT_STREQ(c.user_subscription_date, "12/31/99");
    EXPECT_EQ(c.user_record, 42);
    EXPECT_EQ(c.user_uploads, 10u);
    EXPECT_EQ(c.user_downloads, 20u);
    EXPECT_EQ(c.user_today_kb, 300u);
    EXPECT_STREQ(c.user_birth_date, "05/04/70");
    EXPECT_STREQ(c.sysop_name, "Anna Keeper");
    EXPECT_STREQ(c.user_alias, "Johnny");
    EXPECT_STREQ(c.event_start_time, "00:00");
    EXPECT_EQ(c.error_free_connection, 1);
    EXPECT_STREQ(c.login_time, "10:15");
    EXPECT_STREQ(c.user_last_time, "09:30");
    EXPECT_EQ(c.user_upload_kb, 1024u);
    EXPECT_EQ(c.user_download_kb, 2048u);
    EXPECT_STREQ(c.user_comment, "A friendly caller");
    EXPECT_EQ(c.user_messages_posted, 17);
    // The line end found while reading is remembered apart from door_control, so that the
    // write-back can use the same one.
    EXPECT_STREQ(dropfile_state().dropfile_line_end, "\n");
}

// Written from a file in the form the door writes, nothing changed: the same bytes come back.
TEST_F(DropfileDoorSys, RoundTripsByteForByte) {
    // The CRLF file has to stay last: the two checks after the loop look at the state its read
    // leaves behind. Both fixtures have the same file name, so the second takes the place of the
    // first and the directory still holds one file.
    for (const char* relative : {"dropfile/door_sys_52/DOOR.SYS", "dropfile/door_sys_31_crlf/DOOR.SYS"}) {
        fs::path path = place(relative);
        std::string original = read_file(path);
        ASSERT_TRUE(dropfile_read()) << relative;
        dropfile_write_back();
        EXPECT_EQ(read_file(path), original) << relative;
        // A single name also shows that the write-back left no temporary file beside the drop
        // file.
        EXPECT_EQ(names_in_directory(), std::vector<std::string>{"DOOR.SYS"});
    }
    EXPECT_EQ(door_control.info_type, InfoType::door_sys_31);
    EXPECT_STREQ(dropfile_state().dropfile_line_end, "\r\n");
}

// A visit that changes no value leaves a file in the form the door writes as it was: the same inode and
// time, nothing logged. One value changed (a minute used) replaces it.
TEST_F(DropfileDoorSys, AFileTheVisitLeavesAsItWasIsNotRewritten) {
    for (bool minute_used : {false, true}) {
        SCOPED_TRACE(minute_used ? "a minute used" : "nothing changed");
        door_control = DoorControl{};
        sim::machine().log_lines.clear();
        const fs::path path = place("dropfile/door_sys_52/DOOR.SYS");
        const std::string original = read_file(path);
        // The file was created moments ago, and st_mtime counts whole seconds, so a rewrite within
        // the same second would not show. A fixed stamp set beforehand makes it visible.
        set_stamp(path, 2026, 12, 24, 18, 30);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_TRUE(dropfile_read());
        // The subtraction is done in int, so the result is cast back to the field's 16 bits. The
        // canonical file gives 60 minutes, which becomes 59.
        if (minute_used) door_control.time_left = int16_t(door_control.time_left - 1);
        dropfile_write_back();

        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // Each comparison is true when something changed, so the same three lines serve both
        // rounds. A different inode means a new file took the place of the old one, not that the
        // old one was written into.
        EXPECT_EQ(after.st_ino != before.st_ino, minute_used);
        EXPECT_EQ(after.st_mtime != before.st_mtime, minute_used);
        EXPECT_EQ(read_file(path) != original, minute_used);
        EXPECT_EQ(names_in_directory(), std::vector<std::string>{"DOOR.SYS"});
        // The streamed text is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(sim::machine().log_lines.empty()) << sim::machine().log_lines.front();
    }
}

// Files that are not in the canonical form, with the file the door writes for them.
TEST_F(DropfileDoorSys, WritesBackExpectedFiles) {
    struct Case {
        const char* input;
        const char* expected;
        InfoType type;
    };
    const Case cases[] = {
        // 40 lines are the 31-line form: lines 32 to 40 are lost.
        {"dropfile/door_sys_40/door.sys", "dropfile/door_sys_40/expected", InfoType::door_sys_31},
        // "COM2" without its colon is still the long form.
        {"dropfile/door_sys_com2/DOOR.SYS", "dropfile/door_sys_com2/expected", InfoType::door_sys_52},
        // Line 23 of 120 characters keeps 78 and a newline; two comma lines before line 24 are dropped.
        {"dropfile/door_sys_long_lines/DOOR.SYS", "dropfile/door_sys_long_lines/expected", InfoType::door_sys_31},
        {"dropfile/door_sys_5/DOOR.SYS", "dropfile/door_sys_5/expected", InfoType::door_sys_5},
    };
    for (const Case& c : cases) {
        fs::remove_all(directory() / "case");
        fs::create_directories(directory() / "case");
        // The copy keeps the input's own file name, including the lower-case door.sys, because the
        // name is what tells the reader which format to expect.
        fs::path path = directory() / "case" / fs::path(c.input).filename();
        write_file(path, fixture(c.input));
        door_control = DoorControl{};
        ASSERT_TRUE(read_named(path)) << c.input;
        EXPECT_EQ(door_control.info_type, c.type) << c.input;
        dropfile_write_back();
        EXPECT_EQ(read_file(path), fixture(c.expected)) << c.input;
    }
}

TEST_F(DropfileDoorSys, LongLinesKeepLaterLinesInPlace) {
    place("dropfile/door_sys_long_lines/DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(door_control.user_subscription_date, "12/31/99");
    EXPECT_EQ(door_control.user_record, 42);
    EXPECT_EQ(door_control.user_today_kb, 300u);
}

TEST_F(DropfileDoorSys, FiveLineForm) {
    place("dropfile/door_sys_5/DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(door_control.info_type, InfoType::door_sys_5);
    EXPECT_STREQ(door_control.user_name, "John Smith");
    EXPECT_EQ(door_control.port, 1);
    EXPECT_EQ(door_control.bps, 19200u);
    EXPECT_EQ(door_control.time_left, 45);
    EXPECT_EQ(door_control.ansi, 1);

    // A local five-line file (port 0) has no speed, and goes back as -1 with the speed 0.
    write_file("DOOR.SYS", join_lines({"LOCAL CALLER", "0", "2400", "30", "M"}));
    // door_control is not reset before this second read, so it still holds port 1, speed 19200 and
    // ansi 1. The checks below therefore also show that the read overwrites old values.
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(door_control.port, 0xFF);
    EXPECT_EQ(door_control.bps, 0u);
    EXPECT_EQ(door_control.ansi, 0);
    door_control.time_left = 12;
    dropfile_write_back();
    // The name goes back in the mixed case in which it is held, whereas the long form writes the
    // caller's name in capitals.
    EXPECT_EQ(read_file("DOOR.SYS"), join_lines({"Local Caller", "-1", "0", "12", "M"}));
}

// Line 2 of the five-line form: the port number, 1 for COM1, 0 for none; two digits are taken whole.
TEST_F(DropfileDoorSys, FiveLinePortNumber) {
    struct Case {
        const char* line;
        uint8_t port;
        const char* written;
    };
    // The two-digit rows catch a reader that stops at the first digit: "12" would then give port 0
    // and go back as "1", not port 11 and "12".
    const Case cases[] = {{"1", 0, "1"}, {"4", 3, "4"}, {"10", 9, "10"}, {"12", 11, "12"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_file("DOOR.SYS", join_lines({"FIVE LINE", c.line, "2400", "20", "G"}));
        door_control = DoorControl{};
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(door_control.info_type, InfoType::door_sys_5);
        EXPECT_EQ(door_control.port, c.port);
        EXPECT_EQ(door_control.bps, 2400u);
        dropfile_write_back();
        EXPECT_EQ(read_file("DOOR.SYS"), join_lines({"Five Line", c.written, "2400", "20", "G"}));
    }
}

// One or more lines of the canonical file replaced: what is read, and the lines written back.
TEST_F(DropfileDoorSys, LineRules) {
    using Lines = std::vector<std::pair<int, std::string>>;
    // `replaced` is put into the canonical file before reading. `written` names just the lines
    // that come back different from, or are worth stating beside, what was put in; a replaced line
    // not listed there must come back as it was given.
    struct Case {
        const char* what;
        Lines replaced;
        std::function<void(const DoorControl&)> check;
        Lines written;
    };
    const Case cases[] = {
        {"COM0 local",
         {{1, "COM0:"}, {2, "9600"}},
         [](const DoorControl& c) {
             EXPECT_EQ(c.port, 0xFF);
             EXPECT_EQ(c.bps, 0u);
         },
         {{1, "COM0:"}, {5, "0"}}},
        {"locked N uses line 2",
         {{2, "9600"}, {5, "N"}},
         [](const DoorControl& c) { EXPECT_EQ(c.bps, 9600u); },
         {{2, "9600"}, {5, "N"}}},
        {"locked Y", {{5, "y"}}, [](const DoorControl& c) { EXPECT_EQ(c.bps, 19200u); }, {{5, "Y"}}},
        {"two-digit port", {{1, "COM10:"}}, [](const DoorControl& c) { EXPECT_EQ(c.port, 9); }, {{1, "COM10:"}}},
        {"speed number",
         {{1, "COM3:"}, {5, "38400"}},
         [](const DoorControl& c) {
             EXPECT_EQ(c.port, 2);
             EXPECT_EQ(c.bps, 38400u);
         },
         {{1, "COM3:"}, {5, "38400"}}},
        {"RIP",
         {{20, "rip"}},
         [](const DoorControl& c) {
             // The word is matched without regard to case, and RIP switches ANSI on as well.
             EXPECT_EQ(c.rip, 1);
             EXPECT_EQ(c.ansi, 1);
         },
         {{20, "RIP"}}},
        {"GR",
         {{20, "GR"}},
         [](const DoorControl& c) {
             EXPECT_EQ(c.rip, 0);
             EXPECT_EQ(c.ansi, 1);
         },
         {{20, "GR"}}},
        {"NG",
         {{20, "NG"}},
         [](const DoorControl& c) {
             EXPECT_EQ(c.rip, 0);
             EXPECT_EQ(c.ansi, 0);
         },
         {{20, "NG"}}},
        {"RIPS is not RIP", {{20, "RIPS"}}, [](const DoorControl& c) { EXPECT_EQ(c.ansi, 0); }, {{20, "NG"}}},
        {"a whole day",
         {{18, "0"}, {19, "1440"}},
         [](const DoorControl& c) { EXPECT_EQ(c.time_left, 1440); },
         {{18, "86400"}, {19, "1440"}}},
        {"ten-character dates",
         {{17, "01/31/1995"}, {25, "12/31/1999"}},
         [](const DoorControl& c) { EXPECT_STREQ(c.user_last_date, "01/31/19"); },
         {{17, "01/31/19"}, {25, "12/31/19"}}},
        {"names",
         {{10, "john o'neil"}, {35, "anna KEEPER"}, {36, "jsmith"}},
         [](const DoorControl& c) {
             // Reading capitalizes the start of each word and lowers the rest; an apostrophe does
             // not start a new word, hence "O'neil". On writing, the caller's name and alias go
             // out in capitals, the sysop's name as it is held.
             EXPECT_STREQ(c.user_name, "John O'neil");
             EXPECT_STREQ(c.sysop_name, "Anna Keeper");
             EXPECT_STREQ(c.user_alias, "Jsmith");
         },
         {{10, "JOHN O'NEIL"}, {35, "Anna Keeper"}, {36, "JSMITH"}}},
        {"error-correcting",
         {{38, "n"}},
         [](const DoorControl& c) { EXPECT_EQ(c.error_free_connection, 0); },
         {{38, "N"}}},
        {"16-bit counters",
         {{16, "65535"}, {28, "70000"}},
         [](const DoorControl& c) {
             // Counters pass through 16 bits. 65535 becomes -1, which fills the 32-bit field with
             // ones and is written as "-1"; 70000 wraps to 70000 - 65536 = 4464.
             EXPECT_EQ(c.user_calls, 0xFFFFFFFFu);
             EXPECT_EQ(c.user_uploads, 4464u);
         },
         {{16, "-1"}, {28, "4464"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines = canonical();
        for (const auto& [number, text] : c.replaced) lines[size_t(number - 1)] = text;
        write_file("DOOR.SYS", join_lines(lines));
        door_control = DoorControl{};
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(door_control.info_type, InfoType::door_sys_52);
        c.check(door_control);
        dropfile_write_back();
        // The expected file is built in layers, and the order matters: `written` goes on last so
        // that it wins over `replaced`. Comparing all the lines also proves that a rule did not
        // disturb its neighbours.
        std::vector<std::string> expected = canonical();
        for (const auto& [number, text] : c.replaced) expected[size_t(number - 1)] = text;
        for (const auto& [number, text] : c.written) expected[size_t(number - 1)] = text;
        EXPECT_EQ(split_lines(read_file("DOOR.SYS")), expected);
    }
}

TEST_F(DropfileDoorSys, WritesTheSessionsValues) {
    place("dropfile/door_sys_52/DOOR.SYS");
    ASSERT_TRUE(dropfile_read());
    door_control.time_left = 5;
    door_control.ansi = 0;
    door_control.user_security = 0;  // locked out
    std::snprintf(door_control.user_alias, sizeof door_control.user_alias, "New Alias");
    dropfile_write_back();
    std::vector<std::string> lines = split_lines(read_file("DOOR.SYS"));
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[14], "0");
    EXPECT_EQ(lines[17], "300");
    EXPECT_EQ(lines[18], "5");
    EXPECT_EQ(lines[19], "NG");
    EXPECT_EQ(lines[35], "NEW ALIAS");
}

// A carried line longer than its buffer is split: the rest is read as the next line, and the file
// written back still has one line for each line the door read.
TEST_F(DropfileDoorSys, SplitCarriedLineGoesBackAsTwoWholeLines) {
    std::vector<std::string> lines = canonical();
    lines.resize(31);
    lines[1] = std::string(100, '9');
    write_file("DOOR.SYS", join_lines(lines, "\r\n"));
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(door_control.node_number, 8);  // line 3 of the file is read as line 4
    dropfile_write_back();
    std::vector<std::string> written = split_lines(read_file("DOOR.SYS"));
    ASSERT_EQ(written.size(), 31u);
    EXPECT_EQ(written[1], std::string(79, '9'));
    EXPECT_EQ(written[2], std::string(21, '9'));
    EXPECT_EQ(written[3], "8");
}

// Cut after every possible line: lines 2 to 31 are required, 32 to 52 only choose the form.
TEST_F(DropfileDoorSys, LengthDecidesFailureOrForm) {
    std::vector<std::string> lines = canonical();
    for (size_t count = 1; count <= lines.size(); ++count) {
        SCOPED_TRACE(count);
        // The cast gives the iterator the signed offset it expects; without it the sum would mix
        // signedness.
        write_file("DOOR.SYS", join_lines(std::vector<std::string>(lines.begin(), lines.begin() + long(count))));
        door_control = DoorControl{};
        bool read = dropfile_read();
        if (count < 31) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read);
        EXPECT_EQ(door_control.info_type, count == 52 ? InfoType::door_sys_52 : InfoType::door_sys_31);
        EXPECT_STREQ(door_control.user_alias, count >= 36 ? "Johnny" : "");
        dropfile_write_back();
        EXPECT_EQ(split_lines(read_file("DOOR.SYS")).size(), count == 52 ? 52u : 31u);
    }
}

}  // namespace
