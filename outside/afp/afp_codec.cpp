// Code-page tables built with glibc iconv, one byte at a time, cached per CPGID.
#include "outside/afp/afp_codec.h"

#include <iconv.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace ostrell::afp {

namespace {

// Text conversion rests on 256-entry tables: codePageTable finds or builds one under a lock,
// ebcdicName indexes it by byte, and toEbcdic searches it backwards for a character. buildTable
// fills a table from an iconv charset name and answers false, with the table untouched, when iconv
// does not know the charset. UTF-8 is read by utf8ToU32, which puts U+FFFD for malformed bytes
// instead of failing, and written by appendUtf8.
bool buildTable(const char* charset, CodePageTable& table) {
  iconv_t cd = iconv_open("UTF-32LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  for (int b = 0; b < 256; ++b) {
    char in[1] = {static_cast<char>(b)};
    unsigned char out[8] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    // Puts the descriptor back in its initial state, so that a byte that failed or began a
    // sequence cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Exactly one UTF-32 unit must come out: 8 bytes of room less 4 written leaves 4. A byte that
    // gives no character or more than one counts as unmapped.
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || outLeft != 4) {
      table[b] = 0xFFFD;
    } else {
      table[b] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
    }
  }
  iconv_close(cd);
  return true;
}

}  // namespace

const CodePageTable& codePageTable(int cpgid) {
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<CodePageTable>> cache;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = cache.find(cpgid); it != cache.end()) return *it->second;
  // Documents name only a handful of code pages; a stream of unknown numbers
  // (a damaged document) must not grow the cache without end.
  constexpr std::size_t kMaxTables = 128;
  // Once the cache is full, a new number shares the table of 500 and adds no entry. 500 itself is
  // let through so that it can still be built.
  if (cache.size() >= kMaxTables && cpgid != 500) {
    if (auto it = cache.find(500); it != cache.end()) return *it->second;
  }
  auto table = std::make_unique<CodePageTable>();
  bool ok = false;
  if (cpgid > 0 && cpgid < 100000) {
    char name[32];
    const char* patterns[] = {"IBM%03d", "IBM%d", "CP%d"};
    // The spellings are tried in turn until iconv opens one: 37 gives IBM037, then IBM37, then
    // CP37.
    for (const char* pattern : patterns) {
      std::snprintf(name, sizeof name, pattern, cpgid);
      if ((ok = buildTable(name, *table))) break;
    }
  }
  if (!ok) {
    if (cpgid != 500) {
      // The lock is already held and is not recursive, so the table of 500 is found or built in
      // place; calling codePageTable here would deadlock.
      const CodePageTable& fallback = [&]() -> const CodePageTable& {
        if (auto it = cache.find(500); it != cache.end()) return *it->second;
        auto t = std::make_unique<CodePageTable>();
        if (!buildTable("IBM500", *t)) t->fill(0xFFFD);
        return *cache.emplace(500, std::move(t)).first->second;
      }();
      *table = fallback;
    } else {
      table->fill(0xFFFD);
    }
  }
  // An unknown number is cached too, with its own copy, so iconv is not asked again. The map holds
  // pointers, which keeps earlier references valid as it grows.
  return *cache.emplace(cpgid, std::move(table)).first->second;
}

int codePageFromName(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
  // The code page number is in the last digits of the name.
  std::size_t end = name.size(), start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1])) && end - start < 5) --start;
  if (start == end) return 0;
  int v = 0;
  // At most five digits get here, so v cannot pass 99999.
  for (std::size_t i = start; i < end; ++i) v = v * 10 + (name[i] - '0');
  return v;
}

// U+00E2 takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x22 gives A2.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string utf8ToU32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t v;
    std::size_t n;
    if (c < 0x80) { v = c; n = 1; }
    else if ((c >> 5) == 6) { v = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { v = c & 0x0F; n = 3; }
    else if ((c >> 3) == 30) { v = c & 0x07; n = 4; }
    else { out += 0xFFFD; ++i; continue; }
    if (i + n > s.size()) { out += 0xFFFD; break; }
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) { ok = false; break; }
      v = (v << 6) | (cc & 0x3F);
    }
    // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
    // possible start of its own.
    if (!ok) { out += 0xFFFD; ++i; continue; }
    out += v;
    i += n;
  }
  return out;
}

std::string u32ToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

std::string ebcdicName(std::span<const std::uint8_t> bytes, int cpgid) {
  const CodePageTable& t = codePageTable(cpgid);
  std::string out;
  // A NUL becomes a blank, so NUL padding at the end goes away with the trailing blanks below.
  for (std::uint8_t b : bytes) appendUtf8(out, b == 0 ? U' ' : t[b]);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string toEbcdic(std::string_view utf8, int cpgid) {
  const CodePageTable& t = codePageTable(cpgid);
  std::string out;
  for (char32_t c : utf8ToU32(utf8)) {
    int found = 0x6F;  // '?' in the common EBCDIC code pages
    // The lowest byte wins when several map to the same character.
    for (int b = 0; b < 256; ++b) {
      if (t[b] == c) { found = b; break; }
    }
    out += static_cast<char>(found);
  }
  return out;
}

}  // namespace ostrell::afp
