// The sample page window on small line-data files: scroll bars in pages,
// the notifications its host hears, selections in record terms, printing's
// refusals and the engine's messages.
#include <wx/app.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/admin/sample_page.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/env/env.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::ui::ScriptedAnswers;

// ANSI pages of numbered lines.
std::string samplePages(int pages, int lines) {
  std::string data;
  for (int p = 0; p < pages; ++p)
    for (int l = 0; l < lines; ++l)
      data += (l == 0 ? "1" : " ") + std::string("PAGE ") + std::to_string(p + 1) + " LINE " + std::to_string(l) + "\r\n";
  return data;
}

class SampleWindowTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    GuiEnv().kind = 'A';
    ASSERT_TRUE(CSamplePageWnd::InitGlobals());
    window_ = new CSamplePageWnd();
    ASSERT_TRUE(window_->Create(wxRect(0, 0, 500, 300), parent(), 1791));
    parent()->Bind(EVT_SAMPLE_NOTIFY, [this](wxCommandEvent& e) { notes_.push_back(e.GetId()); });
  }
  void TearDown() override {
    window_->Destroy();
    CSamplePageWnd::TermGlobals();
    GuiEnv().kind = 'C';
    GuiTest::TearDown();
  }
  bool openSample(const std::string& data, const char* name = "sample.txt") {
    const std::string path = dir_.write(name, data).string();
    return window_->Open(path.c_str(), 'S', 0, "", 0, 'A', 850, 0, nullptr, nullptr, 0);
  }
  // The notifications posted since the last call.
  std::vector<int> heard() {
    ostrell::test::processPending();
    std::vector<int> out;
    out.swap(notes_);
    return out;
  }
  void mouse(wxEventType type, int x, int y, bool left, bool right = false) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    event.m_leftDown = left;
    event.m_rightDown = right;
    event.SetEventObject(window_);
    window_->GetEventHandler()->ProcessEvent(event);
  }

  // The engine says once when none of its faces is installed.
  ScriptedAnswers startAnswers_;
  ostrell::test::TempDir dir_;
  CSamplePageWnd* window_ = nullptr;
  std::vector<int> notes_;
};

TEST_F(SampleWindowTest, ThumbStandsForPages) {
  ASSERT_TRUE(openSample(samplePages(1, 60)));
  EXPECT_EQ(window_->GetPageCount(), 1);
  EXPECT_EQ(window_->HalfPageShare(), 5000);
  EXPECT_EQ(window_->PageOfThumb(10000), 1);
  EXPECT_TRUE(window_->VertShown());
  window_->OnVScroll(7, 0);  // to the end of the page
  EXPECT_EQ(window_->VertThumb(), 10000);
  EXPECT_EQ(heard(), std::vector<int>{kSampleScrolled});

  ASSERT_TRUE(openSample(samplePages(4, 60), "four.txt"));
  EXPECT_EQ(window_->HalfPageShare(), 1250);
  window_->OnVScroll(4, 10000);
  EXPECT_EQ(window_->GetCurrentPage(), 4);
  window_->OnVScroll(4, 0);
  EXPECT_EQ(window_->GetCurrentPage(), 1);
  EXPECT_EQ(window_->VertThumb(), 0);
  // The thumb goes to the page's share and the page's place in the document.
  window_->OnVScroll(4, 5000);
  EXPECT_EQ(window_->GetCurrentPage(), 3);
  EXPECT_EQ(window_->VertThumb(), 5625);
  EXPECT_EQ(window_->PageOfThumb(window_->VertThumb()), 3);
  // Dragging the thumb moves nothing and tells nothing.
  heard();
  window_->OnVScroll(5, 9000);
  EXPECT_EQ(window_->GetCurrentPage(), 3);
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(window_->GetLastRecord(2), 60);
  EXPECT_EQ(window_->GetLastRecord(9), -1);
}

TEST_F(SampleWindowTest, DraggingTheThumbShowsItsPageInATipThatEndsWithTheDrag) {
  ASSERT_TRUE(openSample(samplePages(4, 60)));
  const wxSize client = window_->GetClientSize();
  const GuiPageTip& tip = window_->PageTip();
  EXPECT_FALSE(tip.IsShown());
  // The tip names the page under the thumb and goes down the right edge
  // with it, inside the client area from top to bottom.
  struct Drag {
    int position;
    const char* text;
  };
  int lastTop = -1;
  for (const Drag& d : {Drag{0, " 1"}, Drag{5000, " 3"}, Drag{7499, " 3"}, Drag{10000, " 4"}}) {
    window_->OnVScroll(5, d.position);
    ASSERT_TRUE(tip.IsShown()) << d.position;
    EXPECT_EQ(tip.Text(), d.text) << d.position;
    const wxRect at = tip.Rect();
    EXPECT_GT(at.x, client.x / 2) << d.position;
    EXPECT_LE(at.GetRight(), client.x) << d.position;
    EXPECT_GE(at.y, 0) << d.position;
    EXPECT_LT(at.GetBottom(), client.y) << d.position;
    EXPECT_GT(at.y, lastTop) << d.position;
    lastTop = at.y;
  }
  EXPECT_EQ(lastTop + tip.Rect().height, client.y) << "at the end of the bar the tip sits on the bottom edge";
  EXPECT_EQ(window_->GetCurrentPage(), 1);
  // Letting go goes to the page and takes the tip away; so does any other
  // scroll, and closing the document.
  window_->OnVScroll(4, 10000);
  EXPECT_FALSE(tip.IsShown());
  EXPECT_EQ(window_->GetCurrentPage(), 4);
  window_->OnVScroll(5, 0);
  window_->OnVScroll(0, 0);
  EXPECT_FALSE(tip.IsShown());
  window_->OnVScroll(5, 0);
  window_->Close();
  EXPECT_FALSE(tip.IsShown());
  // A tip still up when the window goes leaves with it.
  ASSERT_TRUE(openSample(samplePages(2, 60)));
  window_->OnVScroll(5, 6000);
  EXPECT_EQ(tip.Text(), " 2");
}

TEST_F(SampleWindowTest, ClicksTellTheHostOnlyOfSelections) {
  ASSERT_TRUE(openSample("1ALPHA BETA GAMMA\r\n DELTA\r\n"));
  struct Click {
    int mode;
    bool drag;
    bool rightHeld;
    std::vector<int> heard;
  };
  const Click clicks[] = {
      {0, false, false, {}},
      {1, false, false, {}},
      {2, false, false, {kSampleSelected}},
      {0, true, false, {kSampleSelected}},
      {0, true, true, {}},
  };
  for (const Click& c : clicks) {
    window_->SetSelectionMode(c.mode);
    heard();
    mouse(wxEVT_LEFT_DOWN, 10, 5, true, c.rightHeld);
    if (c.drag) mouse(wxEVT_MOTION, 60, 5, true, c.rightHeld);
    mouse(wxEVT_LEFT_UP, c.drag ? 60 : 10, 5, false, c.rightHeld);
    EXPECT_EQ(heard(), c.heard) << c.mode << c.drag << c.rightHeld;
  }
  mouse(wxEVT_RIGHT_UP, 10, 5, false);
  EXPECT_EQ(heard(), std::vector<int>{kSampleContext});
}

TEST_F(SampleWindowTest, SelectionsInRecordTermsAndTheirRefusals) {
  ASSERT_TRUE(openSample("1ALPHA BETA GAMMA\r\n DELTA\r\n EPSILON\r\n"));
  SampleSelection area{};
  area.record = 1;
  area.records = 1;
  area.column = 8;
  area.length = 4;
  ASSERT_TRUE(window_->SetAreas(&area, 1));
  SampleSelection got[4];
  ASSERT_EQ(window_->GetSelections(got, 4), 1);
  EXPECT_EQ(got[0].column, 8);
  EXPECT_EQ(got[0].length, 4);
  EXPECT_STREQ(got[0].text, "BETA");
  EXPECT_EQ(got[0].kind, 'B');

  ASSERT_TRUE(window_->SetSelectionMode(1));
  EXPECT_EQ(window_->GetSelectionCount(), 0);
  area.record = 2;
  area.records = 2;
  ASSERT_TRUE(window_->SetAreas(&area, 1));
  ASSERT_EQ(window_->GetSelections(got, 4), 1);
  EXPECT_EQ(got[0].record, 2);
  EXPECT_EQ(got[0].records, 2);
  EXPECT_EQ(got[0].column, 0);
  EXPECT_EQ(got[0].length, 0);
  EXPECT_EQ(got[0].kind, 'B');
  EXPECT_STREQ(got[0].text, "");

  char text[16];
  ASSERT_TRUE(window_->GetRecordText(1, 2, text, sizeof text));
  // Sample records are padded to the widest.
  EXPECT_EQ(std::string(text).find(" DELTA"), 0u) << text;
  char control = 0;
  ASSERT_TRUE(window_->GetRecordControl(1, 1, &control));
  EXPECT_EQ(control, '1');
  window_->SetSelectionMode(0);
}

TEST_F(SampleWindowTest, PrintingRefusalsAndOpenFailures) {
  // Nothing to print without a document; a print flag of 0 prints nothing.
  EXPECT_FALSE(window_->Print(1, "x", true, 0, "", "Print to File", "", {}));
  EXPECT_EQ(window_->GetLastRecord(1), -1);
  EXPECT_EQ(window_->AreaAtPoint(1, 1), -1);
  ASSERT_TRUE(openSample(samplePages(1, 3)));
  EXPECT_TRUE(window_->Print(0, "x", true, 0, "", "no such printer", "", {}));

  // A second open closes the first; when it fails none is open, and the
  // engine's message is the administration client's own.
  {
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    const std::string missing = (dir_.path() / "missing.txt").string();
    EXPECT_FALSE(window_->Open(missing.c_str(), 'S', 0, "", 0, 'A', 850, 0, nullptr, nullptr, 0));
    EXPECT_FALSE(window_->IsOpen());
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].helpId, 10002);
  }
  const std::pair<int, int> map[] = {{10024, 10001}, {10031, 10002}, {10032, 10003}, {10043, 10004},
                                     {10064, 10005}, {10068, 10006}, {10084, 10007}, {10063, 10008},
                                     {10085, 10009}, {10104, 10010}, {1, 10010}};
  for (const auto& [engine, admin] : map) EXPECT_EQ(AdmEngineMessageText(engine), admin) << engine;
}

}  // namespace
