// A bounded, repeatable run of the wire fuzz target: every seed as it is,
// then mutated (bytes flipped, counts made huge, input cut, choice bytes
// changed). Under the sanitizer build any read outside a buffer, use after
// free or leak fails the test. The open-ended run is fuzz/run_fuzz.sh.
#include <random>

#include <gtest/gtest.h>

#include "tests/tav/cs/wire/wire_fuzz_seeds.h"
#include "tests/tav/cs/wire/wire_test_support.h"

namespace {

TEST(WireFuzz, SeedsAndTheirMutationsStayInBoundsAndFreeCleanly) {
  UconvServices* services = wiretest::CodePages::get();
  const std::vector<wirefuzz::Seed> seeds = wirefuzz::seeds(services);
  ASSERT_GT(seeds.size(), 250u);
  std::mt19937 random(4711);
  const uint32_t bigCounts[] = {0xFFFFFFFF, 0x7FFFFFFF, 0x00100001, 0x0000FFFF, 0x00010000, 2000000};
  for (const wirefuzz::Seed& seed : seeds) {
    wirefuzz::fuzzOne(seed.data(), seed.size(), services);
    for (int round = 0; round < 24; ++round) {
      wirefuzz::Seed m = seed;
      const size_t body = m.size() - 3;
      switch (round % 4) {
        case 0:  // flip a few bytes
          for (int i = 0; i < 3 && body > 0; ++i) m[3 + random() % body] = static_cast<uint8_t>(random());
          break;
        case 1:  // a unit becomes a huge count
          if (body >= 4) {
            const size_t at = 3 + (random() % (body / 4)) * 4;
            const uint32_t v = bigCounts[random() % std::size(bigCounts)];
            m[at] = static_cast<uint8_t>(v >> 24);
            m[at + 1] = static_cast<uint8_t>(v >> 16);
            m[at + 2] = static_cast<uint8_t>(v >> 8);
            m[at + 3] = static_cast<uint8_t>(v);
          }
          break;
        case 2:  // cut short
          m.resize(3 + (body > 0 ? random() % body : 0));
          break;
        default:  // another level, reader or connection
          m[1] = static_cast<uint8_t>(random());
          m[2] = static_cast<uint8_t>(random());
          break;
      }
      wirefuzz::fuzzOne(m.data(), m.size(), services);
    }
  }
}

}  // namespace
