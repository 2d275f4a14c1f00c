// Parsing walks the line once from the left; the letters keep one bit each.
#include "afpviewer/winvw_command_line.h"

#include <cctype>
#include <cstdlib>

namespace {

// A switch letter in capitals by ASCII's rule: a Turkish locale would keep
// "i" small and lose the switch.
char switchLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::size_t kLineLimit = 255;
constexpr std::size_t kLettersLimit = 256;

// One row of the letter table: the letter, the command it greys or enables, and the toolbar
// buttons destroyed when the letter is disabled.
struct LetterCommand {
  char letter;
  int command;
  std::vector<int> buttons;
};

const std::vector<LetterCommand>& letterTable() {
  static const std::vector<LetterCommand> table = {
      {'A', 650, {}},       {'B', 520, {}},       {'C', 500, {}},
      {'D', 562, {562, 20562}},
      {'E', 506, {}},       {'F', 502, {}},
      {'G', 560, {560, 20560}},
      {'M', 505, {}},
      {'N', 580, {580, 583, 584, 20580, 20583, 20584}},
      {'O', 501, {501}},
      {'P', 507, {}},
      {'Q', 561, {561, 20561}},
      {'R', 604, {}},       {'S', 600, {}},       {'T', 521, {}},
      {'U', 508, {}},       {'V', 504, {}},       {'W', 603, {}},
      {'X', 509, {}},
      {'Z', 549, {}},
  };
  return table;
}

// Needs a capital from 'A' to 'Z', so a caller folds the case first; 'D' gives 1 << 3 = 8.
uint32_t bit(char letter) { return 1u << (letter - 'A'); }

void cut(std::string& s, std::size_t limit) {
  if (s.size() > limit) s.resize(limit);
}

bool quotable(char sw) { return sw == 'P' || sw == 'S' || sw == 'T' || sw == 'Y' || sw == 'Z'; }

}  // namespace

WinvwStartValues& WinvwStart() {
  static WinvwStartValues values;
  return values;
}

WinvwCommandLetters& WinvwLetters() {
  static WinvwCommandLetters letters;
  return letters;
}

// Values gather in WinvwStart() and are not reset here, so a second call overwrites only what its
// line names. Within one line the later of two equal switches wins. The command letters are only
// stored; applying them to the frame is left to WinvwSetCommandLetters.
void WinvwParseCommandLine(std::string_view commandLine, std::string& portLibrary, std::string& iconName) {
  if (commandLine.empty()) return;
  const std::string_view line = commandLine.substr(0, kLineLimit);
  WinvwStartValues& v = WinvwStart();
  bool documentNamed = false;
  // The document whose token starts at `from` and ends at `end` in the line.
  auto nameDocument = [&](std::size_t from, std::size_t end, std::string value) {
    // A lone opening quote is one character long; the length test keeps it from passing as its own
    // closing quote.
    const bool closedQuote = line[from] == '"' && end - from >= 2 && line[end - 1] == '"';
    // An unquoted path may fill the line up to its last character and still be whole. With `end`
    // at 255, a blank at commandLine[255] proves that nothing was cut, while any other character
    // there means the path goes on.
    const bool endsAtTheLimit = line[from] != '"' && end < commandLine.size() && commandLine[end] == ' ';
    if (commandLine.size() <= kLineLimit || end < line.size() || closedQuote || endsAtTheLimit) {
      v.document = std::move(value);
      v.documentTooLong.clear();
      documentNamed = true;
      return;
    }
    // `line` is a prefix of `commandLine`, so the same offset finds the token in the full text,
    // where it can be read to its real end.
    std::size_t at = from;
    if (commandLine[from] == '"') {
      v.documentTooLong = WinvwQuotedText(commandLine, at);
    } else {
      const std::size_t blank = commandLine.find(' ', from);
      v.documentTooLong = std::string(commandLine.substr(from, blank == std::string_view::npos ? blank : blank - from));
    }
    // Dropping a document named earlier on the line keeps it from being opened in place of the one
    // that was too long.
    v.document.clear();
    documentNamed = false;
  };
  // Index of the next unread character. Each branch below has to move it forward, or the loop
  // would not end.
  std::size_t i = 0;
  auto tokenEnd = [&](std::size_t from) {
    std::size_t e = from;
    while (e < line.size() && line[e] != ' ') ++e;
    return e;
  };
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    // Paths of this system start with a slash too: a slash token is a switch
    // only as "/x" alone or "/x:value"; anything longer is a document path.
    const bool slashSwitch = c == '/' && i + 1 < line.size() && line[i + 1] != ' ' && line[i + 1] != '/' &&
                             (i + 2 >= line.size() || line[i + 2] == ' ' || line[i + 2] == ':');
    if (slashSwitch || c == '-') {
      if (i + 1 >= line.size()) break;
      const char sw = switchLetter(line[i + 1]);
      i += 2;
      // Switches that take nothing: what follows in the token is a new token.
      switch (sw) {
        // `continue` here resumes the outer loop with `i` right behind the letter, so "-Lfile"
        // sets noLogo and then reads "file" as a document.
        case '0': v.temporary = true; continue;
        case 'A': v.instanceLetter = 'A'; v.linkLetter = 'B'; continue;
        case 'B': v.instanceLetter = 'B'; v.linkLetter = 'C'; continue;
        case 'E': v.instanceLetter = 'E'; v.linkLetter = 'A'; continue;
        case 'O': v.instanceLetter = 'O'; v.linkLetter = 'A'; continue;
        case 'N': v.openBarred = true; continue;
        case 'L': v.noLogo = true; continue;
        default: break;
      }
      static const std::string_view kValued = "CDFGIMPSTUVWYZ";
      if (kValued.find(sw) == std::string_view::npos || i >= line.size() || line[i] != ':') {
        i = tokenEnd(i);  // an unknown switch, or one lacking its ':', goes with its token
        continue;
      }
      ++i;
      std::string value;
      // Kept because reading the value moves `i`; /W: passes both ends on so that nameDocument can
      // tell whether the limit cut the path.
      const std::size_t valueFrom = i;
      if (quotable(sw) && i < line.size() && line[i] == '"') {
        value = WinvwQuotedText(line, i);
      } else {
        const std::size_t end = tokenEnd(i);
        value = std::string(line.substr(i, end - i));
        i = end;
      }
      switch (sw) {
        case 'C': cut(value, 12); iconName = value; break;
        case 'D': cut(value, 12); portLibrary = value; break;
        case 'F': v.formDefinition = value; break;
        case 'G': v.resourceGroup = value; break;
        case 'I': cut(value, 8); v.ddeName = value; break;
        case 'M': v.letters = value; break;
        case 'P': {
          // Text without a leading number gives 0 and "-3" fails the range test, so both mean no
          // start page; "12x" gives 12. The upper bound keeps the cast to int in range.
          const long page = std::strtol(value.c_str(), nullptr, 10);
          v.startPage = page > 0 && page <= 0x7FFFFFFF ? static_cast<int>(page) : 0;
          break;
        }
        case 'S': v.pageName = value; break;
        case 'T': cut(value, 50); v.title = value; break;
        case 'U': v.menuIni = value; break;
        case 'V': cut(value, 19); v.viewName = value; break;
        case 'W': nameDocument(valueFrom, i, value); break;
        case 'Y': cut(value, 64); v.indexGroup = value; break;
        case 'Z': cut(value, 64); v.indexValue = value; break;
        default: break;
      }
      continue;
    }
    const std::size_t from = i;
    std::string document;
    if (c == '"') {
      document = WinvwQuotedText(line, i);
    } else {
      i = tokenEnd(i);
      document = std::string(line.substr(from, i - from));
    }
    nameDocument(from, i, std::move(document));
  }
  // A title belongs to a document named on the same line. Without one, or when the last one was
  // too long, it is dropped, even if an earlier call had set it.
  if (!documentNamed) v.title.clear();
  // Letter O bars opening from the start, before the letters are applied to any window. The loop
  // only sets the flag, so a bar from /N stays.
  for (char letter : v.letters)
    if (letter == 'O' || letter == 'o') v.openBarred = true;
}

// Takes for granted that `at` stands on the opening quote and skips it unread. For `"a""b" c` with
// `at` 0 the result is a"b and `at` becomes 6, the blank after the closing quote.
std::string WinvwQuotedText(std::string_view line, std::size_t& at) {
  std::string text;
  std::size_t i = at + 1;
  while (i < line.size()) {
    if (line[i] == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        text += '"';
        i += 2;
        continue;
      }
      at = i + 1;
      return text;
    }
    text += line[i++];
  }
  at = line.size();
  return text;
}

std::string WinvwJoinArguments(const std::vector<std::string>& arguments) {
  // A folder on this system may hold a quote, which a Windows path never
  // does: doubled inside quotes, it comes back from the parser as it went in.
  auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
  };
  auto blanks = [](std::string_view text) { return text.find_first_of(" \t") != std::string_view::npos; };
  std::string line;
  for (const std::string& a : arguments) {
    if (!line.empty()) line += ' ';
    // Needs a third character ':' to count as a switch with a value, so "/S:My Page" becomes
    // /S:"My Page", with the quotes behind the colon where the parser looks for them.
    const bool isSwitch = a.size() > 2 && (a[0] == '/' || a[0] == '-') && a[2] == ':';
    if (isSwitch) {
      const std::string_view value = std::string_view(a).substr(3);
      // A quote further inside a value without blanks can stay as it is, since the parser gives
      // quotes a meaning only at the value's first character.
      line += blanks(value) || (!value.empty() && value[0] == '"') ? a.substr(0, 3) + quoted(value) : a;
    } else {
      line += blanks(a) || a.find('"') != std::string::npos ? quoted(a) : a;
    }
  }
  return line;
}

// Compares the row's command only, not its buttons: with D held, 562 is reported as held but the
// button id 20562 is not.
bool WinvwCommandHeld(int command) {
  const uint32_t held = WinvwLetters().held;
  for (const auto& entry : letterTable())
    if (entry.command == command && (held & bit(entry.letter)) != 0) return true;
  return false;
}

// A request for a held command is dropped, not remembered. When the letter is enabled again the
// command comes back enabled, whatever was asked for in between.
void WinvwEnableMenuItem(WinvwLetterTarget& target, int command, bool enable) {
  if (!WinvwCommandHeld(command)) target.enableCommand(command, enable);
}

// Works through the text from left to right in either case, skipping blanks. Disabling "dx" sets
// bits 3 and 23, greys 562 and 509, destroys buttons 562 and 20562 and refuses closing.
int WinvwSetCommandLetters(WinvwLetterTarget& target, const char* letters, bool enable) {
  if (letters == nullptr || *letters == '\0') return 0;
  const std::string_view text(letters);
  if (text.size() >= kLettersLimit) return 0;
  WinvwCommandLetters& state = WinvwLetters();
  for (char raw : text) {
    if (raw == ' ') continue;
    const char letter = switchLetter(raw);
    // The boxes leave no bit in `held`; their state lives in the target alone.
    if (letter == 'H') {
      target.setMinimizeBox(enable);
      continue;
    }
    if (letter == 'I') {
      target.setMaximizeBox(enable);
      continue;
    }
    for (const auto& entry : letterTable()) {
      if (entry.letter != letter) continue;
      if (enable) {
        state.held &= ~bit(letter);
        // Goes straight to the target, as does the disabling call below, because the letter itself
        // decides here and the check in WinvwEnableMenuItem is meant for other callers.
        target.enableCommand(entry.command, true);
        if (letter == 'X') {
          state.closeRefused = false;
          target.setCloseAllowed(true);
        }
        // The same flag that /N sets, so enabling O lifts that bar as well.
        if (letter == 'O') WinvwStart().openBarred = false;
      } else {
        target.enableCommand(entry.command, false);
        if (letter == 'X') {
          state.closeRefused = true;
          target.setCloseAllowed(false);
        }
        state.held |= bit(letter);
        // Enabling the letter later does not bring these buttons back. Disabling it twice asks for
        // the same ids again, so the target has to cope with a button that is already gone.
        for (int button : entry.buttons) target.destroyButton(button);
        if (letter == 'O') WinvwStart().openBarred = true;
      }
    }
  }
  // Tells that the text was accepted, not that any letter in it was known.
  return 1;
}
