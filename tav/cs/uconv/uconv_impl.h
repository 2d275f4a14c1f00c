// Private to the converter: the records behind the opaque handles of uconv.h
// and uconveng.h, the table-file layout and the engine methods.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/uconv/uconv.h"
#include "tav/cs/uconv/uconveng.h"

namespace ostrell::uconv {

// ---- Limits -----------------------------------------------------------------

inline constexpr size_t kFolderMax = 260;     // characters of the code-page folder
inline constexpr size_t kNameMax = 64;        // characters of an alias name
inline constexpr size_t kPathMax = 260;       // characters of a table path
inline constexpr size_t kTableNameMax = 250;  // a table name this long or longer is refused
inline constexpr size_t kSubMax = 31;         // substitution bytes

// ---- Table file layout (all numbers little-endian; row offsets count 4-byte units) ----

namespace tablefile {
inline constexpr size_t kTotalLength = 0;
inline constexpr size_t kMarker = 4;          // 0xFFFE
inline constexpr size_t kVersion = 6;         // 1
inline constexpr size_t kVersionZero = 7;     // 0
inline constexpr size_t kType = 78;
inline constexpr size_t kSubText = 82;        // NUL-terminated, at most 31 bytes
inline constexpr size_t kFromUcsIndex = 628;  // 256 x u16 row offsets
inline constexpr size_t kToUcsFirst = 1140;   // 256 x u16
inline constexpr size_t kSubCode = 1652;      // type 1: u16 code of the page's substitution character
inline constexpr size_t kSubByte = 1654;      // type 1: the page's substitution byte
inline constexpr size_t kByteLength = 1652;   // types 2, 3: 256 x u16
inline constexpr size_t kPrefixRecords = 2164;  // type 3: 32 bytes each
inline constexpr size_t kPrefixRecordSize = 32;
inline constexpr size_t kPrefixCount = 30;    // u16 inside a prefix record
inline constexpr size_t kHeaderSize = 628;
// A table cannot address more than this (16-bit row offsets, 16-bit prefix
// indexes); anything larger is not a table of ours.
inline constexpr size_t kLengthLimit = 4u << 20;
inline constexpr uint16_t kNoMapping = 0xFFFF;
}  // namespace tablefile

inline uint16_t le16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  if constexpr (std::endian::native == std::endian::big) v = static_cast<uint16_t>((v >> 8) | (v << 8));
  return v;
}
inline uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(le16(p)) | (static_cast<uint32_t>(le16(p + 2)) << 16);
}

// Byte orders of UCS-2 text.
inline constexpr uint16_t kBigEndian = 0xFEFF;
inline constexpr uint16_t kLittleEndian = 0xFFFE;

// One UCS-2 code read or written in big-endian (Big) or little-endian order.
template <bool Big>
inline uint16_t readUcs2(const uint8_t* p) {
  return Big ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}
template <bool Big>
inline void writeUcs2(uint8_t* p, uint16_t c) {
  p[Big ? 1 : 0] = static_cast<uint8_t>(c);
  p[Big ? 0 : 1] = static_cast<uint8_t>(c >> 8);
}

// ---- Table cache ------------------------------------------------------------------

// One loaded table file, shared by every converter that uses the same path.
// The content never changes after loading, so converters read it without a lock;
// only the list and the counts are guarded by the services mutex.
struct UconvTableCacheEntry {
  std::unique_ptr<UconvTableCacheEntry> next;
  std::string path;
  std::vector<uint8_t> content;  // the whole file, as many bytes as its length field says
  int refCount = 0;

  // Views into the content, checked against its length when it was loaded.
  uint16_t type = 0;
  std::array<const uint8_t*, 256> fromRow{};    // from-UCS row of each high byte
  std::array<const uint8_t*, 256> toRow{};      // types 2, 4: to-UCS row of each first byte
  std::array<uint16_t, 256> toUcsFirst{};       // to-UCS first-byte table
  std::array<uint16_t, 256> byteLength{};       // types 2, 3
  uint16_t subCode = 0;                         // type 1
  uint8_t subByte = 0;                          // type 1

  const uint8_t* data() const { return content.data(); }
  size_t length() const { return content.size(); }
};

// Loads or shares the table at `path`; nullptr with the cause in *cause.
UconvTableCacheEntry* acquireTable(UconvServices* services, const std::string& path, int* cause);
// Drops one reference; 0, or -1 when the entry is not in the cache (EBADF).
int releaseTable(UconvServices* services, UconvTableCacheEntry* entry);

// Checks a loaded table file. Answers an empty text when it is sound, else what is wrong.
std::string validateTable(UconvTableCacheEntry& entry);

}  // namespace ostrell::uconv

// ---- The records behind the handles ---------------------------------------------------

struct UconvAlias {
  int32_t ccsid = 0;
  std::string name;  // at most 64 characters
};

struct UconvServices {
  std::unique_ptr<ostrell::uconv::UconvTableCacheEntry> tableCache;
  std::mutex mutex;  // guards the table cache
  std::string folder;
  int32_t tolerateErrors = 0;
  std::vector<UconvAlias> aliases;
};

// Every engine converter starts with the operations of its method (the virtual
// table) and the cause of its last failure.
struct UconvEngConverter {
  virtual ~UconvEngConverter() = default;
  // Converts as UconvEng_Convert does; -1 with lastError set on failure.
  virtual int64_t convert(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft) = 0;
  // Releases what the converter holds besides its own memory; 0 or -1.
  virtual int close(UconvServices* services) = 0;
  // The state that carries from call to call (shift states), so that a caller
  // can go back to an earlier point of the text.
  virtual uint32_t saveState() const { return 0; }
  virtual void restoreState(uint32_t) {}

  int lastError = 0;
};

namespace ostrell::uconv {

// Parsed modifiers of a target name.
struct Modifiers {
  int map = 0;        // 0 none, 1 irv
  int sub = 2;        // 0 no, 1 to-ucs, 2 from-ucs, 3 yes
  bool subcharGiven = false;
  bool subcharTooLong = false;
  std::string subchar;
  uint16_t inOrder = kLittleEndian;
  uint16_t outOrder = kLittleEndian;
};

enum ModifierKeys : unsigned { kKeyMap = 1, kKeySub = 2, kKeySubchar = 4, kKeyEndian = 8, kKeyAll = 15 };

// Reads the text after the '@' of a target name; false when it is refused.
bool parseModifiers(std::string_view text, unsigned allowedKeys, Modifiers& mods);

inline constexpr int kSubNo = 0, kSubToUcs = 1, kSubFromUcs = 2, kSubYes = 3;

// Method constructors; each answers nullptr with *cause set on failure.
std::unique_ptr<UconvEngConverter> openUtf8(bool toUtf8, const Modifiers& mods, int* cause);
std::unique_ptr<UconvEngConverter> openTable(UconvServices* services, const std::string& tableName,
                                             bool fromUcs, const Modifiers& mods, int* cause);
std::unique_ptr<UconvEngConverter> openPivot(UconvServices* services, const char* toName,
                                             const char* fromName, int* cause);

// Views of single-byte steps, so that a pivot between two of them can be
// folded into one lookup per byte. Each answers false when the converter is
// not such a step with little-endian UCS-2 on its UCS-2 side.
struct SingleByteToUcs {
  std::array<uint16_t, 256> code;        // kNoMapping: the byte fails (EILSEQ)
  std::array<uint8_t, 256> substituted;  // 1 when the code is the substitution
};
bool viewSingleByteToUcs(const UconvEngConverter* cv, SingleByteToUcs& view);
// The byte of one code through a from-UCS-2 single-byte step: 0 mapped,
// 1 substituted, -1 fails (EILSEQ).
bool viewUcsToSingleByte(const UconvEngConverter* cv);
int ucsToSingleByte(const UconvEngConverter* cv, uint16_t code, uint8_t& byte);
bool isUtf8FromLittleUcs2(const UconvEngConverter* cv);
std::unique_ptr<UconvEngConverter> composeSingleByte(UconvEngConverter* a, UconvEngConverter* b);

// The built-in fallback of a step without an engine converter (uconv.h codes).
UconvRc fallbackConvert(int32_t from, int32_t to, const uint8_t* in, uint32_t inLen,
                        uint8_t* out, uint32_t* outSize);
// Moves '[', ']' and '@' from one EBCDIC variant (037, 277, 500, 1047) to another.
void ebcdicVariantFixup(int32_t from, int32_t to, uint8_t* text, size_t len);

// The code-page folder used when the services are opened without one.
std::string defaultCodePageFolder();

// The name the engine knows a CCSID by: the last alias of the alias file, else
// UCS-2, UTF-8 or NORVANE-%03ld; 3 for CCSID 0 without an alias.
UconvRc nameOfCcsid(const UconvServices* services, int32_t ccsid, std::string& name);

}  // namespace ostrell::uconv
