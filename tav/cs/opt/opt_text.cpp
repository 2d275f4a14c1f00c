// The option text's format: section headers in the host's brackets, key lines,
// and the primitives that find, replace, insert and remove them.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "tav/cs/opt/opt_impl.h"

namespace ostrell::opt {

namespace {

// Written once by QvrOpt_Init at library start, read afterwards.
struct HostCharacters {
  char open = '[';
  char close = ']';
  std::string fixed = "@_FIXED_@";
  std::string print = "@_PRINT_OPTIONS_@";
  std::string pageId = "@_PageIdentifier_@";
};
// The function-local static gives readers the ASCII defaults even when QvrOpt_Init has not run.
HostCharacters& host() {
  static HostCharacters h;
  return h;
}

// A writer never lets a name, key or value carry a line break into the text:
// a line break would end the line early and could start a section of its own.
std::string oneLine(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return r;
}

struct SectionPos {
  size_t header;  // offset of the open character
  size_t body;    // offset of the first body line
};

std::optional<SectionPos> findSectionPos(const std::string& text, std::string_view name) {
  const char* body = QvrOpt_FindSection(text.c_str(), name);
  if (body == nullptr) return std::nullopt;
  size_t b = static_cast<size_t>(body - text.c_str());
  // The 3 covers the open character, the close character and the line feed. For "[AB]\nK=1\n" the
  // body is at 5, so the header is at 5 - 2 - 3 = 0.
  return SectionPos{b - name.size() - 3, b};
}

// Offset of the start of the next header line at or after `from` (a line that
// starts with the open character), or the text's size.
size_t nextHeader(const std::string& text, size_t from) {
  const char open = sectionOpen();
  size_t p = from;
  // An empty section has the next header right at `from`. The loop below only looks behind a line
  // feed and would step over it.
  if (p < text.size() && text[p] == open && (p == 0 || text[p - 1] == '\n')) return p;
  for (;;) {
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos || nl + 1 >= text.size()) return text.size();
    if (text[nl + 1] == open) return nl + 1;
    p = nl + 1;
  }
}

}  // namespace

char sectionOpen() { return host().open; }
char sectionClose() { return host().close; }

// The view points into the caller's text, so it has no terminator of its own and ends with that
// text's lifetime.
std::string_view lineValue(const char* value) {
  const char* nl = std::strchr(value, '\n');
  return nl != nullptr ? std::string_view(value, static_cast<size_t>(nl - value)) : std::string_view(value);
}

// A key with nothing after its '=' gives an empty view, which callers can tell from the nullopt of
// a missing section or key.
std::optional<std::string_view> findValue(const char* text, std::string_view section, std::string_view key) {
  if (text == nullptr) return std::nullopt;
  const char* body = QvrOpt_FindSection(text, section);
  if (body == nullptr) return std::nullopt;
  const char* value = QvrOpt_FindKey(body, key);
  if (value == nullptr) return std::nullopt;
  return lineValue(value);
}

// Reading stops at the first character that is not a digit: "12ab" gives 12, and a value without
// digits gives 0.
int32_t toInt(std::string_view value) {
  size_t p = 0;
  while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
  bool negative = false;
  if (p < value.size() && (value[p] == '+' || value[p] == '-')) negative = value[p++] == '-';
  int64_t v = 0;
  for (; p < value.size() && value[p] >= '0' && value[p] <= '9'; ++p) {
    v = v * 10 + (value[p] - '0');
    // Holding v at 2^31 keeps the next v * 10 + 9 well inside 64 bits. Negated, it is exactly
    // INT32_MIN, so "-9999999999" ends there and "9999999999" at INT32_MAX.
    if (v > INT32_MAX) v = INT64_C(1) << 31;  // stays out of range; cut below
  }
  v = negative ? -v : v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

float toFloat(std::string_view value) {
  size_t p = 0;
  while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
  // std::from_chars accepts neither leading blanks nor a '+', so both are skipped first. When it
  // fails it leaves v alone, and the answer is 0.
  if (p < value.size() && value[p] == '+') ++p;
  float v = 0;
  std::from_chars(value.data() + p, value.data() + value.size(), v);
  return v;
}

std::string encodeViewName(std::string_view name) {
  std::string r = oneLine(name);
  for (char& c : r) {
    if (c == ',') c = '\x01';
  }
  return r;
}

std::string decodeViewName(std::string_view name) {
  std::string r(name);
  for (char& c : r) {
    if (c == '\x01') c = ',';
  }
  return r;
}

// A word matches when the value starts with it, and the first match wins. A word that begins
// another one must therefore stand after the longer word in the table.
int32_t codeOfWord(const WordTable& table, std::string_view value) {
  for (const Word& w : table.words) {
    if (value.substr(0, std::strlen(w.word)) == w.word) return w.code;
  }
  return table.unmatched;
}

const char* wordOfCode(const WordTable& table, int32_t code) {
  for (const Word& w : table.words) {
    if (w.code == code) return w.word;
  }
  return table.fallbackWord;
}

}  // namespace ostrell::opt

using namespace ostrell::opt;

void QvrOpt_Init(UconvServices* services, int32_t hostCcsid) {
  // The choice is built in a local copy that starts with the defaults, so a failed open or
  // conversion leaves a complete, consistent set.
  HostCharacters chosen;
  if (services != nullptr && Uconv_IsEbcdicCcsid(hostCcsid)) {
    UconvConverter* cv = nullptr;
    if (Uconv_Open(services, 500, hostCcsid, &cv) == UCONV_OK) {
      const char in[3] = {'\x4A', '\x5A', '\x7C'};
      char out[8];
      uint32_t size = sizeof out;
      // Exactly three bytes must come back, because each one is used as a single character.
      if (Uconv_Convert(cv, in, 3, out, &size) == UCONV_OK && size == 3) {
        chosen.open = out[0];
        chosen.close = out[1];
        for (std::string* name : {&chosen.fixed, &chosen.print, &chosen.pageId}) {
          for (char& c : *name) {
            if (c == '@') c = out[2];
          }
        }
      }
      Uconv_Close(cv);
    }
  }
  // This assignment can invalidate pointers that QvrOpt_FixedSection and its siblings returned
  // earlier, so it has to precede their use.
  host() = chosen;
}

const char* QvrOpt_FixedSection() { return host().fixed.c_str(); }
const char* QvrOpt_PrintSection() { return host().print.c_str(); }
const char* QvrOpt_PageIdSection() { return host().pageId.c_str(); }

const char* QvrOpt_FindSection(const char* text, std::string_view name) {
  if (text == nullptr) return nullptr;
  const char open = sectionOpen();
  const char close = sectionClose();
  const char* p = text;
  for (;;) {
    const char* o = std::strchr(p, open);
    if (o == nullptr) return nullptr;
    if (o != text && o[-1] != '\n') {
      p = o + 1;
      continue;
    }
    // The next close character that a line feed follows ends the header.
    const char* c = o + 1;
    for (;;) {
      c = std::strchr(c, close);
      if (c == nullptr) return nullptr;
      // A close character inside the name does not end the header: "[a]b]\n" names the section
      // "a]b".
      if (c[1] == '\n') break;
      ++c;
    }
    if (static_cast<size_t>(c - (o + 1)) == name.size() && std::memcmp(o + 1, name.data(), name.size()) == 0)
      return c + 2;
    // The search resumes just behind this open character, not behind the close character found,
    // since that one may belong to a later line. In "[x\n[AB]\n" the first try spans five
    // characters up to the second header's ']', and the next try finds "AB".
    p = o + 1;
  }
}

const char* QvrOpt_FindKey(const char* body, std::string_view key) {
  if (body == nullptr) return nullptr;
  const char open = sectionOpen();
  // Where the next section begins: the first line feed followed by the open character.
  const char* nextSection = nullptr;
  for (const char* nl = std::strchr(body, '\n'); nl != nullptr; nl = std::strchr(nl + 1, '\n')) {
    if (nl[1] == open) {
      nextSection = nl;
      break;
    }
  }
  const char* line = body;
  for (;;) {
    const char* eq = std::strchr(line, '=');
    if (eq == nullptr || (nextSection != nullptr && eq > nextSection)) return nullptr;
    if (static_cast<size_t>(eq - line) == key.size() && std::memcmp(line, key.data(), key.size()) == 0)
      return eq + 1;
    // Searching from the '=' to the line end keeps a further '=' in the value, as in "A=x=y", from
    // being taken for a key's.
    const char* nl = std::strchr(eq, '\n');
    if (nl == nullptr) return nullptr;
    line = nl + 1;
  }
}

std::optional<std::string> QvrOpt_GetText(const char* text, std::string_view section, std::string_view key) {
  auto v = findValue(text, section, key);
  if (!v) return std::nullopt;
  return std::string(*v);
}

size_t QvrOpt_AppendSection(std::string& text, std::string_view name) {
  // A last line without its line feed gets one, so that the header starts a line.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += sectionOpen();
  text += oneLine(name);
  text += sectionClose();
  text += '\n';
  return text.size();
}

void QvrOpt_SetValue(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
  // Lookup and storage use the same cleaned names, so a name with a line break finds its section
  // again. The copies also let the arguments point into `text`, which changes below.
  const std::string safeSection = oneLine(section);
  const std::string safeKey = oneLine(key);
  const std::string safeValue = oneLine(value);
  size_t body;
  if (auto pos = findSectionPos(text, safeSection)) {
    body = pos->body;
    if (const char* v = QvrOpt_FindKey(text.c_str() + body, safeKey)) {
      size_t start = static_cast<size_t>(v - text.c_str());
      size_t nl = text.find('\n', start);
      // The old line feed is replaced together with the value, so a last line that lacked one
      // gains it.
      size_t end = nl == std::string::npos ? text.size() : nl + 1;
      text.replace(start, end - start, safeValue + "\n");
      return;
    }
  } else {
    body = QvrOpt_AppendSection(text, safeSection);
  }
  text.insert(body, safeKey + "=" + safeValue + "\n");
}

void QvrOpt_DeleteSection(std::string& text, std::string_view name) {
  auto pos = findSectionPos(text, oneLine(name));
  if (!pos) return;
  // For "[A]\nK=1\n[B]\n" and "A" this erases from 0 to 8 and leaves "[B]\n".
  text.erase(pos->header, nextHeader(text, pos->body) - pos->header);
}

void QvrOpt_DeleteKey(std::string& text, std::string_view key, size_t valueOffset) {
  // The lower bound keeps the subtraction below from wrapping and makes valueOffset - 1 a valid
  // index.
  if (valueOffset < key.size() + 1 || valueOffset > text.size()) return;
  size_t start = valueOffset - key.size() - 1;
  if (text.compare(start, key.size(), key) != 0 || text[valueOffset - 1] != '=') return;
  // The key must start its line; otherwise "K" would match the tail of "BK=1" and cut that line in
  // half.
  if (start != 0 && text[start - 1] != '\n') return;
  size_t nl = text.find('\n', valueOffset);
  text.erase(start, (nl == std::string::npos ? text.size() : nl + 1) - start);
}
