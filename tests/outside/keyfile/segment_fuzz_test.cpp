// A bounded, repeatable run of the segment fuzz target (fuzz/segment_fuzz.cpp)
// inside the suite, so that the target and its seeds cannot rot: every seed
// as it is, then mutated (bytes flipped, cut short, a stretch zeroed, a word
// made huge, fed as another kind of input; for the index file also cut at a
// page boundary and a page copied over another). The target aborts on an
// answer it does not know; under the sanitizer build any read outside a
// buffer or leak fails the test, and a hang runs into the test's time-out.
//
// The seeds go to a folder with OSTRELL_FUZZ_SEEDS=<folder> set for this
// test; the open-ended run with libFuzzer is fuzz/run_fuzz.sh.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/outside/keyfile/fuzz/segment_fuzz.h"

namespace {

using segfuzz::Seed;

constexpr size_t kPage = 4096;  // the index files' page size on this machine

void putWord(Seed& m, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width && at + i < m.size(); ++i) m[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

Seed mutate(const Seed& seed, int round, std::mt19937& random) {
  static const uint64_t kBig[] = {0, 1, 0x7F, 0xFF, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF,
                                  ~uint64_t{0}, uint64_t{1} << 40};
  Seed m = seed;
  const size_t body = m.size() - 1;
  const bool index = m[0] == 4;
  if (body == 0) return m;
  switch (round % (index ? 7 : 5)) {
    case 0:  // a few bytes flipped
      for (int i = 0; i < 3; ++i) m[1 + random() % body] ^= static_cast<uint8_t>(1 + random() % 255);
      break;
    case 1:  // cut short
      m.resize(1 + random() % body);
      break;
    case 2:  // a stretch zeroed
      for (size_t i = 1 + random() % body, n = 0; i < m.size() && n < 24; ++i, ++n) m[i] = 0;
      break;
    case 3: {  // a word (a count, a page number, an offset, a length) made huge
      const size_t width = size_t{2} << (random() % 3);
      const size_t at = 1 + (random() % (body / width + 1)) * width;
      putWord(m, at, kBig[random() % std::size(kBig)], width);
      break;
    }
    case 4:  // another kind of input
      m[0] = static_cast<uint8_t>(random() % 5);
      break;
    case 5:  // an index file cut at a page boundary inside it
      m.resize(1 + std::min(body, kPage * (random() % (body / kPage + 1))));
      break;
    default: {  // an index page copied over another
      const size_t pages = body / kPage;
      if (pages >= 2) {
        const size_t from = random() % pages, to = random() % pages;
        std::copy_n(seed.begin() + 1 + static_cast<long>(from * kPage), kPage, m.begin() + 1 + static_cast<long>(to * kPage));
      }
      break;
    }
  }
  return m;
}

TEST(SegmentFuzz, SeedsAndTheirMutationsFailCleanly) {
  const std::vector<Seed> seeds = segfuzz::seeds();
  ASSERT_EQ(seeds.size(), 6u);
  if (const char* folder = std::getenv("OSTRELL_FUZZ_SEEDS")) {
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream f(std::filesystem::path(folder) / ("seed-" + std::to_string(i)), std::ios::binary);
      f.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  std::mt19937 random(2024);
  for (const Seed& seed : seeds) {
    SCOPED_TRACE(static_cast<int>(seed[0]));
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    // The index file is where most of the kinds of damage lie.
    const int rounds = seed[0] == 4 ? 700 : 60;
    for (int round = 0; round < rounds; ++round) {
      const Seed m = mutate(seed, round, random);
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
}

}  // namespace
