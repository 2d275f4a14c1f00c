// A bounded, repeatable run of the graphic-note fuzz entry
// (fuzz/graphic_note_fuzz.cpp) inside the suite: every seed as it is, then
// mutated (bytes flipped, cut short, grown, the point count made huge or
// negative, the names filled without a terminator). The entry aborts when
// the codec disagrees with itself; under the sanitizer build a read outside
// the record fails the test. The open-ended run is fuzz/run_fuzz.sh.
#include <random>

#include <gtest/gtest.h>

#include "tests/tav/gui/fuzz/graphic_note_fuzz.h"

namespace {

using notefuzz::Seed;

Seed mutate(const Seed& seed, int round, std::mt19937& random) {
  Seed m = seed;
  const size_t body = m.size() - notefuzz::kHeader;
  auto any = [&] { return notefuzz::kHeader + random() % body; };
  auto setCount = [&](uint32_t v) {
    const size_t at = notefuzz::kHeader + 179;
    if (at + 4 <= m.size())
      for (int i = 0; i < 4; ++i) m[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  switch (round % 7) {
    case 0: m[0] ^= 1; break;  // the other form
    case 1:
      for (int i = 0; i < 6; ++i) m[any()] ^= static_cast<uint8_t>(1 + random() % 255);
      break;
    case 2: m.resize(any()); break;
    case 3: m.insert(m.end(), 1 + random() % 40, static_cast<uint8_t>(random())); break;
    case 4: setCount(static_cast<uint32_t>(random())); break;
    case 5: setCount(static_cast<uint32_t>((m.size() - notefuzz::kHeader - 183) / 8 + random() % 3)); break;
    default:
      for (size_t i = notefuzz::kHeader + 74; i < m.size() && i < notefuzz::kHeader + 179; ++i) m[i] = 'N';
      break;
  }
  return m;
}

TEST(GraphicNoteFuzz, SeedsAndTheirMutationsFailCleanly) {
  std::mt19937 random(35);
  for (const Seed& seed : notefuzz::seeds()) {
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int round = 0; round < 2000; ++round) {
      const Seed m = mutate(seed, round, random);
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
  LLVMFuzzerTestOneInput(nullptr, 0);
}

}  // namespace
