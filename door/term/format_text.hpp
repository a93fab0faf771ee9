// The texts an application gives the runtime that the runtime uses as printf formats: checked against
// the arguments each call supplies before any of them reaches the formatter.
#pragma once

#include <string_view>

// The arguments one call supplies, in order: 'd' an int, 'u' an unsigned int, 's' a text.
inline constexpr std::string_view time_warning_arguments = "d";     // text_time_warning: minutes left
inline constexpr std::string_view status_minutes_arguments = "d";   // text_status_minutes: minutes left
inline constexpr std::string_view status_caller_arguments = "ssu";  // text_status_caller: name, location, speed

// Whether `text`, read as a printf format, asks for no argument beyond those supplied and each of the
// type supplied. Flags, a width and a precision given as digits, and %% are accepted; a width or
// precision taken from the arguments ('*'), argument positions, length modifiers, floating-point
// conversions and %n are not.
bool format_text_fits(const char* text, std::string_view supplied);

// The check at a use: a text that does not fit is refused (door_control.error is set to 3, the bad
// parameter) and must not be formatted.
bool format_text_usable(const char* text, std::string_view supplied);
