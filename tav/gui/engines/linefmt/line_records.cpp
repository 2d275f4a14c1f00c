// Reading one record (fixed, variable or delimited) through the caller's read
// callback and translating it into the host code page.
#include <langinfo.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/linefmt/line_internal.h"
#include "tav/gui/engines/linefmt/line_stream.h"

namespace ostrell::linefmt {

namespace {

// The default entry ends every table and serves every code not listed.
constexpr CcEntry kDefault{0xFF, 0, 0, false, false, true};

constexpr CcEntry kAnsi[] = {
    {'+', 0, 0, false, false, true},
    {' ', 0, 0, false, false, true},
    {'0', 1, 0, false, false, true},
    {'-', 2, 0, false, false, true},
    {'1', 0, 0, true, false, true},
    kDefault,
};

constexpr CcEntry kMachine[] = {
    {0x01, 0, 0, false, false, true},
    {0x09, 0, 0, false, false, true},
    {0x11, 0, 1, false, false, true},
    {0x19, 0, 2, false, false, true},
    {0x89, 0, 0, false, true, true},
    {0x0B, 0, 0, false, false, false},
    {0x13, 1, 0, false, false, false},
    {0x1B, 2, 0, false, false, false},
    {0x8B, 0, 0, true, false, false},
    kDefault,
};

constexpr CcEntry kNone[] = {kDefault};

// Read blocks of delimited data are this large; a record still never runs
// past QVR_LINE_STREAM_RECORD bytes.
constexpr size_t kStreamBlock = 64 * 1024;

bool callRead(QvrLineDoc& doc, int64_t count, void* buffer, int64_t* got) {
  int64_t n = 0;
  if (!doc.formatter->readProc(doc.description, QVR_LINE_READ, count, &n, buffer)) return false;
  // A callback that claims more than was asked is not believed.
  *got = std::clamp<int64_t>(n, 0, count);
  return true;
}

bool callTell(QvrLineDoc& doc) {
  int64_t where = 0;
  if (!doc.formatter->readProc(doc.description, QVR_LINE_TELL, 0, &where, nullptr)) return false;
  doc.position = where;
  return true;
}

// No byte is NUL or above 127. Eight bytes at a time: subtracting one from
// each byte sets the top bit of a zero byte (a borrow can only mark bytes
// above a true hit, so a miss is never reported as plain).
bool plainAscii(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint64_t w[2];
    std::memcpy(w, p + i, 16);
    if ((((w[0] - kOnes) | w[0]) | ((w[1] - kOnes) | w[1])) & kTops) return false;
  }
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (((w - kOnes) | w) & kTops) return false;
  }
  for (; i < n; ++i)
    if (p[i] == '\0' || static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// Makes the bytes at p the current record; every NUL becomes a blank of the
// document's code page first (0x40 in EBCDIC data, 0x20 otherwise).
// Notes whether the record is plain ASCII without NULs, which the common
// report needs no further look at.
void takeRecord(QvrLineDoc& doc, char* p, size_t n) {
  doc.record = std::string_view(p, n);
  doc.recordPlain = plainAscii(p, n);
  if (!doc.recordPlain && std::memchr(p, '\0', n) != nullptr)
    std::replace(p, p + n, '\0', static_cast<char>(doc.ebcdic ? 0x40 : 0x20));
}

// Reads exactly `count` bytes into doc.input; false at the end or on failure.
bool readExactly(QvrLineDoc& doc, int64_t count) {
  doc.input.resize(static_cast<size_t>(count));
  if (count == 0) return true;
  int64_t got = 0;
  if (!callRead(doc, count, doc.input.data(), &got)) return false;
  return got == count;
}

bool readFixed(QvrLineDoc& doc) {
  const int64_t length = doc.description->recordLength;
  // A record length of 0 would never move on: no record at all.
  if (length > QVR_LINE_MAX_RECORD || length <= 0) return false;
  if (!readExactly(doc, length)) return false;
  takeRecord(doc, doc.input.data(), doc.input.size());
  return callTell(doc);
}

bool readVariable(QvrLineDoc& doc) {
  unsigned char prefix[2];
  int64_t got = 0;
  if (!callRead(doc, 2, prefix, &got) || got < 2) return false;
  const int64_t length = prefix[0] * 256 + prefix[1];
  if (length > QVR_LINE_MAX_RECORD) return false;
  if (!readExactly(doc, length)) return false;
  takeRecord(doc, doc.input.data(), doc.input.size());
  return callTell(doc);
}

// The delimiter of a delimited document: hex digit pairs, "0D0A" when empty.
// A text that is not whole hex pairs (or too long) also gives the default,
// so a malformed option never makes every record run to the size limit.
std::string decodeDelimiter(const char* text) {
  const std::string fallback("\x0D\x0A", 2);
  if (text == nullptr) return fallback;
  const size_t length = strnlen(text, sizeof(QvrOpenDoc::recordDelimiter));
  if (length == 0 || length % 2 != 0 || length > 16) return fallback;
  std::string out;
  for (size_t i = 0; i < length; i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = text[k];
      int digit;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return fallback;
      v = v * 16 + digit;
    }
    out.push_back(static_cast<char>(v));
  }
  return out;
}

}  // namespace

// Moves what is left to the front and tops the block up from the callback.
bool topUpStream(QvrLineDoc& doc) {
  QvrLineStreamState& s = doc.stream;
  if (s.block.size() < kStreamBlock) s.block.resize(kStreamBlock);
  if (s.cursor > 0) {
    std::memmove(s.block.data(), s.block.data() + s.cursor, s.end - s.cursor);
    s.end -= s.cursor;
    s.cursor = 0;
  }
  const int64_t room = static_cast<int64_t>(s.block.size() - s.end);
  if (s.endOfData || room == 0) return true;
  int64_t got = 0;
  if (!callRead(doc, room, s.block.data() + s.end, &got)) {
    s.endOfData = true;
    return false;
  }
  s.end += static_cast<size_t>(got);
  if (got < room) s.endOfData = true;
  return true;
}

void decodeStreamDelimiter(QvrLineDoc& doc) {
  QvrLineStreamState& s = doc.stream;
  if (s.decoded) return;
  s.delimiter = decodeDelimiter(doc.description->recordDelimiter);
  s.decoded = true;
}

namespace {

bool readStream(QvrLineDoc& doc) {
  QvrLineStreamState& s = doc.stream;
  decodeStreamDelimiter(doc);
  const size_t dl = s.delimiter.size();
  if (s.end - s.cursor < QVR_LINE_STREAM_RECORD + dl && !s.endOfData) {
    if (!topUpStream(doc)) return false;
  }
  const size_t available = s.end - s.cursor;
  if (available == 0) return false;
  // The delimiter counts only when it lies wholly within the longest record.
  const size_t window = std::min<size_t>(available, QVR_LINE_STREAM_RECORD);
  char* start = s.block.data() + s.cursor;
  const char* hit = findDelimiter(start, window, s.delimiter);
  size_t length;
  size_t advance;
  if (hit != nullptr) {
    length = static_cast<size_t>(hit - start);
    advance = length + dl;
  } else {
    // No delimiter: the record is the rest, up to the longest record. The
    // next record starts right after it, so no byte of an overlong line is lost.
    length = window;
    advance = length;
  }
  takeRecord(doc, start, length);
  s.cursor += advance;
  doc.position += static_cast<int64_t>(advance);
  return true;
}

// Two host bytes for a double-byte code, high byte first.
void convertPair(const QvrLineFormatter& f, unsigned code, std::string& out) {
  unsigned host = 0x4040;
  const unsigned size = f.dbcsTableSize;
  if (code != 0xFCFC && size != 0 && code <= size + 0x413Fu) {
    long entry = -1;
    if (code == 0x4040) {
      entry = 0;
    } else if (code >= 0x4141) {
      if (f.localeKind == QVR_LINE_LOCALE_KOREAN) {
        if (code > 0x8440) entry = static_cast<long>(code) - 0x5D31;
        else if (code > 0x5040) entry = static_cast<long>(code) - 0x4583;
        else entry = static_cast<long>(code) - 0x4140;
      } else {
        entry = static_cast<long>(code) - 0x4140;
      }
    }
    if (entry >= 0 && entry < static_cast<long>(size)) host = f.dbcsTable[entry];
  }
  out.push_back(static_cast<char>(host >> 8));
  out.push_back(static_cast<char>(host & 0xFF));
}

void translateByTable(QvrLineDoc& doc, size_t from) {
  if (doc.dbcsKind == 'S') {
    // Single-byte data: one byte for one byte, a form feed kept as it is
    // without carriage control.
    const QvrLineTranslateTable& t = *doc.translateTable;
    const size_t n = doc.record.size() - from;
    const char* raw = doc.record.data() + from;
    if (t.identity) {
      doc.output.append(raw, n);
      return;
    }
    const size_t at = doc.output.size();
    doc.output.resize(at + n);
    char* dst = doc.output.data() + at;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(raw);
    const bool keepFormFeed = doc.description->carriageControl == 'N';
    for (size_t i = 0; i < n; ++i)
      dst[i] = static_cast<char>(keepFormFeed && src[i] == kFormFeed ? kFormFeed : t.map[src[i]]);
    return;
  }
  const QvrLineFormatter& f = *doc.formatter;
  const uint8_t* map = doc.translateTable->map;
  const std::string_view in = doc.record;
  std::string& out = doc.output;
  const bool keepFormFeed = doc.description->carriageControl == 'N';
  const bool dropShifts = doc.description->shiftMode == '2';
  bool inDouble = doc.dbcsKind == 'D';
  size_t i = from;
  while (i < in.size()) {
    const uint8_t b = static_cast<uint8_t>(in[i]);
    if (doc.dbcsKind == 'C' && (b == kShiftOut || b == kShiftIn)) {
      inDouble = b == kShiftOut;
      if (!dropShifts) out.push_back(' ');
      ++i;
    } else if (inDouble) {
      if (i + 1 < in.size()) {
        convertPair(f, b * 256u + static_cast<uint8_t>(in[i + 1]), out);
        i += 2;
      } else {
        // Half a character at the end of the record.
        out.push_back(' ');
        ++i;
      }
    } else if (keepFormFeed && b == kFormFeed) {
      out.push_back(static_cast<char>(b));
      ++i;
    } else {
      out.push_back(static_cast<char>(map[b]));
      ++i;
    }
  }
}

void translateByConverter(QvrLineDoc& doc, size_t from) {
  // The rest and its terminator; the room follows the record, since a
  // character may grow to several bytes in the host code page.
  // The converter takes the text with its terminator.
  if (doc.record.data() != doc.input.data()) {
    doc.input.assign(doc.record);
    doc.record = doc.input;
  }
  const uint32_t inLength = static_cast<uint32_t>(doc.input.size() - from + 1);
  const size_t keep = doc.output.size();
  uint32_t room = inLength * 4 + 16;
  doc.output.resize(keep + room);
  UconvRc rc = Uconv_Convert(doc.converter, doc.input.c_str() + from, inLength, doc.output.data() + keep, &room);
  doc.output.resize(keep + std::min<size_t>(room, inLength * 4 + 16));
  if (rc != UCONV_OK && doc.formatter->messageProc != nullptr) doc.formatter->messageProc(doc.description, rc);
  // The converted text ends at its terminator.
  const size_t textEnd = strnlen(doc.output.data() + keep, doc.output.size() - keep);
  doc.output.resize(keep + textEnd);
}

void translate(QvrLineDoc& doc) {
  doc.output.clear();
  const QvrOpenDoc& d = *doc.description;
  if (doc.record.empty() || d.orientation == 'S' || (doc.converter == nullptr && doc.translateTable == nullptr)) {
    doc.output.assign(doc.record);
    return;
  }
  size_t from = 0;
  if (d.carriageControl == 'M') {
    doc.output.push_back(doc.record[0]);
    from = 1;
  }
  if (from >= doc.record.size()) return;
  // Plain ASCII through a converter that keeps it is the record itself.
  if (doc.converter != nullptr && doc.converterKeepsAscii && doc.recordPlain) {
    doc.output.append(doc.record.data() + from, doc.record.size() - from);
    return;
  }
  if (doc.converter != nullptr) translateByConverter(doc, from);
  else translateByTable(doc, from);
}

void applyHook(QvrLineDoc& doc) {
  if (doc.textHook == nullptr) return;
  const size_t base = static_cast<size_t>(doc.baseColumns);
  // Both texts after the control columns, each with its terminator.
  std::string raw(doc.record.size() > base ? doc.record.substr(base) : std::string_view());
  if (doc.output.size() < base) doc.output.resize(base, ' ');
  doc.textHook(doc.output.data() + base, raw.c_str());
  doc.output.resize(base + strnlen(doc.output.data() + base, doc.output.size() - base));
}

}  // namespace

namespace {

// Every code's entry of one table, found once: a lookup per record is then
// one index.
struct CcIndex {
  const CcEntry* entry[256];
  explicit CcIndex(const CcEntry* table) {
    for (int code = 0; code < 256; ++code) {
      const CcEntry* e = table;
      while (e->code != code && e->code != 0xFF) ++e;
      entry[code] = e;
    }
  }
};

}  // namespace

const CcEntry* const* ccEntries(char carriageControl) {
  static const CcIndex ansi(kAnsi), machine(kMachine), none(kNone);
  const CcIndex& index = carriageControl == 'A' ? ansi : carriageControl == 'M' ? machine : none;
  return index.entry;
}

const CcEntry& ccEntry(char carriageControl, uint8_t code) { return *ccEntries(carriageControl)[code]; }

uint8_t recordCode(const QvrLineDoc& doc) {
  return doc.output.empty() ? 0xFF : static_cast<uint8_t>(doc.output[0]);
}

bool isBareSkipRecord(const QvrLineDoc& doc) {
  return doc.description->carriageControl == 'M' && doc.record.size() == 1 &&
         static_cast<uint8_t>(doc.record[0]) == kMachineSkipToPage;
}

int32_t countChars(const char* text, size_t length) {
  size_t i = 0;
  // Plain ASCII is one byte a character: checked 32 bytes at a time.
  for (; i + 32 <= length; i += 32) {
    uint64_t w[4];
    std::memcpy(w, text + i, 32);
    if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) break;
  }
  while (i < length && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == length) return static_cast<int32_t>(length);
  int32_t count = static_cast<int32_t>(i);
  while (i < length) {
    const char* p = text + i;
    size_t step = *p == '\0' ? 1 : static_cast<size_t>(QvrOs_CharNext(p) - p);
    i += std::max<size_t>(step, 1);
    ++count;
  }
  return count;
}

void seekTo(QvrLineDoc& doc, int64_t position) {
  int64_t ignored = 0;
  // A page of delimited data mostly starts inside the block already read
  // (the next page of a find or a print): it is taken from there. Only the
  // block's reads move the file of delimited data, so the file still stands
  // where the block ends.
  QvrLineStreamState& s = doc.stream;
  const char format = doc.description->recordFormat;
  if (format != 'F' && format != 'V' && s.end > 0) {
    const int64_t blockStart = doc.position - static_cast<int64_t>(s.cursor);
    if (position >= blockStart && position <= blockStart + static_cast<int64_t>(s.end)) {
      s.cursor = static_cast<size_t>(position - blockStart);
      doc.position = position;
      return;
    }
  }
  doc.formatter->readProc(doc.description, QVR_LINE_SEEK, position, &ignored, nullptr);
  doc.position = position;
  doc.stream.cursor = 0;
  doc.stream.end = 0;
  doc.stream.endOfData = false;
}

bool readRecord(QvrLineDoc& doc) {
  bool ok;
  switch (doc.description->recordFormat) {
    case 'F': ok = readFixed(doc); break;
    case 'V': ok = readVariable(doc); break;
    default: ok = readStream(doc); break;
  }
  if (!ok) return false;
  finishRecord(doc);
  return true;
}

void finishRecord(QvrLineDoc& doc) {
  translate(doc);
  applyHook(doc);
  // Plain ASCII copied unchanged counts one character a byte.
  const bool unchanged = doc.converter == nullptr && doc.textHook == nullptr &&
                         (doc.translateTable == nullptr || doc.description->orientation == 'S' ||
                          (doc.translateTable->identity && doc.dbcsKind == 'S'));
  doc.outputChars = doc.recordPlain && unchanged ? static_cast<int32_t>(doc.output.size())
                                                 : countChars(doc.output.data(), doc.output.size());
  if (doc.padLines) {
    const int32_t want = doc.baseColumns + doc.widestLine;
    if (doc.outputChars < want) {
      doc.output.append(static_cast<size_t>(want - doc.outputChars), ' ');
      doc.outputChars = want;
    }
  }
}

bool recordsShowRaw(const QvrLineDoc& doc) {
  const QvrOpenDoc& d = *doc.description;
  if (d.recordFormat == 'F' || d.recordFormat == 'V') return false;
  if (doc.textHook != nullptr || doc.padLines) return false;
  // As translate() and readRecord see a plain record: it shows as itself.
  if (d.orientation == 'S') return true;
  if (doc.converter != nullptr) return doc.converterKeepsAscii != 0;
  return doc.translateTable == nullptr || (doc.translateTable->identity && doc.dbcsKind == 'S');
}

namespace {

// Sets up the page check for a text, once per text and case choice.
bool prepareFindCheck(QvrLineDoc& doc, const char* pattern, bool caseSensitive) {
  QvrLineFindCheck& c = doc.findCheck;
  if (c.ready && c.caseSensitive == caseSensitive && c.pattern == pattern) return c.usable;
  c.ready = true;
  c.usable = false;
  c.caseSensitive = caseSensitive;
  c.pattern = pattern;
  c.key.clear();
  const QvrOpenDoc& d = *doc.description;
  // The displayed lines are the records' bytes, each mapped on its own,
  // unless a logical view lays them out, overstrikes merge two records into
  // one line, a hook rewrites them, or a converter or double-byte data turns
  // several bytes into one character.
  const char mode = d.view.overstrike;
  // The view applies only where a line of the value row holds the value; no
  // line is of row 0 (records count from 1, blank lines are -1).
  const bool viewMayApply = !(mode == 'F' || d.view.fieldOrderCount < 0 ||
                              (d.fieldLayoutCount > 0 && d.valueColumn <= 0) || d.valueRow == 0);
  const bool merges = mode != 'S' && mode != 'F' && d.carriageControl != 'N';
  const bool raw = d.orientation == 'S' || (doc.converter == nullptr && doc.translateTable == nullptr);
  const bool byTable = doc.converter == nullptr && doc.translateTable != nullptr && doc.dbcsKind == 'S';
  // Blanks also come from padding and blank lines: the longest run without
  // one is what must stand in the bytes.
  std::string_view text(pattern);
  std::string_view best;
  for (size_t i = 0; i < text.size();) {
    const size_t end = std::min(text.find(' ', i), text.size());
    if (end - i > best.size()) best = text.substr(i, end - i);
    i = end + 1;
  }
  if (best.empty()) return false;
  const bool keyAscii =
      std::none_of(best.begin(), best.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
  // Case folding looks at whole characters: in a locale of several bytes a
  // character, only ASCII folds byte for byte, and only UTF-8 keeps ASCII
  // bytes out of other characters.
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  if (MB_CUR_MAX > 1 && !utf8) return false;
  if (utf8 && !keyAscii) return false;
  auto fold = [caseSensitive](uint8_t byte) {
    if (caseSensitive || byte == 0) return byte;
    char one[2] = {static_cast<char>(byte), '\0'};
    QvrOs_StrLower(one);
    return static_cast<uint8_t>(one[0]);
  };
  // A converter from a single-byte code page into UTF-8 turns each byte into
  // one character on its own: an ASCII one, or bytes at or above 0x80 that
  // no ASCII text holds, as long as the locale folds none of them into ASCII.
  bool highStaysHigh = true;
  for (int b = 0x80; b < 0x100 && !utf8; ++b) highStaysHigh = highStaysHigh && fold(static_cast<uint8_t>(b)) >= 0x80;
  const bool byConverter = !raw && doc.converter != nullptr && doc.multiByte == 0 && keyAscii && highStaysHigh &&
                           Uconv_IsUtf8Ccsid(doc.formatter->hostCodePage);
  if (viewMayApply || merges || doc.textHook != nullptr || !(raw || byTable || byConverter) ||
      doc.pageOffsets.size() < 2)
    return false;
  c.key.assign(best);
  if (!caseSensitive) QvrOs_StrLower(c.key.data());
  const bool keepFormFeed = d.carriageControl == 'N';
  c.identity = true;
  for (int b = 0; b < 256; ++b) {
    // A NUL is read as a blank.
    const auto in = static_cast<uint8_t>(b == 0 ? (doc.ebcdic ? 0x40 : 0x20) : b);
    uint8_t shown = in;
    if (byConverter) {
      const char one[2] = {static_cast<char>(in), '\0'};
      char out[16] = {};
      uint32_t room = sizeof out;
      if (Uconv_Convert(doc.converter, one, 2, out, &room) != UCONV_OK) return false;
      const size_t length = strnlen(out, std::min<size_t>(room, sizeof out));
      // A byte that shows as nothing would join the bytes around it.
      if (length == 0) return false;
      shown = length == 1 ? static_cast<uint8_t>(out[0]) : 0x80;
    } else if (!raw && !(keepFormFeed && in == kFormFeed)) {
      shown = doc.translateTable->map[in];
    }
    shown = fold(shown);
    c.map[b] = shown;
    if (shown != b) c.identity = false;
  }
  // The raw bytes that can show as each byte of the key: the rarest of those
  // bytes are looked for first, at the speed of memchr.
  // Among keys with as few such bytes, a letter seldom seen in report text
  // stops memchr less often: any anchor gives the same answer.
  const auto commonness = [](char ch) -> int {
    static constexpr std::string_view kByUse = "etaoinsrhldcumfpgwybvkxjqz";
    const char lower = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    const size_t at = kByUse.find(lower);
    return at == std::string_view::npos ? 0 : static_cast<int>(kByUse.size() - at);
  };
  c.anchor = -1;
  c.anchorBytes.clear();
  int anchorCommonness = 0;
  for (size_t j = 0; j < c.key.size(); ++j) {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
      if (c.map[b] == static_cast<uint8_t>(c.key[j])) bytes.push_back(static_cast<char>(b));
    const int common = commonness(c.key[j]);
    if (c.anchor < 0 || bytes.size() < c.anchorBytes.size() ||
        (bytes.size() == c.anchorBytes.size() && common < anchorCommonness)) {
      c.anchor = static_cast<int32_t>(j);
      c.anchorBytes = std::move(bytes);
      anchorCommonness = common;
    }
  }
  c.usable = true;
  return true;
}

// Whether the mapped key stands anywhere in `n` raw bytes.
bool holdsKey(const QvrLineFindCheck& c, const char* bytes, size_t n) {
  const size_t m = c.key.size();
  if (n < m) return false;
  if (c.identity) return memmem(bytes, n, c.key.data(), m) != nullptr;
  const auto* raw = reinterpret_cast<const unsigned char*>(bytes);
  const auto matchesAt = [&](size_t at) {
    for (size_t i = 0; i < m; ++i)
      if (c.map[raw[at + i]] != static_cast<uint8_t>(c.key[i])) return false;
    return true;
  };
  const auto j = static_cast<size_t>(c.anchor);
  for (char anchorByte : c.anchorBytes) {
    // Candidates are where the anchor byte stands with room for the key around it.
    const char* p = bytes + j;
    const char* last = bytes + (n - m + j);
    while (p <= last) {
      p = static_cast<const char*>(std::memchr(p, anchorByte, static_cast<size_t>(last - p) + 1));
      if (p == nullptr) break;
      if (matchesAt(static_cast<size_t>(p - bytes) - j)) return true;
      ++p;
    }
  }
  return false;
}

// Looks for the key in the next bytes of a page, with the tail of the bytes
// before carried over so that a text across two reads is seen.
bool scanBytes(QvrLineFindCheck& c, const char* bytes, size_t n) {
  const size_t m = c.key.size();
  if (!c.carry.empty()) {
    const size_t joinedLength = c.carry.size();
    c.carry.append(bytes, std::min(n, m - 1));
    if (holdsKey(c, c.carry.data(), c.carry.size())) return true;
    c.carry.resize(joinedLength);
  }
  if (holdsKey(c, bytes, n)) return true;
  if (m > 1) {
    c.carry.append(bytes + (n > m - 1 ? n - (m - 1) : 0), std::min(n, m - 1));
    if (c.carry.size() > m - 1) c.carry.erase(0, c.carry.size() - (m - 1));
  }
  return false;
}

bool pageBytesHold(QvrLineDoc& doc, int32_t page) {
  QvrLineFindCheck& c = doc.findCheck;
  const int64_t from = doc.pageOffsets[static_cast<size_t>(page)];
  const int64_t to = doc.pageOffsets[static_cast<size_t>(page) + 1];
  int64_t left = to - from;
  c.carry.clear();
  const char format = doc.description->recordFormat;
  if (format != 'F' && format != 'V') {
    // Delimited data goes through the block the records are read from, so
    // the pages of a find are read once, front to back.
    seekTo(doc, from);
    QvrLineStreamState& s = doc.stream;
    while (left > 0) {
      if (s.cursor == s.end && (s.endOfData || !topUpStream(doc) || s.cursor == s.end)) return true;
      const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(s.end - s.cursor)));
      const bool hit = scanBytes(c, s.block.data() + s.cursor, n);
      s.cursor += n;
      doc.position += static_cast<int64_t>(n);
      left -= static_cast<int64_t>(n);
      if (hit) return true;
    }
    return false;
  }
  int64_t ignored = 0;
  if (!doc.formatter->readProc(doc.description, QVR_LINE_SEEK, from, &ignored, nullptr)) return true;
  c.raw.resize(kStreamBlock);
  while (left > 0) {
    int64_t got = 0;
    if (!callRead(doc, std::min<int64_t>(left, static_cast<int64_t>(kStreamBlock)), c.raw.data(), &got) || got <= 0)
      return true;  // a page that cannot be read is left to the page build to report
    if (scanBytes(c, c.raw.data(), static_cast<size_t>(got))) return true;
    left -= got;
  }
  return false;
}

}  // namespace

bool pageMayHoldText(QvrLineDoc& doc, int32_t page, const char* pattern, bool caseSensitive) {
  if (pattern == nullptr || page < 0 || static_cast<size_t>(page) + 1 >= doc.pageOffsets.size()) return true;
  try {
    if (!prepareFindCheck(doc, pattern, caseSensitive)) return true;
    return pageBytesHold(doc, page);
  } catch (const std::bad_alloc&) {
    return true;
  }
}

}  // namespace ostrell::linefmt
