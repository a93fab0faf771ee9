// The sysop's shell: the session suspended around a program run, and brought back as it was.
//
// Each Linux process has its own memory, so nothing of the door is swapped out around the program: it
// is started and waited for. The swap settings in DoorControl (swapping_disable, swapping_no_ems,
// swapping_dir) are kept for doors that set them and have no effect.
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "door/base/door_control.hpp"
#include "door/base/session_state.hpp"
#include "door/base/upcalls.hpp"
#include "door/console/console.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/session_services.hpp"
#include "door/serial/serial.hpp"
#include "door/spawn/spawn.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "platform/video.hpp"

namespace {

constexpr int screen_buffer_bytes = platform::video_page_bytes;
constexpr int16_t drain_ticks = 192;  // about ten seconds for what the caller has not received yet
constexpr uint8_t shell_attribute = 0x07;

}  // namespace

int16_t spawn_shell(const char* path, char* const* argv, char* const* envp) {
    upcall_start_if_needed();

    std::unique_ptr<uint8_t[]> screen(new (std::nothrow) uint8_t[screen_buffer_bytes]);
    if (screen == nullptr) {
        errno = ENOMEM;
        return -1;
    }

    // The local screen as it is, then a plain screen for the program.
    console_save();
    console_window(1, 1, platform::video_columns, platform::video_rows);
    console_gettext(1, 1, platform::video_columns, platform::video_rows, screen.get());
    console_set_attrib(shell_attribute);
    if (door_control.clear_local_screen)
        console_clrscr();
    else
        console_gotoxy(1, 1);

    const std::string directory = platform::process_current_directory();
    const int32_t started = platform::clock_seconds();

    // Closing the line for the program never hangs up the caller: the driver keeps DTR up and leaves a
    // socket open with its telnet state.
    serial_drain(drain_ticks);
    serial_close();

    const int16_t result = spawn_exec(path, argv, envp);
    const int error_number = errno;

    serial_open();

    // The time in the program is not the caller's: the next minute to charge moves on by as much, and
    // the inactivity clock starts again.
    const int32_t now = platform::clock_seconds();
    const int64_t elapsed = int64_t(now) - started;
    if (elapsed > 0) pass_state().next_minute = int32_t(int64_t(pass_state().next_minute) + elapsed);
    door_control.last_activity = now;

    console_puttext(1, 1, platform::video_columns, platform::video_rows, screen.get());
    console_restore();
    // Keys the caller typed meanwhile were meant for no one: the queue and the line's input are emptied.
    door_clear_keybuffer();

    if (!directory.empty()) platform::process_change_directory(directory);

    errno = error_number;
    return result;
}
