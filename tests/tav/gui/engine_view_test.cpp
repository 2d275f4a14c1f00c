// The line-data and AFP engines in the real document view: the reports of
// the sample archive (made by the same code) and fixture documents are found
// in a folder window and opened with View, as a user opens them; the test
// then pages, zooms, turns, selects and finds through the view and its
// engine, and reads the view's pixels. A developer's run saves pictures.
#include <wx/dcgraph.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/window_context.h"
#include "sample/sample_documents.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/line/line_view.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/profile.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;
namespace gdi = ostrell::gdi;
namespace le = ostrell::lineengine;
namespace fx = ostrell::test::afp;
namespace t = ostrell::test;

// The body of a sample report: the sample archive's invoice, then detail
// lines, so that pages are long enough to scroll.
std::vector<std::string> reportPage(int page) {
  std::vector<std::string> lines = {"INVOICE " + std::to_string(page), "", "Account   A-1001", "Customer  1001",
                                    "Date      2024-03-0" + std::to_string(page), "Amount    125.00", ""};
  for (int i = 1; i <= 50; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "  Item %03d   Widget of kind %-6d  quantity %3d   price %7.2f", i, page * 100 + i,
                  i % 7 + 1, i * 1.25);
    lines.emplace_back(line);
  }
  lines.emplace_back("Thank you for your business.");
  return lines;
}

// A table whose first row names the columns; its lines are wider than the window.
std::string tableReport() {
  std::string data = "1ACCOUNT   CUSTOMER  DATE        AMOUNT      REMARK\n";
  for (int i = 0; i < 80; ++i) {
    char line[200];
    std::snprintf(line, sizeof line, " A-%04d    %-8d  2024-05-%02d  %10.2f  %s %d\n", 1000 + i, 5000 + i, i % 28 + 1,
                  i * 17.5, "a remark long enough to need the horizontal scroll bar of the window, number", i);
    data += line;
  }
  return data;
}

// Three letter pages of lines of text, a rule and a filled box on each.
std::string fixtureAfp() {
  fx::AfpWriter w;
  w.beginDocument("STMT");
  for (int p = 1; p <= 3; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "PAGE%04d", p);
    w.beginPage(name);
    w.textAt(1440, 1440, "STATEMENT OF ACCOUNT A-1001, PAGE " + std::to_string(p));
    w.rule(1440, 1600, 9000, 20);
    for (int l = 0; l < 30; ++l)
      w.textAt(1440, 2000 + l * 360, "Account line " + std::to_string(l + 1) + "   balance " + std::to_string(100 * l));
    w.gocaFilledBox(8000, 12000, 2000, 1000);
    w.endPage();
  }
  w.endDocument();
  const fx::Bytes& b = w.bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

archive::DocumentDef document(int32_t agid, int32_t aid, const char* object, const char* account, std::string data,
                              char comp) {
  archive::DocumentDef d;
  d.agid = agid;
  d.aid = aid;
  d.objectName = object;
  if (agid == 5001)
    d.values = {account, "1001", "125.00", "19800", "1710000000", "INVTXT"};
  else
    d.values = {account, "1001", "19800", aid == 6003 ? "STMTAFP" : "STMTEBC"};
  d.data = std::move(data);
  d.comp = comp;
  return d;
}

class EngineViewTest : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = folder_fixture::model();
    // The account is an index field of both groups, so a search finds it.
    m.appGroups[0].fields[0].mask |= 0x1;
    m.appGroups[1].fields[0].mask |= 0x1;
    std::string report;
    for (int p = 1; p <= 3; ++p) report += ostrell::sample::asciiLineData(reportPage(p));
    m.documents.push_back(document(5001, 6001, "4FAA", "S-REPORT", report, 'O'));
    m.documents.push_back(document(5001, 6001, "5FAA", "S-TABLE", tableReport(), 'O'));
    m.documents.push_back(document(5002, 6004, "4FAA", "S-EBCDIC", ostrell::sample::ebcdicLineData(reportPage(1)), 'N'));
    m.documents.push_back(document(5002, 6003, "5FAA", "S-AFP", ostrell::sample::afpDocument(reportPage(1)), 'N'));
    m.documents.push_back(document(5002, 6003, "6FAA", "F-AFP", fixtureAfp(), 'N'));
    return m;
  }

  void SetUp() override {
    FolderWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiClientGlobals& g = GuiGlobals();
    g.dataFolder = (tmp_ / "data").string() + "/";
    g.resourceFolder = (tmp_ / "res").string() + "/";
    g.printFolder = (tmp_ / "print").string() + "/";
    for (const std::string& f : {g.dataFolder, g.resourceFolder, g.printFolder}) fs::create_directories(f);
    GuiViewMode() = GuiViewModes{};
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiInstallDocRetrieval();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait([](bool, int) {});
    ASSERT_TRUE(AfpEngine_Bind());
    ASSERT_TRUE(LineEngine_Bind());
    GuiWriteProfileEntry("Preferences", "SELECTION_MODE", "0", false);
    // The main frame's own document template makes the windows.
    frame_->Commands().add(kGuiCmdNewDocumentWindow, [](int) { GuiNewDocWindow(); });
    frame_->SetSize(1000, 760);
    settle();
  }
  void TearDown() override {
    for (auto& r : extra_)
      if (r->record.view != nullptr) GuiDestroyDocWindow(&r->record);
    settle();
    extra_.clear();
    {
      ostrell::ui::ScriptedAnswers quiet;
      while (QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(GuiLogon().session)) QvrCs_CloseDoc(doc);
    }
    settle();
    GuiRetrieval() = GuiRetrievalHooks{};
    GuiViewMode() = GuiViewModes{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiWriteProfileEntry("Preferences", "SELECTION_MODE", nullptr, false);
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
  }

  // Searches the folder for one account, selects its hit and presses View;
  // answers the window's view once it has opened the document.
  CQvrView* view(const char* account) {
    if (window_ == nullptr) window_ = open(folder_fixture::kEveryKind);
    if (window_ == nullptr) return nullptr;
    {
      std::lock_guard<std::mutex> lock(window_->HandOverMutex());
      window_->SetHandedOverCount(0);
    }
    window_->DocList()->HitsHandedOver(0);
    QvrFolder* folder = window_->Folder();
    std::snprintf(value_, sizeof value_, "%s%%", account);
    QvrCriterion& field = folder->criteria[folder->queryOrder[0]];
    field.op = QVR_OP_LIKE;
    field.value1 = value_;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    field.value1 = nullptr;
    field.op = 0;
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << account;
    const int count = QvrCs_GetHitCount(GuiLogon().session, folder);
    EXPECT_EQ(count, 1) << account;
    {
      std::lock_guard<std::mutex> lock(window_->HandOverMutex());
      window_->SetHandedOverCount(count);
    }
    window_->DocList()->HitsHandedOver(count);
    for (int row = 0; row < count; ++row) window_->DocList()->SelectRow(row, true);
    {
      ostrell::ui::ScriptedAnswers boxes;
      window_->OnView();
      EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    }
    settle();
    CQvrView* found = nullptr;
    for (CQvrView* v : GuiLiveViews())
      if (v->Doc() != nullptr && v->DocView() != nullptr && v->DocView()->listing == 0) found = v;
    if (found != nullptr && !found->Opened()) {
      found->GetParent()->SetSize(900, 640);
      settle();
    }
    return found;
  }

  // Closes the document of a view (its window goes with it).
  void close(CQvrView* v) {
    ostrell::ui::ScriptedAnswers quiet;
    QvrCs_CloseDoc(v->Doc());
    settle();
  }

  // What the view shows now, as the screen would show it.
  static wxImage pixels(CQvrView* v) { return v->RenderOffScreen().ConvertToImage(); }
  static gdi::Colour at(const wxImage& i, int x, int y) {
    return gdi::rgb(i.GetRed(x, y), i.GetGreen(x, y), i.GetBlue(x, y));
  }
  static bool dark(const wxImage& i, int x, int y) {
    return i.GetRed(x, y) < 100 && i.GetGreen(x, y) < 100 && i.GetBlue(x, y) < 100;
  }
  // Pixels that are not white in a rectangle.
  static int inked(const wxImage& i, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, i.GetHeight()); ++y)
      for (int x = std::max(0, x0); x < std::min(x1, i.GetWidth()); ++x)
        n += at(i, x, y) != gdi::rgb(255, 255, 255);
    return n;
  }
  static int count(const wxImage& i, gdi::Colour c) {
    int n = 0;
    for (int y = 0; y < i.GetHeight(); ++y)
      for (int x = 0; x < i.GetWidth(); ++x) n += at(i, x, y) == c;
    return n;
  }

  static void mouse(CQvrView* v, wxEventType type, int x, int y, bool leftDown, bool control = false) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = leftDown;
    event.m_controlDown = control;
    event.SetEventObject(v);
    v->GetEventHandler()->ProcessEvent(event);
  }
  static void drag(CQvrView* v, wxPoint from, wxPoint to, bool release = true) {
    mouse(v, wxEVT_LEFT_DOWN, from.x, from.y, true);
    mouse(v, wxEVT_MOTION, (from.x + to.x) / 2, (from.y + to.y) / 2, true);
    mouse(v, wxEVT_MOTION, to.x, to.y, true);
    if (release) mouse(v, wxEVT_LEFT_UP, to.x, to.y, false);
  }
  static void scroll(CQvrView* v, wxEventType type, int orient) {
    wxScrollWinEvent event(type, 0, orient);
    event.SetEventObject(v);
    v->GetEventHandler()->ProcessEvent(event);
  }

  // The frame on the screen, and what the view's paint draws now.
  void picture(const std::string& name, CQvrView* v = nullptr) {
    frame_->Refresh(false);
    frame_->Update();
    t::pictureForDeveloper(frame_, name);
    const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
    if (dir != nullptr && v != nullptr) {
      if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
      pixels(v).SaveFile((fs::path(dir) / ("view-" + name)).string(), wxBITMAP_TYPE_PNG);
    }
  }

  // The paint of one update rectangle, drawn over grey, as the view's paint
  // handler gives it to the engines.
  static wxImage partialPaint(CQvrView* v, const wxRect& area) {
    const wxSize size = v->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
      wxMemoryDC memory(bitmap);
      memory.SetBackground(wxBrush(wxColour(1, 2, 3)));
      memory.Clear();
      wxGCDC gc(memory);
      auto dc = gdi::windowContext(gc, gdi::Rect{area.x, area.y, area.GetRight() + 1, area.GetBottom() + 1});
      if (dc) v->OnDraw(*dc);
    }
    return bitmap.ConvertToImage();
  }
  // Pixels of `area` that differ between a full and a partial paint, and
  // pixels outside it that the partial one touched.
  static std::pair<int, int> compareRepaint(CQvrView* v, const wxRect& area) {
    const wxImage full = pixels(v);
    const wxImage part = partialPaint(v, area);
    int differ = 0, outside = 0;
    for (int y = 0; y < full.GetHeight(); ++y)
      for (int x = 0; x < full.GetWidth(); ++x) {
        if (area.Contains(x, y)) differ += at(full, x, y) != at(part, x, y);
        else outside += at(part, x, y) != gdi::rgb(1, 2, 3);
      }
    return {differ, outside};
  }

  static le::LineView& line(CQvrView* v) { return *le::viewOf(v->DocView()); }

  CFolderDlg* window_ = nullptr;
  char value_[64] = {};
  struct Extra {
    GuiDocView record{};
    char path[kGuiDocPathSize] = {};
    std::string title;
  };
  std::vector<std::unique_ptr<Extra>> extra_;
};

// ---- Line data ----

TEST_F(EngineViewTest, ASampleReportOpensPagesAndScrollsInTheView) {
  CQvrView* v = view("S-REPORT");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->IsDocOpen());
  EXPECT_EQ(v->Doc()->viewerClass, kViewerLine);
  EXPECT_EQ(v->Features().minZoom, 10);
  EXPECT_EQ(v->PageCount(), 3);
  const le::LineView& l = line(v);
  // The title line is drawn in the first row.
  const wxImage first = pixels(v);
  EXPECT_GT(inked(first, 0, 0, 12 * l.cellW, l.lineH), 0);
  // Page down runs over the page's end into the next page.
  for (int i = 0; i < 20 && v->GetCurrentPage() == 1; ++i) scroll(v, wxEVT_SCROLLWIN_PAGEDOWN, wxVERTICAL);
  EXPECT_EQ(v->GetCurrentPage(), 2);
  EXPECT_EQ(l.vPos, 0);
  scroll(v, wxEVT_SCROLLWIN_BOTTOM, wxVERTICAL);
  EXPECT_EQ(v->GetCurrentPage(), 3);
  EXPECT_EQ(v->VertScrollPos(), kGuiScrollRange);
  // The EBCDIC statement of the sample archive reads as its text.
  close(v);
  CQvrView* e = view("S-EBCDIC");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->IsDocOpen());
  le::LineView& el = line(e);
  el.selCol = 0;
  el.selWidth = 16;
  el.selLine = 2;
  el.selLines = 1;
  EXPECT_EQ(LineEngine_SelectedText(e->DocView()), "Account   A-1001");
  picture("line-ebcdic.png", e);
}

TEST_F(EngineViewTest, GreenBarBandsFollowTheDocumentLines) {
  CQvrView* v = view("S-REPORT");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->IsDocOpen());
  v->Engine()->SetBackgroundColor(v->DocView(), 'X');
  const le::LineView& l = line(v);
  const GuiRgb g = GuiGlobals().greenBar;
  const gdi::Colour bar = gdi::rgb(g.red, g.green, g.blue), white = gdi::rgb(255, 255, 255);
  const int x = v->GetClientSize().x - 4;  // right of every text
  auto row = [&](const wxImage& i, int r) { return at(i, x, r * l.lineH + l.lineH / 2); };
  wxImage i = pixels(v);
  for (int r = 0; r < 12; ++r) EXPECT_EQ(row(i, r), r % 6 < 3 ? bar : white) << r;
  picture("line-green-bar.png", v);
  // One line down: the first row is document line 1, still in the band.
  scroll(v, wxEVT_SCROLLWIN_LINEDOWN, wxVERTICAL);
  ASSERT_EQ(l.vPos, 1);
  i = pixels(v);
  EXPECT_EQ(row(i, 0), bar);
  EXPECT_EQ(row(i, 2), white);
  EXPECT_EQ(row(i, 5), bar);
  // A partial repaint draws the same bands and text as a full one.
  const auto [differ, outside] = compareRepaint(v, wxRect(37, l.lineH * 3 + 5, 301, l.lineH * 7 + 3));
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(outside, 0);
}

TEST_F(EngineViewTest, LockedFieldsStayWhileTheRestScrolls) {
  CQvrView* v = view("S-TABLE");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->IsDocOpen());
  // The logical view as the named-view dialog would set it: five fields,
  // the first two and the header row locked, the header in green.
  QvrOpenDoc& d = *v->Doc();
  // The document keeps what the client services gave it, whatever fails below.
  struct Restore {
    QvrOpenDoc& d;
    CQvrView* v;
    QvrOpenDoc keep;
    ~Restore() {
      d.fieldLayouts = keep.fieldLayouts;
      d.fieldLayoutCount = keep.fieldLayoutCount;
      d.view = keep.view;
      d.valueRow = keep.valueRow;
      d.valueColumn = keep.valueColumn;
      std::memcpy(d.valueText, keep.valueText, sizeof d.valueText);
      d.pageHeaderRows = keep.pageHeaderRows;
      v->Relayout();
    }
  } restore{d, v, d};
  std::vector<QvrDocFieldLayout> fields(5);
  const int bounds[5][2] = {{2, 11}, {12, 21}, {22, 33}, {34, 45}, {46, 140}};
  for (int i = 0; i < 5; ++i) {
    fields[i].startColumn = bounds[i][0];
    fields[i].endColumn = bounds[i][1];
  }
  d.fieldLayouts = fields.data();
  d.fieldLayoutCount = 5;
  d.valueRow = 1;
  d.valueColumn = 2;
  std::strcpy(d.valueText, "ACCOUNT");
  d.pageHeaderRows = 1;
  d.view.lockHeader = 1;
  d.view.lockedFields = 2;
  d.view.fieldOrderCount = 5;
  for (int i = 0; i < 5; ++i) d.view.fieldOrder[i] = i + 1;
  d.view.headerColour = 'G';
  v->Relayout();
  const le::LineView& l = line(v);
  const wxImage before = pixels(v);  // the page is laid out as it is drawn
  ASSERT_TRUE(l.line->viewApplies);
  ASSERT_GT(l.hMax, 0);
  const int locked = l.line->lockedWidth;
  EXPECT_EQ(locked, 20);
  EXPECT_EQ(at(before, v->GetClientSize().x - 3, l.lineH / 2), gdi::rgb(0, 255, 0));
  picture("line-locked-fields.png", v);
  // Two pages right and three lines down.
  scroll(v, wxEVT_SCROLLWIN_PAGEDOWN, wxHORIZONTAL);
  scroll(v, wxEVT_SCROLLWIN_PAGEDOWN, wxHORIZONTAL);
  for (int i = 0; i < 3; ++i) scroll(v, wxEVT_SCROLLWIN_LINEDOWN, wxVERTICAL);
  ASSERT_GT(l.hPos, 0);
  ASSERT_EQ(l.vPos, 3);
  const wxImage after = pixels(v);
  picture("line-locked-fields-scrolled.png", v);
  // The header row is the same; the locked columns of the rows below show
  // later lines; right of them the columns moved.
  int headerDiff = 0, rightDiff = 0;
  for (int x = 0; x < locked * l.cellW; ++x)
    for (int y = 0; y < l.lineH; ++y) headerDiff += at(before, x, y) != at(after, x, y);
  for (int x = locked * l.cellW; x < v->GetClientSize().x; ++x)
    for (int y = l.lineH; y < 2 * l.lineH; ++y) rightDiff += at(before, x, y) != at(after, x, y);
  EXPECT_EQ(headerDiff, 0);
  EXPECT_GT(rightDiff, 0);
  // The locked account of the second row copies while the view is scrolled
  // sideways, and a block right of the locked fields copies what it shows.
  le::LineView& lw = line(v);
  lw.selCol = 0;
  lw.selWidth = 6;
  lw.selLine = l.vPos + 1;
  lw.selLines = 1;
  const std::string account = LineEngine_SelectedText(v->DocView());
  EXPECT_EQ(account.substr(0, 4), "A-10");
  EXPECT_EQ(account.size(), 6u);
  lw.selCol = l.hPos + locked;
  lw.selWidth = 4;
  const std::string shown = LineEngine_SelectedText(v->DocView());
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_NE(shown, "A-10");
  lw.selCol = -1;
  const auto [differ, outside] = compareRepaint(v, wxRect(5, 3, 250, 2 * l.lineH));
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(outside, 0);
}

TEST_F(EngineViewTest, EachSelectionModeSelectsAndShowsWhatItSelects) {
  CQvrView* v = view("S-REPORT");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->IsDocOpen());
  GuiDocView* r = v->DocView();
  auto setMode = [&](const char* mode) {
    GuiWriteProfileEntry("Preferences", "SELECTION_MODE", mode, false);
    v->Relayout();
  };
  const le::LineView& l = line(v);
  auto cell = [&](int column, int row) { return wxPoint(column * l.cellW + l.cellW / 2, row * l.lineH + l.lineH / 2); };

  // Mode 0: the rubber band shows while dragging; the release selects the block.
  setMode("0");
  ASSERT_EQ(l.selMode, 0);
  const wxImage plain = pixels(v);
  drag(v, cell(2, 8), cell(20, 12), false);
  ASSERT_TRUE(v->EngineSelecting());
  const wxImage band = pixels(v);
  int edge = 0;
  for (int x = cell(2, 8).x; x < cell(20, 12).x; ++x) edge += at(band, x, cell(2, 8).y) != at(plain, x, cell(2, 8).y);
  EXPECT_GT(edge, 10);
  picture("line-mode0-band.png", v);
  mouse(v, wxEVT_LEFT_UP, cell(20, 12).x, cell(20, 12).y, false);
  EXPECT_FALSE(l.band.visible());
  ASSERT_TRUE(v->Engine()->HasSelection(r));
  EXPECT_EQ(l.selCol, 2);
  EXPECT_EQ(l.selWidth, 19);
  EXPECT_EQ(l.selLines, 5);
  v->Engine()->SetSelectionColor(r, 'Y');
  const wxImage block = pixels(v);
  EXPECT_EQ(at(block, cell(19, 10).x, cell(19, 10).y - l.lineH / 2 + 1), gdi::rgb(255, 255, 0));
  picture("line-mode0.png", v);

  // Mode 1: the block grows while dragging; its words are drawn white on black.
  setMode("1");
  drag(v, cell(12, 9), cell(14, 10));
  ASSERT_TRUE(v->Engine()->HasSelection(r));
  const std::string words = LineEngine_SelectedText(r);
  EXPECT_NE(words.find("Widget"), std::string::npos) << words;
  const wxImage inverse = pixels(v);
  EXPECT_GT(count(inverse, gdi::rgb(0, 0, 0)), 6 * l.cellW * l.lineH / 2);
  picture("line-mode1.png", v);

  // Mode 2: a drag on one line selects its columns, with the length box
  // beside it while the button is down; Ctrl adds a segment.
  setMode("2");
  drag(v, cell(2, 9), cell(10, 9), false);
  EXPECT_EQ(l.lengthText, "9");
  const wxImage lengthBox = pixels(v);
  EXPECT_GT(count(lengthBox, gdi::rgb(255, 255, 225)), 2 * l.cellW);
  picture("line-mode2-length.png", v);
  mouse(v, wxEVT_LEFT_UP, cell(10, 9).x, cell(10, 9).y, false);
  EXPECT_EQ(count(pixels(v), gdi::rgb(255, 255, 225)), 0);
  EXPECT_EQ(LineEngine_SelectedText(r), "Item 003 ");
  // A click with Ctrl adds the word under the pointer.
  mouse(v, wxEVT_LEFT_DOWN, cell(25, 9).x, cell(25, 9).y, true, true);
  mouse(v, wxEVT_LEFT_UP, cell(25, 9).x, cell(25, 9).y, false, true);
  EXPECT_EQ(LineEngine_SelectedText(r), "Item 003 \r\nkind");
  picture("line-mode2.png", v);

  // Mode 3: whole records, full width.
  setMode("3");
  drag(v, cell(5, 10), cell(5, 12));
  EXPECT_EQ(l.selLine, 10);
  EXPECT_EQ(l.selLines, 3);
  const wxImage records = pixels(v);
  EXPECT_EQ(at(records, v->GetClientSize().x - 3, cell(0, 11).y), gdi::rgb(255, 255, 0));
  picture("line-mode3.png", v);

  // Mode 4: the program's segments in their own colours; the mouse selects nothing.
  setMode("4");
  le::LineView& lw = line(v);
  lw.segments = {le::LineSegment{2, 8, 9, 1, 'R', true}, le::LineSegment{14, 6, 11, 2, 'L', false}};
  v->Refresh(false);
  EXPECT_EQ(v->Engine()->MouseDown(r, 0, 5, 5), 0);
  const wxImage segments = pixels(v);
  EXPECT_EQ(at(segments, cell(3, 9).x, cell(3, 9).y - l.lineH / 2 + 1), gdi::rgb(255, 0, 0));
  // The blue segment is an outline: its left edge is blue, its inside not filled.
  EXPECT_EQ(at(segments, 14 * l.cellW, cell(14, 11).y), gdi::rgb(0, 0, 255));
  EXPECT_EQ(at(segments, 14 * l.cellW, 13 * l.lineH - 1), gdi::rgb(0, 0, 255));
  EXPECT_LT(count(segments, gdi::rgb(0, 0, 255)), 4 * (6 * l.cellW + 2 * l.lineH));
  picture("line-mode4.png", v);
  lw.segments.clear();
  setMode("0");
}

TEST_F(EngineViewTest, AFindAllListingListsTheFoundLinesAndJumpsToThem) {
  CQvrView* v = view("S-REPORT");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->IsDocOpen());
  GuiDocView* r = v->DocView();
  // The listing as the find-all command writes it: every line with "quantity 3".
  const fs::path listing = fs::path(GuiGlobals().dataFolder) / "listing.txt";
  FILE* out = std::fopen(listing.c_str(), "w");
  ASSERT_NE(out, nullptr);
  int found = 0;
  std::vector<int32_t> pages;
  for (int32_t page = 1; page <= v->PageCount(); ++page) {
    int32_t again = 0;
    while (v->Engine()->FindText(r, "quantity   3", -1, 1, page, 1, again) != 0) {
      char format[32];
      std::snprintf(format, sizeof format, "%3d, %%*d --> %%s", page);
      int32_t lineNo = 0;
      ASSERT_TRUE(LineEngine_WriteFoundLine(r, out, format, &lineNo));
      pages.push_back(page);
      ++found;
      again = 1;
    }
  }
  std::fclose(out);
  ASSERT_GE(found, 3);
  v->Engine()->ClearHighlight(r);
  // The listing window, made as the view makes it for find-all.
  auto extra = std::make_unique<Extra>();
  extra->title = "Find all";
  std::snprintf(extra->path, sizeof extra->path, "%s", listing.c_str());
  extra->record.document = v->Doc();
  extra->record.dataPath = extra->path;
  extra->record.title = extra->title.data();
  extra->record.blockCount = 1;
  extra->record.lastBlockSize = 1;
  extra->record.deleteFiles = 0;
  // The listing is text in the client's code page, here a single-byte one.
  GuiEnv().codePage = 1252;
  GuiViews().listingPending = true;
  GuiViews().listingSourceSerial = v->ViewSerial();
  GuiGlobals().pendingDocView = &extra->record;
  wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
  frame_->GetEventHandler()->ProcessEvent(command);
  settle();
  CQvrView* lv = GuiViewOf(&extra->record);
  extra_.push_back(std::move(extra));
  ASSERT_NE(lv, nullptr);
  if (!lv->Opened()) {
    lv->GetParent()->SetSize(900, 640);
    settle();
  }
  ASSERT_TRUE(lv->IsDocOpen());
  EXPECT_EQ(lv->PageCount(), 1);
  const le::LineView& ll = line(lv);
  EXPECT_TRUE(ll.listing);
  // The page, line and arrow are blue; the found text black.
  const wxImage i = pixels(lv);
  EXPECT_GT(count(i, gdi::rgb(0, 0, 255)), 20);
  // A double click marks the second line in green and asks the view to jump.
  int32_t asked = -1;
  GuiViewHooksTable().listingEntryPage = [&](CQvrView&, int32_t entry) -> std::optional<int32_t> {
    asked = entry;
    return pages[static_cast<size_t>(entry)];
  };
  mouse(lv, wxEVT_LEFT_DCLICK, 10, ll.lineH + ll.lineH / 2, false);
  EXPECT_EQ(ll.markedLine, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(at(pixels(lv), lv->GetClientSize().x - 3, ll.lineH + ll.lineH / 2), gdi::rgb(0, 255, 0));
  picture("line-listing.png", lv);
}

// ---- AFP ----

TEST_F(EngineViewTest, AnAfpPageAtTwoZoomsTurnedHighlightedAndOnGreenBar) {
  CQvrView* v = view("F-AFP");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->IsDocOpen());
  EXPECT_EQ(v->Doc()->viewerClass, kViewerAfp);
  EXPECT_EQ(v->PageCount(), 3);
  EXPECT_EQ(v->Features().maxZoom, 2000);
  GuiDocView* r = v->DocView();
  const wxSize size = v->GetClientSize();
  // 100 %: the page fills the window's width, with no horizontal scrolling.
  const wxImage full = pixels(v);
  EXPECT_FALSE(v->Engine()->IsHorzScrollRequired(r));
  // The first line of text sits an inch from the page's left edge.
  const int inch = size.x * 1440 / 12240;
  EXPECT_GT(inked(full, inch - 2, inch - inch / 4, inch + inch, inch + 4), 0);
  EXPECT_EQ(inked(full, 2, inch - inch / 4, inch - inch / 8, inch + 4), 0);
  picture("afp-100.png", v);
  // A partial repaint draws the same page there.
  {
    const auto [differ, outside] = compareRepaint(v, wxRect(inch - 10, inch - 20, 300, 200));
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(outside, 0);
  }

  // 200 %: the text is twice as far in; the horizontal bar shows.
  int32_t h = 0, vp = 0;
  v->Engine()->SetZoom(r, 200, &h, &vp);
  v->SetScrollPositions(h, vp);
  v->Refresh(false);
  settle();
  EXPECT_TRUE(v->HorzScrollShown());
  const wxImage twice = pixels(v);
  EXPECT_EQ(inked(twice, 2, 2 * inch - inch / 2, 2 * inch - inch / 4, 2 * inch + 4), 0);
  EXPECT_GT(inked(twice, 2 * inch - 2, 2 * inch - inch / 2, 4 * inch, 2 * inch + 8), 0);
  picture("afp-200.png", v);
  v->Engine()->SetZoom(r, 100, &h, &vp);
  v->SetScrollPositions(h, vp);

  // Turned a quarter: the rule under the heading, a long line across the
  // page, runs down the window.
  auto longest = [](const wxImage& i, bool across) {
    int best = 0;
    const int outer = across ? i.GetHeight() : i.GetWidth(), inner = across ? i.GetWidth() : i.GetHeight();
    for (int a = 0; a < outer; ++a) {
      int run = 0;
      for (int b = 0; b < inner; ++b) {
        run = (across ? dark(i, b, a) : dark(i, a, b)) ? run + 1 : 0;
        best = std::max(best, run);
      }
    }
    return best;
  };
  const int rule = size.x * 9000 / 12240;
  EXPECT_GT(longest(full, true), rule * 9 / 10);
  EXPECT_LT(longest(full, false), rule / 4);
  v->Engine()->SetRotation(r, '9');
  v->Refresh(false);
  settle();
  const wxImage turned = pixels(v);
  EXPECT_LT(longest(turned, true), rule / 4);
  EXPECT_GT(longest(turned, false), std::min(rule, size.y) / 2);
  picture("afp-rotated.png", v);
  v->Engine()->SetRotation(r, '0');

  // Found text is highlighted.
  ASSERT_NE(v->Engine()->FindText(r, "balance 500", -1, 0, 1, 1, 0), 0);
  v->Engine()->HighlightFound(r, "balance 500", &h, &vp);
  v->SetScrollPositions(h, vp);
  v->Refresh(false);
  settle();
  EXPECT_NE(v->Engine()->HasHighlight(r), 0);
  const wxImage lit = pixels(v);
  int yellowish = 0;
  for (int y = 0; y < lit.GetHeight(); ++y)
    for (int x = 0; x < lit.GetWidth(); ++x)
      yellowish += lit.GetRed(x, y) > 200 && lit.GetGreen(x, y) > 200 && lit.GetBlue(x, y) + 60 < lit.GetGreen(x, y);
  EXPECT_GT(yellowish, 50);
  picture("afp-highlight.png", v);
  v->Engine()->ClearHighlight(r);

  // Green bar: bands half an inch high from the page's top.
  v->Engine()->SetBackgroundColor(r, 'X');
  v->Refresh(false);
  settle();
  const GuiRgb g = GuiGlobals().greenBar;
  const gdi::Colour bar = gdi::rgb(g.red, g.green, g.blue);
  const wxImage bands = pixels(v);
  const int band = size.x * 720 / 12240;
  EXPECT_EQ(at(bands, 3, band / 2), bar);
  EXPECT_EQ(at(bands, 3, band + band / 2), gdi::rgb(255, 255, 255));
  EXPECT_EQ(at(bands, 3, 2 * band + band / 2), bar);
  picture("afp-green-bar.png", v);
}

TEST_F(EngineViewTest, TheSampleStatementShowsItsTextAndCopiesIt) {
  CQvrView* v = view("S-AFP");
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->IsDocOpen());
  EXPECT_EQ(v->PageCount(), 1);
  const wxImage page = pixels(v);
  EXPECT_GT(inked(page, 0, 0, page.GetWidth(), page.GetHeight() / 2), 500);
  // An area over the page copies its text (the text driver is a library of
  // its own and puts it on the toolkit's clipboard).
  const wxSize size = v->GetClientSize();
  drag(v, wxPoint(2, 2), wxPoint(size.x - 4, size.y / 2));
  ASSERT_TRUE(v->Engine()->HasSelection(v->DocView()));
  v->Engine()->CopyText(v->DocView());
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    const bool got = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    EXPECT_TRUE(got);
    const std::string text = data.GetText().utf8_string();
    EXPECT_NE(text.find("A-1001"), std::string::npos) << text;
  }
  picture("afp-sample-selection.png", v);
}

}  // namespace
