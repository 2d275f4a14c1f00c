// Settings of the clients in the settings store, and the user's regional
// settings.
//
// A setting is (section, name, common): the section is a key below
// Software\Norvane\Ostrell32\Common (common set) or below the program kind's
// key (Client, Admin, CfgAdm, Install). Reads take the section key of the
// user's hive when it exists, else the machine's, else the default: the
// fall-back is per section key, so a value missing under an existing user key
// gives the default. Writes go to the user's hive only. Numbers are decimal
// text.
//
// Regional settings: the key "Control Panel\International" is the user's
// locale (LC_TIME, LC_NUMERIC, LC_MEASUREMENT and LC_MESSAGES, read through
// nl_langinfo and localeconv) whenever that category is set to a locale other
// than C or POSIX; otherwise, and for a value the locale does not give, the
// section "Intl" of the user's settings hive stands in for WIN.INI [Intl].
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr const char* kGuiSettingsRoot = "Software\\Norvane\\Ostrell32";
inline constexpr const char* kGuiIntlKey = "Control Panel\\International";
inline constexpr const char* kGuiWinIniIntlKey = "Intl";

// The kind key of a program kind letter: Client, Admin, CfgAdm, else Install.
const char* GuiKindKey(char kind);

// The settings key under the root: kGuiSettingsRoot\part\part... Built by
// appending: g++ 12 warns wrongly (array bounds) on a chain of + that starts
// with a string of the root.
inline std::string GuiSettingsKey(std::initializer_list<std::string_view> parts) {
  std::string key(kGuiSettingsRoot);
  for (std::string_view part : parts) {
    key += '\\';
    key += part;
  }
  return key;
}

// Copies the setting (or the default) into buffer (size bytes, terminating
// zero included). Answers the stored size with its terminating zero when the
// value came from the store, else the length of the default. A value that
// does not fit, or is not text, reads as absent.
int GuiReadProfileString(const char* section, const char* name, const char* defaultValue, char* buffer, int size,
                         bool common);
// Zero and negative numbers, and a negative default, read as 0; a stored
// text of 20 characters or more reads as the default.
unsigned GuiReadProfileInt(const char* section, const char* name, int defaultValue, bool common);
// name null: deletes the section key; value null: deletes the value.
bool GuiWriteProfileEntry(const char* section, const char* name, const char* value, bool common);
// Puts the values (name, text) in place of all the section holds, as deleting
// the section and writing them would, but in one write: a write the disk
// cannot take (full) leaves the section as it was, never emptied or half
// written. No values: the section is deleted. False when not written.
bool GuiReplaceProfileSection(const char* section, const std::vector<std::pair<std::string, std::string>>& values,
                              bool common);
// The same for a text of any length (the preferences of later windows).
std::optional<std::string> GuiReadProfileText(const char* section, const char* name, bool common);

int GuiReadIntlString(const char* key, const char* name, const char* defaultValue, char* buffer, int size);
unsigned GuiReadIntlInt(const char* key, const char* name, int defaultValue);

// The regional value the locale gives for a name of Control Panel\International,
// or nothing when the locale category is C/POSIX or has no such value.
std::optional<std::string> GuiLocaleIntlValue(const char* name);
// A strftime date format of the locale written as a short-date picture: "%d.%m.%Y" -> "dd.MM.yyyy".
std::string GuiPictureFromStrftime(const std::string& format);
// The date format of the start-up record from sShortDate, or from sDate when it is empty.
std::string GuiDateFormatFromPicture(const std::string& shortDate, const std::string& dateSeparator);
std::string GuiTimeFormatFromSeparator(const std::string& timeSeparator);
// The Windows three-letter language code of a locale name ("de_DE.UTF-8" -> "DEU"), or "".
std::string GuiLanguageCodeOfLocale(const std::string& localeName);
// Called after the program takes the user's locale: the windows show and
// take text in UTF-8, so a locale of another character set (ISO-8859-1,
// EUC-JP) keeps its other categories but takes its characters from its own
// UTF-8 form, else from C.UTF-8. The C locale is left as it is.
void GuiUseUtf8Characters();
