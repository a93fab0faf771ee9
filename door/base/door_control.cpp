// The one session record that the application and every part of the runtime share.
#include "door/base/door_control.hpp"

// Zero-filled at program start, like every object of static storage; start-up fills it in layers.
DoorControl door_control;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the public record
