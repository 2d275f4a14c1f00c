// The viewer's settings: named values in sections, read from the settings
// store first and from an ini file second, written to the store only, so the
// ini values act as defaults the store overrides. Every caller passes the
// ini path and the key path start-up fixed once, so one installation holds
// one independent set per port library.
//
// A key path reads "HKEY_CURRENT_USER\Software\Norvane\Pellary\<base>": the
// part before the first backslash names the hive (exactly HKEY_CURRENT_USER
// the user's, any other the machine's), the rest is the key under which each
// section is a sub-key. An ini path without a folder lies in the machine
// settings folder (where the system keeps its shared ini files).
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Where start-up put the settings; the Menu section's ini file is the /U: file.
struct WinvwSettingsPaths {
  std::string iniPath;
  std::string keyPath;
  std::string menuIniPath;  // empty: none
};
WinvwSettingsPaths& WinvwPaths();

// The settings set of a port library name ("MYPORT.DLL" -> base MYPORT; empty
// -> Default and KVXPORT2.INI); with `lan` the ini file keeps its bare name.
WinvwSettingsPaths WinvwSettingsLocation(std::string_view portLibrary, const std::string& programFolder, bool lan);

int WinvwReadSettingInt(std::string_view section, std::string_view key, int def, std::string_view iniPath,
                        std::string_view keyPath);
// The text, cut to bufferSize - 1 characters (the reader's buffer size).
std::string WinvwReadSettingString(std::string_view section, std::string_view key, std::string_view def,
                                   std::size_t bufferSize, std::string_view iniPath, std::string_view keyPath);
// 1 when stored, 0 when not; a failure is reported through the failure hook
// with `insert` (callers pass the ini path).
int WinvwWriteSetting(std::string_view section, std::string_view key, std::string_view value,
                      std::string_view insert, std::string_view keyPath);
int WinvwDeleteSetting(std::string_view section, std::string_view insert, std::string_view keyPath);
// What a failed write or delete does once the viewer can show messages;
// before that (nothing installed) the caller reports it.
void WinvwSetSettingsFailureHook(std::function<void(const std::string& insert)> hook);

// Shorthands over WinvwPaths().
int WinvwSettingInt(std::string_view section, std::string_view key, int def);
std::string WinvwSettingString(std::string_view section, std::string_view key, std::string_view def,
                               std::size_t bufferSize = 256);
int WinvwStoreSetting(std::string_view section, std::string_view key, std::string_view value);

// The two kinds of boolean settings.
enum class WinvwFlagRule { OnlyTrue, UnlessFalse };
struct WinvwFlag {
  const char* section;
  const char* key;
  const char* def;
  WinvwFlagRule rule;
};
bool WinvwFlagOn(const WinvwFlag& flag);
bool WinvwFlagValue(const WinvwFlag& flag, std::string_view value);

namespace winvw_flag {
inline constexpr WinvwFlag kShrinkToFit{"Settings", "ShrinkToFit", "TRUE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kRotateToFit{"Settings", "RotateToFit", "TRUE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kAutosize{"Settings", "Autosize", "TRUE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kSearchOverlay{"Settings", "SearchOverlay", "TRUE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kCaseSensitive{"Settings", "CaseSensitive", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kShowToolbar{"Settings", "ShowToolbar", "TRUE", WinvwFlagRule::UnlessFalse};
inline constexpr WinvwFlag kShowStatusLine{"Settings", "ShowStatusLine", "TRUE", WinvwFlagRule::UnlessFalse};
inline constexpr WinvwFlag kShowNotes{"Settings", "ShowNotes", "FALSE", WinvwFlagRule::UnlessFalse};
inline constexpr WinvwFlag kSaveSettingsOnExit{"Settings", "SaveSettingsOnExit", "TRUE", WinvwFlagRule::UnlessFalse};
inline constexpr WinvwFlag kShowSelectAreaOnly{"Settings", "ShowSelectAreaOnly", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kRememberSelectedArea{"Preferences", "RememberSelectedArea", "TRUE",
                                                 WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kLan{"Misc", "LAN", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kTrace{"Misc", "Trace", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kTTOnly{"Misc", "TTOnly", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kAutoRotate{"Misc", "AutoRotate", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kSessionID{"Misc", "SessionID", "TRUE", WinvwFlagRule::UnlessFalse};
inline constexpr WinvwFlag kViewerOnTitle{"Misc", "ViewerOnTitle", "TRUE", WinvwFlagRule::UnlessFalse};
inline constexpr WinvwFlag kGML{"Misc", "GML", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kPOD{"Misc", "POD", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kPanoplyOverlay{"Misc", "PanoplyOverlay", "FALSE", WinvwFlagRule::UnlessFalse};
inline constexpr WinvwFlag kTextSelect{"Misc", "TextSelect", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kSingleFind{"Misc", "SingleFind", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kScan{"Misc", "Scan", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kAsciiToFile{"Misc", "AsciiToFile", "FALSE", WinvwFlagRule::OnlyTrue};
inline constexpr WinvwFlag kMenuModify{"Menu", "Modify", "TRUE", WinvwFlagRule::OnlyTrue};
}  // namespace winvw_flag

// Text fidelity codes of the view state: 0 LINE, 1 WORD, 2 CHAR without
// 240-pel fidelity, 3 DRAFT, 4 CHAR.
int WinvwTextFidelityCode(std::string_view textFidelity, std::string_view fidelity240);
int WinvwImageViewCode(std::string_view text);    // NORMAL 0, LIGHT 1, DRAFT 2, COLOR 3, other 0
int WinvwImageColourCode(std::string_view text);  // DEFAULT 0 ... YELLOW 6, other 0

// A folder setting as the system writes it ("\FONT", "\DATA", "\RESOURCE":
// from the top of the install) as a path of this machine: a leading
// backslash is the install folder, backslashes are folder separators.
std::string WinvwLocalPath(std::string_view value, const std::string& installFolder);
// Where the trace log goes when none is set: the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state), ostrell/ZYPWINVW.LOG.
std::string WinvwDefaultTracePath();
