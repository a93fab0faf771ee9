// The guessing door: the caller guesses a number from 1 to 100 and the fewest tries go on a high-score
// table all the nodes share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace guess_door {

inline constexpr const char* version = "1.0.0";
inline constexpr int lowest = 1;
inline constexpr int highest = 100;
inline constexpr int tries_allowed = 10;
inline constexpr size_t table_size = 10;

// The files, in the door's directory, which every node shares.
inline constexpr const char* scores_file = "guess.scores";
inline constexpr const char* scores_lock = "guess.lock";
inline constexpr const char* title_art = "guess.ans";

// The errorlevels the door ends with: above the runtime's own 1 to 5.
inline constexpr int16_t errorlevel_played = 10;
inline constexpr int16_t errorlevel_quit = 11;

// One line of the table: the tries it took and who.
struct Score {
    int tries = 0;
    std::string name;
    bool operator==(const Score&) const = default;
};

// The table as the file keeps it: one "TRIES NAME" line each, fewest tries first. Lines that are no
// score are passed over, so a damaged file costs its damaged lines only.
std::vector<Score> parse_scores(std::string_view text);
std::string format_scores(const std::vector<Score>& scores);
// Puts a score in its place (after the equal ones already there) and keeps the best table_size.
// Returns its place from 1, or 0 when it did not make the table.
size_t add_score(std::vector<Score>& scores, Score score);

// Adds the caller's score to the shared file under the lock the nodes share. False, with the reason,
// when the file could not be changed (the lock held too long, the directory refusing it).
bool record_score(const Score& score, size_t& place, std::string& reason);
// Empties the shared table under the same lock (the --reset-scores command).
bool reset_scores(std::string& reason);

}  // namespace guess_door

// Plays with the caller until they stop, the secret numbers taken from `next_secret`, and ends the
// session with errorlevel_played (or errorlevel_quit when they left before a game ended). Never returns.
[[noreturn]] void guess_door_main(int (*next_secret)());
