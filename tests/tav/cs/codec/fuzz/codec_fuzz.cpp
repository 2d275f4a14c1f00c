// libFuzzer target for the decoders of the compression streams.
//
// Byte 0 picks what is run, byte 1 the buffer sizes; the rest is the data:
//   0-4  LZW stream ('L', '3', '4', '5', 'Z') expanded to stored data, with an
//        offset and a limit taken from byte 1
//   5    zlib stream expanded to stored data
//   6    the LZW decoder itself, the data taken after the magic bytes, so
//        that every input reaches the code reader
//   7    a round trip: the data compressed under one of the types and
//        expanded again must give the data back
// Expansion is cut off after a bound, since a few bytes of LZW or zlib can
// stand for many megabytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/cs/codec/qvrcmp.h"
#include "tav/cs/codec/qvrlzw.h"

namespace {

constexpr size_t kOutSizes[] = {1, 2, 7, 17, 100, 4096, 32767, 65536};
constexpr size_t kPieces[] = {1, 3, 64, 1000, 1 << 20};
constexpr size_t kMaxOutput = 1 << 18;

// Runs a stream over the data; answers its last result and collects output.
int drive(char inType, char outType, const uint8_t* data, size_t size, uint8_t sizes, uint64_t start, uint64_t limit,
          std::vector<uint8_t>* collected) {
  QvrCmpStream* s = nullptr;
  if (QvrCmp_Open(inType, outType, start, limit, nullptr, &s) != QVRCMP_OK) std::abort();
  const size_t outSize = kOutSizes[sizes & 7];
  const size_t piece = kPieces[(sizes >> 3) % 5];
  const size_t bound = outSize < 100 ? kMaxOutput / 16 : kMaxOutput;
  std::vector<uint8_t> out(outSize);
  size_t pos = 0;
  size_t total = 0;
  int rc;
  for (;;) {
    const size_t len = std::min(piece, size - pos);
    size_t produced = 0;
    rc = QvrCmp_Process(s, len ? data + pos : nullptr, len, out.data(), out.size(), &produced);
    if (produced > outSize) std::abort();
    if (rc == QVRCMP_OUTPUT) {
      if (collected) collected->insert(collected->end(), out.begin(), out.begin() + static_cast<long>(produced));
      total += produced;
      if (total > bound) break;
    } else if (rc == QVRCMP_NEED_INPUT) {
      if (len == 0) std::abort();  // asked for input after the end mark
      pos += len;
    } else {
      break;
    }
  }
  // Closing an encoder that has not ended may report the loss; that is fine here.
  QvrCmp_Close(s);
  return rc;
}

void lzwDirect(const uint8_t* data, size_t size, uint8_t sizes) {
  std::vector<uint8_t> in = {0xF1, 0xD9};
  in.insert(in.end(), data, data + size);
  QvrLzwDecoder* dec = nullptr;
  if (QvrLzw_InitDecoder(&dec, 9 + (sizes >> 5)) != QVRLZW_OK) std::abort();
  std::vector<uint8_t> out(kOutSizes[sizes & 7]);
  size_t pos = 0;
  size_t total = 0;
  for (;;) {
    size_t used = 0, written = 0;
    int status = 0;
    const int rc =
        QvrLzw_Decode(dec, in.data() + pos, in.size() - pos, &used, out.data(), out.size(), &written, 1, &status);
    if (used > in.size() - pos || written > out.size()) std::abort();
    pos += used;
    total += written;
    if (rc != QVRLZW_OK || status == QVRLZW_END || total > kMaxOutput / 16) break;
    if (status == QVRLZW_INPUT_USED) std::abort();  // finishing never asks for more
  }
  QvrLzw_FreeDecoder(dec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t what = data[0];
  const uint8_t sizes = data[1];
  data += 2;
  size -= 2;
  static const char kLzw[] = {'L', '3', '4', '5', 'Z'};
  static const char kAll[] = {'N', 'D', 'O', 'L', '3', '4', '5', 'Z'};
  const int mode = what & 7;
  if (mode <= 4) {
    const uint64_t start = (what >> 3) & 1 ? sizes * 97u : 0;
    const uint64_t limit = (what >> 4) & 1 ? sizes * 13u + 1 : 0;
    drive(kLzw[mode], 'N', data, size, sizes, start, limit, nullptr);
  } else if (mode == 5) {
    drive('O', 'N', data, size, sizes, (what >> 3) & 1 ? sizes * 97u : 0, 0, nullptr);
  } else if (mode == 6) {
    lzwDirect(data, size, sizes);
  } else {
    const char type = kAll[(what >> 3) & 7];
    std::vector<uint8_t> packed;
    if (drive('N', type, data, size, 0x2D, 0, 0, &packed) != QVRCMP_END) std::abort();
    std::vector<uint8_t> back;
    if (drive(type, 'N', packed.data(), packed.size(), sizes, 0, 0, &back) != QVRCMP_END) std::abort();
    if (back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) std::abort();
  }
  return 0;
}
