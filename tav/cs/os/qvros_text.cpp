// Text and characters in the platform's character set, the locale's (UTF-8 in
// practice). Every routine decodes whole characters, so a multi-byte
// character is never split, compared by halves or cased byte by byte; a byte
// that does not decode is taken as a character of its own. Nothing reads past
// a NUL or past the length it is given.
#include <langinfo.h>
#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/cs/os/qvros.h"

namespace {

// Marks a byte that is not a character of the locale; never a valid code.
constexpr uint32_t kRawByte = 0x80000000u;

struct Decoded {
  uint32_t code;  // the character, or kRawByte | byte
  size_t length;  // bytes it takes, at least 1
};

bool isRaw(uint32_t code) { return (code & kRawByte) != 0; }

// Decodes the character at p, looking at no more than `avail` bytes (>= 1).
Decoded decodeAt(const char* p, size_t avail) {
  auto byte = static_cast<unsigned char>(*p);
  if (byte < 0x80) return {byte, 1};
  mbstate_t state{};
  wchar_t wc = 0;
  size_t n = mbrtowc(&wc, p, avail, &state);
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) return {kRawByte | byte, 1};
  return {static_cast<uint32_t>(wc), n};
}

// The character at p of a NUL-terminated text, never looking past `limit` bytes.
Decoded decodeIn(const char* p, size_t limit) {
  size_t avail = strnlen(p, limit < MB_LEN_MAX ? limit : MB_LEN_MAX);
  return decodeAt(p, avail == 0 ? 1 : avail);
}

// The other case of an ASCII letter by ASCII's rule. A Turkish locale pairs
// 'i' with a dotted capital and 'I' with a dotless small letter, so user ids,
// names and keywords typed in either case would no longer match.
uint32_t asciiLower(uint32_t code) { return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code; }
uint32_t asciiUpper(uint32_t code) { return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code; }

uint32_t foldCase(uint32_t code) {
  if (code < 0x80) return asciiLower(code);
  return isRaw(code) ? code : static_cast<uint32_t>(towlower(static_cast<wint_t>(code)));
}

int sign(long long v) { return (v > 0) - (v < 0); }

bool localeIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && std::strcmp(cs, "UTF-8") == 0;
}

// Re-cases the text in place, character by character. A character whose other
// case takes a different number of bytes stays as it is: the text keeps its
// length, and offsets into it stay valid.
// The locale's other case of each ASCII character, by the same rule as
// recase below (a case that takes more than one byte is not taken). Lines of
// plain ASCII are the bulk of what a case-blind find reads, and a table spares
// them a wide-character round trip per byte. Made again when the locale
// changes. The cache is trivially destructible: a thread-local with a
// destructor would keep a library that links this file from being unloaded.
struct AsciiCases {
  bool ready;
  char locale[128];
  char lower[128];
  char upper[128];
};

void fillAsciiCases(AsciiCases& cases) {
  for (int c = 0; c < 128; ++c) {
    for (bool up : {false, true}) {
      char& slot = up ? cases.upper[c] : cases.lower[c];
      slot = static_cast<char>(c);
      const wint_t mapped = up ? towupper(static_cast<wint_t>(c)) : towlower(static_cast<wint_t>(c));
      if (c == 0 || mapped == static_cast<wint_t>(c)) continue;
      if (mapped >= 0x80) {
        // An ASCII letter stays ASCII (see asciiLower).
        slot = static_cast<char>(up ? asciiUpper(static_cast<uint32_t>(c)) : asciiLower(static_cast<uint32_t>(c)));
        continue;
      }
      char encoded[MB_LEN_MAX];
      mbstate_t state{};
      if (wcrtomb(encoded, static_cast<wchar_t>(mapped), &state) == 1) slot = encoded[0];
    }
  }
}

const AsciiCases& asciiCases(AsciiCases& scratch) {
  thread_local AsciiCases cached{};
  const char* name = setlocale(LC_CTYPE, nullptr);
  if (name == nullptr) name = "";
  const size_t length = std::strlen(name);
  if (length >= sizeof cached.locale) {
    // A name too long to keep: made for this call only.
    fillAsciiCases(scratch);
    return scratch;
  }
  if (cached.ready && std::strcmp(cached.locale, name) == 0) return cached;
  std::memcpy(cached.locale, name, length + 1);
  fillAsciiCases(cached);
  cached.ready = true;
  return cached;
}

void recase(char* text, size_t length, bool upper) {
  AsciiCases scratch;
  const AsciiCases& cases = asciiCases(scratch);
  const char* ascii = upper ? cases.upper : cases.lower;
  size_t i = 0;
  while (i < length && text[i] != '\0') {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      text[i++] = ascii[byte];
      continue;
    }
    Decoded d = decodeIn(text + i, length - i);
    if (!isRaw(d.code)) {
      wint_t mapped = upper ? towupper(static_cast<wint_t>(d.code)) : towlower(static_cast<wint_t>(d.code));
      if (mapped != static_cast<wint_t>(d.code)) {
        char encoded[MB_LEN_MAX];
        mbstate_t state{};
        size_t n = wcrtomb(encoded, static_cast<wchar_t>(mapped), &state);
        if (n == d.length) std::memcpy(text + i, encoded, n);
      }
    }
    i += d.length;
  }
}

// A wide copy for collation; undecodable bytes become lone surrogates, which
// no valid text holds, so they still compare apart from every character.
std::wstring wideForCollation(const char* text, bool fold) {
  std::wstring out;
  size_t length = std::strlen(text);
  out.reserve(length);
  for (size_t i = 0; i < length;) {
    Decoded d = decodeIn(text + i, length - i);
    uint32_t code = fold ? foldCase(d.code) : d.code;
    out.push_back(isRaw(code) ? static_cast<wchar_t>(0xDC00 | (code & 0xFF)) : static_cast<wchar_t>(code));
    i += d.length;
  }
  return out;
}

// Locale collation with a tie-break: texts compare equal only when they are.
int collate(const char* a, const char* b, bool fold) {
  std::wstring wa = wideForCollation(a, fold);
  std::wstring wb = wideForCollation(b, fold);
  int r = wcscoll(wa.c_str(), wb.c_str());
  if (r == 0) r = wcscmp(wa.c_str(), wb.c_str());
  return sign(r);
}

// Searches `pattern` in the first n bytes of `text` (n = SIZE_MAX: all of it).
const char* searchWithin(const char* text, const char* pattern, size_t n, bool ignoreCase) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  try {
    std::string hay(text, strnlen(text, n));
    std::string needle(pattern);
    if (ignoreCase) {
      recase(hay.data(), hay.size(), false);
      recase(needle.data(), needle.size(), false);
    }
    size_t at = hay.find(needle);
    return at == std::string::npos ? nullptr : text + at;
  } catch (...) {
    return nullptr;
  }
}

bool isDelimiter(const char* p, const char* delimiters, size_t* length) {
  Decoded c = decodeIn(p, MB_LEN_MAX);
  *length = c.length;
  if (delimiters == nullptr) return false;
  for (const char* d = delimiters; *d != '\0';) {
    Decoded dc = decodeIn(d, MB_LEN_MAX);
    if (dc.code == c.code) return true;
    d += dc.length;
  }
  return false;
}

// The single-byte character c as a wide character, or WEOF. Callers may pass a
// plain char that came out negative.
wint_t wideOfByte(int c) {
  if (c < -128 || c > 255) return WEOF;
  return btowc(c & 0xFF);
}

}  // namespace

extern "C" {

int QvrOs_StrCmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return sign((a != nullptr) - (b != nullptr));
  try {
    return collate(a, b, false);
  } catch (...) {
    return sign(std::strcmp(a, b));
  }
}

int QvrOs_StrICmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return sign((a != nullptr) - (b != nullptr));
  try {
    return collate(a, b, true);
  } catch (...) {
    return QvrOs_StrNICmp(a, b, SIZE_MAX);
  }
}

int QvrOs_StrNCmp(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return sign((a != nullptr) - (b != nullptr));
  return sign(std::strncmp(a, b, n));
}

int QvrOs_StrNICmp(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return sign((a != nullptr) - (b != nullptr));
  size_t ia = 0;
  size_t ib = 0;
  for (;;) {
    bool endA = ia >= n || a[ia] == '\0';
    bool endB = ib >= n || b[ib] == '\0';
    if (endA || endB) return endA && endB ? 0 : (endA ? -1 : 1);
    Decoded ca = decodeIn(a + ia, n - ia);
    Decoded cb = decodeIn(b + ib, n - ib);
    uint32_t fa = foldCase(ca.code);
    uint32_t fb = foldCase(cb.code);
    if (fa != fb) return fa < fb ? -1 : 1;
    ia += ca.length;
    ib += cb.length;
  }
}

int QvrOs_StrNICmpLocale(const char* a, const char* b, size_t n) {
  if (a == nullptr || b == nullptr) return sign((a != nullptr) - (b != nullptr));
  try {
    std::string ca(a, strnlen(a, n));
    std::string cb(b, strnlen(b, n));
    return collate(ca.c_str(), cb.c_str(), true);
  } catch (...) {
    return 0;
  }
}

char* QvrOs_StrUpper(char* text) {
  if (text != nullptr) recase(text, SIZE_MAX, true);
  return text;
}

char* QvrOs_StrLower(char* text) {
  if (text != nullptr) recase(text, SIZE_MAX, false);
  return text;
}

const char* QvrOs_StrStr(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  return std::strstr(text, pattern);
}

const char* QvrOs_StrStrNoCase(const char* text, const char* pattern) {
  return searchWithin(text, pattern, SIZE_MAX, true);
}

const char* QvrOs_StrNStr(const char* text, const char* pattern, size_t n) {
  return searchWithin(text, pattern, n, false);
}

const char* QvrOs_StrNStrNoCase(const char* text, const char* pattern, size_t n) {
  return searchWithin(text, pattern, n, true);
}

char* QvrOs_StrTok(char* text, const char* delimiters, char** cursor) {
  if (cursor == nullptr) return nullptr;
  char* p = text != nullptr ? text : *cursor;
  if (p == nullptr) return nullptr;
  size_t length = 0;
  while (*p != '\0' && isDelimiter(p, delimiters, &length)) p += length;
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* token = p;
  while (*p != '\0' && !isDelimiter(p, delimiters, &length)) p += length;
  if (*p == '\0') {
    *cursor = nullptr;
  } else {
    *p = '\0';
    *cursor = p + length;
  }
  return token;
}

int QvrOs_CharToUpper(int c) {
  if (c >= 0 && c < 0x80) return static_cast<int>(asciiUpper(static_cast<uint32_t>(c)));
  wint_t w = wideOfByte(c);
  if (w == WEOF) return c;
  int upper = wctob(towupper(w));
  return upper == EOF ? c : upper;
}

int QvrOs_CharToLower(int c) {
  if (c >= 0 && c < 0x80) return static_cast<int>(asciiLower(static_cast<uint32_t>(c)));
  wint_t w = wideOfByte(c);
  if (w == WEOF) return c;
  int lower = wctob(towlower(w));
  return lower == EOF ? c : lower;
}

int QvrOs_IsAlpha(int c) {
  wint_t w = wideOfByte(c);
  return w != WEOF && iswalpha(w) ? 1 : 0;
}

int QvrOs_IsLower(int c) {
  wint_t w = wideOfByte(c);
  return w != WEOF && iswlower(w) ? 1 : 0;
}

int QvrOs_IsUpper(int c) {
  wint_t w = wideOfByte(c);
  return w != WEOF && iswupper(w) ? 1 : 0;
}

int QvrOs_IsDigit(int c) {
  wint_t w = wideOfByte(c);
  return w != WEOF && iswalnum(w) && !iswalpha(w) ? 1 : 0;
}

int QvrOs_IsSpace(int c) {
  wint_t w = wideOfByte(c);
  return w != WEOF && iswspace(w) ? 1 : 0;
}

int QvrOs_IsDbcsLeadByte(unsigned char byte) {
  // UTF-8 has no double-byte characters: a caller stepping two bytes at a lead
  // byte would split three- and four-byte characters. It steps with CharNext.
  if (byte < 0x80 || localeIsUtf8()) return 0;
  char one = static_cast<char>(byte);
  mbstate_t state{};
  return mbrlen(&one, 1, &state) == static_cast<size_t>(-2) ? 1 : 0;
}

const char* QvrOs_CharNext(const char* p) {
  if (p == nullptr || *p == '\0') return p;
  return p + decodeIn(p, MB_LEN_MAX).length;
}

const char* QvrOs_CharPrev(const char* start, const char* p) {
  if (start == nullptr || p == nullptr || p <= start) return start;
  if (localeIsUtf8()) {
    // Back over continuation bytes to a lead byte whose character ends at p.
    const char* q = p - 1;
    while (q > start && p - q < 4 && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
    Decoded d = decodeAt(q, static_cast<size_t>(p - q));
    return (q + d.length == p) ? q : p - 1;
  }
  // Other multi-byte character sets can only be walked from the start.
  const char* q = start;
  for (;;) {
    size_t step = (*q == '\0') ? 1 : decodeIn(q, static_cast<size_t>(p - q)).length;
    if (q + step >= p) return q;
    q += step;
  }
}

}  // extern "C"
