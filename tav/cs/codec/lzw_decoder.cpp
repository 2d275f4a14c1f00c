// LZW decoder: the `compress` reader, incremental and strict.
//
// A string is written straight into the caller's output from its end to its
// start; only a string that does not fit goes through the pending buffer, which
// holds one string at most (2^W bytes), whatever the input.
//
// Each dictionary entry keeps its string in chunks of four bytes counted from
// the string's start: the entry holds the string's last chunk (1 to 4 bytes)
// and the entry whose string is everything before that chunk. Writing a string
// then follows one link per four bytes, not one per byte as a prefix chain
// would, which is what makes decoding fast.
//
// Only codes below the next free code are defined; the code equal to it is
// the one case a reader may meet before its entry exists (a string followed
// by its own first byte). Any other code is corrupt data and stops the
// decoder: it never follows entries of an earlier dictionary cycle.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tav/cs/codec/lzw_format.h"
#include "tav/cs/codec/qvrlzw.h"

using namespace ostrell::codec::lzw;

// Named, not anonymous: the decoder's state, which is not in any namespace,
// holds these types, and a unity build that includes this file would warn.
namespace ostrell::codec::lzw::decoding {

enum class DecStage : uint8_t { Header, Running, Ended, Failed };

struct Entry {
  uint32_t tail;   // the last chunk, its bytes in the high end: stored at end - 4 they land at end - n .. end - 1
  uint32_t first;  // the string's first four bytes (as many as it has), in the low end
  uint16_t head;   // the entry whose string precedes the last chunk (unused when length <= 4)
  uint16_t length;
};

// Bytes in an entry's last chunk.
inline uint32_t tailBytes(uint32_t length) { return ((length - 1) & 3) + 1; }

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Writes the string of `e` from `start` where the output has room for four
// bytes past the string. The chunks after the first four bytes go from the
// end back, as in writeString; then the first four bytes, which also mend
// what a short chunk's store put in front of itself. A string shorter than
// four bytes is one store, whose bytes past the string are overwritten by
// what comes next. No entry is read for the first four bytes.
inline void writeStringWithRoom(const Entry* table, Entry e, uint8_t* start) {
  uint32_t length = e.length;
  uint8_t* end = start + length;
  const uint32_t head = e.first;
  while (length > 4) {
    store32(end - 4, e.tail);
    const uint32_t n = tailBytes(length);
    end -= n;
    length -= n;
    if (length > 4) e = table[e.head];
  }
  store32(start, head);
}

// Writes the string of `e` so that it ends at `end`, and answers its first
// byte. Whole chunks are stored four bytes at a time; the bytes a store puts
// in front of a short chunk belong to the chunk before it, written next. The
// first chunk, which may be short, goes byte by byte so that nothing is
// written before the string.
inline uint8_t writeString(const Entry* table, Entry e, uint8_t* end) {
  uint32_t length = e.length;
  while (length > 4) {
    store32(end - 4, e.tail);
    const uint32_t n = tailBytes(length);
    end -= n;
    length -= n;
    e = table[e.head];
  }
  const uint32_t v = e.tail >> (8 * (4 - length));
  uint8_t* start = end - length;
  for (uint32_t i = 0; i < length; ++i) start[i] = static_cast<uint8_t>(v >> (8 * i));
  return static_cast<uint8_t>(v);
}

enum class Variant : uint8_t { Plain, Refeed };

constexpr int kNeedInput = -1;
constexpr int kEndOfData = -2;

}  // namespace ostrell::codec::lzw::decoding

using namespace ostrell::codec::lzw::decoding;

struct QvrLzwDecoder {
  int width = kMinWidth;   // current code width
  int limit = kMaxWidth;   // widest width the compression type allows
  int widest = kMaxWidth;  // W of the data
  bool clearFlag = false;
  std::vector<Entry> table;    // the dictionary, 2^16 entries
  std::vector<uint8_t> stack;  // a string that did not fit into the output
  uint32_t stackPos = 0;
  uint32_t stackLen = 0;
  uint32_t maxCode = 0;   // largest code of the current width
  uint32_t fullCode = 0;  // 2^W
  uint32_t nextFree = kFirstCode;
  uint32_t groupLen = 0;  // bytes loaded into the group
  int32_t groupBits = 0;  // a code starts below this bit offset
  uint32_t bitOffset = 0;
  bool loading = false;  // a group is begun but not yet complete
  Variant variant = Variant::Refeed;
  DecStage stage = DecStage::Header;
  int failure = QVRLZW_OK;
  bool haveOld = false;  // false at the start and after a clear code
  uint32_t oldCode = 0;
  uint8_t firstByte = 0;  // first byte of the previous code's string
  uint8_t group[kGroupBufferSize] = {};
  uint8_t header[3] = {};
  uint32_t headerLen = 0;
  // Re-feed variant: the group saved for comparison, the bytes queued for
  // re-feeding, and the groups begun since the last width change or clear.
  uint8_t saved[kGroupBufferSize] = {};
  uint8_t queue[kGroupBufferSize] = {};
  uint32_t queuePos = 0;
  uint32_t queueLen = 0;
  uint32_t groupCount = 0;

  void restart(int lim);
  int fail(int code) {
    stage = DecStage::Failed;
    failure = code;
    return code;
  }
  int readHeader(const uint8_t* in, size_t inLen, size_t& pos, bool finish, int& status);
  int nextCodeSlow(const uint8_t* in, size_t inLen, size_t& pos, bool finish);
  void actOnClear();
  int run(const uint8_t* in, size_t inLen, size_t& pos, uint8_t* out, size_t outSize, size_t& o, bool finish,
          int& status);
};

void QvrLzwDecoder::restart(int lim) {
  limit = lim;
  stage = DecStage::Header;
  failure = QVRLZW_OK;
  headerLen = 0;
  stackPos = stackLen = 0;
  for (uint32_t i = 0; i < 256; ++i) table[i] = Entry{i << 24, i, 0, 1};
}

int QvrLzwDecoder::readHeader(const uint8_t* in, size_t inLen, size_t& pos, bool finish, int& status) {
  while (headerLen < 3 && pos < inLen) {
    header[headerLen++] = in[pos++];
    if ((headerLen == 1 && header[0] != kMagic0) || (headerLen == 2 && header[1] != kMagic1))
      return fail(QVRLZW_BAD_MAGIC);
  }
  if (headerLen < 3) {
    if (!finish) {
      status = QVRLZW_INPUT_USED;
    } else if (headerLen == 0) {
      stage = DecStage::Ended;  // empty data
      status = QVRLZW_END;
    } else {
      return fail(QVRLZW_CORRUPT);  // the data stops inside its header
    }
    return QVRLZW_OK;
  }
  const int w = header[2] & kFlagWidthMask;
  if (w < kMinWidth || w > limit) return fail(QVRLZW_BAD_WIDTH);
  widest = w;
  fullCode = 1u << w;
  variant = (header[2] & kFlagPlainGroups) ? Variant::Plain : Variant::Refeed;
  width = kMinWidth;
  maxCode = initialMaxCode(w);
  nextFree = kFirstCode;
  clearFlag = false;
  groupLen = 0;
  groupBits = 0;
  bitOffset = 0;
  loading = false;
  haveOld = false;
  queuePos = queueLen = 0;
  groupCount = 0;
  std::memset(saved, 0, sizeof saved);
  stage = DecStage::Running;
  return QVRLZW_OK;
}

// Reads a code when the current group cannot give one: begins the next group
// (widening or narrowing as the dictionary says) and loads it.
int QvrLzwDecoder::nextCodeSlow(const uint8_t* in, size_t inLen, size_t& pos, bool finish) {
  if (!loading && (clearFlag || static_cast<int32_t>(bitOffset) >= groupBits || nextFree > maxCode)) {
    if (nextFree > maxCode && width < widest) {
      ++width;
      maxCode = (width == widest) ? fullCode : (1u << width) - 1;
      groupCount = 0;
    }
    if (clearFlag) {
      width = kMinWidth;
      maxCode = initialMaxCode(widest);
      clearFlag = false;
    }
    loading = true;
    groupLen = 0;
    ++groupCount;
  }
  if (loading) {
    const uint32_t n = static_cast<uint32_t>(width);
    while (groupLen < n && queuePos < queueLen) group[groupLen++] = queue[queuePos++];
    const size_t take = std::min<size_t>(n - groupLen, inLen - pos);
    if (take > 0) std::memcpy(group + groupLen, in + pos, take);
    pos += take;
    groupLen += static_cast<uint32_t>(take);
    if (groupLen < n && !finish) return kNeedInput;
    // At the end of the data a partial group is used with the bytes it has.
    loading = false;
    bitOffset = 0;
    groupBits = static_cast<int32_t>(groupLen * 8) - static_cast<int32_t>(n - 1);
    if (variant == Variant::Refeed && groupLen == n && groupCount == (1u << (widest - 4)))
      std::memcpy(saved, group, static_cast<size_t>(widest));
  }
  if (static_cast<int32_t>(bitOffset) >= groupBits) return kEndOfData;
  const uint8_t* p = group + (bitOffset >> 3);
  const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
  const uint32_t code = (v >> (bitOffset & 7)) & ((1u << width) - 1);
  bitOffset += static_cast<uint32_t>(width);
  return static_cast<int>(code);
}

void QvrLzwDecoder::actOnClear() {
  clearFlag = true;
  nextFree = kFirstCode;
  haveOld = false;
  groupCount = 0;
  if (variant == Variant::Refeed) {
    // A writer that did not pad its clear group went on with the next codes
    // right after the clear code; those bytes differ from the saved group,
    // whose copy a padding writer leaves there. They are read again as the
    // start of the new 9-bit groups. Only loaded bytes of this group count.
    const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(widest), groupLen);
    if (end > 2 && std::memcmp(group + 2, saved + 2, end - 2) != 0) {
      std::memcpy(queue, group + 2, end - 2);
      queuePos = 0;
      queueLen = end - 2;
    }
  }
}

int QvrLzwDecoder::run(const uint8_t* in, size_t inLen, size_t& pos, uint8_t* out, size_t outSize, size_t& o,
                       bool finish, int& status) {
  Entry* const tab = table.data();
  // Defines the entry `at` as the string of `old` followed by byte c.
  auto define = [tab](uint32_t at, uint32_t old, uint8_t c) {
    const Entry& o = tab[old];
    const uint32_t first = o.length >= 4 ? o.first : o.first | (uint32_t{c} << (8 * o.length));
    if (o.length % 4 != 0)
      tab[at] = Entry{(o.tail >> 8) | (uint32_t{c} << 24), first, o.head, static_cast<uint16_t>(o.length + 1)};
    else
      tab[at] = Entry{uint32_t{c} << 24, first, static_cast<uint16_t>(old), static_cast<uint16_t>(o.length + 1)};
  };
  for (;;) {
    if (haveOld && !clearFlag && !loading) {
      // The common case, a code of the loaded group whose string fits the
      // output, runs with the state in locals: the byte stores to the output
      // could otherwise touch the state, and it would go back to memory at
      // every byte. Any other code is left unread for the steps below.
      uint32_t bits = bitOffset;
      int32_t groupEnd = groupBits;
      const uint32_t w = static_cast<uint32_t>(width);
      const uint32_t mask = (1u << w) - 1;
      const uint32_t maxc = maxCode;
      const uint32_t full = fullCode;
      uint32_t freeCode = nextFree;
      uint32_t old = oldCode;
      uint8_t first = firstByte;
      size_t at = o;
      // A whole group of the same width, wanted next and waiting in the
      // input with nothing queued before it, is loaded here as nextCodeSlow
      // would load it.
      const uint32_t savedGroup = variant == Variant::Refeed ? 1u << (widest - 4) : 0;
      uint32_t groups = groupCount;
      size_t from = pos;
      const bool queued = queuePos < queueLen;
      while (freeCode <= maxc) {
        if (static_cast<int32_t>(bits) >= groupEnd) {
          if (queued || inLen - from < w || groupLen != w) break;
          std::memcpy(group, in + from, w);
          from += w;
          ++groups;
          if (groups == savedGroup) std::memcpy(saved, group, static_cast<size_t>(widest));
          bits = 0;
          groupEnd = static_cast<int32_t>(w * 8) - static_cast<int32_t>(w - 1);
        }
        const uint8_t* p = group + (bits >> 3);
        const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        const uint32_t code = (v >> (bits & 7)) & mask;
        uint32_t n;
        if (code < freeCode) {
          if (code == kClearCode) break;
          n = tab[code].length;
        } else {
          if (code > freeCode || freeCode >= full) break;
          n = tab[old].length + 1u;
        }
        if (outSize - at < n + 4u) break;
        bits += w;
        if (static_cast<int32_t>(bits) < groupEnd) {
          // The next code's entry is fetched while this string is written:
          // at full width the table outgrows the nearest caches.
          const uint8_t* q = group + (bits >> 3);
          const uint32_t u = q[0] | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16);
          __builtin_prefetch(&tab[(u >> (bits & 7)) & mask]);
        }
        bool defined = false;
        if (code == freeCode) {
          define(freeCode, old, first);
          ++freeCode;
          defined = true;
        }
        const Entry e = tab[code];
        writeStringWithRoom(tab, e, out + at);
        first = static_cast<uint8_t>(e.first);
        at += n;
        if (!defined && freeCode < full) {
          define(freeCode, old, first);
          ++freeCode;
        }
        old = code;
      }
      bitOffset = bits;
      groupBits = groupEnd;
      groupCount = groups;
      pos = from;
      nextFree = freeCode;
      oldCode = old;
      firstByte = first;
      o = at;
    }
    if (o == outSize) {
      status = QVRLZW_OUTPUT_FULL;
      return QVRLZW_OK;
    }
    int next;
    if (static_cast<int32_t>(bitOffset) < groupBits && !clearFlag && nextFree <= maxCode && !loading) {
      const uint8_t* p = group + (bitOffset >> 3);
      const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      next = static_cast<int>((v >> (bitOffset & 7)) & ((1u << width) - 1));
      bitOffset += static_cast<uint32_t>(width);
    } else {
      next = nextCodeSlow(in, inLen, pos, finish);
      if (next == kNeedInput) {
        status = QVRLZW_INPUT_USED;
        return QVRLZW_OK;
      }
      if (next == kEndOfData) {
        stage = DecStage::Ended;
        status = QVRLZW_END;
        return QVRLZW_OK;
      }
    }
    const uint32_t code = static_cast<uint32_t>(next);

    if (!haveOld) {
      // The first code of the data or of a new dictionary: a byte.
      if (code >= kClearCode) return fail(QVRLZW_CORRUPT);
      out[o++] = static_cast<uint8_t>(code);
      oldCode = code;
      firstByte = static_cast<uint8_t>(code);
      haveOld = true;
      continue;
    }
    if (code == kClearCode) {
      actOnClear();
      continue;
    }

    const uint32_t freeCode = nextFree;
    bool defined = false;
    if (code >= freeCode) {
      if (code > freeCode || freeCode >= fullCode) return fail(QVRLZW_CORRUPT);
      // The previous string followed by its own first byte.
      define(freeCode, oldCode, firstByte);
      nextFree = freeCode + 1;
      defined = true;
    }

    const Entry e = tab[code];
    const uint32_t n = e.length;
    uint8_t* dst;
    const bool fits = outSize - o >= n;
    if (fits) {
      dst = out + o;
      o += n;
    } else {
      dst = stack.data();
    }
    firstByte = writeString(tab, e, dst + n);

    if (!defined && freeCode < fullCode) {
      define(freeCode, oldCode, firstByte);
      nextFree = freeCode + 1;
    }
    oldCode = code;

    if (!fits) {
      const size_t k = outSize - o;
      std::memcpy(out + o, dst, k);
      o += k;
      stackPos = static_cast<uint32_t>(k);
      stackLen = n;
      status = QVRLZW_OUTPUT_FULL;
      return QVRLZW_OK;
    }
  }
}

extern "C" int QvrLzw_InitDecoder(QvrLzwDecoder** state, int limitWidth) {
  if (state == nullptr) return QVRLZW_BAD_CALL;
  try {
    std::unique_ptr<QvrLzwDecoder> fresh;
    QvrLzwDecoder* dec = *state;
    if (dec == nullptr) {
      fresh = std::make_unique<QvrLzwDecoder>();
      dec = fresh.get();
    }
    // Tables for the widest codes of any data, so a restart never allocates;
    // the limit only decides which data is accepted.
    const size_t entries = size_t{1} << kMaxWidth;
    if (dec->table.size() != entries) {
      dec->table.assign(entries, Entry{0, 0, 0, 0});
      dec->stack.assign(entries, 0);
    }
    dec->restart(clampWidth(limitWidth));
    if (fresh) *state = fresh.release();
    return QVRLZW_OK;
  } catch (const std::bad_alloc&) {
    return QVRLZW_NO_MEMORY;
  }
}

extern "C" int QvrLzw_Decode(QvrLzwDecoder* st, const uint8_t* in, size_t inLen, size_t* inUsed, uint8_t* out,
                             size_t outSize, size_t* written, int finish, int* status) {
  if (inUsed) *inUsed = 0;
  if (written) *written = 0;
  if (st == nullptr || inUsed == nullptr || written == nullptr || status == nullptr || (in == nullptr && inLen > 0) ||
      (out == nullptr && outSize > 0))
    return QVRLZW_BAD_CALL;
  if (st->stage == DecStage::Failed) return st->failure;

  size_t pos = 0;
  size_t o = 0;
  int rc = QVRLZW_OK;
  *status = QVRLZW_INPUT_USED;
  if (st->stackPos < st->stackLen) {
    const size_t k = std::min<size_t>(st->stackLen - st->stackPos, outSize);
    std::memcpy(out, st->stack.data() + st->stackPos, k);
    o = k;
    st->stackPos += static_cast<uint32_t>(k);
    if (st->stackPos < st->stackLen) {
      *written = o;
      *status = QVRLZW_OUTPUT_FULL;
      return QVRLZW_OK;
    }
    st->stackPos = st->stackLen = 0;
  }
  if (st->stage == DecStage::Header) rc = st->readHeader(in, inLen, pos, finish != 0, *status);
  if (rc == QVRLZW_OK && st->stage == DecStage::Running)
    rc = st->run(in, inLen, pos, out, outSize, o, finish != 0, *status);
  if (rc == QVRLZW_OK && st->stage == DecStage::Ended) *status = QVRLZW_END;
  *inUsed = pos;
  *written = o;
  return rc;
}

extern "C" void QvrLzw_FreeDecoder(QvrLzwDecoder* state) { std::unique_ptr<QvrLzwDecoder> owned(state); }
