// A started client-services library for a test, with a code-page folder of
// its own, and handles linked into the live list as a logon links them.
#pragma once

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/uconv/uconv.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

inline QvrClientSettings makeSettings() {
  QvrClientSettings s{};
  s.kind = QVR_KIND_CLIENT;
  s.loadFolderList = s.loadNamedQueries = s.useNoteFlags = 1;
  s.codePage = 1208;
  static const char* const kMonths[12] = {"Januar", "Februar", "Maerz",     "April",   "Mai",      "Juni",
                                          "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
  for (int i = 0; i < 12; ++i) {
    std::strcpy(s.monthNames[i], kMonths[i]);
    std::memcpy(s.shortMonthNames[i], kMonths[i], 3);
  }
  static const char* const kDays[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  for (int i = 0; i < 7; ++i) {
    std::strcpy(s.dayNames[i], kDays[i]);
    std::memcpy(s.shortDayNames[i], kDays[i], 2);
  }
  std::strcpy(s.amText, "vm");
  std::strcpy(s.pmText, "nm");
  std::strcpy(s.timeZone, "EST5EDT");
  std::strcpy(s.dateFormat, "%d.%m.%Y");
  std::strcpy(s.timeFormat, "%H:%M:%S");
  std::strcpy(s.dateTimeFormat, "%d.%m.%Y %H:%M:%S");
  std::strcpy(s.noteText, "Notiz");
  s.decimalChar = ',';
  s.thousandsChar = '.';
  const char* codes[5] = {"h", "t", "m", "j", "l"};
  for (int i = 0; i < 5; ++i) std::strcpy(s.codes[i], codes[i]);
  return s;
}

// Starts the library on services of its own folder (an alias file of
// comments is enough) and stops it at the end of the test.
class StartedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    codePages_.write("qvrcpcs.cfg", "# no aliases needed by these tests\n");
    settings_ = makeSettings();
    folder_ = codePages_.str();
    settings_.localeFolder = folder_.c_str();
    ASSERT_TRUE(QvrCs_Init(&settings_));
  }
  void TearDown() override { QvrCs_Term(); }

  // A handle as a logon leaves it: linked, logged on or not.
  static QvrHandle* linkedHandle(const char* server = "ARCHIVE1", bool loggedOn = true,
                                 uint16_t protocol = QVR_PROTOCOL_TCPIP) {
    QvrHandle* h = cs::newHandle();
    EXPECT_NE(h, nullptr);
    std::strcpy(h->session.serverName, server);
    h->session.info.protocol = protocol;
    if (protocol == QVR_PROTOCOL_LOCAL) QvrReq_SetLocalInstance(&h->session, QvrReq_DefaultInstance());
    cs::linkHandle(h, loggedOn);
    return h;
  }

  TempDir codePages_;
  std::string folder_;
  QvrClientSettings settings_{};
};

}  // namespace ostrell::test
