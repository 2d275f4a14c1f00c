// The switch parser and the client's switch tables.
#include "tav/gui/env/switch.h"

#include <cstring>
#include <string_view>

#include "tav/cs/os/qvros.h"
#include "tav/gui/env/text.h"

// Splits a text of slash switches into flags and unescaped values, and supplies the tables that
// direct the results into this one shared structure. Table entries point into the structure and
// the parser writes through them, so a parse resets only its own table's fields and leaves those
// of the others. The parser and the search for raw values step through the text by the same
// end-of-value rule. The structure starts zeroed, so before a parse flags read 0 and values are
// empty.
GuiClientSwitchValues ClientSwitches;

namespace {

bool isSwitchBlank(char c) { return c == ' ' || c == '\t'; }

// The end of the value of the switch whose '/' is at slash: the next single
// '/', or the end of the text. A "//" pair belongs to the value.
const char* valueEnd(const char* slash) {
  if (slash[1] == '\0') return slash + 1;
  // The character after the slash is the switch's letter even when it is '/', so pairs count only
  // from the third character on. In "/Ta//b/F" the pair at 3 is stepped over and the end is the
  // slash at 6.
  const char* q = slash + 2;
  while (*q != '\0') {
    if (*q == '/') {
      if (q[1] == '/') {
        q += 2;
        continue;
      }
      return q;
    }
    ++q;
  }
  return q;
}

}  // namespace

void GuiParseSwitches(char* text, GuiSwitch* table, int count) {
  // Clearing comes before the null test, so a null text still resets the table.
  for (int i = 0; i < count; ++i) {
    if (table[i].seen != nullptr) *table[i].seen = 0;
    if (table[i].value != nullptr && table[i].size > 0) table[i].value[0] = '\0';
  }
  if (text == nullptr) return;
  char* p = std::strchr(text, '/');
  while (p != nullptr) {
    const char* end = valueEnd(p);
    int letter = 0;
    if (p[1] != '\0') {
      // This writes into the caller's text, which must be modifiable, even for letters the table
      // lacks.
      p[1] = static_cast<char>(QvrOs_CharToUpper(static_cast<unsigned char>(p[1])));
      letter = static_cast<unsigned char>(p[1]);
    }
    GuiSwitch* entry = nullptr;
    for (int i = 0; i < count && letter != 0; ++i) {
      if (table[i].letter == letter) {
        entry = &table[i];
        break;
      }
    }
    if (entry != nullptr && entry->value != nullptr && entry->size > 0) {
      const char* v = p + 2;
      while (v < end && isSwitchBlank(*v)) ++v;
      size_t length = static_cast<size_t>(end - v);
      // Cut to the field, never inside a character.
      length = GuiFitText(std::string_view(v, length), static_cast<size_t>(entry->size));
      // Trailing blanks go; then each "//" becomes '/' (a lone '/' left by the cut goes too).
      while (length > 0 && isSwitchBlank(v[length - 1])) --length;
      size_t out = 0;
      // With a size of 5, "ab//cd" was cut to "ab//c" and becomes "ab/c"; with 3 it was cut to
      // "ab/" and becomes "ab". A switch that occurs again overwrites the earlier value.
      for (size_t i = 0; i < length; ++i) {
        if (v[i] == '/') {
          if (i + 1 < length && v[i + 1] == '/') entry->value[out++] = '/';
          ++i;
          continue;
        }
        entry->value[out++] = v[i];
      }
      entry->value[out] = '\0';
    }
    if (entry != nullptr && entry->seen != nullptr) *entry->seen = 1;
    p = *end == '/' ? const_cast<char*>(end) : nullptr;
  }
}

std::vector<std::pair<size_t, size_t>> GuiFindSwitchValues(const std::string& text, int letter) {
  std::vector<std::pair<size_t, size_t>> found;
  const char* base = text.c_str();
  const char* p = std::strchr(base, '/');
  while (p != nullptr) {
    const char* end = valueEnd(p);
    if (p[1] != '\0' && QvrOs_CharToUpper(static_cast<unsigned char>(p[1])) == letter) {
      // For 'P' in "/T abc/P xy" the pair is 8 and 11. A switch without a value gives two equal
      // offsets.
      found.emplace_back(static_cast<size_t>(p + 2 - base), static_cast<size_t>(end - base));
    }
    p = *end == '/' ? end : nullptr;
  }
  return found;
}

// Each size is one less than its array, which leaves room for the terminating zero.
std::vector<GuiSwitch> GuiStartupSwitchTable() {
  GuiClientSwitchValues& s = ClientSwitches;
  return {
      {'1', &s.languageFolderSeen, s.languageFolder, 255},
      {'2', &s.resourceLibrarySeen, s.resourceLibrary, 255},
      {'3', &s.helpFileSeen, s.helpFile, 255},
      {'4', &s.settingsFileSeen, s.settingsFile, 255},
      {'5', &s.localeFolderSeen, s.localeFolder, 255},
  };
}

// Entries with a null value only raise a flag; /E has no flag, so only a non-empty value shows
// that it was given.
std::vector<GuiSwitch> GuiMainSwitchTable() {
  GuiClientSwitchValues& s = ClientSwitches;
  return {
      {'T', &s.titleSeen, s.title, 110},
      {'F', &s.folderSeen, s.folder, 70},
      {'O', &s.maxFoldersSeen, s.maxFolders, 5},
      {'W', &s.windowStateSeen, s.windowState, 19},
      {'Q', &s.freeFoldersOnClose, nullptr, 0},
      {'I', &s.ddeItemsSeen, s.ddeItems, 255},
      {'V', &s.noAutoLogon, nullptr, 0},
      {'B', &s.noConfirm, nullptr, 0},
      {'Z', &s.noFolderClose, nullptr, 0},
      {'K', &s.noMainClose, nullptr, 0},
      {'E', nullptr, s.exitLibrary, 255},
      {'9', &s.noAuthority, nullptr, 0},
  };
}

std::vector<GuiSwitch> GuiLogonSwitchTable() {
  GuiClientSwitchValues& s = ClientSwitches;
  return {
      {'S', &s.serverSeen, s.server, 266},
      {'U', &s.userIdSeen, s.userId, 30},
      {'P', &s.passwordSeen, s.password, 30},
      {'Y', &s.noServerButton, nullptr, 0},
  };
}

std::vector<GuiSwitch> GuiClientKindSwitchTable() {
  GuiClientSwitchValues& s = ClientSwitches;
  return {
      {'C', &s.newPasswordSeen, s.newPassword, 30},
      {'X', &s.restrictionsSeen, s.restrictions, 19},
  };
}
