// The runtime's built-in texts, installed by the second stage of start-up.
#include "door/kernel/default_texts.hpp"

#include <string_view>

#include "door/base/door_control.hpp"
#include "platform/video.hpp"

namespace {

// Keeps the door's default wording in constant arrays and points the DoorControl text fields at
// them. The kernel and chat read those fields when they send a text, so an application changes the
// wording by storing another pointer after the install. The status rows have fixed widths, checked
// at compile time.
constexpr char shell_wait[] = "\n\rPlease wait a moment...\n\r";
constexpr char shell_back[] = "\n\r...Thanks for waiting\n\r\n\r";
constexpr char help_line[] = "  Alt: [C]hat [H]angup [L]ockout [J]Shell [K]eyboard-Off [D]rop to BBS          ";
constexpr char chat_start[] = "\n\rThe system operator has placed you in chat mode to talk with you:\n\r\n\r";
constexpr char chat_end[] = "\n\rChat mode ended.\n\r\n\r";
constexpr char inactivity_drop[] = "\n\rMaximum user inactivity time has elapsed, please call again.\n\r\n\r";
// Sent as it stands, without formatting: the 5 does not follow inactivity_warning, so a changed
// span needs a changed text.
constexpr char inactivity_warning[] =
    "\n\rWARNING: Inactivity timeout in 5 seconds, press a key now to remain online.\n\r\n\r";
// Takes exactly one int. The fixed part is 67 characters, so even "-32768" fits the 80-byte buffer
// in send_time_warning.
constexpr char time_warning[] = "\n\rWARNING: You only have %d minute(s) remaining for this session.\n\r\n\r";
constexpr char time_up[] = "\n\rSorry, you have used up of your time for this session.\n\r\n\r";
// The trailing blanks let a shorter count cover a longer one drawn at the same place: "9 mins   "
// is as long as "1440 mins".
constexpr char status_minutes[] = "%d mins   ";
constexpr char status_sysop_next[] = "[SN] ";
constexpr char status_keyboard[] = "[Keyboard]";
constexpr char status_want_chat[] = "[Want-Chat]";
// 69 blanks, "[Node:", 5 blanks.
constexpr char status_row1[] = "                                                                     [Node:     ";
constexpr char status_caller[] = "%s of %s at %u BPS";
constexpr char status_caller_no_location[] = "%s at %u BPS";
// "Security:        Time:", 47 blanks, "[F9]=Help ".
constexpr char status_row2[] = "Security:        Time:                                               [F9]=Help ";
constexpr char terminating_call[] = "Terminating Call";

// The two status rows and the help line are laid out by column: their widths are part of the screen.
static_assert(sizeof help_line - 1 == platform::video_columns);
static_assert(sizeof status_row1 - 1 == platform::video_columns);
static_assert(std::string_view(status_row1).find("[Node:") == 69);
// One short of the full row: 22 + 47 + 10 = 79 characters.
static_assert(sizeof status_row2 - 1 == platform::video_columns - 1);
static_assert(std::string_view(status_row2).find("Time:") == 17);
static_assert(std::string_view(status_row2).find("[F9]=Help ") == 69);

}  // namespace

// The same address that goes into text_status_caller, so comparing pointers tells whether the
// default is still in place.
const char* const default_status_caller = status_caller;
const char* const default_status_caller_no_location = status_caller_no_location;

// Only addresses are stored, and any text set earlier is replaced.
void install_default_texts() {
    DoorControl& dc = door_control;
    dc.text_shell_wait = shell_wait;
    dc.text_shell_back = shell_back;
    dc.text_help_line = help_line;
    dc.text_chat_start = chat_start;
    dc.text_chat_end = chat_end;
    dc.text_inactivity_drop = inactivity_drop;
    dc.text_inactivity_warning = inactivity_warning;
    dc.text_time_warning = time_warning;
    dc.text_time_up = time_up;
    dc.text_status_minutes = status_minutes;
    dc.text_status_sysop_next = status_sysop_next;
    dc.text_status_keyboard = status_keyboard;
    dc.text_status_want_chat = status_want_chat;
    dc.text_status_row1 = status_row1;
    dc.text_status_caller = status_caller;
    dc.text_status_row2 = status_row2;
    dc.text_terminating_call = terminating_call;
}
