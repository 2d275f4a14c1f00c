#include "afpprint/presso_command_line.h"

#include <cctype>
#include <cstdlib>

#include "afpviewer/winvw_command_line.h"

namespace {

// A switch letter in capitals by ASCII's rule: a Turkish locale would keep
// "i" small and lose the switch.
char switchLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool blank(char c) { return c == ' ' || c == '\t'; }

// The text from `at` up to the next blank, or a quoted text without its
// quotes (the joined arguments quote those that hold blanks); `at` moves past it.
std::string word(std::string_view text, std::size_t& at) {
  if (at < text.size() && text[at] == '"') return WinvwQuotedText(text, at);
  const std::size_t start = at;
  while (at < text.size() && !blank(text[at])) ++at;
  return std::string(text.substr(start, at - start));
}

std::string cut(std::string s, std::size_t limit) {
  if (s.size() > limit) s.resize(limit);
  return s;
}

}  // namespace

bool PressoLettersHold(std::string_view letters, char item) {
  for (char c : letters)
    if (switchLetter(c) == item) return true;
  return false;
}

PressoCommandLine PressoParseCommandLine(std::string_view text) {
  PressoCommandLine c;
  std::size_t at = 0;
  while (at < text.size()) {
    if (blank(text[at]) || text[at] == ':') {
      ++at;
      continue;
    }
    // Paths start with "/" too: a switch is "/x" alone or "/x:value".
    const bool slashSwitch =
        text[at] == '/' && at + 1 < text.size() && (at + 2 == text.size() || blank(text[at + 2]) || text[at + 2] == ':');
    if (text[at] != '-' && !slashSwitch) {
      // Whole: cut short, the name would print another file, or none.
      c.documentPath = word(text, at);
      c.exitAfterPrint = true;
      continue;
    }
    ++at;
    if (at >= text.size()) break;
    const char letter = switchLetter(text[at]);
    ++at;
    switch (letter) {
      case 'A': c.printNotes = true; continue;
      case 'E': c.trace = true; continue;
      case 'L': c.aboutAtStart = false; continue;
      case 'N': c.offerOpen = false; continue;
      case 'P': c.showPrintDialog = false; continue;
      default: break;
    }
    static constexpr std::string_view kValued = "CDFGHIMOQRT";
    if (kValued.find(letter) == std::string_view::npos || at >= text.size() || text[at] != ':') {
      word(text, at);  // an unknown switch, or a value switch without its value
      continue;
    }
    ++at;
    const std::string value = word(text, at);
    switch (letter) {
      case 'C': {
        const int n = std::atoi(value.c_str());
        c.copies = n >= 1 && n <= 99 ? n : 1;
        break;
      }
      case 'D': c.portLibrary = cut(value, kPressoLibraryLimit); break;
      case 'F': c.formDefinition = cut(value, kPressoPathLimit); break;
      case 'G': c.resourceGroup = cut(value, kPressoPathLimit); break;
      case 'H': c.leftOut = cut(value, kPressoPathLimit); break;
      case 'I': c.applId = cut(value, kPressoApplIdLimit); break;
      case 'M': c.barred = cut(value, kPressoPathLimit); break;
      // Whole: the print would go to another file under a name cut short.
      case 'O': c.printToFile = value; break;
      case 'Q': c.destination = !value.empty() && value[0] >= '1' && value[0] <= '3' ? value[0] - '0' : 1; break;
      case 'R':
        WinvwParsePageRange(value, c.pages);
        c.scope = 2;
        break;
      case 'T': c.title = cut(value, kPressoTitleLimit); break;
      default: break;
    }
  }
  if (c.documentPath.empty()) c.title.clear();
  return c;
}
