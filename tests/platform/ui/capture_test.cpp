// Pictures of windows taken by the window tests show what the window shows
// at that moment, also for a second picture and for a floating pane.
#include <wx/aui/aui.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include "tests/support/gui/gui_test.h"

#include <ostream>

namespace t = ostrell::test;

// Failures name the colour instead of its address.
void PrintTo(const wxColour& colour, std::ostream* out) {
  *out << colour.GetAsString(wxC2S_HTML_SYNTAX).utf8_str().data();
}

namespace {

// A window that fills itself with one colour in its paint handler.
class Swatch : public wxWindow {
 public:
  Swatch(wxWindow* parent, const wxColour& colour) : wxWindow(parent, wxID_ANY), colour_(colour) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.SetBrush(wxBrush(colour_));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(GetClientRect());
    });
  }
  void paintWith(const wxColour& colour) {
    colour_ = colour;
    Refresh();
  }

 private:
  wxColour colour_;
};

wxColour middle(const wxImage& image) {
  const int x = image.GetWidth() / 2, y = image.GetHeight() / 2;
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// The window tests of several programs can share one virtual screen: one of
// their windows may come up over ours just as it is read, so a colour that
// does not match is read again, a few times.
wxColour middleShown(wxWindow* window, const wxColour& expected) {
  wxColour seen;
  for (int attempt = 0; attempt < 3 && seen != expected; ++attempt) {
    wxImage picture = t::captureWindow(window);
    if (picture.IsOk()) seen = middle(picture);
  }
  return seen;
}

class CaptureTest : public t::GuiTest {};

TEST_F(CaptureTest, EachPictureShowsTheLatestPaint) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "capture", wxPoint(1000, 820), wxSize(240, 160));
  auto* swatch = new Swatch(frame, *wxRED);
  frame->Show();
  // The top-level window and a child window, each read twice with a repaint
  // in another colour between.
  for (wxWindow* window : {static_cast<wxWindow*>(frame), static_cast<wxWindow*>(swatch)}) {
    SCOPED_TRACE(window == frame ? "frame" : "child");
    swatch->paintWith(*wxRED);
    wxImage first = t::captureWindow(window);
    ASSERT_TRUE(first.IsOk());
    EXPECT_EQ(first.GetSize(), window->GetSize());
    EXPECT_EQ(middleShown(window, *wxRED), *wxRED);
    swatch->paintWith(*wxBLUE);
    EXPECT_EQ(middleShown(window, *wxBLUE), *wxBLUE);
  }
  frame->Hide();
  EXPECT_FALSE(t::captureWindow(frame).IsOk());
  frame->Destroy();
}

TEST_F(CaptureTest, AFloatingPaneIsReadAsItsOwnWindow) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "docking", wxPoint(0, 0), wxSize(400, 300));
  wxAuiManager manager(frame);
  auto* centre = new Swatch(frame, *wxWHITE);
  auto* pane = new Swatch(frame, *wxGREEN);
  manager.AddPane(centre, wxAuiPaneInfo().CentrePane());
  manager.AddPane(pane, wxAuiPaneInfo().Float().FloatingPosition(1000, 820).FloatingSize(220, 140).Caption("pane"));
  manager.Update();
  frame->Show();
  t::processPending();
  wxWindow* floating = pane->GetParent();
  ASSERT_NE(floating, frame);
  ASSERT_TRUE(floating->IsTopLevel());
  ASSERT_TRUE(t::captureWindow(floating).IsOk());
  EXPECT_EQ(middleShown(floating, *wxGREEN), *wxGREEN);
  pane->paintWith(*wxRED);
  EXPECT_EQ(middleShown(floating, *wxRED), *wxRED);
  manager.UnInit();
  frame->Destroy();
}

}  // namespace
