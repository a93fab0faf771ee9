// The session services of the kernel a door calls: a kernel pass, the status line, chat, and emptying
// every stage of the way in.
#pragma once

#include <cstdint>

void door_kernel();
void door_set_statusline(int8_t page);
void door_chat();
void door_clear_keybuffer();
