// The table method: a code page against UCS-2 through a loaded table file, for
// the four table types (single-byte; single/double-byte by first byte;
// multi-byte; EBCDIC single/double-byte with shift-out/shift-in).
//
// The loops run once per character without allocating; the table content was
// checked when it was loaded, so the lookups need no bounds checks of their own.
#include <cerrno>
#include <cstring>

#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

namespace {

namespace tf = tablefile;

// Converts text between a code page and UCS-2 by looking up each character in a shared, cached
// table. openTable builds the file path, takes a reference to the table and settles the
// substitution bytes before it hands out a converter. convert then picks a loop by direction,
// UCS-2 byte order and table type; the loops stop between characters, leave the positions there
// and report the reason through err. Type 4 also carries its shift state from call to call. The
// functions after the class expose single-byte converters as plain lookups, one code at a time.
constexpr uint8_t kShiftOut = 0x0E;
constexpr uint8_t kShiftIn = 0x0F;
constexpr uint16_t kToUcsSub = 0x001A;

// From-UCS-2 rows of types 2 and 4 hold the target bytes in output order: bytes 81 40 give 0x8140,
// a pair, and 00 41 gives 0x0041, the single byte 0x41. Entries towards UCS-2 are read with le16
// instead.
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The record of one table converter, in the order the engine keeps it.
struct UconvTableConverter {
  // One counted reference into the table cache, taken by openTable and given back by close.
  UconvTableCacheEntry* table = nullptr;
  uint16_t type = 0;
  uint8_t shiftState = 0;  // 0 single-byte, 1 double-byte (type 4)
  uint8_t mapMode = 0;     // 0 none, 1 irv
  uint8_t subMode = kSubFromUcs;
  uint16_t toUcsSub = kToUcsSub;
  uint8_t subBytes[kSubMax + 1] = {};
  // Stays 0 when no usable bytes were found; openTable lets that pass only while substitution from
  // UCS-2 is off, so the loops can rely on at least one byte when they substitute.
  uint8_t subLength = 0;
};

class TableConverter final : public UconvEngConverter {
 public:
  TableConverter(bool fromUcs, const Modifiers& mods) : fromUcs_(fromUcs), inOrder_(mods.inOrder), outOrder_(mods.outOrder) {}

  UconvTableConverter tc;

  int64_t convert(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft) override {
    int err = 0;
    int64_t subs = 0;
    // Only the UCS-2 side has a byte order, so inOrder_ counts when reading UCS-2 and outOrder_
    // when writing it. The order is a template argument to keep the test out of the loops.
    if (fromUcs_) {
      subs = inOrder_ == kBigEndian ? fromUcs<true>(in, inLeft, out, outLeft, err)
                                    : fromUcs<false>(in, inLeft, out, outLeft, err);
    } else {
      subs = outOrder_ == kBigEndian ? toUcs<true>(in, inLeft, out, outLeft, err)
                                     : toUcs<false>(in, inLeft, out, outLeft, err);
    }
    if (err != 0) {
      lastError = err;
      // The substitutions counted so far are lost on failure, but the positions keep the progress
      // made.
      return -1;
    }
    return subs;
  }

  int close(UconvServices* services) override {
    if (tc.table == nullptr) return 0;
    int rc = releaseTable(services, tc.table);
    // Clearing the pointer makes a second close return 0 instead of dropping a reference that is
    // no longer held.
    tc.table = nullptr;
    return rc;
  }

  uint32_t saveState() const override { return tc.shiftState; }

  // The UCS-2 side must be little-endian as well, because the views hand out codes as numbers and
  // carry no byte order.
  bool isSingleByte(bool fromUcs) const {
    return tc.type == 1 && fromUcs_ == fromUcs && (fromUcs ? inOrder_ : outOrder_) == kLittleEndian;
  }
  // What one byte gives through a to-UCS-2 single-byte step.
  uint16_t byteToUcs(uint8_t b, bool& substituted) const {
    // Must give the same result as one step of toUcs1; without substitution the caller gets
    // kNoMapping itself.
    uint16_t u = tc.table->toUcsFirst[b];
    substituted = false;
    if (u == tf::kNoMapping && subToUcs()) {
      substituted = true;
      u = tc.toUcsSub;
    }
    return u;
  }
  // What one code gives through a from-UCS-2 single-byte step (0, 1 substituted, -1 fails).
  int ucsToByte(uint16_t c, uint8_t& b) const {
    const UconvTableCacheEntry& t = *tc.table;
    b = t.fromRow[c >> 8][c & 0xFF];
    // The table marks a code without mapping by the substitution byte, so that byte is a real
    // result for subCode alone. With subByte 0x3F and subCode 0x003F, code 0x003F converts, while
    // another code that yields 0x3F counts as unmapped. fromUcs1 applies the same test.
    if (b != t.subByte || c == t.subCode) return 0;
    if (!subFromUcs()) return -1;
    b = tc.subBytes[0];
    return 1;
  }
  void restoreState(uint32_t state) override { tc.shiftState = static_cast<uint8_t>(state & 1); }

 private:
  bool subFromUcs() const { return tc.subMode == kSubFromUcs || tc.subMode == kSubYes; }
  bool subToUcs() const { return tc.subMode == kSubToUcs || tc.subMode == kSubYes; }

  // ---- From UCS-2 ----

  template <bool Big>
  int64_t fromUcs(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    int64_t subs = 0;
    switch (tc.type) {
      case 1: subs = fromUcs1<Big>(in, inLeft, out, outLeft, err); break;
      case 2:
      case 4: subs = fromUcs24<Big>(in, inLeft, out, outLeft, err); break;
      case 3: subs = fromUcs3<Big>(in, inLeft, out, outLeft, err); break;
    }
    // The loops consume whole codes, so 1 can remain only from an odd count. An earlier error
    // keeps its place.
    if (err == 0 && inLeft == 1) err = EINVAL;  // an odd byte count leaves its last byte
    return subs;
  }

  template <bool Big>
  int64_t fromUcs1(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const UconvTableCacheEntry& t = *tc.table;
    const uint8_t subByte = t.subByte;
    const uint16_t subCode = t.subCode;
    int64_t subs = 0;
    const uint8_t* ip = in;
    uint8_t* op = out;
    size_t codes = inLeft / 2;
    size_t room = outLeft;
    // Bounding the loop by both sides beforehand leaves no room check inside it. With 7 input
    // bytes and 2 output bytes there are 3 codes and n is 2; the loop ends at i = 2, and the third
    // code decides the error below.
    size_t n = codes < room ? codes : room;
    size_t i = 0;
    for (; i < n; ++i) {
      uint16_t c = readUcs2<Big>(ip + 2 * i);
      uint8_t b = t.fromRow[c >> 8][c & 0xFF];
      if (b == subByte && c != subCode) [[unlikely]] {
        if (!subFromUcs()) {
          err = EILSEQ;
          break;
        }
        b = tc.subBytes[0];
        ++subs;
      }
      op[i] = b;
    }
    if (err == 0 && i < codes) {
      // The next code does not fit; a code without mapping and no substitution says so first.
      uint16_t c = readUcs2<Big>(ip + 2 * i);
      uint8_t b = t.fromRow[c >> 8][c & 0xFF];
      err = (b == subByte && c != subCode && !subFromUcs()) ? EILSEQ : E2BIG;
    }
    in += 2 * i;
    inLeft -= 2 * i;
    out += i;
    outLeft -= i;
    return subs;
  }

  template <bool Big>
  int64_t fromUcs24(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const UconvTableCacheEntry& t = *tc.table;
    const bool shifts = tc.type == 4;
    // Codes below 0x80 then pass through as themselves, without a look at the table.
    const bool irv = tc.mapMode == 1 && tc.type == 2;
    int64_t subs = 0;
    while (inLeft >= 2) {
      uint16_t c = readUcs2<Big>(in);
      uint16_t e = (irv && c < 0x80) ? c : be16(t.fromRow[c >> 8] + 2 * (c & 0xFF));
      bool substituted = false;
      if (e == tf::kNoMapping) {
        if (!subFromUcs()) {
          err = EILSEQ;
          break;
        }
        // A two-byte substitution becomes a pair with its first byte in the high half, so it goes
        // through the same shift and room logic as a mapped character.
        e = tc.subLength == 1 ? tc.subBytes[0]
                              : static_cast<uint16_t>((tc.subBytes[0] << 8) | tc.subBytes[1]);
        substituted = true;
      }
      bool single = e < 256;
      // A shift byte is due only when the width changes. In single-byte state a pair needs 3
      // bytes, shift-out included; the next pair needs 2.
      bool shift = shifts && (single ? tc.shiftState == 1 : tc.shiftState == 0);
      size_t need = (single ? 1 : 2) + (shift ? 1 : 0);
      // Checked before the shift is written, so a full output leaves shiftState and the input
      // position untouched and the character can be tried again.
      if (outLeft < need) {
        err = E2BIG;
        break;
      }
      if (shift) {
        *out++ = single ? kShiftIn : kShiftOut;
        tc.shiftState = single ? 0 : 1;
      }
      if (single) {
        *out++ = static_cast<uint8_t>(e);
      } else {
        *out++ = static_cast<uint8_t>(e >> 8);
        *out++ = static_cast<uint8_t>(e);
      }
      subs += substituted ? 1 : 0;
      outLeft -= need;
      in += 2;
      inLeft -= 2;
    }
    return subs;
  }

  template <bool Big>
  int64_t fromUcs3(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const UconvTableCacheEntry& t = *tc.table;
    const bool irv = tc.mapMode == 1;
    int64_t subs = 0;
    while (inLeft >= 2) {
      uint16_t c = readUcs2<Big>(in);
      const uint8_t* bytes = nullptr;
      size_t prefixLen = 0;
      uint8_t one = 0;
      uint16_t v = 0;
      bool sub = false;
      if (irv && c < 0x80) {
        one = static_cast<uint8_t>(c);
      } else {
        // Each entry is 4 bytes: a prefix record number and a value. A value below 256 is the
        // whole character whatever the number says; otherwise the record's bytes come first, then
        // the value's high and low byte. A record of 1 byte with value 0xA1B2 thus writes 3 bytes.
        const uint8_t* entry = t.fromRow[c >> 8] + 4 * (c & 0xFF);
        uint16_t p = le16(entry);
        v = le16(entry + 2);
        if (v < 256) {
          one = static_cast<uint8_t>(v);
        } else if (p == tf::kNoMapping) {
          if (!subFromUcs()) {
            err = EILSEQ;
            break;
          }
          sub = true;
        } else {
          // validateTable checked that the record lies inside the file and that its count is in
          // range, for every entry that reaches this line.
          const uint8_t* record = t.data() + tf::kPrefixRecords + tf::kPrefixRecordSize * p;
          bytes = record;
          prefixLen = le16(record + tf::kPrefixCount);
        }
      }
      size_t need = sub ? tc.subLength : bytes != nullptr ? prefixLen + 2 : 1;
      if (outLeft < need) {
        err = E2BIG;
        break;
      }
      if (sub) {
        std::memcpy(out, tc.subBytes, tc.subLength);
        ++subs;
      } else if (bytes != nullptr) {
        std::memcpy(out, bytes, prefixLen);
        out[prefixLen] = static_cast<uint8_t>(v >> 8);
        out[prefixLen + 1] = static_cast<uint8_t>(v);
      } else {
        out[0] = one;
      }
      out += need;
      outLeft -= need;
      in += 2;
      inLeft -= 2;
    }
    return subs;
  }

  // ---- To UCS-2 ----

  template <bool Big>
  int64_t toUcs(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    switch (tc.type) {
      case 1: return toUcs1<Big>(in, inLeft, out, outLeft, err);
      case 2: return toUcs2<Big>(in, inLeft, out, outLeft, err);
      case 3: return toUcs3<Big>(in, inLeft, out, outLeft, err);
      case 4: return toUcs4<Big>(in, inLeft, out, outLeft, err);
    }
    return 0;
  }

  template <bool Big>
  int64_t toUcs1(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const uint16_t* map = tc.table->toUcsFirst.data();
    int64_t subs = 0;
    size_t room = outLeft / 2;
    size_t n = inLeft < room ? inLeft : room;
    const uint8_t* ip = in;
    uint8_t* op = out;
    size_t i = 0;
    for (; i < n; ++i) {
      uint16_t u = map[ip[i]];
      if (u == tf::kNoMapping) [[unlikely]] {
        if (!subToUcs()) {
          err = EILSEQ;
          break;
        }
        u = tc.toUcsSub;
        ++subs;
      }
      writeUcs2<Big>(op + 2 * i, u);
    }
    // An error-free stop with input left means the output is full. An unmapped byte that may not
    // be substituted is still reported first, as more room would not help it.
    if (err == 0 && i < inLeft) err = (map[ip[i]] == tf::kNoMapping && !subToUcs()) ? EILSEQ : E2BIG;
    in += i;
    inLeft -= i;
    out += 2 * i;
    outLeft -= 2 * i;
    return subs;
  }

  // Writes one looked-up code; false with err set when it cannot be written.
  template <bool Big>
  bool put(uint16_t u, uint8_t*& out, size_t& outLeft, int64_t& subs, int& err) {
    // The mapping is tested before the room, so EILSEQ wins over E2BIG. A substitution is counted
    // only once it fits, so a retry with more room does not count it twice.
    if (u == tf::kNoMapping) {
      if (!subToUcs()) {
        err = EILSEQ;
        return false;
      }
      if (outLeft < 2) {
        err = E2BIG;
        return false;
      }
      u = tc.toUcsSub;
      ++subs;
    } else if (outLeft < 2) {
      err = E2BIG;
      return false;
    }
    writeUcs2<Big>(out, u);
    out += 2;
    outLeft -= 2;
    return true;
  }

  template <bool Big>
  int64_t toUcs2(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const UconvTableCacheEntry& t = *tc.table;
    const bool irv = tc.mapMode == 1;
    int64_t subs = 0;
    while (inLeft > 0) {
      uint8_t b = in[0];
      uint16_t u;
      size_t used = 1;
      if (irv && b < 0x80) {
        u = b;
      } else if (t.byteLength[b] == 1) {
        // Single bytes share row 0. Any other length leads a pair here, and validateTable has set
        // a row for each such byte.
        u = le16(t.toRow[0] + 2 * b);
      } else {
        if (inLeft < 2) {
          // The lone lead byte is not consumed, so the caller can pass it again together with its
          // second byte.
          err = EINVAL;
          break;
        }
        u = le16(t.toRow[b] + 2 * in[1]);
        used = 2;
      }
      if (!put<Big>(u, out, outLeft, subs, err)) break;
      in += used;
      inLeft -= used;
    }
    return subs;
  }

  template <bool Big>
  int64_t toUcs3(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const UconvTableCacheEntry& t = *tc.table;
    const bool irv = tc.mapMode == 1;
    int64_t subs = 0;
    while (inLeft > 0) {
      uint8_t b = in[0];
      uint16_t len = t.byteLength[b];
      // A byte that starts no character fails even when substitution is on, since there is no
      // length to skip by.
      if (len == tf::kNoMapping) {
        err = EILSEQ;
        break;
      }
      if (inLeft < len) {
        err = EINVAL;
        break;
      }
      uint16_t u;
      if (len == 1) {
        u = (irv && b < 0x80) ? b : t.toUcsFirst[b];
      } else {
        uint16_t node = t.toUcsFirst[b];
        // Stands whenever the walk below breaks off; put then substitutes or fails, and a
        // substituted character still consumes all len bytes.
        u = tf::kNoMapping;
        for (uint16_t k = 1; k < len; ++k) {
          const uint8_t* n = t.data() + 4 * static_cast<size_t>(node);
          uint16_t count = le16(n);
          uint16_t lowest = le16(n + 2);
          uint8_t next = in[k];
          // A node covers count byte values from lowest upwards. With lowest 0x40 and count 3,
          // byte 0x42 takes entry 2 at offset 8, and 0x43 has no mapping.
          if (next < lowest || next - lowest >= count) break;
          uint16_t entry = le16(n + 4 + 2 * (next - lowest));
          if (entry == tf::kNoMapping) break;
          // The entry for the last byte is the code; earlier ones are the offset of the next node
          // in 4-byte units. validateNode followed the same number of levels at load time.
          if (k + 1 == len) u = entry;
          else node = entry;
        }
      }
      if (!put<Big>(u, out, outLeft, subs, err)) break;
      in += len;
      inLeft -= len;
    }
    return subs;
  }

  template <bool Big>
  int64_t toUcs4(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int& err) {
    const UconvTableCacheEntry& t = *tc.table;
    const uint8_t* single = t.toRow[0];
    int64_t subs = 0;
    const uint8_t* ip = in;
    const uint8_t* end = in + inLeft;
    uint8_t* op = out;
    uint8_t* opEnd = out + outLeft;
    // State and positions live in locals during the loop, so each way out must be a break that
    // reaches the write-back at the end.
    uint8_t state = tc.shiftState;
    while (ip < end) {
      uint8_t b = *ip;
      if (state == 0) {
        if (b == kShiftOut) {
          // A shift byte is consumed without writing anything, so it is accepted even when the
          // output is full.
          state = 1;
          ++ip;
          continue;
        }
        if (b == kShiftIn) {
          err = EILSEQ;
          break;
        }
        uint16_t u = le16(single + 2 * b);
        if (u == tf::kNoMapping || opEnd - op < 2) [[unlikely]] {
          // put lowers only this copy; outLeft is worked out from op after the loop.
          size_t left = static_cast<size_t>(opEnd - op);
          if (!put<Big>(u, op, left, subs, err)) break;
        } else {
          writeUcs2<Big>(op, u);
          op += 2;
        }
        ++ip;
      } else {
        if (b == kShiftIn) {
          state = 0;
          ++ip;
          continue;
        }
        if (b == kShiftOut) {
          err = EILSEQ;
          break;
        }
        if (end - ip < 2) {
          err = EINVAL;
          break;
        }
        // The second byte is plain data, so a value equal to a shift byte does not change the
        // state here.
        uint16_t u = le16(t.toRow[b] + 2 * ip[1]);
        if (u == tf::kNoMapping || opEnd - op < 2) [[unlikely]] {
          size_t left = static_cast<size_t>(opEnd - op);
          if (!put<Big>(u, op, left, subs, err)) break;
        } else {
          writeUcs2<Big>(op, u);
          op += 2;
        }
        ip += 2;
      }
    }
    tc.shiftState = state;
    // Both counts are differences from the old positions, so each must be lowered before its
    // pointer moves.
    inLeft -= static_cast<size_t>(ip - in);
    in = ip;
    outLeft -= static_cast<size_t>(op - out);
    out = op;
    return subs;
  }

  bool fromUcs_;
  uint16_t inOrder_;
  uint16_t outOrder_;
};

}  // namespace

// Fills all 256 entries at once. False for another kind of converter, another table type, the
// other direction or big-endian output, and view is then left as it was.
bool viewSingleByteToUcs(const UconvEngConverter* cv, SingleByteToUcs& view) {
  const auto* t = dynamic_cast<const TableConverter*>(cv);
  if (t == nullptr || !t->isSingleByte(false)) return false;
  for (int b = 0; b < 256; ++b) {
    bool substituted = false;
    view.code[b] = t->byteToUcs(static_cast<uint8_t>(b), substituted);
    view.substituted[b] = substituted ? 1 : 0;
  }
  return true;
}

bool viewUcsToSingleByte(const UconvEngConverter* cv) {
  const auto* t = dynamic_cast<const TableConverter*>(cv);
  return t != nullptr && t->isSingleByte(true);
}

// The cast is unchecked: call this only for a converter that viewUcsToSingleByte has accepted.
int ucsToSingleByte(const UconvEngConverter* cv, uint16_t code, uint8_t& byte) {
  return static_cast<const TableConverter*>(cv)->ucsToByte(code, byte);
}

std::unique_ptr<UconvEngConverter> openTable(UconvServices* services, const std::string& tableName,
                                             bool fromUcs, const Modifiers& mods, int* cause) {
  // Table names come from the alias file or the CCSID; none may leave the table folder.
  if (tableName.size() >= kTableNameMax || tableName.empty() || tableName.find('/') != std::string::npos ||
      tableName == "." || tableName == "..") {
    *cause = EINVAL;
    return nullptr;
  }
  std::string path = services->folder.empty() ? std::string(".") : services->folder;
  if (path.back() != '/') path += '/';
  path += "uconvtab/";
  path += tableName;
  if (path.size() > kPathMax) {
    *cause = ENAMETOOLONG;
    return nullptr;
  }

  auto cv = std::make_unique<TableConverter>(fromUcs, mods);
  UconvTableConverter& tc = cv->tc;
  // From here on each failure must call cv->close, because destroying the converter does not give
  // back the table reference.
  tc.table = acquireTable(services, path, cause);
  if (tc.table == nullptr) return nullptr;
  tc.type = tc.table->type;
  tc.shiftState = 0;
  tc.mapMode = static_cast<uint8_t>(mods.map);
  tc.subMode = static_cast<uint8_t>(mods.sub);

  // Substitution bytes from UCS-2: the modifier, else the table's own text,
  // else what U+001A converts to through the table itself.
  std::string sub;
  bool present = false;
  bool tooLong = false;
  if (mods.subcharGiven) {
    sub = mods.subchar;
    present = true;
    tooLong = mods.subcharTooLong;
  } else {
    const uint8_t* text = tc.table->data() + tablefile::kSubText;
    const void* nul = std::memchr(text, 0, kSubMax + 1);
    if (nul == nullptr) {
      cv->close(services);
      *cause = EINVAL;  // a substitution text longer than 31 bytes: the table is not usable
      return nullptr;
    }
    sub.assign(reinterpret_cast<const char*>(text), static_cast<const uint8_t*>(nul) - text);
    present = !sub.empty();
    if (!present) {
      TableConverter probe(true, Modifiers{});
      probe.tc = tc;
      // With substitution on, an unmapped U+001A would be replaced by bytes that are not set yet;
      // this way it fails and present stays false.
      probe.tc.subMode = kSubNo;
      const uint8_t code[2] = {0x1A, 0x00};
      const uint8_t* ip = code;
      size_t inLeft = 2;
      uint8_t bytes[8];
      uint8_t* op = bytes;
      size_t outLeft = sizeof bytes;
      // A result longer than the 8-byte buffer fails with E2BIG and counts as absent too.
      if (probe.convert(ip, inLeft, op, outLeft) >= 0) {
        sub.assign(reinterpret_cast<const char*>(bytes), op - bytes);
        present = !sub.empty();
      }
      probe.tc.table = nullptr;  // the probe borrowed the table reference
    }
  }
  // The longest character the loop for this type can write as a substitution. For type 1 a subchar
  // of AB has 2 bytes and is refused, unless the sub mode leaves substitution from UCS-2 off.
  size_t maxLen = tc.type == 1 ? 1 : (tc.type == 2 || tc.type == 4) ? 2 : tc.type == 3 ? kSubMax : 0;
  bool valid = present && !tooLong && sub.size() <= maxLen;
  if (valid) {
    std::memcpy(tc.subBytes, sub.data(), sub.size());
    tc.subLength = static_cast<uint8_t>(sub.size());
  } else if (tc.subMode == kSubFromUcs || tc.subMode == kSubYes) {
    // The direction is not considered, so a converter to UCS-2 with such a mode needs valid bytes
    // as well.
    cv->close(services);
    *cause = EINVAL;
    return nullptr;
  }
  return cv;
}

}  // namespace ostrell::uconv
