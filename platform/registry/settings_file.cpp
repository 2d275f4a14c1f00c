/*
 * Turns the text of a hive file into a tree of keys and values, and back. parseSettings goes line
 * by line: after the header, a key line walks from the top key along its path, creating what is
 * absent, and the value lines that follow go into the key reached last. formatSettings walks the
 * tree depth first and writes the same form, with percent encoding to keep delimiters and control
 * bytes out of names and texts. The two directions share these rules, so a change to one needs its
 * match in the other. Lookups compare names folded by foldName, while the tree keeps the spelling
 * first given.
 */
#include "platform/registry/settings_file.h"

#include <locale.h>
#include <wctype.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <charconv>
#include <limits>

namespace ostrell::registry_detail {
namespace {

constexpr std::string_view kHeader = "ostrell-settings 1";

// Case folding must not change with the program's locale, or a key written
// under one locale would not be found under another: fold in C.UTF-8.
locale_t foldingLocale() {
  // The static is set up once, on first use, and C++ makes threads that arrive meanwhile wait for
  // it. The result is null when the locale cannot be made; foldName tests for that before it calls
  // towlower_l and then folds ASCII letters alone.
  static const locale_t loc = [] {
    const locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
#if defined(__SANITIZE_ADDRESS__)
    // Made once and kept. A plug-in that carries this code and is unloaded
    // again (one whose start failed) leaves it behind; the leak checker
    // should not count that against the program that loaded it.
    if (made != static_cast<locale_t>(nullptr)) __lsan_ignore_object(made);
#endif
    return made;
  }();
  return loc;
}

// Decodes one UTF-8 character at s[i]; 0 when the bytes there are not one.
size_t utf8Length(std::string_view s, size_t i, char32_t* cp) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t c;
  // The ranges leave out bytes that cannot start a character: 0x80 to 0xBF are continuation bytes,
  // 0xC0 and 0xC1 would give overlong forms, and 0xF5 upwards would pass U+10FFFF. ASCII ends in
  // the 0 branch as well, so the caller has to deal with it first, as foldName does.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    // Six more bits per byte: for C3 A9 the lead byte leaves 3, and 3 * 64 + 0x29 gives U+00E9.
    c = (c << 6) | (cb & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  *cp = c;
  return len;
}

// The inverse of utf8Length, needed because a folded character may take fewer or more bytes than
// the one it replaces. The shortest form is chosen, so U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

constexpr char kHex[] = "0123456789abcdef";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes what would break the line or its quoting: with '"' as `closing`, a"b% becomes a%22b%25.
// '%' has to be escaped too, or decode would take a literal one for the start of an escape. Bytes
// from 0x80 up pass unchanged, which leaves UTF-8 readable in the file.
void appendEncoded(std::string& out, std::string_view text, char closing) {
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F || ch == '%' || ch == closing) {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

// Decodes an encoded text; nothing when a raw control byte or a broken %HH is in it.
std::optional<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return std::nullopt;
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%41" passes with 2 < 3, "%4" does not.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexDigit(text[i + 1]);
    int lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Takes a quoted text from the front of `rest`.
std::optional<std::string> takeQuoted(std::string_view& rest) {
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  // The search can run before decoding because a quote within the text is written as %22, so the
  // next raw quote has to be the closing one.
  size_t close = rest.find('"', 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::optional<std::string> text = decode(rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);
  return text;
}

template <typename T>
std::optional<T> parseUnsigned(std::string_view digits) {
  // Twenty digits is the length of the largest 64-bit number, 18446744073709551615. A shorter
  // number that still exceeds T, such as 4294967296 for uint32_t, is caught by the error from
  // from_chars.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<uint8_t>> parseHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]);
    int lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Parses `"name" type [data]`; `why` says what is wrong when it does not.
std::optional<SettingsValue> parseValueLine(std::string_view line, std::string* why) {
  std::string_view rest = line;
  std::optional<std::string> name = takeQuoted(rest);
  if (!name) {
    *why = "bad value name";
    return std::nullopt;
  }
  // decode has already refused a raw NUL, so one found here was written as %00. A text value may
  // hold it, a name may not.
  if (name->find('\0') != std::string::npos) {
    *why = "NUL in a value name";
    return std::nullopt;
  }
  if (rest.empty() || rest.front() != ' ') {
    *why = "no value type";
    return std::nullopt;
  }
  rest.remove_prefix(1);
  size_t space = rest.find(' ');
  std::string_view type = rest.substr(0, space);
  std::string_view data = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  bool hasData = space != std::string_view::npos;
  SettingsValue value{*name, foldName(*name), {}};
  if (type == "none" && !hasData) return value;
  if (type == "text" && hasData) {
    std::optional<std::string> text = takeQuoted(data);
    if (text && data.empty()) {
      value.data = std::move(*text);
      return value;
    }
  } else if (type == "number" && hasData) {
    if (auto n = parseUnsigned<uint32_t>(data)) {
      value.data = *n;
      return value;
    }
  } else if (type == "number64" && hasData) {
    if (auto n = parseUnsigned<uint64_t>(data)) {
      value.data = *n;
      return value;
    }
  } else if (type == "binary") {
    // An empty value is written as the bare word, so "binary" parses to no bytes, while "binary"
    // with a space and nothing after it is refused.
    if (auto bytes = parseHex(data); bytes && (hasData == !data.empty())) {
      value.data = std::move(*bytes);
      return value;
    }
  } else if (type != "none") {
    *why = "unknown value type \"" + std::string(type) + "\"";
    return std::nullopt;
  }
  *why = "bad data for a value of type " + std::string(type);
  return std::nullopt;
}

// Writes one key and then, by recursion, its sub-keys. The top key gets a line, "[]", just when it
// holds values; other keys get one even when empty, or they would be lost on the next read. `path`
// is one buffer shared by the whole walk, so a call must leave it as it found it.
void formatKey(std::string& out, const SettingsKey& key, std::string& path, bool top) {
  if (!top || !key.values.empty()) {
    out.push_back('[');
    appendEncoded(out, path, ']');
    out += "]\n";
  }
  for (const auto& v : key.values) {
    out.push_back('"');
    appendEncoded(out, v.name, '"');
    out += "\" ";
    switch (typeOf(v.data)) {
      case ValueType::None:
        out += "none";
        break;
      case ValueType::Text:
        out += "text \"";
        appendEncoded(out, std::get<std::string>(v.data), '"');
        out.push_back('"');
        break;
      case ValueType::Number:
        out += "number " + std::to_string(std::get<uint32_t>(v.data));
        break;
      case ValueType::Number64:
        out += "number64 " + std::to_string(std::get<uint64_t>(v.data));
        break;
      case ValueType::Binary: {
        out += "binary";
        const auto& bytes = std::get<std::vector<uint8_t>>(v.data);
        if (!bytes.empty()) out.push_back(' ');
        for (uint8_t b : bytes) {
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
        }
        break;
      }
    }
    out.push_back('\n');
  }
  for (const auto& [folded, sub] : key.subkeys) {
    // The length kept here cuts the name off again after the recursion: "A" grows to "A\B" and is
    // "A" again for the next sibling. The first level gets no backslash, since splitKeyPath would
    // refuse the empty name before it.
    size_t mark = path.size();
    if (!top) path.push_back('\\');
    path += sub->name;
    formatKey(out, *sub, path, false);
    path.resize(mark);
  }
}

}  // namespace

// ASCII is folded without the locale; other characters are decoded, lowered and encoded again, so
// C3 89 becomes C3 A9. Sub-keys are filed under this result and values are searched by it, so both
// must be folded by this one function.
std::string foldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  locale_t loc = foldingLocale();
  for (size_t i = 0; i < name.size();) {
    auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x80) {
      out.push_back((b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t len = utf8Length(name, i, &cp);
    if (len == 0 || loc == static_cast<locale_t>(nullptr)) {
      out.push_back(name[i]);  // not UTF-8: compared as it stands
      ++i;
      continue;
    }
    appendUtf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)));
    i += len;
  }
  return out;
}

// A linear search on folded names, so "COUNT" finds "Count". The pointer leads into the vector and
// may dangle once a value is added.
SettingsValue* SettingsKey::findValue(std::string_view n) {
  std::string folded = foldName(n);
  for (auto& v : values) {
    if (v.folded == folded) return &v;
  }
  return nullptr;
}

const SettingsValue* SettingsKey::findValue(std::string_view n) const {
  return const_cast<SettingsKey*>(this)->findValue(n);
}

SettingsKey* SettingsKey::findSubkey(std::string_view n) {
  auto it = subkeys.find(foldName(n));
  return it == subkeys.end() ? nullptr : it->second.get();
}

const SettingsKey* SettingsKey::findSubkey(std::string_view n) const {
  return const_cast<SettingsKey*>(this)->findSubkey(n);
}

// operator[] leaves an empty pointer for a name not yet there, which marks the key as new; the
// spelling is set just then. The key lives behind a unique_ptr, so the reference stays valid while
// more sub-keys are added.
SettingsKey& SettingsKey::subkey(std::string_view n) {
  auto& slot = subkeys[foldName(n)];
  if (!slot) {
    slot = std::make_unique<SettingsKey>();
    slot->name = std::string(n);
  }
  return *slot;
}

void SettingsKey::setValue(std::string_view n, RegistryValue data) {
  if (SettingsValue* v = findValue(n)) {
    v->data = std::move(data);
    return;
  }
  values.push_back(SettingsValue{std::string(n), foldName(n), std::move(data)});
}

// The names are views into `path`, which must outlive them. A leading, trailing or doubled
// backslash refuses the path: after the backslash of "A\", `start` equals the length and the last
// name is empty.
std::optional<std::vector<std::string_view>> splitKeyPath(std::string_view path) {
  std::vector<std::string_view> names;
  if (path.empty()) return names;
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  size_t start = 0;
  for (;;) {
    size_t sep = path.find('\\', start);
    std::string_view name = path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (name.empty()) return std::nullopt;
    names.push_back(name);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return names;
}

std::optional<SettingsKey> parseSettings(std::string_view text, std::string* error) {
  SettingsKey root;
  // Null until the first key line, which tells a value without a key from one that belongs to the
  // top key.
  SettingsKey* current = nullptr;
  bool headerSeen = false;
  size_t lineNo = 0;
  auto fail = [&](const std::string& why) -> std::optional<SettingsKey> {
    if (error != nullptr) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  // Editors of hand-kept files often start them with the UTF-8 mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    ++lineNo;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Without this the CR of a CRLF line end would make the header comparison and the test for the
    // closing ']' fail.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!headerSeen) {
      if (line != kHeader) return fail("not a settings file (expected \"" + std::string(kHeader) + "\")");
      headerSeen = true;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 2) return fail("unclosed key line");
      std::string_view inner = line.substr(1, line.size() - 2);
      if (inner.find(']') != std::string_view::npos) return fail("stray ']' in a key line");
      std::optional<std::string> path = decode(inner);
      if (!path) return fail("bad key path");
      std::optional<std::vector<std::string_view>> names = splitKeyPath(*path);
      if (!names) return fail("bad key path \"" + *path + "\"");
      current = &root;
      // Starting from the top key on every key line creates missing parents, and a key line that
      // occurs twice adds to the same key.
      for (std::string_view n : *names) current = &current->subkey(n);
      continue;
    }
    if (current == nullptr) return fail("a value before the first key line");
    std::string why;
    std::optional<SettingsValue> value = parseValueLine(line, &why);
    if (!value) return fail(why);
    // The search ignores case, so "Count" and "count" in one key clash.
    if (current->findValue(value->name) != nullptr) return fail("value \"" + value->name + "\" given twice");
    current->values.push_back(std::move(*value));
  }
  // A text that is empty, or holds just blank lines and comments, arrives here with an empty tree:
  // the header is demanded from the first other line, not at the end.
  return root;
}

std::string formatSettings(const SettingsKey& root) {
  std::string out(kHeader);
  out.push_back('\n');
  std::string path;
  formatKey(out, root, path, true);
  return out;
}

}  // namespace ostrell::registry_detail
