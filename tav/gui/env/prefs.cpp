// Reading and writing the client's preferences, audit folders and start-up decisions.
#include "tav/gui/env/prefs.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/product_name.h"
#include "platform/registry/registry.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/text.h"

namespace {

// Section names as they stand in the settings store, below the kind key. Changing one cuts the
// client off from the values already saved under it.
constexpr const char* kList = "List";
constexpr const char* kPrefs = "Preferences";
constexpr const char* kMisc = "Misc";
constexpr const char* kGraphicNotes = "GraphicNotes";

// The default applies when the value is missing or too long for the number buffer. Text that is
// present but not a number reads as 0, not as the default.
unsigned readNumber(const char* section, const char* name, int def) {
  return GuiReadProfileInt(section, name, def, false);
}

void writeNumber(const char* section, const char* name, long value) {
  GuiWriteProfileEntry(section, name, std::to_string(value).c_str(), false);
}

// size: the most characters kept, the terminating zero not counted.
std::string readText(const char* section, const char* name, const char* def, size_t size) {
  // One byte more than size, for the terminating zero. A stored value longer than size is not cut:
  // GuiReadProfileString refuses it and the default comes back instead.
  std::vector<char> buffer(size + 1);
  GuiReadProfileString(section, name, def, buffer.data(), static_cast<int>(buffer.size()), false);
  return buffer.data();
}

// A margin as the C library's atof reads it, but always with '.' as the
// decimal point: the stored text must mean the same in every locale.
double readMargin(const char* name) {
  // A missing margin reads as half a unit through this default, while text that does not start
  // with a number ends as 0.0 below. Trailing text is ignored, so "0.75in" reads as 0.75.
  std::string text = readText(kPrefs, name, "0.5", 63);
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // from_chars accepts neither leading blanks nor a plus sign, both of which atof takes, so they
  // are stepped over by hand.
  if (*p == '+') ++p;
  double value = 0;
  auto [end, ec] = std::from_chars(p, text.c_str() + text.size(), value);
  (void)end;
  return ec == std::errc() ? value : 0.0;
}

// Counterpart of readMargin, with '.' in every locale: 0.5 becomes "0.50". A value too long for
// the buffer is written as "0.00". to_chars adds no terminating zero, hence the string built from
// the two pointers.
std::string formatMargin(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0.00";
  return std::string(buffer, end);
}

// The kind is fixed to 'C' here, while readText and readNumber go by the kind in GuiEnv(). Both
// reach the same key only in a process whose kind is 'C'.
std::string graphicNotesKey() { return GuiSettingsKey({GuiKindKey('C'), kGraphicNotes}); }

// The first hive that holds the GraphicNotes key decides, user before machine, as in
// GuiReadProfileText. Once the user has the key, a style missing there is not looked up in the
// machine hive.
std::optional<std::vector<uint8_t>> readToolStyle(int tool) {
  std::string name = "DEFAULT_" + std::to_string(tool);
  std::string key = graphicNotesKey();
  for (ostrell::Hive hive : {ostrell::Hive::User, ostrell::Hive::Machine}) {
    ostrell::Registry store(hive);
    if (!store.keyExists(key)) continue;
    // A value of another type or length is unreadable: the tool has no style.
    std::optional<std::vector<uint8_t>> bytes = store.readBinary(key, name);
    if (bytes && bytes->size() == kGuiGraphicToolRecordSize) return bytes;
    return std::nullopt;
  }
  return std::nullopt;
}

void readGraphicNotes(GuiPreferences& p, const GuiPreferenceContext& context) {
  p.showGraphicNotes = readNumber(kPrefs, "SHOWGRAPHICNOTES", 1);
  for (int tool = 0; tool < kGuiGraphicTools; ++tool) p.toolStyles[static_cast<size_t>(tool)] = readToolStyle(tool);
  p.stampTexts.clear();
  for (int n = 1; n <= kGuiStampTextsMax; ++n) {
    std::string name = "STAMP_TEXT_" + std::to_string(n);
    std::string text = readText(kGraphicNotes, name.c_str(), "", kGuiStampTextSize);
    // The texts must be numbered without gaps: with 1, 2 and 4 stored, only 1 and 2 are read. A
    // text over the size limit reads as empty and ends the list too.
    if (text.empty()) break;
    p.stampTexts.push_back(std::move(text));
  }
  std::string builtIn = context.builtInStampText.substr(0, GuiFitText(context.builtInStampText, kGuiStampTextSize));
  // Keeps the list from being empty even when nothing is stored; the built-in text has been cut to
  // the same limit as stored ones.
  if (p.stampTexts.empty()) p.stampTexts.push_back(builtIn);
  p.defaultStampText = readText(kGraphicNotes, "DEFAULT_STAMP_TEXT", "", kGuiStampTextSize);
  if (p.defaultStampText.empty()) p.defaultStampText = builtIn;
}

// Rebuilds the whole GraphicNotes key in the user hive from p, so p must carry everything worth
// keeping: a stored value not listed here is lost. SHOWGRAPHICNOTES lies in another section and is
// written on its own.
void writeGraphicNotes(const GuiPreferences& p) {
  writeNumber(kPrefs, "SHOWGRAPHICNOTES", p.showGraphicNotes);
  std::string key = graphicNotesKey();
  ostrell::Registry user(ostrell::Hive::User);
  std::vector<std::pair<std::string, ostrell::RegistryValue>> values;
  std::vector<uint8_t> unset = GuiUnsetToolRecord();
  for (int tool = 0; tool < kGuiGraphicTools; ++tool) {
    const std::optional<std::vector<uint8_t>>& style = p.toolStyles[static_cast<size_t>(tool)];
    // A tool without a style is stored as the unset record. That record has the full length, so
    // the next read returns it as a style whose tool field is -1, not as nothing.
    values.emplace_back("DEFAULT_" + std::to_string(tool), style ? *style : unset);
  }
  int n = 1;
  for (const std::string& text : p.stampTexts) {
    // The reader looks no further than this number, so texts beyond it are dropped.
    if (n > kGuiStampTextsMax) break;
    values.emplace_back("STAMP_TEXT_" + std::to_string(n++), text);
  }
  values.emplace_back("DEFAULT_STAMP_TEXT", p.defaultStampText);
  // One write: a full disk leaves the old styles and texts, not an emptied key.
  user.replaceKey(key, values);
}

std::string shortcutSection(int n) { return "Shortcuts\\" + std::to_string(n); }

// Both callers' limits count what GuiFitText allows; the string is shortened to the length it
// returns.
std::string cutToFit(const char* text, size_t most) {
  std::string s = text;
  s.resize(GuiFitText(s, most));
  return s;
}

std::string iniValue(const std::string& file, const std::string& section, const char* key, const char* def,
                     size_t most) {
  // Room for a whole line, so that a long value is read in full first and then cut to most,
  // instead of being cut by the buffer.
  std::vector<char> buffer(QVRPROF_LINE_LIMIT + 1);
  QvrProf_GetString(section.c_str(), key, def, buffer.data(), static_cast<uint32_t>(buffer.size()), file.c_str());
  return cutToFit(buffer.data(), most);
}

// Carriage return counts as a blank. A text of blanks alone gives an empty string, which
// GuiReadAuditFolders skips.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (QvrOs_CharToLower(a[i]) != QvrOs_CharToLower(b[i])) return false;
  }
  return true;
}

// Whether the ini file's section holds a key line, read as the ini parser
// reads one (a line with '=' that is neither a header nor a comment).
bool sectionHasKey(const std::string& file, const std::string& section) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      // A line that opens with '[' but has no ']' is no header: it falls through and counts as a
      // key line if it holds '='.
      if (close != std::string::npos) {
        inside = equalNoCase(line.substr(1, close - 1), section);
        continue;
      }
    }
    // The '\r' test catches blank lines of files with CRLF endings, since getline removes just the
    // '\n'.
    if (!inside || line.empty() || line[0] == ';' || line[0] == '\r') continue;
    if (line.find('=') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<uint8_t> GuiUnsetToolRecord() {
  std::vector<uint8_t> record(kGuiGraphicToolRecordSize, 0);
  // Bytes 0 and 1 together hold 1. With the tool field in bytes 2 to 5, the 100 bytes after it
  // stay zero.
  record[1] = 1;  // format marker, big-endian
  // Tool -1, big-endian.
  record[2] = record[3] = record[4] = record[5] = 0xFF;
  return record;
}

// Each default passed here matches the member's initial value in GuiPreferences, so change both
// together. customCommands stays empty until GuiReadCustomCommands is called with the result.
GuiPreferences GuiReadPreferences(const GuiPreferenceContext& context) {
  GuiPreferences p;
  p.listMode = readNumber(kList, "MODE", 1);
  p.autoView = readNumber(kList, "AUTOVIEW", 0);
  p.multiView = readNumber(kList, "MULTIVIEW", 0);
  p.showSearchString = readNumber(kList, "SHOW_SEARCH_STRING", 0);
  p.showNotes = readNumber(kPrefs, "SHOWNOTES", 2);
  p.retrieveNotes = readNumber(kPrefs, "RETRIEVE_NOTES", 0);
  p.applyWindowAction = readNumber(kPrefs, "APPLY_WINDOW_ACTION", 0);
  p.docWinAction = readNumber(kPrefs, "DOC_WIN_ACTION", 0);
  p.folderListInitSel = readNumber(kPrefs, "FOLDER_LIST_INIT_SEL", 2);
  // Letters are stored as decimal character codes: the default 'Y' is read and written as "89",
  // and 'L' of FIDELITY as "76".
  p.addedNoteColor = readNumber(kPrefs, "ADDED_NOTE_COLOR", 'Y');
  p.findAll = readNumber(kPrefs, "FINDALL", 1);
  // Without the dialog the stored value is not even read and the feature is off, whatever the
  // store says.
  p.findExp = context.hasExpressionFindDialog ? readNumber(kPrefs, "FINDEXP", 1) : 0;
  p.shortcuts = context.hasCustomCommandDialog ? readNumber(kPrefs, "SHORTCUTS", 1) : 0;
  p.graphicNotes = context.graphicNotes;
  if (p.graphicNotes) readGraphicNotes(p, context);
  p.scsCodePage = readNumber(kPrefs, "SCS_CODEPAGE", 0);
  p.confirmSegmentChange = readNumber(kPrefs, "CONFIRM_SEGMENT_CHANGE", 1);
  p.showStatusBar = readNumber(kPrefs, "SHOWSTATUSBAR", 1);
  p.selectionMode = readNumber(kPrefs, "SELECTION_MODE", 0);
  p.fidelity = readNumber(kPrefs, "FIDELITY", 'L');
  p.marginTop = readMargin("MARGIN_TOP");
  p.marginBottom = readMargin("MARGIN_BOTTOM");
  p.marginLeft = readMargin("MARGIN_LEFT");
  p.marginRight = readMargin("MARGIN_RIGHT");
  // The store knows just zero and non-zero; the dialog's mode numbers 257 and 354 are not stored.
  p.printMode = readNumber(kPrefs, "PRINTER", 0) != 0 ? kGuiPrintModeServer : kGuiPrintModeLocal;
  p.faxDatabaseLookup = readNumber(kPrefs, "FAX_DATABASE_LOOKUP", 0);
  p.saveListColumnChanges = readNumber(kPrefs, "SAVE_LIST_COL_CHG", 0);
  p.stickySize = readNumber(kPrefs, "STICKY_SIZE", 30);
  p.multiFind = readNumber(kMisc, "MULTIFIND", 0);
  p.showToolbar = readNumber(kPrefs, "SHOWTOOLBAR", 1);
  return p;
}

// Needs prefs.shortcuts, so it runs after GuiReadPreferences. When shortcuts are on, the result
// has one entry for each of the ten slots, empty ones included, because the position is the slot
// number.
void GuiReadCustomCommands(GuiPreferences& prefs) {
  prefs.customCommands.clear();
  if (prefs.shortcuts == 0) return;
  for (int n = 1; n <= kGuiCustomCommands; ++n) {
    GuiCustomCommand command;
    std::string section = shortcutSection(n);
    for (int step = 1;; ++step) {
      std::string value = readText(section.c_str(), std::to_string(step).c_str(), "", kGuiCustomStepSize);
      size_t comma = value.find(',');
      // A missing step reads as "" and has no comma, which ends the command. So does a value over
      // the size limit, and the steps after it are not read.
      if (comma == std::string::npos) break;
      // Split at the first comma alone: "12,a,b" gives command 12 with the argument "a,b". A
      // command that is not a number becomes 0.
      command.steps.push_back({std::atoi(value.substr(0, comma).c_str()), value.substr(comma + 1)});
    }
    prefs.customCommands.push_back(std::move(command));
  }
}

// Not the full mirror of GuiReadPreferences: FINDALL, FINDEXP, SHORTCUTS, SCS_CODEPAGE, MULTIFIND
// and SHOWTOOLBAR are read there but not written here. The list font comes from GuiGlobals(), not
// from p.
void GuiWritePreferences(const GuiPreferences& p) {
  const GuiClientGlobals& g = GuiGlobals();
  GuiWriteProfileEntry(kList, "FONTFACE", g.listFontFace.c_str(), false);
  writeNumber(kList, "FONTSIZE", g.listFontSize);
  writeNumber(kList, "FONTWEIGHT", g.listFontWeight);
  writeNumber(kList, "FONTITALIC", g.listFontItalic ? 1 : 0);
  writeNumber(kList, "FONTVARIABLE", g.listFontVariable ? 1 : 0);

  writeNumber(kList, "MODE", p.listMode);
  writeNumber(kList, "AUTOVIEW", p.autoView);
  writeNumber(kList, "MULTIVIEW", p.multiView);
  writeNumber(kList, "SHOW_SEARCH_STRING", p.showSearchString);
  writeNumber(kPrefs, "SHOWNOTES", p.showNotes);
  writeNumber(kPrefs, "RETRIEVE_NOTES", p.retrieveNotes);
  writeNumber(kPrefs, "APPLY_WINDOW_ACTION", p.applyWindowAction);
  writeNumber(kPrefs, "DOC_WIN_ACTION", p.docWinAction);
  writeNumber(kPrefs, "FOLDER_LIST_INIT_SEL", p.folderListInitSel);
  writeNumber(kPrefs, "ADDED_NOTE_COLOR", p.addedNoteColor);
  // Without graphic notes p holds no styles or texts, and writing them would replace the stored
  // ones with blanks.
  if (p.graphicNotes) writeGraphicNotes(p);
  writeNumber(kPrefs, "CONFIRM_SEGMENT_CHANGE", p.confirmSegmentChange);
  writeNumber(kPrefs, "SHOWSTATUSBAR", p.showStatusBar);
  writeNumber(kPrefs, "SELECTION_MODE", p.selectionMode);
  writeNumber(kPrefs, "FIDELITY", p.fidelity);
  GuiWriteProfileEntry(kPrefs, "MARGIN_TOP", formatMargin(p.marginTop).c_str(), false);
  GuiWriteProfileEntry(kPrefs, "MARGIN_BOTTOM", formatMargin(p.marginBottom).c_str(), false);
  GuiWriteProfileEntry(kPrefs, "MARGIN_LEFT", formatMargin(p.marginLeft).c_str(), false);
  GuiWriteProfileEntry(kPrefs, "MARGIN_RIGHT", formatMargin(p.marginRight).c_str(), false);
  writeNumber(kPrefs, "PRINTER", p.printMode == kGuiPrintModeServer ? 1 : 0);
  writeNumber(kPrefs, "FAX_DATABASE_LOOKUP", p.faxDatabaseLookup);
  writeNumber(kPrefs, "SAVE_LIST_COL_CHG", p.saveListColumnChanges);
  writeNumber(kPrefs, "STICKY_SIZE", p.stickySize);

  // All ten keys are replaced, also those with no command in p. GuiReadCustomCommands must
  // therefore have filled p first, or the stored steps are lost.
  if (p.shortcuts != 0) {
    ostrell::Registry user(ostrell::Hive::User);
    for (int n = 1; n <= kGuiCustomCommands; ++n) {
      std::string section = shortcutSection(n);
      std::string key = GuiSettingsKey({GuiKindKey('C'), section});
      std::vector<std::pair<std::string, ostrell::RegistryValue>> values;
      if (static_cast<size_t>(n) <= p.customCommands.size()) {
        int step = 1;
        for (const GuiCustomStep& s : p.customCommands[static_cast<size_t>(n - 1)].steps) {
          // Steps are numbered from 1 without gaps, since the reader stops at the first missing
          // number.
          values.emplace_back(std::to_string(step++), std::to_string(s.command) + "," + s.argument);
        }
      }
      user.replaceKey(key, values);
    }
  }
}

std::vector<GuiAuditFolder> GuiReadAuditFolders(const std::string& configFile) {
  std::vector<GuiAuditFolder> folders;
  // The limit covers the whole list, so a longer one loses its tail and its last name may be cut
  // short and match no section.
  std::string list = iniValue(configFile, "Audit", "FOLDERS", "", 99);
  std::stringstream names(list);
  std::string section;
  while (std::getline(names, section, ',')) {
    // Blanks around the commas are allowed: "INV, PO ," names the sections INV and PO, and the
    // empty name at the end is passed over.
    section = trim(section);
    if (section.empty()) continue;
    std::string folder = iniValue(configFile, section, "FOLDER", "", 60);
    if (folder.empty()) continue;
    GuiAuditFolder a;
    a.folder = folder;
    a.auditField = iniValue(configFile, section, "AUDIT_FIELD", "", 60);
    a.passText = iniValue(configFile, section, "PASS_TEXT", "Pass", 49);
    a.failText = iniValue(configFile, section, "FAIL_TEXT", "Fail", 49);
    a.passValue = iniValue(configFile, section, "PASS_VALUE", "", 254);
    a.failValue = iniValue(configFile, section, "FAIL_VALUE", "", 254);
    folders.push_back(std::move(a));
  }
  return folders;
}

// The first rule wins over the second: with a folder given and closing disabled, the stated
// maximum is ignored. A maximum of "5" gives 5; "0", "-3", "abc" or null give 1. There is no upper
// limit.
int GuiMostOpenFolders(bool folderGiven, bool noFolderClose, bool maxFoldersGiven, const char* maxFolders) {
  if (folderGiven && noFolderClose) return 1;
  if (maxFoldersGiven) {
    int n = maxFolders != nullptr ? std::atoi(maxFolders) : 0;
    return n < 2 ? 1 : n;
  }
  return 10;
}

bool GuiPostsLogon(bool noAutoLogon, bool serverGiven, bool userGiven, bool passwordGiven) {
  return !noAutoLogon || (serverGiven && userGiven && passwordGiven);
}

GuiShowState GuiMainShowState(bool windowStateGiven, const char* windowState, bool mainSizeEmpty) {
  if (!windowStateGiven) return mainSizeEmpty ? GuiShowState::Maximized : GuiShowState::Normal;
  std::string w = windowState != nullptr ? windowState : "";
  // The value must be exactly one letter, so "ZZ" or an empty or null value falls through to
  // Normal. Note that 'N' hides the window.
  if (w.size() == 1) {
    switch (QvrOs_CharToUpper(w[0])) {
      case 'Z': return GuiShowState::Maximized;
      case 'I': return GuiShowState::Minimized;
      case 'N': return GuiShowState::Hidden;
      default: break;
    }
  }
  return GuiShowState::Normal;
}

// The file names are appended directly, so programFolder must end with its separator.
bool GuiMasteringAvailable(const std::string& programFolder) {
  if (!sectionHasKey(programFolder + "QVRMSTR.INI", "OPTIONS")) return false;
  // With an error code the check does not throw on a file system error; a missing or unreadable
  // file simply gives false.
  std::error_code ec;
  return std::filesystem::is_regular_file(programFolder + ostrell::os::platformFileName("QVRMST32.DLL"), ec);
}
