// The graphic-note decoder's fuzz entry (graphic_note_fuzz.cpp) as the suite
// calls it, and its seed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace notefuzz {

using Seed = std::vector<uint8_t>;

// One option byte in front of the record: its low bit asks for the header-only form.
inline constexpr size_t kHeader = 1;

// Good records: header-only, a shape, freehand drawings with pen-up moves.
std::vector<Seed> seeds();

}  // namespace notefuzz
