// libFuzzer target for the code-page converters over the installed tables:
// any bytes from any code page of the table below to any other, into the
// caller's buffer in pieces (the converter keeps its shift state between
// calls) and into a new block.
//
// Byte 0 picks the source, byte 1 the target, byte 2 the output size and the
// piece length; the rest is the text. Every call must keep to the output size
// it is given, and a failed call must not have written past it.
//
// The tables are read from OSTRELL_BIN_DIR (the build tree's bin folder);
// with UCONV_FUZZ_WRITE_SEEDS=<folder> the target writes its seeds there and
// ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tav/cs/uconv/uconv.h"

namespace {

// Single-byte EBCDIC and ASCII pages, the mixed EBCDIC pages with shift-out
// and shift-in, multi-byte ASCII pages, UTF-8 and both UCS-2 numbers.
constexpr int32_t kPages[] = {37,  273, 500,  1047, 1140, 1141, 850,  819,  1252, 5348, 930, 939,
                              933, 935, 937,  1388, 300,  834,  932,  943,  1363, 1386, 1208, 1200,
                              13488, 4711, 0, 367, 1148, 420, 424, 870};
constexpr size_t kPageCount = sizeof kPages / sizeof kPages[0];
constexpr uint32_t kOutSizes[] = {1, 2, 3, 5, 16, 64, 255, 4096};
constexpr size_t kPieces[] = {1, 2, 3, 7, 64, 1 << 20, 1, 5};
constexpr size_t kGuard = 16;

UconvServices* services() {
  static UconvServices* s = [] {
    UconvServices* opened = nullptr;
    const char* bin = std::getenv("OSTRELL_BIN_DIR");
    if (bin == nullptr || Uconv_OpenServices(&opened, bin) != UCONV_OK) {
      std::fprintf(stderr, "uconv fuzz: set OSTRELL_BIN_DIR to the build tree's bin folder\n");
      std::abort();
    }
    return opened;
  }();
  return s;
}

void writeSeeds(const char* folder) {
  const std::vector<std::string> seeds = {
      std::string("\x16\x00\x05", 3) + "Kunde M\xC3\xBCller \xE2\x82\xAC 12,50",  // UTF-8 to 37
      std::string("\x01\x16\x06", 3) + "\xD4\xD0\x93\x93\x85\x99",                // 273 to UTF-8
      std::string("\x0A\x16\x03", 3) + "\xC1\x0E\x45\x41\x45\x42\x0F\xC2",        // 930 to UTF-8
      std::string("\x16\x0B\x01", 3) + "A\xE6\x97\xA5\xE6\x9C\xAC" "B",          // UTF-8 to 939
      std::string("\x17\x16\x0C", 3) + std::string("A\0\xAC\x20\x00\xD8", 6),    // UCS-2 to UTF-8
      std::string("\x12\x0A\x04", 3) + "\x82\xA0\x82\xA2 x",                      // 932 to 930
  };
  int n = 0;
  for (const std::string& s : seeds) {
    const std::string path = std::string(folder) + "/seed" + std::to_string(n++);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(s.data(), 1, s.size(), f);
      std::fclose(f);
    }
  }
}

void convertInPieces(UconvConverter* cv, const uint8_t* data, size_t size, uint32_t outSize, size_t piece) {
  std::vector<uint8_t> out(outSize + kGuard, 0xA5);
  for (size_t at = 0; at < size;) {
    const size_t len = std::min(piece, size - at);
    uint32_t room = outSize;
    const UconvRc rc = Uconv_Convert(cv, data + at, static_cast<uint32_t>(len), out.data(), &room);
    if (room > outSize) std::abort();
    for (size_t k = outSize; k < out.size(); ++k)
      if (out[k] != 0xA5) std::abort();
    if (rc != UCONV_OK) return;
    at += len;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("UCONV_FUZZ_WRITE_SEEDS")) {
    writeSeeds(folder);
    std::exit(0);
  }
  services();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t from = kPages[data[0] % kPageCount];
  const int32_t to = kPages[data[1] % kPageCount];
  const uint32_t outSize = kOutSizes[data[2] & 7];
  const size_t piece = kPieces[(data[2] >> 3) & 7];
  data += 3;
  size -= 3;
  UconvConverter* cv = nullptr;
  if (Uconv_Open(services(), from, to, &cv) != UCONV_OK || cv == nullptr) return 0;
  convertInPieces(cv, data, size, outSize, piece);
  void* block = nullptr;
  uint32_t blockSize = 0;
  if (Uconv_ConvertAlloc(cv, data, static_cast<uint32_t>(size), &block, &blockSize) == UCONV_OK) {
    if (block == nullptr) std::abort();
    // Every byte of the block is readable.
    volatile uint8_t sum = 0;
    for (uint32_t k = 0; k < blockSize; ++k) sum = static_cast<uint8_t>(sum + static_cast<uint8_t*>(block)[k]);
    (void)sum;
  }
  std::free(block);
  Uconv_Close(cv);
  return 0;
}
