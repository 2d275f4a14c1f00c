// Writes the code-page data of an installation: the alias file qvrcpcs.cfg and
// one binary conversion table per code page in uconvtab/, taken from the code
// pages of the C library's iconv.
//
//   qvr_uconvtab_gen <install folder>
//
// Table file (all numbers little-endian; row offsets count 4-byte units):
//   0 total length; 4 marker 0xFFFE; 6 version 1; 7 zero; 78 type;
//   82 substitution text (NUL-terminated); 628 from-UCS index (256 row offsets);
//   1140 to-UCS first-byte table (256 x u16); 1652 type 1: substitution code and
//   byte; types 2, 3: byte-length table (256 x u16); 2164 type 3: prefix records.
// Types: 1 single-byte; 2 single/double-byte by first byte; 3 multi-byte;
// 4 EBCDIC single/double-byte with shift-out 0x0E and shift-in 0x0F.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands for "no mapping" in both directions. The build loops stop before U+FFFF and decode()
// refuses that code, so the value cannot collide with a real character.
constexpr uint16_t kNone = 0xFFFF;
// The fixed areas follow each other without a gap: 628 + 512 = 1140 and 1140 + 512 = 1652, each
// one 256 entries of two bytes.
constexpr size_t kFromIndex = 628;
constexpr size_t kToFirst = 1140;
// Shares offset 1652 with kByteLength. The table type decides which meaning applies, so a type 1
// table has no byte-length table.
constexpr size_t kSubCode = 1652;
constexpr size_t kByteLength = 1652;
constexpr size_t kPrefixRecords = 2164;
// Highest row start in 4-byte units, which is byte 262136. Only the start must fit, so the last
// row may extend past it.
constexpr size_t kMaxRowOffset = 0xFFFE;  // 0xFFFF stays free as "none"

struct CodePage {
  int ccsid;
  const char* iconvName;
  // Selects the builder in main(). Values other than 1, 2 and 3 go to buildType4().
  int type;
  bool required;  // the build fails without it
  const char* note;
};

// The code pages an installation carries. EBCDIC single-byte, PC and ISO pages,
// the Windows pages, the mixed EBCDIC pages and the ASCII-based double-byte pages.
const CodePage kPages[] = {
    {37, "IBM037", 1, true, "EBCDIC US/Canada"},
    {273, "IBM273", 1, true, "EBCDIC Germany/Austria"},
    {277, "IBM277", 1, true, "EBCDIC Denmark/Norway"},
    {278, "IBM278", 1, false, "EBCDIC Finland/Sweden"},
    {280, "IBM280", 1, false, "EBCDIC Italy"},
    {284, "IBM284", 1, false, "EBCDIC Spain"},
    {285, "IBM285", 1, false, "EBCDIC United Kingdom"},
    {290, "IBM290", 1, false, "EBCDIC Japanese Katakana"},
    {297, "IBM297", 1, false, "EBCDIC France"},
    {420, "IBM420", 1, false, "EBCDIC Arabic"},
    {424, "IBM424", 1, false, "EBCDIC Hebrew"},
    {500, "IBM500", 1, true, "EBCDIC International"},
    {870, "IBM870", 1, false, "EBCDIC Latin-2"},
    {871, "IBM871", 1, false, "EBCDIC Iceland"},
    {875, "IBM875", 1, false, "EBCDIC Greek"},
    {880, "IBM880", 1, false, "EBCDIC Cyrillic"},
    {1025, "IBM1025", 1, false, "EBCDIC Cyrillic"},
    {1026, "IBM1026", 1, false, "EBCDIC Turkey"},
    {1047, "IBM1047", 1, true, "EBCDIC Latin-1 open systems"},
    {1097, "IBM1097", 1, false, "EBCDIC Farsi"},
    {1112, "IBM1112", 1, false, "EBCDIC Baltic"},
    {1122, "IBM1122", 1, false, "EBCDIC Estonia"},
    {1123, "IBM1123", 1, false, "EBCDIC Ukraine"},
    {1140, "IBM1140", 1, false, "EBCDIC US/Canada with euro"},
    {1141, "IBM1141", 1, false, "EBCDIC Germany with euro"},
    {1142, "IBM1142", 1, false, "EBCDIC Denmark/Norway with euro"},
    {1143, "IBM1143", 1, false, "EBCDIC Finland/Sweden with euro"},
    {1144, "IBM1144", 1, false, "EBCDIC Italy with euro"},
    {1145, "IBM1145", 1, false, "EBCDIC Spain with euro"},
    {1146, "IBM1146", 1, false, "EBCDIC United Kingdom with euro"},
    {1147, "IBM1147", 1, false, "EBCDIC France with euro"},
    {1148, "IBM1148", 1, false, "EBCDIC International with euro"},
    {1149, "IBM1149", 1, false, "EBCDIC Iceland with euro"},
    {367, "ANSI_X3.4-1968", 1, false, "US-ASCII"},
    {437, "IBM437", 1, false, "PC United States"},
    {850, "IBM850", 1, true, "PC Latin-1"},
    {852, "IBM852", 1, false, "PC Latin-2"},
    {855, "IBM855", 1, false, "PC Cyrillic"},
    {857, "IBM857", 1, false, "PC Turkish"},
    {858, "IBM858", 1, false, "PC Latin-1 with euro"},
    {860, "IBM860", 1, false, "PC Portuguese"},
    {861, "IBM861", 1, false, "PC Icelandic"},
    {862, "IBM862", 1, false, "PC Hebrew"},
    {863, "IBM863", 1, false, "PC Canadian French"},
    {864, "IBM864", 1, false, "PC Arabic"},
    {865, "IBM865", 1, false, "PC Nordic"},
    {866, "IBM866", 1, false, "PC Cyrillic Russian"},
    {869, "IBM869", 1, false, "PC Greek"},
    {874, "IBM874", 1, false, "Thai"},
    {819, "ISO-8859-1", 1, true, "ISO 8859-1"},
    {912, "ISO-8859-2", 1, false, "ISO 8859-2"},
    {913, "ISO-8859-3", 1, false, "ISO 8859-3"},
    {914, "ISO-8859-4", 1, false, "ISO 8859-4"},
    {915, "ISO-8859-5", 1, false, "ISO 8859-5"},
    {1089, "ISO-8859-6", 1, false, "ISO 8859-6"},
    {813, "ISO-8859-7", 1, false, "ISO 8859-7"},
    {916, "ISO-8859-8", 1, false, "ISO 8859-8"},
    {920, "ISO-8859-9", 1, false, "ISO 8859-9"},
    {923, "ISO-8859-15", 1, false, "ISO 8859-15"},
    {878, "KOI8-R", 1, false, "KOI8-R"},
    {1250, "CP1250", 1, false, "Windows Latin-2"},
    {1251, "CP1251", 1, false, "Windows Cyrillic"},
    {1252, "CP1252", 1, false, "Windows Latin-1"},
    {1253, "CP1253", 1, false, "Windows Greek"},
    {1254, "CP1254", 1, false, "Windows Turkish"},
    {1255, "CP1255", 1, false, "Windows Hebrew"},
    {1256, "CP1256", 1, false, "Windows Arabic"},
    {1257, "CP1257", 1, false, "Windows Baltic"},
    {1258, "CP1258", 1, false, "Windows Vietnamese"},
    {930, "IBM930", 4, true, "EBCDIC Japanese Katakana-Kanji mixed"},
    {933, "IBM933", 4, true, "EBCDIC Korean mixed"},
    {935, "IBM935", 4, true, "EBCDIC Simplified Chinese mixed"},
    {937, "IBM937", 4, true, "EBCDIC Traditional Chinese mixed"},
    {939, "IBM939", 4, true, "EBCDIC Japanese Latin-Kanji mixed"},
    {1388, "IBM1388", 4, false, "EBCDIC Simplified Chinese GBK mixed"},
    {943, "IBM943", 2, false, "PC Japanese (Shift-JIS)"},
    {932, "IBM932", 2, false, "PC Japanese"},
    {1386, "GBK", 2, false, "PC Simplified Chinese GBK"},
    {1363, "UHC", 2, false, "Windows Korean"},
    {950, "BIG5", 2, false, "Traditional Chinese Big5"},
    {954, "EUC-JP", 3, false, "EUC Japanese"},
    {970, "EUC-KR", 3, false, "EUC Korean"},
    {1383, "EUC-CN", 3, false, "EUC Simplified Chinese"},
};

// CCSIDs that share another page's table: the Windows pages with the euro sign
// (the C library's Windows pages carry it).
struct Alias {
  int ccsid;
  // The ccsid of an entry in kPages. No file is written for the alias itself, and its line is left
  // out when that entry's table was not made.
  int tableOf;
  const char* note;
};
const Alias kAliases[] = {
    {5346, 1250, "Windows Latin-2 with euro"},    {5347, 1251, "Windows Cyrillic with euro"},
    {5348, 1252, "Windows Latin-1 with euro"},    {5349, 1253, "Windows Greek with euro"},
    {5350, 1254, "Windows Turkish with euro"},    {5351, 1255, "Windows Hebrew with euro"},
    {5352, 1256, "Windows Arabic with euro"},     {5353, 1257, "Windows Baltic with euro"},
    {5354, 1258, "Windows Vietnamese with euro"},
};

// Pads to at least three digits: 37 gives NORVANE-037 and 1047 gives NORVANE-1047. The text in the
// alias file's header promises the same form, so change both together.
std::string tableName(int ccsid) {
  char name[32];
  std::snprintf(name, sizeof name, "NORVANE-%03d", ccsid);
  return name;
}

// ---- The C library's conversion ---------------------------------------------

enum class Outcome { kOk, kIncomplete, kInvalid };

// Owns one iconv descriptor. Check ok() before run(), because a failed iconv_open leaves the value
// -1, which is neither usable nor closed by the destructor.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor a second time.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts the whole input from the initial state; the output in `out`.
  Outcome run(const std::vector<uint8_t>& input, std::vector<uint8_t>& out) {
    // Drops any shift state or half-read character left by the previous call, so each result
    // depends on its own input alone.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // The inputs here are a few bytes long, so 64 bytes are ample. Output that did not fit would
    // fail with E2BIG and count as kInvalid.
    out.assign(64, 0);
    char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(input.data()));
    size_t inLeft = input.size();
    char* op = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size();
    size_t r = iconv(cd_, &ip, &inLeft, &op, &outLeft);
    // Saved at once, because later library calls may change errno.
    int err = errno;
    if (r == static_cast<size_t>(-1)) {
      out.resize(out.size() - outLeft);
      // EINVAL means the input ended inside a character. The builders for types 2 and 3 rely on
      // this to recognise lead bytes.
      return err == EINVAL ? Outcome::kIncomplete : Outcome::kInvalid;
    }
    // Irreversible conversions are the C library's fallbacks, not mappings.
    if (r != 0) return Outcome::kInvalid;
    // Pages that compose characters hold the last one back until the end.
    if (iconv(cd_, nullptr, nullptr, &op, &outLeft) == static_cast<size_t>(-1)) return Outcome::kInvalid;
    // Trimmed after the flush, so a closing shift byte written by it is part of the result. A
    // double-byte character of a mixed EBCDIC page can thus arrive as 0x0E, two bytes, 0x0F.
    out.resize(out.size() - outLeft);
    return Outcome::kOk;
  }

 private:
  iconv_t cd_;
};

// A code page's bytes to one UCS-2 code; kNone when they do not make exactly one
// BMP character, nullopt-like kIncomplete when they start a longer character.
struct ToUcs {
  // Whenever this is not kOk, code is kNone, so a caller that only fills a table can take code
  // without looking here.
  Outcome outcome;
  uint16_t code;
};

// Holds one converter per direction, with UCS-4LE as the common side so that a character is always
// four bytes there. Both must open before the page can be used.
class PageReader {
 public:
  explicit PageReader(const char* name) : toUcs_("UCS-4LE", name), fromUcs_(name, "UCS-4LE") {}
  bool ok() const { return toUcs_.ok() && fromUcs_.ok(); }

  ToUcs decode(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    Outcome o = toUcs_.run(bytes, out);
    if (o != Outcome::kOk) return {o, kNone};
    // Four bytes are exactly one character. Nothing at all, as from a lone shift byte, or a
    // sequence of two characters has no place in a 16-bit entry.
    if (out.size() != 4) return {Outcome::kInvalid, kNone};
    uint32_t c = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
    // Turns away characters beyond the BMP, and also U+FFFF itself, since that value means "none"
    // in the tables.
    if (c >= 0xFFFF) return {Outcome::kInvalid, kNone};
    return {Outcome::kOk, static_cast<uint16_t>(c)};
  }

  // The bytes of one code from the initial state; empty when it has none.
  std::vector<uint8_t> encode(uint16_t code) {
    // Spells the code as UCS-4LE: 0x20AC becomes AC 20 00 00. Callers leave out surrogates, which
    // are not characters of their own.
    std::vector<uint8_t> in = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 0, 0};
    std::vector<uint8_t> out;
    if (fromUcs_.run(in, out) != Outcome::kOk) return {};
    return out;
  }

 private:
  Iconv toUcs_;
  Iconv fromUcs_;
};

// ---- Building a table file -------------------------------------------------------

class TableFile {
 public:
  // Reserves the fixed part, zero-filled: 1656 bytes for type 1 and 2164 for the others. Both are
  // multiples of 4, so the first row can follow directly, at unit 414 or 541 when no prefix
  // records come between.
  explicit TableFile(int type) : bytes_(type == 3 ? kPrefixRecords : type == 1 ? kSubCode + 4 : kByteLength + 512, 0) {
    put16(4, 0xFFFE);
    bytes_[6] = 1;
    bytes_[7] = 0;
    put16(78, static_cast<uint16_t>(type));
  }

  // Overwrites two bytes that already exist, low byte first. It does not grow the file, so at + 1
  // must lie inside the current bytes.
  void put16(size_t at, uint16_t v) {
    bytes_[at] = static_cast<uint8_t>(v);
    bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
  }

  void setSubText(const std::vector<uint8_t>& text) {
    // Copies at most 31 bytes, so the zero that the constructor put after them remains as the
    // terminator.
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 31), bytes_.begin() + 82);
  }

  // Prefix records (type 3) go right after the header; call before any row.
  uint16_t addPrefix(const std::vector<uint8_t>& prefix) {
    std::string key(prefix.begin(), prefix.end());
    auto it = prefixes_.find(key);
    if (it != prefixes_.end()) return it->second;
    uint16_t index = static_cast<uint16_t>(prefixes_.size());
    std::vector<uint8_t> record(32, 0);
    std::copy(prefix.begin(), prefix.end(), record.begin());
    record[30] = static_cast<uint8_t>(prefix.size());
    // Records are found by number, at 2164 + 32 * index, so they must form one unbroken block. A
    // row added in between would make the size differ and stops the build here.
    if (bytes_.size() != kPrefixRecords + 32 * index) throw std::runtime_error("prefix records after rows");
    bytes_.insert(bytes_.end(), record.begin(), record.end());
    prefixes_.emplace(std::move(key), index);
    return index;
  }

  // Appends a row (identical rows are shared) and answers its offset in 4-byte units.
  uint16_t addRow(const std::vector<uint8_t>& row) {
    // The whole content is the key, so two rows are shared only if they agree in length and in
    // every byte.
    std::string key(row.begin(), row.end());
    auto it = rows_.find(key);
    if (it != rows_.end()) return it->second;
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    size_t units = bytes_.size() / 4;
    // Keeps each offset different from kNone, which matters in type 3 nodes, where a child offset
    // and "none" share the same field.
    if (units > kMaxRowOffset) throw std::runtime_error("table too large for 16-bit row offsets");
    bytes_.insert(bytes_.end(), row.begin(), row.end());
    rows_.emplace(std::move(key), static_cast<uint16_t>(units));
    return static_cast<uint16_t>(units);
  }

  std::vector<uint8_t> finish() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    // The length is known only now, after the last row and the padding. Bytes 0 to 3 stay zero
    // until this point.
    uint32_t total = static_cast<uint32_t>(bytes_.size());
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<uint8_t>(total >> (8 * i));
    return bytes_;
  }

 private:
  // The file image. It grows only at its end, so offsets already handed out remain valid.
  std::vector<uint8_t> bytes_;
  // Identical rows and prefixes are written once.
  std::unordered_map<std::string, uint16_t> rows_;
  // Its size is also the number of the next record, so entries must not be removed.
  std::unordered_map<std::string, uint16_t> prefixes_;
};

// Lays out 256 codes as 512 bytes. To-UCS rows are low byte first, from-UCS rows of types 2 and 4
// high byte first: 0x4281 becomes 81 42 or 42 81.
std::vector<uint8_t> u16Row(const std::array<uint16_t, 256>& codes, bool bigEndian) {
  std::vector<uint8_t> row(512);
  for (size_t i = 0; i < 256; ++i) {
    row[2 * i + (bigEndian ? 1 : 0)] = static_cast<uint8_t>(codes[i]);
    row[2 * i + (bigEndian ? 0 : 1)] = static_cast<uint8_t>(codes[i] >> 8);
  }
  return row;
}

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The substitution bytes: what U+001A becomes, else '?'.
std::vector<uint8_t> substitution(PageReader& page) {
  // The result is empty when the page has neither character. Each builder checks the length its
  // table type can hold.
  std::vector<uint8_t> sub = page.encode(0x001A);
  if (sub.empty()) sub = page.encode(0x003F);
  return sub;
}

// Decodes all 256 bytes for the to-UCS table, then encodes the BMP character by character for the
// from-UCS rows.
std::vector<uint8_t> buildType1(PageReader& page) {
  TableFile t(1);
  std::array<uint16_t, 256> toUcs;
  // Undefined bytes become kNone, because decode() sets that code on every failure.
  for (int b = 0; b < 256; ++b) toUcs[b] = page.decode({static_cast<uint8_t>(b)}).code;
  std::vector<uint8_t> sub = substitution(page);
  if (sub.size() != 1) throw std::runtime_error("no single-byte substitution character");
  uint8_t subByte = sub[0];
  uint16_t subCode = toUcs[subByte];
  t.setSubText(sub);
  for (int b = 0; b < 256; ++b) t.put16(kToFirst + 2 * b, toUcs[b]);
  t.put16(kSubCode, subCode);
  // byte 1654 is the page's substitution byte (the low byte of a u16 written at 1654)
  t.put16(kSubCode + 2, subByte);
  // Rows start out full of the substitution byte, so an unmapped character needs no mark of its
  // own. The type 1 format therefore does not tell it apart from a character that really maps to
  // that byte.
  std::vector<std::vector<uint8_t>> rows(256, std::vector<uint8_t>(256, subByte));
  for (uint32_t c = 0; c < 0xFFFF; ++c) {
    if (isSurrogate(c)) continue;
    std::vector<uint8_t> bytes = page.encode(static_cast<uint16_t>(c));
    // The high byte picks the row and the low byte the column: U+20AC goes to rows[0x20][0xAC].
    if (bytes.size() == 1) rows[c >> 8][c & 0xFF] = bytes[0];
  }
  // High bytes without any mapping have equal rows and share one copy. A distinct row takes 256
  // bytes or 64 units, so the first is at 414 and the second at 478.
  for (int hi = 0; hi < 256; ++hi) t.put16(kFromIndex + 2 * hi, t.addRow(rows[hi]));
  return t.finish();
}

// Types 2 and 4: from-UCS rows of 2-byte entries (high byte first).
void addFromRows24(TableFile& t, PageReader& page, bool shifts) {
  // An entry below 0x0100 is a single byte; a larger one is a double-byte character.
  std::vector<std::array<uint16_t, 256>> rows(256);
  for (auto& r : rows) r.fill(kNone);
  for (uint32_t c = 0; c < 0xFFFF; ++c) {
    if (isSurrogate(c)) continue;
    std::vector<uint8_t> b = page.encode(static_cast<uint16_t>(c));
    uint16_t e = kNone;
    if (shifts) {
      // The shift bytes switch modes in a mixed page and cannot stand for a character, so they
      // remain "none".
      if (b.size() == 1 && b[0] != 0x0E && b[0] != 0x0F) e = b[0];
      else if (b.size() >= 3 && b[0] == 0x0E && (b.size() == 3 || (b.size() == 4 && b[3] == 0x0F)))
        e = static_cast<uint16_t>((b[1] << 8) | b[2]);
    } else {
      // A double-byte character with first byte 0 is left out below, since its entry would look
      // like a single byte.
      if (b.size() == 1) e = b[0];
      else if (b.size() == 2 && b[0] != 0) e = static_cast<uint16_t>((b[0] << 8) | b[1]);
    }
    rows[c >> 8][c & 0xFF] = e;
  }
  for (int hi = 0; hi < 256; ++hi) t.put16(kFromIndex + 2 * hi, t.addRow(u16Row(rows[hi], true)));
}

// Entry 0 of the first-byte table leads to the row of single-byte characters; entries 1 to 255
// lead to the row of trail bytes for that lead byte.
std::vector<uint8_t> buildType4(PageReader& page) {
  TableFile t(4);
  std::array<uint16_t, 256> single;
  single.fill(kNone);
  for (int b = 0; b < 256; ++b) {
    if (b == 0x0E || b == 0x0F) continue;
    single[b] = page.decode({static_cast<uint8_t>(b)}).code;
  }
  std::array<uint16_t, 256> none;
  none.fill(kNone);
  // Added first, so it lies at unit 541. A row takes 512 bytes or 128 units, which puts the
  // single-byte row at 669.
  uint16_t noneRow = t.addRow(u16Row(none, false));
  t.put16(kToFirst, t.addRow(u16Row(single, false)));
  for (int lead = 1; lead < 256; ++lead) {
    if (lead == 0x0E || lead == 0x0F) {
      t.put16(kToFirst + 2 * lead, noneRow);
      continue;
    }
    std::array<uint16_t, 256> row;
    row.fill(kNone);
    bool any = false;
    for (int trail = 0; trail < 256; ++trail) {
      if (trail == 0x0E || trail == 0x0F) continue;
      // The pair is wrapped in shift-out and shift-in because decode() starts in the initial
      // state, where the two bytes would be read as single ones.
      ToUcs r = page.decode({0x0E, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), 0x0F});
      if (r.outcome == Outcome::kOk) {
        row[trail] = r.code;
        any = true;
      }
    }
    // A lead byte without characters still gets a valid offset, to the row where all entries are
    // kNone.
    t.put16(kToFirst + 2 * lead, any ? t.addRow(u16Row(row, false)) : noneRow);
  }
  std::vector<uint8_t> sub = substitution(page);
  // The format of this type is given exactly one substitution byte here, even though the page also
  // has double-byte characters.
  if (sub.size() != 1) throw std::runtime_error("no single-byte substitution character");
  t.setSubText(sub);
  addFromRows24(t, page, true);
  return t.finish();
}

// Lets the C library tell lead bytes from single bytes: a byte that is incomplete by itself starts
// a two-byte character.
std::vector<uint8_t> buildType2(PageReader& page) {
  TableFile t(2);
  std::array<uint16_t, 256> single;
  single.fill(kNone);
  std::array<uint16_t, 256> none;
  none.fill(kNone);
  uint16_t noneRow = t.addRow(u16Row(none, false));
  std::array<uint16_t, 256> leadRow{};
  for (int b = 0; b < 256; ++b) {
    ToUcs r = page.decode({static_cast<uint8_t>(b)});
    leadRow[b] = noneRow;
    // Invalid bytes come this way too. They count as length 1 with the code kNone, so one bad byte
    // uses up only itself.
    if (r.outcome != Outcome::kIncomplete) {
      single[b] = r.code;
      t.put16(kByteLength + 2 * b, 1);
      continue;
    }
    std::array<uint16_t, 256> row;
    row.fill(kNone);
    for (int trail = 0; trail < 256; ++trail)
      row[trail] = page.decode({static_cast<uint8_t>(b), static_cast<uint8_t>(trail)}).code;
    // Lengths are counted in bytes with the first one included.
    t.put16(kByteLength + 2 * b, 2);
    leadRow[b] = t.addRow(u16Row(row, false));
  }
  // Byte 0 names the single-byte row; a lead byte 0 cannot occur in these pages.
  for (int b = 1; b < 256; ++b) t.put16(kToFirst + 2 * b, leadRow[b]);
  t.put16(kToFirst, t.addRow(u16Row(single, false)));
  std::vector<uint8_t> sub = substitution(page);
  // Either one or two bytes will do here, unlike types 1 and 4.
  if (sub.empty() || sub.size() > 2) throw std::runtime_error("no substitution character");
  t.setSubText(sub);
  addFromRows24(t, page, false);
  return t.finish();
}

// Type 3: a tree of nodes per first byte, built from what the C library calls
// complete, incomplete and invalid sequences.
struct Node {
  int lowest = 0;
  std::vector<uint16_t> entries;  // codes (last level) or child offsets
};

std::vector<uint8_t> buildType3(PageReader& page) {
  TableFile t(3);
  // Every from-UCS entry first, so that the prefix records precede the rows.
  std::vector<std::array<std::pair<uint16_t, uint16_t>, 256>> from(256);
  // Each pair is a prefix number and the last two bytes of the encoding. A three-byte character 8F
  // A2 AF is stored as the number of prefix {8F} and 0xA2AF.
  for (auto& r : from) r.fill({kNone, kNone});
  // Gives the empty prefix number 0, which the entries for one-byte characters below use directly
  // and two-byte characters obtain from addPrefix().
  t.addPrefix({});
  for (uint32_t c = 0; c < 0xFFFF; ++c) {
    if (isSurrogate(c)) continue;
    std::vector<uint8_t> b = page.encode(static_cast<uint16_t>(c));
    // Leaves at most 30 bytes for the prefix once the last two are split off, as much as a record
    // holds before its length byte.
    if (b.empty() || b.size() > 32) continue;
    if (b.size() == 1) {
      from[c >> 8][c & 0xFF] = {0, b[0]};
      continue;
    }
    uint16_t v = static_cast<uint16_t>((b[b.size() - 2] << 8) | b.back());
    if (v < 256) continue;  // would read back as one byte
    std::vector<uint8_t> prefix(b.begin(), b.end() - 2);
    from[c >> 8][c & 0xFF] = {t.addPrefix(prefix), v};
  }

  // to-UCS: the length of each first byte, found by extending incomplete sequences.
  std::function<std::optional<uint16_t>(std::vector<uint8_t>, int)> build;
  // levelsLeft is how many bytes must still follow the prefix. The answer is the offset of the
  // node for that prefix, or nullopt when some sequence does not have the length being tried.
  build = [&](std::vector<uint8_t> prefix, int levelsLeft) -> std::optional<uint16_t> {
    std::vector<uint16_t> entries(256, kNone);
    int lo = 256, hi = -1;
    for (int b = 0; b < 256; ++b) {
      std::vector<uint8_t> seq = prefix;
      seq.push_back(static_cast<uint8_t>(b));
      ToUcs r = page.decode(seq);
      if (levelsLeft == 1) {
        if (r.outcome == Outcome::kIncomplete) return std::nullopt;  // lengths differ: not a type 3 page
        entries[b] = r.code;
      } else {
        // A character that is complete too early shows that this length does not suit all
        // sequences of the first byte.
        if (r.outcome == Outcome::kOk) return std::nullopt;
        if (r.outcome != Outcome::kIncomplete) continue;
        // Children are written before their parent, because the parent stores their offsets.
        std::optional<uint16_t> child = build(seq, levelsLeft - 1);
        if (!child) return std::nullopt;
        entries[b] = *child;
      }
      // Tracks the first and last used byte, so that the node can leave out the empty ends. Gaps
      // between them keep kNone.
      if (entries[b] != kNone) {
        lo = std::min(lo, b);
        hi = std::max(hi, b);
      }
    }
    std::vector<uint8_t> node;
    // Bytes 0xA1 to 0xFE give 254 - 161 + 1 = 94 entries, with the header 5E 00 A1 00 and a node
    // of 192 bytes. A node without entries has count 0 and lowest 0.
    int count = hi < lo ? 0 : hi - lo + 1;
    int lowest = hi < lo ? 0 : lo;
    node.push_back(static_cast<uint8_t>(count));
    node.push_back(static_cast<uint8_t>(count >> 8));
    node.push_back(static_cast<uint8_t>(lowest));
    node.push_back(0);
    for (int i = 0; i < count; ++i) {
      node.push_back(static_cast<uint8_t>(entries[lowest + i]));
      node.push_back(static_cast<uint8_t>(entries[lowest + i] >> 8));
    }
    return t.addRow(node);
  };

  for (int b = 0; b < 256; ++b) {
    ToUcs r = page.decode({static_cast<uint8_t>(b)});
    if (r.outcome == Outcome::kOk) {
      t.put16(kByteLength + 2 * b, 1);
      // For length 1 the first-byte table holds the code itself; for longer characters it holds
      // the offset of the top node. The length tells a reader which one it is.
      t.put16(kToFirst + 2 * b, r.code);
      continue;
    }
    if (r.outcome == Outcome::kInvalid) {
      t.put16(kByteLength + 2 * b, kNone);
      t.put16(kToFirst + 2 * b, kNone);
      continue;
    }
    // Find the length: the shortest at which some continuation completes.
    std::optional<uint16_t> node;
    int length = 2;
    // Tries two, three and four bytes in turn. The loop adds one more after the successful try,
    // hence length - 1 below: a two-byte success leaves 3 and stores 2.
    for (; length <= 4 && !node; ++length) node = build({static_cast<uint8_t>(b)}, length - 1);
    if (!node) throw std::runtime_error("a first byte starts characters of different lengths");
    t.put16(kByteLength + 2 * b, static_cast<uint16_t>(length - 1));
    t.put16(kToFirst + 2 * b, *node);
  }

  std::vector<uint8_t> sub = substitution(page);
  if (sub.empty()) throw std::runtime_error("no substitution character");
  t.setSubText(sub);
  for (int hi = 0; hi < 256; ++hi) {
    // Four bytes per character, prefix number and then last two bytes, both low byte first: {1,
    // 0xA2AF} becomes 01 00 AF A2. Unmapped characters are four bytes of 0xFF.
    std::vector<uint8_t> row(1024);
    for (int lo = 0; lo < 256; ++lo) {
      auto [p, v] = from[hi][lo];
      row[4 * lo] = static_cast<uint8_t>(p);
      row[4 * lo + 1] = static_cast<uint8_t>(p >> 8);
      row[4 * lo + 2] = static_cast<uint8_t>(v);
      row[4 * lo + 3] = static_cast<uint8_t>(v >> 8);
    }
    t.put16(kFromIndex + 2 * hi, t.addRow(row));
  }
  return t.finish();
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary file lies beside its target, so the rename stays within one file system.
  fs::path temp = path;
  temp += ".tmp";
  {
    // The block ends the stream's life before the rename, so the file is closed by the time it
    // gets its final name.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temp.string());
  }
  fs::rename(temp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <install folder>\n", argv[0]);
    return 2;
  }
  fs::path root = argv[1];
  // Counts required pages only. An optional page that is missing or cannot be built is reported
  // but does not change the exit status.
  int failures = 0;
  std::string aliases =
      "# Code-page aliases: a CCSID, white space and the name of its conversion,\n"
      "# optionally followed by white space and a comment. A name is a table file\n"
      "# in uconvtab/ or one of the built-in UCS-2 and UTF-8; it may carry\n"
      "# modifiers (name@sub=yes,subchar=\\x3f). CCSIDs without a line use the\n"
      "# table NORVANE-<ccsid> (at least three digits).\n"
      "# Written by qvr_uconvtab_gen from the code pages of the C library.\n";
  // CCSIDs whose table has been written in this run; the alias loop consults it.
  std::vector<int> made;
  try {
    fs::create_directories(root / "uconvtab");
    for (const CodePage& cp : kPages) {
      PageReader page(cp.iconvName);
      if (!page.ok()) {
        std::fprintf(stderr, "qvr_uconvtab_gen: %s is not available\n", cp.iconvName);
        failures += cp.required ? 1 : 0;
        continue;
      }
      // Catches errors per page, so one page that does not fit its type does not stop the others.
      try {
        std::vector<uint8_t> bytes = cp.type == 1   ? buildType1(page)
                                     : cp.type == 2 ? buildType2(page)
                                     : cp.type == 3 ? buildType3(page)
                                                    : buildType4(page);
        // The table is written before its line is added, so the alias file names no table whose
        // writing failed.
        writeFile(root / "uconvtab" / tableName(cp.ccsid), bytes);
        made.push_back(cp.ccsid);
        char line[160];
        std::snprintf(line, sizeof line, "%-6d %-16s # %s\n", cp.ccsid, tableName(cp.ccsid).c_str(), cp.note);
        aliases += line;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "qvr_uconvtab_gen: %s: %s\n", cp.iconvName, e.what());
        failures += cp.required ? 1 : 0;
      }
    }
    for (const Alias& a : kAliases) {
      // Without this an alias such as 5348 could name a table for 1252 that this run did not
      // write.
      if (std::find(made.begin(), made.end(), a.tableOf) == made.end()) continue;
      char line[160];
      std::snprintf(line, sizeof line, "%-6d %-16s # %s\n", a.ccsid, tableName(a.tableOf).c_str(), a.note);
      aliases += line;
    }
    // Comes last, when all names are known. It is written even if required pages failed, and the
    // exit status reports those.
    writeFile(root / "qvrcpcs.cfg", std::vector<uint8_t>(aliases.begin(), aliases.end()));
  } catch (const std::exception& e) {
    // Reached when the folder cannot be created or the alias file cannot be written; page errors
    // were handled inside the loop.
    std::fprintf(stderr, "qvr_uconvtab_gen: %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
