// The line engine drawn off-screen: pages painted on image surfaces, the
// slots' answers, selection and copy, extract, print, the find-all listing
// line and the double-byte libraries.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "outside/lang/dbcs/dbcs_table.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/surfaces.h"
#include "platform/os/library.h"
#include "platform/os/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message_box.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/line/line_view.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/profile.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/engines/engine_pictures.h"

namespace ostrell::test {
namespace {

using lineengine::LineView;

using engine_pictures::SelectionKindScope;

// The administration client's boxes carry their text number, which the
// tests of messages read.
class AdminKind {
 public:
  AdminKind() { GuiEnv().kind = 'A'; }
  ~AdminKind() { GuiEnv().kind = 'C'; }
};

std::vector<int> askedIds(const ui::ScriptedAnswers& answers) {
  std::vector<int> ids;
  for (const auto& r : answers.asked()) ids.push_back(r.helpId);
  return ids;
}

// The engine made for one test, released after it.
class Engine {
 public:
  Engine() : table_(LineEngine_Create()) {}
  ~Engine() { LineEngine_Release(); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  DocEngineTable* operator->() const { return table_; }
  DocEngineTable* get() const { return table_; }

 private:
  DocEngineTable* table_;
};

// A line-data document in a data file of the test's folder: an ASCII stream
// with ANSI carriage control unless the test says otherwise.
class Doc {
 public:
  explicit Doc(const std::string& data) {
    std::memset(&desc_, 0, sizeof desc_);
    desc_.docType = 'L';
    desc_.viewerClass = 'L';
    desc_.carriageControl = 'A';
    desc_.recordFormat = 'S';
    desc_.codePage = 850;
    desc_.shiftMode = 'N';
    desc_.orientation = '0';
    desc_.view.zoom = 100;
    desc_.view.backgroundColour = 'W';
    desc_.view.headerColour = 'D';
    desc_.view.highlightColour = 'Y';
    desc_.view.textFidelity = 'L';
    desc_.view.overstrike = 'S';
    desc_.view.fieldOrderCount = -1;
    const std::string file = dir_.write("doc.dat", data).string();
    path_.assign(file.begin(), file.end());
    path_.resize(kGuiDocPathSize, '\0');
    view_.document = &desc_;
    view_.dataPath = path_.data();
  }
  QvrOpenDoc& desc() { return desc_; }
  GuiDocView* view() { return &view_; }
  LineView& data() { return *static_cast<LineView*>(view_.engineHandle); }
  const TempDir& dir() const { return dir_; }
  void setFields(std::vector<QvrDocFieldLayout> fields) {
    fields_ = std::move(fields);
    desc_.fieldLayoutCount = static_cast<int32_t>(fields_.size());
    desc_.fieldLayouts = fields_.data();
  }
  bool open(const Engine& e, int width = 640, int height = 480) {
    return e->Open(&view_, width, height) != nullptr;
  }
  void close(const Engine& e) {
    if (view_.engineHandle != nullptr) e->Close(&view_);
  }

 private:
  TempDir dir_;
  QvrOpenDoc desc_;
  GuiDocView view_{};
  std::vector<char> path_;
  std::vector<QvrDocFieldLayout> fields_;
};

QvrDocFieldLayout field(int start, int end) {
  QvrDocFieldLayout f{};
  f.startColumn = start;
  f.endColumn = end;
  return f;
}

// Pages of ANSI records: each page starts with a '1' record.
std::string pages(const std::vector<std::vector<std::string>>& texts) {
  std::string data;
  for (const auto& page : texts) {
    bool first = true;
    for (const auto& line : page) {
      data += (first ? "1" : " ") + line + "\r\n";
      first = false;
    }
  }
  return data;
}

std::vector<std::string> numbered(int count, const std::string& prefix = "LINE ") {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

gdi::Bitmap paint(const Engine& e, Doc& doc) {
  const LineView& v = doc.data();
  gdi::Bitmap bitmap(v.clientW, v.clientH);
  gdi::MemoryContext mc(bitmap);
  e->Paint(doc.view(), &mc.dc());
  // The caller's surface comes back as it was given.
  EXPECT_EQ(mc.dc().mapMode(), gdi::MapMode::Text);
  return bitmap;
}

class LineEngineTest : public ::testing::Test {
 protected:
  // Each test starts as the end-user client without a stored font.
  LineEngineTest() {
    GuiEnv().kind = 'C';
    for (const char* kind : {"Client", "Admin"})
      Registry(Hive::User)
          .deleteValue(GuiSettingsKey({kind, "Preferences"}), "LINEDATA_LOGFONT");
  }
  ui::ScriptedAnswers answers_;
  // Put in place for the test and taken away after it.
  engine_pictures::PictureClipboard clipboard_;
};

// One header line and data lines with four fields (widths 5, 3, 10, 10); the
// first two fields locked, the header row locked.
void lockedView(Doc& doc) {
  QvrOpenDoc& d = doc.desc();
  doc.setFields({field(2, 6), field(7, 9), field(10, 19), field(20, 29)});
  d.valueRow = 2;
  d.valueColumn = 2;
  std::strcpy(d.valueText, "AAAAA");
  d.pageHeaderRows = 1;
  d.view.lockHeader = 1;
  d.view.lockedFields = 2;
  d.view.fieldOrderCount = 4;
  for (int i = 0; i < 4; ++i) d.view.fieldOrder[i] = i + 1;
}

TEST_F(LineEngineTest, GreenBarFollowsTheDocumentLinesAsItScrolls) {
  Engine e;
  ASSERT_NE(e.get(), nullptr);
  Doc doc(pages({numbered(40)}));
  doc.desc().view.backgroundColour = 'X';
  ASSERT_TRUE(doc.open(e, 300, 200));
  const LineView& v = doc.data();
  const GuiRgb g = GuiGlobals().greenBar;
  const gdi::Colour bar = gdi::rgb(g.red, g.green, g.blue), white = gdi::rgb(255, 255, 255);
  const int x = 290;  // right of every text
  auto rowColour = [&](const gdi::Bitmap& b, int row) { return b.pixel(x, row * v.lineH + v.lineH / 2); };

  gdi::Bitmap top = paint(e, doc);
  EXPECT_EQ(rowColour(top, 0), bar);
  EXPECT_EQ(rowColour(top, 3), white);
  ASSERT_EQ(e->ScrollVert(doc.view(), DocScroll::LineForward, 0), lineengine::percentOf(1, v.vMax));
  // Row 0 now shows document line 1 (banded), row 2 line 3 (not).
  gdi::Bitmap down = paint(e, doc);
  EXPECT_EQ(rowColour(down, 0), bar);
  EXPECT_EQ(rowColour(down, 1), bar);
  EXPECT_EQ(rowColour(down, 2), white);
  e->ScrollVert(doc.view(), lineengine::kScrollBy, 2);
  EXPECT_EQ(rowColour(paint(e, doc), 0), white);
  doc.close(e);
}

TEST_F(LineEngineTest, ColourLettersGiveTheirValues) {
  const struct {
    char letter;
    gdi::Colour value;
  } cases[] = {{'0', 12632256}, {'B', 0}, {'G', 65280}, {'L', 16711680}, {'R', 255}, {'Y', 65535},
               {'W', 16777215}, {'Q', 16777215}};
  for (const auto& c : cases) EXPECT_EQ(lineengine::letterColour(c.letter), c.value) << c.letter;

  Engine e;
  Doc doc(pages({{"A"}}));
  ASSERT_TRUE(doc.open(e, 200, 100));
  e->SetBackgroundColor(doc.view(), 'L');
  EXPECT_EQ(paint(e, doc).pixel(150, 50), gdi::rgb(0, 0, 255));
  // A header letter of the table paints the locked rows only; 'D' follows the background.
  e->SetHeaderColor(doc.view(), 'D');
  e->SetBackgroundColor(doc.view(), 'R');
  EXPECT_EQ(doc.data().hd, gdi::rgb(255, 0, 0));
  doc.close(e);

  Doc header("1HEADER LINE OF THE PAGE\r\n AAAAABBBCCCCCCCCCCDDDDDDDDDD\r\n aaaaabbbcc\r\n");
  lockedView(header);
  header.desc().view.headerColour = 'G';
  ASSERT_TRUE(header.open(e, 400, 100));
  const int lineH = header.data().lineH;
  gdi::Bitmap b = paint(e, header);
  EXPECT_EQ(b.pixel(390, lineH / 2), gdi::rgb(0, 255, 0));
  EXPECT_EQ(b.pixel(390, lineH + lineH / 2), gdi::rgb(255, 255, 255));
  header.close(e);
}

TEST_F(LineEngineTest, TwoWindowsOfOneDocumentReadTheirOwnFile) {
  Engine e;
  Doc doc(pages({{"PAGE ONE"}, {"PAGE TWO"}}));
  ASSERT_TRUE(doc.open(e));
  GuiDocView second = *doc.view();
  second.engineHandle = nullptr;
  ASSERT_NE(e->Open(&second, 640, 480), nullptr);
  doc.close(e);
  e->GoToPage(&second, 2);
  const std::string out = (doc.dir() / "second.txt").string();
  EXPECT_TRUE(e->ExtractPages(&second, 'C', nullptr, 0, out.c_str()));
  EXPECT_EQ(TempDir::read(out), "PAGE TWO\n");
  e->Close(&second);
}

TEST_F(LineEngineTest, ScrollingCrossesPagesAndStopsAtTheEnds) {
  Engine e;
  Doc doc(pages({numbered(30), numbered(30), numbered(30)}));
  ASSERT_TRUE(doc.open(e, 300, 160));
  GuiDocView* d = doc.view();
  LineView& v = doc.data();
  ASSERT_GT(v.vMax, 0);
  EXPECT_EQ(e->GetPageCount(d), 3);
  EXPECT_EQ(e->ScrollVert(d, DocScroll::LineBack, 0), -1);
  EXPECT_TRUE(e->IsFirstPage(d));

  // Line down at the bottom of a page shows the next page from its top.
  e->ScrollVert(d, lineengine::kScrollBy, v.vMax);
  EXPECT_EQ(e->ScrollVert(d, DocScroll::LineForward, 0), 0);
  EXPECT_EQ(e->GetCurrentPage(d), 2);
  EXPECT_EQ(v.vPos, 0);
  // Line up at the top goes back to the previous page's bottom.
  e->ScrollVert(d, DocScroll::LineBack, 0);
  EXPECT_EQ(e->GetCurrentPage(d), 1);
  EXPECT_EQ(v.vPos, v.vMax);

  // Thumb at 100 is the last page's bottom, and nothing moves further.
  EXPECT_EQ(e->ScrollVert(d, DocScroll::ToPercent, 100), 100);
  EXPECT_EQ(e->GetCurrentPage(d), 3);
  EXPECT_TRUE(e->IsLastPage(d));
  EXPECT_EQ(e->ScrollVert(d, DocScroll::LineForward, 0), -1);
  EXPECT_EQ(e->ScrollVert(d, DocScroll::PageForward, 0), -1);
  EXPECT_EQ(e->ScrollVert(d, 99, 0), -1);

  // GoToPage clamps and starts at the top.
  e->GoToPage(d, 0);
  EXPECT_EQ(e->GetCurrentPage(d), 1);
  e->GoToPage(d, 9);
  EXPECT_EQ(e->GetCurrentPage(d), 3);
  EXPECT_EQ(v.vPos, 0);
  doc.close(e);
}

TEST_F(LineEngineTest, ZoomToSelectionIsRefusedUnderLockedRowsAndFitsOtherwise) {
  Engine e;
  Doc locked("1HEADER LINE OF THE PAGE\r\n AAAAABBBCCCCCCCCCCDDDDDDDDDD\r\n aaaaabbbcc\r\n");
  lockedView(locked);
  ASSERT_TRUE(locked.open(e, 400, 300));
  int32_t h = 5, vp = 5, zoom = 5;
  EXPECT_FALSE(e->ZoomToRect(locked.view(), &h, &vp, &zoom));
  EXPECT_EQ(h, -1);
  locked.close(e);

  Doc plain(pages({numbered(20, "SOME WORDS ON LINE ")}));
  ASSERT_TRUE(plain.open(e, 400, 300));
  LineView& v = plain.data();
  // A rubber band over 4 columns of lines 2 to 3.
  ASSERT_TRUE(e->MouseDown(plain.view(), 0, 1 * v.cellW + 1, 2 * v.lineH + 1));
  e->MouseMove(plain.view(), 0, 20 * v.cellW + 1, 3 * v.lineH + 1);
  e->MouseUp(plain.view(), 0, 20 * v.cellW + 1, 3 * v.lineH + 1);
  ASSERT_TRUE(e->HasSelection(plain.view()));
  EXPECT_EQ(v.selCol, 1);
  EXPECT_EQ(v.selWidth, 20);
  EXPECT_EQ(v.selLine, 2);
  EXPECT_EQ(v.selLines, 2);
  ASSERT_TRUE(e->ZoomToRect(plain.view(), &h, &vp, &zoom));
  EXPECT_EQ(zoom, static_cast<int>(std::lround(400.0 * 100 / (20 * v.cellW))));
  EXPECT_EQ(v.zoom, zoom);
  // One column needs more than the largest zoom: refused with 0.
  v.selWidth = 1;
  EXPECT_FALSE(e->ZoomToRect(plain.view(), &h, &vp, &zoom));
  EXPECT_EQ(h, 0);
  plain.close(e);
}

TEST_F(LineEngineTest, TextExtractPutsFormFeedsBeforeEveryPageOfAllAndRanges) {
  Engine e;
  // The ' ' record without text is an empty line.
  Doc doc("1PAGE ONE\r\n \r\n1PAGE TWO\r\n1PAGE THREE\r\n");
  ASSERT_TRUE(doc.open(e));
  auto extract = [&](char kind, const PrintPageRange* ranges, int native) {
    const std::string out = (doc.dir() / (std::string(1, kind) + std::to_string(native) + ".txt")).string();
    EXPECT_TRUE(e->ExtractPages(doc.view(), kind, ranges, native, out.c_str()));
    return TempDir::read(out);
  };
  EXPECT_EQ(extract('A', nullptr, 0), "\fPAGE ONE\n \n\fPAGE TWO\n\fPAGE THREE\n");
  EXPECT_EQ(extract('C', nullptr, 0), "PAGE ONE\n \n");
  PrintPageRange second{3, 3, nullptr, nullptr}, skipped{2, 1, nullptr, nullptr};
  PrintPageRange first{2, 3, nullptr, &skipped};
  skipped.previous = &first;
  skipped.next = &second;
  second.previous = &skipped;
  EXPECT_EQ(extract('S', &first, 0), "\fPAGE TWO\n\fPAGE THREE\n\fPAGE THREE\n");
  // Native pages are the stored bytes from one page start to the next.
  EXPECT_EQ(extract('A', nullptr, 1), "1PAGE ONE\r\n \r\n1PAGE TWO\r\n1PAGE THREE\r\n");
  EXPECT_FALSE(e->ExtractPages(doc.view(), 'A', nullptr, 0, (doc.dir() / "no/such/folder").c_str()));
  doc.close(e);
}

TEST_F(LineEngineTest, FoundLineIsWrittenForTheListing) {
  Engine e;
  std::vector<std::string> lines = numbered(60, "ROW ");
  lines[11] = "text 100%s done";
  Doc doc(pages({lines}));
  ASSERT_TRUE(doc.open(e));
  GuiDocView* d = doc.view();
  ASSERT_TRUE(e->FindText(d, "100%s", -1, 0, 1, 1, 0));
  EXPECT_TRUE(e->HasHighlight(d));
  // The view made "  7, %*d --> %s" for page 7 of 150; the text is copied as it is.
  const std::string path = (doc.dir() / "listing.txt").string();
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  int32_t line = 0;
  EXPECT_TRUE(LineEngine_WriteFoundLine(d, f, "  7, %*d --> %s", &line));
  std::fclose(f);
  EXPECT_EQ(line, 12);
  EXPECT_EQ(TempDir::read(path), "  7, 12 --> text 100%s done\n");
  // Again from the found line goes on to the next, backward from line 0 finds nothing.
  EXPECT_FALSE(e->FindText(d, "100%s", -1, 0, 1, 1, 1));
  e->ClearHighlight(d);
  EXPECT_FALSE(e->HasHighlight(d));
  ASSERT_TRUE(e->FindText(d, "ROW 0", -1, 1, 1, 1, 0));
  EXPECT_FALSE(e->FindText(d, "ROW", -1, 1, 1, 0, 1));
  doc.close(e);
}

TEST_F(LineEngineTest, WordModeCopyGrowsPastTheBlockAndBlockModeCopiesExactColumns) {
  Engine e;
  const std::string word(60, 'W');
  Doc doc(pages({{"AB " + word + "   CD", "XY " + word}}));
  ASSERT_TRUE(doc.open(e, 800, 200));
  LineView& v = doc.data();
  GuiDocView* d = doc.view();
  auto drag = [&](int fromCol, int fromLine, int toCol, int toLine) {
    ASSERT_TRUE(e->MouseDown(d, 0, fromCol * v.cellW + 1, fromLine * v.lineH + 1));
    e->MouseMove(d, 0, toCol * v.cellW + 1, toLine * v.lineH + 1);
    e->MouseUp(d, 0, toCol * v.cellW + 1, toLine * v.lineH + 1);
  };
  // Mode 1: one column inside the long word of both lines widens to the words.
  v.selMode = 1;
  drag(10, 0, 11, 1);
  ASSERT_TRUE(e->HasSelection(d));
  e->CopyText(d);
  EXPECT_EQ(clipboard_.text().value_or(""), word + "\r\n" + word);
  // Mode 0: the exact columns of the rubber band.
  v.selMode = 0;
  drag(0, 0, 4, 1);
  e->CopyText(d);
  EXPECT_EQ(clipboard_.text().value_or(""), "AB WW\r\nXY WW");
  doc.close(e);
}

// The embedding program's kind, where set, picks the word-by-word block
// (text) or the exact block (area) over the client's setting; a selection of
// the other kind then counts as none and the next paint drops it.
TEST_F(LineEngineTest, TheSelectionKindPicksWordOrExactBlocksOverThePreference) {
  const std::string word(60, 'W');
  const std::string words = word + "\r\n" + word, columns = "WW\r\nWW";
  const struct {
    const char* preference;
    int32_t kind;
    const std::string& copied;
  } cases[] = {{"0", kDocSelectionKindUnset, columns},
               {"1", kDocSelectionKindUnset, words},
               {"1", 1, columns},
               {"0", 0, words},
               {"2", 0, words}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("preference ") + c.preference + ", kind " + std::to_string(c.kind));
    GuiWriteProfileEntry("Preferences", "SELECTION_MODE", c.preference, false);
    SelectionKindScope kind(c.kind);
    Engine e;
    Doc doc(pages({{"AB " + word + "   CD", "XY " + word}}));
    ASSERT_TRUE(doc.open(e, 800, 200));
    LineView& v = doc.data();
    GuiDocView* d = doc.view();
    e->SetOverstrike(d, 'S');  // takes the setting, as the options do
    ASSERT_TRUE(e->MouseDown(d, 0, 10 * v.cellW + 1, 1));
    e->MouseMove(d, 0, 11 * v.cellW + 1, v.lineH + 1);
    e->MouseUp(d, 0, 11 * v.cellW + 1, v.lineH + 1);
    ASSERT_TRUE(e->HasSelection(d));
    e->CopyText(d);
    EXPECT_EQ(clipboard_.text().value_or(""), c.copied);

    DocEngine_SetSelectionKind(c.copied == words ? 1 : 0);
    EXPECT_FALSE(e->HasSelection(d)) << "a selection of the kind no longer asked";
    paint(e, doc);
    DocEngine_SetSelectionKind(c.kind);
    EXPECT_FALSE(e->HasSelection(d)) << "dropped by the paint";
    doc.close(e);
  }
  GuiWriteProfileEntry("Preferences", "SELECTION_MODE", "0", false);
}

TEST_F(LineEngineTest, UnderTheAreaKindAPageChangeDropsTheSelectionAndUnderTheTextKindKeepsIt) {
  GuiWriteProfileEntry("Preferences", "SELECTION_MODE", "0", false);
  for (const int32_t kind : {1, 0}) {
    SCOPED_TRACE(kind);
    SelectionKindScope scope(kind);
    Engine e;
    Doc doc(pages({numbered(5), numbered(5, "NEXT ")}));
    ASSERT_TRUE(doc.open(e, 400, 200));
    LineView& v = doc.data();
    GuiDocView* d = doc.view();
    ASSERT_TRUE(e->MouseDown(d, 0, 1, 1));
    e->MouseMove(d, 0, 4 * v.cellW + 1, v.lineH + 1);
    e->MouseUp(d, 0, 4 * v.cellW + 1, v.lineH + 1);
    ASSERT_TRUE(e->HasSelection(d));
    e->GoToPage(d, 2);
    EXPECT_EQ(e->HasSelection(d), kind == 1 ? 0 : 1);
    doc.close(e);
  }
}

TEST_F(LineEngineTest, AnAreaUnderTheAreaKindIsCopiedAsThePictureThePaintShows) {
  GuiWriteProfileEntry("Preferences", "SELECTION_MODE", "1", false);  // the kind rules over it
  SelectionKindScope kind(1);
  Engine e;
  Doc doc(pages({{"HELLO WORLD MMMM", "  SECOND LINE HH", "THIRD"}}));
  ASSERT_TRUE(doc.open(e, 640, 200));
  LineView& v = doc.data();
  GuiDocView* d = doc.view();
  e->SetOverstrike(d, 'S');
  const gdi::Bitmap shown = paint(e, doc);
  // Columns 2 to 13 of the first two lines.
  ASSERT_TRUE(e->MouseDown(d, 0, 2 * v.cellW + 1, 1));
  e->MouseMove(d, 0, 13 * v.cellW + 1, v.lineH + 1);
  e->MouseUp(d, 0, 13 * v.cellW + 1, v.lineH + 1);
  ASSERT_TRUE(e->HasSelection(d));
  ASSERT_EQ(v.selMode, 0);
  e->CopyBitmap(d);
  GuiWriteProfileEntry("Preferences", "SELECTION_MODE", "0", false);
  ASSERT_TRUE(clipboard_.bitmap().has_value());
  const wxImage copied = *clipboard_.bitmap();
  EXPECT_EQ(copied.GetHeight(), 2 * v.lineH);
  EXPECT_NEAR(copied.GetWidth(), 12 * v.cellW, 1);

  const engine_pictures::PictureMatch m = engine_pictures::comparePictures(shown, 2 * v.cellW, 0, copied);
  ASSERT_GT(m.dark, 50) << "the cells hold glyphs";
  EXPECT_GE(m.matched * 100, m.dark * 95) << "the glyphs lie where the paint shows them";
  EXPECT_LE(m.copiedDark, m.dark * 6 / 5) << "and nothing more is dark";
  EXPECT_FALSE(m.cornerDark) << "the background at the corner";
  doc.close(e);
}

TEST_F(LineEngineTest, ViewWiderThanAThousandColumnsIsDrawnAndCopied) {
  Engine e;
  // 30 fields of 50 columns over a 500-byte record: 1,500 display columns.
  std::string record;
  for (int i = 0; i < 500; ++i) record.push_back(static_cast<char>('A' + i / 50));
  Doc doc(" " + record + "\r\n " + record + "\r\n");
  std::vector<QvrDocFieldLayout> fields;
  for (int k = 0; k < 30; ++k) fields.push_back(field(2 + (k % 10) * 50, 51 + (k % 10) * 50));
  doc.setFields(fields);
  QvrOpenDoc& d = doc.desc();
  d.valueRow = 1;
  d.valueColumn = 2;
  std::strcpy(d.valueText, "A");
  d.view.fieldOrderCount = 30;
  for (int k = 0; k < 30; ++k) d.view.fieldOrder[k] = k + 1;
  ASSERT_TRUE(doc.open(e, 400, 200));
  LineView& v = doc.data();
  EXPECT_EQ(v.line->displayWidth, 1500);
  for (char fidelity : {'L', 'C', 'W'}) {
    e->SetTextFidelity(doc.view(), fidelity);
    e->ScrollHorz(doc.view(), DocScroll::Last, 0);
    paint(e, doc);
  }
  // Columns 1,450 to 1,459 lie in field 30, which shows record columns 450 to 499.
  v.selCol = 1450;
  v.selWidth = 10;
  v.selLine = 0;
  v.selLines = 2;
  EXPECT_EQ(LineEngine_SelectedText(doc.view()), "JJJJJJJJJJ\r\nJJJJJJJJJJ");
  doc.close(e);
}

TEST_F(LineEngineTest, OpenFailuresShowTheirMessage) {
  AdminKind admin;
  Engine e;
  Doc empty("");
  EXPECT_FALSE(empty.open(e));
  Doc missing("1X\r\n");
  std::remove(missing.view()->dataPath);
  EXPECT_FALSE(missing.open(e));
  // The code page has no map file: said once, and the open goes on.
  EXPECT_EQ(askedIds(answers_), (std::vector<int>{10085, 10063, 10031}));
}

TEST_F(LineEngineTest, NoInstalledFaceTakesTheThirdAndSaysSoOnce) {
  AdminKind admin;
  GuiClientGlobals& g = GuiGlobals();
  const std::string keep[3] = {g.lineDataFaces[0], g.lineDataFaces[1], g.lineDataFaces[2]};
  g.lineDataFaces[0] = "No Such Face One";
  g.lineDataFaces[1] = "No Such Face Two";
  g.lineDataFaces[2] = "Fixedsys";
  {
    Engine e;
    ASSERT_NE(e.get(), nullptr);
    EXPECT_STREQ(LineEngine_StoredFont().faceName, "Fixedsys");
    EXPECT_EQ(askedIds(answers_), std::vector<int>{10068});
  }
  for (int i = 0; i < 3; ++i) g.lineDataFaces[i] = keep[i];
}

TEST_F(LineEngineTest, StoredFontSurvivesReleaseAsSixtyBytes) {
  LineLogFont chosen{};
  {
    Engine e;
    Doc doc(pages({{"A"}}));
    ASSERT_TRUE(doc.open(e));
    LineEngine_GetFont(doc.view(), &chosen);
    EXPECT_EQ(chosen.height, -13);
    EXPECT_EQ(chosen.weight, 700);
    chosen.height = -20;
    const int before = doc.data().lineH;
    LineEngine_ChooseFont(doc.view(), chosen, false);
    EXPECT_GT(doc.data().lineH, before);
    doc.close(e);
  }
  Engine again;
  EXPECT_EQ(LineEngine_StoredFont().height, -20);
}

TEST_F(LineEngineTest, AutomaticOrientationFollowsThePrintedShapeOfThePage) {
  Engine e;
  struct Case {
    const char* what;
    int columns, lines;
    int32_t landscape;
  } cases[] = {
      {"a short invoice", 40, 8, 0},
      {"a full form of 80 columns", 80, 66, 0},
      {"a wide report", 132, 60, 1},
      {"110 columns fill a standard form exactly", 110, 20, 0},
      {"111 columns do not", 111, 20, 1},
      {"a long form of 132 columns", 132, 90, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = numbered(c.lines);
    lines.front() = std::string(static_cast<size_t>(c.columns), 'W');
    Doc doc(pages({lines}));
    ASSERT_TRUE(doc.open(e)) << c.what;
    EXPECT_EQ(e->IsLandscape(doc.view()), c.landscape) << c.what;
    doc.close(e);
  }
}

TEST_F(LineEngineTest, PrintedPagesCarryTheirText) {
  Engine e;
  Doc doc(pages({{"FIRST PRINTED PAGE"}, {"SECOND PRINTED PAGE"}}));
  ASSERT_TRUE(doc.open(e));
  const std::string pdf = (doc.dir() / "out.pdf").string();
  auto surface = gdi::PageSurface::toFile(gdi::PageFormat::Pdf, pdf, {850, 1100}, {100, 100});
  ASSERT_NE(surface, nullptr);
  struct Pages {
    gdi::PageSurface* surface;
    int ended = 0;
  } state{surface.get()};
  LineEngine_SetPageHook(
      [](gdi::DeviceContext* dc, bool start, void* c) -> gdi::DeviceContext* {
        auto* s = static_cast<Pages*>(c);
        if (start || ++s->ended >= 2) return dc;
        s->surface->nextPage();
        return &s->surface->page();
      },
      &state);
  EXPECT_TRUE(e->PrintPage(doc.view(), &surface->page(), nullptr, 'A', nullptr, 0.5, 0.5, 0.5, 0.5));
  LineEngine_SetPageHook(nullptr, nullptr);
  ASSERT_TRUE(surface->finish());
  const os::ProgramOutput printed = os::runProgramForOutput({"pdftotext", "-layout", pdf, "-"});
  ASSERT_EQ(printed.status, 0);
  const std::string& got = printed.output;
  EXPECT_NE(got.find("FIRST PRINTED PAGE"), std::string::npos);
  EXPECT_NE(got.find("\fSECOND PRINTED PAGE"), std::string::npos);
  doc.close(e);
}

TEST_F(LineEngineTest, SelectionModesPickWordsRecordsAndListingLines) {
  Engine e;
  // The '0' record makes a spacing line and its text line.
  Doc doc("1HEAD LINE\r\n0ALPHA BETA GAMMA\r\n END\r\n");
  ASSERT_TRUE(doc.open(e, 400, 200));
  LineView& v = doc.data();
  GuiDocView* d = doc.view();
  auto click = [&](int col, int line) {
    const int x = col * v.cellW + 1, y = line * v.lineH + 1;
    const int captured = e->MouseDown(d, 0, x, y);
    e->MouseUp(d, 0, x, y);
    return captured;
  };
  // Mode 2: a click selects the word under the pointer; a line without text selects nothing.
  v.selMode = 2;
  ASSERT_TRUE(click(8, 2));
  EXPECT_EQ(LineEngine_SelectedText(d), "BETA");
  EXPECT_FALSE(click(1, 1));
  EXPECT_FALSE(e->HasSelection(d));
  // Mode 3: every line the pressed record produced, the spacing line included.
  v.selMode = 3;
  ASSERT_TRUE(click(3, 2));
  EXPECT_EQ(v.selLine, 1);
  EXPECT_EQ(v.selLines, 2);
  // Overstrike 'F' selects blocks whatever the setting says.
  GuiWriteProfileEntry("Preferences", "SELECTION_MODE", "1", false);
  e->SetOverstrike(d, 'S');
  EXPECT_EQ(v.selMode, 1);
  e->SetOverstrike(d, 'F');
  EXPECT_EQ(v.selMode, 0);
  doc.close(e);

  // A find-all listing: a double click marks the line and answers it.
  Doc listing("  1, 2 --> ALPHA\n  3, 4 --> BETA\n");
  listing.view()->listing = 1;
  ASSERT_TRUE(listing.open(e, 400, 200));
  int32_t line = -1;
  LineView& l = listing.data();
  EXPECT_EQ(e->MouseDoubleClick(listing.view(), 0, 2, l.lineH + 1, &line), DocDoubleClick::ListingLine);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(l.markedLine, 1);
  // The listed document's options are its own.
  EXPECT_EQ(listing.desc().carriageControl, 'A');
  listing.close(e);
}

TEST_F(LineEngineTest, BoundToItsLetterAndFitsTheWidthForThumbnails) {
  ASSERT_TRUE(LineEngine_Bind());
  ASSERT_TRUE(GuiGetDocumentEngine(kViewerLine, false));
  DocEngineTable* e = GuiDocumentEngineTable(kViewerLine);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->PrintViaReader, nullptr);
  EXPECT_EQ(e->GetCopyGroupCount(nullptr), 0);
  Doc doc(pages({{std::string(80, 'X')}}));
  const DocEngineFeatures* f = e->Open(doc.view(), 200, 150);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->minZoom, 10);
  EXPECT_EQ(f->maxZoom, 1000);
  EXPECT_EQ(f->textFidelity, 1);
  const int zoom = LineEngine_FitWidth(doc.view());
  const LineView& v = doc.data();
  EXPECT_EQ(zoom, static_cast<int>(std::lround(200.0 * 100 / v.docWidth)));
  EXPECT_EQ(v.zoom, zoom);
  EXPECT_EQ(v.hMax, 0);
  e->Close(doc.view());
  GuiReleaseDocumentEngines();
}

TEST_F(LineEngineTest, CodePageMapFileWithBadLinesStillTranslates) {
  TempDir install;
  // Comments, a line of junk, an overlong line and one good mapping (C1 -> 'A').
  install.write("font/maps/500.map", "; EBCDIC 500\nzz\n" + std::string(300, '7') + "\nX C1 X 41 LETTER A\n");
  const char* bin = std::getenv("OSTRELL_INSTALL_DIR");
  const std::string keepBin = bin != nullptr ? bin : "";
  setenv("OSTRELL_INSTALL_DIR", install.str().c_str(), 1);
  {
    Engine e;
    Doc doc("\xC1\xC1\xC2\xC1");
    doc.desc().carriageControl = 'N';
    doc.desc().recordFormat = 'F';
    doc.desc().recordLength = 4;
    doc.desc().codePage = 500;
    ASSERT_TRUE(doc.open(e));
    const std::string out = (doc.dir() / "page.txt").string();
    EXPECT_TRUE(e->ExtractPages(doc.view(), 'C', nullptr, 0, out.c_str()));
    // Bytes no line maps become blanks.
    EXPECT_EQ(TempDir::read(out), "AA A\n");
    doc.close(e);
  }
  setenv("OSTRELL_INSTALL_DIR", keepBin.c_str(), 1);
  EXPECT_TRUE(answers_.asked().empty());
}

// --- the double-byte libraries

using DbcsFn = decltype(&DbcsEAConvert);

TEST(LineDbcsLibraries, TablesStartWithTheDoubleByteBlank) {
  const struct {
    const char* name;
    uint16_t blank;
  } cases[] = {{"KVXJPN.DLL", 0x8140}, {"KVXCHS.DLL", 0xA1A1}, {"KVXCHT.DLL", 0xA140}, {"KVXKOR.DLL", 0xA1A1}};
  for (const auto& c : cases) {
    std::optional<os::Library> lib = os::Library::load(c.name);
    ASSERT_TRUE(lib) << c.name;
    auto convert = reinterpret_cast<DbcsFn>(lib->entry("DbcsEAConvert"));
    ASSERT_NE(convert, nullptr);
    const uint16_t* table = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(convert(0, &table, &count, 943, 0), 0);
    ASSERT_GT(count, 0x3000);
    EXPECT_EQ(table[0], c.blank) << c.name;
    EXPECT_NE(convert(1, &table, &count, 943, 0), 0);
  }
}

TEST_F(LineEngineTest, JapaneseClientWithoutItsLibraryCannotShowLineData) {
  AdminKind admin;
  TempDir empty;
  const std::string keepCode = GuiEnv().languageCode;
  const char* bin = std::getenv("OSTRELL_INSTALL_DIR");
  const std::string keepBin = bin != nullptr ? bin : "";
  GuiEnv().languageCode = "jpn";
  setenv("OSTRELL_INSTALL_DIR", empty.str().c_str(), 1);
  EXPECT_EQ(LineEngine_Create(), nullptr);
  EXPECT_EQ(askedIds(answers_), std::vector<int>{10043});
  // With the library the double-byte text of a mixed document is shown.
  setenv("OSTRELL_INSTALL_DIR", keepBin.c_str(), 1);
  {
    Engine e;
    ASSERT_NE(e.get(), nullptr);
    Doc doc(std::string("\xC1\x0E\x40\x40\x41\x41\x0F\xC2", 8));
    doc.desc().carriageControl = 'N';
    doc.desc().recordFormat = 'F';
    doc.desc().recordLength = 8;
    doc.desc().codePage = 939;
    doc.desc().shiftMode = '2';
    ASSERT_TRUE(doc.open(e));
    doc.data().selCol = 0;
    doc.data().selWidth = 10;
    doc.data().selLines = 1;
    EXPECT_EQ(LineEngine_SelectedText(doc.view()), "A\u3000\u03B1B");
    doc.close(e);
  }
  GuiEnv().languageCode = keepCode;
}

// Columns are cells on the screen: a block that cuts through the bytes of a
// character copies the character whole, never a piece of it.
TEST_F(LineEngineTest, CopiesCutByColumnsTakeWholeCharacters) {
  Engine e;
  struct Case {
    const char* name;
    uint32_t codePage;
    std::string record;
    int fromCol, toCol;
    int mode;
    std::string copied;
  };
  const Case cases[] = {
      {"UTF-8 text, block over the accent", 1208, "Zo\xC3\xAB and Bj\xC3\xB6rk", 2, 2, 0, "\xC3\xAB"},
      {"UTF-8 text, word mode", 1208, "caf\xC3\xA9 cr\xC3\xA8me", 6, 6, 1, "cr\xC3\xA8me"},
      {"double-width characters", 1208, "AB\xE6\x97\xA5\xE6\x9C\xAC" "CD", 3, 3, 0, "\xE6\x97\xA5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc doc(pages({{c.record}}));
    doc.desc().codePage = c.codePage;
    ASSERT_TRUE(doc.open(e, 800, 200));
    LineView& v = doc.data();
    GuiDocView* d = doc.view();
    v.selMode = c.mode;
    const int y = 1;
    ASSERT_TRUE(e->MouseDown(d, 0, c.fromCol * v.cellW + 1, y));
    e->MouseMove(d, 0, c.toCol * v.cellW + v.cellW - 1, y + 3);
    e->MouseUp(d, 0, c.toCol * v.cellW + v.cellW - 1, y + 3);
    ASSERT_TRUE(e->HasSelection(d));
    e->CopyText(d);
    EXPECT_EQ(clipboard_.text().value_or(""), c.copied);
    doc.close(e);
  }
}

// Lines shown to a right-to-left language are drawn cell by cell from the
// left, so their right-to-left runs are turned into display order first.
TEST(LineBidi, RightToLeftRunsAreTurnedAndTheRestStays) {
  struct Case {
    std::string logical, visual;
  };
  // alef bet gimel (U+05D0..U+05D2)
  const std::string alef = "\xD7\x90", bet = "\xD7\x91", gimel = "\xD7\x92";
  for (const Case& c : {Case{"ACCOUNT 1234", "ACCOUNT 1234"},
                        Case{alef + bet + gimel, gimel + bet + alef},
                        Case{"NAME " + alef + bet + " " + gimel + " END", "NAME " + gimel + " " + bet + alef + " END"},
                        Case{alef + " 12 " + bet, bet + " 12 " + alef},
                        Case{"caf\xC3\xA9", "caf\xC3\xA9"}}) {
    std::string text = c.logical;
    ostrell::lineengine::reorderRightToLeft(text.data(), c.logical.c_str());
    EXPECT_EQ(text, c.visual) << c.logical;
  }
  // Bytes that are not UTF-8 are left alone.
  std::string bad = "\xE0\xE1\xE2";
  ostrell::lineengine::reorderRightToLeft(bad.data(), bad.c_str());
  EXPECT_EQ(bad, "\xE0\xE1\xE2");
}

// A paint limited to part of the window draws the same pixels there as a
// paint of the whole window, and nothing elsewhere.
TEST_F(LineEngineTest, APartialRepaintDrawsWhatAFullOneDrawsInItsArea) {
  Engine e;
  Doc doc(pages({numbered(40, "SOME TEXT ON THE LINE NUMBER ")}));
  doc.desc().view.backgroundColour = 'X';
  ASSERT_TRUE(doc.open(e, 320, 240));
  LineView& v = doc.data();
  v.selMode = 0;
  ASSERT_TRUE(e->MouseDown(doc.view(), 0, 3 * v.cellW, 2 * v.lineH));
  e->MouseUp(doc.view(), 0, 9 * v.cellW, 5 * v.lineH);
  ASSERT_TRUE(e->HasSelection(doc.view()));
  const gdi::Bitmap full = paint(e, doc);
  // The area starts and ends inside a row and inside a cell.
  const gdi::Rect area{5 * v.cellW + 3, 3 * v.lineH + 4, 17 * v.cellW + 2, 9 * v.lineH + 5};
  const gdi::Colour grey = gdi::rgb(1, 2, 3);
  gdi::Bitmap part(v.clientW, v.clientH, grey);
  {
    gdi::MemoryContext mc(part);
    mc.dc().setPaintArea(area);
    EXPECT_EQ(mc.dc().toDevice(mc.dc().clipBox()).left, area.left - 1);
    e->Paint(doc.view(), &mc.dc());
  }
  int differing = 0, outside = 0;
  for (int y = 0; y < v.clientH; ++y)
    for (int x = 0; x < v.clientW; ++x) {
      const bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
      if (in && part.pixel(x, y) != full.pixel(x, y)) ++differing;
      if (!in && part.pixel(x, y) != grey) ++outside;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(outside, 0);
  doc.close(e);
}

// The rubber band of mode 0 and the length box of mode 2 are drawn by the
// paint over the page while the mouse drags, and gone after the release.
TEST_F(LineEngineTest, TheRubberBandAndTheLengthBoxShowWhileDragging) {
  Engine e;
  Doc doc(pages({numbered(10, "ALPHA BETA GAMMA DELTA ")}));
  ASSERT_TRUE(doc.open(e, 400, 200));
  LineView& v = doc.data();
  GuiDocView* d = doc.view();
  // Mode 0: the band's dotted edge inverts what is under it; inside it the
  // page shows through.
  v.selMode = 0;
  const gdi::Bitmap before = paint(e, doc);
  const int x0 = 20, y0 = 10, x1 = 150, y1 = 90;
  ASSERT_TRUE(e->MouseDown(d, 0, x0, y0));
  e->MouseMove(d, 0, x1, y1);
  ASSERT_TRUE(v.band.visible());
  const gdi::Bitmap dragging = paint(e, doc);
  int changed = 0, inside = 0;
  for (int x = x0; x <= x1; ++x) changed += dragging.pixel(x, y0) != before.pixel(x, y0);
  for (int y = y0 + 2; y < y1 - 1; ++y)
    for (int x = x0 + 2; x < x1 - 1; ++x) inside += dragging.pixel(x, y) != before.pixel(x, y);
  EXPECT_GT(changed, (x1 - x0) / 3);
  EXPECT_EQ(inside, 0);
  e->MouseUp(d, 0, x1, y1);
  EXPECT_FALSE(v.band.visible());
  EXPECT_TRUE(e->HasSelection(d));
  // Mode 2: while a segment is dragged its length shows in a box beside it.
  v.selMode = 2;
  const int row = 2;
  ASSERT_TRUE(e->MouseDown(d, 0, 1, row * v.lineH + 2));
  e->MouseMove(d, 0, 4 * v.cellW + 1, row * v.lineH + 2);
  EXPECT_EQ(v.lengthText, "5");
  const gdi::Bitmap box = paint(e, doc);
  // The box sits a row above, just right of the segment's fifth cell.
  const int bx = 5 * v.cellW + v.cellW / 2, by = (row - 1) * v.lineH;
  EXPECT_EQ(box.pixel(bx, by + v.lineH / 2), gdi::rgb(0, 0, 0));  // its left edge
  EXPECT_EQ(box.pixel(bx + 3 * v.cellW - 2, by + 1), gdi::rgb(255, 255, 225));
  e->MouseUp(d, 0, 4 * v.cellW + 1, row * v.lineH + 2);
  EXPECT_TRUE(v.lengthText.empty());
  const gdi::Bitmap after = paint(e, doc);
  EXPECT_NE(after.pixel(bx + 3 * v.cellW - 2, by + 1), gdi::rgb(255, 255, 225));
  EXPECT_EQ(LineEngine_SelectedText(d), "ALPHA");
  doc.close(e);
}

// A Hebrew or Arabic client sees right-to-left runs in display order; a
// listing and other languages keep the document's order.
TEST_F(LineEngineTest, RightToLeftClientsSeeLinesInDisplayOrder) {
  const std::string alef = "\xD7\x90", bet = "\xD7\x91";
  const std::string keepCode = GuiEnv().languageCode;
  struct Case {
    const char* language;
    bool listing;
    std::string shown;
  };
  for (const Case& c : {Case{"HEB", false, "NAME " + bet + alef}, Case{"ARA", false, "NAME " + bet + alef},
                        Case{"ENU", false, "NAME " + alef + bet}, Case{"HEB", true, "NAME " + alef + bet}}) {
    SCOPED_TRACE(std::string(c.language) + (c.listing ? " listing" : ""));
    GuiEnv().languageCode = c.language;
    Engine e;
    ASSERT_NE(e.get(), nullptr);
    Doc doc(c.listing ? "NAME " + alef + bet + "\n" : pages({{"NAME " + alef + bet}}));
    doc.desc().codePage = 1208;
    doc.view()->listing = c.listing ? 1 : 0;
    ASSERT_TRUE(doc.open(e));
    LineView& v = doc.data();
    v.selMode = 0;
    v.selCol = 0;
    v.selWidth = 7;
    v.selLine = 0;
    v.selLines = 1;
    EXPECT_EQ(LineEngine_SelectedText(doc.view()), c.shown);
    doc.close(e);
  }
  GuiEnv().languageCode = keepCode;
}

// ---- The indexers' additions: record terms, areas, blocks and finds -----------------------

LineAreaRecord indexerArea(int32_t record, int32_t records, int32_t column, int32_t length, char kind = 'B',
                           int32_t fill = 0) {
  LineAreaRecord a{};
  a.record = record;
  a.records = records;
  a.column = column;
  a.length = length;
  a.kind = kind;
  a.fill = fill;
  return a;
}

std::vector<LineAreaRecord> indexerSelections(GuiDocView* d) {
  std::vector<LineAreaRecord> out(8);
  out.resize(static_cast<size_t>(LineEngine_GetSelections(d, out.data(), 8)));
  return out;
}

// The sample window's mode is the process's; each test leaves the view's own.
class IndexerModeReset {
 public:
  ~IndexerModeReset() { ostrell::lineengine::engine().indexerMode = 0; }
};

TEST_F(LineEngineTest, AreasAndBlocksCrossInRecordTerms) {
  IndexerModeReset reset;
  Engine e;
  // ANSI control and a reference byte: the text starts at record column 3;
  // the '0' record makes a spacing line before its text.
  Doc doc("1Afirst line of text\r\n Bsecond\r\n0Cthird\r\n");
  doc.desc().trc = 1;
  ASSERT_TRUE(doc.open(e, 600, 300));
  GuiDocView* d = doc.view();
  LineView& v = doc.data();

  LineEngine_SetSelectionMode(d, 0);
  EXPECT_EQ(v.selMode, 2);
  EXPECT_EQ(LineEngine_GetSelectionKind(), 0);
  const LineAreaRecord two[] = {indexerArea(1, 1, 3, 5), indexerArea(1, 1, 9, 4)};
  ASSERT_TRUE(LineEngine_SetAreas(d, two, 2, nullptr, nullptr));
  std::vector<LineAreaRecord> got = indexerSelections(d);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].record, 1);
  EXPECT_EQ(got[0].column, 3);
  EXPECT_STREQ(got[0].text, "first");
  EXPECT_EQ(got[1].column, 9);
  EXPECT_STREQ(got[1].text, "line");
  EXPECT_EQ(got[1].kind, 'B');

  // Refused in line-areas mode, the old selection kept.
  struct Refused {
    const char* what;
    std::vector<LineAreaRecord> areas;
  };
  const Refused refused[] = {
      {"two records", {indexerArea(1, 1, 3, 2), indexerArea(2, 1, 3, 2)}},
      {"overlapping", {indexerArea(1, 1, 3, 5), indexerArea(1, 1, 6, 2)}},
      {"no length", {indexerArea(1, 1, 3, 0)}},
      {"no record", {indexerArea(0, 1, 3, 2)}},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(LineEngine_SetAreas(d, r.areas.data(), static_cast<int32_t>(r.areas.size()), nullptr, nullptr))
        << r.what;
    EXPECT_EQ(LineEngine_GetSelectionCount(d), 2) << r.what;
  }
  // A record that is not on the page fails after the old selection went.
  const LineAreaRecord missing = indexerArea(9, 1, 3, 2);
  EXPECT_FALSE(LineEngine_SetAreas(d, &missing, 1, nullptr, nullptr));
  EXPECT_EQ(LineEngine_GetSelectionCount(d), 0);

  // Area list: kinds and fills come back; an area of three records is one line high.
  LineEngine_SetSelectionMode(d, 2);
  EXPECT_EQ(LineEngine_GetSelectionKind(), 2);
  const LineAreaRecord list[] = {indexerArea(2, 3, 3, 6, 'R', 1), indexerArea(3, 1, 4, 2, 'G')};
  int32_t hp = -1, vp = -1;
  ASSERT_TRUE(LineEngine_SetAreas(d, list, 2, &hp, &vp));
  EXPECT_EQ(hp, 0);
  EXPECT_EQ(vp, 0);
  ASSERT_EQ(v.segments.size(), 2u);
  EXPECT_EQ(v.segments[0].lineCount, 1);
  EXPECT_EQ(v.segments[1].line, 3);  // after the spacing line
  got = indexerSelections(d);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].record, 2);
  EXPECT_EQ(got[0].kind, 'R');
  EXPECT_EQ(got[0].fill, 1);
  EXPECT_STREQ(got[0].text, "second");
  EXPECT_EQ(got[1].kind, 'G');
  EXPECT_STREQ(got[1].text, "hi");
  // The hit test finds the area under a point, and nothing beside it.
  EXPECT_EQ(LineEngine_AreaAtPoint(d, 1 * v.cellW + 1, 3 * v.lineH + 1), 1);
  EXPECT_EQ(LineEngine_AreaAtPoint(d, 5 * v.cellW + 1, 3 * v.lineH + 1), -1);
  // The areas are drawn in their colours.
  const gdi::Bitmap painted = paint(e, doc);
  int red = 0, green = 0;
  for (int x = 0; x < 8 * v.cellW; ++x) {
    red += painted.pixel(x, 1 * v.lineH + 1) == gdi::rgb(255, 0, 0) ? 1 : 0;
    green += painted.pixel(x, 3 * v.lineH) == gdi::rgb(0, 255, 0) ? 1 : 0;
  }
  EXPECT_GT(red, 4 * v.cellW);   // filled
  EXPECT_EQ(green, 2 * v.cellW);  // its top edge

  // Block mode: whole lines from a record on, read back as a block.
  LineEngine_SetSelectionMode(d, 1);
  EXPECT_EQ(LineEngine_GetSelectionCount(d), 0);
  const LineAreaRecord block = indexerArea(2, 2, 0, 0);
  ASSERT_TRUE(LineEngine_SetAreas(d, &block, 1, nullptr, nullptr));
  EXPECT_EQ(v.selLine, 1);
  EXPECT_EQ(v.selLines, 3);
  got = indexerSelections(d);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record, 2);
  EXPECT_EQ(got[0].column, 0);
  EXPECT_EQ(got[0].length, 0);
  EXPECT_EQ(got[0].kind, 'B');
  EXPECT_STREQ(got[0].text, "");
  EXPECT_EQ(LineEngine_AreaAtPoint(d, 1, 2 * v.lineH + 1), 0);
  // In area-list mode the old block's lines are no area.
  LineEngine_SetSelectionMode(d, 2);
  EXPECT_EQ(LineEngine_AreaAtPoint(d, 1, 2 * v.lineH + 1), -1);

  // Count 0 removes the selection in every mode and is no failure.
  for (int mode : {0, 1, 2}) {
    LineEngine_SetSelectionMode(d, mode);
    const LineAreaRecord one = mode == 1 ? indexerArea(1, 1, 0, 0) : indexerArea(1, 1, 3, 2);
    ASSERT_TRUE(LineEngine_SetAreas(d, &one, 1, nullptr, nullptr)) << mode;
    EXPECT_EQ(LineEngine_GetSelectionCount(d), 1) << mode;
    EXPECT_TRUE(LineEngine_SetAreas(d, nullptr, 0, nullptr, nullptr)) << mode;
    EXPECT_EQ(LineEngine_GetSelectionCount(d), 0) << mode;
  }
  doc.close(e);
}

// EBCDIC records with carriage control: columns count the record's bytes,
// the text is the translated one.
TEST_F(LineEngineTest, EbcdicAreasReadBackTheirTranslatedText) {
  IndexerModeReset reset;
  TempDir install;
  install.write("font/maps/500.map", "X C1 X 41 LETTER A\nX C2 X 42 LETTER B\nX C3 X 43 LETTER C\nX F1 X 31 ONE\n");
  const char* bin = std::getenv("OSTRELL_INSTALL_DIR");
  const std::string keepBin = bin != nullptr ? bin : "";
  setenv("OSTRELL_INSTALL_DIR", install.str().c_str(), 1);
  {
    Engine e;
    Doc doc("\xF1\xC1\xC2\xC3\xF1\xC3\xC2\xC1");
    doc.desc().recordFormat = 'F';
    doc.desc().recordLength = 4;
    doc.desc().codePage = 500;
    ASSERT_TRUE(doc.open(e));
    GuiDocView* d = doc.view();
    LineEngine_SetSelectionMode(d, 0);
    const LineAreaRecord a = indexerArea(1, 1, 2, 2);
    ASSERT_TRUE(LineEngine_SetAreas(d, &a, 1, nullptr, nullptr));
    const std::vector<LineAreaRecord> got = indexerSelections(d);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].column, 2);
    EXPECT_STREQ(got[0].text, "AB");
    int32_t position = -1, column = -1;
    ASSERT_TRUE(LineEngine_FindText(d, "CB", 1, 2, 1, 0, 0, &position, &column, 0));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(column, 2);
    doc.close(e);
  }
  setenv("OSTRELL_INSTALL_DIR", keepBin.c_str(), 1);
}

TEST_F(LineEngineTest, RecordTextControlBytesAndPages) {
  Engine e;
  Doc doc(pages({{"Xfirst", "Ysecond"}, {"Zthird"}}));
  doc.desc().trc = 1;
  ASSERT_TRUE(doc.open(e));
  GuiDocView* d = doc.view();
  char buffer[32];
  ASSERT_TRUE(LineEngine_GetRecordText(d, 1, 2, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, " 1second");  // the reference byte reads '1' whatever it was
  ASSERT_TRUE(LineEngine_GetRecordText(d, 2, 1, buffer, 1));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(LineEngine_GetRecordText(d, 3, 1, buffer, sizeof buffer));
  EXPECT_FALSE(LineEngine_GetRecordText(d, 1, 3, buffer, sizeof buffer));
  char control = 0;
  ASSERT_TRUE(LineEngine_GetRecordControl(d, 2, 1, &control));
  EXPECT_EQ(control, '1');
  EXPECT_EQ(LineEngine_GetPageLastRecord(d, 1), 2);
  EXPECT_EQ(LineEngine_GetPageLastRecord(d, 2), 1);
  EXPECT_EQ(LineEngine_GetPageLastRecord(d, 0), -1);
  EXPECT_EQ(LineEngine_GetPageLastRecord(d, 3), -1);
  doc.close(e);

  // A page limit holds for the opens after it.
  std::vector<std::vector<std::string>> many(8, std::vector<std::string>{"text"});
  Doc limited(pages(many));
  LineEngine_SetPageLimit(2);
  ASSERT_TRUE(limited.open(e));
  EXPECT_LT(limited.data().line->pageCount, 8);
  limited.close(e);
  LineEngine_SetPageLimit(0);
  ASSERT_TRUE(limited.open(e));
  EXPECT_EQ(limited.data().line->pageCount, 8);
  limited.close(e);
}

TEST_F(LineEngineTest, FindFromAPositionInRecordOrLineTerms) {
  Engine e;
  // Without carriage control: record columns are text columns + 1.
  Doc doc("abc abc\r\nxx abc\r\nabc\r\n");
  doc.desc().carriageControl = 'N';
  ASSERT_TRUE(doc.open(e));
  GuiDocView* d = doc.view();
  struct Find {
    const char* what;
    const char* text;
    int matchCase, forward, oneLine, fixed;
    int position, column, lineNumbering;
    bool found;
    int outPosition, outColumn;
  };
  const Find finds[] = {
      {"from the page's start", "abc", 1, 1, 0, 0, -1, -1, 1, true, 0, 0},
      {"from record 1 column 2", "abc", 1, 1, 0, 0, 1, 2, 0, true, 1, 5},
      {"by line from index 1", "abc", 1, 1, 0, 0, 0, 2, 1, true, 0, 4},
      {"case-blind", "ABC", 0, 1, 0, 0, 2, 1, 0, true, 2, 4},
      {"case counts", "ABC", 1, 1, 0, 0, -1, -1, 0, false, -1, -1},
      {"one line only looks at the start line", "xx", 1, 1, 1, 0, 1, 1, 0, false, 1, 1},
      {"backward from column 0 skips the start line", "abc", 1, 0, 0, 0, 2, 0, 0, true, 1, 5},
      {"backward from column 1 tries the first position only", "bc", 1, 0, 0, 0, 3, 1, 0, true, 2, 5},
      {"backward from the page's end", "abc", 1, 0, 0, 0, -1, -1, 1, true, 2, 0},
      {"a fixed column keeps the position", "abc", 1, 1, 0, 1, 1, 6, 0, false, 1, 6},
      {"a fixed column finds it below", "abc", 1, 1, 0, 1, 2, 1, 0, true, 3, 1},
  };
  for (const Find& f : finds) {
    int32_t position = f.position, column = f.column;
    EXPECT_EQ(LineEngine_FindText(d, f.text, f.matchCase, 1, f.forward, f.oneLine, f.fixed, &position, &column,
                                  f.lineNumbering) != 0,
              f.found)
        << f.what;
    EXPECT_EQ(position, f.found ? f.outPosition : f.position) << f.what;
    EXPECT_EQ(column, f.found ? f.outColumn : f.column) << f.what;
  }
  // A found line is shown as the found band.
  ASSERT_TRUE(LineEngine_ShowFound(d, 1, 2, 0));
  EXPECT_EQ(doc.data().foundLine, 1);
  const gdi::Bitmap painted = paint(e, doc);
  EXPECT_EQ(painted.pixel(doc.data().clientW - 2, doc.data().lineH + doc.data().lineH / 2), gdi::rgb(255, 255, 0));
  doc.close(e);
}

// On a double-byte page the areas are given in bytes and come back in bytes.
TEST_F(LineEngineTest, DoubleBytePagesKeepByteColumnsThroughAreas) {
  IndexerModeReset reset;
  AdminKind admin;
  const std::string keepCode = GuiEnv().languageCode;
  GuiEnv().languageCode = "jpn";
  {
    Engine e;
    ASSERT_NE(e.get(), nullptr);
    Doc doc(std::string("\xC1\x0E\x40\x40\x41\x41\x0F\xC2", 8));
    doc.desc().carriageControl = 'N';
    doc.desc().recordFormat = 'F';
    doc.desc().recordLength = 8;
    doc.desc().codePage = 939;
    doc.desc().shiftMode = '2';
    ASSERT_TRUE(doc.open(e));
    GuiDocView* d = doc.view();
    ASSERT_TRUE(doc.data().multiByte);
    LineEngine_SetSelectionMode(d, 2);
    for (const auto& [column, length] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {4, 2}, {2, 5}}) {
      const LineAreaRecord a = indexerArea(1, 1, column, length, 'L');
      ASSERT_TRUE(LineEngine_SetAreas(d, &a, 1, nullptr, nullptr)) << column;
      const std::vector<LineAreaRecord> got = indexerSelections(d);
      ASSERT_EQ(got.size(), 1u) << column;
      EXPECT_EQ(got[0].column, column);
      EXPECT_EQ(got[0].length, length);
    }
    doc.close(e);
  }
  GuiEnv().languageCode = keepCode;
}

}  // namespace
}  // namespace ostrell::test
