// The picture of the wall: six rows of CP437 line and block graphics, repeated down the screen.
#include "app/wall.hpp"

namespace {

// Dots 0xFA and 0xF9, lines 0xC4 and 0xB3, corner 0xBF, shades 0xB0 and 0xB1; runs of blanks matter
// and no row is padded to the screen width.
constexpr std::string_view pattern_1 =
    "\xFA  \xC4-\xFA\xC4-\xF9 \xC4\xC4\xF9\xFA\xF9\xC4\xBF\xF9\xC4- --\xC4\xC4\xC4\xFA\xFA\xC4- \xC4\xBF \xC4\xC4- "
    "\xC4-\xF9\xC4- \xFA\xC4--\xBF\xF9\xC4- --\xC4\xC4\xC4\xFA\xFA\xC4- \xC4\xBF \xC4\xC4- \xC4-\xF9\xC4- \xFA\xC4-";
constexpr std::string_view pattern_2 =
    ". \xB0    .   \xB1    \xB3\xB0        \xB0    \xB0|  \xB0  \xF9      \xB0  \xB3\xB0        \xB0    \xB0|  "
    "\xB0  \xF9      \xB0";
constexpr std::string_view pattern_3 =
    "\xB3    \xFA       \xB0  |   \xB0  .      \xB0 \xFA      \xB0   \xFA    |   \xB0  .      \xB0 \xFA      "
    "\xB0   \xFA";
constexpr std::string_view pattern_4 =
    "\xF9-\xC4- \xC4--\xBF.\xC4--\xC4\xC4\xC4.-\xC4- \xC4-\xC4\xBF\xC4--\xC4 \xC4-\xF9 \xC4- \xC4\xC4-\xBF\xC4--."
    "\xC4-\xC4.-\xC4- \xC4-\xC4\xBF\xC4--\xC4 \xC4-\xF9 \xC4- \xC4\xC4-\xBF\xC4--.\xC4-";
constexpr std::string_view pattern_5 =
    "      \xB0 |  \xB0    \xFA  \xB0  \xB1 |     \xF9     \xB1   \xB3 \xB0   \xB0 \xFA  \xB0  \xB1 |     \xF9     "
    "\xB1   \xB3 \xB0   \xB0";
constexpr std::string_view pattern_6 =
    "   \xFA    \xB3   \xB0          \xB0| \xB0           \xB0 |              \xB0| \xB0           \xB0 |";

static_assert(pattern_1.size() == 79);
static_assert(pattern_2.size() == 78);
static_assert(pattern_3.size() == 76);
static_assert(pattern_4.size() == 79);
static_assert(pattern_5.size() == 79);
static_assert(pattern_6.size() == 73);

}  // namespace

const std::array<std::string_view, wall_art_pattern_count> wall_art_patterns = {
    pattern_1, pattern_2, pattern_3, pattern_4, pattern_5, pattern_6,
};
