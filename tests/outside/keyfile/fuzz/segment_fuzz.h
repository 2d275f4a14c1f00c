// The segment fuzz target's entry (segment_fuzz.cpp) as the suite calls it:
// its seed inputs, made from the good segment it builds once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace segfuzz {

using Seed = std::vector<uint8_t>;

// One input per choice of byte 0 that gives back the good segment's answers.
std::vector<Seed> seeds();

}  // namespace segfuzz
