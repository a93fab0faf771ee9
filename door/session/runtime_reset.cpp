// One call that puts each module back to its program-start state. Each reset assigns its own module's
// state and reads no other module's, so their order carries no meaning; the session records come last,
// then the layers are wired as start-up wires them, so that a session a test starts by hand waits as a
// started one does.
#include "door/session/runtime_reset.hpp"

#include "door/base/command_line.hpp"
#include "door/base/door_control.hpp"
#include "door/base/pass_state.hpp"
#include "door/base/session_state.hpp"
#include "door/console/console.hpp"
#include "door/kernel/caller_input.hpp"
#include "door/kernel/hotkeys.hpp"
#include "door/kernel/kernel.hpp"
#include "door/kernel/status_line.hpp"
#include "door/serial/caller_charset.hpp"
#include "door/serial/internal_method.hpp"
#include "door/serial/multitasker.hpp"
#include "door/serial/serial.hpp"
#include "door/serial/uart.hpp"
#include "door/session/dropfile.hpp"
#include "door/session/exitinfo.hpp"
#include "door/session/layer_wiring.hpp"
#include "door/session/second_stage.hpp"
#include "door/session/startup.hpp"
#include "door/term/key_queue.hpp"
#include "door/term/output.hpp"

void door_runtime_reset() {
    kernel_reset();
    serial_reset();
    startup_reset();
    session_state_reset();
    pass_state_reset();
    exit_reset();
    session_events_reset();
    second_stage_reset();
    hotkeys_reset();
    chat_reset();
    status_line_reset();
    caller_input_reset();
    caller_charset_reset();
    line_choice_reset();
    internal_method_reset();
    uart_reset();
    multitasker_reset();
    dropfile_reset();
    exitinfo_reset();
    colour_printf_reset();
    key_queue_release();
    console::reset();
    door_command_line() = CommandLine{};
    door_control = DoorControl{};
    door_wire_layers();
}
