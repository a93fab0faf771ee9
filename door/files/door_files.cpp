// The door operations' file service, over the machine's file services.
#include "door/files/door_files.hpp"

#include <utility>

#include "platform/files.hpp"

namespace {

// The `unavailable` case breaks out to the final return, which also catches a value outside the
// enumerators, so an unknown outcome is never reported as a lock held or taken.
DoorLockOutcome outcome_of(platform::LockOutcome outcome) {
    switch (outcome) {
        case platform::LockOutcome::taken:
            return DoorLockOutcome::taken;
        case platform::LockOutcome::held:
            return DoorLockOutcome::held;
        case platform::LockOutcome::unavailable:
            break;
    }
    return DoorLockOutcome::unavailable;
}

}  // namespace

std::optional<std::string> door_file_read(const std::string& path) { return platform::files_read_regular(path); }

bool door_file_exists(const std::string& path) { return platform::files_entry_exists(path); }

bool door_file_create_empty(const std::string& path) { return platform::files_create_empty(path); }

DoorFileCreation door_file_create_new(const std::string& path) {
    switch (platform::files_create_new(path)) {
        case platform::CreateOutcome::made:
            return DoorFileCreation::made;
        case platform::CreateOutcome::already_there:
            return DoorFileCreation::already_there;
        case platform::CreateOutcome::failed:
            break;
    }
    return DoorFileCreation::failed;
}

DoorFileWrite door_file_replace(const std::string& path, std::string_view contents) {
    platform::FileWrite write = platform::files_replace(path, contents);
    // The reason is moved out because `write` is a local that ends here.
    return {write.written, std::move(write.reason)};
}

void door_file_discard_leftovers(const std::string& path) { platform::files_discard_leftovers(path); }

void door_file_discard_leftovers_each(const std::string* paths, int count) {
    platform::files_discard_leftovers_each(paths, count);
}

DoorLock door_lock_take(const std::string& path, std::string_view contents) {
    platform::LockAttempt attempt = platform::files_lock_take(path, contents);
    // The values fill DoorLock by position, so their order must follow its fields. `holder` and
    // `reason` are both strings: swapping them would still compile.
    return {outcome_of(attempt.outcome), attempt.descriptor, std::move(attempt.holder), std::move(attempt.reason)};
}

// DoorLock has no destructor, so dropping the result releases nothing: the taker has to pass back
// its descriptor and the same path.
void door_lock_release(int descriptor, const std::string& path) { platform::files_lock_release(descriptor, path); }
