// The viewer on a document of many thousand pages: the last page reached and
// its number and the page count readable in the status line.
#include <wx/frame.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/resources.h"
#include "platform/ui/message_box.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;

namespace {

// Starts the viewer on a generated document with more pages than 16 bits can count, jumps to the
// end by command and compares page index, status text and field width. The fixture supplies a
// temporary directory and clears saved settings before the start, then shuts the viewer down.
// Painting goes by hand into a bitmap, after the start and again after the jump, before the
// results are read.
constexpr int kLastPage = 568;

// Names and texts count from 1, so the last of 100000 pages is named P100000.
std::string manyPages(int pages) {
  ostrell::test::afp::AfpWriter w;
  w.beginDocument("MANY");
  for (int p = 1; p <= pages; ++p) {
    w.beginPage("P" + std::to_string(p));
    w.textAt(1440, 1440, "Page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

class ViewerLargeDocuments : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    // Settings saved by another run could change the layout, so they go before the viewer starts.
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
  }
  void TearDown() override {
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  static void paintView() {
    const WinvwViewState& v = WinvwView();
    // The bitmap takes its size from the view state, so clientWidth and clientHeight must be set
    // first.
    gdi::Bitmap bitmap(v.clientWidth, v.clientHeight);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
  }

  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
};

// Six-digit page numbers: after the last page, and after a menu was open
// (which lays the line out again), the field shows its whole text.
TEST_F(ViewerLargeDocuments, TheLastPageOfMoreThan65535ShowsItsNumberAndCountWhole) {
  constexpr int kPages = 100000;
  const std::string doc = dir_.write("many.afp", manyPages(kPages)).string();
  ASSERT_TRUE(WinvwStartUp({"/L", doc}));
  wxFrame* frame = WinvwFrameWindow();
  frame->SetSize(0, 0, 700, 1000);
  ostrell::test::processPending();
  WinvwView().clientWidth = 612;
  WinvwView().clientHeight = 900;
  paintView();
  ASSERT_NE(WinvwDoc().port, 0);

  ui::sendCommandEvent(frame, kLastPage);
  paintView();
  // currentPage counts from 0, the status line from 1: page 100000 is index 99999.
  EXPECT_EQ(WinvwView().currentPage, kPages - 1);
  const std::string expected = "Page " + std::to_string(kPages) + " of " + std::to_string(kPages);
  EXPECT_EQ(WinvwStatusText(102), expected);
  wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, ui::windowId(601));
  frame->GetEventHandler()->ProcessEvent(highlight);
  wxMenuEvent closed(wxEVT_MENU_CLOSE, 0);
  frame->GetEventHandler()->ProcessEvent(closed);
  ostrell::test::processPending();
  wxWindow* field = WinvwStatusField(102);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->IsShown());
  // The text can be right while the field is too narrow, so its width is measured in the field's
  // own font.
  EXPECT_GE(field->GetSize().x, field->GetTextExtent(wxString::FromUTF8(expected)).x) << "the count is cut off";
  ostrell::test::pictureForDeveloper(frame, "viewer_last_of_many_pages");
}

}  // namespace
