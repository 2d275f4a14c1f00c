// A bounded, repeatable run of the overlay reader's fuzz target
// (overlay_fuzz/overlay_fuzz.cpp) inside the suite: every seed as it is, then
// mutated (bytes flipped, cut short, a stretch zeroed, a 32-bit value made
// huge, another seed appended). The target aborts on a picture whose size
// disagrees with its pixels; under the sanitizer build any read outside a
// buffer or leak fails the test. The open-ended run is overlay_fuzz/run_fuzz.sh.
#include <gtest/gtest.h>

#include <random>

#include "tests/tav/gui/overlay_fuzz/overlay_fuzz.h"

namespace {

using overlayfuzz::Seed;

Seed mutate(const Seed& seed, const Seed& other, int round, std::mt19937& random) {
  Seed m = seed;
  if (m.empty()) return m;
  auto any = [&] { return random() % m.size(); };
  switch (round % 5) {
    case 0:
      for (int i = 0; i < 4; ++i) m[any()] ^= static_cast<uint8_t>(1 + random() % 255);
      break;
    case 1: m.resize(any()); break;
    case 2:
      for (size_t i = any(), n = 0; i < m.size() && n < 16; ++i, ++n) m[i] = 0;
      break;
    case 3: {
      const size_t at = any();
      for (size_t i = at; i < m.size() && i < at + 4; ++i) m[i] = 0xFF;
      break;
    }
    default: m.insert(m.begin() + static_cast<long>(any()), other.begin(), other.end()); break;
  }
  return m;
}

TEST(OverlayFuzz, SeedsAndTheirMutationsAreReadOrRefusedCleanly) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  const std::vector<Seed> seeds = overlayfuzz::seeds();
  ASSERT_EQ(seeds.size(), 5u);
  std::mt19937 random(17);
  for (size_t s = 0; s < seeds.size(); ++s) {
    ASSERT_FALSE(seeds[s].empty()) << s;
    LLVMFuzzerTestOneInput(seeds[s].data(), seeds[s].size());
    for (int round = 0; round < 400; ++round) {
      const Seed m = mutate(seeds[s], seeds[(s + 1) % seeds.size()], round, random);
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
}

}  // namespace
