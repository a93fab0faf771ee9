// The link front: the caller's line through the system driver or the internal UART driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/link.hpp"

struct SerialState {
    uint32_t preset_bps = 1;     // 1 = none
    uint8_t preset_port = 0xFF;  // 0xFF = none
    // The kind of line serial_choose_line attached the caller to (none in a local session).
    platform::LineKind serial_line_kind = platform::LineKind::none;
    // True from a successful open by either method until the close. serial_close uses it so that a
    // line opened at a preset speed in a session whose drop file said bps 0 is still closed.
    bool link_opened = false;
};

// The program's one record of the link front.
SerialState& serial_state();

void serial_open();
void serial_close();
int serial_carrier();
void serial_set_dtr(uint8_t raise);
bool serial_rx_waiting();
bool serial_tx_waiting();
uint8_t serial_get_byte();
// Moves up to `size` received bytes into `buffer` without waiting; the count moved.
[[nodiscard]] uint16_t serial_get_block(uint8_t* buffer, uint16_t size);
void serial_send_byte(uint8_t b);
void serial_send_block(const uint8_t* data, int16_t length);
// The caller's screen is about to be cleared: a screen still held whole for a slow caller gives way to
// the new one (platform::link_screen_starts). The system driver's lines only: the internal method's
// ring sends every byte.
void serial_screen_starts();
void serial_purge_rx();
void serial_drain(int16_t ticks);

// The line's one way out, whatever the method: offers the bytes, and while the line has no room runs
// the kernel pass, asks whether to stop waiting (serial_stop_waiting_for_room) and gives the slice away
// until room, input, a signal or the kernel's next work. False when the rest was given up.
bool line_send_all(const uint8_t* data, size_t length);
// The line's one way in: the next byte from the caller, waiting the same way for input; 0 when the
// wait was given up (the line lost, a termination signal).
uint8_t line_take();

// What the output limits ask of whichever method runs the line: whether one is open, how long held
// output has stood still, throwing held output away (with the line counted as lost, or not), and one
// wait of at most `timeout_ms` for held output to leave.
bool serial_line_open();
uint32_t serial_output_stalled_ms();
void serial_discard_output(bool line_lost);
void serial_wait_output_drained(uint32_t timeout_ms);

// Waits after lowering DTR for the carrier to drop, at most `seconds` by the calendar clock; blocks on
// the line meanwhile. Returns when the carrier is gone or the time has passed.
void serial_wait_carrier_drop(int32_t seconds);

// The parameter byte of the rate table for a speed; 0 when the table does not hold it.
uint8_t serial_rate_parameter(uint32_t bps);

// The caller's line as the log names it ("local" when there is none), once serial_choose_line has run.
std::string serial_line_description();

// Attaches the caller's line from the command line and DOOR32.SYS before serial_open. A handle that
// is not open ends the program with a critical error naming it.
void serial_choose_line();
// Whether the line serial_choose_line chose is the door's own terminal, where the sysop's console would
// otherwise be drawn. The system is asked at the first call, not before.
bool serial_caller_on_console_terminal();

// Back to the program-start state: no presets, no line chosen or opened, none named, no output held.
void serial_reset();
void line_choice_reset();
