// The door's lines in the system log: one line each, named by the node they come from.
#include <cstdarg>
#include <cstdio>

#include "door/base/door_control.hpp"
#include "platform/process.hpp"

void door_log(const char* format, ...) {
    // A line longer than this is cut: the system log keeps lines short, and nothing the runtime or a
    // door logs needs more.
    char text[512];
    int prefix = std::snprintf(text, sizeof text, "node %d: ", int(door_control.node_number));
    if (prefix < 0) prefix = 0;
    va_list arguments;
    va_start(arguments, format);
    int body = std::vsnprintf(text + prefix, sizeof text - size_t(prefix), format, arguments);
    va_end(arguments);
    if (body < 0) return;
    platform::process_log(text);
}
