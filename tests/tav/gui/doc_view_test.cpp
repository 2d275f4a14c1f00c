// The document window over documents of a fixture archive, drawn by the test
// engine: the template's command, the scroll model, scroll bars and keys
// driven by events, painting (off-screen), mouse, context menus, activation
// and destruction.
#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/device_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_view.h"
#include "tests/support/engine/test_engine.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace t = ostrell::test;
using folder_fixture::FolderWindowFixture;

// ---- The scroll model alone ----

TEST(DocViewScrollModel, PagesAndPositions) {
  // One row feeds three functions: half belongs to the page count alone, pageAt is the page found
  // at position, and startOf is the position where page begins. The position and page columns are
  // independent inputs, so a row need not be a round trip.
  struct Case {
    int32_t pages;
    int32_t half;
    int32_t position;
    int32_t pageAt;
    int32_t page;
    int32_t startOf;
  };
  // Positions run from 0 to 10000 whatever the page count. With 3 pages, position 3333 gives 3333
  // * 3 / 10000 = 0 in whole numbers and so page 1, while 3334 gives 1 and so page 2. Page 2
  // itself starts at 10000 / 3 = 3333, so the start of a page, fed back in, can name the page
  // before. Position 10000 would give page 4 and is held to the last page, 3.
  const Case cases[] = {
      {1, 5000, 10000, 1, 1, 0},
      {1, 5000, 4999, 1, 1, 0},
      {3, 1666, 9999, 3, 2, 3333},
      {3, 1666, 10000, 3, 3, 6666},
      {3, 1666, 3333, 1, 1, 0},
      {3, 1666, 3334, 2, 1, 0},
      // Beyond 214,748 pages a page times 10000 leaves 32 bits.
      {500000, 0, 9999, 499951, 500000, 9999},
      {500000, 0, 5000, 250001, 250001, 5000},
      // No pages at all: one empty page, and nothing divides by zero.
      {0, 5000, 5000, 1, 1, 0},
      {-3, 5000, 10000, 1, 1, 0},
  };
  for (const Case& c : cases) {
    // The trace names the row's inputs, since a failed expectation inside the loop would otherwise
    // show just the two values that differ.
    SCOPED_TRACE(testing::Message() << c.pages << " pages, position " << c.position << ", page " << c.page);
    EXPECT_EQ(GuiHalfPageScroll(c.pages), c.half);
    EXPECT_EQ(GuiPageFromScrollPos(c.pages, c.position), c.pageAt);
    EXPECT_EQ(GuiScrollPosOfPage(c.pages, c.page), c.startOf);
  }
  // The total is the full segments before the last one times their size, plus the pages of the
  // last: (3 - 1) * 100 + 7 = 207. A single segment counts its last part alone. The third line
  // would come to 299999 * 20000 + 1, about six thousand million, and is held at INT32_MAX instead
  // of wrapping.
  EXPECT_EQ(GuiSegmentedPageCount(3, 100, 7), 207);
  EXPECT_EQ(GuiSegmentedPageCount(1, 0, 5), 5);
  EXPECT_EQ(GuiSegmentedPageCount(300000, 20000, 1), INT32_MAX);
}

// ---- Document windows ----

class DocViewTest : public FolderWindowFixture {
 protected:
  // The standard archive with its account an index field, so that a search
  // finds its invoices, and a few more of them.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = folder_fixture::model();
    // Sets the lowest bit of the first field's mask and keeps the others, so the remaining
    // properties of the field stay as the standard model has them.
    m.appGroups[0].fields[0].mask |= 0x1;
    // Each round makes one document with its own account and number: V-100 with 3000, V-101 with
    // 3001 and V-102 with 3002. The remaining values are the same for the three. The values stand
    // in the order of the group's fields, so a change to the fields of the model must be followed
    // here.
    for (int i = 0; i < 3; ++i) {
      folder_fixture::archive::DocumentDef d;
      d.agid = 5001;
      d.aid = 6001;
      d.objectName = "3FAA";
      std::string account = "V-" + std::to_string(100 + i);
      d.values = {account, std::to_string(3000 + i), "1.25", "19100", "1641600000", "INVTXT"};
      d.data = "1INVOICE " + account + "\n";
      d.comp = 'O';
      m.documents.push_back(d);
    }
    return m;
  }

  // Leaves each test with a folder window and a finished search of at least two hits, but with no
  // document open. The engine state and the view globals belong to the process, so they are put
  // back to a known start here before anything is opened, and a test cannot inherit page counts,
  // call counts or flags from the one before.
  void SetUp() override {
    FolderWindowFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be asked for here before its session is used.
    if (HasFatalFailure()) return;
    t::TestEngine_Reset();
    // Engines held from earlier are let go after the reset and before the binding, so the lookup
    // below starts from the functions bound here.
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait([](bool, int) {});
    t::TestEngine_BindAll();
    // Checked once here, so that a missing engine stops the test at its cause and not later as a
    // view that failed to open.
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerAfp, false));
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    // The document-closed hook takes the window down before the document goes.
    GuiHooks().docClosed = [](QvrOpenDoc* doc) { return GuiCloseDocWindowOf(doc); };
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    {
      // The scripted answers live for this block alone. They are gone before a test body makes its
      // own set to count the messages it gets.
      ostrell::ui::ScriptedAnswers quiet;
      ASSERT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder_));
    }
    // The criterion is addressed through the query order, so this is the first field as asked for,
    // wherever it lies in the criteria array.
    QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    // The criterion points into the fixture's own buffer, so pointer and operator are cleared as
    // soon as the search is done. This stands before the assertions, which could leave the
    // function early.
    account.value1 = nullptr;
    account.op = 0;
    // A notice is accepted as well as plain success; anything more severe ends the set-up.
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    // Two hits are the least the tests need: some of them open the documents of hit 0 and hit 1
    // side by side.
    ASSERT_GE(QvrCs_GetHitCount(GuiLogon().session, folder_), 2);
  }
  // The order matters. Windows still open go first, while the session and their records exist;
  // settle lets pending events run; then the base class takes down its part. The records are freed
  // after that, because windows and documents refer to them by plain pointer, and the engines are
  // released last before the reset.
  void TearDown() override {
    for (auto& r : records_)
      if (r->record.view != nullptr) GuiDestroyDocWindow(&r->record);
    settle();
    GuiViewHooksTable() = GuiViewHooks{};
    FolderWindowFixture::TearDown();
    records_.clear();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
    t::TestEngine_Reset();
  }

  // Holds a document record together with the text it points to. The record's dataPath and title
  // are plain pointers into path and title here, so a Record must not be copied or moved once they
  // are set.
  struct Record {
    GuiDocView record{};
    char path[kGuiDocPathSize] = {};
    std::string title;
  };

  // Opens the n-th hit's document for a record whose data file is `path`.
  GuiDocView* makeRecord(int n, const std::filesystem::path& path) {
    // Hits are counted from 0. When the list ends before the n-th hit the result is null, which
    // makeWindow passes on, so a test sees it at its own check of the view.
    QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_);
    for (int i = 0; i < n && hit != nullptr; ++i) hit = QvrCs_GetNextHit(hit);
    if (hit == nullptr) return nullptr;
    QvrOpenDoc* doc = nullptr;
    QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr);
    EXPECT_EQ(r.severity, 0u);
    if (doc == nullptr) return nullptr;
    // Whatever kind the archive gives the document, it is shown by the viewer class whose engine
    // SetUp checked.
    doc->viewerClass = kViewerAfp;
    // Each record is allocated on its own, so its address and the pointers inside it stay good
    // when the vector grows with a second document.
    auto rec = std::make_unique<Record>();
    // The title is given its text before its data pointer is taken below, as a later assignment
    // could move the characters elsewhere.
    rec->title = "Document " + std::to_string(n + 1);
    std::snprintf(rec->path, sizeof rec->path, "%s", path.c_str());
    rec->record.document = doc;
    rec->record.dataPath = rec->path;
    rec->record.title = rec->title.data();
    rec->record.blockCount = 1;
    rec->record.lastBlockSize = 1;
    records_.push_back(std::move(rec));
    return &records_.back()->record;
  }
  // The main frame's command 57600 around the record.
  CQvrView* makeWindow(GuiDocView* record) {
    if (record == nullptr) return nullptr;
    // The command carries no record, so the record is handed over through this global. It must be
    // set before the event is processed; the template test checks that it is null again
    // afterwards.
    GuiGlobals().pendingDocView = record;
    wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
    frame_->GetEventHandler()->ProcessEvent(command);
    EXPECT_EQ(record->created, 1);
    // Lets the size events of the new tab arrive. The first real size is what opens the document,
    // so the view may not have opened before this.
    settle();
    return GuiViewOf(record);
  }
  // The n-th hit's document with its data in a file of `pages` pages, in a window.
  CQvrView* openWindow(int n, int pages) {
    std::string text;
    // Pages are parted by form feeds with none before the first, so three pages give "page 1",
    // "page 2" and "page 3" with two form feeds between them.
    for (int p = 1; p <= pages; ++p) text += (p > 1 ? "\f" : "") + std::string("page ") + std::to_string(p);
    CQvrView* view = makeWindow(makeRecord(n, tmp_.write("D" + std::to_string(n) + "-1f4.Q32", text)));
    // If no usable size has reached the view by now, one is forced on its frame. The view can
    // still be unopened on return, and it can be null, so callers check both where it matters to
    // them.
    if (view != nullptr && !view->Opened()) view->GetParent()->SetSize(500, 400);
    // As View does: the folder window makes way, or every view command stays grey.
    GuiUpdateMenusAndBars();
    return view;
  }

  // The event is processed at once by the view's own handler, so its effects can be checked on the
  // next line without running the event loop. For a thumb release, position is where the thumb was
  // let go.
  static void scroll(CQvrView* view, wxEventType type, int position = 0, int orient = wxVERTICAL) {
    wxScrollWinEvent event(type, position, orient);
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  // Sends the key-down alone, with no character or key-up event after it, so what is tested is the
  // view's handling of key-downs.
  static void key(CQvrView* view, int code, bool control = false) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.m_controlDown = control;
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  // The left button's state is given apart from the event type, since a motion event is told from
  // a drag by that state.
  static void mouse(CQvrView* view, wxEventType type, int x, int y, bool leftDown) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = leftDown;
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  // Reads the page from the engine's own document. It can therefore be compared with what the view
  // believes, and the two must agree.
  static int enginePage(CQvrView* view) { return t::TestEngine_Document(view->DocView())->currentPage; }

  char like_[2] = "%";
  QvrFolder* folder_ = nullptr;
  // Owns the records for the whole test, also after a window has closed, so a test may still look
  // at a record whose view is gone.
  std::vector<std::unique_ptr<Record>> records_;
};

TEST_F(DocViewTest, TheTemplateMakesATabWhoseFirstSizeOpensTheDocument) {
  CQvrView* view = openWindow(0, 1);
  ASSERT_NE(view, nullptr);
  GuiDocView* record = view->DocView();
  ASSERT_TRUE(view->Opened());
  EXPECT_EQ(GuiGlobals().pendingDocView, nullptr);
  EXPECT_EQ(record->frame, view->GetParent());
  ASSERT_NE(record->segmentHandles, nullptr);
  // The engine handle is not a second open: it is the same handle as the first entry of the
  // segment table.
  EXPECT_EQ(record->segmentHandles[0][0], record->engineHandle);
  EXPECT_EQ(view->PageCount(), 1);
  EXPECT_EQ(view->HalfPageScroll(), 5000);
  EXPECT_EQ(GuiActiveView(), view);
  EXPECT_EQ(GuiCurrentDocView(), record);
  wxAuiNotebook* book = frame_->GetNotebook();
  ASSERT_EQ(book->GetPageCount(), 1u);
  // The tab names the hit by its values; the document keeps the title it was given.
  EXPECT_EQ(book->GetPageText(0).utf8_string().rfind("A-1001 1001 ", 0), 0u) << book->GetPageText(0);
  auto* child = dynamic_cast<CQvrMDIChildWnd*>(record->frame);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->Doc()->GetTitle(), "Document 1");
  // The toolkit lets a bar reach its range less the thumb, so the range has to exceed 10000 for
  // the position 10000 to be reachable, as the check after scrolling to the bottom requires.
  EXPECT_GT(view->GetScrollRange(wxVERTICAL), 10000);
  EXPECT_FALSE(view->HorzScrollShown());  // the page fits the width
  // The bottom of the only page is the end of the bar.
  scroll(view, wxEVT_SCROLLWIN_BOTTOM);
  EXPECT_EQ(view->VertScrollPos(), 10000);
  EXPECT_EQ(view->GetScrollPos(wxVERTICAL), 10000);
  // As the View command does once the window is there: the folder window makes way.
  GuiUpdateMenusAndBars();
  t::pictureForDeveloper(frame_, "document-tab.png");
}

// The order is a missing file, a size that cannot be used, then a file that exists. It shows that
// a failed open is not remembered as final, and that each real size while the view is still empty
// makes a new attempt.
TEST_F(DocViewTest, AFailedOpenLeavesTheViewEmptyAndTheNextRealSizeTriesAgain) {
  auto path = tmp_ / "D7-1f4.Q32";  // not written yet
  GuiDocView* record = makeRecord(0, path);
  CQvrView* view = makeWindow(record);
  ASSERT_NE(view, nullptr);
  view->OnSizeChanged(500, 400);
  EXPECT_FALSE(view->Opened());
  EXPECT_EQ(record->engineHandle, nullptr);
  view->RenderOffScreen();  // nothing to paint
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Paint), 0);
  // The count is taken as it stands, because making the window and the size above may have tried
  // more than once. What follows is measured against it.
  int opens = t::TestEngine_Calls(DocEngineSlot::Open);
  view->OnSizeChanged(0, 400);  // not a real size
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Open), opens);
  tmp_.write("D7-1f4.Q32", "only page");
  view->OnSizeChanged(500, 400);
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Open), opens + 1);
  EXPECT_TRUE(view->Opened());
  EXPECT_EQ(view->PageCount(), 1);
}

TEST_F(DocViewTest, ScrollBarsAndKeysMoveTheEnginesPage) {
  CQvrView* view = openWindow(0, 3);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  EXPECT_EQ(view->PageCount(), 3);
  EXPECT_EQ(view->PageFromScrollPos(9999), 3);
  EXPECT_EQ(view->ScrollPosOfPage(2), 3333);

  struct Step {
    const char* what;
    std::function<void()> act;
    int page;
    int from, to;  // where the bar's position lies
  };
  // Each step starts where the one before ended, so the rows cannot be reordered or taken out
  // alone. Line down leaves page 2 at 3333 and must stay below 5000. Ctrl+PgDn and Ctrl+End both
  // end on page 3, but at its start, 6666, and at the end of the bar, 10000.
  const Step steps[] = {
      {"drag to 9999", [&] { scroll(view, wxEVT_SCROLLWIN_THUMBRELEASE, 9999); }, 3, 6666, 9999},
      {"top", [&] { scroll(view, wxEVT_SCROLLWIN_TOP); }, 1, 0, 0},
      {"page down", [&] { scroll(view, wxEVT_SCROLLWIN_PAGEDOWN); }, 2, 3333, 3333},
      {"line down", [&] { scroll(view, wxEVT_SCROLLWIN_LINEDOWN); }, 2, 3334, 4999},
      {"bottom", [&] { scroll(view, wxEVT_SCROLLWIN_BOTTOM); }, 3, 10000, 10000},
      {"Ctrl+Home", [&] { key(view, WXK_HOME, true); }, 1, 0, 0},
      {"PgDn", [&] { key(view, WXK_PAGEDOWN); }, 2, 3333, 3333},
      {"Ctrl+PgDn", [&] { key(view, WXK_PAGEDOWN, true); }, 3, 6666, 6666},
      {"PgUp", [&] { key(view, WXK_PAGEUP); }, 2, 3333, 3333},
      {"Ctrl+End", [&] { key(view, WXK_END, true); }, 3, 10000, 10000},
      {"drag to 0", [&] { scroll(view, wxEVT_SCROLLWIN_THUMBRELEASE, 0); }, 1, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(enginePage(view), s.page);
    EXPECT_EQ(view->GetCurrentPage(), s.page);
    EXPECT_GE(view->VertScrollPos(), s.from);
    EXPECT_LE(view->VertScrollPos(), s.to);
    // The view's own number and the position of the real bar are separate values, and a step that
    // moved one without the other would fail here.
    EXPECT_EQ(view->GetScrollPos(wxVERTICAL), view->VertScrollPos());
  }
  // A key no accelerator takes leaves the page alone.
  key(view, 'Q');
  EXPECT_EQ(enginePage(view), 1);

  // Wider than the window: the horizontal bar shows and follows the engine.
  t::TestEngine_Document(view->DocView())->zoom = 200;
  // The zoom was written straight into the engine's document, behind the view's back. This call is
  // what makes the view look at the engine again and show the bar.
  view->SetHorzScrollPos(0);
  EXPECT_TRUE(view->HorzScrollShown());
  scroll(view, wxEVT_SCROLLWIN_BOTTOM, 0, wxHORIZONTAL);
  EXPECT_EQ(view->HorzScrollPos(), 10000);
  scroll(view, wxEVT_SCROLLWIN_THUMBRELEASE, 2500, wxHORIZONTAL);
  // The engine counts the horizontal place in hundredths of the width, a hundred times coarser
  // than the bar: 2500 on the bar is 25 here.
  EXPECT_EQ(t::TestEngine_Document(view->DocView())->horizontal, 25);
  EXPECT_EQ(view->HorzScrollPos(), 2500);
}

TEST_F(DocViewTest, PageCountsBeyondThirtyTwoBitsAndNoPagesAtAll) {
  struct Case {
    int reported;
    int32_t pages;
    int32_t half;
  };
  int n = 0;
  // The first row has a half page of 5000 / 500000 = 0. In the second a count of 0 is treated as
  // one page, with a half page of 5000.
  for (Case c : {Case{500000, 500000, 0}, Case{0, 1, 5000}}) {
    SCOPED_TRACE(c.reported);
    // Must come before the window is opened, as the view takes the page count when it opens. The
    // file's three pages do not matter here.
    t::TestEngine_SetReportedPageCount(c.reported);
    // Each round opens another hit, and the window of the first round stays open beside the
    // second.
    CQvrView* view = openWindow(n++, 3);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Opened());
    EXPECT_EQ(view->PageCount(), c.pages);
    EXPECT_EQ(view->HalfPageScroll(), c.half);
    EXPECT_EQ(view->PageFromScrollPos(10000), c.pages);
    // For the last of 500000 pages this is 499999 * 10000 / 500000 = 9999 in whole numbers, one
    // short of the end of the bar.
    EXPECT_EQ(view->ScrollPosOfPage(c.pages), c.pages == 1 ? 0 : 9999);
    for (wxEventType type : {wxEVT_SCROLLWIN_THUMBRELEASE, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_BOTTOM}) {
      scroll(view, type, 9999);
      EXPECT_GE(view->VertScrollPos(), 0);
      EXPECT_LE(view->VertScrollPos(), 10000);
    }
  }
}

TEST_F(DocViewTest, APaintShowsTheEnginesPageAndAPaintDuringAPaintIsDoneAgain) {
  CQvrView* view = openWindow(0, 3);
  ASSERT_NE(view, nullptr);
  scroll(view, wxEVT_SCROLLWIN_PAGEDOWN);
  ASSERT_EQ(enginePage(view), 2);
  // The centre of the i-th mark, counted from 0. The test page carries as many marks as its page
  // number, so on page 2 the marks 0 and 1 are dark and the place of mark 2 is blank.
  auto markCentre = [](int i) {
    return wxPoint(t::kTestMarkLeft + i * t::kTestMarkStep + t::kTestMarkSize / 2, t::kTestMarkTop + t::kTestMarkSize / 2);
  };
  wxImage image = view->RenderOffScreen().ConvertToImage();
  // Makes sure the pixels read below lie inside the image.
  ASSERT_GT(image.GetWidth(), markCentre(3).x);
  EXPECT_EQ(image.GetRed(markCentre(1).x, markCentre(1).y), 0);      // page 2: two marks
  EXPECT_EQ(image.GetRed(markCentre(2).x, markCentre(2).y), 255);
  // The far corner must be white too, which shows that the paint covers the whole area and not
  // just the page's marks.
  EXPECT_EQ(image.GetRed(image.GetWidth() - 1, image.GetHeight() - 1), 255);

  struct Case {
    const char* what;
    bool paintBusy;
    bool thumbnails;
  };
  for (Case c : {Case{"a paint during a paint", true, false}, Case{"a thumbnail being painted", false, true}}) {
    SCOPED_TRACE(c.what);
    int paints = t::TestEngine_Calls(DocEngineSlot::Paint);
    // The two flags are raised by hand to stand for a paint or a thumbnail in progress. The paint
    // asked for meanwhile must not reach the engine, but must start the repaint timer so that it
    // is not lost.
    GuiViews().paintBusy = c.paintBusy;
    GuiGlobals().noRepaint = c.thumbnails;
    view->RenderOffScreen();
    // Both flags are lowered before the timer's event is sent, or the repeated paint would be put
    // off again.
    GuiViews().paintBusy = false;
    GuiGlobals().noRepaint = false;
    EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Paint), paints);
    ASSERT_TRUE(view->Timer(kGuiTimerRepaint).IsRunning());
    // Timer 4 asks for the whole page again; the paint that follows draws it.
    wxTimerEvent tick(view->Timer(kGuiTimerRepaint));
    view->GetEventHandler()->ProcessEvent(tick);
    EXPECT_FALSE(view->Timer(kGuiTimerRepaint).IsRunning());
    view->Update();
    // The paint may come with Update or with a later turn of the event loop, so the loop gives it
    // up to 50 turns of 10 milliseconds and stops at the first paint.
    for (int i = 0; i < 50 && t::TestEngine_Calls(DocEngineSlot::Paint) == paints; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    EXPECT_GT(t::TestEngine_Calls(DocEngineSlot::Paint), paints);
  }
}

TEST_F(DocViewTest, ActivatingAViewReleasesTheOtherDocumentsFile) {
  CQvrView* first = openWindow(0, 2);
  ASSERT_NE(first, nullptr);
  // Alone, the document keeps its file.
  first->Activate();
  EXPECT_TRUE(t::TestEngine_Document(first->DocView())->fileOpen);

  CQvrView* second = openWindow(1, 2);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->Opened());
  EXPECT_EQ(GuiCurrentDocView(), second->DocView());
  EXPECT_FALSE(t::TestEngine_Document(first->DocView())->fileOpen);

  first->Activate();
  EXPECT_EQ(GuiActiveView(), first);
  EXPECT_EQ(GuiCurrentDocView(), first->DocView());
  EXPECT_FALSE(t::TestEngine_Document(second->DocView())->fileOpen);

  // Painting a document that is not the current one closes its file again.
  t::TestEngine_Create()->RestorePortHandle(second->DocView());
  second->RenderOffScreen();
  EXPECT_FALSE(t::TestEngine_Document(second->DocView())->fileOpen);

  // While the next-hit command opens documents the other file stays open.
  GuiViews().nextHitOpening = true;
  t::TestEngine_Create()->RestorePortHandle(first->DocView());
  second->Activate();
  EXPECT_TRUE(t::TestEngine_Document(first->DocView())->fileOpen);
  GuiViews().nextHitOpening = false;

  // Maximising a window brings its tab to the front.
  GuiApp().prefs.docWinAction = 2;
  GuiMaximizeDocWindow(first->GetParent());
  wxAuiNotebook* book = frame_->GetNotebook();
  EXPECT_EQ(book->GetPage(static_cast<size_t>(book->GetSelection())), first->GetParent());
  EXPECT_EQ(GuiApp().prefs.docWinAction, 0u);
}

TEST_F(DocViewTest, MouseSelectionAndDoubleClickAnswers) {
  CQvrView* view = openWindow(0, 3);
  ASSERT_NE(view, nullptr);
  // The first answer, 1, makes the engine take the button press as the start of a selection. The
  // double click is answered with page 3 as its target.
  t::TestEngine_SetMouseAnswers(1, DocDoubleClick::TargetPage, 3);
  mouse(view, wxEVT_LEFT_DOWN, 20, 30, true);
  EXPECT_TRUE(view->EngineSelecting());
  mouse(view, wxEVT_MOTION, 40, 50, true);
  mouse(view, wxEVT_LEFT_UP, 40, 50, false);
  EXPECT_FALSE(view->EngineSelecting());
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::MouseMove), 1);
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::MouseUp), 1);
  // Not selecting: moves are not the engine's (it has no hot spots).
  mouse(view, wxEVT_MOTION, 60, 70, false);
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::MouseMove), 1);

  mouse(view, wxEVT_LEFT_DCLICK, 20, 30, false);
  EXPECT_EQ(enginePage(view), 3);

  // Nothing selected and nothing answered: the point becomes the next note's place.
  t::TestEngine_SetMouseAnswers(0, DocDoubleClick::Nothing, 0);
  mouse(view, wxEVT_LEFT_DOWN, 100, 80, true);
  mouse(view, wxEVT_LEFT_UP, 100, 80, false);
  mouse(view, wxEVT_LEFT_DCLICK, 100, 80, false);
  wxPoint note = view->NotePoint();
  // The note's place is kept in document units, so the clicked window point is converted in place
  // by the same engine before the two are compared.
  ostrell::gdi::Point p{100, 80};
  ASSERT_TRUE(t::TestEngine_Create()->ConvertRect(view->DocView(), &p, kWindowToDocument));
  EXPECT_EQ(note, wxPoint(p.x, p.y));

  // A listing line without its hit entry says so and stays.
  t::TestEngine_SetMouseAnswers(0, DocDoubleClick::ListingLine, 7);
  // Catches the message the double click brings up, so the test can count it and read its text,
  // and no dialog waits for a user.
  ostrell::ui::ScriptedAnswers answers;
  mouse(view, wxEVT_LEFT_DCLICK, 10, 10, false);
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_NE(answers.texts()[0].find("invalid return"), std::string::npos);
}

TEST_F(DocViewTest, TheViewMenuLeavesOutAbsentFeaturesAndGreysLaterCommands) {
  CQvrView* view = openWindow(0, 3);
  ASSERT_NE(view, nullptr);
  struct Case {
    const char* what;
    unsigned mapi, tiff;
    bool custom, graphic;
    std::vector<int> present, absent;
  };
  const Case cases[] = {
      {"everything offered", 1, 1, true, true, {32782, 33810, 34000, 32911, 32954}, {}},
      {"no mail", 0, 1, true, true, {33810}, {32782}},
      {"no custom commands", 1, 1, false, true, {32782}, {33810, 33819}},
      {"no graphic notes", 1, 1, true, false, {33200, 33201}, {34000, 34008, 34033}},
      {"no TIFF", 1, 0, true, true, {32901}, {32911, 32954, 32955}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiGlobals().mapi = c.mapi;
    GuiGlobals().tiff = c.tiff;
    GuiFeatures().customCommands = c.custom;
    GuiFrame().graphicNotes = c.graphic;
    std::unique_ptr<wxMenu> menu = view->BuildViewMenu();
    ASSERT_TRUE(menu);
    // FindItem also looks inside submenus, so these checks hold wherever in the menu a command is
    // placed.
    for (int id : c.present) EXPECT_NE(menu->FindItem(id), nullptr) << id;
    for (int id : c.absent) EXPECT_EQ(menu->FindItem(id), nullptr) << id;
    if (!c.graphic) {
      // The separator before the graphic tools went with them.
      wxMenuItem* notes = menu->FindItem(33201);
      ASSERT_NE(notes, nullptr);
      wxMenu* sub = notes->GetMenu();
      // A separator left at the end would be the last item, and its id would not be 33201.
      EXPECT_EQ(sub->FindItemByPosition(sub->GetMenuItemCount() - 1)->GetId(), 33201);
    }
  }
  // The last row left TIFF switched off, so both are set again before the full menu is built.
  GuiGlobals().mapi = 1;
  GuiGlobals().tiff = 1;
  std::unique_ptr<wxMenu> menu = view->BuildViewMenu();
  EXPECT_TRUE(menu->FindItem(gui_view_cmd::kNextPage)->IsEnabled());
  EXPECT_TRUE(menu->FindItem(32901)->IsEnabled());  // the test engine offers the zoom dialog
  wxMenuItem* rotation = menu->FindItem(32950);
  ASSERT_NE(rotation, nullptr);
  // Starts as true, so that the check below also fails if no submenu of the top level holds the
  // rotation command.
  bool rotationMenuEnabled = true;
  for (wxMenuItem* item : menu->GetMenuItems())
    if (item->IsSubMenu() && item->GetSubMenu() == rotation->GetMenu()) rotationMenuEnabled = item->IsEnabled();
  EXPECT_FALSE(rotationMenuEnabled);  // a submenu without an enabled item is greyed

  // A right click shows it at the point; the chosen command runs.
  wxPoint shownAt;
  int tracked = 0;
  // Stands in for the real popup, which would wait for a user. The returned id is taken as the
  // choice, and 0 means that nothing was chosen.
  GuiViewHooksTable().trackPopup = [&](wxWindow*, wxMenu* m, const wxPoint& at) {
    ++tracked;
    shownAt = at;
    return m->FindItem(gui_view_cmd::kNextPage) != nullptr ? gui_view_cmd::kNextPage : 0;
  };
  mouse(view, wxEVT_RIGHT_UP, 33, 44, false);
  EXPECT_EQ(tracked, 1);
  EXPECT_EQ(shownAt, wxPoint(33, 44));
  EXPECT_EQ(enginePage(view), 2);
}

TEST_F(DocViewTest, TheNoteIconMenuFollowsTheNotesState) {
  CQvrView* view = openWindow(0, 1);
  ASSERT_NE(view, nullptr);
  QvrNote note{};
  GuiViewHooks& h = GuiViewHooksTable();
  // Anything left of x = 50 counts as a hit on the note, so the click's x alone decides between
  // the note's menu and the view menu.
  h.noteIconAt = [&](CQvrView&, int x, int) { return x < 50 ? &note : nullptr; };
  h.noteIconRect = [](CQvrView&, QvrNote*) { return wxRect(10, 20, 16, 16); };
  h.noteColour = [](QvrNote*) { return 'R'; };
  h.mayUpdateNotes = [](CQvrView&) { return true; };
  GuiApp().prefs.showNotes = 1;
  std::unique_ptr<wxMenu> menu = view->BuildNoteIconMenu(&note);
  ASSERT_TRUE(menu);
  // The colour the hook reports, R, marks exactly one of these two colour items.
  EXPECT_TRUE(menu->FindItem(33212)->IsChecked());
  EXPECT_FALSE(menu->FindItem(33210)->IsChecked());
  EXPECT_TRUE(menu->FindItem(33119)->IsChecked());
  EXPECT_FALSE(menu->FindItem(33203)->IsEnabled());  // may not delete
  h.mayUpdateNotes = [](CQvrView&) { return false; };
  menu = view->BuildNoteIconMenu(&note);
  EXPECT_FALSE(menu->FindItemByPosition(0)->IsEnabled());  // the colours

  wxPoint shownAt;
  h.trackPopup = [&](wxWindow*, wxMenu*, const wxPoint& at) {
    shownAt = at;
    return 0;
  };
  mouse(view, wxEVT_RIGHT_UP, 12, 22, false);
  // The icon's rectangle is at (10, 20) and 16 by 16, so the menu opens at 10 + 16 + 1 = 27 and 20
  // + 16 + 1 = 37, not at the click itself.
  EXPECT_EQ(shownAt, wxPoint(27, 37));  // the icon's corner plus its size plus one
  EXPECT_EQ(view->ContextNote(), nullptr);  // nothing chosen
}

// With no mouse, the Menu key and Shift+F10 bring up the view menu a right
// click brings up; what is chosen from it runs.
TEST_F(DocViewTest, TheMenuKeyAndShiftF10OpenTheViewMenu) {
  CQvrView* view = openWindow(0, 3);
  ASSERT_NE(view, nullptr);
  int tracked = 0;
  wxPoint shownAt;
  GuiViewHooksTable().trackPopup = [&](wxWindow*, wxMenu* m, const wxPoint& at) {
    ++tracked;
    shownAt = at;
    return m->FindItem(gui_view_cmd::kNextPage) != nullptr ? gui_view_cmd::kNextPage : 0;
  };
  struct Case {
    const char* what;
    std::function<bool()> press;
  };
  const Case cases[] = {
      {"the Menu key", [&] { key(view, WXK_MENU); return true; }},
      {"Shift+F10", [&] {
         wxKeyEvent event(wxEVT_KEY_DOWN);
         event.m_keyCode = WXK_F10;
         event.m_shiftDown = true;
         event.SetEventObject(view);
         view->GetEventHandler()->ProcessEvent(event);
         return true;
       }},
      {"the toolkit's context-menu event from the keys", [&] {
         // The default position is how the toolkit marks a context-menu event that came from the
         // keyboard. An event from the mouse carries a screen point.
         wxContextMenuEvent event(wxEVT_CONTEXT_MENU, view->GetId(), wxDefaultPosition);
         view->GetEventHandler()->ProcessEvent(event);
         return true;
       }},
      {"the Menu key typed as a user types it", [&] { return ostrell::test::typeKeysHeld(view, {WXK_MENU}); }},
  };
  int page = enginePage(view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tracked = 0;
    ASSERT_TRUE(c.press());
    settle();
    // Exactly one menu per press: a typed Menu key can bring both a key-down and a context-menu
    // event, and the two must not each open one.
    EXPECT_EQ(tracked, 1);
    EXPECT_TRUE(wxRect(view->GetClientSize()).Contains(shownAt));
    EXPECT_EQ(enginePage(view), page + 1) << "the chosen Next Page ran";
    // Next Page needs a page to go to, so each case starts again from page 1 of 3.
    key(view, WXK_HOME, true);  // back to the first page
    settle();
    page = enginePage(view);
  }
  // A right click's own context-menu event shows nothing more: the release shows the menu.
  tracked = 0;
  wxContextMenuEvent fromMouse(wxEVT_CONTEXT_MENU, view->GetId(), view->ClientToScreen(wxPoint(20, 20)));
  view->GetEventHandler()->ProcessEvent(fromMouse);
  EXPECT_EQ(tracked, 0);
}

TEST_F(DocViewTest, ClosingTheTabClosesTheSegmentsAndTheDocument) {
  CQvrView* view = openWindow(0, 2);
  ASSERT_NE(view, nullptr);
  GuiDocView* record = view->DocView();
  int open = QvrCs_GetOpenDocCount(GuiLogon().session);
  // The frame and the count are taken beforehand. After the close the view and its frame are gone,
  // and just the record, which the fixture owns, may still be read.
  wxWindow* frame = view->GetParent();
  frame->Close();
  // The toolkit may put off the destruction of a closed window to the event loop, so the results
  // are checked after it has run.
  settle();
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Close), 1);
  EXPECT_EQ(record->segmentHandles, nullptr);
  EXPECT_EQ(record->engineHandle, nullptr);
  EXPECT_EQ(record->frame, nullptr);
  EXPECT_EQ(record->view, nullptr);
  EXPECT_EQ(QvrCs_GetOpenDocCount(GuiLogon().session), open - 1);
  EXPECT_EQ(GuiActiveView(), nullptr);
  EXPECT_EQ(GuiCurrentDocView(), nullptr);
  EXPECT_EQ(frame_->GetNotebook()->GetPageCount(), 0u);
}

}  // namespace

namespace {

// For a developer's eyes only (OSTRELL_SCREENSHOT_DIR): the two context menus
// of a page as the screen shows them, taken while each is open.
TEST_F(DocViewTest, PicturesOfTheContextMenus) {
  const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "pictures only for a developer";
  CQvrView* view = openWindow(0, 3);
  ASSERT_NE(view, nullptr);
  GuiUpdateMenusAndBars();
  scroll(view, wxEVT_SCROLLWIN_PAGEDOWN);
  scroll(view, wxEVT_SCROLLWIN_LINEDOWN);
  t::pictureForDeveloper(frame_, "document-page.png");
  QvrNote note{};
  GuiViewHooks& h = GuiViewHooksTable();
  h.noteIconAt = [&](CQvrView&, int x, int) { return x < 50 ? &note : nullptr; };
  h.noteIconRect = [](CQvrView&, QvrNote*) { return wxRect(20, 60, 16, 16); };
  h.noteColour = [](QvrNote*) { return 'R'; };
  h.mayUpdateNotes = [](CQvrView&) { return true; };
  std::string name;
  h.trackPopup = [&](wxWindow* window, wxMenu* menu, const wxPoint& at) {
    // The popup holds up this function until the menu is dismissed, but timers still run inside
    // it. The timer takes the picture and then sends Escape, without which PopupMenu would wait
    // for a user. The timer is a local, and it lives until the menu has closed.
    wxTimer shot;
    shot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      std::string file = (std::filesystem::path(dir) / name).string();
      const char* argv[] = {"import", "-window", "root", file.c_str(), nullptr};
      wxExecute(const_cast<char**>(argv), wxEXEC_SYNC | wxEXEC_NOEVENTS);
      wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    shot.StartOnce(800);
    window->PopupMenu(menu, at);
    return 0;
  };
  // The hook reads the name when the menu opens, so it is set before each click. The first click,
  // at x = 300, misses the note and brings the view menu; the second, at x = 25, hits it.
  name = "view-menu-7003.png";
  mouse(view, wxEVT_RIGHT_UP, 300, 200, false);
  name = "note-icon-menu-7000.png";
  mouse(view, wxEVT_RIGHT_UP, 25, 65, false);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "view-menu-7003.png"));
}

}  // namespace
