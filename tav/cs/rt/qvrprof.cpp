// Ini texts in memory: the lookup and the editor.
//
// Both walk the text line by line over views, never copying a line into a
// working buffer: a line may be of any length, and only its first
// QVRPROF_LINE_LIMIT characters decide what kind of line it is and what it says.
#include "tav/cs/rt/qvrprof.h"

#include <cstdlib>
#include <cstring>

#include "tav/cs/rt/qvrprof_impl.h"
#include "tav/cs/rt/rt_text.h"

namespace ostrell::rt::ini {
namespace {

enum class Kind { Blank, Header, Bracket, Key, Other };

struct Line {
  std::size_t begin = 0;  // first character
  std::size_t next = 0;   // first character of the following line (after the line feed)
  std::string_view seen;  // the examined part, without the line feed
  Kind kind = Kind::Other;
  std::size_t mark = 0;   // position in `seen` of the ']' of a header or the '=' of a key line
};

class Lines {
 public:
  explicit Lines(std::string_view text, std::size_t from = 0) : text_(text), pos_(from) {}

  bool next(Line& line) {
    if (pos_ >= text_.size()) return false;
    line.begin = pos_;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) {
      end = text_.size();
      line.next = end;
    } else {
      line.next = end + 1;
    }
    std::size_t length = end - pos_;
    if (length > QVRPROF_LINE_LIMIT) length = QVRPROF_LINE_LIMIT;
    line.seen = text_.substr(pos_, length);
    classify(line);
    pos_ = line.next;
    return true;
  }

 private:
  static void classify(Line& line) {
    std::string_view s = line.seen;
    if (s.empty() || s[0] == ';' || s[0] == '\r') {
      line.kind = Kind::Blank;
    } else if (s[0] == '[') {
      std::size_t close = s.find(']');
      line.kind = close == std::string_view::npos ? Kind::Bracket : Kind::Header;
      line.mark = close;
    } else {
      std::size_t eq = s.find('=');
      line.kind = eq == std::string_view::npos ? Kind::Other : Kind::Key;
      line.mark = eq;
    }
  }

  std::string_view text_;
  std::size_t pos_;
};

bool isBlankChar(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view headerName(const Line& line) { return line.seen.substr(1, line.mark - 1); }
std::string_view keyOf(const Line& line) { return line.seen.substr(0, line.mark); }

// The first header of that name, if any. Only lines that start with '[' can
// be headers, so the search jumps from one '[' to the next: a large table is
// mostly key lines.
bool findSection(std::string_view text, std::string_view section, Line& header) {
  std::size_t pos = 0;
  while ((pos = text.find('[', pos)) != std::string_view::npos) {
    if (pos != 0 && text[pos - 1] != '\n') {
      ++pos;
      continue;
    }
    Lines lines(text, pos);
    Line line;
    lines.next(line);
    if (line.kind == Kind::Header && sameNoCase(headerName(line), section)) {
      header = line;
      return true;
    }
    pos = line.next;
  }
  return false;
}

bool hasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

// What a write would put into the text must stay one line of its kind, and
// read back through the lookup as it was written: the lookup takes a key
// untrimmed and looks at no more than the first QVRPROF_LINE_LIMIT
// characters of a line, while the editor finds key lines by their trimmed
// key. A key with blanks at either end would be written once and then never
// found again by the editor; a key starting with ';' would become a comment;
// a line longer than the examined part would read back cut or not at all.
bool writable(const char* section, const char* key, const char* value) {
  const std::string_view k(key);
  if (hasAny(section, "\r\n[]=") || hasAny(k, "\r\n[=") || hasAny(value, "\r\n")) return false;
  if (!k.empty() && (k.front() == ';' || isBlankChar(k.front()) || isBlankChar(k.back()))) return false;
  // "[" section "]" with its ']' inside the examined part; key "=" value whole.
  if (std::strlen(section) + 2 > QVRPROF_LINE_LIMIT) return false;
  return k.size() + 1 + std::strlen(value) <= QVRPROF_LINE_LIMIT;
}

// The line feed that a text without one at its end needs before a line is appended.
std::string_view joint(std::string_view text) {
  return (!text.empty() && text.back() != '\n') ? std::string_view("\n") : std::string_view();
}

}  // namespace

std::string lookup(const char* section, const char* key, const char* def, std::string_view text) {
  std::string out = def == nullptr ? std::string() : (key != nullptr ? std::string(def) : std::string("0"));
  if (section == nullptr) return out;
  Line header;
  if (!findSection(text, section, header)) return out;
  if (key == nullptr) return "1";
  Lines lines(text, header.next);
  Line line;
  while (lines.next(line)) {
    if (line.kind == Kind::Blank) continue;
    if (line.kind == Kind::Header || line.kind == Kind::Bracket) break;
    if (line.kind != Kind::Key || !sameNoCase(keyOf(line), key)) continue;
    std::string_view value = trim(line.seen.substr(line.mark + 1));
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return out;
}

int planEdit(const char* section, const char* key, const char* value, std::string_view text, Splice& change) {
  change = Splice{};
  if (section == nullptr) return QVRPROF_FAILED;
  if (key != nullptr && value != nullptr && !writable(section, key, value)) return QVRPROF_FAILED;

  Line header;
  if (!findSection(text, section, header)) {
    if (key != nullptr && value != nullptr) {
      change.offset = text.size();
      change.insert.append(joint(text)).append("[").append(section).append("]\n");
      change.insert.append(key).append("=").append(value).append("\n\n");
    }
    return QVRPROF_OK;
  }

  Lines lines(text, header.next);
  Line line;
  if (key == nullptr) {
    std::size_t end = text.size();
    while (lines.next(line)) {
      if (line.kind == Kind::Header || line.kind == Kind::Bracket) {
        end = line.begin;
        break;
      }
    }
    change.offset = header.begin;
    change.erase = end - header.begin;
    return QVRPROF_OK;
  }

  // Comments and empty lines at the end of a section belong to what follows
  // it, so a new key goes after the section's last line of substance.
  std::size_t afterLast = header.next;
  bool endedByBracket = false;
  while (lines.next(line)) {
    if (line.kind == Kind::Header || line.kind == Kind::Bracket) {
      endedByBracket = true;
      break;
    }
    if (line.kind == Kind::Blank) continue;
    afterLast = line.next;
    if (line.kind != Kind::Key || !sameNoCase(trim(keyOf(line)), key)) continue;
    change.offset = line.begin;
    change.erase = line.next - line.begin;
    if (value != nullptr) change.insert.append(key).append("=").append(value).append("\n");
    return QVRPROF_OK;
  }
  if (value == nullptr) return QVRPROF_FAILED;
  if (endedByBracket) {
    change.offset = afterLast;
  } else {
    change.offset = text.size();
    change.insert.append(joint(text));
  }
  change.insert.append(key).append("=").append(value).append("\n");
  return QVRPROF_OK;
}

void apply(const Splice& change, std::string& text) { text.replace(change.offset, change.erase, change.insert); }

}  // namespace ostrell::rt::ini

using namespace ostrell::rt;

extern "C" uint32_t QvrProf_GetStringFromText(const char* section, const char* key, const char* def, char* out,
                                              uint32_t size, const char* text) {
  if (size == 0 || out == nullptr) return 0;
  try {
    std::string value = ini::lookup(section, key, def, text == nullptr ? std::string_view() : std::string_view(text));
    std::size_t n = value.size() < size ? value.size() : size - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
  } catch (...) {
    out[0] = '\0';
    return 0;
  }
}

extern "C" int QvrProf_SetStringInText(const char* section, const char* key, const char* value, QvrIniText* text) {
  if (text == nullptr) return QVRPROF_FAILED;
  try {
    std::size_t length = *text == nullptr ? 0 : std::strlen(*text);
    ini::Splice change;
    int rc = ini::planEdit(section, key, value, std::string_view(*text == nullptr ? "" : *text, length), change);
    if (rc != QVRPROF_OK) return rc;
    if (change.erase == 0 && change.insert.empty()) return QVRPROF_OK;

    // Edit the caller's block in place: grow it first, or shrink it after
    // moving the tail, so a failed allocation leaves the text as it was.
    std::size_t newLength = length - change.erase + change.insert.size();
    std::size_t tail = length - change.offset - change.erase;
    char* p = *text;
    if (newLength > length || p == nullptr) {
      p = static_cast<char*>(std::realloc(p, newLength + 1));
      if (p == nullptr) return QVRPROF_FAILED;
      *text = p;
    }
    std::memmove(p + change.offset + change.insert.size(), p + change.offset + change.erase, tail);
    std::memcpy(p + change.offset, change.insert.data(), change.insert.size());
    p[newLength] = '\0';
    if (newLength < length) {
      if (char* smaller = static_cast<char*>(std::realloc(p, newLength + 1))) *text = smaller;
    }
    return QVRPROF_OK;
  } catch (...) {
    return QVRPROF_FAILED;
  }
}
