// Screens held for a slow caller: which of them are display alone, read over their wire bytes.
#include "platform/shared/held_screens.hpp"

#include <algorithm>

#include "platform/shared/control_bytes.hpp"

namespace platform {
namespace {

constexpr uint8_t iac = 0xFF;
constexpr uint8_t avatar_lead = 0x16;    // ^V: an AVATAR command follows
constexpr uint8_t avatar_repeat = 0x19;  // ^Y: a character and how many times
constexpr uint8_t nul = 0x00;

// AVATAR commands after ^V that are display alone, with the count of parameter bytes each takes.
enum class AvatarKind : uint8_t { not_display, colour, blink, move, place };
struct AvatarCommand {
    AvatarKind kind;
    uint8_t parameters;
};
AvatarCommand avatar_command(uint8_t command) {
    switch (command) {
        case 0x01:  // set the attribute
            return {AvatarKind::colour, 1};
        case 0x02:  // blink on
            return {AvatarKind::blink, 0};
        case 0x03:  // up, down, left, right, clear to end of line
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
            return {AvatarKind::move, 0};
        case 0x08:  // row and column
            return {AvatarKind::place, 2};
        default:
            return {AvatarKind::not_display, 0};
    }
}

// A control sequence's final byte that only colours, places or moves the cursor, or erases.
bool display_final(uint8_t final) {
    switch (final) {
        case 'm':
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'J':
        case 'K':
            return true;
        default:
            return false;
    }
}

// The longest control sequence read; one longer is no display the door sends.
constexpr size_t longest_sequence = 64;

enum class Stage : uint8_t { ground, escape, csi, avatar_command, avatar_parameters, repeat_character, repeat_count };

// Walks wire bytes one at a time, data byte by data byte under the telnet layer. `display` turns false
// at the first byte that is not display alone; `remains` collects the colour codes since the last full
// reset, as the wire bytes they came in.
class DisplayScanner {
  public:
    explicit DisplayScanner(bool telnet_stream) : telnet(telnet_stream) {}

    void scan(std::span<const uint8_t> wire) {
        bytes = wire;
        for (position = 0; position < wire.size() && display; ++position) {
            const uint8_t byte = wire[position];
            if (telnet && after_iac) {
                after_iac = false;
                if (byte != iac) {
                    display = false;  // a telnet command, not the caller's data
                    return;
                }
                data(byte);
                continue;
            }
            if (telnet && byte == iac) {
                after_iac = true;
                continue;
            }
            data(byte);
        }
    }

    bool complete() const { return display && stage == Stage::ground && !after_iac; }
    std::vector<uint8_t>& colour_codes() { return remains; }

  private:
    void data(uint8_t byte) {
        switch (stage) {
            case Stage::ground:
                ground(byte);
                return;
            case Stage::escape:
                if (byte != '[') {
                    display = false;
                    return;
                }
                stage = Stage::csi;
                parameters_seen = 0;
                reset_so_far = true;
                return;
            case Stage::csi:
                control_sequence(byte);
                return;
            case Stage::avatar_command: {
                const AvatarCommand command = avatar_command(byte);
                if (command.kind == AvatarKind::not_display) {
                    display = false;
                    return;
                }
                avatar = command.kind;
                parameters_left = command.parameters;
                stage = Stage::avatar_parameters;
                if (parameters_left == 0) end_avatar_command();
                return;
            }
            case Stage::avatar_parameters:
                if (--parameters_left == 0) end_avatar_command();
                return;
            case Stage::repeat_character:
                // A control character repeated is no plain text.
                if (byte < 0x20) display = false;
                stage = Stage::repeat_count;
                return;
            case Stage::repeat_count:
                stage = Stage::ground;
                return;
        }
    }

    void ground(uint8_t byte) {
        token_start = position_of_data_start();
        switch (byte) {
            case control_byte::escape:
                stage = Stage::escape;
                return;
            case avatar_lead:
                stage = Stage::avatar_command;
                return;
            case avatar_repeat:
                stage = Stage::repeat_character;
                return;
            case control_byte::carriage_return:
            case control_byte::line_feed:
            case control_byte::backspace:
            case control_byte::form_feed:
            case nul:
                return;
            default:
                if (byte < 0x20) display = false;  // a bell, a tab, a shift of character set...
                return;
        }
    }

    void control_sequence(uint8_t byte) {
        if (++parameters_seen > longest_sequence) {
            display = false;
            return;
        }
        if (byte >= 0x30 && byte <= 0x3F) {
            // A private marker ('<', '=', '>' or '?') sets modes or asks for reports.
            if (parameters_seen == 1 && byte >= 0x3C) display = false;
            // Everything up to the first ';' zero (or nothing): the sequence starts with a full reset.
            if (byte == ';') first_parameter_done = true;
            if (!first_parameter_done && byte != '0') reset_so_far = false;
            return;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            stage = Stage::ground;
            first_parameter_done = false;
            if (!display_final(byte)) {
                display = false;
                return;
            }
            if (byte == 'm') keep_colour_code(reset_so_far);
            return;
        }
        display = false;  // an intermediate byte, or a control inside the sequence
    }

    void end_avatar_command() {
        stage = Stage::ground;
        if (avatar == AvatarKind::colour) keep_colour_code(true);
        if (avatar == AvatarKind::blink) keep_colour_code(false);
    }

    // The colour code that ends at this byte: a full one (a reset, or AVATAR's whole attribute) makes
    // every earlier one pointless.
    void keep_colour_code(bool full) {
        if (full) remains.clear();
        remains.insert(remains.end(), bytes.begin() + std::ptrdiff_t(token_start),
                       bytes.begin() + std::ptrdiff_t(position + 1));
    }

    // Where the data byte at `position` began on the wire: a doubled 0xFF began one byte earlier.
    size_t position_of_data_start() const { return telnet && bytes[position] == iac ? position - 1 : position; }

    bool telnet;
    bool display = true;
    bool after_iac = false;
    Stage stage = Stage::ground;
    AvatarKind avatar = AvatarKind::not_display;
    uint8_t parameters_left = 0;
    size_t parameters_seen = 0;
    bool reset_so_far = true;
    bool first_parameter_done = false;
    std::span<const uint8_t> bytes;
    size_t position = 0;
    size_t token_start = 0;
    std::vector<uint8_t> remains;
};

}  // namespace

std::optional<std::vector<uint8_t>> superseded_screen_remains(std::span<const uint8_t> screen, bool telnet) {
    DisplayScanner scanner(telnet);
    scanner.scan(screen);
    if (!scanner.complete()) return std::nullopt;
    return std::move(scanner.colour_codes());
}

bool display_ends_complete(std::span<const uint8_t> tail, bool telnet) {
    if (tail.size() > display_tail_bytes) tail = tail.subspan(tail.size() - display_tail_bytes);
    // Read from the first byte that may start a sequence; what comes before it is plain text or the
    // end of a sequence that began further back, which the bytes looked at cannot tell apart.
    const auto starts_sequence = [telnet](uint8_t byte) {
        return byte == control_byte::escape || byte == avatar_lead || byte == avatar_repeat || (telnet && byte == iac);
    };
    const auto first = std::find_if(tail.begin(), tail.end(), starts_sequence);
    DisplayScanner scanner(telnet);
    scanner.scan(tail.subspan(size_t(first - tail.begin())));
    return scanner.complete();
}

}  // namespace platform
