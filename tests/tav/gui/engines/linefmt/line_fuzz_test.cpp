// A bounded, repeatable run of the line-data fuzz target (fuzz/line_fuzz.cpp)
// inside the suite, so that the target and its seeds cannot rot: every seed as
// it is, then mutated (option bytes changed, data bytes flipped, cut short, a
// stretch zeroed, a length prefix made huge). The target aborts on counts that
// disagree; under the sanitizer build any read outside a buffer or leak fails
// the test, and a hang runs into the test's time-out. The open-ended run with
// libFuzzer is fuzz/run_fuzz.sh.
#include <random>

#include <gtest/gtest.h>

#include "tests/tav/gui/engines/linefmt/fuzz/line_fuzz.h"

namespace {

using linefuzz::Seed;

Seed mutate(const Seed& seed, int round, std::mt19937& random) {
  Seed m = seed;
  const size_t body = m.size() - linefuzz::kHeader;
  auto anyData = [&] { return linefuzz::kHeader + random() % body; };
  switch (round % 6) {
    case 0:  // an option byte changed
      m[random() % linefuzz::kHeader] = static_cast<uint8_t>(random());
      break;
    case 1:  // data bytes flipped
      for (int i = 0; i < 4 && body > 0; ++i) m[anyData()] ^= static_cast<uint8_t>(1 + random() % 255);
      break;
    case 2:  // cut short
      if (body > 0) m.resize(anyData());
      break;
    case 3:  // a stretch zeroed
      if (body > 0)
        for (size_t i = anyData(), n = 0; i < m.size() && n < 16; ++i, ++n) m[i] = 0;
      break;
    case 4:  // control bytes sprinkled in
      for (int i = 0; i < 4 && body > 0; ++i) {
        static const uint8_t codes[] = {0x0C, 0x0E, 0x0F, 0x8B, 0x01, '+', '1', 0xFF, 0x00};
        m[anyData()] = codes[random() % std::size(codes)];
      }
      break;
    default:  // a two-byte length made huge, the data grown
      if (body > 1) {
        const size_t at = anyData() & ~size_t{1};
        if (at + 1 < m.size()) m[at] = m[at + 1] = 0xFF;
      }
      m.insert(m.end(), seed.begin() + linefuzz::kHeader, seed.end());
      break;
  }
  return m;
}

TEST(LineFuzz, SeedsAndTheirMutationsFailCleanly) {
  const std::vector<Seed> seeds = linefuzz::seeds();
  std::mt19937 random(31);
  for (const Seed& seed : seeds) {
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int round = 0; round < 600; ++round) {
      const Seed m = mutate(seed, round, random);
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
}

}  // namespace
