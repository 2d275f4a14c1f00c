// The PDF engine driven through its table as the view, the print worker and
// the dialogs drive it, on off-screen surfaces, with cairo-made documents.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "outside/acrobat/acro_automation.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/surfaces.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/engines/pdf/pdf_internal.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tests/outside/acrobat/pdf_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/engines/engine_pictures.h"

namespace {

namespace fx = ostrell::test::pdf;
namespace gdi = ostrell::gdi;
namespace fs = std::filesystem;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::TempDir;

// Holds the English resource library for the whole run, as the messages the tests compare are
// formatted from its strings. The engine is given up before the library it was created beside, so
// the order in TearDown is the reverse of the set-up.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    GuiEnv().resources =
        ostrell::ui::ResourceLibrary::load((ostrell::test::binDir() / "locale/enu/qvrlgc32.so").string());
    ASSERT_NE(GuiEnv().resources, nullptr);
  }
  void TearDown() override {
    PdfEngine_Release();
    GuiEnv().resources.reset();
  }
};
// GoogleTest takes ownership of the environment, so it is never deleted here. Registering it from
// a static initialiser gets it in place before the tests are run.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// Builds the expected message from the string resource by its number, with one insert, so the
// checks follow the library's wording. It needs the library that EngineEnvironment loads.
std::string boxText(int id, const std::string& insert) {
  GuiMsgArg arg = GuiArgText(insert.c_str());
  return GuiFormatMessageText(GuiLoadTextString(id), 0, &arg, 1);
}

// The windows the engine invalidated.
std::vector<wxWindow*>& invalidated() {
  // A static in a function, because the hook that fills it is a lambda without captures and can
  // reach only static data. PdfEngine::SetUp empties it, so each test starts with no windows
  // recorded.
  static std::vector<wxWindow*> windows;
  return windows;
}

constexpr int kWidth = 612;  // the page's width in points: zoom 100 draws it 1:1
// Shorter than the 792-point page, so at zoom 100 part of a page is always out of sight and there
// is something to scroll.
constexpr int kHeight = 400;

// One document as the engine table's callers hold it: a file in its own temporary folder, the
// open-document record and the view that points to it. The constructor only prepares these; open()
// hands them to the engine. The view keeps pointers to members of this object, so it must stay
// where it was made.
class OpenPdf {
 public:
  // Empty bytes mean that a sound PDF is made from spec. Other bytes are written as they are and
  // spec is ignored, which is how the damaged documents come in.
  explicit OpenPdf(const std::string& bytesOrEmpty, const fx::Spec& spec = {}, const char* name = "D0-1.Q32") {
    path_ = (dir_ / name).string();
    if (bytesOrEmpty.empty()) {
      EXPECT_TRUE(fx::write(path_, spec));
    } else {
      dir_.write(name, bytesOrEmpty);
    }
    // The array starts out zeroed and the copy stops one byte short, so the path ends in a zero
    // even when it is too long and gets cut.
    std::strncpy(dataPath_, path_.c_str(), sizeof dataPath_ - 1);
    open_.docType = 'P';
    open_.viewerClass = 'P';
    open_.orientation = '0';
    open_.view.zoom = 100;
    open_.view.backgroundColour = 'W';
    open_.view.highlightColour = 'Y';
    doc_.document = &open_;
    doc_.dataPath = dataPath_;
    doc_.title = title_;
  }
  // A refused open leaves engineHandle null, and then there is nothing to close. The body runs
  // before the members are destroyed, so the engine lets go of the document while its temporary
  // folder still exists.
  ~OpenPdf() {
    if (doc_.engineHandle != nullptr) table().Close(&doc_);
  }
  // The table belongs to the calling thread's engine, so a worker that asks here gets its own.
  // PdfEngine_Create must have succeeded on this thread first, as the pointer is followed
  // unchecked.
  static DocEngineTable& table() { return *pdfengine::threadEngine().table; }
  const DocEngineFeatures* open(int width = kWidth, int height = kHeight) {
    return table().Open(&doc_, width, height);
  }
  GuiDocView* doc() { return &doc_; }
  // Usable only between a successful open() and the close, since the engine's data is dereferenced
  // without a check.
  pdfengine::PdfDocData& data() { return *pdfengine::data(&doc_); }
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }
  // The bitmap is filled with the odd colour (1, 2, 3) first. A pixel that still has it afterwards
  // was not touched by the engine, which is how a postponed paint is told from a done one.
  gdi::Bitmap paint(int width = kWidth, int height = kHeight) {
    gdi::Bitmap bitmap(width, height, gdi::rgb(1, 2, 3));
    gdi::MemoryContext memory(bitmap);
    table().Paint(&doc_, &memory.dc());
    return bitmap;
  }

 private:
  TempDir dir_;
  std::string path_;
  char dataPath_[kGuiDocPathSize] = {};
  char title_[16] = "Statement";
  QvrOpenDoc open_{};
  GuiDocView doc_{};
};

// The tests count on these details: "alpha" stands twice in lower case and once as "Alpha" on a
// page, the single link lies on page 1 and leads to page 3, and the bookmarks name pages 1, 2 and
// 4.
fx::Spec fiveChapters() {
  fx::Spec s;
  s.pages = 5;
  s.lines = {"Page {p} of the statement", "alpha and Alpha and alpha"};
  s.links = {{1, 72, 200, 100, 30, 3}};
  s.bookmarks = {{"Summary", 1, 1}, {"Details", 1, 2}, {"Fees", 2, 4}};
  return s;
}

// Accepts a highlighted pixel without asking for an exact colour. White fails on its blue of 255,
// and black text fails on its red and green.
bool isYellowish(gdi::Colour c) { return gdi::red(c) > 200 && gdi::green(c) > 200 && gdi::blue(c) < 80; }

// Creates the engine for this thread before each test but does not release it afterwards, so it
// lives on until the binding test or the environment lets it go. Invalidated windows are recorded
// instead of being touched, and boxes_ collects the message boxes for the length of one test.
class PdfEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(PdfEngine_Create(), nullptr);
    pdfengine::setInvalidateHook([](wxWindow* w) { invalidated().push_back(w); });
    invalidated().clear();
  }
  void TearDown() override {
    pdfengine::setInvalidateHook(nullptr);
    // Some tests install pumps that paint through a pointer to a local document. One left in place
    // would run in a later test, after that document is gone.
    acro::setMessagePump(nullptr);
  }
  ostrell::ui::ScriptedAnswers boxes_;
};

// --- binding

TEST_F(PdfEngine, FeaturesAreThoseOfTheNtFamily) {
  OpenPdf d("", fiveChapters());
  const DocEngineFeatures* f = d.open();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->copyBitmap, 0);
  EXPECT_EQ(f->pageTip, 0);
  EXPECT_EQ(f->findText, 1);
  EXPECT_EQ(f->hotSpots, 1);
  EXPECT_EQ(f->rotation, 1);
  EXPECT_EQ(f->copyText, 0);
  EXPECT_EQ(f->minZoom, 10);
  EXPECT_EQ(f->maxZoom, 2000);
  EXPECT_EQ(OpenPdf::table().PrintViaReader, &pdfengine::printViaReader);
  EXPECT_TRUE(boxes_.asked().empty());
}

// A plain TEST, as the fixture's SetUp would create the engine before the registry could be
// prepared. Releasing first matters too: with the engine of an earlier test still held, the search
// for the plug-in would not be what is tested.
TEST(PdfEngineBinding, WithoutThePluginThereIsNoEngineAndNoMessage) {
  PdfEngine_Release();
  Registry user(Hive::User);
  // The value has the form of an icon reference, a program path followed by a comma and a number.
  // The folder of that path is the one that counts.
  ASSERT_TRUE(user.writeString(kPdfReaderIconKey, "", "/nonexistent/reader/acrord32,1").ok());
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(PdfEngine_Create(), nullptr);
  EXPECT_TRUE(boxes.asked().empty());
  // The reader's own folder, once registered, is where the plug-in is found.
  ASSERT_TRUE(user.writeString(kPdfReaderIconKey, "", (ostrell::test::binDir() / "acrord32,1").string()).ok());
  EXPECT_NE(PdfEngine_Create(), nullptr);
  // Takes the reader's registration away again, so the tests that follow do not run with it.
  user.deleteKey("Software\\Classes");
}

// --- documents, pages and painting

TEST_F(PdfEngine, APageIsDrawnWithItsFrameAndGoToPageStaysInTheDocument) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  const gdi::Bitmap bitmap = d.paint();
  // White page, its text, the red frame at its right edge.
  EXPECT_EQ(bitmap.pixel(300, 300), gdi::rgb(255, 255, 255));
  // The strip covers the first text line: 16 rows of 128 pixels, 2048 in all. A blank page would
  // count none, and the red frame could not be mistaken for text because its red is 255.
  int dark = 0;
  for (int y = 88; y < 104; ++y)
    for (int x = 72; x < 200; ++x) dark += gdi::red(bitmap.pixel(x, y)) < 100 ? 1 : 0;
  EXPECT_GT(dark, 50);
  EXPECT_EQ(bitmap.pixel(kWidth - 1, 200), gdi::rgb(255, 0, 0));

  const DocEngineTable& t = OpenPdf::table();
  EXPECT_EQ(t.GetPageCount(d.doc()), 5);
  EXPECT_EQ(t.IsFirstPage(d.doc()), 1);
  // Page numbers are brought into 1 to 5 rather than refused: 99 becomes 5, and 0 below becomes 1.
  t.GoToPage(d.doc(), 99);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 5);
  EXPECT_EQ(t.IsLastPage(d.doc()), 0);  // shown from its top
  t.GoToPage(d.doc(), 0);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 1);
  t.GoToPage(d.doc(), 3);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 3);
}

TEST_F(PdfEngine, ScrollingRunsAcrossPages) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  d.paint();
  const DocEngineTable& t = OpenPdf::table();
  // The page height at zoom 100 and two more pixels, less the window: 792 + 2 - 400 = 394.
  const int32_t range = 792 + 2 - kHeight;
  EXPECT_EQ(d.data().vRange, range);
  EXPECT_LT(t.ScrollVert(d.doc(), DocScroll::LineBack, 0), 0);  // the top of the first page
  // One page step is half the window, 200 pixels. The answer is the position as a whole percentage
  // of the range: 200 * 100 / 394 gives 50. The second step would reach 400 and is held at 394.
  EXPECT_EQ(t.ScrollVert(d.doc(), DocScroll::PageForward, 0), (kHeight / 2) * 100 / range);
  t.ScrollVert(d.doc(), DocScroll::PageForward, 0);
  EXPECT_EQ(d.data().vPos, range);
  EXPECT_EQ(t.ScrollVert(d.doc(), DocScroll::LineForward, 0), 0);  // the next page, at its top
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 2);
  // Going back over a page's top lands at the bottom of the page before, so the answer is 100
  // percent and not 0.
  EXPECT_EQ(t.ScrollVert(d.doc(), DocScroll::LineBack, 0), 100 * range / range);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 1);
  EXPECT_EQ(d.data().vPos, range);  // the previous page shows its bottom
  EXPECT_EQ(t.ScrollVert(d.doc(), DocScroll::Last, 0), 100);
  EXPECT_EQ(t.IsLastPage(d.doc()), 1);
  // The percentage here is of the whole document: 50 of five pages leads to page 3. The answer is
  // still the position within that page, 0 for its top.
  EXPECT_EQ(t.ScrollVert(d.doc(), DocScroll::ToPercent, 50), 0);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 3);
}

// --- bookmarks

TEST_F(PdfEngine, BookmarksFormOneNodeForTheGoToDialog) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  for (int round = 0; round < 2; ++round) {  // the second time from the kept copies
    // The node, its entries and their texts pass to the caller, who frees them with std::free.
    // Freeing them in the first round also shows that the second round gets fresh memory and not
    // the same node again.
    DocIndexNode* node = OpenPdf::table().GetIndexPosition(d.doc());
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name, "Bookmarks");
    EXPECT_EQ(node->kind, 4);
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(node->next, nullptr);
    std::vector<std::tuple<std::string, int, int>> got;
    for (DocIndexEntry* e = node->first; e != nullptr;) {
      got.emplace_back(e->valueText, e->value, e->page);
      // The link is read before the entry that holds it is freed.
      DocIndexEntry* next = e->next;
      std::free(e->valueText);
      std::free(e);
      e = next;
    }
    std::free(node);
    const std::vector<std::tuple<std::string, int, int>> want{{"Summary", 1, 1}, {"Details", 1, 2}, {"Fees", 2, 4}};
    EXPECT_EQ(got, want);
  }
}

// --- find

TEST_F(PdfEngine, FindStepsThroughTheWordsOfAPageThenAnswersZero) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  const DocEngineTable& t = OpenPdf::table();
  // As used here, the last four arguments are whether case matters, the page, forward or backward,
  // and whether to go on from the last find. A word that is not there leaves no highlight and a
  // foundPage of -1.
  EXPECT_EQ(t.FindText(d.doc(), "zebra", -1, 0, 2, 1, 0), 0);
  EXPECT_EQ(t.HasHighlight(d.doc()), 0);
  EXPECT_EQ(d.data().foundPage, -1);

  ASSERT_EQ(t.FindText(d.doc(), "alpha", -1, 1, 2, 1, 0), 1);  // case matters: two of three
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 2);
  EXPECT_EQ(t.HasHighlight(d.doc()), 1);
  int32_t h = -1, v = -1;
  t.HighlightFound(d.doc(), "alpha", &h, &v);
  EXPECT_EQ(v, 0);
  const pdfengine::PdfDocData& data = d.data();
  const QvrPdfFoundWord first = data.words[0];
  gdi::Bitmap bitmap = d.paint();
  // Word rectangles are in points with y running upward from the page's foot, while the bitmap's y
  // runs downward. Subtracting from 792 turns one into the other, at zoom 100 without scaling.
  const int x = (first.left + first.right) / 2, y = 792 - (first.top + first.bottom) / 2;
  // Two places are tried, three pixels above and below the word's middle, because a dark stroke of
  // a letter may cover one of them.
  EXPECT_TRUE(isYellowish(bitmap.pixel(x, y - 3)) || isYellowish(bitmap.pixel(x, y + 3)));

  // Going on from index 0 finds the second lower-case word at index 1. The next step answers 0, as
  // "Alpha" does not match while case matters.
  EXPECT_EQ(t.FindText(d.doc(), "alpha", -1, 1, 2, 1, 1), 1);
  EXPECT_EQ(data.foundIndex, 1);
  EXPECT_GT(data.words[1].left, first.left);
  EXPECT_EQ(t.FindText(d.doc(), "alpha", -1, 1, 2, 1, 1), 0);
  // Backward starts from the last word.
  ASSERT_EQ(t.FindText(d.doc(), "ALPHA", -1, 0, 4, 0, 0), 1);
  // Without regard to case the page has three matches, numbered 0 to 2, so a backward search
  // begins at 2.
  EXPECT_EQ(data.foundIndex, 2);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 4);
  t.ClearHighlight(d.doc());
  EXPECT_EQ(t.HasHighlight(d.doc()), 0);
}

// --- zoom and selection

TEST_F(PdfEngine, ZoomToTheSelectionKeepsWithinTheZoomLimits) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  d.paint();
  const DocEngineTable& t = OpenPdf::table();
  // A selection made with the mouse: 24 pixels wide would need 2550 %.
  EXPECT_EQ(t.MouseDown(d.doc(), 0, 100, 100), 1);
  t.MouseMove(d.doc(), 0, 123, 130);
  t.MouseUp(d.doc(), 0, 123, 130);
  ASSERT_EQ(t.HasSelection(d.doc()), 1);
  int32_t h = -1, v = -1, zoom = -1;
  // The 2550 percent needed is above the maximum of 2000, so the call answers 0 and leaves the
  // zoom at 100 instead of going to the nearest limit.
  EXPECT_EQ(t.ZoomToRect(d.doc(), &h, &v, &zoom), 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(d.data().zoom, 100);
  int32_t out = 0;
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 110, 110, &out), 1);

  // Set directly, as no drag inside the window could be this wide. The width of 6120 pixels is ten
  // windows, so fitting it takes 612 * 100 / 6120 = 10 percent, just the lowest zoom allowed.
  d.data().selection = gdi::Rect{0, 0, 10 * kWidth - 1, 50};
  d.data().selectionUnscaled = 0;
  EXPECT_EQ(t.ZoomToRect(d.doc(), &h, &v, &zoom), 1);
  EXPECT_EQ(zoom, 10);
  EXPECT_EQ(d.data().zoom, 10);
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 1, 1, &out), 1);
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 500, 300, &out), 0);  // outside: the selection goes
  EXPECT_EQ(t.HasSelection(d.doc()), 0);
}

TEST_F(PdfEngine, AnAreaUnderTheAreaKindIsCopiedAsThePictureThePaintShows) {
  engine_pictures::SelectionKindScope kind(1);
  engine_pictures::PictureClipboard clipboard;
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  const DocEngineTable& t = OpenPdf::table();
  // Painted before the drag, since the marks of a selection would otherwise be in the picture that
  // the copy is compared with.
  const gdi::Bitmap shown = d.paint();  // before anything is selected
  const gdi::Rect area{30, 20, 420, 200};
  const std::optional<wxImage> copiedArea = engine_pictures::dragAndCopyArea(t, d.doc(), area, clipboard);
  ASSERT_TRUE(copiedArea.has_value());
  const wxImage& copied = *copiedArea;
  const engine_pictures::PictureMatch m = engine_pictures::comparePictures(shown, area.left, area.top, copied);
  ASSERT_GT(m.dark, 100) << "the area holds the text's glyphs";
  // The two limits leave room for small differences at the edges of glyphs. With 1000 dark pixels
  // shown, at least 950 must lie in the same place and the copy may hold 1200 at most.
  EXPECT_GE(m.matched * 100, m.dark * 95) << "the glyphs lie where the paint shows them";
  EXPECT_LE(m.copiedDark, m.dark * 6 / 5) << "and nothing more is dark";
  EXPECT_FALSE(m.cornerDark) << "the page's white at the area's corner";
}

// The engine selects areas only: while text is asked the mouse selects
// nothing, an area made before counts as none and the next paint drops it,
// and CopyText leaves the clipboard as it was.
TEST_F(PdfEngine, WhileTextIsAskedTheMouseSelectsNothing) {
  engine_pictures::PictureClipboard clipboard;
  clipboard.setText("kept");
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  d.paint();
  const DocEngineTable& t = OpenPdf::table();
  // Drags over one fixed area and returns the answer of MouseDown, which is 1 when a selection was
  // begun and 0 when the engine declined.
  const auto drag = [&] {
    const int32_t selecting = t.MouseDown(d.doc(), 0, 100, 100);
    t.MouseMove(d.doc(), 0, 200, 150);
    t.MouseUp(d.doc(), 0, 200, 150);
    return selecting;
  };
  {
    engine_pictures::SelectionKindScope area(1);
    EXPECT_EQ(drag(), 1);
    EXPECT_EQ(t.HasSelection(d.doc()), 1);
    // Kind 0 asks for text and kind 1 for areas. Changing the kind only hides the area at first;
    // the paint below is what removes it, so switching back to 1 does not bring it up again.
    DocEngine_SetSelectionKind(0);
    EXPECT_EQ(t.HasSelection(d.doc()), 0);
    t.CopyText(d.doc());
    EXPECT_EQ(clipboard.text().value_or(""), "kept");
    d.paint();
    DocEngine_SetSelectionKind(1);
    EXPECT_EQ(t.HasSelection(d.doc()), 0) << "dropped by the paint";
    DocEngine_SetSelectionKind(0);
    EXPECT_EQ(drag(), 0);
    DocEngine_SetSelectionKind(1);
    EXPECT_EQ(t.HasSelection(d.doc()), 0);
  }
  EXPECT_EQ(drag(), 1) << "unset, the area as ever";
  EXPECT_EQ(t.HasSelection(d.doc()), 1);
}

// --- links and hot spots

TEST_F(PdfEngine, LinksLeadToTheirPageAndHotSpotsAreFound) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  d.paint();
  const DocEngineTable& t = OpenPdf::table();
  // The link covers (72, 200)-(172, 230) of page 1, drawn 1:1.
  EXPECT_EQ(t.HotSpotAtPoint(d.doc(), 0, 120, 215), 1);
  EXPECT_EQ(t.HotSpotAtPoint(d.doc(), 0, 300, 300), 0);
  EXPECT_EQ(t.LinkAtPoint(d.doc(), 0, 300, 300), 0);
  // Unlike HotSpotAtPoint, which only looks, this call follows the link and changes the page. It
  // therefore has to come after the checks made on page 1.
  EXPECT_EQ(t.LinkAtPoint(d.doc(), 0, 120, 215), 1);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 3);
  EXPECT_TRUE(d.data().hotSpots.empty());  // page 3 has none
}

// Window height 800 holds the whole upright page, so no scrolling shifts the points. The turned
// points follow from the page's 612 by 792: '2' gives (792 - 215, 122), '1' gives (612 - 122, 792
// - 215) and '9' gives (215, 612 - 122).
TEST_F(PdfEngine, HotSpotsTurnWithThePage) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(kWidth, 800), nullptr);
  d.paint(kWidth, 800);
  const DocEngineTable& t = OpenPdf::table();
  // The link's middle, (122, 215) on the upright page, drawn 1:1 and turned.
  const struct {
    char letter;
    int x, y;
  } cases[] = {{'0', 122, 215}, {'2', 577, 122}, {'1', 490, 577}, {'9', 215, 490}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    t.SetRotation(d.doc(), c.letter);
    const gdi::Bitmap bitmap = d.paint(kWidth, 800);
    EXPECT_EQ(t.HotSpotAtPoint(d.doc(), 0, c.x, c.y), 1);
    // The upright place must miss once the page is turned, or the engine would be testing the
    // click against areas it had not turned.
    if (c.letter != '0') {
      EXPECT_EQ(t.HotSpotAtPoint(d.doc(), 0, 122, 215), 0);
    }
    if (c.letter == '1') {  // upside down: the first line runs leftward from x 540 near the bottom
      int dark = 0;
      for (int y = 690; y < 708; ++y)
        for (int x = 380; x < 540; ++x) dark += gdi::red(bitmap.pixel(x, y)) < 100 ? 1 : 0;
      EXPECT_GT(dark, 50);
    }
  }
}

// The link's target is not a page of the document. The click still counts as having met a link, so
// the answer is 1, but the page shown stays the first.
TEST_F(PdfEngine, ALinkOutOfTheDocumentAnswersOneAndStays) {
  OpenPdf d(fx::oneLinkOutside(99));
  ASSERT_NE(d.open(), nullptr);
  d.paint();
  const DocEngineTable& t = OpenPdf::table();
  // The link's area (100, 600)-(300, 700) in points, y upward.
  EXPECT_EQ(t.HotSpotAtPoint(d.doc(), 0, 200, 792 - 650), 1);
  EXPECT_EQ(t.LinkAtPoint(d.doc(), 0, 200, 792 - 650), 1);
  EXPECT_EQ(t.GetCurrentPage(d.doc()), 1);
}

// --- extraction and printing

// Records the copy modes the engine sets, and passes them on.
std::vector<int32_t>& modes() {
  static std::vector<int32_t> m;
  return m;
}
// Kept outside the struct because the replacement is a lambda without captures, as a plain
// function pointer demands.
QvrPdfSetInt gRealSetCopyMode = nullptr;
// Puts a recording function in the plug-in's call table and the real one back at the end of the
// scope. Only one may live at a time: a second would save the first one's recorder as the real
// function, and the recorder would then call itself without end.
struct RecordModes {
  RecordModes() {
    modes().clear();
    gRealSetCopyMode = pdfengine::module().api.SetCopyMode;
    pdfengine::module().api.SetCopyMode = [](int32_t m) {
      modes().push_back(m);
      gRealSetCopyMode(m);
    };
  }
  ~RecordModes() { pdfengine::module().api.SetCopyMode = gRealSetCopyMode; }
};

// Builds the doubly linked list that the engine takes, inside a vector. The links are set only
// after the last push_back, since a growing vector moves its items. For the same reason items must
// not change later, and a copy would still point into the original.
struct Ranges {
  explicit Ranges(std::vector<std::pair<int, int>> list) {
    for (auto [first, last] : list) items.push_back(PrintPageRange{first, last, nullptr, nullptr});
    for (size_t i = 0; i + 1 < items.size(); ++i) {
      items[i].next = &items[i + 1];
      items[i + 1].previous = &items[i];
    }
  }
  const PrintPageRange* head() const { return items.empty() ? nullptr : &items[0]; }
  std::vector<PrintPageRange> items;
};

// Opens a written file afresh through the reader's automation and counts its pages. The answer is
// -1 when the call fails or when it succeeds but reports 0, that is, when the document did not
// open.
int32_t pagesOf(const std::string& path) {
  auto doc = acro::createDispatch(acro::kProgIdPDDoc, nullptr);
  acro::Variant ok, count;
  std::vector<acro::Variant> args{acro::Variant::ofString(path)};
  if (doc->invoke(acro::DocMember::Open, acro::InvokeKind::Method, args, &ok) != acro::DispStatus::Ok ||
      ok.number == 0)
    return -1;
  doc->invoke(acro::DocMember::GetNumPages, acro::InvokeKind::Method, {}, &count);
  return count.number;
}

TEST_F(PdfEngine, ExtractionCopiesTheRangesInTheirCopyModes) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  const DocEngineTable& t = OpenPdf::table();
  RecordModes record;
  const std::string out = (d.dir() / "out.pdf").string();
  const Ranges three({{1, 1}, {3, 4}, {5, 5}});
  EXPECT_EQ(t.ExtractPages(d.doc(), 'S', three.head(), 1, out.c_str()), 1);
  // The first range is copied in mode 4, those between in 3 and the last in 5; a single copy, as
  // below, uses 2. The ranges hold 1 + 2 + 1 = 4 pages.
  EXPECT_EQ(modes(), (std::vector<int32_t>{4, 3, 5}));
  EXPECT_EQ(pagesOf(out), 4);
  modes().clear();
  EXPECT_EQ(t.ExtractPages(d.doc(), 'C', nullptr, 1, out.c_str()), 1);  // appended
  EXPECT_EQ(modes(), (std::vector<int32_t>{2}));
  EXPECT_EQ(pagesOf(out), 5);
  // Extraction adds to a file that exists, so the old one has to go before the whole document's
  // five pages can be counted.
  fs::remove(out);
  EXPECT_EQ(t.ExtractPages(d.doc(), 'A', nullptr, 1, out.c_str()), 1);
  EXPECT_EQ(pagesOf(out), 5);
}

// The port is a file path, so what is printed can be opened and counted. The record is zeroed
// first, which keeps the shortened copy of the port terminated.
PrintRequest printerRequest(const std::string& port) {
  PrintRequest r{};
  std::strcpy(r.printer, "Office");
  std::strcpy(r.driver, "/usr/lib/drivers/laser.ppd");
  std::strncpy(r.portName, port.c_str(), sizeof r.portName - 1);
  r.localPrint = 1;
  r.pageKind = 'S';
  return r;
}

TEST_F(PdfEngine, PrintingTwoRangesUsesCopyModesFourThenFiveAndPutsTheDeviceBack) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  Registry user(Hive::User);
  ASSERT_TRUE(user.writeString(acro::kDeviceKey, acro::kDeviceName, "Home,inkjet,usb").ok());
  const std::string port = (d.dir() / "printed.pdf").string();
  // A longer path would be cut without notice in the request, and the print would go to another
  // file than the one counted.
  ASSERT_LT(port.size(), sizeof(PrintRequest::portName));
  PrintRequest request = printerRequest(port);
  const Ranges two({{1, 2}, {4, 4}});
  // What the reader reads while it prints.
  static std::string seen;
  // The pump runs while the print is under way, the only time the changed device value can be
  // seen. seen is static because the lambda has no captures.
  acro::setMessagePump([] {
    seen = Registry(Hive::User).readString(acro::kDeviceKey, acro::kDeviceName).value_or("");
  });
  RecordModes record;
  auto page = gdi::PageSurface::toFile(gdi::PageFormat::Pdf, (d.dir() / "unused.pdf").string(), {612, 792}, {72, 72});
  EXPECT_EQ(OpenPdf::table().PrintPage(d.doc(), &page->page(), &request, 'S', two.head(), 0, 0, 0, 0), 1);
  EXPECT_EQ(modes(), (std::vector<int32_t>{4, 5}));
  // The driver appears without its folder and extension: "/usr/lib/drivers/laser.ppd" becomes
  // "laser".
  EXPECT_EQ(seen, "Office,laser," + port);
  EXPECT_EQ(user.readString(acro::kDeviceKey, acro::kDeviceName).value_or(""), "Home,inkjet,usb");
  EXPECT_EQ(pagesOf(port), 3);

  // Without a DEVICE value before, none is left after.
  user.deleteValue(acro::kDeviceKey, acro::kDeviceName);
  fs::remove(port);
  const Ranges one({{5, 5}});
  EXPECT_EQ(OpenPdf::table().PrintPage(d.doc(), nullptr, &request, 'S', one.head(), 0, 0, 0, 0), 1);
  EXPECT_EQ(pagesOf(port), 1);
  EXPECT_FALSE(user.readString(acro::kDeviceKey, acro::kDeviceName).has_value());
}

TEST_F(PdfEngine, PrintingThroughTheReaderPrintsTheWholeDocumentOnItsPrinter) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  const std::string port = (d.dir() / "reader.pdf").string();
  Registry user(Hive::User);
  ASSERT_TRUE(user.writeString(acro::kDeviceKey, acro::kDeviceName, "Reader,drv," + port).ok());
  // A record of its own, so the number of boxes starts from none here.
  ostrell::ui::ScriptedAnswers boxes;
  OpenPdf::table().PrintViaReader(d.doc());
  EXPECT_EQ(pagesOf(port), 5);
  EXPECT_TRUE(boxes.texts().empty());
  // A printer the reader cannot print on is told, not passed over in silence.
  const std::string nowhere = (d.dir() / "no-such-folder" / "reader.pdf").string();
  ASSERT_TRUE(user.writeString(acro::kDeviceKey, acro::kDeviceName, "Reader,drv," + nowhere).ok());
  OpenPdf::table().PrintViaReader(d.doc());
  EXPECT_FALSE(std::filesystem::exists(nowhere));
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_EQ(boxes.texts()[0], "The print job could not be started on the printer.");
  user.deleteValue(acro::kDeviceKey, acro::kDeviceName);
}

TEST_F(PdfEngine, APaintDuringPrintingIsQueuedAndServedWhenPrintingEnds) {
  OpenPdf printing("", fiveChapters());
  ASSERT_NE(printing.open(), nullptr);
  OpenPdf waiting("", fiveChapters(), "D1-1.Q32");
  ASSERT_NE(waiting.open(), nullptr);
  // The pointer serves only as a mark to recognise in the recorded list.
  auto* const window = reinterpret_cast<wxWindow*>(&waiting);  // never touched: invalidation is recorded
  waiting.data().window = window;
  static OpenPdf* other = nullptr;
  static int drawn = 0;
  other = &waiting;
  drawn = 0;
  acro::setMessagePump([] {
    // Tries to paint the second document in the middle of the first one's print. Any pixel other
    // than the fill at (10, 10) would mean that it was drawn at once.
    const gdi::Bitmap b = other->paint(50, 50);
    drawn += b.pixel(10, 10) != gdi::rgb(1, 2, 3) ? 1 : 0;
  });
  const std::string port = (printing.dir() / "printed.pdf").string();
  PrintRequest request = printerRequest(port);
  invalidated().clear();
  EXPECT_EQ(OpenPdf::table().PrintPage(printing.doc(), nullptr, &request, 'A', nullptr, 0, 0, 0, 0), 1);
  acro::setMessagePump(nullptr);
  EXPECT_EQ(drawn, 0);
  ASSERT_FALSE(invalidated().empty());
  EXPECT_EQ(invalidated().back(), window);
  // However often the pump asked for a paint, the window is queued once and so invalidated once.
  EXPECT_EQ(std::count(invalidated().begin(), invalidated().end(), window), 1);
  EXPECT_FALSE(pdfengine::module().queueOpen);
  EXPECT_EQ(pagesOf(port), 5);
}

// --- damaged documents

TEST_F(PdfEngine, ADamagedDocumentGivesItsMessageAndNeverACrash) {
  std::string cut;
  {
    TempDir dir;
    ASSERT_TRUE(fx::write((dir / "whole.pdf").string(), fiveChapters()));
    cut = TempDir::read(dir / "whole.pdf");
    // A PDF keeps its cross-reference table and trailer at the end, so a third of the file has
    // lost both.
    cut.resize(cut.size() / 3);
  }
  {  // not a document at all
    OpenPdf d("%PDF-1.4\n1 0 obj << /Length 99999999 >> stream\nxx");
    EXPECT_EQ(d.open(), nullptr);
    // The callers close only what opened: a failed open keeps nothing to leak.
    EXPECT_EQ(d.doc()->engineHandle, nullptr);
    ASSERT_EQ(boxes_.asked().size(), 1u);
    EXPECT_EQ(boxes_.asked()[0].text, boxText(pdfengine::kMsgCannotOpenFile, d.path()));
  }
  {  // the page tree counts pages that are not there: the missing page is refused, the shown one stays
    // Five pages are counted but only two have data. The box count runs on through the whole test:
    // one from the block above and one for page 4 make two.
    OpenPdf d(fx::pagesPastTheData(5, 2));
    ASSERT_NE(d.open(), nullptr);
    const DocEngineTable& t = OpenPdf::table();
    EXPECT_EQ(t.GetPageCount(d.doc()), 5);
    d.paint();
    t.GoToPage(d.doc(), 4);
    ASSERT_EQ(boxes_.asked().size(), 2u);
    EXPECT_EQ(boxes_.asked().back().text, boxText(pdfengine::kMsgDispatchFailed, "AcroExch.PDPage"));
    EXPECT_EQ(t.GetCurrentPage(d.doc()), 1);
    d.paint();
    // Searching a missing page answers 0 without another box, which the count of three in the last
    // block confirms.
    EXPECT_EQ(t.FindText(d.doc(), "Real", -1, 0, 4, 1, 0), 0);
    t.GoToPage(d.doc(), 2);
    EXPECT_EQ(t.GetCurrentPage(d.doc()), 2);
    EXPECT_EQ(t.FindText(d.doc(), "Real", -1, 0, 2, 1, 0), 1);
  }
  {  // cut short: refused with the path
    OpenPdf d(cut);
    EXPECT_EQ(d.open(), nullptr);
    EXPECT_EQ(d.doc()->engineHandle, nullptr);
    ASSERT_EQ(boxes_.asked().size(), 3u);
    EXPECT_EQ(boxes_.asked().back().text, boxText(pdfengine::kMsgCannotOpenFile, d.path()));
  }
}

// --- threads

TEST_F(PdfEngine, APrintWorkerThreadHasItsOwnEngine) {
  OpenPdf d("", fiveChapters());
  ASSERT_NE(d.open(), nullptr);
  int32_t foundThere = -1;
  // Assertions in the lambda leave only the lambda, and foundThere then keeps its -1 and fails the
  // check after the join. The inner block closes the document before the release, because closing
  // goes through this thread's engine table.
  std::thread worker([&] {
    ostrell::ui::ScriptedAnswers boxes;
    ASSERT_NE(PdfEngine_Create(), nullptr);
    {
      OpenPdf p("", fiveChapters(), "P0-1.Q32");
      ASSERT_NE(p.open(), nullptr);
      foundThere = OpenPdf::table().FindText(p.doc(), "statement", -1, 0, 5, 1, 0);
    }
    PdfEngine_Release();
  });
  worker.join();
  EXPECT_EQ(foundThere, 1);
  // The plug-in stays for this thread's engine.
  EXPECT_EQ(OpenPdf::table().FindText(d.doc(), "statement", -1, 0, 1, 1, 0), 1);
}

}  // namespace
