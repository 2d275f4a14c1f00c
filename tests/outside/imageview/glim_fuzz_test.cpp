// A bounded, repeatable run of the image readers' fuzz target
// (fuzz/glim_fuzz.cpp) inside the suite, so that the target and its seeds
// cannot rot: every seed as it is, then mutated (bytes flipped, cut short, a
// stretch zeroed, a 16- or 32-bit field made huge or zero). Under the
// sanitizer build any read outside a buffer or a leak fails the test. The
// open-ended run with libFuzzer is fuzz/run_fuzz.sh.
#include <random>

#include <gtest/gtest.h>

#include "tests/outside/imageview/fuzz/glim_fuzz.h"

namespace {

using glimfuzz::Seed;

Seed mutate(const Seed& seed, int round, std::mt19937& random) {
  Seed m = seed;
  const size_t body = m.size() - 1;
  const auto anyByte = [&] { return 1 + random() % body; };
  switch (round % 5) {
    case 0:
      for (int i = 0; i < 4; ++i) m[anyByte()] ^= static_cast<uint8_t>(1 + random() % 255);
      break;
    case 1: m.resize(anyByte()); break;
    case 2:
      for (size_t i = anyByte(), n = 0; i < m.size() && n < 16; ++i, ++n) m[i] = 0;
      break;
    case 3:
      for (size_t i = anyByte(), n = 0; i < m.size() && n < 4; ++i, ++n) m[i] = 0xFF;
      break;
    default: {
      // A field near the start (the headers and the first directory) changed.
      const size_t at = 1 + random() % std::min<size_t>(body, 200);
      for (size_t i = at; i < m.size() && i < at + 2; ++i) m[i] = static_cast<uint8_t>(random());
    }
  }
  return m;
}

TEST(GlimFuzz, SeedsAndTheirMutationsFailCleanly) {
  const std::vector<Seed> seeds = glimfuzz::seeds();
  ASSERT_EQ(seeds.size(), 6u);
  std::mt19937 random(37);
  for (const Seed& seed : seeds) {
    ASSERT_GT(seed.size(), 100u);
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int round = 0; round < 400; ++round) {
      const Seed m = mutate(seed, round, random);
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
}

}  // namespace
