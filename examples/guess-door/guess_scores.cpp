// The shared high-score table: its file format, and its changes under the lock the nodes share.
#include <charconv>
#include <chrono>
#include <thread>

#include "door/door.hpp"
#include "guess_door.hpp"

namespace guess_door {

namespace {

// How long a node waits for another node's change of the table: a change takes a moment, so a lock
// held for longer belongs to a node that is stuck, and the caller is not kept waiting for it.
constexpr int lock_tries = 20;
constexpr int32_t lock_retry_ms = 100;

// Runs `change` on the table with the lock held; the file is replaced in one step.
// In a session the wait keeps it alive (door_sleep); the sysop's --reset-scores runs before any
// session and waits plainly.
template <typename Change>
bool change_table(Change change, bool in_session, std::string& reason) {
    DoorLock lock;
    for (int attempt = 0; attempt < lock_tries; ++attempt) {
        lock = door_lock_take(scores_lock, std::to_string(door_control.node_number));
        if (lock.outcome != DoorLockOutcome::held) break;
        if (in_session)
            door_sleep(lock_retry_ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(lock_retry_ms));
    }
    if (lock.outcome != DoorLockOutcome::taken) {
        reason = lock.outcome == DoorLockOutcome::held ? "node " + lock.holder + " holds the score table" : lock.reason;
        return false;
    }
    std::vector<Score> scores = parse_scores(door_file_read(scores_file).value_or(""));
    change(scores);
    const DoorFileWrite written = door_file_replace(scores_file, format_scores(scores));
    door_lock_release(lock.descriptor, scores_lock);
    if (!written) reason = written.reason;
    return bool(written);
}

}  // namespace

std::vector<Score> parse_scores(std::string_view text) {
    std::vector<Score> scores;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        Score score;
        const auto [after, error] = std::from_chars(line.data(), line.data() + line.size(), score.tries);
        if (error != std::errc() || after == line.data() + line.size() || *after != ' ') continue;
        if (score.tries < 1 || score.tries > tries_allowed) continue;
        score.name = std::string(after + 1, line.data() + line.size());
        if (score.name.empty()) continue;
        add_score(scores, std::move(score));
    }
    return scores;
}

std::string format_scores(const std::vector<Score>& scores) {
    std::string text;
    for (const Score& score : scores) text += std::to_string(score.tries) + " " + score.name + "\n";
    return text;
}

size_t add_score(std::vector<Score>& scores, Score score) {
    size_t place = 0;
    while (place < scores.size() && scores[place].tries <= score.tries) ++place;
    if (place >= table_size) return 0;
    scores.insert(scores.begin() + std::ptrdiff_t(place), std::move(score));
    if (scores.size() > table_size) scores.resize(table_size);
    return place + 1;
}

bool record_score(const Score& score, size_t& place, std::string& reason) {
    place = 0;
    return change_table([&](std::vector<Score>& scores) { place = add_score(scores, score); }, true, reason);
}

bool reset_scores(std::string& reason) {
    return change_table([](std::vector<Score>& scores) { scores.clear(); }, false, reason);
}

}  // namespace guess_door
