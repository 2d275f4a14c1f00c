// Library start and stop, the settings it keeps, the options of later
// sessions, and the checks a program makes on a handle.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrtime.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace {

using ostrell::cs::library;
using ostrell::test::StartedLibrary;
using ostrell::test::TempDir;

TEST(LibraryStart, ServicesGivenByTheProgramStayOpenAfterTerm) {
  TempDir folder;
  // The services need this alias file to open, but it may hold nothing except comments. The test
  // with an empty folder below shows the failure without it.
  folder.write("qvrcpcs.cfg", "# comments only\n");
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, folder.str().c_str()), UCONV_OK);

  QvrClientSettings s = ostrell::test::makeSettings();
  s.codePageServices = services;
  ASSERT_TRUE(QvrCs_Init(&s));
  EXPECT_EQ(QvrCs_GetCodePageServices(), services);
  QvrCs_Term();
  // The library forgets the pointer at its end although the services behind it stay open.
  EXPECT_EQ(QvrCs_GetCodePageServices(), nullptr);
  // Still ours: a converter opens on them, and closing them is our job.
  UconvConverter* converter = nullptr;
  EXPECT_EQ(Uconv_Open(services, 1208, 1208, &converter), UCONV_OK);
  // The converter is closed before the services it was opened on.
  Uconv_Close(converter);
  Uconv_CloseServices(services);
}

TEST(LibraryStart, FailsWhenItsOwnServicesCannotOpen) {
  TempDir folder;  // no alias file
  QvrClientSettings s = ostrell::test::makeSettings();
  // The settings hold only a pointer to the text, so the string needs a name that outlives the
  // call of QvrCs_Init.
  const std::string path = folder.str();
  s.localeFolder = path.c_str();
  EXPECT_FALSE(QvrCs_Init(&s));
  EXPECT_FALSE(QvrCs_Init(nullptr));
}

// A second start without an end takes new code-page services; the ones the
// first start opened are closed (the leak checker at the program's end finds
// them otherwise).
TEST_F(StartedLibrary, ASecondStartWithoutAnEndReplacesTheServicesItOpened) {
  // Kept only as an address to compare with. The second start closes these services, so nothing
  // may be opened on them afterwards.
  UconvServices* first = QvrCs_GetCodePageServices();
  ASSERT_TRUE(QvrCs_Init(&settings_));
  UconvServices* second = QvrCs_GetCodePageServices();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  UconvConverter* converter = nullptr;
  EXPECT_EQ(Uconv_Open(second, 1208, 1208, &converter), UCONV_OK);
  Uconv_Close(converter);
}

TEST_F(StartedLibrary, KeepsTheSettingsItNeeds) {
  EXPECT_STREQ(QvrCs_GetVersion(), "2.2.1.8");
  EXPECT_NE(QvrCs_GetCodePageServices(), nullptr);
  const auto& lib = library();
  EXPECT_EQ(lib.kind, 'C');
  EXPECT_EQ(lib.codePage, 1208u);
  EXPECT_EQ(lib.decimalChar, ',');
  EXPECT_EQ(lib.noteText, "Notiz");
  EXPECT_STREQ(lib.codes[0], "H");  // upper-cased
  EXPECT_STREQ(lib.codes[4], "L");
  EXPECT_EQ(lib.installFolder, "");  // none given
}

TEST_F(StartedLibrary, InstallsTheDateLocaleWithTheParsedZone) {
  char out[QVRTIME_TEXT_SIZE];
  // With QVR_DATE_DAY the value counts days and 1 is 1 January 1970, a Thursday, so the German
  // locale gives "Januar Do". A null pattern, as in the next call, falls back to the locale's own
  // date format.
  ASSERT_NE(QvrTime_FormatValue(out, 1, "%B %a", QVR_DATE_DAY), nullptr);
  EXPECT_STREQ(out, "Januar Do");
  ASSERT_NE(QvrTime_FormatValue(out, 1, nullptr, QVR_DATE_DAY), nullptr);
  EXPECT_STREQ(out, "01.01.1970");
  ASSERT_NE(QvrTime_FormatValue(out, 1200, "%Z", QVR_DATE_TIME), nullptr);
  EXPECT_STREQ(out, "EDT");  // daylight saving is on: the second zone name
}

TEST_F(StartedLibrary, InstallFolderIsCutAt511Characters) {
  // The fixture has already started the library, so it is ended first and started again with the
  // changed settings.
  QvrCs_Term();
  const std::string longFolder(600, 'f');
  settings_.installFolder = longFolder.c_str();
  ASSERT_TRUE(QvrCs_Init(&settings_));
  EXPECT_EQ(library().installFolder, std::string(511, 'f'));
}

TEST_F(StartedLibrary, SettingsTextsThatFillTheirWidthAreCut) {
  QvrCs_Term();
  std::memset(settings_.noteText, 'n', sizeof settings_.noteText);  // no terminator at all
  std::memset(settings_.timeZone, 'Z', sizeof settings_.timeZone);
  ASSERT_TRUE(QvrCs_Init(&settings_));
  // The text is as wide as its field and has no terminator, so the copy has to stop by width. The
  // zone text has no number in it, so all of it counts as the standard name, of which the date
  // locale keeps 30 characters.
  EXPECT_EQ(library().noteText, std::string(61, 'n'));
  EXPECT_EQ(std::strlen(library().dateLocale.standardZoneName), 30u);
}

struct ZoneCase {
  const char* text;
  const char* standard;
  int offset;
  const char* daylight;
  bool on;
};

TEST(TimeZone, ParsedIntoNamesOffsetAndDaylight) {
  // The first name runs up to a sign or digit, the number keeps its sign as written, and all that
  // follows is the daylight name. CET-1CEST therefore gives CET, -1 and CEST, and a rule after the
  // name, as in PDT,M3.2.0, stays part of it. Daylight saving is on exactly when such a rest
  // exists.
  constexpr ZoneCase kCases[] = {
      {"EST5EDT", "EST", 5, "EDT", true}, {"GMT0", "GMT", 0, "", false},
      {"", "", 0, "", false},             {"CET-1CEST", "CET", -1, "CEST", true},
      {"JST+9", "JST", 9, "", false},     {"PST8PDT,M3.2.0", "PST", 8, "PDT,M3.2.0", true},
  };
  for (const ZoneCase& c : kCases) {
    auto zone = ostrell::cs::parseTimeZone(c.text);
    EXPECT_EQ(zone.standardName, c.standard) << c.text;
    EXPECT_EQ(zone.offset, c.offset) << c.text;
    EXPECT_EQ(zone.daylightName, c.daylight) << c.text;
    EXPECT_EQ(zone.daylight, c.on) << c.text;
  }
}

TEST_F(StartedLibrary, OptionCallsWithoutAHandleChangeTheDefaultsOnly) {
  QvrCs_ChangeOptionFlags(nullptr, QVR_OPT_COM_DEBUG, QVR_OPT2_CACHE_CHECK, 1);
  QvrCs_SetDisconnectMode(nullptr, 1);
  QvrCs_SetCompression(nullptr, 1, 0);
  // Compression is stored as its opposite: switching a kind off sets a bit. The call with 1 and 0
  // leaves the first kind on and sets only QVR_OPT_NO_COMPRESS_MISC.
  EXPECT_EQ(library().defaultOptions1.load(), QVR_OPT_COM_DEBUG | QVR_OPT_DISCONNECT | QVR_OPT_NO_COMPRESS_MISC);
  EXPECT_EQ(library().defaultOptions2.load(), static_cast<uint32_t>(QVR_OPT2_CACHE_CHECK));

  QvrHandle* h = linkedHandle();
  QvrCs_SetCompression(h, 0, 1);
  // The exact comparison also shows that none of the defaults changed above are in this handle's
  // session.
  EXPECT_EQ(QvrReq_GetOptionBits(&h->session), QVR_OPT_NO_COMPRESS);
  QvrCs_SetCompression(h, 1, 1);
  QvrCs_SetDisconnectMode(h, 1);
  EXPECT_EQ(QvrReq_GetOptionBits(&h->session), QVR_OPT_DISCONNECT);
  // A last argument of 0 clears the named bits. Clearing one that was not set, as with
  // QVR_OPT2_KEEP_IDENTITY here, does no harm.
  QvrCs_ChangeOptionFlags(h, QVR_OPT_DISCONNECT, QVR_OPT2_KEEP_IDENTITY, 0);
  EXPECT_EQ(QvrReq_GetOptionBits(&h->session), 0u);
}

TEST_F(StartedLibrary, UserAuthorityByIndex) {
  QvrHandle* h = linkedHandle();
  struct Case {
    uint32_t word;
    int index;
    bool expected;
  };
  // The bits work in two directions. For indexes 0 to 2 and 9 a set bit takes the right away, so a
  // word of 0 grants them; for 3 to 8 a set bit grants it. Bit 0x010 has no index, so index 4
  // reads 0x020. An index outside 0 to 9 is denied whatever the word holds.
  constexpr Case kCases[] = {
      {0, 0, true},       {0, 3, false},     {0x001, 0, false}, {0x002, 1, false}, {0x004, 2, false},
      {0x008, 3, true},   {0x020, 4, true},  {0x040, 5, true},  {0x080, 6, true},  {0x100, 7, true},
      {0x200, 8, true},   {0x010, 4, false}, {0, 9, true},      {0x400, 9, false}, {0xFFFF, 10, false},
      {0xFFFF, -1, false},
  };
  for (const Case& c : kCases) {
    h->session.clientAuthority = c.word;
    EXPECT_EQ(QvrCs_UserHasAuthority(h, c.index) != 0, c.expected) << std::hex << c.word << " " << c.index;
  }
  EXPECT_FALSE(QvrCs_UserHasAuthority(nullptr, 0));
}

TEST(ClientAuthority, FromTheAdminWord) {
  struct Case {
    uint16_t admin;
    uint16_t client;
  };
  // Bits 0x01, 0x02, 0x08 and 0x10 keep their place, while 0x40 and 0x80 move down by one, so 0xDB
  // becomes 0x7B. Bit 0x04 overrides the others: 0x05 and 0xFFFF both give just 0x04. Bit 0x20 has
  // no counterpart and yields 0.
  constexpr Case kCases[] = {
      {0x0000, 0x00}, {0x0001, 0x01}, {0x0010, 0x10}, {0x0002, 0x02}, {0x0008, 0x08},
      {0x0040, 0x20}, {0x0080, 0x40}, {0x00DB, 0x7B}, {0x0005, 0x04}, {0xFFFF, 0x04},
      {0x0020, 0x00},
  };
  for (const Case& c : kCases) EXPECT_EQ(ostrell::cs::clientAuthority(c.admin), c.client) << std::hex << c.admin;
}

}  // namespace
