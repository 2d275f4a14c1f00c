// Reading and writing the clients' settings and the regional settings.
#include "tav/gui/env/profile.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/registry/registry.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/text.h"

namespace {

using ostrell::Hive;
using ostrell::Registry;

// A null or empty section gives the kind key itself, which is why the functions that delete or
// replace a whole section turn such a section away first.
std::string sectionKey(const char* section, bool common) {
  std::string key = GuiSettingsKey({common ? "Common" : GuiKindKey(GuiEnv().kind)});
  if (section != nullptr && *section != '\0') key += std::string("\\") + section;
  return key;
}

// A null name reads the value with the empty name. The error is dropped, so callers see a failed
// read and a missing value alike as nothing.
std::optional<std::string> readFrom(const Registry& hive, const std::string& key, const char* name) {
  ostrell::RegistryError error;
  std::optional<std::string> value = hive.readString(key, name != nullptr ? name : "", &error);
  return value;
}

// Returns the full length of the default without its terminating zero, even when the buffer was
// absent or too small to hold all of it.
int copyDefault(const char* defaultValue, char* buffer, int size) {
  const char* d = defaultValue != nullptr ? defaultValue : "";
  if (buffer != nullptr && size > 0) GuiCopyText(buffer, static_cast<size_t>(size), d);
  return static_cast<int>(std::strlen(d));
}

// Takes the leading decimal digits and ignores the rest: "12abc" gives 12, while "-3", "abc" and
// "" give 0. "99999999999" is held to INT_MAX.
unsigned positiveOrZero(const char* text) {
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (v <= 0) return 0;
  if (v > INT_MAX) v = INT_MAX;  // beyond what a C int holds
  return static_cast<unsigned>(v);
}

// Treats an unknown locale like the C locale, "C.UTF-8" included. GuiLocaleIntlValue then offers
// no value, which lets the registry or the caller's default speak.
bool isCLocale(const char* name) {
  if (name == nullptr) return true;
  std::string_view n(name);
  return n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0;
}

// The first character of a strftime format that is not part of a conversion.
std::string firstSeparator(const std::string& format) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%') {
      ++i;
      // An E or O modifier puts the conversion letter one place further on; without this step
      // "%Ey/%m" would give "y" instead of "/".
      if (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
      continue;
    }
    return std::string(1, format[i]);
  }
  return {};
}

}  // namespace

const char* GuiKindKey(char kind) {
  switch (kind) {
    case 'C': return "Client";
    case 'A': return "Admin";
    case 'N': return "CfgAdm";
    default: return "Install";
  }
}

// The first hive that has the section's key answers for the whole section. If the user hive holds
// List with MODE alone, AUTOVIEW is not sought in the machine hive, so a single user write hides
// all machine values of that section.
std::optional<std::string> GuiReadProfileText(const char* section, const char* name, bool common) {
  std::string key = sectionKey(section, common);
  Registry user(Hive::User);
  if (user.keyExists(key)) return readFrom(user, key, name);
  Registry machine(Hive::Machine);
  if (machine.keyExists(key)) return readFrom(machine, key, name);
  return std::nullopt;
}

// The two outcomes count differently: a stored value returns its length with the terminating zero,
// the default its length without. A stored empty string is a found value and returns 1.
int GuiReadProfileString(const char* section, const char* name, const char* defaultValue, char* buffer, int size,
                         bool common) {
  std::optional<std::string> value = GuiReadProfileText(section, name, common);
  // A value is read only when it fits with its terminating zero.
  if (!value || size <= 0 || value->size() + 1 > static_cast<size_t>(size)) {
    // A value that is too long is not cut but gives way to the default: a buffer of 20 takes at
    // most 19 characters.
    return copyDefault(defaultValue, buffer, size);
  }
  std::memcpy(buffer, value->c_str(), value->size() + 1);
  return static_cast<int>(value->size() + 1);
}

// The default goes through the same conversion as a stored value, so a negative default comes back
// as 0.
unsigned GuiReadProfileInt(const char* section, const char* name, int defaultValue, bool common) {
  std::string def = std::to_string(defaultValue);
  char buffer[20];
  GuiReadProfileString(section, name, def.c_str(), buffer, sizeof buffer, common);
  return positiveOrZero(buffer);
}

// Writes go to the user hive alone. A null name deletes the whole section, a null value deletes
// that one name; anything else stores text.
bool GuiWriteProfileEntry(const char* section, const char* name, const char* value, bool common) {
  std::string key = sectionKey(section, common);
  Registry user(Hive::User);
  if (name == nullptr) {
    if (section == nullptr || *section == '\0') return false;  // never the kind key itself
    return user.deleteKey(key).ok();
  }
  if (value == nullptr) return user.deleteValue(key, name).ok();
  return user.writeString(key, name, value).ok();
}

bool GuiReplaceProfileSection(const char* section, const std::vector<std::pair<std::string, std::string>>& values,
                              bool common) {
  if (section == nullptr || *section == '\0') return false;  // never the kind key itself
  // Nothing to hold: the section goes, as deleting it would do; none is made.
  if (values.empty()) {
    // A section that was not there counts as success, since the wanted state is reached. With the
    // user key gone, reads fall back to the machine hive's section.
    const ostrell::RegistryError e = Registry(Hive::User).deleteKey(sectionKey(section, common));
    return e.ok() || e.status == ostrell::RegistryStatus::NotFound;
  }
  std::vector<std::pair<std::string, ostrell::RegistryValue>> typed;
  typed.reserve(values.size());
  for (const auto& [name, value] : values) typed.emplace_back(name, value);
  return Registry(Hive::User).replaceKey(sectionKey(section, common), typed).ok();
}

// ---- Regional settings -------------------------------------------------------

std::string GuiPictureFromStrftime(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone '%' at the end, or one followed by nothing but a modifier, is dropped and ends the
    // picture.
    if (++i >= format.size()) break;
    if (format[i] == 'E' || format[i] == 'O') {
      if (++i >= format.size()) break;
    }
    switch (format[i]) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'D': out += "MM/dd/yy"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      case '%': out += '%'; break;
      // Only the conversion goes; the text around it stays, so "%a %d" gives " dd" with its
      // leading blank.
      default: break;  // names of months and days have no short-date form
    }
  }
  return out;
}

std::string GuiLanguageCodeOfLocale(const std::string& localeName) {
  struct Row {
    const char* prefix;
    const char* code;
  };
  // Longest prefixes first: a territory of its own before the language's default.
  static const Row kRows[] = {
      {"en_GB", "ENG"}, {"en_AU", "ENA"}, {"en_CA", "ENC"}, {"en_IE", "ENI"}, {"en_NZ", "ENZ"}, {"en", "ENU"},
      {"de_AT", "DEA"}, {"de_CH", "DES"}, {"de", "DEU"},    {"fr_CA", "FRC"}, {"fr_BE", "FRB"}, {"fr_CH", "FRS"},
      {"fr", "FRA"},    {"es_MX", "ESM"}, {"es", "ESN"},    {"it_CH", "ITS"}, {"it", "ITA"},    {"nl_BE", "NLB"},
      {"nl", "NLD"},    {"pt_BR", "PTB"}, {"pt", "PTG"},    {"ja", "JPN"},    {"ko", "KOR"},    {"zh_TW", "CHT"},
      {"zh_HK", "CHT"}, {"zh", "CHS"},    {"ar_EG", "ARE"}, {"ar_JO", "ARJ"}, {"ar", "ARA"},    {"he", "HEB"},
      {"ru", "RUS"},    {"pl", "PLK"},    {"cs", "CSY"},    {"sk", "SKY"},    {"hu", "HUN"},    {"sv", "SVE"},
      {"da", "DAN"},    {"fi", "FIN"},    {"nb", "NOR"},    {"no", "NOR"},    {"el", "ELL"},    {"tr", "TRK"},
  };
  for (const Row& r : kRows) {
    size_t n = std::strlen(r.prefix);
    // The prefix must end at a boundary, so that "fi" does not claim "fil_PH". "en_US.UTF-8"
    // passes the territory rows, matches "en" before its '_' and gives ENU.
    if (localeName.compare(0, n, r.prefix) == 0 &&
        (localeName.size() == n || localeName[n] == '_' || localeName[n] == '.' || localeName[n] == '@')) {
      return r.code;
    }
  }
  return {};
}

// Changes LC_CTYPE alone; the categories that GuiLocaleIntlValue reads keep their locale. It
// judges the locale now in force, so the program's own setlocale call has to come first. As
// setlocale acts on the whole process, call it before other threads use the locale.
void GuiUseUtf8Characters() {
  const char* codeset = nl_langinfo(CODESET);
  // The second name is what glibc calls plain ASCII, the codeset of the C locale, which is left as
  // it is.
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return;
  const char* current = setlocale(LC_CTYPE, nullptr);
  // Copied because the next setlocale call may overwrite the string returned.
  const std::string name = current != nullptr ? current : "";
  // Drops codeset and modifier: "de_DE.ISO-8859-1" and "de_DE@euro" both become "de_DE", tried
  // below as "de_DE.UTF-8".
  const std::string language = name.substr(0, name.find_first_of(".@"));
  if (!language.empty() && setlocale(LC_CTYPE, (language + ".UTF-8").c_str()) != nullptr) return;
  setlocale(LC_CTYPE, "C.UTF-8");
}

// Nothing means that the locale has no say and the caller looks elsewhere; an empty string is an
// answer. A locale without AM and PM texts thus yields "" and GuiReadIntlString stops there.
std::optional<std::string> GuiLocaleIntlValue(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string_view n(name);
  // A null locale name makes setlocale report the category without changing it.
  auto category = [](int cat) { return !isCLocale(setlocale(cat, nullptr)); };
  if (n == "sLanguage") {
    if (!category(LC_MESSAGES)) return std::nullopt;
    std::string code = GuiLanguageCodeOfLocale(setlocale(LC_MESSAGES, nullptr));
    if (code.empty()) return std::nullopt;
    return code;
  }
  if (n == "s1159" || n == "s2359" || n == "sTime" || n == "sShortDate" || n == "sDate") {
    if (!category(LC_TIME)) return std::nullopt;
    if (n == "s1159") return std::string(nl_langinfo(AM_STR));
    if (n == "s2359") return std::string(nl_langinfo(PM_STR));
    if (n == "sTime") {
      std::string t = nl_langinfo(T_FMT);
      // These shorthands hold no literal separator for firstSeparator to find, though the time
      // they print uses colons. The date shorthands below need the same care.
      if (t == "%T" || t == "%R") return std::string(":");
      return firstSeparator(t);
    }
    std::string d = nl_langinfo(D_FMT);
    if (n == "sShortDate") return GuiPictureFromStrftime(d);
    if (d == "%D") return std::string("/");
    if (d == "%F") return std::string("-");
    return firstSeparator(d);
  }
  if (n == "sDecimal" || n == "sThousand") {
    if (!category(LC_NUMERIC)) return std::nullopt;
    const lconv* lc = localeconv();
    // localeconv returns shared storage that later calls may change, so the text is copied at
    // once.
    return std::string(n == "sDecimal" ? lc->decimal_point : lc->thousands_sep);
  }
  if (n == "iMeasure") {
    if (!category(LC_MEASUREMENT)) return std::nullopt;
    // glibc: 1 metric, 2 United States; the setting: 0 metric, 1 U.S.
    const char* m = nl_langinfo(_NL_MEASUREMENT_MEASUREMENT);
    return std::string(m != nullptr && m[0] == 1 ? "0" : "1");
  }
  return std::nullopt;
}

// Three sources in order: the locale, but only for kGuiIntlKey, then the user's registry, then the
// default. Unlike GuiReadProfileString it cuts a long value to the buffer and returns the copied
// length without the terminating zero.
int GuiReadIntlString(const char* key, const char* name, const char* defaultValue, char* buffer, int size) {
  std::optional<std::string> value;
  if (key != nullptr && std::strcmp(key, kGuiIntlKey) == 0) value = GuiLocaleIntlValue(name);
  if (!value) {
    Registry user(Hive::User);
    value = user.readString(kGuiWinIniIntlKey, name != nullptr ? name : "");
  }
  if (!value) value = defaultValue != nullptr ? defaultValue : "";
  if (buffer == nullptr || size <= 0) return 0;
  GuiCopyText(buffer, static_cast<size_t>(size), *value);
  return static_cast<int>(std::strlen(buffer));
}

// A found text that is not a number gives 0, not the default.
unsigned GuiReadIntlInt(const char* key, const char* name, int defaultValue) {
  std::string def = std::to_string(defaultValue);
  char buffer[20];
  GuiReadIntlString(key, name, def.c_str(), buffer, sizeof buffer);
  return positiveOrZero(buffer);
}

// The reverse of GuiPictureFromStrftime: "dd.MM.yyyy" becomes "%d.%m.%Y". Letters count in either
// case, and each of day, month and year is written once, at its first letter; further letters of
// that kind are dropped.
std::string GuiDateFormatFromPicture(const std::string& shortDate, const std::string& dateSeparator) {
  if (shortDate.empty()) {
    // An empty separator ends the format where it would stand, as a NUL would.
    std::string out = "%m";
    if (dateSeparator.empty()) return out;
    out += dateSeparator[0];
    out += "%d";
    out += dateSeparator[0];
    out += "%y";
    return out;
  }
  std::string out;
  bool day = false, month = false, year = false;
  for (size_t i = 0; i < shortDate.size(); ++i) {
    char c = shortDate[i];
    char u = static_cast<char>(QvrOs_CharToUpper(c));
    if (u == 'D') {
      if (!day) out += "%d";
      day = true;
    } else if (u == 'M') {
      if (!month) out += "%m";
      month = true;
    } else if (u == 'Y') {
      if (!year) {
        // Counts the Y letters from here on: four or more give the year with its century, fewer
        // give two digits.
        size_t run = 0;
        while (i + run < shortDate.size() && QvrOs_CharToUpper(shortDate[i + run]) == 'Y') ++run;
        out += run >= 4 ? "%Y" : "%y";
      }
      year = true;
    } else {
      out += c;
    }
  }
  return out;
}

// ":" gives "%H:%M:%S". Just the first character of the separator is used, and an empty one leaves
// the hour alone, like the empty separator in GuiDateFormatFromPicture.
std::string GuiTimeFormatFromSeparator(const std::string& timeSeparator) {
  std::string out = "%H";
  if (timeSeparator.empty()) return out;
  out += timeSeparator[0];
  out += "%M";
  out += timeSeparator[0];
  out += "%S";
  return out;
}
