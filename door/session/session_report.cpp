// A failure told to everyone who must know: the caller, the sysop's console and the system log.
#include "door/base/session_log.hpp"
#include "door/session/session.hpp"
#include "door/term/term.hpp"
#include "platform/video.hpp"

void door_report(const char* text) {
    if (text == nullptr) return;
    door_log("%s", text);
    // Below the text the caller last saw, in the colour of a warning.
    door_set_cursor(23, 1);
    door_printf("`bright red on black`%s\r\n", text);
    // The console is otherwise drawn only when the door waits, and the end of a session may clear it
    // before that; the sysop sees the text now.
    platform::video_flush();
}
