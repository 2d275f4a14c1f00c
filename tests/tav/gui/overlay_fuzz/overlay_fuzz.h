// The overlay reader's fuzz target (overlay_fuzz.cpp) as the suite calls it,
// and its seed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace overlayfuzz {

using Seed = std::vector<uint8_t>;

// Good objects: one PNG, BMP and TIFF picture each, and ZIP archives of them.
std::vector<Seed> seeds();

}  // namespace overlayfuzz
