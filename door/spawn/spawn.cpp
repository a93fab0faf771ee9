// The shell spawner. Running a child program is not built yet: every call fails with ENOSYS.
#include "door/spawn/spawn.hpp"

#include <cerrno>

int16_t spawn_shell(const char*, char* const*, char* const*) {
    errno = ENOSYS;
    return -1;
}
