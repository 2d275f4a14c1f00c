// LZW encoder: greedy longest match over a dictionary kept in an open-addressing
// hash table, codes packed in groups exactly as the `compress` family packs them.
//
// The table decides the speed: every input byte is one lookup, and the next
// lookup needs the code this one found, so the time is the chain of those
// loads. Each slot holds its key and its code in six bytes, read with one
// load; the table has twice as many slots as the dictionary has codes and is
// probed linearly, so a lookup rarely leaves the slot it starts at and the
// whole table (768 KB at 16 bits) stays in the second-level cache. A reset
// of the dictionary does not clear the table: every key carries the number
// of the dictionary it belongs to, and slots of an earlier one count as free.
//
// The group buffer is never cleared between groups: a group that is written out
// whole before it is full (at a width change or after a clear code) carries the
// bytes of earlier groups in its unused tail. Readers of the re-feed variant
// compare that tail with an earlier group to tell our padded clear groups from
// those of writers that did not pad, so the tail must be exactly what the
// classic writer leaves there: a code touches only the bytes its bits reach,
// and the last of them is written whole (its unused high bits zero).
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tav/cs/codec/lzw_format.h"
#include "tav/cs/codec/qvrlzw.h"

using namespace ostrell::codec::lzw;

namespace {

enum class EncStage : uint8_t { Start, Running, Flushing, Ended };

}  // namespace

struct QvrLzwEncoder {
  uint32_t slotCount = 0;  // a power of two
  int width = kMinWidth;   // current code width
  int widest = kMaxWidth;  // W
  uint32_t maxCode = 0;    // largest code of the current width
  uint32_t fullCode = 0;   // 2^W: the dictionary is full when the next free code gets here
  uint32_t nextFree = kFirstCode;
  uint32_t bitOffset = 0;                // bits used in the group
  uint8_t group[kGroupBufferSize] = {};  // not cleared between groups (see above)
  // kSlotBytes a slot: the key (prefix | byte << 16 | generation << 24) in
  // four bytes, then the code in two; eight spare bytes at the end so that
  // the last slot can be read as a whole word.
  std::vector<uint8_t> slots;
  // The codes of two-byte strings, by their bytes (0: not in the dictionary).
  // Every string starts here, after a miss, and its slot is known from the
  // input alone, so that lookup does not wait for the one before it.
  std::vector<uint16_t> pairs;
  uint32_t generation = 0;  // of the dictionary in use; 0 marks a slot never used
  uint32_t prefix = 0;      // code of the longest match so far
  int hashShift = 0;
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

constexpr uint32_t kSlotBytes = 6;
constexpr uint32_t kLastGeneration = 255;

uint64_t loadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void QvrLzwEncoder::forgetDictionary() {
  std::fill(pairs.begin(), pairs.end(), uint16_t{0});
  if (generation == kLastGeneration) {
    std::fill(slots.begin(), slots.end(), uint8_t{0});
    generation = 1;
  } else {
    ++generation;  // from 0 only on a fresh table, which is all zero
  }
}

void QvrLzwEncoder::restart(int w) {
  widest = w;
  fullCode = 1u << w;
  // The slot of a key is taken from the top bits of a product, which mixes
  // every bit of the prefix and the byte into it.
  hashShift = 32 - (w + 1);
  width = kMinWidth;
  maxCode = initialMaxCode(w);
  nextFree = kFirstCode;
  bitOffset = 0;
  prefix = 0;
  stage = EncStage::Start;
  pendingPos = pendingLen = 0;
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
  uint32_t ent = prefix;
  uint32_t freeCode = nextFree;
  uint32_t maxc = maxCode;
  uint32_t bits = bitOffset;
  uint32_t n = static_cast<uint32_t>(width);
  const uint32_t full = fullCode;
  const uint32_t slotMask = slotCount - 1;
  const int shift = hashShift;
  const uint32_t widestBits = static_cast<uint32_t>(widest);
  uint8_t* const table = slots.data();
  uint32_t gen = generation << 24;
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
  while (pos < inLen && !outFull) {
    const uint32_t c = in[pos++];
    uint16_t* pairAt = nullptr;
    uint32_t key = 0;
    uint32_t i = 0;
    if (ent < 256) {
      pairAt = pairTab + (ent << 8 | c);
      if (*pairAt != 0) {
        ent = *pairAt;
        continue;
      }
    } else {
      key = (c << 16) | ent | gen;
      i = (key * 0x9E3779B1u) >> shift;
      uint64_t slot = loadWord(table + i * kSlotBytes);
      while (static_cast<uint32_t>(slot) != key) {
        if ((static_cast<uint32_t>(slot) & 0xFF000000u) != gen) break;  // a free slot: the key is not there
        i = (i + 1) & slotMask;
        slot = loadWord(table + i * kSlotBytes);
      }
      if (static_cast<uint32_t>(slot) == key) {
        ent = static_cast<uint16_t>(slot >> 32);
        continue;
      }
    }
    putCode(ent);
    widenIfNeeded();
    if (freeCode < full) {
      const uint16_t code = static_cast<uint16_t>(freeCode++);
      if (pairAt != nullptr) {
        *pairAt = code;
      } else {
        uint8_t* s = table + i * kSlotBytes;
        std::memcpy(s, &key, sizeof key);
        std::memcpy(s + 4, &code, sizeof code);
      }
    } else {
      // The dictionary is full: start over, so that the codes keep following the data.
      forgetDictionary();
      gen = generation << 24;
      freeCode = kFirstCode;
      putCode(kClearCode);
      if (bits > 0) writeGroup(n);
      bits = 0;
      n = kMinWidth;
      maxc = initialMaxCode(widest);
    }
    ent = c;
  }

  bool finished = false;
  if (finish && pos == inLen && !outFull) {
    // The last code, then the last group only as far as its bits reach.
    putCode(ent);
    widenIfNeeded();
    if (bits > 0) writeGroup((bits + 7) / 8);
    bits = 0;
    finished = true;
  }

  prefix = ent;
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
      std::vector<uint8_t> slots(count * kSlotBytes + sizeof(uint64_t));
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
