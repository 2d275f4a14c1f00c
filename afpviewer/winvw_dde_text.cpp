// The texts the conversations carry: each is read once from the left, the
// values cut to the fields they are kept in.
#include <cctype>
#include <cstdlib>

#include "afpviewer/winvw_dde.h"

namespace {

// A switch letter in capitals by ASCII's rule: a Turkish locale would keep
// "i" small and lose the switch.
char switchLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::size_t kPathLimit = 255, kNameLimit = 255, kTitleLimit = 50, kViewLimit = 16, kPageDigits = 8;

std::string cut(std::string_view s, std::size_t limit) { return std::string(s.substr(0, limit)); }

std::size_t tokenEnd(std::string_view line, std::size_t from) {
  while (from < line.size() && line[from] != ' ') ++from;
  return from;
}

// Paths here start with a slash too: "/x" alone or "/x:..." is a switch,
// anything longer a path; "-x" is always a switch.
bool switchAt(std::string_view line, std::size_t i) {
  if (line[i] == '-') return i + 1 < line.size() && line[i + 1] != ' ';
  if (line[i] != '/' || i + 1 >= line.size() || line[i + 1] == ' ' || line[i + 1] == '/') return false;
  return i + 2 >= line.size() || line[i + 2] == ' ' || line[i + 2] == ':';
}

// A value after "x:": up to the next blank, or the quoted text for a title.
std::string valueAt(std::string_view line, std::size_t& i, bool quotable) {
  if (quotable && i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    const std::size_t end = close == std::string_view::npos ? line.size() : close;
    std::string value(line.substr(i + 1, end - i - 1));
    i = close == std::string_view::npos ? line.size() : close + 1;
    return value;
  }
  const std::size_t end = tokenEnd(line, i);
  std::string value(line.substr(i, end - i));
  i = end;
  return value;
}

// Walks the tokens: onSwitch(letter, value or null) for switches, onPath for the rest.
template <typename OnSwitch, typename OnPath>
void walk(std::string_view line, std::string_view valued, std::string_view bare, OnSwitch onSwitch, OnPath onPath) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    if (!switchAt(line, i)) {
      const std::size_t end = tokenEnd(line, i);
      onPath(line.substr(i, end - i));
      i = end;
      continue;
    }
    const char sw = switchLetter(line[i + 1]);
    i += 2;
    if (bare.find(sw) != std::string_view::npos) {
      onSwitch(sw, nullptr);
      continue;
    }
    if (valued.find(sw) == std::string_view::npos || i >= line.size() || line[i] != ':') {
      i = tokenEnd(line, i);
      continue;
    }
    ++i;
    const std::string value = valueAt(line, i, sw == 'T');
    onSwitch(sw, &value);
  }
}

}  // namespace

std::string WinvwDefaultApplId(const std::string& programPath, std::size_t size) {
  const std::size_t separator = programPath.find_last_of("/\\:");
  std::string name;
  if (separator == std::string::npos) name = programPath;
  else if (separator + 4 <= programPath.size()) name = programPath.substr(separator + 4);
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.substr(0, size);
}

void WinvwParsePageRange(std::string_view text, WinvwPageList& list) {
  list.clear();
  int used = 0;
  std::size_t i = 0;
  // The next number up to one of the stops; 0 when it is too long, zero or not a number.
  auto number = [&](std::string_view stops) {
    const std::size_t end = std::min(text.find_first_of(stops, i), text.size());
    const std::string token(text.substr(i, end - i));
    i = end;
    return token.size() > kPageDigits ? 0 : std::atoi(token.c_str());
  };
  while (i < text.size() && used < 100) {
    const int first = number(",-");
    if (first == 0) return;
    if (i < text.size() && text[i] == '-') {
      ++i;
      const int last = number(",");
      if (last == 0) return;
      const int step = first < last ? 1 : -1;
      for (int p = first; used < 100; p += step) {
        list.pages[used++] = p;
        if (p == last) break;
      }
    } else {
      list.pages[used++] = first;
    }
    if (i < text.size() && text[i] == ',') ++i;
  }
  if (i >= text.size()) list.present = true;
}

WinvwNewFile WinvwParseNewFile(std::string_view text) {
  WinvwNewFile f;
  walk(
      text, "FGPSTV", "0",
      [&](char sw, const std::string* value) {
        if (value == nullptr) {
          f.temporary = true;
          return;
        }
        switch (sw) {
          case 'F': f.formDefinition = cut(*value, kNameLimit); break;
          case 'G': f.resourceGroup = cut(*value, kNameLimit); break;
          case 'P': f.startPage = std::atoi(cut(*value, kPageDigits).c_str()); break;
          case 'S': f.pageName = cut(*value, kNameLimit); break;
          case 'T': f.title = cut(*value, kTitleLimit); break;
          case 'V': f.viewName = cut(*value, kViewLimit); break;
          default: break;
        }
      },
      [&](std::string_view path) { f.path = cut(path, kPathLimit); });
  if (f.startPage < 0) f.startPage = 0;
  return f;
}

WinvwPrintNewFile WinvwParsePrintNewFile(std::string_view text) {
  WinvwPrintNewFile f;
  walk(
      text, "FGQRT", "A",
      [&](char sw, const std::string* value) {
        if (value == nullptr) {
          f.notes = true;
          return;
        }
        switch (sw) {
          case 'F': f.formDefinition = cut(*value, kNameLimit); f.formGiven = true; break;
          case 'G': f.resourceGroup = cut(*value, kNameLimit); f.groupGiven = true; break;
          case 'Q': f.port = !value->empty() && (*value)[0] >= '2' && (*value)[0] <= '3' ? (*value)[0] - '0' : 1; break;
          case 'R': WinvwParsePageRange(*value, f.pages); f.rangesGiven = true; break;
          case 'T': f.title = cut(*value, kTitleLimit); break;
          default: break;
        }
      },
      [&](std::string_view path) { f.path = cut(path, kPathLimit); });
  return f;
}
