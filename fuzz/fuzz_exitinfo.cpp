// Fuzz target: any bytes as EXITINFO.BBS beside a drop file, read and written back in place.
#include "fuzz/dropfile_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return dropfile_fuzz::run_exitinfo(data, size);
}
