// LZW encoder: greedy longest match over a dictionary kept in an open-addressing
// hash table, codes packed in groups exactly as the `compress` family packs them.
//
// The table decides the speed: every input byte is one lookup, and the next
// lookup needs the code this one found, so the time is the chain of those
// loads, and the few operations between them. Each slot holds its key and its
// code in one word, read with one load; the table has twice as many slots as
// the dictionary has codes and is probed linearly, so a lookup rarely leaves
// the slot it starts at. Codes are kept doubled while a string is matched:
// a doubled code is a slot number, and the slot of the next key is that
// number turned by a fixed random number for the byte, one operation. A
// reset of the dictionary does not clear the table: every key carries the
// number of the dictionary it belongs to, and slots of an earlier one count
// as free.
//
// The group buffer is never cleared between groups: a group that is written out
// whole before it is full (at a width change or after a clear code) carries the
// bytes of earlier groups in its unused tail. Readers of the re-feed variant
// compare that tail with an earlier group to tell our padded clear groups from
// those of writers that did not pad, so the tail must be exactly what the
// classic writer leaves there: a code touches only the bytes its bits reach,
// and the last of them is written whole (its unused high bits zero).
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tav/cs/codec/lzw_format.h"
#include "tav/cs/codec/qvrlzw.h"

using namespace ostrell::codec::lzw;

// Named, not anonymous: the encoder's state, which is not in any namespace,
// holds this type, and a unity build that includes this file would warn.
namespace ostrell::codec::lzw::encoding {

enum class EncStage : uint8_t { Start, Running, Flushing, Ended };

}  // namespace ostrell::codec::lzw::encoding

using namespace ostrell::codec::lzw::encoding;

struct QvrLzwEncoder {
  uint32_t slotCount = 0;  // a power of two
  int width = kMinWidth;   // current code width
  int widest = kMaxWidth;  // W
  uint32_t maxCode = 0;    // largest code of the current width
  uint32_t fullCode = 0;   // 2^W: the dictionary is full when the next free code gets here
  uint32_t nextFree = kFirstCode;
  uint32_t bitOffset = 0;                // bits used in the group
  uint8_t group[kGroupBufferSize] = {};  // not cleared between groups (see above)
  // A slot: the key (doubled prefix | byte << 17 | generation << 25) in the
  // low half, the doubled code in the high half.
  std::vector<uint64_t> slots;
  // The random numbers of the bytes, kept below the number of slots.
  uint32_t spread[256] = {};
  // The codes of two-byte strings, by their bytes (0: not in the dictionary).
  // Every string starts here, after a miss, and its slot is known from the
  // input alone, so that lookup does not wait for the one before it.
  std::vector<uint16_t> pairs;
  uint32_t generation = 0;  // of the dictionary in use; 0 marks a slot never used
  uint32_t prefix = 0;      // code of the longest match so far
  EncStage stage = EncStage::Start;
  // Group bytes that did not fit into the caller's output; written first on
  // the next call. Encoding stops at the first input byte that leaves bytes
  // here, and one byte writes at most two groups (a full group, then a clear
  // group), so this never holds more than 2 x 16 bytes and the 3-byte header.
  uint8_t pending[3 * kGroupBufferSize] = {};
  uint32_t pendingPos = 0;
  uint32_t pendingLen = 0;

  void restart(int w);
  // Starts an empty dictionary: the next generation, or a cleared table
  // once the generations have all been used.
  void forgetDictionary();
  // Answers true when `finish` was given and the last code and group are written.
  bool encode(const uint8_t* in, size_t inLen, size_t& pos, uint8_t* out, size_t outSize, size_t& o, bool finish);
  void drainPending(uint8_t* out, size_t outSize, size_t& o);
  void emit(const uint8_t* bytes, uint32_t len, uint8_t* out, size_t outSize, size_t& o);
};

namespace {

constexpr uint32_t kLastGeneration = 127;
constexpr uint32_t kGenerationMask = 0xFE000000u;
constexpr int kGenerationShift = 25;

// Random numbers, so that texts, whose bytes differ in a few low bits, do not
// crowd into neighbouring slots.
constexpr std::array<uint32_t, 256> makeSpread() {
  std::array<uint32_t, 256> t{};
  uint64_t x = 0x2545F4914F6CDD1Dull;
  for (auto& v : t) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v = static_cast<uint32_t>(x >> 20);
  }
  return t;
}
constexpr std::array<uint32_t, 256> kByteSpread = makeSpread();

}  // namespace

void QvrLzwEncoder::forgetDictionary() {
  std::fill(pairs.begin(), pairs.end(), uint16_t{0});
  if (generation == kLastGeneration) {
    std::fill(slots.begin(), slots.end(), uint64_t{0});
    generation = 1;
  } else {
    ++generation;  // from 0 only on a fresh table, which is all zero
  }
}

void QvrLzwEncoder::restart(int w) {
  widest = w;
  fullCode = 1u << w;
  width = kMinWidth;
  maxCode = initialMaxCode(w);
  nextFree = kFirstCode;
  bitOffset = 0;
  prefix = 0;
  stage = EncStage::Start;
  pendingPos = pendingLen = 0;
  for (int c = 0; c < 256; ++c) spread[c] = kByteSpread[static_cast<size_t>(c)] & (slotCount - 1);
  forgetDictionary();
}

void QvrLzwEncoder::drainPending(uint8_t* out, size_t outSize, size_t& o) {
  const size_t k = std::min<size_t>(pendingLen - pendingPos, outSize - o);
  if (k > 0) std::memcpy(out + o, pending + pendingPos, k);
  o += k;
  pendingPos += static_cast<uint32_t>(k);
  if (pendingPos == pendingLen) pendingPos = pendingLen = 0;
}

// Writes bytes to the caller's output, keeping what does not fit for the next call.
void QvrLzwEncoder::emit(const uint8_t* bytes, uint32_t len, uint8_t* out, size_t outSize, size_t& o) {
  uint32_t k = 0;
  if (pendingLen == 0) {
    k = static_cast<uint32_t>(std::min<size_t>(len, outSize - o));
    if (k > 0) std::memcpy(out + o, bytes, k);
    o += k;
  }
  std::memcpy(pending + pendingLen, bytes + k, len - k);
  pendingLen += len - k;
}

bool QvrLzwEncoder::encode(const uint8_t* in, size_t inLen, size_t& pos, uint8_t* out, size_t outSize, size_t& o,
                           bool finish) {
  // The hot state lives in locals so that the byte stores to the output cannot
  // force it back to memory.
  uint32_t ent = prefix << 1;  // doubled (see above)
  uint32_t freeCode = nextFree;
  uint32_t maxc = maxCode;
  uint32_t bits = bitOffset;
  uint32_t n = static_cast<uint32_t>(width);
  const uint32_t full = fullCode;
  const uint32_t slotMask = slotCount - 1;
  const uint32_t* const byteSpread = spread;
  const uint32_t widestBits = static_cast<uint32_t>(widest);
  uint64_t* const table = slots.data();
  uint32_t gen = generation << kGenerationShift;
  bool outFull = false;

  // Writes the first len bytes of the group.
  auto writeGroup = [&](uint32_t len) {
    if (!outFull && outSize - o >= len) {
      std::memcpy(out + o, group, len);
      o += len;
    } else {
      emit(group, len, out, outSize, o);
      outFull = true;
    }
  };
  auto putCode = [&](uint32_t code) {
    const uint32_t r = bits & 7;
    uint8_t* bp = group + (bits >> 3);
    const uint32_t v = (code << r) | (bp[0] & ((1u << r) - 1));
    bp[0] = static_cast<uint8_t>(v);
    bp[1] = static_cast<uint8_t>(v >> 8);
    if (r + n > 16) bp[2] = static_cast<uint8_t>(v >> 16);
    bits += n;
    if (bits == n * 8) {
      writeGroup(n);
      bits = 0;
    }
  };
  // After an ordinary code: a full width writes the group whole and widens.
  auto widenIfNeeded = [&] {
    if (freeCode > maxc) {
      if (bits > 0) writeGroup(n);
      bits = 0;
      ++n;
      maxc = (n == widestBits) ? full : (1u << n) - 1;
    }
  };

  uint16_t* const pairTab = pairs.data();
  // The input position is a local too: the caller's counter could alias the
  // output and would be stored and read back at every byte.
  size_t at = pos;
  while (at < inLen && !outFull) {
    uint32_t c = in[at++];
    uint16_t* pairAt = nullptr;
    uint32_t key = 0;
    uint32_t i = 0;
    if (ent < 512) {
      pairAt = pairTab + (ent << 7 | c);
      if (*pairAt != 0) {
        ent = uint32_t{*pairAt} << 1;
        continue;
      }
    } else {
      // Longer strings: as long as they are in the dictionary, byte after byte.
      bool found = false;
      for (;;) {
        key = (c << 17) | ent | gen;
        i = ent ^ byteSpread[c];
        uint64_t slot = table[i];
        while (static_cast<uint32_t>(slot) != key) {
          if ((static_cast<uint32_t>(slot) & kGenerationMask) != gen) break;  // a free slot: the key is not there
          i = (i + 1) & slotMask;
          slot = table[i];
        }
        found = static_cast<uint32_t>(slot) == key;
        if (!found) break;
        ent = static_cast<uint32_t>(slot >> 32);
        if (at == inLen) break;
        c = in[at++];
      }
      if (found) continue;  // the input ended inside a string
    }
    putCode(ent >> 1);
    widenIfNeeded();
    if (freeCode < full) {
      const uint32_t code = freeCode++;
      if (pairAt != nullptr) {
        *pairAt = static_cast<uint16_t>(code);
      } else {
        table[i] = uint64_t{code << 1} << 32 | key;
      }
    } else {
      // The dictionary is full: start over, so that the codes keep following the data.
      forgetDictionary();
      gen = generation << kGenerationShift;
      freeCode = kFirstCode;
      putCode(kClearCode);
      if (bits > 0) writeGroup(n);
      bits = 0;
      n = kMinWidth;
      maxc = initialMaxCode(widest);
    }
    ent = c << 1;
  }

  pos = at;
  bool finished = false;
  if (finish && pos == inLen && !outFull) {
    // The last code, then the last group only as far as its bits reach.
    putCode(ent >> 1);
    widenIfNeeded();
    if (bits > 0) writeGroup((bits + 7) / 8);
    bits = 0;
    finished = true;
  }

  prefix = ent >> 1;
  nextFree = freeCode;
  maxCode = maxc;
  bitOffset = bits;
  width = static_cast<int>(n);
  return finished;
}

extern "C" int QvrLzw_InitEncoder(QvrLzwEncoder** state, int widestWidth) {
  if (state == nullptr) return QVRLZW_BAD_CALL;
  const int w = clampWidth(widestWidth);
  try {
    std::unique_ptr<QvrLzwEncoder> fresh;
    QvrLzwEncoder* enc = *state;
    if (enc == nullptr) {
      fresh = std::make_unique<QvrLzwEncoder>();
      enc = fresh.get();
    }
    const uint32_t count = 2u << w;
    if (enc->slotCount != count) {
      // The table is kept when a state is restarted with the same width; a
      // new width reallocates it (the old one stays valid if that fails).
      std::vector<uint64_t> slots(count);
      if (enc->pairs.empty()) enc->pairs.resize(size_t{1} << 16);
      enc->slots.swap(slots);
      enc->slotCount = count;
      enc->generation = 0;
    }
    enc->restart(w);
    if (fresh) *state = fresh.release();
    return QVRLZW_OK;
  } catch (const std::bad_alloc&) {
    return QVRLZW_NO_MEMORY;
  }
}

extern "C" int QvrLzw_Encode(QvrLzwEncoder* st, const uint8_t* in, size_t inLen, size_t* inUsed, uint8_t* out,
                             size_t outSize, size_t* written, int finish, int* status) {
  if (inUsed) *inUsed = 0;
  if (written) *written = 0;
  if (st == nullptr || inUsed == nullptr || written == nullptr || status == nullptr || (in == nullptr && inLen > 0) ||
      (out == nullptr && outSize > 0))
    return QVRLZW_BAD_CALL;

  size_t pos = 0;
  size_t o = 0;
  if (st->pendingLen > 0) st->drainPending(out, outSize, o);

  if (st->stage == EncStage::Start && st->pendingLen == 0) {
    if (inLen == 0) {
      // Empty data compresses to nothing at all, not even a header.
      if (finish) st->stage = EncStage::Ended;
    } else {
      const uint8_t header[3] = {kMagic0, kMagic1, static_cast<uint8_t>(st->widest | kFlagBlock)};
      st->emit(header, 3, out, outSize, o);
      st->prefix = in[0];
      pos = 1;
      st->stage = EncStage::Running;
    }
  }
  if (st->stage == EncStage::Running && st->pendingLen == 0) {
    if (st->encode(in, inLen, pos, out, outSize, o, finish != 0)) st->stage = EncStage::Flushing;
  }
  if (st->stage == EncStage::Flushing && st->pendingLen == 0) st->stage = EncStage::Ended;

  *inUsed = pos;
  *written = o;
  if (st->stage == EncStage::Ended)
    *status = QVRLZW_END;
  else if (st->pendingLen > 0 || pos < inLen || st->stage == EncStage::Flushing)
    *status = QVRLZW_OUTPUT_FULL;
  else
    *status = QVRLZW_INPUT_USED;
  return QVRLZW_OK;
}

extern "C" void QvrLzw_FreeEncoder(QvrLzwEncoder* state) { std::unique_ptr<QvrLzwEncoder> owned(state); }
