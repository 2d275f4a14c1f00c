// Finding accented words at the end of lines: after conversion to UTF-8 a
// line holds more bytes than characters, and the search must still reach its
// last character (EBCDIC reports through the converter, UTF-8 reports as
// they are).
#include "tav/cs/uconv/uconv.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/engines/linefmt/line_fixture.h"

namespace ostrell::test {
namespace {

struct FindCase {
  const char* name;
  int32_t codePage;
  uint32_t recordLength;  // 0: a stream of CR LF lines
  std::string data;
  const char* pattern;
  uint8_t matchCase;
};

TEST(LineAccentedFind, WordsAtTheEndOfConvertedLinesAreFound) {
  LocaleGuard utf8("C.UTF-8");
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, binDir().c_str()), UCONV_OK);
  // "Zoë Müller" in 273 (ü is 0xD0 there) and "€ Gonçalves" in 1140: each
  // record as long as its widest line, the name in its last columns.
  const std::string muller273 = bytes({0xE9, 0x96, 0x53, 0x40, 0xD4, 0xD0, 0x93, 0x93, 0x85, 0x99});
  const std::string euro1140 = bytes({0x9F, 0x40, 0xC7, 0x96, 0x95, 0x48, 0x81, 0x93, 0xA5, 0x85, 0xA2});
  const std::string utf8Lines = "Kunde \u00c6r\u00f8 \u20ac 1.234,50 \u00c6\u00d8\u00c5 \u00e6\u00f8\u00e5\r\nshort\r\n";
  const std::vector<FindCase> cases = {
      {"273 exact", 273, 10, muller273, "M\u00fcller", 1},
      {"273 other case", 273, 10, muller273, "M\u00dcLLER", 0},
      {"1140 euro and cedilla", 1140, 11, euro1140, "GON\u00c7ALVES", 0},
      {"utf-8 exact", 1208, 0, utf8Lines, "\u00c6\u00d8\u00c5 \u00e6\u00f8\u00e5", 1},
      {"utf-8 other case", 1208, 0, utf8Lines, "\u00e6\u00f8\u00e5 \u00e6\u00f8\u00e5", 0},
      {"a line of two euro signs", 1208, 0, "\u20ac\u20ac\r\n", "\u20ac\u20ac", 1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    FormatterOptions o;
    o.useConverter = 1;
    o.services = services;
    Formatter f(o);
    LineDoc doc(c.data);
    doc.desc().codePage = static_cast<uint32_t>(c.codePage);
    if (c.recordLength > 0) {
      doc.desc().recordFormat = 'F';
      doc.desc().recordLength = c.recordLength;
    }
    ASSERT_NE(doc.open(f), nullptr);
    ASSERT_TRUE(QvrLine_SetPage(doc.doc(), 0));
    int32_t line = -1;
    EXPECT_TRUE(QvrLine_FindText(doc.doc(), 1, -1, 1, -1, c.pattern, c.matchCase, &line, 0));
    EXPECT_EQ(line, 0);
    // A text that is longer than what the line holds is not found.
    const std::string longer = std::string(c.pattern) + "x";
    EXPECT_FALSE(QvrLine_FindText(doc.doc(), 1, -1, 1, -1, longer.c_str(), c.matchCase, &line, 0));
  }
  Uconv_CloseServices(services);
}

}  // namespace
}  // namespace ostrell::test
