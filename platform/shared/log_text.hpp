// A log line made safe to write: what reaches the log from outside (a caller's name from a drop file,
// a path, a system's message) may hold control characters that would move or erase what a terminal
// shows of the log, or split one line into two.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `line` with every control character (0x00-0x1F and DEL) written as "\x" and two lower-case hex
// digits, so that the line stays one line and shows as written. Every other byte is kept.
std::string log_text_escaped(std::string_view line);

}  // namespace platform
