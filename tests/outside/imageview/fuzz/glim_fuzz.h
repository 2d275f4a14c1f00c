// The image readers' fuzz target and its seeds: the first byte of an input
// chooses the TIFF (even) or the PCX (odd) reader, the rest is the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimfuzz {
using Seed = std::vector<uint8_t>;
std::vector<Seed> seeds();
}  // namespace glimfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
