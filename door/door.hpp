// The door operations: the public interface of the runtime that an application (a door) uses. Each
// module declares its own operations; this header only gathers them, and an application includes it
// alone.
#pragma once

#include "door/base/door_control.hpp"
#include "door/base/door_helpers.hpp"
#include "door/base/door_keys.hpp"
#include "door/base/door_program.hpp"
#include "door/base/errorlevels.hpp"
#include "door/base/session_log.hpp"
#include "door/files/door_files.hpp"
#include "door/kernel/session_services.hpp"
#include "door/session/session.hpp"
#include "door/term/term.hpp"

// A program built on these operations links in the top of the runtime, whose wiring installs what the
// layers below call up to (start-up, the kernel pass, the end) before the program's main runs: every
// file that includes this header refers to it.
extern const bool door_layers_wired;
[[gnu::used]] inline const bool* const door_layers_wired_reference = &door_layers_wired;
