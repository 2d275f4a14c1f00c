// The PDF page window under a display: coordinates at a zoom, scrolling within
// and across pages by scroll codes and keys, mouse selection, the pixels of
// an off-screen render (selection, areas, the hit, a widened page), the
// messages to the parent, and printing through the file printer.
#include <wx/frame.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/os/process.h"
#include "platform/print/destinations.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace gdi = ostrell::gdi;
using ostrell::test::TempDir;

std::string pageWndMarker(int page) { return "\n------------- Page " + std::to_string(page) + " -------------\n\n"; }

std::string pageWndWord(const std::string& text, double ulh, double ulv, double lrh, double lrv) {
  char box[160];
  std::snprintf(box, sizeof box, "ul.h = %.2f\tul.v = %.2f\tlr.h = %.2f\tlr.v = %.2f\n", ulh, ulv, lrh, lrv);
  return text + "\n" + box + "\n";
}

// Page 1: one line of five words, a word on the next line, the page's far
// corner at 8.5 x 11 inches; pages 2 and 3 a word each.
std::string pageWndDump() {
  return pageWndMarker(1) + pageWndWord("Invoice", 1, 1, 1.8, 1.2) + pageWndWord("Number", 1.9, 1, 2.6, 1.2) +
         pageWndWord("Of", 2.7, 1, 2.9, 1.2) + pageWndWord("Customer", 3.0, 1, 3.9, 1.2) +
         pageWndWord("Far", 6, 1, 6.4, 1.2) + pageWndWord("Below", 1, 1.5, 1.6, 1.7) +
         pageWndWord("Corner", 7.8, 10.8, 8.5, 11) + pageWndMarker(2) + pageWndWord("Second", 1, 1, 1.8, 1.2) +
         pageWndMarker(3) + pageWndWord("Third", 1, 1, 1.6, 1.2) + "\n\n";
}

PdfSelection pageWndBox(double ulh, double ulv, double lrh, double lrv) {
  PdfSelection s;
  s.ulh = ulh;
  s.ulv = ulv;
  s.lrh = lrh;
  s.lrv = lrv;
  return s;
}

struct PostedMessage {
  int message;
  int w;
  long l;
};

class PdfPageWindow : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    parent()->SetClientSize(520, 420);
    parent()->Show();
    wnd_ = new CPdfPageWnd;
    ASSERT_TRUE(wnd_->Create(wxRect(0, 0, 500, 400), parent(), 1777));
    parent()->Bind(EVT_PDFPAGE_MESSAGE, [this](wxCommandEvent& e) {
      posted_.push_back({e.GetId(), e.GetInt(), e.GetExtraLong()});
    });
    ASSERT_TRUE(open(pageWndDump()));
    ostrell::test::processPending();
  }
  bool open(const std::string& text) {
    return wnd_->OpenDump(dir_.write("sample.dmp", text).string(), 0, nullptr, nullptr, 100);
  }
  gdi::Bitmap render() {
    const wxSize client = wnd_->GetClientSize();
    gdi::Bitmap picture(client.x, client.y, gdi::rgb(1, 2, 3));
    gdi::MemoryContext memory(picture);
    wnd_->Render(memory.dc());
    return picture;
  }
  void mouse(wxEventType type, int x, int y) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.SetEventObject(wnd_);
    wnd_->GetEventHandler()->ProcessEvent(e);
  }
  void key(int code) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.SetEventObject(wnd_);
    wnd_->GetEventHandler()->ProcessEvent(e);
  }
  std::vector<PostedMessage> takePosted() {
    ostrell::test::processPending();
    return std::exchange(posted_, {});
  }
  const PdfWord& word(size_t i) const { return wnd_->Words().at(i); }

  TempDir dir_;
  CPdfPageWnd* wnd_ = nullptr;
  std::vector<PostedMessage> posted_;
};

TEST_F(PdfPageWindow, ClickAtAZoomAndAScrollPosition) {
  wnd_->SetZoom(200);
  EXPECT_EQ(wnd_->GetZoom(), 200);
  for (int i = 0; i < 5; ++i) wnd_->OnHScroll(pdf_scroll::LineDown, 0);
  for (int i = 0; i < 5; ++i) key(WXK_RIGHT);
  ASSERT_EQ(wnd_->HScrollPos(), 100);
  EXPECT_EQ(wnd_->ClientToPage(50, 0).x, 75);
  mouse(wxEVT_LEFT_DOWN, 50, 40);
  mouse(wxEVT_LEFT_UP, 50, 40);
  auto posted = takePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, WM_PDFPAGE_LBUTTONUP);
  EXPECT_EQ(posted[0].w, 75);
  EXPECT_EQ(posted[0].l, 20);
  mouse(wxEVT_RIGHT_UP, 10, 10);
  posted = takePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, WM_PDFPAGE_RBUTTONUP);
  EXPECT_EQ(posted[0].w, wnd_->ClientToScreen(wxPoint(10, 10)).x);
  wnd_->OnHScroll(pdf_scroll::Bottom, 0);
  EXPECT_EQ(wnd_->HScrollPos(), wnd_->HScrollMax());
  EXPECT_EQ(wnd_->HBarPos(), pdf_scroll::kBarRange);
}

TEST_F(PdfPageWindow, ScrollingWithinAndAcrossPages) {
  // A page that fits the window is left by page down; page up at the top of
  // page 1 does nothing.
  wnd_->SetZoom(10);
  ASSERT_EQ(wnd_->VScrollMax(), 0);
  wnd_->OnVScroll(pdf_scroll::PageUp, 0);
  EXPECT_EQ(wnd_->GetCurrentPage(), 1);
  EXPECT_TRUE(takePosted().empty());
  wnd_->OnVScroll(pdf_scroll::PageDown, 0);
  EXPECT_EQ(wnd_->GetCurrentPage(), 2);
  key(WXK_PAGEDOWN);
  EXPECT_EQ(wnd_->GetCurrentPage(), 3);
  EXPECT_EQ(wnd_->VBarPos(), pdf_scroll::kBarRange);  // the last page at its bottom
  key(WXK_PAGEDOWN);
  EXPECT_EQ(wnd_->GetCurrentPage(), 3);
  auto posted = takePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, WM_PDFPAGE_SCROLLED);

  // At 100 percent the page is taller than the window.
  wnd_->SetZoom(100);
  wnd_->GoToPage(2);
  ostrell::test::processPending();
  const int m = wnd_->VScrollMax();
  ASSERT_EQ(m, 1100 - wnd_->GetClientSize().y);
  key(WXK_DOWN);
  EXPECT_EQ(wnd_->VScrollPos(), 10);
  wnd_->OnVScroll(pdf_scroll::PageDown, 0);
  EXPECT_EQ(wnd_->VScrollPos(), 10 + wnd_->GetClientSize().y / 2);
  EXPECT_EQ(wnd_->VBarPos(), 3333 + 3333 * wnd_->VScrollPos() / m);
  key(WXK_HOME);
  EXPECT_EQ(wnd_->GetCurrentPage(), 1);
  wnd_->OnVScroll(pdf_scroll::LineDown, 0);
  wnd_->OnVScroll(pdf_scroll::LineUp, 0);
  wnd_->OnVScroll(pdf_scroll::LineUp, 0);  // at the top of page 1
  EXPECT_EQ(wnd_->VScrollPos(), 0);
  EXPECT_EQ(takePosted().size(), 5u);
  wnd_->GoToPage(2);
  wnd_->OnVScroll(pdf_scroll::LineUp, 0);  // back onto page 1, at its bottom
  EXPECT_EQ(wnd_->GetCurrentPage(), 1);
  EXPECT_EQ(wnd_->VScrollPos(), m);
  key(WXK_END);
  EXPECT_EQ(wnd_->GetCurrentPage(), 3);
  EXPECT_EQ(wnd_->VScrollPos(), m);

  // Dragging the box shows the page under it and changes nothing; letting go
  // goes to that page.
  wnd_->OnVScroll(pdf_scroll::ThumbTrack, 5000);
  EXPECT_TRUE(wnd_->PageTipShown());
  EXPECT_EQ(wnd_->GetCurrentPage(), 3);
  wnd_->OnVScroll(pdf_scroll::ThumbPosition, 5000);
  EXPECT_FALSE(wnd_->PageTipShown());
  EXPECT_EQ(wnd_->GetCurrentPage(), 2);
  EXPECT_EQ(wnd_->VScrollPos(), 0);
}

TEST_F(PdfPageWindow, DraggingSelectsARunOfOneLine) {
  render();  // words are measured when painted
  const PdfWord& first = word(0);
  mouse(wxEVT_LEFT_DOWN, first.left + 2, first.top + 5);
  ASSERT_EQ(wnd_->GetAreaCount(), 1);
  // Across three more words of the line, then down to the next line: the
  // word below is never added.
  const PdfWord& fourth = word(3);
  mouse(wxEVT_MOTION, fourth.left + 3, fourth.top + 5);
  mouse(wxEVT_MOTION, fourth.left + fourth.measuredWidth + 20, word(5).top + 5);
  // Dragging left of the press changes nothing.
  mouse(wxEVT_MOTION, first.left - 1, first.top + 5);
  mouse(wxEVT_LEFT_UP, fourth.left + 3, fourth.top + 5);
  PdfSelection out;
  ASSERT_EQ(wnd_->GetAreas(&out, 1), 1);
  EXPECT_STREQ(out.text, "Invoice Number Of Customer");
  EXPECT_EQ(out.kind, 'B');

  // Pixels: a black band with white text over the selection.
  const gdi::Bitmap picture = render();
  EXPECT_EQ(picture.pixel(first.left - 1, first.top + 1), gdi::rgb(0, 0, 0));
  int white = 0;
  for (int x = fourth.left; x < fourth.left + fourth.measuredWidth; ++x)
    for (int y = fourth.top; y < fourth.bottom; ++y) white += picture.pixel(x, y) == gdi::rgb(255, 255, 255);
  EXPECT_GT(white, 10);
  EXPECT_EQ(picture.pixel(fourth.left + fourth.measuredWidth + 10, fourth.top + 1), gdi::rgb(255, 255, 255));

  // A press beside every word clears the selection.
  mouse(wxEVT_LEFT_DOWN, 30, 30);
  mouse(wxEVT_LEFT_UP, 30, 30);
  EXPECT_EQ(wnd_->GetAreaCount(), 0);

  // In area mode a click starts no selection.
  ASSERT_TRUE(wnd_->SetMode(pdf_page::kModeArea));
  mouse(wxEVT_LEFT_DOWN, first.left + 2, first.top + 5);
  mouse(wxEVT_MOTION, fourth.left + 3, fourth.top + 5);
  mouse(wxEVT_LEFT_UP, fourth.left + 3, fourth.top + 5);
  EXPECT_EQ(wnd_->GetAreaCount(), 0);
}

// The same drag with the pointer of the X server, as the user makes it.
TEST_F(PdfPageWindow, ARealPointerDragSelects) {
  const auto idleFor = [](int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  wnd_->Refresh();
  idleFor(300);  // the screen's paint measures the words
  ASSERT_GT(word(2).measuredWidth, 0);
  const wxPoint from = wnd_->ClientToScreen(wxPoint(word(0).left + 2, word(0).top + 5));
  const wxPoint to = wnd_->ClientToScreen(wxPoint(word(2).left + 2, word(2).top + 5));
  const auto at = [](const wxPoint& p) { return std::vector<std::string>{std::to_string(p.x), std::to_string(p.y)}; };
  // Each step is handled before the next comes, as a hand moves.
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"xdotool", "mousemove", at(from)[0], at(from)[1]}, {"xdotool", "mousedown", "1"},
        {"xdotool", "mousemove", at(to)[0], at(to)[1]}, {"xdotool", "mouseup", "1"}}) {
    ASSERT_EQ(ostrell::os::runProgramForOutput(step).status, 0);
    idleFor(150);
  }
  idleFor(500);
  PdfSelection out;
  ASSERT_EQ(wnd_->GetAreas(&out, 1), 1);
  EXPECT_STREQ(out.text, "Invoice Number Of");
  const auto posted = takePosted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back().message, WM_PDFPAGE_LBUTTONUP);
  EXPECT_EQ(posted.back().w, word(2).left + 2);
}

TEST_F(PdfPageWindow, AreasInTheirColoursAndTheHit) {
  ASSERT_TRUE(wnd_->SetMode(pdf_page::kModeArea));
  PdfSelection areas[] = {pageWndBox(1, 1, 2.6, 1.2), pageWndBox(3.0, 1, 3.9, 1.2)};
  areas[0].kind = 'G';
  areas[1].kind = 'R';
  areas[1].fill = 1;
  ASSERT_TRUE(wnd_->SetAreas(areas, 2));
  // The hit inside an area is framed 5 units wider than one outside.
  ASSERT_TRUE(wnd_->MarkFound(pageWndBox(1, 1, 1.8, 1.2)));
  gdi::Bitmap picture = render();
  const PdfWord& inside = word(0);
  EXPECT_EQ(picture.pixel(inside.left - 4, inside.top - 4), gdi::rgb(255, 255, 0));
  EXPECT_EQ(picture.pixel(inside.left - 1, inside.top + 8), gdi::rgb(0, 255, 0));  // the area's outline
  EXPECT_EQ(picture.pixel(word(3).left + 1, word(3).bottom - 1), gdi::rgb(255, 0, 0));  // filled
  ASSERT_TRUE(wnd_->MarkFound(pageWndBox(1, 1.5, 1.6, 1.7)));
  picture = render();
  const PdfWord& outside = word(5);
  EXPECT_EQ(picture.pixel(inside.left - 4, inside.top - 4), gdi::rgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(outside.left - 2, outside.top - 2), gdi::rgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(outside.left + 1, outside.top + 1), gdi::rgb(255, 255, 0));
  // Selection mode shows the same areas as black bands.
  ASSERT_TRUE(wnd_->SetMode(pdf_page::kModeSelection));
  EXPECT_EQ(wnd_->GetAreaCount(), 0);
}

TEST_F(PdfPageWindow, AWordPastThePageWidensIt) {
  ASSERT_TRUE(open(pageWndMarker(1) + pageWndWord("A-word-measured-far-wider-than-its-box", 1, 1, 1.5, 1.2) +
                   "\n\n"));
  wnd_->SetZoom(400);
  ostrell::test::processPending();
  ASSERT_EQ(wnd_->PageWidth(), 150);
  const int before = wnd_->HScrollMax();
  render();
  EXPECT_EQ(wnd_->PageWidth(), word(0).left + word(0).measuredWidth);
  EXPECT_GT(wnd_->PageWidth(), 150);
  EXPECT_EQ(wnd_->HScrollMax(), static_cast<int>(wnd_->PageWidth() * 4.0 + 0.5) - wnd_->GetClientSize().x);
  EXPECT_GT(wnd_->HScrollMax(), before);
}

class PdfPagePrint : public PdfPageWindow {
 protected:
  void SetUp() override {
    ostrell::print::setDestinationLayer(
        std::make_unique<ostrell::test::FakeDestinations>(std::make_shared<ostrell::test::FakeDestinations::Shared>()));
    PdfPageWindow::SetUp();
  }
  void TearDown() override {
    PdfPageWindow::TearDown();
    ostrell::print::setDestinationLayer(nullptr);
  }
  bool print(int doIt, int all, int orientation, ostrell::print::PrinterSettings& settings) {
    settings.outputFile = out();
    return wnd_->Print(doIt, "sample", all, orientation, "FILE:", ostrell::print::kFilePrinterName, "", &settings);
  }
  std::string out() const { return (dir_ / "printed.pdf").string(); }
  std::string text(int page) const {
    const std::string p = std::to_string(page);
    return ostrell::os::runProgramForOutput({"pdftotext", "-f", p, "-l", p, out(), "-"}).output;
  }
};

TEST_F(PdfPagePrint, EveryPageOnItsOwnSheet) {
  ostrell::print::PrinterSettings settings;
  settings.orientation = ostrell::print::Orientation::Landscape;
  EXPECT_TRUE(print(0, 1, 0, settings));
  EXPECT_FALSE(std::filesystem::exists(out()));

  const PdfSelection area = pageWndBox(1, 1, 1.8, 1.2);
  ASSERT_TRUE(wnd_->SetAreas(&area, 1));
  ASSERT_TRUE(print(1, 1, 2, settings));
  EXPECT_EQ(settings.orientation, ostrell::print::Orientation::Portrait);  // an 8.5 x 11 page
  const std::string one = text(1);
  EXPECT_NE(one.find("Invoice"), std::string::npos);
  EXPECT_NE(one.find("Customer"), std::string::npos);
  EXPECT_NE(one.find("Corner"), std::string::npos);
  EXPECT_EQ(one.find("Second"), std::string::npos);
  EXPECT_NE(text(2).find("Second"), std::string::npos);
  EXPECT_NE(text(3).find("Third"), std::string::npos);
  EXPECT_EQ(wnd_->GetAreaCount(), 0);  // each page was loaded without its areas
  const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", out()}).output;
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos);
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 3);

  // Only the current page, and a page wider than high goes landscape.
  ASSERT_TRUE(open(pageWndMarker(1) + pageWndWord("Wide", 1, 1, 11, 8.5) + "\n\n"));
  ASSERT_TRUE(print(1, 0, 2, settings));
  EXPECT_EQ(settings.orientation, ostrell::print::Orientation::Landscape);
  EXPECT_NE(text(1).find("Wide"), std::string::npos);

  EXPECT_FALSE(wnd_->Print(1, "sample", 1, 0, "", "no such printer", "", &settings));
  wnd_->CloseDump();
  EXPECT_FALSE(print(1, 1, 0, settings));
}

TEST_F(PdfPageWindow, PicturesForTheDeveloper) {
  render();
  mouse(wxEVT_LEFT_DOWN, word(0).left + 2, word(0).top + 5);
  mouse(wxEVT_MOTION, word(2).left + 2, word(2).top + 5);
  mouse(wxEVT_LEFT_UP, word(2).left + 2, word(2).top + 5);
  ASSERT_TRUE(wnd_->MarkFound(pageWndBox(1, 1.5, 1.6, 1.7)));
  const char* folder = std::getenv("OSTRELL_SCREENSHOT_DIR");
  ostrell::test::pictureForDeveloper(wnd_, "pdf_page_100_selection");
  if (folder != nullptr) render().writePng(std::string(folder) + "/pdf_page_100_offscreen.png");

  ASSERT_TRUE(wnd_->SetMode(pdf_page::kModeArea));
  PdfSelection areas[] = {pageWndBox(1, 1, 2.6, 1.2), pageWndBox(2.7, 1, 3.9, 1.2), pageWndBox(1, 1.5, 1.6, 1.7)};
  areas[0].kind = 'G';
  areas[1].kind = 'L';
  areas[2].kind = 'Y';
  areas[2].fill = 1;
  ASSERT_TRUE(wnd_->SetAreas(areas, 3));
  ASSERT_TRUE(wnd_->MarkFound(pageWndBox(1.9, 1, 2.6, 1.2)));
  wnd_->SetZoom(200);
  ostrell::test::pictureForDeveloper(wnd_, "pdf_page_200_areas");
  if (folder != nullptr) render().writePng(std::string(folder) + "/pdf_page_200_offscreen.png");
}

}  // namespace
