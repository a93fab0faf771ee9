// The door program itself faces the network, so however it is linked it keeps its hardening: loaded at
// a random address (position-independent), its relocated data read-only before main (RELRO with
// immediate binding), and a stack that cannot run code. Read from the program's own ELF headers.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef SCRAWL_BINARY
#define SCRAWL_BINARY "scrawl"
#endif

namespace e2e {
namespace {

struct Hardening {
    bool position_independent = false;
    bool relro = false;
    bool bind_now = false;
    bool stack_executable = true;  // no PT_GNU_STACK at all means an executable stack
    bool interpreter = false;
    int needed_libraries = 0;
};

template <typename T>
bool read_at(const std::vector<char>& image, uint64_t offset, T& value) {
    if (offset > image.size() || sizeof(T) > image.size() - offset) return false;
    std::memcpy(&value, image.data() + offset, sizeof(T));
    return true;
}

// Fails the test (and returns what it found so far) when the file is not a 64-bit ELF it can read.
Hardening read_hardening(const std::string& path) {
    Hardening found;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Elf64_Ehdr header{};
    if (!read_at(image, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF program";
        return found;
    }
    found.position_independent = header.e_type == ET_DYN;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!read_at(image, header.e_phoff + uint64_t(i) * header.e_phentsize, segment)) {
            ADD_FAILURE() << "program header " << i << " is cut short";
            return found;
        }
        if (segment.p_type == PT_GNU_RELRO) found.relro = true;
        if (segment.p_type == PT_INTERP) found.interpreter = true;
        if (segment.p_type == PT_GNU_STACK) found.stack_executable = (segment.p_flags & PF_X) != 0;
        if (segment.p_type != PT_DYNAMIC) continue;
        for (uint64_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            if (!read_at(image, at, entry) || entry.d_tag == DT_NULL) break;
            if (entry.d_tag == DT_BIND_NOW) found.bind_now = true;
            if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) found.bind_now = true;
            if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0) found.bind_now = true;
            if (entry.d_tag == DT_NEEDED) ++found.needed_libraries;
        }
    }
    return found;
}

TEST(E2eDoorBinary, KeepsItsHardeningHoweverItIsLinked) {
    const Hardening door = read_hardening(SCRAWL_BINARY);
    EXPECT_TRUE(door.position_independent) << "not loaded at a random address";
    EXPECT_TRUE(door.relro) << "relocated data stays writable";
    EXPECT_TRUE(door.bind_now) << "lazy binding keeps the table of function addresses writable";
    EXPECT_FALSE(door.stack_executable);
    // A program without a loader must need no shared library: it would start without them.
    if (!door.interpreter) {
        EXPECT_EQ(door.needed_libraries, 0);
    }
}

}  // namespace
}  // namespace e2e
