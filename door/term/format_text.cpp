// Checking the application's format texts against the arguments the runtime gives them.
#include "door/term/format_text.hpp"

#include <cstring>

#include "door/base/door_control.hpp"

namespace {

// Whether a conversion letter reads an argument of the kind supplied.
bool conversion_takes(char conversion, char supplied) {
    switch (conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
            return supplied == 'd' || supplied == 'u';
        case 's':
            return supplied == 's';
        default:
            return false;
    }
}

}  // namespace

bool format_text_fits(const char* text, std::string_view supplied) {
    if (text == nullptr) return true;
    size_t used = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at != '%') continue;
        ++at;
        if (*at == '%') continue;
        while (*at != '\0' && std::strchr("-+ #0", *at) != nullptr) ++at;
        while (*at >= '0' && *at <= '9') ++at;
        if (*at == '.') {
            ++at;
            while (*at >= '0' && *at <= '9') ++at;
        }
        // A '$' after digits (an argument position), '*', a length modifier or any other letter ends
        // up here as a conversion that takes none of the supplied arguments.
        if (*at == '\0' || used >= supplied.size() || !conversion_takes(*at, supplied[used])) return false;
        ++used;
    }
    return true;
}

bool format_text_usable(const char* text, std::string_view supplied) {
    if (format_text_fits(text, supplied)) return true;
    // A text asking for an argument the call does not give is refused, never handed to the formatter.
    door_control.error = door_error::bad_parameter;
    return false;
}
