// Start and stop of the client-services library and the state that lives
// between the two: code-page services, the two mutexes, the program's
// settings, the date locale, the lists and the hooks.
#include <cstring>
#include <string_view>

#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/uconv/uconv.h"

namespace ostrell::cs {
namespace {

constexpr const char kVersion[] = "2.2.1.8";

// A fixed-width text of the start-up record: up to its first NUL, at most
// its width (a text that fills the width carries no NUL).
std::string_view fixedText(const char* text, size_t width) { return {text, strnlen(text, width)}; }

template <size_t N>
void copyInto(char (&to)[N], std::string_view from) {
  const size_t n = from.size() < N ? from.size() : N - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

template <size_t N, size_t M>
void copyFixed(char (&to)[N], const char (&from)[M]) {
  copyInto(to, fixedText(from, M));
}

void fillDateLocale(QvrDateLocale& locale, const QvrClientSettings& s, const TimeZone& zone) {
  locale = QvrDateLocale{};
  for (int i = 0; i < 12; ++i) {
    copyFixed(locale.monthNames[i], s.monthNames[i]);
    copyFixed(locale.shortMonthNames[i], s.shortMonthNames[i]);
  }
  for (int i = 0; i < 7; ++i) {
    copyFixed(locale.dayNames[i], s.dayNames[i]);
    copyFixed(locale.shortDayNames[i], s.shortDayNames[i]);
  }
  copyFixed(locale.amText, s.amText);
  copyFixed(locale.pmText, s.pmText);
  copyFixed(locale.timeFormat, s.timeFormat);
  copyFixed(locale.dateFormat, s.dateFormat);
  copyFixed(locale.dateTimeFormat, s.dateTimeFormat);
  locale.timeZoneFlag = zone.daylight ? 1 : 0;
  copyInto(locale.standardZoneName, zone.standardName);
  copyInto(locale.secondZoneName, zone.daylightName);
}

}  // namespace

Library& library() {
  static Library lib;
  return lib;
}

TimeZone parseTimeZone(const char* text) {
  TimeZone zone;
  if (text == nullptr) return zone;
  const char* p = text;
  while (*p != '\0' && QvrOs_IsAlpha(static_cast<unsigned char>(*p))) ++p;
  zone.standardName.assign(text, p);

  int sign = 1;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -1;
    ++p;
  }
  int64_t offset = 0;
  while (QvrOs_IsDigit(static_cast<unsigned char>(*p))) {
    // A zone offset has two digits; anything longer is nonsense, kept from overflowing.
    if (offset < 1000000) offset = offset * 10 + (*p - '0');
    ++p;
  }
  zone.offset = static_cast<int32_t>(sign * offset);

  while (*p != '\0' && !QvrOs_IsAlpha(static_cast<unsigned char>(*p))) ++p;
  zone.daylightName = p;
  zone.daylight = !zone.daylightName.empty();
  return zone;
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

int QvrCs_Init(const QvrClientSettings* settings) {
  if (settings == nullptr) return 0;
  Library& lib = library();
  try {
    UconvServices* services = settings->codePageServices;
    bool owns = false;
    if (services == nullptr) {
      if (Uconv_OpenServices(&services, settings->localeFolder) != UCONV_OK || services == nullptr) return 0;
      owns = true;
    }
    // A second start keeps the mutexes of the first: the lists they guard
    // are emptied below, and nothing else refers to them.
    if (lib.mutex1 == nullptr) lib.mutex1 = QvrOs_CreateMutex();
    if (lib.mutex2 == nullptr) lib.mutex2 = QvrOs_CreateMutex();
    if (lib.mutex1 == nullptr || lib.mutex2 == nullptr) {
      if (owns) Uconv_CloseServices(services);
      return 0;
    }
    // A second start replaces the code-page services as an end and a new
    // start would: those the first start opened are closed, not dropped.
    if (lib.started && lib.ownsServices && lib.services != nullptr && lib.services != services) {
      Uconv_CloseServices(lib.services);
    }
    lib.services = services;
    lib.ownsServices = owns;

    lib.kind = settings->kind;
    lib.loadFolderList = settings->loadFolderList;
    lib.loadNamedQueries = settings->loadNamedQueries;
    lib.useNoteFlags = settings->useNoteFlags;
    lib.selectDefaultView = settings->selectDefaultView;
    lib.sortHits = settings->sortHits;
    lib.showLocationColumn = settings->showLocationColumn;
    lib.codePage = settings->codePage;
    lib.decimalChar = settings->decimalChar;
    lib.thousandsChar = settings->thousandsChar;
    lib.noteFilter = 0;

    for (int i = 0; i < 5; ++i) {
      copyFixed(lib.codes[i], settings->codes[i]);
      QvrOs_StrUpper(lib.codes[i]);
    }
    lib.noteText = fixedText(settings->noteText, sizeof settings->noteText);

    lib.timeZone = parseTimeZone(std::string(fixedText(settings->timeZone, sizeof settings->timeZone)).c_str());
    fillDateLocale(lib.dateLocale, *settings, lib.timeZone);
    QvrTime_SetLocale(&lib.dateLocale);
    // Option texts of an EBCDIC host use that code page's section brackets.
    QvrOpt_Init(lib.services, static_cast<int32_t>(lib.codePage));

    std::string_view folder = settings->installFolder != nullptr ? settings->installFolder : "";
    lib.installFolder = folder.substr(0, kInstallFolderMax);

    lib.first = lib.last = nullptr;
    lib.serverNames.clear();
    lib.resourceCacheFirst = lib.resourceCacheLast = nullptr;
    lib.resourceCacheCount = 0;
    lib.hooks = Hooks{};
    lib.exits = ExitTable{};
    lib.yieldTarget = nullptr;
    lib.defaultOptions1 = 0;
    lib.defaultOptions2 = 0;

    // Local sessions are served in-process.
    QvrLocal_RegisterServices();
    lib.started = true;
    return 1;
  } catch (...) {
    return 0;
  }
}

void QvrCs_Term(void) {
  Library& lib = library();
  if (!lib.started) return;
  while (QvrHandle* first = lib.first) {
    QvrCs_Logoff(first, 0);
    // Logoff always takes the handle off the list; should it ever not, the
    // handle is dropped here so that stopping cannot loop.
    if (lib.first == first) unlinkAndFreeHandle(first);
  }
  freeResourceGroupCache();
  {
    Mutex1Lock lock;
    lib.serverNames.clear();
  }
  QvrOs_DestroyMutex(lib.mutex1);
  QvrOs_DestroyMutex(lib.mutex2);
  lib.mutex1 = lib.mutex2 = nullptr;
  if (lib.ownsServices && lib.services != nullptr) Uconv_CloseServices(lib.services);
  lib.services = nullptr;
  lib.ownsServices = false;
  lib.started = false;
}

UconvServices* QvrCs_GetCodePageServices(void) { return library().services; }

const char* QvrCs_GetVersion(void) { return kVersion; }

}  // extern "C"
