// The settings store of the viewer: the registry of the platform first, an
// ini profile second.
#include "afpviewer/winvw_settings.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/cs/rt/qvrprof.h"

namespace {

constexpr std::string_view kUserRoot = "HKEY_CURRENT_USER";
// A longer integer text counts as unreadable.
constexpr std::size_t kIntegerTextLimit = 255;

// Held in a function so that it exists before its first use, whatever the start-up order. It is
// empty until a hook is set, so callers test it first.
std::function<void(const std::string&)>& failureHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

struct Location {
  ostrell::Hive hive;
  std::string key;
};

// Splits the key path at its first backslash into root and rest, then appends the section.
// "HKEY_CURRENT_USER\Software\Abc" with section "Menu" gives the user hive and
// "Software\Abc\Menu"; any other root means the machine hive.
Location locate(std::string_view keyPath, std::string_view section) {
  const std::size_t slash = keyPath.find('\\');
  const std::string_view root = keyPath.substr(0, slash);
  // A path without a backslash is only a root, and the section alone becomes the key.
  std::string rest = slash == std::string_view::npos ? std::string() : std::string(keyPath.substr(slash + 1));
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  std::string key = rest.empty() ? std::string(section) : rest + "\\" + std::string(section);
  return Location{root == kUserRoot ? ostrell::Hive::User : ostrell::Hive::Machine, std::move(key)};
}

// A bare ini name lies in the folder the system keeps its shared ini files in.
std::string iniFile(std::string_view iniPath) {
  if (iniPath.empty() || iniPath.find('/') != std::string_view::npos) return std::string(iniPath);
  return (ostrell::Registry::hiveFolder(ostrell::Hive::Machine) / std::string(iniPath)).string();
}

std::optional<std::string> storeText(std::string_view section, std::string_view key, std::string_view keyPath) {
  const Location at = locate(keyPath, section);
  // A value of another type counts as missing: the ini value stands.
  return ostrell::Registry(at.hive).readString(at.key, key);
}

std::string iniText(std::string_view section, std::string_view key, std::string_view def, std::size_t size,
                    std::string_view iniPath) {
  const std::string file = iniFile(iniPath);
  const std::string s(section), k(key), d(def);
  // At least one byte, so that there is room for the terminator even when the size is 0.
  std::vector<char> buffer(std::max<std::size_t>(size, 1));
  // With no ini file the default is cut to the length a read value could have, so both ways keep
  // the same limit.
  if (file.empty()) return d.substr(0, buffer.size() - 1);
  QvrProf_GetString(s.c_str(), k.c_str(), d.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size()),
                    file.c_str());
  return buffer.data();
}

// The leading signed decimal number of a text; 0 when it has none.
int leadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value just above INT_MAX keeps long digit strings from overflowing. "3000000000"
    // becomes 2147483648 and is clamped to 2147483647; with a minus sign it gives exactly INT_MIN.
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

WinvwSettingsPaths& WinvwPaths() {
  static WinvwSettingsPaths paths;
  return paths;
}

// For "abcport.dll" the key path ends in abcport, as spelled, and the ini name is ABCPORT.INI. An
// empty base gives Default and KVXPORT2.INI. The menuIniPath is not set here.
WinvwSettingsPaths WinvwSettingsLocation(std::string_view portLibrary, const std::string& programFolder, bool lan) {
  std::string base(portLibrary.substr(0, portLibrary.find('.')));
  WinvwSettingsPaths paths;
  paths.keyPath = "HKEY_CURRENT_USER\\Software\\Norvane\\Pellary\\" + (base.empty() ? std::string("Default") : base);
  const std::string ini = base.empty() ? std::string("KVXPORT2.INI") : upper(base) + ".INI";
  // In the lan case the name stays bare, which iniFile later places in the machine hive's folder.
  paths.iniPath = lan ? ini : (std::filesystem::path(programFolder) / ini).string();
  return paths;
}

int WinvwReadSettingInt(std::string_view section, std::string_view key, int def, std::string_view iniPath,
                        std::string_view keyPath) {
  // A stored text that has no leading number gives 0, not the default; only a missing or overlong
  // one goes on to the ini file.
  if (const auto text = storeText(section, key, keyPath); text && text->size() <= kIntegerTextLimit)
    return leadingInteger(*text);
  // Read with an empty default so that a missing value can be told from a stored one. The extra
  // byte is for the terminator.
  const std::string value = iniText(section, key, "", kIntegerTextLimit + 1, iniPath);
  if (value.empty()) return def;
  return leadingInteger(value);
}

std::string WinvwReadSettingString(std::string_view section, std::string_view key, std::string_view def,
                                   std::size_t bufferSize, std::string_view iniPath, std::string_view keyPath) {
  // The size is that of a buffer with its terminator, as for the ini read: 16 keeps 15 bytes.
  const std::size_t keep = bufferSize > 0 ? bufferSize - 1 : 0;
  // A text that is present but empty counts as found and hides both the ini value and the default.
  if (auto text = storeText(section, key, keyPath)) {
    if (text->size() > keep) text->resize(keep);
    return *text;
  }
  return iniText(section, key, def, bufferSize, iniPath);
}

void WinvwSetSettingsFailureHook(std::function<void(const std::string& insert)> hook) {
  failureHook() = std::move(hook);
}

// Writes go to the store and not to the ini file; since reads ask the store first, the new value
// hides the ini one from then on.
int WinvwWriteSetting(std::string_view section, std::string_view key, std::string_view value,
                      std::string_view insert, std::string_view keyPath) {
  const Location at = locate(keyPath, section);
  if (ostrell::Registry(at.hive).writeString(at.key, key, value).ok()) return 1;
  if (failureHook()) failureHook()(std::string(insert));
  return 0;
}

// Removes the section's key from the store only, so ini values of that section show through again.
int WinvwDeleteSetting(std::string_view section, std::string_view insert, std::string_view keyPath) {
  const Location at = locate(keyPath, section);
  if (ostrell::Registry(at.hive).deleteKey(at.key).ok()) return 1;
  if (failureHook()) failureHook()(std::string(insert));
  return 0;
}

int WinvwSettingInt(std::string_view section, std::string_view key, int def) {
  const WinvwSettingsPaths& p = WinvwPaths();
  // Only the ini file differs for the section "Menu"; the store is searched under the same key
  // path.
  return WinvwReadSettingInt(section, key, def, section == "Menu" ? p.menuIniPath : p.iniPath, p.keyPath);
}

std::string WinvwSettingString(std::string_view section, std::string_view key, std::string_view def,
                               std::size_t bufferSize) {
  const WinvwSettingsPaths& p = WinvwPaths();
  return WinvwReadSettingString(section, key, def, bufferSize, section == "Menu" ? p.menuIniPath : p.iniPath,
                                p.keyPath);
}

int WinvwStoreSetting(std::string_view section, std::string_view key, std::string_view value) {
  const WinvwSettingsPaths& p = WinvwPaths();
  // The ini path is the insert the failure hook receives, not a place that is written.
  return WinvwWriteSetting(section, key, value, p.iniPath, p.keyPath);
}

// The comparison is exact. Under OnlyTrue the text "true" is off; under the other rule it is on,
// as is an empty text.
bool WinvwFlagValue(const WinvwFlag& flag, std::string_view value) {
  return flag.rule == WinvwFlagRule::OnlyTrue ? value == "TRUE" : value != "FALSE";
}

bool WinvwFlagOn(const WinvwFlag& flag) {
  return WinvwFlagValue(flag, WinvwSettingString(flag.section, flag.key, flag.def, 16));
}

// The second text matters only for CHAR, where "FALSE" gives 2 and anything else gives 4. Unknown
// texts give 0.
int WinvwTextFidelityCode(std::string_view textFidelity, std::string_view fidelity240) {
  if (textFidelity == "WORD") return 1;
  if (textFidelity == "DRAFT") return 3;
  if (textFidelity == "CHAR") return fidelity240 == "FALSE" ? 2 : 4;
  return 0;
}

int WinvwImageViewCode(std::string_view text) {
  if (text == "LIGHT") return 1;
  if (text == "DRAFT") return 2;
  if (text == "COLOR") return 3;
  return 0;
}

int WinvwImageColourCode(std::string_view text) {
  // The position is the code, so BLUE is 1 and YELLOW 6; reordering the names changes the codes.
  static constexpr std::string_view kNames[] = {"DEFAULT", "BLUE", "RED", "MAGENTA", "GREEN", "CYAN", "YELLOW"};
  for (int i = 0; i < 7; ++i)
    if (text == kNames[i]) return i;
  return 0;
}

std::string WinvwLocalPath(std::string_view value, const std::string& installFolder) {
  std::string path(value);
  std::replace(path.begin(), path.end(), '\\', '/');
  // The test looks at value because the backslashes in path are already replaced. "\fonts\a" with
  // the folder "/opt/x" gives "/opt/x/fonts/a"; a value starting with "/" is left without the
  // folder.
  if (!value.empty() && value.front() == '\\') path = installFolder + path;
  return path;
}

std::string WinvwDefaultTracePath() {
  std::filesystem::path folder;
  // A relative XDG_STATE_HOME is ignored, as the base directory specification asks. Next comes
  // HOME, then the temporary folder. Only the path is built; no folder is created here.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
    folder = state;
  else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    folder = std::filesystem::path(home) / ".local" / "state";
  else
    folder = std::filesystem::temp_directory_path();
  return (folder / "ostrell" / "ZYPWINVW.LOG").string();
}
