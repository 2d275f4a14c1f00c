// The line-data fuzz target's entry (line_fuzz.cpp) as the suite calls it,
// and its seed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace linefuzz {

using Seed = std::vector<uint8_t>;

// Bytes of the option header in front of the document data.
inline constexpr size_t kHeader = 36;

// Good documents of every record format and carriage control.
std::vector<Seed> seeds();

}  // namespace linefuzz
