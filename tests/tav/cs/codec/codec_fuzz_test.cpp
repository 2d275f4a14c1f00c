// A bounded, repeatable run of the codec fuzz target (fuzz/codec_fuzz.cpp)
// inside the suite, so that the target and its seeds cannot rot: seeds made
// here for every mode, each run as it is and then mutated (bytes flipped,
// cut short, bytes zeroed, the mode and size bytes changed). Under the
// sanitizer build any read outside a buffer or leak fails the test.
//
// The open-ended run: write the seeds (OSTRELL_FUZZ_SEEDS=<folder> with this
// test), then with clang
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DOSTRELL_FUZZ=ON
//   cmake --build build-fuzz --target qvr_codec_fuzz
//   build-fuzz/fuzz/qvr_codec_fuzz -max_total_time=600 <folder>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/codec/qvrcmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes pack(char type, const Bytes& data) {
  QvrCmpStream* s = nullptr;
  Bytes out;
  if (QvrCmp_Open('N', type, 0, 0, nullptr, &s) != QVRCMP_OK) return out;
  Bytes buf(65536);
  size_t produced = 0;
  while (QvrCmp_Process(s, data.data(), data.size(), buf.data(), buf.size(), &produced) == QVRCMP_OUTPUT) {
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(produced));
  }
  while (QvrCmp_Process(s, nullptr, 0, buf.data(), buf.size(), &produced) == QVRCMP_OUTPUT) {
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(produced));
  }
  QvrCmp_Close(s);
  return out;
}

// One seed per mode of the target: byte 0 the mode, byte 1 the buffer sizes.
std::vector<Bytes> seeds() {
  Bytes text;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "1INVOICE " + std::to_string(1000 + i % 37) + " ACCOUNT A-" + std::to_string(i % 11) + "\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  std::vector<Bytes> out;
  const char lzw[] = {'L', '3', '4', '5', 'Z'};
  for (uint8_t mode = 0; mode < 5; ++mode) {
    for (uint8_t flags : {0x00, 0x08, 0x10, 0x18}) {
      Bytes seed = {static_cast<uint8_t>(mode | flags), static_cast<uint8_t>(0x25 + mode)};
      const Bytes packed = pack(lzw[mode], text);
      seed.insert(seed.end(), packed.begin(), packed.end());
      out.push_back(seed);
    }
  }
  Bytes zlib = {5, 0x2C};
  const Bytes packed = pack('O', text);
  zlib.insert(zlib.end(), packed.begin(), packed.end());
  out.push_back(zlib);
  Bytes direct = {6, 0x46};
  const Bytes lzwData = pack('Z', text);
  direct.insert(direct.end(), lzwData.begin() + 2, lzwData.end());
  out.push_back(direct);
  for (uint8_t type = 0; type < 8; ++type) {
    Bytes round = {static_cast<uint8_t>(7 | (type << 3)), 0x1B};
    round.insert(round.end(), text.begin(), text.begin() + 4000);
    out.push_back(round);
  }
  return out;
}

TEST(CodecFuzz, SeedsAndTheirMutationsStayInBounds) {
  const std::vector<Bytes> all = seeds();
  if (const char* folder = std::getenv("OSTRELL_FUZZ_SEEDS")) {
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < all.size(); ++i) {
      std::ofstream f(std::filesystem::path(folder) / ("seed" + std::to_string(i)), std::ios::binary);
      f.write(reinterpret_cast<const char*>(all[i].data()), static_cast<std::streamsize>(all[i].size()));
    }
  }
  std::mt19937 random(2417);
  for (const Bytes& seed : all) {
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int round = 0; round < 12; ++round) {
      Bytes m = seed;
      const size_t body = m.size() - 2;
      switch (round % 4) {
        case 0:  // a few bytes flipped (round-trip seeds keep their data: any data must come back)
          for (int i = 0; i < 4; ++i) m[2 + random() % body] ^= static_cast<uint8_t>(1 + random() % 255);
          break;
        case 1:  // cut short
          m.resize(2 + random() % body);
          break;
        case 2:  // a stretch zeroed
          for (size_t i = 2 + random() % body, n = 0; i < m.size() && n < 16; ++i, ++n) m[i] = 0;
          break;
        case 3:  // other buffer sizes and offsets
          m[1] = static_cast<uint8_t>(random());
          if ((m[0] & 7) <= 4) m[0] = static_cast<uint8_t>((m[0] & 7) | (random() & 0x18));
          break;
      }
      LLVMFuzzerTestOneInput(m.data(), m.size());
    }
  }
}

}  // namespace
