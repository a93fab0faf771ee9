// Control characters of a log line written out as escapes.
#include "platform/shared/log_text.hpp"

#include <cstdint>

namespace platform {

std::string log_text_escaped(std::string_view line) {
    constexpr char hex_digits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(line.size());
    for (const char character : line) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
        // unsigned they are kept.
        const auto byte = uint8_t(character);
        if (byte >= 0x20 && byte != 0x7F) {
            escaped.push_back(character);
            continue;
        }
        escaped += "\\x";
        // High half first: a line feed, 0x0A, gives 0 then a, four characters in place of one.
        escaped.push_back(hex_digits[byte >> 4]);
        escaped.push_back(hex_digits[byte & 0x0F]);
    }
    return escaped;
}

}  // namespace platform
