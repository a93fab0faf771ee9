// The session control record: everything the application and the door runtime share about one session.
#pragma once

#include <array>
#include <cstdint>

// Where the caller information came from; decides what door_exit writes back.
enum class InfoType : uint8_t {
    dorinfo = 0,            // DORINFO*.DEF, never written back
    exitinfo_basic = 1,     // EXITINFO.BBS 452..476 bytes
    exitinfo_extended = 2,  // EXITINFO.BBS 1493..2362 bytes
    chain_txt = 3,
    sfdoors_dat = 4,
    callinfo_bbs = 5,  // never written back
    door_sys_31 = 6,
    door_sys_5 = 7,
    exitinfo_medium = 8,  // EXITINFO.BBS 477..1492 bytes
    door32_sys = 9,       // DOOR32.SYS, read only
    door_sys_52 = 10,
    exitinfo_large = 11,  // EXITINFO.BBS 2363 bytes or more
};

// How the caller's line is driven.
enum class SerialMethod : uint8_t {
    none = 0,
    system_driver = 1,  // the operating system's driver behind the FOSSIL-style function set
    internal_uart = 2,
};

using DoorHook = void (*)();
using DoorTextHook = void (*)(const char* text);
using DoorKeyHook = void (*)(uint16_t key);
using DoorEventHook = void (*)(int16_t event);
using DoorPersonality = void (*)(int8_t code);

// The codes a status-line personality is called with: 0 to 9 draw that page of the status line.
namespace personality_code {
inline constexpr int8_t page_caller = 0;
inline constexpr int8_t page_help = 7;
inline constexpr int8_t no_status_line = 8;  // the status line removed: the door's output has rows 24 and 25
// A page's code plus this: that page's changing fields are drawn again.
inline constexpr int8_t refresh_offset = 10;
inline constexpr int8_t refresh_caller = page_caller + refresh_offset;  // the caller page's values changed
inline constexpr int8_t assign_keys = 20;                               // start-up: bind the personality's sysop keys
inline constexpr int8_t custom_key = 21;                                // an application hotkey was pressed
}  // namespace personality_code

// What DoorControl::error records about the last door operation that failed.
namespace door_error {
inline constexpr int16_t none = 0;
inline constexpr int16_t no_memory = 1;
inline constexpr int16_t no_terminal_control = 2;  // the caller's terminal has neither ANSI nor AVATAR
inline constexpr int16_t bad_parameter = 3;
}  // namespace door_error

// Bits of DoorControl::option_flags.
namespace door_option {
inline constexpr uint16_t no_carrier_check = 0x0002;
inline constexpr uint16_t no_time_limit = 0x0004;
inline constexpr uint16_t preset_bps_always = 0x0008;
inline constexpr uint16_t locked_rate = 0x0010;
inline constexpr uint16_t no_local_input = 0x0020;
}  // namespace door_option

struct DoorControl {
    // Session clock
    int32_t last_activity;

    // Serial link settings
    uint32_t bps;
    uint16_t port_address;
    uint8_t port_irq;
    SerialMethod serial_method;
    int16_t receive_buffer_size;
    int16_t transmit_buffer_size;
    uint8_t fifo_trigger_size;
    uint8_t no_fifo;
    uint8_t no_fossil;
    uint8_t port;

    // System information
    char system_name[40];
    char sysop_name[40];
    uint32_t system_calls;
    char last_caller[36];
    char timelog_start_date[9];
    uint16_t timelog_counts[31];

    // Caller information
    char user_name[36];
    char user_location[26];
    char user_password[16];
    char user_data_phone[16];
    char user_home_phone[16];
    char user_last_time[6];
    char user_last_date[9];
    uint8_t user_attribute;
    uint8_t user_flags[4];
    uint32_t user_credit;
    uint32_t user_pending;
    uint16_t user_messages_posted;
    uint32_t user_last_read;
    int16_t user_security;
    uint32_t user_calls;
    uint32_t user_uploads;
    uint32_t user_downloads;
    uint32_t user_upload_kb;
    uint32_t user_download_kb;
    uint32_t user_today_kb;
    int16_t user_minutes_today;
    int16_t user_screen_length;
    uint8_t user_pwd_change;
    uint8_t user_attribute2;
    uint16_t user_group;
    uint8_t event_status;
    char event_start_time[6];
    uint8_t event_bytes[3];
    char event_last_date[9];
    uint8_t mail_entered[2];
    char login_time[6];
    char login_date[9];
    int16_t time_left;
    uint8_t exitinfo_1b5[8];
    int16_t user_record;
    uint16_t exitinfo_1bf;
    uint16_t page_count;
    uint16_t exitinfo_1c3;
    char exitinfo_1c5[6];
    char exitinfo_1cb[16];
    uint8_t wants_chat;
    uint8_t ansi;
    uint16_t exitinfo_ext_word;
    char exitinfo_list[50][9];
    uint8_t exitinfo_list_count;
    char user_alias[36];
    char user_comment[81];
    char user_first_date[9];
    uint8_t exitinfo_flags_block[200];
    char user_birth_date[9];
    char user_subscription_date[9];
    uint8_t user_screen_width;
    uint8_t exitinfo_ext_b1;
    uint8_t exitinfo_ext_b2;
    char exitinfo_ext_name[36];
    uint8_t error_free_connection;
    uint8_t sysop_next;
    uint8_t exitinfo_ext_b3;
    char exitinfo_texts[5][41];
    uint8_t exitinfo_ext_b4[3];
    char page_reason[78];
    char chain_line4[12];
    // The 15 bytes from sf_line22 to exitinfo_spare2 are also the block the large EXITINFO record carries
    // at its offset 0x4AA, in this order (the two words little-endian).
    uint16_t sf_line22;
    uint16_t sf_line23;
    uint8_t exitinfo_spare4[4];
    char chain_sex;
    uint32_t exitinfo_18a;
    uint8_t exitinfo_spare2[2];
    uint8_t avatar;
    char exitinfo_large_text[51];
    char exitinfo_large_lines[3][51];
    uint32_t exitinfo_large_270;
    uint32_t exitinfo_large_521;
    char exitinfo_large_8d8[9];
    uint16_t exitinfo_large_8e1;
    uint8_t rip;

    // Session state
    InfoType info_type;
    uint8_t extended_info;
    int16_t node_number;
    uint8_t always_clear;
    uint8_t chat_active;
    int16_t error;
    uint8_t last_key_source;
    uint8_t user_keyboard_on;
    uint8_t status_redraw;
    int16_t current_attrib;

    // Colour-code settings
    char attrib_char;
    char colour_delimiter;
    char colour_names[12][33];

    // Options and limits
    uint8_t clear_local_screen;
    uint8_t rip_keep_window;
    uint16_t option_flags;
    uint8_t errorlevel_custom;
    uint8_t critical_errorlevel;
    uint8_t errorlevel_carrier;
    uint8_t errorlevel_hangup;
    uint8_t errorlevel_time;
    uint8_t errorlevel_inactivity;
    uint8_t errorlevel_drop_to_bbs;
    uint8_t full_colour;
    int16_t key_buffer_size;
    int16_t inactivity_timeout;
    int16_t inactivity_warning;
    uint8_t status_enabled;
    uint8_t swapping_disable;
    uint8_t swapping_no_ems;
    char swapping_dir[80];

    // Hooks of the application; empty = not called
    DoorHook before_exit_hook;
    DoorHook before_chat_hook;
    DoorHook after_chat_hook;
    DoorHook before_shell_hook;
    DoorHook after_shell_hook;
    DoorTextHook text_display_hook;
    DoorHook kernel_hook;
    DoorKeyHook local_key_hook;
    DoorEventHook event_hook;

    // Sysop keys (BIOS key codes: scan code high, character low)
    uint16_t key_chat;
    uint16_t key_shell;
    uint16_t key_drop_to_bbs;
    uint16_t key_hangup;
    uint16_t key_keyboard_off;
    uint16_t key_less_time;
    uint16_t key_lockout;
    uint16_t key_more_time;
    uint16_t key_status_page[personality_code::no_status_line + 1];
    uint16_t key_sysop_next;
    int8_t custom_key_count;
    uint16_t custom_keys[16];
    uint16_t last_custom_key;
    DoorHook custom_key_handlers[16];

    // Texts the runtime sends or draws; they point at texts that live for the whole run
    const char* text_chat_end;
    const char* text_shell_back;
    const char* text_chat_start;
    const char* text_shell_wait;
    const char* text_terminating_call;
    const char* text_help_line;
    const char* text_inactivity_drop;
    const char* text_inactivity_warning;
    const char* text_status_keyboard;
    const char* text_time_up;
    const char* text_status_row1;
    const char* text_status_caller;
    const char* text_status_row2;
    const char* text_status_sysop_next;
    const char* text_status_minutes;
    const char* text_time_warning;
    const char* text_status_want_chat;

    // Chat colours and status line
    uint8_t chat_sysop_colour;
    uint8_t chat_user_colour;
    DoorPersonality status_personality;
};

// The one session record, zero at program start. The public record a door reads and writes as a
// variable, so it stays one; every other module keeps its state behind an accessor.
extern DoorControl door_control;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the public record
