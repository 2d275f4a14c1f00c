// The frame's status bar: a pane set at once is painted before the answer,
// one set for later waits for the next paint and is shown by it.
#include <wx/frame.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tav/gui/env/status_bar.h"
#include "tests/support/gui/gui_test.h"

namespace {

class StatusBarTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    frame_ = new wxFrame(nullptr, wxID_ANY, "status", wxDefaultPosition, wxSize(400, 200));
    bar_ = new GuiStatusBar(frame_);
    bar_->SetFieldsCount(2);
    frame_->SetStatusBar(bar_);
    frame_->Show();
    ostrell::test::drawWindow(frame_);
    bar_->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
      ++paints_;
      event.Skip();
    });
  }
  void TearDown() override {
    frame_->Destroy();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  wxFrame* frame_ = nullptr;
  GuiStatusBar* bar_ = nullptr;
  int paints_ = 0;
};

TEST_F(StatusBarTest, ALaterTextWaitsForThePaintOfAnAtOnceOne) {
  GuiSetStatusPaneText(bar_, "12", 1, false);
  EXPECT_EQ(bar_->GetStatusText(1), "12");
  EXPECT_EQ(paints_, 0);
  // The wait's text is painted before the answer, and the count with it.
  GuiSetStatusPaneText(bar_, "Searching", 0, true);
  EXPECT_EQ(paints_, 1);
  const wxImage searching = ostrell::test::captureWindow(bar_);

  // Left for later, the text is not painted before the answer, yet shows
  // once the window draws its next frame.
  paints_ = 0;
  GuiSetStatusPaneText(bar_, "Ready", 0, false);
  EXPECT_EQ(paints_, 0);
  EXPECT_EQ(bar_->GetStatusText(0), "Ready");
  ostrell::test::drawWindow(frame_);
  EXPECT_GT(paints_, 0);
  const wxImage ready = ostrell::test::captureWindow(bar_);
  ASSERT_TRUE(searching.IsOk() && ready.IsOk());
  ASSERT_EQ(searching.GetSize(), ready.GetSize());
  EXPECT_NE(0, std::memcmp(searching.GetData(), ready.GetData(),
                           static_cast<size_t>(ready.GetWidth()) * ready.GetHeight() * 3));

  // A later text leaves the next one painting at once.
  paints_ = 0;
  GuiSetStatusPaneText(bar_, "Searching", 0, true);
  EXPECT_EQ(paints_, 1);
}

}  // namespace
