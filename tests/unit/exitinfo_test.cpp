// EXITINFO.BBS: the four variants by length, what each reads, write-back in place, bounds.
#include "tests/unit/dropfile_support.hpp"

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace {

using namespace dropfile_test;

// The values scripts/make-exitinfo-fixtures.py writes.
void expect_common_part(const DoorControl& c) {
    // The DORINFO1.DEF beside the record says 2400, so 38400 can come only from EXITINFO.BBS. The
    // names differ between the two files in the same way.
    EXPECT_EQ(c.bps, 38400u);
    EXPECT_EQ(c.system_calls, 123456u);
    EXPECT_STREQ(c.last_caller, "Previous Caller");
    EXPECT_STREQ(c.timelog_start_date, "01/01/95");
    EXPECT_EQ(c.timelog_counts[30], 90);
    EXPECT_STREQ(c.user_name, "John Exitinfo");
    EXPECT_STREQ(c.user_location, "Springfield");
    EXPECT_STREQ(c.user_password, "SECRET");
    EXPECT_STREQ(c.user_data_phone, "555-111-2222");
    EXPECT_STREQ(c.user_home_phone, "555-333-4444");
    EXPECT_STREQ(c.user_last_time, "09:30");
    // 0x0E is 1110 in binary, so bit 3 is set and ansi ends as 1; user_attribute2 is 0x02, whose
    // bit 1 makes avatar 1.
    EXPECT_EQ(c.user_attribute, 0x0E);
    EXPECT_EQ(c.user_flags[3], 4);
    EXPECT_EQ(c.user_credit, 500u);
    EXPECT_EQ(c.user_messages_posted, 17);
    EXPECT_EQ(c.user_security, 100);
    EXPECT_EQ(c.user_calls, 321u);
    EXPECT_EQ(c.user_today_kb, 55u);
    EXPECT_EQ(c.user_minutes_today, 12);
    EXPECT_EQ(c.user_screen_length, 25);
    EXPECT_EQ(c.user_attribute2, 0x02);
    EXPECT_EQ(c.user_group, 4);
    EXPECT_EQ(c.exitinfo_18a, 0x1234u);
    EXPECT_STREQ(c.event_start_time, "23:00");
    EXPECT_EQ(c.event_bytes[2], 7);
    EXPECT_STREQ(c.login_time, "10:15");
    EXPECT_STREQ(c.login_date, "01/15/95");
    EXPECT_EQ(c.exitinfo_1b5[7], 0x18);
    EXPECT_EQ(c.user_record, 41);
    EXPECT_EQ(c.page_count, 2);
    // 452 bytes end at offset 0x1C3, and the high byte of this word would be at 0x1C4. The mask
    // lets one check serve both 0xC3 from the short record and 0x1C3 from the longer ones.
    EXPECT_EQ(c.exitinfo_1c3 & 0xFF, 0xC3);  // a 452-byte record ends after this low byte
    // Bit 3 of the attribute and bit 1 of the second attribute.
    EXPECT_EQ(c.ansi, 1);
    EXPECT_EQ(c.avatar, 1);
}

class Exitinfo : public DropfileFixture {
  protected:
    // EXITINFO.BBS from a fixture beside a DORINFO1.DEF that gives other values, both read as start-up
    // reads them.
    std::string start_with(const std::string& exitinfo_fixture, const std::string& exitinfo_name = "EXITINFO.BBS") {
        // Every value checked against the record differs here, and the final "30" is the minutes
        // left that remain in force unless the record brings its own.
        write_file("DORINFO1.DEF", join_lines({"DROP BBS", "SYSOP", "", "COM1", "2400 BAUD,N,8,1", "0", "DROP",
                                               "CALLER", "DROPTOWN", "0", "10", "30"}));
        place("exitinfo/" + exitinfo_fixture, exitinfo_name);
        door_control.node_number = 1;
        // The drop file goes first because the record is laid over its values. EXPECT is used
        // since an ASSERT cannot return from a function that yields a string.
        EXPECT_TRUE(dropfile_read());
        exitinfo_read();
        // These are the bytes before any write-back, which the tests compare with the file
        // afterwards.
        return read_file(exitinfo_name);
    }
};

TEST_F(Exitinfo, VariantByLength) {
    struct Case {
        const char* fixture;
        InfoType type;
        uint8_t extended;
        std::function<void(const DoorControl&)> check;
    };
    const Case cases[] = {
        {"exitinfo_400.bbs", InfoType::dorinfo, 0,
         [](const DoorControl& c) {
             // A record of 400 bytes is too short to count, so the name is still the one built
             // from the DORINFO lines "DROP" and "CALLER".
             EXPECT_STREQ(c.user_name, "Drop Caller");
             EXPECT_EQ(c.bps, 2400u);
             EXPECT_EQ(c.ansi, 0);
         }},
        {"exitinfo_452.bbs", InfoType::exitinfo_basic, 1,
         [](const DoorControl& c) {
             expect_common_part(c);
             // The high byte lies past the end of the file and reads as zero.
             EXPECT_EQ(c.exitinfo_1c3, 0xC3);
             EXPECT_STREQ(c.exitinfo_1c5, "");  // the tail lies past the end of the file
             EXPECT_EQ(c.wants_chat, 0);
         }},
        {"exitinfo_476.bbs", InfoType::exitinfo_basic, 1,
         [](const DoorControl& c) {
             expect_common_part(c);
             // With 476 bytes both halves of the word are there: C3 at 0x1C3 and 01 at 0x1C4.
             EXPECT_EQ(c.exitinfo_1c3, 0x1C3);
             EXPECT_STREQ(c.exitinfo_1c5, "ABCDE");
             EXPECT_STREQ(c.exitinfo_1cb, "Fifteen chars!!");
             EXPECT_EQ(c.wants_chat, 1);
         }},
        {"exitinfo_1000.bbs", InfoType::exitinfo_medium, 1,
         [](const DoorControl& c) {
             expect_common_part(c);
             EXPECT_EQ(c.wants_chat, 1);
             EXPECT_EQ(c.exitinfo_list_count, 3);
             EXPECT_STREQ(c.exitinfo_list[0], "LIST0");
             EXPECT_STREQ(c.exitinfo_list[2], "LIST2");
             // The medium record has one more entry outside the counted ones. It is stored right
             // after them, so with a count of 3 it lands at index 3.
             EXPECT_STREQ(c.exitinfo_list[3], "LAST");
         }},
        {"exitinfo_1493.bbs", InfoType::exitinfo_extended, 1,
         [](const DoorControl& c) {
             expect_common_part(c);
             EXPECT_STREQ(c.exitinfo_1c5, "ABCDE");
             EXPECT_EQ(c.wants_chat, 1);
             EXPECT_EQ(c.exitinfo_ext_word, 0xBEEF);
             EXPECT_STREQ(c.exitinfo_list[49], "E49");
             // Here the list has a fixed 50 entries, the last being index 49, and no extra entry
             // follows.
             EXPECT_EQ(c.exitinfo_list_count, 50);
             EXPECT_STREQ(c.user_alias, "Johnny");
             EXPECT_STREQ(c.user_comment, "Extended comment");
             EXPECT_STREQ(c.user_first_date, "01/01/90");
             EXPECT_EQ(c.exitinfo_flags_block[24], 124);
             // This variant fills the block up to entry 24 and the next stays zero; the large
             // record below fills it as far as entry 199.
             EXPECT_EQ(c.exitinfo_flags_block[25], 0);
             EXPECT_STREQ(c.user_birth_date, "05/04/70");
             EXPECT_STREQ(c.user_subscription_date, "12/31/99");
             EXPECT_EQ(c.user_screen_width, 80);
             EXPECT_EQ(c.sf_line22, 5);
             EXPECT_EQ(c.sf_line23, 6);
             EXPECT_EQ(c.exitinfo_ext_b2, 8);
             EXPECT_STREQ(c.exitinfo_ext_name, "Ext Name");
             EXPECT_EQ(c.error_free_connection, 1);
             EXPECT_EQ(c.exitinfo_ext_b3, 9);
             EXPECT_STREQ(c.exitinfo_texts[4], "Text4");
             EXPECT_EQ(c.exitinfo_ext_b4[2], 3);
         }},
        {"exitinfo_2000.bbs", InfoType::exitinfo_extended, 1,
         [](const DoorControl& c) { EXPECT_STREQ(c.exitinfo_texts[0], "Text0"); }},
        {"exitinfo_2363.bbs", InfoType::exitinfo_large, 1,
         [](const DoorControl& c) {
             // The large fixture has values of its own, so the common checks do not apply to it.
             EXPECT_EQ(c.bps, 57600u);
             EXPECT_EQ(c.system_calls, 654321u);
             EXPECT_STREQ(c.user_name, "Jane Large");
             EXPECT_STREQ(c.exitinfo_large_text, "Large text");
             EXPECT_STREQ(c.exitinfo_large_lines[2], "Large line 2");
             EXPECT_STREQ(c.user_alias, "Janey");
             EXPECT_STREQ(c.user_data_phone, "555-000-1111-22");
             EXPECT_EQ(c.user_credit, 100000u);
             // 70000 does not fit in 16 bits; a read of only the low word would give 4464. The
             // calls and today's kilobytes are above 65535 for the same check.
             EXPECT_EQ(c.user_last_read, 70000u);
             EXPECT_EQ(c.user_calls, 70001u);
             EXPECT_EQ(c.user_today_kb, 70006u);
             EXPECT_EQ(c.user_group, 0x2D6);
             EXPECT_EQ(c.exitinfo_flags_block[199], 199);
             EXPECT_EQ(c.user_screen_width, 132);
             EXPECT_EQ(c.sf_line22, 22);
             EXPECT_EQ(c.sf_line23, 23);
             EXPECT_EQ(c.chain_sex, 'F');
             EXPECT_EQ(c.exitinfo_18a, 0x18A18Au);
             EXPECT_EQ(c.exitinfo_spare2[1], 6);
             EXPECT_STREQ(c.login_date, "02/02/96");
             EXPECT_EQ(c.time_left, 90);  // the record's minutes win over the drop file's 30
             EXPECT_EQ(c.exitinfo_1b5[3], 0x24);
             // The large record supplies bytes only up to index 3 here, while the smaller variants
             // reach index 7.
             EXPECT_EQ(c.exitinfo_1b5[4], 0);
             EXPECT_STREQ(c.exitinfo_1c5, "VWXYZ");
             EXPECT_EQ(c.exitinfo_large_521, 0x521521u);
             EXPECT_EQ(c.exitinfo_ext_word, 0xCAFE);
             EXPECT_STREQ(c.exitinfo_list[49], "L49");
             EXPECT_EQ(c.sysop_next, 1);
             EXPECT_STREQ(c.exitinfo_texts[4], "Large text 4");
             EXPECT_STREQ(c.page_reason, "I want to chat");
             EXPECT_STREQ(c.exitinfo_large_8d8, "03/03/97");
             EXPECT_EQ(c.rip, 1);
             EXPECT_EQ(c.ansi, 1);
             EXPECT_EQ(c.avatar, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Without this reset a field that one variant does not read would still show what the case
        // before it left there.
        door_control = DoorControl{};
        start_with(c.fixture);
        // The length picks the variant, and one between two sizes takes the smaller: 2000 lies
        // between 1493 and 2363 and is read as extended.
        EXPECT_EQ(door_control.info_type, c.type);
        EXPECT_EQ(door_control.extended_info, c.extended);
        // Only the large record carries the minutes left; the others keep the drop file's.
        if (c.type != InfoType::exitinfo_large) {
            EXPECT_EQ(door_control.time_left, 30);
        }
        c.check(door_control);
    }
}

// Nothing changed in the session: the same bytes go back. (The minutes left are written but read only
// from the large record, so the session has the file's value for them here.)
TEST_F(Exitinfo, RoundTripsByteForByte) {
    for (const char* name :
         {"exitinfo_476.bbs", "exitinfo_1000.bbs", "exitinfo_1493.bbs", "exitinfo_2000.bbs", "exitinfo_2363.bbs"}) {
        SCOPED_TRACE(name);
        door_control = DoorControl{};
        std::string original = start_with(name);
        // A record that was not taken in would be left alone by the write-back, and the comparison
        // below would then pass without testing anything.
        ASSERT_EQ(door_control.extended_info, 1);
        // The fixtures hold 77 minutes, while the session still has the drop file's 30, which
        // would otherwise be written over it.
        if (door_control.info_type != InfoType::exitinfo_large) door_control.time_left = 77;
        exitinfo_write_back();
        EXPECT_EQ(read_file("EXITINFO.BBS"), original);
        dropfile_write_back();  // DORINFO is never written back
    }
}

// A 452-byte record next to DORINFO1.DEF: only EXITINFO.BBS is written, and it grows to 476 bytes.
TEST_F(Exitinfo, BasicRecordBesideDorinfoGrowsTo476) {
    std::string original = start_with("exitinfo_452.bbs");
    std::string dorinfo = read_file("DORINFO1.DEF");
    dropfile_write_back();
    exitinfo_write_back();
    EXPECT_EQ(read_file("DORINFO1.DEF"), dorinfo);
    std::string written = read_file("EXITINFO.BBS");
    ASSERT_EQ(written.size(), 476u);
    // 452 + 24 = 476: the tail that the short record lacks is written out as zeros.
    std::string expected = original + std::string(24, '\0');
    // The minutes are a 16-bit word with the low byte first, so 30 is stored as 1E 00.
    expected[0x1B3] = 30;  // the drop file's minutes left
    expected[0x1B4] = 0;
    EXPECT_EQ(written, expected);
}

TEST_F(Exitinfo, SessionChangesLandAtTheirOffsets) {
    struct Case {
        const char* fixture;
        size_t time_left_at, minutes_today_at, name_at;
        bool speed_written;
        size_t size;
    };
    // The name sits at the same offset in every variant, but the minutes left and the minutes
    // today move in the large record, which is also the only one here to take the speed back.
    const Case cases[] = {
        {"exitinfo_476.bbs", 0x1B3, 0x183, 0x0F1, false, 476},
        {"exitinfo_1000.bbs", 0x1B3, 0x183, 0x0F1, false, 1000},
        {"exitinfo_2000.bbs", 0x1B3, 0x183, 0x0F1, false, 2000},
        {"exitinfo_2363.bbs", 0x50D, 0x2D1, 0x0F1, true, 2363},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        door_control = DoorControl{};
        std::string original = start_with(c.fixture);
        // Two different bytes make the order visible: 0x0102 has to land as 02 01.
        door_control.time_left = 0x0102;
        // -2 is 0xFFFE as a 16-bit word, so the bytes expected are FE FF.
        door_control.user_minutes_today = -2;
        // The session speed changes in every case, so the smaller variants also prove that they
        // leave the speed in the file untouched.
        door_control.bps = 0x11223344;
        std::snprintf(door_control.user_name, sizeof door_control.user_name, "%s", "Renamed");
        exitinfo_write_back();
        // Starting from the original bytes and patching only these places makes the comparison
        // fail if any other byte moves.
        std::string expected = original;
        expected[c.time_left_at] = 0x02;
        expected[c.time_left_at + 1] = 0x01;
        expected[c.minutes_today_at] = char(0xFE);
        expected[c.minutes_today_at + 1] = char(0xFF);
        // The old name was longer: the bytes after the new length stay as they were.
        expected[c.name_at] = 7;
        // No terminator is copied. In the 476-byte fixture "John Exitinfo" becomes length 7,
        // "Renamed" and then the old "itinfo", which the length byte hides.
        std::memcpy(&expected[c.name_at + 1], "Renamed", 7);
        if (c.speed_written) {
            expected[0] = 0x44;  // the low 16 bits of bps
            expected[1] = 0x33;
        }
        std::string written = read_file("EXITINFO.BBS");
        EXPECT_EQ(written.size(), c.size);
        EXPECT_EQ(written, expected);
    }
}

TEST_F(Exitinfo, ShortRecordIsIgnoredAndNotWritten) {
    std::string original = start_with("exitinfo_400.bbs");
    // The changed minutes would show in the file if the record were written after all.
    door_control.time_left = 5;
    exitinfo_write_back();
    EXPECT_EQ(read_file("EXITINFO.BBS"), original);
}

TEST_F(Exitinfo, FoundWithoutRegardToCase) {
    start_with("exitinfo_476.bbs", "exitinfo.bbs");
    EXPECT_EQ(door_control.info_type, InfoType::exitinfo_basic);
    EXPECT_STREQ(door_control.user_name, "John Exitinfo");
}

// A count byte above 20: at most 20 entries and the one at 0x27B are read and written back, and
// nothing outside the 644-byte record moves.
TEST_F(Exitinfo, MediumCountAboveTwentyStaysInsideTheRecord) {
    std::string record = fixture("exitinfo/exitinfo_1000.bbs");
    // Offset 0x1C6 is the count byte. Entries of 9 bytes start at 0x1C7, and 20 of them end at
    // 0x27B, where the extra entry fills the last 9 bytes up to 644. A count of 200 taken at its
    // word would run far past that.
    record[0x1C6] = char(200);
    for (int i = 0; i < 20; ++i) {
        // An entry is a length byte and 8 characters. Zeroing all 9 bytes first gives the unused
        // ones a known value to compare after the write-back.
        char entry[9] = {};
        std::snprintf(entry + 1, 8, "M%02d", i);
        entry[0] = 3;
        std::memcpy(&record[0x1C7 + 9 * i], entry, 9);
    }
    write_file("DORINFO1.DEF", join_lines({"B", "S", "", "COM1", "2400", "0", "C", "", "T", "0", "10", "30"}));
    write_file("EXITINFO.BBS", record);
    ASSERT_TRUE(dropfile_read());
    exitinfo_read();
    // The count is kept as it was read, not cut to 20, so that the same byte can go back into the
    // file.
    EXPECT_EQ(door_control.exitinfo_list_count, 200);
    EXPECT_STREQ(door_control.exitinfo_list[19], "M19");
    // The extra entry follows the entries actually read, at index 20, not at index 200 as the
    // count would have it.
    EXPECT_STREQ(door_control.exitinfo_list[20], "LAST");
    EXPECT_STREQ(door_control.exitinfo_list[21], "");
    // 77 is what the fixture already holds, so writing the minutes changes nothing and the whole
    // file can be compared.
    door_control.time_left = 77;
    exitinfo_write_back();
    EXPECT_EQ(read_file("EXITINFO.BBS"), record);
}

TEST_F(Exitinfo, OverlongLengthByteReadsEmptyAndGoesBackAsZero) {
    std::string record = fixture("exitinfo/exitinfo_476.bbs");
    record[0x0F1] = char(36);  // more than String[35] holds
    // The last line gives 77 minutes, the same as the record, so the name's length byte is the
    // only thing that can differ afterwards.
    write_file("DORINFO1.DEF", join_lines({"B", "S", "", "COM1", "2400", "0", "C", "", "T", "0", "10", "77"}));
    write_file("EXITINFO.BBS", record);
    ASSERT_TRUE(dropfile_read());
    exitinfo_read();
    EXPECT_STREQ(door_control.user_name, "");
    exitinfo_write_back();
    std::string expected = record;
    // An empty name goes back as length 0, and the characters behind it stay as they were.
    expected[0x0F1] = 0;
    EXPECT_EQ(read_file("EXITINFO.BBS"), expected);
}

TEST(ExitinfoStrings, PascalStringConversions) {
    struct Case {
        std::string field;  // length byte and characters
        int max_length;
        const char* text;
    };
    // The explicit length 9 keeps a leading zero byte from ending the string. The literals are
    // split after the length because a hex escape would swallow the letters A to F that follow. In
    // the first case the length 5 cuts off "XYZ".
    const Case cases[] = {
        {std::string("\x05HelloXYZ", 9), 8, "Hello"},
        {std::string("\x08"
                     "ABCDEFGH",
                     9),
         8, "ABCDEFGH"},
        {std::string("\x09"
                     "ABCDEFGH",
                     9),
         8, ""},  // longer than the field: empty
        {std::string("\x00"
                     "ABCDEFGH",
                     9),
         8, ""},
    };
    for (const Case& c : cases) {
        // Sixteen bytes leave room for the longest field here, 8 characters, and the terminator.
        char text[16];
        pstring_to_text(reinterpret_cast<const uint8_t*>(c.field.data()), c.max_length, text);
        EXPECT_STREQ(text, c.text);
    }
    uint8_t field[9];
    // The filler shows which bytes the conversion leaves alone: "Hi" sets the length and two
    // characters, and six z remain.
    std::memset(field, 'z', sizeof field);
    text_to_pstring("Hi", 8, field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 9), std::string("\x02Hizzzzzz", 9));
    // 13 characters are cut to the 8 that fit, with length 8 and no terminator in the field.
    text_to_pstring("Much too long", 8, field);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 9), std::string("\x08Much too", 9));
}

// Whatever a record of each length holds, every text read stays inside its field.
TEST_F(Exitinfo, RandomBytesStayInBounds) {
    // The fixed seed gives the same records on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    // The lengths sit on and just below the points where the variant changes, such as 643 and 644
    // or 2362 and 2363. 452 is the shortest here and 3000 goes beyond the large record.
    for (size_t length : {452u, 476u, 477u, 643u, 644u, 1492u, 1493u, 2362u, 2363u, 3000u}) {
        for (int round = 0; round < 5; ++round) {
            std::string record(length, '\0');
            for (char& byte : record) byte = char(random());
            write_file("DORINFO1.DEF", join_lines({"B", "S", "", "COM1", "2400", "0", "C", "", "T", "0", "10", "5"}));
            write_file("EXITINFO.BBS", record);
            door_control = DoorControl{};
            ASSERT_TRUE(dropfile_read());
            exitinfo_read();
            const DoorControl& c = door_control;
            EXPECT_EQ(c.extended_info, 1) << length;
            // strnlen returns the full size when it finds no terminator, so a text that fills its
            // field fails the check without being read past its end.
            EXPECT_LT(strnlen(c.user_name, sizeof c.user_name), sizeof c.user_name);
            EXPECT_LT(strnlen(c.user_comment, sizeof c.user_comment), sizeof c.user_comment);
            EXPECT_LT(strnlen(c.page_reason, sizeof c.page_reason), sizeof c.page_reason);
            // Every entry is checked, including those past the count, since the count byte is
            // random too.
            for (const auto& entry : c.exitinfo_list) EXPECT_LT(strnlen(entry, sizeof entry), sizeof entry);
            exitinfo_write_back();
            std::string written = read_file("EXITINFO.BBS");
            // A record shorter than its variant grows to that variant's size: 452 becomes 476, and
            // 477 or 643 becomes 644. The others keep their length, as 1492 does, which is written
            // as a medium record with its remaining bytes kept.
            size_t expected_size = length < 476 ? 476 : length < 644 && length >= 477 ? 644 : length;
            EXPECT_EQ(written.size(), expected_size) << length;
        }
    }
}

}  // namespace

// What keeps the record from being written back is told to the sysop, never ignored: a record that
// went away, one replaced by a directory, and a link to a file of another owner (not followed).
TEST_F(Exitinfo, WriteBackThatCannotBeDoneIsReported) {
    for (const char* fault : {"removed", "directory", "link to another owner's file"}) {
        SCOPED_TRACE(fault);
        door_control = DoorControl{};
        // The log is emptied for each fault, so the single line counted below belongs to this
        // write-back.
        sim::machine().log_lines.clear();
        start_with("exitinfo_476.bbs");
        ASSERT_EQ(door_control.extended_info, 1);
        // The record is taken away between reading and writing, so the session still believes it
        // has one to write.
        std::filesystem::remove("EXITINFO.BBS");
        const std::string fault_name = fault;
        if (fault_name == "directory") std::filesystem::create_directory("EXITINFO.BBS");
        // rfind with position 0 matches only at the start, which makes it a prefix test.
        if (fault_name.rfind("link", 0) == 0) {
            write_file("theirs.bbs", "their bytes");
            // Giving a file to another user takes root, so for an ordinary user the test stops
            // here with a failure.
            ASSERT_EQ(::chown("theirs.bbs", 65534, 65534), 0);
            std::filesystem::create_symlink("theirs.bbs", "EXITINFO.BBS");
        }
        exitinfo_write_back();
        // Exactly one line is expected: the failure must be reported, and reported once.
        ASSERT_EQ(sim::machine().log_lines.size(), 1u);
        EXPECT_NE(sim::machine().log_lines[0].find("EXITINFO.BBS was not written back"), std::string::npos)
            << sim::machine().log_lines[0];
        if (fault_name.rfind("link", 0) == 0) {
            // The link's target must keep its bytes, which shows that the write did not go through
            // the link.
            EXPECT_EQ(read_file("theirs.bbs"), "their bytes");
        }
        // remove_all copes with each state left here: nothing at all, a directory, or a link, of
        // which it removes the link and not the target.
        std::filesystem::remove_all("EXITINFO.BBS");
    }
}
