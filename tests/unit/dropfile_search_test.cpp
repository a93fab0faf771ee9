// Finding the drop file: candidate order, stamps, the node's own DORINFO, directories, -D and -L.
#include "tests/unit/dropfile_support.hpp"

#include <cstring>

namespace {

using namespace dropfile_test;

// The smallest DORINFO file that is accepted, twelve lines. Its system name "BBS" lets a test tell
// from the values which of two files was read.
const std::string dorinfo_lines =
    join_lines({"BBS", "SYSOP", "", "COM1", "2400 BAUD,N,8,1", "0", "CALLER", "", "TOWN", "1", "10", "30"});
// Five lines make DOOR.SYS read as InfoType::door_sys_5. The first is the user name, which comes
// out as "Five Line", and the fourth is the minutes.
const std::string door_sys_5_lines = join_lines({"FIVE LINE", "1", "2400", "20", "G"});

TEST(DropfileNames, NodeDorinfoName) {
    struct Case {
        int16_t node;
        const char* name;
    };
    // Nodes 0 to 9 use their digit, and 10 to 35 a letter counted from A: node 12 is two past A,
    // so C. Negative nodes and those from 36 on have no character of their own and fall back to
    // DORINFO1.DEF.
    const Case cases[] = {{0, "DORINFO0.DEF"},  {1, "DORINFO1.DEF"},  {9, "DORINFO9.DEF"},
                          {10, "DORINFOA.DEF"}, {12, "DORINFOC.DEF"}, {35, "DORINFOZ.DEF"},
                          {36, "DORINFO1.DEF"}, {40, "DORINFO1.DEF"}, {-1, "DORINFO1.DEF"}};
    for (const Case& c : cases) EXPECT_EQ(dropfile_dorinfo_name(c.node), c.name) << c.node;
}

class DropfileSearch : public DropfileFixture {};

// Which of two candidates in one directory is read, by their stamps.
TEST_F(DropfileSearch, LaterStampWinsEqualStampsKeepEarlierCandidate) {
    struct Case {
        int dorinfo_minute, door_sys_minute;
        const char* expected;
    };
    const Case cases[] = {
        {0, 5, "DOOR.SYS"},      // later date and time
        {5, 0, "DORINFO1.DEF"},  // earlier candidate is newer
        {3, 3, "DORINFO1.DEF"},  // equal: the earlier candidate stays
    };
    for (const Case& c : cases) {
        write_file("DORINFO1.DEF", dorinfo_lines);
        write_file("DOOR.SYS", door_sys_5_lines);
        // Stamps go on after both files are written, since writing sets the modification time to
        // the present.
        set_stamp("DORINFO1.DEF", 2024, 3, 1, 10, c.dorinfo_minute);
        set_stamp("DOOR.SYS", 2024, 3, 1, 10, c.door_sys_minute);
        door_control.node_number = 1;
        ASSERT_TRUE(dropfile_read());
        EXPECT_EQ(std::string(dropfile_state().dropfile_path), std::string("./") + c.expected);
        EXPECT_STREQ(dropfile_state().dropfile_dir, "./");
    }
    // A later date wins over an earlier date with a later time of day.
    set_stamp("DORINFO1.DEF", 2024, 3, 1, 23, 59);
    // One minute past midnight on the next day: a comparison of the time of day alone would choose
    // 23:59 and fail here.
    set_stamp("DOOR.SYS", 2024, 3, 2, 0, 1);
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(dropfile_state().dropfile_path, "./DOOR.SYS");
    EXPECT_EQ(door_control.info_type, InfoType::door_sys_5);
}

// A newer candidate that cannot be opened is passed over for an older one that can, and the one
// chosen is the one read.
TEST_F(DropfileSearch, NewerCandidateThatCannotBeOpenedIsPassedOver) {
    write_file("DORINFO1.DEF", dorinfo_lines);
    write_file("DOOR.SYS", door_sys_5_lines);
    set_stamp("DORINFO1.DEF", 2024, 3, 1, 10, 0);
    set_stamp("DOOR.SYS", 2024, 3, 1, 10, 5);
    // Readable for everyone, because the search may run below as a user who neither owns the file
    // nor shares its group.
    fs::permissions("DORINFO1.DEF", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions("DOOR.SYS", fs::perms::none);
    // That other user must also be able to list the directory and reach the files in it, or
    // neither candidate would be found.
    fs::permissions(directory(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    // Root opens any file: the search then runs as nobody.
    const bool as_root = ::geteuid() == 0;
    // Only the effective user changes, so the process can become root again afterwards.
    ASSERT_TRUE(!as_root || ::seteuid(65534) == 0);
    // The result is kept and asserted only once root is back. A failing ASSERT leaves the test at
    // once, and the clean-up and later tests would then run as nobody.
    const bool read = dropfile_read();
    ASSERT_TRUE(!as_root || ::seteuid(0) == 0);
    ASSERT_TRUE(read);
    EXPECT_STREQ(dropfile_state().dropfile_path, "./DORINFO1.DEF");
    EXPECT_EQ(door_control.info_type, InfoType::dorinfo);
    // The path alone would not show which file supplied the values; this name stands in
    // DORINFO1.DEF.
    EXPECT_STREQ(door_control.system_name, "BBS");
}

TEST_F(DropfileSearch, NodeDorinfoHidesDorinfo1EvenWhenOlder) {
    write_file("DORINFO2.DEF", dorinfo_lines);
    write_file("DORINFO1.DEF",
               join_lines({"OTHER BBS", "X", "", "COM1", "2400", "0", "WRONG", "", "T", "1", "1", "1"}));
    // Four years older than DORINFO1.DEF, so stamps alone would choose the wrong file. The node's
    // own name takes the place of DORINFO1.DEF before stamps are compared.
    set_stamp("DORINFO2.DEF", 2020, 1, 1, 0, 0);
    set_stamp("DORINFO1.DEF", 2024, 1, 1, 0, 0);
    door_control.node_number = 2;
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(dropfile_state().dropfile_path, "./DORINFO2.DEF");
    EXPECT_STREQ(door_control.system_name, "BBS");
    // Node 40 has no DORINFO name of its own: DORINFO1.DEF is its only DORINFO candidate.
    door_control.node_number = 40;
    ASSERT_TRUE(dropfile_read());
    // DORINFO2.DEF is still in the directory, but for node 40 it is not a candidate.
    EXPECT_STREQ(dropfile_state().dropfile_path, "./DORINFO1.DEF");
}

TEST_F(DropfileSearch, NamesMatchWithoutRegardToCase) {
    place("dropfile/door_sys_40/door.sys");
    ASSERT_TRUE(dropfile_read());
    // The path carries the name as it is spelled on disk, not the spelling of the candidate list.
    EXPECT_STREQ(dropfile_state().dropfile_path, "./door.sys");
    EXPECT_EQ(door_control.info_type, InfoType::door_sys_31);

    // Removed so that it cannot compete by its stamp with the DORINFO file placed next.
    fs::remove("door.sys");
    place("dropfile/dorinfo_node3_lower/dorinfo3.def");
    door_control.node_number = 3;
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(dropfile_state().dropfile_path, "./dorinfo3.def");
    EXPECT_EQ(door_control.bps, 0u);  // COM0: local
}

TEST_F(DropfileSearch, DirectoriesInOrderFirstWithAnyCandidateWins) {
    fs::create_directories("ra");
    fs::create_directories("pcb");
    fs::create_directories("bbs");
    write_file("pcb/DOOR.SYS", door_sys_5_lines);
    write_file("bbs/CHAIN.TXT", fixture("dropfile/chain_txt/CHAIN.TXT"));
    set_stamp("bbs/CHAIN.TXT", 2030, 1, 1, 0, 0);  // newer, but in a later directory
    // The variables belong to the simulated machine, and the reference lets the test change them
    // without touching the environment of the test process.
    auto& environment = sim::machine().environment;
    environment["RA"] = (directory() / "ra").string();  // set, but holds no candidate
    environment["QUICK"] = "";                          // empty: not searched
    environment["PCB"] = (directory() / "pcb").string();
    environment["BBS"] = (directory() / "bbs").string();
    ASSERT_TRUE(dropfile_read());
    // Stamps decide only between candidates of one directory, so the CHAIN.TXT from 2030 does not
    // count. The directory is kept exactly as the variable gives it, without a slash at the end;
    // the path gets one between directory and name.
    EXPECT_EQ(std::string(dropfile_state().dropfile_dir), environment["PCB"]);
    EXPECT_EQ(std::string(dropfile_state().dropfile_path), environment["PCB"] + "/DOOR.SYS");
    EXPECT_STREQ(door_control.user_name, "Five Line");

    // Once the current directory holds a candidate, it wins over every variable.
    write_file("CALLINFO.BBS", fixture("dropfile/callinfo/CALLINFO.BBS"));
    // The variables are still set and pcb still holds its DOOR.SYS, so only the new file in the
    // current directory changes the outcome.
    ASSERT_TRUE(dropfile_read());
    EXPECT_STREQ(dropfile_state().dropfile_dir, "./");
    EXPECT_EQ(door_control.info_type, InfoType::callinfo_bbs);
}

TEST_F(DropfileSearch, DirectoryTooLongForThePathBuffersIsSkipped) {
    // A name of 110 characters is fine for the file system, so the directory and its DOOR.SYS
    // really exist and are passed over for their length alone.
    std::string deep = (directory() / std::string(110, 'd')).string();
    fs::create_directories(deep);
    write_file(deep + "/DOOR.SYS", door_sys_5_lines);
    fs::create_directories("short");
    write_file("short/DORINFO1.DEF", dorinfo_lines);
    sim::machine().environment["RA"] = deep;
    sim::machine().environment["BBS"] = (directory() / "short").string();
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(std::string(dropfile_state().dropfile_dir), (directory() / "short").string());
    // Strictly less than the size of the buffer, which leaves room for the terminating zero.
    EXPECT_LT(std::strlen(dropfile_state().dropfile_path), sizeof dropfile_state().dropfile_path);
}

TEST_F(DropfileSearch, Door32SysIsTheLastCandidate) {
    place("dropfile/door32_sys/DOOR32.SYS");
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(door_control.info_type, InfoType::door32_sys);
    // With equal stamps CALLINFO.BBS, the earlier candidate, is read.
    place("dropfile/callinfo/CALLINFO.BBS");
    // Both files get the same stamp, so the order of the candidates decides and not the order in
    // which the test placed them.
    set_stamp("DOOR32.SYS", 2024, 1, 1, 0, 0);
    set_stamp("CALLINFO.BBS", 2024, 1, 1, 0, 0);
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(door_control.info_type, InfoType::callinfo_bbs);
    // The read before this one took a comm type from DOOR32.SYS. A read of another format must put
    // it back to -1, or the session would keep a line that its drop file does not describe.
    EXPECT_EQ(dropfile_line().door32_comm_type, -1);
}

TEST_F(DropfileSearch, NoCandidateAnywhereFails) {
    write_file("README.TXT", "not a drop file\n");
    // The same directory is searched again through a variable, so both kinds of place are covered
    // and neither holds a candidate.
    sim::machine().environment["BBS"] = directory().string();
    EXPECT_FALSE(dropfile_read());
}

TEST_F(DropfileSearch, CommandLineDirectoryIsSearchedFirst) {
    fs::create_directories("node7");
    write_file("node7/DORINFO1.DEF", dorinfo_lines);
    write_file("DOOR.SYS", door_sys_5_lines);
    // The option names a directory here, not a file. The DOOR.SYS in the current directory, which
    // would win over the variables, must lose to it.
    door_command_line().dropfile = (directory() / "node7").string();
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(std::string(dropfile_state().dropfile_dir), (directory() / "node7").string());
    EXPECT_EQ(door_control.info_type, InfoType::dorinfo);
}

TEST_F(DropfileSearch, CommandLineFileIsReadByItsName) {
    struct Case {
        const char* fixture;
        const char* name;
        InfoType type;
    };
    // The names differ in case from the usual ones, and dorinfo5.def is accepted although the test
    // sets no node number to go with it. For DOOR.SYS the name does not settle the type alone:
    // this file gives door_sys_52, where five lines give door_sys_5.
    const Case cases[] = {
        {"dropfile/door_sys_52/DOOR.SYS", "door.sys", InfoType::door_sys_52},
        {"dropfile/chain_txt/CHAIN.TXT", "Chain.Txt", InfoType::chain_txt},
        {"dropfile/sfdoors_dat_33/SFDOORS.DAT", "SFDOORS.DAT", InfoType::sfdoors_dat},
        {"dropfile/callinfo/CALLINFO.BBS", "callinfo.bbs", InfoType::callinfo_bbs},
        {"dropfile/door32_sys/DOOR32.SYS", "door32.sys", InfoType::door32_sys},
        {"dropfile/dorinfo/DORINFO1.DEF", "dorinfo5.def", InfoType::dorinfo},
    };
    fs::create_directories("given");
    for (const Case& c : cases) {
        fs::path path = directory() / "given" / c.name;
        write_file(path, fixture(c.fixture));
        // A type that no case expects, so one left over from before cannot pass for the result.
        door_control.info_type = InfoType::exitinfo_large;
        ASSERT_TRUE(read_named(path)) << c.name;
        EXPECT_EQ(door_control.info_type, c.type) << c.name;
        EXPECT_EQ(std::string(dropfile_state().dropfile_path), path.string());
        // Taken from a file's path, the directory keeps its final slash, unlike one given as a
        // directory.
        EXPECT_EQ(std::string(dropfile_state().dropfile_dir), (directory() / "given").string() + "/");
        // No door.sys may be left behind, as the last check asks for a DOOR.SYS that is not there.
        fs::remove(path);
    }
    // A name that says no format, or a file that is not there, fails.
    write_file("given/dropfile.txt", door_sys_5_lines);
    // The content is a valid five-line DOOR.SYS, so the refusal is due to the name alone.
    EXPECT_FALSE(read_named(directory() / "given" / "dropfile.txt"));
    EXPECT_FALSE(read_named(directory() / "given" / "DOOR.SYS"));
}

TEST_F(DropfileSearch, LocalSessionNeedsNoFile) {
    // A real EXITINFO.BBS lies in the current directory to show that a local session neither reads
    // nor changes it.
    write_file("EXITINFO.BBS", fixture("exitinfo/exitinfo_476.bbs"));
    door_command_line().local = true;
    ASSERT_TRUE(dropfile_read());
    EXPECT_EQ(door_control.bps, 0u);
    // The same port value that COM0 gives, so a local session looks alike whether it comes from
    // the option or from a drop file.
    EXPECT_EQ(door_control.port, 0xFF);
    EXPECT_STREQ(door_control.user_name, "Sysop");
    EXPECT_STREQ(door_control.user_location, "Local Console");
    EXPECT_EQ(door_control.time_left, 60);
    EXPECT_EQ(door_control.user_security, 255);
    EXPECT_EQ(door_control.ansi, 1);
    EXPECT_EQ(door_control.info_type, InfoType::dorinfo);
    EXPECT_STREQ(dropfile_state().dropfile_dir, "");
    // This is a separate step after dropfile_read. It must leave extended_info at 0 and the user
    // as "Sysop", although the file is there to be found.
    exitinfo_read();
    EXPECT_EQ(door_control.extended_info, 0);
    EXPECT_STREQ(door_control.user_name, "Sysop");
    std::string before = read_file("EXITINFO.BBS");
    dropfile_write_back();
    exitinfo_write_back();
    EXPECT_EQ(read_file("EXITINFO.BBS"), before);
    // Neither write-back may create a file either; the one placed at the start is still the only
    // one.
    EXPECT_EQ(names_in_directory(), std::vector<std::string>{"EXITINFO.BBS"});
}

}  // namespace
