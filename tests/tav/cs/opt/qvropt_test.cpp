// The application option text: finding and changing sections and keys, the
// readers with their defaults and word tables, the view, print and criteria
// writers, and the host's section characters.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/opt/qvropt.h"
#include "tests/support/temp_dir.h"

namespace {

// Checks the option text, a single string of bracketed section headers and KEY=value lines, from
// the basic finders and setters up to the typed readers and writers for views, printing, fields
// and query criteria. Finders return pointers into the text, while setters change the string
// itself, so a found pointer must not be used after a change. QvrOpt_Init sets state shared by the
// whole library, the default code page and the host's section characters, and the fixture
// therefore resets it around each test.
class OptionText : public ::testing::Test {
 protected:
  void SetUp() override { QvrOpt_Init(nullptr, 850); }
  // The EBCDIC test ends with code page 37 set; the reset keeps such a setting from reaching tests
  // that run later in the same process.
  void TearDown() override { QvrOpt_Init(nullptr, 850); }
};

TEST_F(OptionText, HeaderCountsOnlyAtTheStartOfALine) {
  std::string text = "x[@_FIXED_@]\nCDPG=37\n";
  EXPECT_EQ(QvrOpt_FindSection(text.c_str(), "@_FIXED_@"), nullptr);
  // The header sits behind an x and does not count, so its CDPG=37 is not seen and the code page
  // given to QvrOpt_Init is returned.
  EXPECT_EQ(QvrOpt_GetCodePage(text.c_str()), 850);
  text = "[A]\nK=1\n[@_FIXED_@]\nCDPG=37\n";
  EXPECT_EQ(QvrOpt_GetCodePage(text.c_str()), 37);
  // A close character without a line feed after it does not end the header.
  EXPECT_EQ(QvrOpt_FindSection("[A]x\nK=1\n", "A"), nullptr);
  // A header ends at the first close character that has a line feed right after it. The one after
  // A is followed by x, so it becomes part of the name A]x.
  EXPECT_STREQ(QvrOpt_FindSection("[A]x]\nK=1\n", "A]x"), "K=1\n");
}

TEST_F(OptionText, KeysBelongToTheirSection) {
  const char* text = "[A]\nK=1\nL=2\n[B]\nM=3\n";
  const char* a = QvrOpt_FindSection(text, "A");
  ASSERT_NE(a, nullptr);
  // The result points at the value but is not cut off at its end; the rest of the text follows it.
  // QvrOpt_GetText is the call that stops at the line feed.
  EXPECT_STREQ(QvrOpt_FindKey(a, "L"), "2\n[B]\nM=3\n");
  // The search stops at the next header, so M in section B is not taken for a key of A.
  EXPECT_EQ(QvrOpt_FindKey(a, "M"), nullptr);
  EXPECT_EQ(QvrOpt_FindKey(a, "k"), nullptr);  // keys match with case
  EXPECT_EQ(QvrOpt_GetText(text, "B", "M"), "3");
  // The last line without a line feed runs to the end of the text.
  EXPECT_EQ(QvrOpt_GetText("[A]\nK=tail", "A", "K"), "tail");
  // A line without '=' hides the key on the line after it.
  EXPECT_EQ(QvrOpt_GetText("[A]\nnote\nK=1\n", "A", "K"), std::nullopt);
}

TEST_F(OptionText, SetValueInsertsFirstThenReplacesInPlace) {
  std::string text = "[A]\nK=1\n[B]\nM=3\n";
  QvrOpt_SetValue(text, "A", "NEW", "x");
  // A new key goes directly below the header, ahead of the older ones. Code that wants keys in
  // rising order therefore writes them from last to first, as the field tests do.
  EXPECT_EQ(text, "[A]\nNEW=x\nK=1\n[B]\nM=3\n");
  QvrOpt_SetValue(text, "A", "NEW", "longer value");
  EXPECT_EQ(text, "[A]\nNEW=longer value\nK=1\n[B]\nM=3\n");
  QvrOpt_SetValue(text, "C", "Z", "9");
  // A section that does not exist yet is added at the end of the text together with its key.
  EXPECT_EQ(text, "[A]\nNEW=longer value\nK=1\n[B]\nM=3\n[C]\nZ=9\n");
  std::string noEnd = "[A]\nK=1";
  QvrOpt_SetValue(noEnd, "A", "K", "2");
  // Rewriting an unfinished last line also gives it a line feed, so that whatever is added next
  // starts on its own line.
  EXPECT_EQ(noEnd, "[A]\nK=2\n");
  QvrOpt_SetValue(noEnd, "B", "K", "3");
  EXPECT_EQ(noEnd, "[A]\nK=2\n[B]\nK=3\n");
  std::string partial = "[A]\nK=1";
  QvrOpt_AppendSection(partial, "B");
  // The open line K=1 is closed first. Without that the header would not stand at the start of a
  // line and would never be found.
  EXPECT_EQ(partial, "[A]\nK=1\n[B]\n");
}

TEST_F(OptionText, WritersNeverLetALineBreakIntoTheText) {
  std::string text;
  QvrOpt_SetPrintOption(text, "SSubject", "hello\n[@_FIXED_@]\nCDPG=37\r");
  EXPECT_EQ(QvrOpt_FindSection(text.c_str(), "@_FIXED_@"), nullptr);
  // Both line feeds and the carriage return each become one space, which is why the value ends in
  // a space. The would-be header stays inside the value and cannot start a section.
  EXPECT_EQ(QvrOpt_GetPrintOption(text.c_str(), "SSubject"), "hello [@_FIXED_@] CDPG=37 ");
  QvrOpt_AddView(text, "bad\nview");
  EXPECT_EQ(QvrOpt_GetViewNames(text.c_str()), std::vector<std::string>{"bad view"});
}

TEST_F(OptionText, TextsGrowAsNeeded) {
  std::string text;
  // Each value has 40 letters, so 2000 of them need at least 80,000 characters, far beyond the
  // 32,700 checked below.
  for (int i = 0; i < 2000; ++i) QvrOpt_SetFaxFrom(text, i, std::string(40, 'a' + i % 26));
  EXPECT_GT(text.size(), 32700u);
  // 1999 % 26 is 23, so the last entry is made of the letter x.
  EXPECT_EQ(QvrOpt_GetFaxFrom(text.c_str(), 1999), std::string(40, 'a' + 1999 % 26));
  EXPECT_EQ(QvrOpt_GetFaxFrom(text.c_str(), 0), std::string(40, 'a'));
}

TEST_F(OptionText, DeleteSectionAndKey) {
  std::string text = "[A]\nK=1\n[B]\nM=3\nN=4\n[C]\n";
  QvrOpt_DeleteSection(text, "B");
  EXPECT_EQ(text, "[A]\nK=1\n[C]\n");
  QvrOpt_DeleteSection(text, "missing");
  EXPECT_EQ(text, "[A]\nK=1\n[C]\n");
  const char* v = QvrOpt_FindKey(QvrOpt_FindSection(text.c_str(), "A"), "K");
  // The offset is that of the value, not of the key name: in "[A]\nK=1\n[C]\n" it is 6. It has to
  // be worked out before the call, since v points into the text that the call changes.
  QvrOpt_DeleteKey(text, "K", static_cast<size_t>(v - text.c_str()));
  EXPECT_EQ(text, "[A]\n[C]\n");
  QvrOpt_DeleteKey(text, "K", 2);  // an offset that does not hold the key changes nothing
  EXPECT_EQ(text, "[A]\n[C]\n");
}

// One reader applied to one complete option text. All readers in the table share this signature,
// which lets a single loop run them.
struct WordCase {
  const char* text;
  int32_t (*reader)(const char*);
  int32_t expected;
};

TEST_F(OptionText, FixedKeysWithTheirDefaultsAndWords) {
  // A missing key and an unknown word need not give the same code: PAGES gives 0 when absent but 1
  // for XYZ, while RECFM gives 2 for both. Copies is forced into 1 to 99, so 0 and -3 become 1 and
  // 150 becomes 99.
  const WordCase cases[] = {
      {"", QvrOpt_GetRecordFormat, 2},
      {"[@_FIXED_@]\nRECFM=FB\n", QvrOpt_GetRecordFormat, 0},
      {"[@_FIXED_@]\nRECFM=V\n", QvrOpt_GetRecordFormat, 1},
      {"[@_FIXED_@]\nRECFM=X\n", QvrOpt_GetRecordFormat, 2},
      {"", QvrOpt_GetPrintPages, 0},
      {"[@_FIXED_@]\nPAGES=XYZ\n", QvrOpt_GetPrintPages, 1},
      {"[@_FIXED_@]\nPAGES=ALL\n", QvrOpt_GetPrintPages, 0},
      {"[@_FIXED_@]\nPAGES=SEL\n", QvrOpt_GetPrintPages, 2},
      {"[@_FIXED_@]\nCC=ANSI\n", QvrOpt_GetCarriageControl, 1},
      {"[@_FIXED_@]\nCC=MACHINE\n", QvrOpt_GetCarriageControl, 2},
      {"[@_FIXED_@]\nCC=?\n", QvrOpt_GetCarriageControl, 0},
      {"[@_FIXED_@]\nPR=SOSI3\n", QvrOpt_GetShiftMode, 3},
      {"[@_FIXED_@]\nORIENT=270\n", QvrOpt_GetOrientation, 3},
      {"[@_FIXED_@]\nORIENT=90\n", QvrOpt_GetOrientation, 1},
      {"[@_FIXED_@]\nORIENT=45\n", QvrOpt_GetOrientation, 0},
      {"", QvrOpt_GetCodePage, 850},
      {"[@_FIXED_@]\nCDPG=500\n", QvrOpt_GetCodePage, 500},
      {"", QvrOpt_GetRecordLength, 1},
      {"[@_FIXED_@]\nLRECL=133\nLNCT=60\nTRC=1\n", QvrOpt_GetRecordLength, 133},
      {"[@_FIXED_@]\nLRECL=133\nLNCT=60\nTRC=1\n", QvrOpt_GetLineCount, 60},
      {"[@_FIXED_@]\nLRECL=133\nLNCT=60\nTRC=1\n", QvrOpt_GetTrc, 1},
      {"[@_FIXED_@]\nPAGEHDRROWS=3\nFLDHDRROWS=2\nVALROW=7\nVALCOL=-4\n", QvrOpt_GetPageHeaderRows, 3},
      {"[@_FIXED_@]\nPAGEHDRROWS=3\nFLDHDRROWS=2\nVALROW=7\nVALCOL=-4\n", QvrOpt_GetFieldHeaderRows, 2},
      {"[@_FIXED_@]\nPAGEHDRROWS=3\nFLDHDRROWS=2\nVALROW=7\nVALCOL=-4\n", QvrOpt_GetValueRow, 7},
      {"[@_FIXED_@]\nPAGEHDRROWS=3\nFLDHDRROWS=2\nVALROW=7\nVALCOL=-4\n", QvrOpt_GetValueColumn, -4},
      {"", QvrOpt_GetPageId, 0},
      {"[@_PageIdentifier_@]\nPageId=5\n", QvrOpt_GetPageId, 5},
      {"", QvrOpt_GetPrintCopies, 1},
      {"[@_PRINT_OPTIONS_@]\nCopies=0\n", QvrOpt_GetPrintCopies, 1},
      {"[@_PRINT_OPTIONS_@]\nCopies=-3\n", QvrOpt_GetPrintCopies, 1},
      {"[@_PRINT_OPTIONS_@]\nCopies=150\n", QvrOpt_GetPrintCopies, 99},
      {"[@_PRINT_OPTIONS_@]\nCopies=7\n", QvrOpt_GetPrintCopies, 7},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.reader(c.text), c.expected);
  }
  EXPECT_EQ(QvrOpt_GetRecordDelimiter(""), "0A");
  // The value holds 20 hex digits and is cut to 16, which leaves four of the five 0D0A pairs.
  EXPECT_EQ(QvrOpt_GetRecordDelimiter("[@_FIXED_@]\nRECDELIM=0D0A0D0A0D0A0D0A0D0A\n"), "0D0A0D0A0D0A0D0A");
  // Only the first 20 of the 26 letters are kept, so the result ends in t.
  EXPECT_EQ(QvrOpt_GetFileExtension("[@_FIXED_@]\nEXTENSION=abcdefghijklmnopqrstuvwxyz\n"), "abcdefghijklmnopqrst");
  EXPECT_EQ(QvrOpt_GetValueText("[@_FIXED_@]\nVALVALUE=123456789\n"), "12345678");
  EXPECT_FLOAT_EQ(QvrOpt_GetPageWidth("[@_FIXED_@]\nPWIDTH=8.50\nPLENGTH=11\n"), 8.5f);
  EXPECT_FLOAT_EQ(QvrOpt_GetPageLength("[@_FIXED_@]\nPWIDTH=8.50\nPLENGTH=11\n"), 11.0f);
  // An absent key gives no value at all, which callers can tell apart from an empty text.
  EXPECT_EQ(QvrOpt_GetPrintOptions(""), std::nullopt);
  EXPECT_EQ(QvrOpt_GetPrintOptions(("[@_FIXED_@]\nPRTOPT=" + std::string(2000, 'p') + "\n").c_str())->size(), 1024u);
  // Unlike the print options above, which are cut to 1024 characters, the server options come back
  // in full, here from a last line without a line feed.
  EXPECT_EQ(QvrOpt_GetServerPrintOptions(("[@_FIXED_@]\nSRVR_PAGEWRIGHT=" + std::string(2000, 's')).c_str())->size(), 2000u);
  EXPECT_EQ(QvrOpt_GetAfpToLineCommand("[@_FIXED_@]\nAFP2LINE_CMD=-x 1\n"), "-x 1");
}

TEST_F(OptionText, FieldLayouts) {
  std::string text = "[@_FIXED_@]\n";
  // New keys go in at the top, so counting down leaves the text in rising order. Numbers below 10
  // are written here without a leading zero on purpose.
  for (int i = 40; i >= 3; --i) QvrOpt_SetValue(text, "@_FIXED_@", "FLD" + std::to_string(i), std::to_string(i));
  QvrOpt_SetValue(text, "@_FIXED_@", "FLD02", "7,9,Account number field,The account number of the customer");
  QvrOpt_SetValue(text, "@_FIXED_@", "FLD01", "5,10");
  // Counting starts at FLD01 and stops at the first gap. Keys FLD10 to FLD40 are there, but with
  // no FLD03 the count stays at 2.
  EXPECT_EQ(QvrOpt_GetFieldCount(text.c_str()), 2);  // FLD03 is not FLD%02d "03"
  auto layouts = QvrOpt_GetFieldLayouts(text.c_str());
  ASSERT_TRUE(layouts.has_value());
  // The layout list has 30 entries even when fewer fields are defined; a missing field, such as
  // the third one below, leaves its columns at 0.
  ASSERT_EQ(layouts->size(), 30u);
  EXPECT_EQ((*layouts)[0].startColumn, 5);
  EXPECT_EQ((*layouts)[0].endColumn, 10);
  EXPECT_STREQ((*layouts)[0].name, "");
  EXPECT_STREQ((*layouts)[0].text, "");
  EXPECT_EQ((*layouts)[1].startColumn, 7);
  // Names are cut to 18 characters and the text after them to 20.
  EXPECT_STREQ((*layouts)[1].name, "Account number fie");
  EXPECT_STREQ((*layouts)[1].text, "The account number o");
  EXPECT_EQ((*layouts)[2].startColumn, 0);

  std::string many = "[@_FIXED_@]\n";
  for (int i = 35; i >= 1; --i) {
    std::string key = (i < 10 ? "FLD0" : "FLD") + std::to_string(i);
    QvrOpt_SetValue(many, "@_FIXED_@", key, std::to_string(i));
  }
  // The count is not held to 30, so it can be larger than the layout list and must not be used
  // alone to index it.
  EXPECT_EQ(QvrOpt_GetFieldCount(many.c_str()), 35);
  layouts = QvrOpt_GetFieldLayouts(many.c_str());
  ASSERT_EQ(layouts->size(), 30u);
  EXPECT_EQ((*layouts)[29].startColumn, 30);
  EXPECT_EQ((*layouts)[29].endColumn, 30);  // no comma: the end is the start
  // Without the fixed section there is no list at all, rather than a list of empty entries.
  EXPECT_EQ(QvrOpt_GetFieldLayouts("[A]\n"), std::nullopt);
}

TEST_F(OptionText, ViewsAreAddedListedAndDeleted) {
  std::string text = "[Other]\nX=1\n";
  QvrOpt_AddView(text, "Main");
  // Adding the first view creates the fixed section when it is missing, lists the name there and
  // appends an empty section for the view.
  EXPECT_EQ(text, "[Other]\nX=1\n[@_FIXED_@]\nVIEWS=Main\n[Main]\n");
  QvrOpt_AddView(text, "A,B");
  // Commas separate the names in VIEWS, so a comma inside a name is stored as the byte 1, in the
  // list and in the header alike. The literal is split because "\x01B" would be read as the single
  // byte 0x1B.
  EXPECT_NE(text.find("VIEWS=Main,A\x01" "B\n"), std::string::npos);
  EXPECT_NE(text.find("[A\x01" "B]\n"), std::string::npos);
  EXPECT_EQ(QvrOpt_GetViewCount(text.c_str()), 2);
  // Reading turns the stored byte back into a comma, so callers only see the name they gave.
  EXPECT_EQ(QvrOpt_GetViewNames(text.c_str()), (std::vector<std::string>{"Main", "A,B"}));

  QvrOpt_SetViewZoom(text, "A,B", 150);
  EXPECT_EQ(QvrOpt_GetViewZoom(text.c_str(), "A,B"), 150);
  QvrOpt_SetDefaultView(text, "A,B");
  EXPECT_EQ(QvrOpt_GetDefaultView(text.c_str()), "A,B");

  QvrOpt_DeleteView(text, "a,b");  // the list drops it ignoring case; DEFVIEW only on an exact match
  EXPECT_EQ(QvrOpt_GetViewNames(text.c_str()), std::vector<std::string>{"Main"});
  EXPECT_EQ(QvrOpt_GetDefaultView(text.c_str()), "A,B");
  // The name already left the list in the call before; this exact spelling also clears the default
  // view and leaves no section of that name.
  QvrOpt_DeleteView(text, "A,B");
  EXPECT_EQ(QvrOpt_GetDefaultView(text.c_str()), std::nullopt);
  EXPECT_EQ(QvrOpt_FindSection(text.c_str(), "A\x01" "B"), nullptr);

  QvrOpt_SetDefaultView(text, "Main");
  QvrOpt_DeleteView(text, "Main");
  // With its only view gone the VIEWS key goes too, and so do DEFVIEW and the view's section. The
  // emptied fixed section keeps its header.
  EXPECT_EQ(text, "[Other]\nX=1\n[@_FIXED_@]\n");
  EXPECT_EQ(QvrOpt_GetViewCount(text.c_str()), 0);
  // No VIEWS key gives no list, whereas an empty VIEWS value gives a list with no names, as the
  // next test shows.
  EXPECT_EQ(QvrOpt_GetViewNames(text.c_str()), std::nullopt);

  QvrOpt_SetDefaultView(text, std::string(40, 'v'));
  EXPECT_EQ(QvrOpt_GetDefaultView(text.c_str()), std::string(30, 'v'));
  // An empty name takes the default view away, so reading it gives no value instead of an empty
  // one.
  QvrOpt_SetDefaultView(text, "");
  EXPECT_EQ(QvrOpt_GetDefaultView(text.c_str()), std::nullopt);
}

TEST_F(OptionText, ViewNameListLimits) {
  std::string text;
  for (int i = 0; i < 25; ++i) QvrOpt_AddView(text, "view" + std::to_string(i) + std::string(40, 'x'));
  // The count covers all 25 names, but the list of names stops at 20. A loop over the names must
  // use the size of the list.
  EXPECT_EQ(QvrOpt_GetViewCount(text.c_str()), 25);
  auto names = QvrOpt_GetViewNames(text.c_str());
  ASSERT_EQ(names->size(), 20u);
  // Each name is cut to 30 characters: the five of view0 and 25 of the 40 fillers.
  EXPECT_EQ((*names)[0], "view0" + std::string(25, 'x'));
  EXPECT_EQ(QvrOpt_GetViewNames("[@_FIXED_@]\nVIEWS=\n")->size(), 0u);
}

// Ties a writer and a reader to one word table. The missing field is what the reader gives without
// the key, and fallback is the word written for a code outside the table; the two can disagree, as
// for the grayscale key.
struct ViewWordCase {
  void (*writer)(std::string&, std::string_view, int32_t);
  int32_t (*reader)(const char*, std::string_view);
  int32_t missing;
  std::vector<std::pair<const char*, int32_t>> words;
  const char* fallback;
};

TEST_F(OptionText, ViewWordKeysReadAndWriteTheirTables) {
  // The codes do not follow the order of the words: WHITE is 1 and BLACK 2, DEFAULT is 10 and BAR
  // 11. Each word therefore carries its code.
  const std::vector<std::pair<const char*, int32_t>> colors = {
      {"NONE", 0}, {"BLACK", 2}, {"WHITE", 1}, {"RED", 3}, {"BLUE", 4}, {"GREEN", 5},
      {"YELLOW", 6}, {"MAGENTA", 7}, {"CYAN", 8}, {"GREY", 9}, {"BAR", 11}, {"DEFAULT", 10}};
  const ViewWordCase cases[] = {
      {QvrOpt_SetViewBackColor, QvrOpt_GetViewBackColor, 1, colors, "WHITE"},
      {QvrOpt_SetViewHeaderColor, QvrOpt_GetViewHeaderColor, 10, colors, "DEFAULT"},
      {QvrOpt_SetViewHighlightColor, QvrOpt_GetViewHighlightColor, 6, colors, "YELLOW"},
      {QvrOpt_SetViewImageColor, QvrOpt_GetViewImageColor, 2, colors, "BLACK"},
      {QvrOpt_SetViewImageIntensity, QvrOpt_GetViewImageIntensity, 0, {{"NORM", 0}, {"LITE", 1}, {"NONE", 2}}, "NORM"},
      {QvrOpt_SetViewTextFidelity, QvrOpt_GetViewTextFidelity, 0,
       {{"LINE", 0}, {"WORD", 1}, {"CHAR", 2}, {"DRAFT", 3}, {"240", 4}}, "LINE"},
      {QvrOpt_SetViewGrayscale, QvrOpt_GetViewGrayscale, 0, {{"SCALE", 0}, {"COLOR", 1}}, "COLOR"},
      {QvrOpt_SetViewOverstrike, QvrOpt_GetViewOverstrike, 0, {{"SEP", 0}, {"MERGE", 1}, {"FULL", 2}}, "SEP"},
  };
  for (const ViewWordCase& c : cases) {
    std::string text;
    EXPECT_EQ(c.reader(text.c_str(), "V"), c.missing);
    for (auto [word, code] : c.words) {
      // The key is replaced in place on each pass, so the search below can only meet the word just
      // written, not one left by an earlier pass.
      c.writer(text, "V", code);
      EXPECT_NE(text.find(std::string("=") + word + "\n"), std::string::npos) << word;
      EXPECT_EQ(c.reader(text.c_str(), "V"), code) << word;
    }
    // No table has a code 77, so the writer must put its fallback word there and not leave the
    // previous word standing.
    c.writer(text, "V", 77);
    EXPECT_NE(text.find(std::string("=") + c.fallback + "\n"), std::string::npos) << c.fallback;
  }
  // An unknown color word reads as 2, the code of BLACK, although a missing key reads as 1, the
  // code of WHITE. The grayscale key below makes the same distinction, with 1 and 0.
  EXPECT_EQ(QvrOpt_GetViewBackColor("[V]\nBKCOL=PURPLE\n", "V"), 2);
  EXPECT_EQ(QvrOpt_GetViewGrayscale("[V]\nGRAYSCALE=GREY\n", "V"), 1);
  EXPECT_EQ(QvrOpt_GetViewGrayscale("[V]\n", "V"), 0);
}

TEST_F(OptionText, ViewNumbersAndFieldOrder) {
  std::string text;
  EXPECT_EQ(QvrOpt_GetViewContrast(text.c_str(), "V"), 128);
  EXPECT_EQ(QvrOpt_GetViewBrightness(text.c_str(), "V"), 128);
  EXPECT_EQ(QvrOpt_GetViewZoom(text.c_str(), "V"), 100);
  EXPECT_EQ(QvrOpt_GetViewCopyGroup(text.c_str(), "V"), 1);
  EXPECT_EQ(QvrOpt_GetViewLockHeader(text.c_str(), "V"), 0);
  EXPECT_EQ(QvrOpt_GetViewLockedFields(text.c_str(), "V"), 0);
  QvrOpt_SetViewContrast(text, "V", 40);
  QvrOpt_SetViewBrightness(text, "V", 200);
  QvrOpt_SetViewCopyGroup(text, "V", 3);
  QvrOpt_SetViewLockHeader(text, "V", 1);
  QvrOpt_SetViewLockedFields(text, "V", 2);
  EXPECT_EQ(QvrOpt_GetViewContrast(text.c_str(), "V"), 40);
  EXPECT_EQ(QvrOpt_GetViewBrightness(text.c_str(), "V"), 200);
  EXPECT_EQ(QvrOpt_GetViewCopyGroup(text.c_str(), "V"), 3);
  EXPECT_EQ(QvrOpt_GetViewLockHeader(text.c_str(), "V"), 1);
  EXPECT_EQ(QvrOpt_GetViewLockedFields(text.c_str(), "V"), 2);

  // The order list ends with -1 in every case checked here, so a view without the key still gives
  // that one entry.
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(text.c_str(), "V"), std::vector<int32_t>{-1});
  std::vector<int32_t> numbers;
  for (int i = 1; i <= 35; ++i) numbers.push_back(i);
  QvrOpt_SetViewFieldOrder(text, "V", 35, numbers.data());
  std::vector<int32_t> order = QvrOpt_GetViewFieldOrder(text.c_str(), "V");
  // Of the 35 numbers 30 are kept, and the closing -1 makes 31.
  ASSERT_EQ(order.size(), 31u);
  EXPECT_EQ(order[29], 30);
  EXPECT_EQ(order[30], -1);
  QvrOpt_SetViewFieldOrder(text, "V", 3, std::vector<int32_t>{3, 1, 2}.data());
  EXPECT_EQ(QvrOpt_GetViewFieldOrder(text.c_str(), "V"), (std::vector<int32_t>{3, 1, 2, -1}));
  // A count of -1 is a case of its own: no numbers are read, so the null pointer is allowed, and a
  // fixed value is stored.
  QvrOpt_SetViewFieldOrder(text, "V", -1, nullptr);
  EXPECT_EQ(QvrOpt_GetText(text.c_str(), "V", "FLDDISPORD"), "-66");
}

TEST_F(OptionText, PrintOptionsRangesAndOverlays) {
  std::string text;
  QvrOpt_SetPrintCopies(text, 3);
  QvrOpt_SetPrintOption(text, "RAttn", "Ms Smith");
  QvrOpt_SetFaxFrom(text, 0, "Line one");
  QvrOpt_SetFaxTo(text, 5, "Line six");
  QvrOpt_SetPageRange(text, 2, 9, 1);
  EXPECT_EQ(QvrOpt_GetPrintCopies(text.c_str()), 3);
  EXPECT_EQ(QvrOpt_GetPrintOption(text.c_str(), "RAttn"), "Ms Smith");
  EXPECT_EQ(QvrOpt_GetPrintOption(text.c_str(), "RFax"), std::nullopt);
  EXPECT_EQ(QvrOpt_GetFaxFrom(text.c_str(), 0), "Line one");
  EXPECT_EQ(QvrOpt_GetFaxTo(text.c_str(), 5), "Line six");
  // Both start at -1, a value none of the reads below returns, so an output that was left unset
  // would show.
  int32_t b = -1, e = -1;
  QvrOpt_GetPageRange(text.c_str(), &b, &e, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(e, 9);
  QvrOpt_GetPageRange(text.c_str(), &b, &e, 2);
  // A range that is not there sets both outputs to 0 instead of leaving the 2 and 9 of the read
  // before.
  EXPECT_EQ(b, 0);
  EXPECT_EQ(e, 0);
  QvrOpt_GetPageRange("[@_PRINT_OPTIONS_@]\nPAGE_RANGE_BGN_1=4\n", &b, &e, 1);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(e, 0);
  QvrOpt_GetPageRange("[@_PRINT_OPTIONS_@]\nPAGE_RANGE_END_1=4\n", &b, &e, 1);
  // An end without a beginning is ignored, so its 4 does not come back. A beginning without an
  // end, as above, is kept and the end is 0.
  EXPECT_EQ(b, 0);
  EXPECT_EQ(e, 0);
  QvrOpt_SetPrintOption(text, "SSubject", std::string(1500, 's'));
  // The 1500 characters come back as 1024, the limit for one print option.
  EXPECT_EQ(QvrOpt_GetPrintOption(text.c_str(), "SSubject")->size(), 1024u);

  std::string name, file;
  const char* overlays = "[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_1=logo\nIMAGE_OVERLAY_FILE_1=/o/logo.tif\n"
                         "IMAGE_OVERLAY_NAME_2=only a name\n";
  EXPECT_TRUE(QvrOpt_GetPrintOverlay(overlays, &name, &file, 1));
  EXPECT_EQ(name, "logo");
  EXPECT_EQ(file, "/o/logo.tif");
  // An overlay needs both its name and its file. With only a name the call reports false and
  // empties both outputs, so the logo values of the first overlay do not linger.
  EXPECT_FALSE(QvrOpt_GetPrintOverlay(overlays, &name, &file, 2));
  EXPECT_EQ(name, "");
  EXPECT_EQ(file, "");
}

TEST_F(OptionText, FieldExtraction) {
  // The name is 120 characters long and the strip characters 70, both more than their fields hold;
  // they are cut to 100 and 64 below.
  std::string text = "[Account]\nFieldName=" + std::string(120, 'f') + "\nStripChars=" + std::string(70, 's') +
                     "\nDateFormat=%Y-%m-%d\nDivideBy=0\nDefaultValue=none";
  QvrFieldExtraction fx = QvrOpt_GetFieldExtraction(text.c_str(), "Account");
  EXPECT_EQ(std::string(fx.FieldName), std::string(100, 'f'));
  EXPECT_EQ(std::string(fx.StripChars), std::string(64, 's'));
  EXPECT_STREQ(fx.DateFormat, "%Y-%m-%d");
  EXPECT_STREQ(fx.DefaultValue, "none");  // last line without line feed
  EXPECT_STREQ(fx.LeadingCharsToRemove, "");
  // A divisor of 0 is read as 1, so the result can be used in a division without a further check.
  // A missing key and a null text give 1 as well.
  EXPECT_EQ(fx.DivideBy, 1);
  EXPECT_EQ(QvrOpt_GetFieldExtraction("[Account]\nDivideBy=100\n", "Account").DivideBy, 100);
  EXPECT_EQ(QvrOpt_GetFieldExtraction(nullptr, "Account").DivideBy, 1);
}

TEST_F(OptionText, NamedQueryCriteriaRoundTrip) {
  const std::string v0 = "Smith", v1a = "2020-01-01", v1b = "2020-12-31";
  // Values are given as pointer and length and need no terminator. The pointers refer to the
  // strings above, which have to outlive the array's use.
  const QvrCriteriaEntry in[] = {
      {v0.data(), nullptr, static_cast<int32_t>(v0.size()), 0, 1},
      {v1a.data(), v1b.data(), static_cast<int32_t>(v1a.size()), static_cast<int32_t>(v1b.size()), 64},
      {nullptr, nullptr, 0, 0, 0},
  };
  std::string text = "stale text";
  QvrOpt_WriteCriteria(text, "My query", in);
  // The earlier text is replaced as a whole. Entries appear from last to first, each under its
  // index as key, with the operator and both values closed by tabs. The empty third entry is
  // written too, so the count survives.
  EXPECT_EQ(text, "[My query]\n2=0\t\t\t\n1=64\t2020-01-01\t2020-12-31\t\n0=1\tSmith\t\t\n");
  QvrCriteriaEntry out[32];
  ASSERT_EQ(QvrOpt_ReadCriteria(text.c_str(), "My query", out), 3u);
  EXPECT_EQ(out[0].op, 1);
  // The value is read with its length, because the pointer alone does not tell where it ends.
  EXPECT_EQ(std::string(out[0].value1, out[0].length1), "Smith");
  EXPECT_EQ(out[0].length2, 0);
  EXPECT_EQ(out[1].op, 64);
  EXPECT_EQ(std::string(out[1].value2, out[1].length2), "2020-12-31");
  // Never more entries than the caller's array holds.
  EXPECT_EQ(QvrOpt_ReadCriteria(text.c_str(), "My query", std::span(out, 2)), 2u);
  EXPECT_EQ(QvrOpt_ReadCriteria(text.c_str(), "Other", out), 0u);
  // A value without tabs gives empty values.
  ASSERT_EQ(QvrOpt_ReadCriteria("[Q]\n0=5\n", "Q", out), 1u);
  EXPECT_EQ(out[0].op, 5);
  EXPECT_EQ(out[0].length1, 0);
  EXPECT_EQ(out[0].length2, 0);
}

TEST_F(OptionText, EbcdicHostUsesItsOwnBrackets) {
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, ostrell::test::binDir().c_str()), UCONV_OK);
  QvrOpt_Init(services, 37);
  // In code page 37 the at sign is the byte 0x7C, and the section names are built from it.
  EXPECT_STREQ(QvrOpt_FixedSection(), "\x7C_FIXED_\x7C");
  std::string text;
  QvrOpt_SetPrintCopies(text, 2);
  // Only the brackets and the at signs change to the host's bytes; the letters, the equals sign
  // and the line feed stay as they are.
  EXPECT_EQ(text, "\xBA\x7C_PRINT_OPTIONS_\x7C\xBB\nCopies=2\n");
  EXPECT_EQ(QvrOpt_GetPrintCopies(text.c_str()), 2);
  QvrOpt_Init(services, 277);
  // Code page 277 has the at sign at 0x80, so the names follow the chosen page and are not one
  // fixed EBCDIC form.
  EXPECT_STREQ(QvrOpt_PageIdSection(), "\x80_PageIdentifier_\x80");
  QvrOpt_Init(services, 850);
  // Going back to an ASCII-based page restores the plain characters even while the services are
  // open.
  EXPECT_STREQ(QvrOpt_FixedSection(), "@_FIXED_@");
  Uconv_CloseServices(services);
  // Without services an EBCDIC host keeps the plain characters.
  QvrOpt_Init(nullptr, 37);
  EXPECT_STREQ(QvrOpt_FixedSection(), "@_FIXED_@");
}

}  // namespace
