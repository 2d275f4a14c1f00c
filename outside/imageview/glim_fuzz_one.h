// One input of the readers' fuzz target, shared with the seed-replay test:
// the first byte chooses the TIFF or the PCX reader, the rest is the file.
#pragma once

#include <cstdint>
#include <span>

namespace ostrell::imageview {
void fuzzOne(std::span<const uint8_t> input);
}
