// The drop files that are read and never written back: DORINFOn.DEF, CALLINFO.BBS, DOOR32.SYS.
#include "tests/unit/dropfile_support.hpp"

namespace {

using namespace dropfile_test;

// Fixture for the formats that are read only. Tests put a file in the fixture's directory, call
// dropfile_read and look at the values it leaves in door_control. The helper below must come after
// a read that succeeded, because dropfile_write_back takes no arguments and works from the state
// that read left.
class DropfileReadOnly : public DropfileFixture {
  protected:
    // Reads the file, writes back, and checks that nothing was written.
    void expect_not_written_back(const fs::path& path) {
        std::string before = read_file(path);
        // The names are compared as well as the content, so a new file beside the drop file, or a
        // renamed one, fails the check even when the original is unchanged.
        std::vector<std::string> names = names_in_directory();
        dropfile_write_back();
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(names_in_directory(), names);
    }
};

TEST_F(DropfileReadOnly, Dorinfo) {
    fs::path path = place("dropfile/dorinfo/DORINFO1.DEF");
    // The node number picks the DORINFO name to look for, so it has to be set before the read;
    // node 1 gives DORINFO1.DEF.
    door_control.node_number = 1;
    ASSERT_TRUE(dropfile_read());
    const DoorControl& c = door_control;
    EXPECT_EQ(c.info_type, InfoType::dorinfo);
    EXPECT_STREQ(c.system_name, "MURKHOLD BBS");
    EXPECT_STREQ(c.sysop_name, "Anna Keeper");
    // Ports count from zero: line_port turns COM2 into 1.
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.bps, 38400u);
    EXPECT_STREQ(c.user_name, "John O'donnell Smith");
    EXPECT_STREQ(c.user_location, "Springfield, Il");
    EXPECT_EQ(c.ansi, 1);
    EXPECT_EQ(c.user_security, 50);
    EXPECT_EQ(c.time_left, 60);
    EXPECT_EQ(c.user_screen_length, 0);  // DORINFO says nothing about it
    EXPECT_STREQ(dropfile_state().dropfile_line_end, "\r\n");
    expect_not_written_back(path);
}

TEST_F(DropfileReadOnly, DorinfoLineRules) {
    std::vector<std::string> lines = split_lines(fixture("dropfile/dorinfo/DORINFO1.DEF"));
    // Cut to the twelve lines the format needs, so every case runs on the shortest file that is
    // accepted.
    lines.resize(12);
    struct Case {
        int line;  // 1-based line replaced
        std::string text;
        void (*check)(const DoorControl&);
    };
    const Case cases[] = {
        {4, "COM0",
         [](const DoorControl& c) {
             // '0' - '1' wraps to 0xFF in 8 bits, which marks a local session. The speed line of
             // the file is unchanged, so the 0 bps below follows from the port alone.
             EXPECT_EQ(c.port, 0xFF);
             EXPECT_EQ(c.bps, 0u);
         }},
        {10, "0", [](const DoorControl& c) { EXPECT_EQ(c.ansi, 0); }},
        // Each name part is cut on its own, so the two always fit.
        {8, std::string(30, 'Z'),
         [](const DoorControl& c) { EXPECT_EQ(std::string(c.user_name), "John Z" + std::string(16, 'z')); }},
        {3, "", [](const DoorControl& c) { EXPECT_STREQ(c.sysop_name, "Anna"); }},
        {2, std::string(25, 'q'),
         [](const DoorControl& c) { EXPECT_EQ(std::string(c.sysop_name), "Q" + std::string(18, 'q') + " Keeper"); }},
        {12, "oops", [](const DoorControl& c) { EXPECT_EQ(c.time_left, 0); }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> changed = lines;
        changed[size_t(c.line - 1)] = c.text;
        write_file("DORINFO1.DEF", join_lines(changed));
        // Cleared so that a value left by the case before cannot pass the check.
        door_control = DoorControl{};
        ASSERT_TRUE(dropfile_read()) << c.line;
        SCOPED_TRACE(c.line);
        c.check(door_control);
    }
}

TEST_F(DropfileReadOnly, DorinfoNeedsTwelveLines) {
    std::vector<std::string> lines = split_lines(fixture("dropfile/dorinfo/DORINFO1.DEF"));
    lines.resize(12);
    // Twelve lines are enough, so that the refusal below is for the missing line and nothing else.
    write_file("DORINFO1.DEF", join_lines(lines));
    door_control = DoorControl{};
    EXPECT_TRUE(dropfile_read());
    lines.resize(11);
    write_file("DORINFO1.DEF", join_lines(lines));
    door_control = DoorControl{};
    EXPECT_FALSE(dropfile_read());
}

TEST_F(DropfileReadOnly, Callinfo) {
    fs::path path = place("dropfile/callinfo/CALLINFO.BBS");
    ASSERT_TRUE(dropfile_read());
    const DoorControl& c = door_control;
    EXPECT_EQ(c.info_type, InfoType::callinfo_bbs);
    EXPECT_STREQ(c.user_name, "John Smith");
    EXPECT_STREQ(c.user_location, "Springfield, Il");
    EXPECT_EQ(c.user_security, 50);
    EXPECT_EQ(c.time_left, 45);
    EXPECT_EQ(c.ansi, 1);
    EXPECT_STREQ(c.user_password, "Secret");
    EXPECT_STREQ(c.user_home_phone, "555-123-4567");
    EXPECT_EQ(c.user_screen_length, 24);
    EXPECT_EQ(c.port, 1);
    EXPECT_EQ(c.bps, 38400u);
    expect_not_written_back(path);

    // Line 6 beginning with M means no graphics; 30 lines are not enough.
    std::vector<std::string> lines = split_lines(fixture("dropfile/callinfo/CALLINFO.BBS"));
    lines[5] = "MONO";
    write_file("CALLINFO.BBS", join_lines(lines));
    ASSERT_TRUE(dropfile_read());
    // The first read left ansi at 1 and nothing clears it in between, so the 0 must come from the
    // changed line.
    EXPECT_EQ(door_control.ansi, 0);
    lines.resize(30);
    write_file("CALLINFO.BBS", join_lines(lines));
    EXPECT_FALSE(dropfile_read());
}

TEST_F(DropfileReadOnly, Door32Sys) {
    fs::path path = place("dropfile/door32_sys/DOOR32.SYS");
    ASSERT_TRUE(dropfile_read());
    const DoorControl& c = door_control;
    EXPECT_EQ(c.info_type, InfoType::door32_sys);
    // The comm type and handle are kept in dropfile_line(), apart from the fields of door_control.
    EXPECT_EQ(dropfile_line().door32_comm_type, 2);
    EXPECT_EQ(dropfile_line().door32_handle, 5);
    EXPECT_EQ(c.bps, 38400u);
    EXPECT_EQ(c.port, 0);
    EXPECT_STREQ(c.system_name, "Mystic BBS 1.12");
    EXPECT_EQ(c.user_record, 7);
    // The capital L shows that this name does not go through name_case, which would make it
    // "Mcleod".
    EXPECT_STREQ(c.user_name, "John McLeod");
    EXPECT_STREQ(c.user_alias, "Jmac");
    EXPECT_EQ(c.user_security, 50);
    EXPECT_EQ(c.time_left, 45);
    EXPECT_EQ(c.ansi, 1);
    EXPECT_EQ(c.avatar, 0);
    EXPECT_EQ(c.node_number, 3);
    expect_not_written_back(path);
}

TEST_F(DropfileReadOnly, Door32SysLineAndEmulation) {
    struct Case {
        const char* comm_type;
        const char* baud;
        const char* emulation;
        uint32_t bps;
        uint8_t port;
        uint8_t ansi, avatar, rip;
    };
    // A comm type of 0 gives 0 bps and port 0xFF. For the others, a baud of 0 or -1 is replaced by
    // 38400 and the port is 0. Emulation 0 sets no flag, 1 and 4 set ANSI alone, 2 adds AVATAR to
    // it and 3 adds RIP.
    const Case cases[] = {
        {"0", "38400", "1", 0, 0xFF, 1, 0, 0},  // local: no line whatever the baud says
        {"2", "0", "0", 38400, 0, 0, 0, 0},     // remote with baud 0 still is remote
        {"1", "115200", "2", 115200, 0, 1, 1, 0}, {"2", "-1", "3", 38400, 0, 1, 0, 1},
        {"2", "9600", "4", 9600, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Eleven lines in file order: comm type, handle, baud, system name, user record, name,
        // alias, security, minutes, emulation, node.
        write_file(
            "DOOR32.SYS",
            join_lines({c.comm_type, "0", c.baud, "BBS", "1", "Name", "Alias", "10", "20", c.emulation, "1"}, "\r\n"));
        door_control = DoorControl{};
        ASSERT_TRUE(dropfile_read());
        SCOPED_TRACE(std::string(c.comm_type) + "/" + c.baud + "/" + c.emulation);
        EXPECT_EQ(door_control.bps, c.bps);
        EXPECT_EQ(door_control.port, c.port);
        EXPECT_EQ(door_control.ansi, c.ansi);
        EXPECT_EQ(door_control.avatar, c.avatar);
        EXPECT_EQ(door_control.rip, c.rip);
    }
    write_file("DOOR32.SYS", join_lines({"2", "0", "0", "BBS", "1", "Name", "Alias", "10", "20", "1"}));
    EXPECT_FALSE(dropfile_read());  // the node line is missing
}

}  // namespace
