// The door's lines in the system log: one line each, named by the node they come from.
#include "door/base/session_log.hpp"

#include <cstdarg>
#include <cstdio>

#include "door/base/door_control.hpp"
#include "platform/process.hpp"

namespace {

// A line longer than this is cut: the system log keeps lines short, and nothing the runtime or a door
// logs needs more.
constexpr size_t longest_line = 512;

void log_with_node(bool standard_error_fallback, const char* format, va_list arguments) {
    char text[longest_line];
    int prefix = std::snprintf(text, sizeof text, "node %d: ", int(door_control.node_number));
    if (prefix < 0) prefix = 0;
    const int body = std::vsnprintf(text + prefix, sizeof text - size_t(prefix), format, arguments);
    if (body < 0) return;
    platform::process_log(text, standard_error_fallback);
}

void log_shown(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_shown(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    log_with_node(false, format, arguments);
    va_end(arguments);
}

}  // namespace

void door_log_shown_text(const char* text) { log_shown("%s", text); }

void door_log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    log_with_node(true, format, arguments);
    va_end(arguments);
}
