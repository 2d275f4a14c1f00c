// The test engine that later window tests draw with: every slot is filled,
// its stubs answer 0, and page n shows n marks.
#include "tests/support/engine/test_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/gdi/device_context.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::gdi::Bitmap;
using ostrell::gdi::MemoryContext;
using ostrell::gdi::rgb;
namespace t = ostrell::test;

// A bare view record: the engine keeps its handle in it.
GuiDocView* fakeDoc(int n) {
  // The records are static and start zeroed, so a handle stored in one outlives the test that used
  // it. Each test that needs a document takes its own index, 1 to 4, to keep clear of the others.
  // There is no bounds check: n must be 0 to 7.
  static GuiDocView records[8]{};
  return &records[n];
}

class TestEngine : public ::testing::Test {
 protected:
  void SetUp() override { t::TestEngine_Reset(); }
  void TearDown() override { t::TestEngine_Reset(); }
  // This reference is taken while the fixture is constructed, before SetUp resets the engine, and
  // is used after it. The reset must therefore leave the table at the same address with its slots
  // filled.
  DocEngineTable& e = *t::TestEngine_Create();
};

TEST_F(TestEngine, FillsEverySlotButTheDataWord) {
  std::array<void*, kDocEngineSlotCount> slots;
  // Copying the table as raw pointers lets one loop test each slot without naming it. It relies on
  // the table being pointer-sized slots laid out in the order of DocEngineSlot, since the enum
  // value is used as the array index.
  std::memcpy(slots.data(), &e, sizeof slots);
  for (int i = 0; i < kDocEngineSlotCount; ++i) {
    SCOPED_TRACE(i);
    if (i == static_cast<int>(DocEngineSlot::PrintViaReader)) {
      EXPECT_EQ(slots[i], nullptr);
    } else {
      EXPECT_NE(slots[i], nullptr);
    }
  }
}

TEST_F(TestEngine, ServesEveryViewerLetterOnceBound) {
  // Bindings are process-wide, so they are released before the engine is bound and again at the
  // end, to keep them from reaching other tests.
  GuiReleaseDocumentEngines();
  t::TestEngine_BindAll();
  for (char letter : {'A', 'L', 'P', 'T'}) {
    SCOPED_TRACE(letter);
    EXPECT_TRUE(GuiGetDocumentEngine(letter, false));
    EXPECT_EQ(GuiDocumentEngineTable(letter), &e);
  }
  // Binding all letters still leaves 'U' without an engine.
  EXPECT_FALSE(GuiGetDocumentEngine('U', false));
  GuiReleaseDocumentEngines();
}

TEST_F(TestEngine, ReturnZeroSlotsAnswerZero) {
  GuiDocView* doc = fakeDoc(1);
  ASSERT_NE(e.Open(doc, 400, 300), nullptr);
  int32_t out = 7;
  const int32_t fields[] = {0};
  const char* values[] = {"x"};
  EXPECT_EQ(e.FindFieldValues(doc, 1, fields, values, &out, &out), 0);
  EXPECT_EQ(e.HasSelection(doc), 0);
  EXPECT_EQ(e.GetCopyGroupCount(doc), 0);
  EXPECT_EQ(e.MouseDown(doc, 0, 5, 5), 0);
  EXPECT_EQ(e.MouseDoubleClick(doc, 0, 5, 5, &out), 0);
  EXPECT_EQ(e.LinkAtPoint(doc, 0, 5, 5), 0);
  EXPECT_EQ(e.HotSpotAtPoint(doc, 0, -1, -1), 0);
  EXPECT_EQ(e.GetIndexPosition(doc), nullptr);
  EXPECT_EQ(e.PrintPage(doc, nullptr, nullptr, 'S', nullptr, 0.5, 0.5, 0.5, 0.5), 0);
  EXPECT_EQ(e.IsLandscape(doc), 0);
  // The do-nothing slots leave the document as it was.
  e.SetRotation(doc, '9');
  e.SetCopyGroup(doc, 2);
  e.ApplyOptionsRefresh(doc, 1);
  EXPECT_EQ(e.GetCurrentPage(doc), 1);
  e.Close(doc);
}

TEST_F(TestEngine, PaintsPageNWithNMarks) {
  GuiDocView* doc = fakeDoc(2);
  // The count has to be set before Open for the new document to have five pages.
  t::TestEngine_SetDefaultPageCount(5);
  const DocEngineFeatures* features = e.Open(doc, 200, 100);
  ASSERT_NE(features, nullptr);
  EXPECT_EQ(features->minZoom, 10);
  EXPECT_EQ(features->maxZoom, 1000);
  EXPECT_EQ(e.GetPageCount(doc), 5);

  // The index counts from zero, so on page n the last mark is n - 1 and the place of mark n must
  // be blank. On page 3, mark 2 is black and place 3 is white.
  auto markCentre = [](int i) {
    return ostrell::gdi::Point{t::kTestMarkLeft + i * t::kTestMarkStep + t::kTestMarkSize / 2,
                               t::kTestMarkTop + t::kTestMarkSize / 2};
  };
  struct Case {
    int goTo;
    int shown;
  };
  // Page numbers out of range are held to the nearest end: 9 shows page 5 and 0 shows page 1.
  for (Case c : {Case{1, 1}, Case{3, 3}, Case{5, 5}, Case{9, 5}, Case{0, 1}}) {
    SCOPED_TRACE(c.goTo);
    e.GoToPage(doc, c.goTo);
    EXPECT_EQ(e.GetCurrentPage(doc), c.shown);
    // The red fill is neither ink nor paper, so a pixel that Paint leaves alone fails the checks.
    Bitmap image(200, 100, rgb(255, 0, 0));
    MemoryContext mem(image);
    e.Paint(doc, &mem.dc());
    auto last = markCentre(c.shown - 1);
    auto next = markCentre(c.shown);
    EXPECT_EQ(image.pixel(last.x, last.y), rgb(0, 0, 0));
    EXPECT_EQ(image.pixel(next.x, next.y), rgb(255, 255, 255));
    EXPECT_EQ(image.pixel(199, 99), rgb(255, 255, 255));  // the whole surface is painted
  }
  // One paint for each of the five cases above; adding a case changes this number.
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Paint), 5);
  e.Close(doc);
  EXPECT_EQ(t::TestEngine_Document(doc), nullptr);
}

TEST_F(TestEngine, PagesComeFromTheDataFileAndScrollingStopsAtTheEnds) {
  t::TempDir dir;
  // A form feed parts the pages, so this text makes three.
  auto file = dir.write("D0-1f4.Q32", "first\fsecond page\fthird");
  t::TestEngine_SetPathResolver([&](GuiDocView*) { return file.string(); });
  GuiDocView* doc = fakeDoc(3);
  ASSERT_NE(e.Open(doc, 300, 200), nullptr);
  ASSERT_EQ(e.GetPageCount(doc), 3);
  EXPECT_TRUE(e.IsFirstPage(doc));
  // A negative answer means nothing moved; zero or more is the new scroll position.
  EXPECT_LT(e.ScrollVert(doc, DocScroll::LineBack, 0), 0);  // top of the first page: no move
  EXPECT_EQ(e.GetCurrentPage(doc), 1);
  EXPECT_EQ(e.ScrollVert(doc, DocScroll::PageForward, 0), 0);
  EXPECT_EQ(e.GetCurrentPage(doc), 2);
  // Only the fourth argument differs between the two searches: with 0 the capitals match "second
  // page", with 1 they do not.
  EXPECT_TRUE(e.FindText(doc, "SECOND", -1, 0, 2, 1, 0));
  EXPECT_FALSE(e.FindText(doc, "SECOND", -1, 1, 2, 1, 0));
  EXPECT_EQ(e.ScrollVert(doc, DocScroll::Last, 0), 100);
  EXPECT_TRUE(e.IsLastPage(doc));
  EXPECT_LT(e.ScrollVert(doc, DocScroll::LineForward, 0), 0);
  EXPECT_LT(e.ScrollVert(doc, 5, 0), 0);  // unknown code
  EXPECT_LT(e.ScrollHorz(doc, DocScroll::LineForward, 0), 0);  // page fits the width

  // Null out arguments are allowed.
  e.Resize(doc, 100, 100, nullptr, nullptr);
  // At 200 % the page is wider than the window, so the horizontal scrolling refused above now
  // works.
  e.SetZoom(doc, 200, nullptr, nullptr);
  EXPECT_TRUE(e.IsHorzScrollRequired(doc));
  EXPECT_EQ(e.ScrollHorz(doc, DocScroll::Last, 0), 100);

  auto out = dir / "extract.txt";
  EXPECT_TRUE(e.ExtractPages(doc, 'A', nullptr, 0, out.c_str()));
  // 'A' writes all pages and 'C' adds the current one to the same file. Scrolling to the end left
  // page 3 current, hence the second "third".
  EXPECT_TRUE(e.ExtractPages(doc, 'C', nullptr, 0, out.c_str()));
  EXPECT_EQ(t::TempDir::read(out), "first\nsecond page\nthird\nthird\n");
  e.Close(doc);

  t::TestEngine_SetPathResolver([&](GuiDocView*) { return (dir / "missing").string(); });
  EXPECT_EQ(e.Open(doc, 300, 200), nullptr);
}

TEST_F(TestEngine, ReleasingThePortKeepsTheDocument) {
  GuiDocView* doc = fakeDoc(4);
  ASSERT_NE(e.Open(doc, 300, 200), nullptr);
  e.ReleasePortHandle(doc);
  ASSERT_NE(t::TestEngine_Document(doc), nullptr);
  // Releasing closes the file only; the document record has to survive for the restore to reopen
  // it.
  EXPECT_FALSE(t::TestEngine_Document(doc)->fileOpen);
  e.RestorePortHandle(doc);
  EXPECT_TRUE(t::TestEngine_Document(doc)->fileOpen);
  e.Close(doc);
}

}  // namespace
