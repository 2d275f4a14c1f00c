// Fuzz target over the TIFF and PCX readers and the rendering of what they
// decode: whatever the bytes, every page is counted, decoded and drawn small
// without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "outside/imageview/glim_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrell::imageview::fuzzOne(std::span<const uint8_t>(data, size));
  return 0;
}
