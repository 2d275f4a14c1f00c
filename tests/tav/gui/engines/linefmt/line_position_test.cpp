// A position on a displayed line in record terms and back, and a record's
// carriage-control byte, over small documents of each carriage-control kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tav/gui/engines/linefmt/line_fixture.h"

namespace {

using namespace ostrell::test;

// A document opened with the given kind and reference flag.
class PositionDoc {
 public:
  // Leaves the document on the wanted page, since the position functions work on the current page.
  // The checks are EXPECTs because a fatal assertion returns from its function, which a
  // constructor does not allow.
  PositionDoc(const std::string& data, char kind, bool trc, int32_t page = 0) : doc_(data) {
    doc_.desc().carriageControl = kind;
    doc_.desc().trc = trc ? 1 : 0;
    EXPECT_NE(doc_.open(f_), nullptr);
    EXPECT_TRUE(QvrLine_SetPage(doc_.doc(), page));
  }
  QvrLineDoc* get() { return doc_.doc(); }

 private:
  // Declared before the document, so it is made first and destroyed last.
  Formatter f_;
  LineDoc doc_;
};

struct PositionCase {
  const char* what;
  std::string data;
  char kind;
  bool trc;
  int32_t page;
  // The line is counted from 0 on the page and the column from 0 in the text.
  int32_t line, count, column, length;  // in
  // Nonzero counts by the lines' record numbers, which spacing lines lack; 0 counts by the record
  // that produced each line.
  int numbering;
  // Results count from 1, and the column includes the bytes in front of the text.
  int32_t outNumber, outCount, outColumn, outLength;
};

TEST(LinePositions, DisplayPositionsInRecordTerms) {
  // '0' spaces one blank line before its record, '-' two.
  const std::string ansi = "1AB first\r\n0AB second\r\n-AB third\r\n AB fourth\r\n";
  // The record column is the text column + 1, plus 1 for a control byte and 1 for the reference
  // character: 0 becomes 3 with both. Clamping comes first: column 9 of "abc" becomes 3, then 3 +
  // 2 = 5, and nothing is left to its right. The form feed case gives record 1 although it is the
  // document's second, because numbers start again on each page.
  const PositionCase cases[] = {
      {"ANSI with the reference character: text column 0 is record column 3", ansi, 'A', true, 0, 0, 1, 0, 3, 1, 1, 1,
       3, 3},
      {"five lines over two spacing lines count three records", "1first\r\n0second\r\n0third\r\n", 'A', false, 0, 0, 5,
       0, 2, 1, 1, 3, 2, 2},
      {"the same by producing record", "1first\r\n0second\r\n0third\r\n", 'A', false, 0, 0, 5, 0, 2, 0, 1, 3, 2, 2},
      {"a column past the text clamps to its end with length 0", "1abc\r\n", 'A', false, 0, 0, 1, 9, 4, 1, 1, 1, 5, 0},
      {"a length past the text is cut at its end", "1abcdef\r\n", 'A', false, 0, 0, 1, 4, 9, 1, 1, 1, 6, 2},
      {"without carriage control a form feed record counts its byte", "a\r\n\x0c" "bc\r\n", 'N', false, 1, 0, 1, 0,
       1, 1, 1, 1, 2, 1},
      {"machine control: text column 0 is record column 2", bytes({0x09}) + "xyz\r\n", 'M', false, 0, 0, 1, 1, 1, 1, 1,
       1, 3, 1},
  };
  for (const PositionCase& c : cases) {
    PositionDoc doc(c.data, c.kind, c.trc, c.page);
    // The call writes its results over its arguments, so it gets copies and the row stays as it
    // is.
    int32_t line = c.line, count = c.count, column = c.column, length = c.length;
    ASSERT_TRUE(QvrLine_RecordToLine(doc.get(), &line, &count, &column, &length, c.numbering)) << c.what;
    EXPECT_EQ(line, c.outNumber) << c.what;
    EXPECT_EQ(count, c.outCount) << c.what;
    EXPECT_EQ(column, c.outColumn) << c.what;
    EXPECT_EQ(length, c.outLength) << c.what;
  }
}

TEST(LinePositions, ColumnsAndLengthsCountCharactersOfSeveralBytes) {
  // "a", e-acute (2 bytes), "b", a CJK ideograph (3 bytes), "c".
  LocaleGuard utf8("C.UTF-8");
  // Five characters in 8 bytes. The literal is split so that the hex escapes do not take in the
  // 'b' and 'c' that follow.
  const std::string text = "a\xC3\xA9" "b\xE6\x97\xA5" "c";
  struct Wide {
    const char* what;
    char kind;
    bool trc;
    int32_t column, length;          // characters of the text, 0-based
    int32_t recordColumn, outLength;
  } cases[] = {
      {"after a two-byte character", 'A', true, 2, 2, 5, 2},
      {"after the three-byte character, one character is left", 'A', false, 4, 5, 6, 1},
      {"the length stops at the last character", 'N', false, 1, 9, 2, 4},
      {"a column past the end clamps to five characters", 'A', false, 8, 3, 7, 0},
  };
  for (const Wide& c : cases) {
    const std::string control = c.kind == 'A' ? std::string("1") + (c.trc ? "x" : "") : "";
    PositionDoc doc(control + text + "\r\n", c.kind, c.trc);
    int32_t line = 0, count = 1, column = c.column, length = c.length;
    ASSERT_TRUE(QvrLine_RecordToLine(doc.get(), &line, &count, &column, &length, 1)) << c.what;
    EXPECT_EQ(column, c.recordColumn) << c.what;
    EXPECT_EQ(length, c.outLength) << c.what;
    int32_t back = 1, backCount = 1;
    ASSERT_TRUE(QvrLine_LineToRecord(doc.get(), &back, &backCount, &column, &length, 1)) << c.what;
    // A column past the end does not come back as it was: 8 was clamped to 5, the end of the text,
    // and stays 5.
    EXPECT_EQ(column, std::min(c.column, 5)) << c.what;
    EXPECT_EQ(length, c.outLength) << c.what;
  }

  // A buffer too short for the whole ideograph stops before it.
  PositionDoc doc("1" + text + "\r\n", 'A', false);
  char buffer[16];
  // Six of the 7 bytes go to "1", "a", the two-byte character, "b" and the closing NUL; the one
  // left cannot hold a three-byte character.
  ASSERT_TRUE(QvrLine_GetLineWithControl(doc.get(), 1, buffer, 7));
  EXPECT_STREQ(buffer, "1a\xC3\xA9" "b");
  // Here only 2 bytes are free beside the NUL, and the two-byte character would need a third.
  ASSERT_TRUE(QvrLine_GetLineWithControl(doc.get(), 1, buffer, 3));
  EXPECT_STREQ(buffer, "1a");
}

TEST(LinePositions, RecordAndLineAreInverseOnEveryLineInBothNumberings) {
  for (char kind : {'A', 'N'}) {
    // The 'N' document is tested on its second page, which the form feed starts, so a record
    // holding a feed and one without are both covered.
    PositionDoc doc(kind == 'A' ? "1AB first\r\n0AB second\r\n-AB third\r\n" : "first\r\n\x0c" "second\r\nthird\r\n",
                    kind, kind == 'A', kind == 'A' ? 0 : 1);
    for (int numbering : {0, 1}) {
      for (const QvrLineNode& node : doc.get()->lines) {
        // A spacing line has record number -1, so under this numbering there is no record to go
        // through.
        if (numbering != 0 && node.recordNumber == -1) continue;
        int32_t line = node.lineIndex, count = 1, column = 2, length = 2;
        ASSERT_TRUE(QvrLine_RecordToLine(doc.get(), &line, &count, &column, &length, numbering));
        int32_t back = line, backCount = 1, backColumn = column, backLength = length;
        ASSERT_TRUE(QvrLine_LineToRecord(doc.get(), &back, &backCount, &backColumn, &backLength, numbering));
        // By producing record a spacing line finds its record's first line.
        const int32_t first = QvrLine_FindLineByRecordNumber(doc.get(), node.producingRecord);
        EXPECT_EQ(back, numbering != 0 ? node.lineIndex : first) << kind << numbering << node.lineIndex;
        // Column and length were clamped to the line started from, so they are compared only when
        // the way back ends on it. For an empty line both expected values are 0.
        if (back == node.lineIndex) {
          EXPECT_EQ(backColumn, std::min(2, node.length)) << kind << numbering;
          EXPECT_EQ(backLength, std::min(2, node.length - backColumn)) << kind << numbering;
        }
      }
    }
  }
}

TEST(LinePositions, LinesOffThePageChangeNothing) {
  PositionDoc doc("1abc\r\n", 'A', false);
  // Values no valid answer would give here, so any write by a failing call shows.
  int32_t line = 5, count = 7, column = 8, length = 9;
  EXPECT_FALSE(QvrLine_RecordToLine(doc.get(), &line, &count, &column, &length, 1));
  line = -1;
  EXPECT_FALSE(QvrLine_RecordToLine(doc.get(), &line, &count, &column, &length, 1));
  EXPECT_FALSE(QvrLine_LineToRecord(doc.get(), &line, &count, &column, &length, 0));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(column, 8);
  EXPECT_EQ(length, 9);
  char control = 'x';
  EXPECT_FALSE(QvrLine_GetLineControl(doc.get(), 2, &control));
  EXPECT_EQ(control, 'x');
  char buffer[4] = "zzz";
  EXPECT_FALSE(QvrLine_GetLineWithControl(doc.get(), 2, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "zzz");
}

TEST(LinePositions, ControlBytesAloneAndInFrontOfTheText) {
  PositionDoc ansi("1abc\r\n", 'A', true);
  char control = 0;
  ASSERT_TRUE(QvrLine_GetLineControl(ansi.get(), 1, &control));
  EXPECT_EQ(control, '1');
  char buffer[16];
  ASSERT_TRUE(QvrLine_GetLineWithControl(ansi.get(), 1, buffer, sizeof buffer));
  // With the reference flag set, 'a' is the reference byte and not text, so the text is only "bc".
  EXPECT_STREQ(buffer, "11bc");  // the record's reference byte shows as '1'
  ASSERT_TRUE(QvrLine_GetLineWithControl(ansi.get(), 1, buffer, 3));
  EXPECT_STREQ(buffer, "11");
  // The filler shows how far a call writes: size 1 leaves room for the NUL alone, and size 0
  // writes nothing at all yet still succeeds.
  std::memset(buffer, 'q', sizeof buffer);
  ASSERT_TRUE(QvrLine_GetLineWithControl(ansi.get(), 1, buffer, 1));
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'q');
  ASSERT_TRUE(QvrLine_GetLineWithControl(ansi.get(), 1, buffer + 1, 0));
  EXPECT_EQ(buffer[1], 'q');

  // A form feed starts the second page; its record is that page's first.
  PositionDoc none("a\r\n\x0c" "bc\r\nd\r\n", 'N', false, 1);
  // There is no control byte to return without carriage control, though the form feed still shows
  // in front of the text below.
  EXPECT_FALSE(QvrLine_GetLineControl(none.get(), 1, &control));
  ASSERT_TRUE(QvrLine_GetLineWithControl(none.get(), 1, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "\x0c" "bc");
  ASSERT_TRUE(QvrLine_GetLineWithControl(none.get(), 2, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "d");
}

}  // namespace
