// Fuzz target: any bytes as CHAIN.TXT, read and written back.
#include "fuzz/dropfile_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return dropfile_fuzz::run_dropfile(data, size, "CHAIN.TXT");
}
