// Building and ending the client environment.
#include "tav/gui/env/env.h"

#include <unistd.h>

#include <wx/app.h>
#include <wx/thread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/os/install_dir.h"
#include "platform/os/product_name.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/resource_ids.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"

namespace {

// The only texts the program carries itself: they are shown before any
// resource library is loaded.
const char* builtInText(int id) {
  switch (id) {
    case gui_ids::kTextNoInstallFolder:
      return "Unable to locate directory '%1'. If using Windows 3.1, ensure that QVR.INI exists and has not been "
             "corrupted. If using Windows 95/NT, ensure that the system registry has not been corrupted.";
    case gui_ids::kTextNoResourceLibrary:
      return "Unable to locate resource DLL '%1' for requested language.";
    default:
      return nullptr;
  }
}

struct Arguments {
  int argc = 0;
  char** argv = nullptr;
  std::vector<size_t> offsets;  // where argv[i] starts in the command line (i >= 1)
};

Arguments& arguments() {
  static Arguments a;
  return a;
}

struct KindFiles {
  const char* library;
  const char* help;
};

KindFiles filesOf(char kind) {
  switch (kind) {
    case 'C': return {"QVRLGC32.DLL", "qvrlgc32.htb"};
    case 'A': return {"QVRLGA32.DLL", "qvrlga32.htb"};
    case 'N': return {"QVRLGN32.DLL", "qvrlgn32.htb"};
    default: return {"QVRLGI32.DLL", "qvrlgi32.htb"};
  }
}

// A folder or path of any length: one past a fixed buffer would fall back to
// the default and start the program on another folder without a word.
std::string readEnvSetting(const char* section, const char* name, const char* def) {
  return GuiReadProfileText(section, name, true).value_or(def);
}

std::string readIntl(const char* name, const char* def, size_t most) {
  char buffer[256];
  GuiReadIntlString(kGuiIntlKey, name, def, buffer, sizeof buffer);
  std::string s = buffer;
  s.resize(GuiFitText(s, most));
  return s;
}

void withSlash(std::string& folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(QvrOs_CharToLower(c));
  return s;
}

// A box of the framework: before the message context is set, its caption is the program's name.
void frameworkBox(int textId, const std::string& insert) {
  GuiMsgArg arg = GuiArgText(insert.c_str());
  std::string text = GuiFormatMessageText(GuiLoadTextString(textId), 2, &arg, insert.empty() ? 0 : 1);
  ostrell::ui::MessageBoxRequest r;
  r.text = text;
  r.caption = GuiMessageCaption();
  if (r.caption.empty() && wxTheApp != nullptr) {
    const wxString name = wxTheApp->GetAppDisplayName();
    wxScopedCharBuffer b = name.utf8_str();
    r.caption.assign(b.data(), b.length());
  }
  r.buttons = ostrell::ui::MessageButtons::Ok;
  r.icon = ostrell::ui::MessageIcon::Error;
  ostrell::ui::showMessageBox(r);
  GuiMsgFlags().errorShown = true;
}

// Settings the store does not keep: the user hears of it once, not once per
// value nor at every save of a window, and the program goes on.
struct SettingsFailure {
  std::mutex lock;
  bool told = false;                   // until a write succeeds again
  std::optional<std::string> pending;  // to tell once the texts or the GUI thread are there
};

SettingsFailure& settingsFailure() {
  static SettingsFailure f;
  return f;
}

void tellSettingsFailure(const std::string& why) {
  if (GuiMsgFlags().unattended || wxTheApp == nullptr) {
    std::fprintf(stderr, "ostrell: the settings could not be saved (%s)\n", why.c_str());
    return;
  }
  GuiShowErrorArgs(gui_ids::kTextSettingsNotSaved, {GuiArgText(why.c_str())});
}

// On the GUI thread, with the resource library loaded.
void tellPendingSettingsFailure() {
  std::optional<std::string> why;
  {
    SettingsFailure& f = settingsFailure();
    std::lock_guard guard(f.lock);
    why.swap(f.pending);
  }
  if (why) tellSettingsFailure(*why);
}

void observeSettingsWrite(const ostrell::RegistryError& outcome) {
  SettingsFailure& f = settingsFailure();
  std::unique_lock guard(f.lock);
  if (outcome.ok()) {
    f.told = false;
    return;
  }
  if (f.told) return;
  f.told = true;
  const bool guiThread = wxThread::IsMain();
  if (!guiThread || !GuiEnv().resources) {
    f.pending = outcome.message;
    guard.unlock();
    if (!guiThread && wxTheApp != nullptr) wxTheApp->CallAfter([] {
      if (GuiEnv().resources) tellPendingSettingsFailure();
    });
    return;
  }
  guard.unlock();
  tellSettingsFailure(outcome.message);
}

// Overwrites the bytes [begin, end) of the command line in the argument
// memory, so that other users do not read them from the process list.
void wipeArguments(size_t begin, size_t end) {
  Arguments& a = arguments();
  for (int i = 1; i < a.argc && static_cast<size_t>(i) < a.offsets.size() + 1; ++i) {
    char* arg = a.argv[i];
    if (arg == nullptr) continue;
    size_t start = a.offsets[static_cast<size_t>(i - 1)];
    size_t length = std::strlen(arg);
    size_t from = std::max(begin, start);
    size_t to = std::min(end, start + length);
    for (size_t k = from; k < to; ++k) arg[k - start] = '*';
  }
}

}  // namespace

GuiClientEnvironment& GuiEnv() {
  static GuiClientEnvironment env;
  return env;
}

void GuiSetCommandLine(int argc, char** argv) {
  Arguments& a = arguments();
  a.argc = argc;
  a.argv = argv;
  a.offsets.clear();
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    a.offsets.push_back(line.size());
    if (argv[i] != nullptr) line += argv[i];
  }
  GuiEnv().commandLine = line;
}

std::string GuiLoadTextString(int id) {
  ostrell::ui::ResourceLibrary* lib = GuiEnv().resources.get();
  if (lib == nullptr) lib = ostrell::ui::ResourceLibrary::current();
  if (lib != nullptr) return lib->text(id).value_or(std::string());
  const char* own = builtInText(id);
  return own != nullptr ? own : std::string();
}

void GuiLoadText(int id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  GuiCopyText(buffer, static_cast<size_t>(size), GuiLoadTextString(id));
}

void GuiParseLogonSwitches(char kind) {
  GuiClientEnvironment& env = GuiEnv();
  std::string& line = env.commandLine;
  std::vector<GuiSwitch> logon = GuiLogonSwitchTable();
  GuiParseSwitches(line.data(), logon.data(), static_cast<int>(logon.size()));
  if (kind == 'C') {
    std::vector<GuiSwitch> client = GuiClientKindSwitchTable();
    GuiParseSwitches(line.data(), client.data(), static_cast<int>(client.size()));
    if (ClientSwitches.restrictionsSeen) {
      char r = ClientSwitches.restrictions[0];
      if (r == '\0') {
        env.noLogoff = env.noPasswordChange = true;
      } else if (r == 'L' || r == 'l') {
        env.noLogoff = true;
      } else if (r == 'P' || r == 'p') {
        env.noPasswordChange = true;
      }
    }
  }
  // The passwords stay in the switch values for the logon; nowhere else.
  std::vector<int> secret{'P'};
  if (kind == 'C') secret.push_back('C');
  for (int letter : secret) {
    for (auto [begin, end] : GuiFindSwitchValues(line, letter)) {
      wipeArguments(begin, end);
      for (size_t k = begin; k < end && k < line.size(); ++k) line[k] = ' ';
    }
  }
}

bool GuiInitClientEnvironment(char kind) {
  GuiClientEnvironment& env = GuiEnv();
  // 1. A fresh environment; the command line stays.
  std::string commandLine = env.commandLine;
  env.resources.reset();
  env = GuiClientEnvironment();
  env.commandLine = commandLine;
  env.kind = kind;
  env.platformCode = QvrOs_GetPlatformKind();
  // The logon and client-kind switches (16.) are parsed first: the passwords
  // leave the argument memory and the kept command line before any step can
  // show a message, which would leave them readable in the process list for
  // as long as the message stands.
  GuiParseLogonSwitches(kind);

  // 2. The program folder.
  env.programFolder = ostrell::os::installDir().string();
  withSlash(env.programFolder);
  env.applicationHelpPath = env.programFolder + "qvrgui32.htb";

  // 3. The start-up switches.
  {
    std::vector<GuiSwitch> table = GuiStartupSwitchTable();
    GuiParseSwitches(env.commandLine.data(), table.data(), static_cast<int>(table.size()));
  }
  env.settingsFileName = ClientSwitches.settingsFileSeen && ClientSwitches.settingsFile[0] != '\0'
                             ? ClientSwitches.settingsFile
                             : "QVR.INI";

  // 4. The settings store: the user's keys are made when missing; the
  // machine's hive is only read (it belongs to the administrator).
  {
    SettingsFailure& f = settingsFailure();
    {
      std::lock_guard guard(f.lock);
      f.told = false;
      f.pending.reset();
    }
    ostrell::setRegistryWriteObserver(observeSettingsWrite);
    ostrell::Registry user(ostrell::Hive::User);
    user.createKey(GuiSettingsKey({"Common"}));
    user.createKey(GuiSettingsKey({GuiKindKey(kind)}));
  }

  // 5. The install folder.
  std::string programFolderBare = env.programFolder.substr(0, env.programFolder.size() - 1);
  if (kind == 'I' || kind == 'N') {
    env.installFolder = programFolderBare;
  } else {
    env.installFolder = readEnvSetting("Paths", "QVR", programFolderBare.c_str());
    while (env.installFolder.size() > 1 && env.installFolder.back() == '/') env.installFolder.pop_back();
    if (env.installFolder.empty() || chdir(env.installFolder.c_str()) != 0) {
      frameworkBox(gui_ids::kTextNoInstallFolder, env.installFolder);
      ostrell::setRegistryWriteObserver(nullptr);
      return false;
    }
  }

  // 6. What the switches left empty.
  std::string languageFolder = ClientSwitches.languageFolder;
  env.resourceLibraryPath = ClientSwitches.resourceLibrary;
  env.helpFilePath = ClientSwitches.helpFile;
  if (languageFolder.empty()) languageFolder = readEnvSetting("Language", "PATH", "");
  if (env.resourceLibraryPath.empty()) env.resourceLibraryPath = readEnvSetting("Language", "DLL", "");
  if (env.helpFilePath.empty()) env.helpFilePath = readEnvSetting("Language", "HELP", "");

  // 7. The language code; all Arabic variants share one folder.
  if (kind == 'I' || kind == 'N') {
    env.languageCode = "ENU";
  } else {
    env.languageCode = readIntl("sLanguage", "ENU", 3);
    if (env.languageCode.size() >= 2 && (env.languageCode[0] == 'A' || env.languageCode[0] == 'a') &&
        (env.languageCode[1] == 'R' || env.languageCode[1] == 'r')) {
      env.languageCode = "ARA";
    }
  }

  // 8. The language folder: a three-letter value names the language.
  if (languageFolder.size() == 3) {
    env.languageCode = languageFolder;
    languageFolder.clear();
  }
  if (languageFolder.empty()) languageFolder = env.programFolder + "locale/" + lower(env.languageCode);
  withSlash(languageFolder);
  env.languageFolder = languageFolder;

  // 9. The resource library.
  KindFiles files = filesOf(kind);
  if (env.resourceLibraryPath.empty()) {
    env.resourceLibraryPath = env.languageFolder + ostrell::os::platformFileName(files.library);
  }
  std::string why;
  env.resources = ostrell::ui::ResourceLibrary::load(env.resourceLibraryPath, &why);
  if (!env.resources || !ostrell::ui::ResourceLibrary::setCurrent(env.resources.get(), &why)) {
    env.resources.reset();
    std::string upper = env.resourceLibraryPath;
    QvrOs_StrUpper(upper.data());
    frameworkBox(gui_ids::kTextNoResourceLibrary, upper);
    ostrell::setRegistryWriteObserver(nullptr);
    return false;
  }

  // 10. The help book.
  if (env.helpFilePath.empty()) env.helpFilePath = env.languageFolder + files.help;
  env.savedHelpPath = env.applicationHelpPath;
  env.applicationHelpPath = env.helpFilePath;
  env.helpReplaced = true;
  // The keys of step 4 could not be made: the user learns it now that the texts are there.
  tellPendingSettingsFailure();

  // 11. Option bytes of the start-up record.
  QvrClientSettings& s = env.settings;
  s = QvrClientSettings{};
  s.kind = kind;
  bool client = kind == 'C';
  bool anyButInstall = kind == 'C' || kind == 'N' || kind == 'A';
  s.loadFolderList = s.loadNamedQueries = anyButInstall ? 1 : 0;
  s.useNoteFlags = s.selectDefaultView = s.sortHits = s.showLocationColumn = client ? 1 : 0;
  s.reserved = 0;

  // 12. The code page.
  unsigned codePage = GuiReadProfileInt("Language", "CODEPAGE", 0, true);
  env.codePage = codePage != 0 ? codePage : static_cast<uint32_t>(QvrOs_GetAnsiCcsid());
  s.codePage = env.codePage;

  // 13. The rest of the record.
  for (int i = 0; i < 12; ++i) GuiLoadText(gui_ids::kTextMonthNames.first + i, s.monthNames[i], sizeof s.monthNames[i]);
  for (int i = 0; i < 12; ++i) {
    GuiLoadText(gui_ids::kTextShortMonthNames.first + i, s.shortMonthNames[i], sizeof s.shortMonthNames[i]);
  }
  for (int i = 0; i < 7; ++i) GuiLoadText(gui_ids::kTextDayNames.first + i, s.dayNames[i], sizeof s.dayNames[i]);
  for (int i = 0; i < 7; ++i) {
    GuiLoadText(gui_ids::kTextShortDayNames.first + i, s.shortDayNames[i], sizeof s.shortDayNames[i]);
  }
  GuiCopyText(s.amText, sizeof s.amText, readIntl("s1159", "AM", 255));
  GuiCopyText(s.pmText, sizeof s.pmText, readIntl("s2359", "PM", 255));
  const char* tz = std::getenv("TZ");
  GuiCopyText(s.timeZone, sizeof s.timeZone, tz != nullptr ? tz : "");
  std::string timeFormat = GuiTimeFormatFromSeparator(readIntl("sTime", ":", 255));
  std::string dateFormat = GuiDateFormatFromPicture(readIntl("sShortDate", "", 255), readIntl("sDate", "/", 255));
  GuiCopyText(s.timeFormat, sizeof s.timeFormat, timeFormat);
  GuiCopyText(s.dateFormat, sizeof s.dateFormat, dateFormat);
  GuiCopyText(s.dateTimeFormat, sizeof s.dateTimeFormat, std::string(s.dateFormat) + " " + s.timeFormat);
  GuiLoadText(gui_ids::kTextNoteHeader, s.noteText, sizeof s.noteText);
  std::string decimal = readIntl("sDecimal", ".", 255);
  std::string thousand = readIntl("sThousand", ",", 255);
  s.decimalChar = decimal.empty() ? '\0' : decimal[0];
  s.thousandsChar = thousand.empty() ? '\0' : thousand[0];
  env.decimalChar = s.decimalChar;
  for (int i = 0; i < 5; ++i) GuiLoadText(gui_ids::kTextRegionalCodes.first + i, s.codes[i], sizeof s.codes[i]);
  env.localeFolder = ClientSwitches.localeFolder[0] != '\0' ? std::string(ClientSwitches.localeFolder)
                                                            : env.programFolder;
  s.localeFolder = env.localeFolder.c_str();
  s.codePageServices = nullptr;
  s.installFolder = env.programFolder.c_str();

  // 14. The client-services library.
  if (!QvrCs_Init(&s)) {
    frameworkBox(gui_ids::kTextLibraryNotStarted, "");
    GuiTermClientEnvironment();
    return false;
  }

  // 15.
  env.libraryStarted = true;
  env.metric = GuiReadIntlInt(kGuiIntlKey, "iMeasure", 1) == 0 ? 1 : 0;

  // 16. Logon and client-kind switches: parsed at the start (1.).

  // 17.
  env.disconnect = GuiReadProfileInt("Servers", "DISCONNECT", 0, true);
  env.compress = GuiReadProfileInt("Servers", "COMPRESS", 1, true);
  env.compressMisc = GuiReadProfileInt("Servers", "COMPRESS_MISC", 1, true);
  return true;
}

void GuiTermClientEnvironment() {
  GuiClientEnvironment& env = GuiEnv();
  ostrell::setRegistryWriteObserver(nullptr);
  if (ostrell::ui::ResourceLibrary::current() == env.resources.get()) ostrell::ui::ResourceLibrary::setCurrent(nullptr);
  env.resources.reset();
  if (env.helpReplaced) {
    env.applicationHelpPath = env.savedHelpPath;
    env.savedHelpPath.clear();
    env.helpReplaced = false;
  }
  if (env.libraryStarted) {
    QvrCs_Term();
    env.libraryStarted = false;
  }
}
