// One look at a descriptor, shared by the line chooser's question (what is this handle?), the test for
// the console's own terminal and the opening of the line, which used to ask the system each in turn.
#include "platform/posix/link_handle.hpp"

#include <unistd.h>

namespace linux_platform {

platform::HandleFacts facts_of(const struct stat& info) {
    platform::HandleFacts facts;
    facts.type = uint32_t(info.st_mode & S_IFMT);
    facts.device = uint64_t(info.st_dev);
    facts.object = uint64_t(info.st_ino);
    facts.special = uint64_t(info.st_rdev);
    if (S_ISSOCK(info.st_mode))
        facts.kind = platform::HandleKind::socket;
    else if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))
        facts.kind = platform::HandleKind::stream;
    else
        facts.kind = platform::HandleKind::other;
    return facts;
}

platform::HandleFacts facts_of_descriptor(int descriptor) {
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) return {};
    return facts_of(info);
}

DescriptorType descriptor_type(const platform::HandleFacts& facts) {
    switch (facts.kind) {
        case platform::HandleKind::socket:
            return DescriptorType::socket;
        case platform::HandleKind::tty:
            return DescriptorType::tty;
        default:
            // A character device that is no terminal (/dev/null, say) is a plain stream.
            return facts.type == S_IFIFO ? DescriptorType::pipe : DescriptorType::other;
    }
}

bool same_object(const platform::HandleFacts& first, const platform::HandleFacts& second) {
    if (first.type == 0 || second.type == 0) return false;
    if (first.type == S_IFCHR && second.type == S_IFCHR) return first.special == second.special;
    return first.device == second.device && first.object == second.object;
}

}  // namespace linux_platform

namespace platform {

HandleFacts link_examine_handle(int descriptor) {
    HandleFacts facts = linux_platform::facts_of_descriptor(descriptor);
    // Only a character device can be a terminal, and only it costs the further question.
    if (facts.type == S_IFCHR && ::isatty(descriptor)) facts.kind = HandleKind::tty;
    return facts;
}

}  // namespace platform
