// Test data for the codecs: report-like text, random bytes and long runs, so
// that dictionaries fill and clear, strings grow long and zlib meets both
// compressible and incompressible input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ostrell::codec::test {

using Bytes = std::vector<uint8_t>;

inline Bytes reportText(size_t size, uint32_t seed) {
  static const char* const kNames[] = {"ANDERSEN", "BRANDT", "CALLOWAY", "DUVAL", "ESPINOZA", "FARRELL"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size + 200);
  char line[160];
  while (out.size() < size) {
    const int n = std::snprintf(line, sizeof line, "%08u  %-10s  ACCT %06u  %10.2f%*s\n",
                                static_cast<unsigned>(rng() % 100000000), kNames[rng() % 6],
                                static_cast<unsigned>(rng() % 1000000), (rng() % 10000000) / 100.0,
                                static_cast<int>(rng() % 24), "");
    out.insert(out.end(), line, line + n);
  }
  out.resize(size);
  return out;
}

inline Bytes randomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Text, noise and a long run: about 170 KB.
inline const Bytes& mixedData() {
  static const Bytes data =
      concat({reportText(100000, 1), randomBytes(60000, 2), Bytes(9000, 'x'), reportText(3001, 3)});
  return data;
}

}  // namespace ostrell::codec::test
