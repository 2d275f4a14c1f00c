// Status panes by id, the clipboard, and document windows as tabs of the MDI frame.
#include <wx/app.h>
#include <wx/docview.h>
#include <wx/statusbr.h>

#include <gtest/gtest.h>

#include "platform/ui/clipboard.h"
#include "platform/ui/mdi.h"
#include "platform/ui/status_panes.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

// Covers parts of the main window: status panes addressed by id, a replaced clipboard, and
// documents opened as children of an MDI frame. For the last, the document manager creates a
// TestDoc and a TestView from their class information, and the view makes its own child frame.
class FramesTest : public ostrell::test::GuiTest {};

TEST_F(FramesTest, StatusPanesAreAddressedByTheirIds) {
  wxStatusBar* bar = parent()->CreateStatusBar();
  StatusPanes panes(bar, {{59393, -1}, {59137, 80}, {59138, 40}});
  EXPECT_EQ(bar->GetFieldsCount(), 3);
  // The index follows the order of the list, so 59137, given second, is at 1.
  EXPECT_EQ(panes.indexOf(59137), 1);
  panes.setText(59138, "NUM");
  // An unknown id is ignored on writing and reads back as empty text.
  panes.setText(4242, "ignored");
  EXPECT_EQ(panes.text(59138), "NUM");
  EXPECT_EQ(panes.text(4242), "");
}

TEST_F(FramesTest, TheClipboardCanBeReplacedForATest) {
  ostrell::test::FakeClipboard fake;
  EXPECT_EQ(clipboard().text(), std::nullopt);
  EXPECT_TRUE(clipboard().setText("page 1"));
  EXPECT_EQ(fake.text(), "page 1");
}

class TestDoc : public wxDocument {
  wxDECLARE_DYNAMIC_CLASS(TestDoc);
};
wxIMPLEMENT_DYNAMIC_CLASS(TestDoc, wxDocument);

class TestView : public wxView {
 public:
  // Returning false tells the document framework that the view could not be made.
  bool OnCreate(wxDocument* doc, long) override {
    MdiChildFrame* frame = makeChildFrame(doc, this);
    if (frame == nullptr) return false;
    SetFrame(frame);
    frame->Show();
    return true;
  }
  void OnDraw(wxDC*) override {}
  bool OnClose(bool deleteWindow) override {
    // The base class may refuse to close; the frame must then stay as it is.
    if (!wxView::OnClose(deleteWindow)) return false;
    Activate(false);
    if (deleteWindow && GetFrame() != nullptr) GetFrame()->Destroy();
    // The view must not keep a pointer to a window that is being destroyed.
    SetFrame(nullptr);
    return true;
  }
  wxDECLARE_DYNAMIC_CLASS(TestView);
};
wxIMPLEMENT_DYNAMIC_CLASS(TestView, wxView);

TEST_F(FramesTest, ADocumentTemplateOpensItsViewsAsTabs) {
  // The manager outlives the frame, which asks it for views until it is gone.
  struct Fixture {
    wxDocManager* manager = new wxDocManager;
    MdiParentFrame* frame = nullptr;
    wxWindow* previousTop = wxTheApp->GetTopWindow();
    // Runs on a failed assertion too. Documents close while their frame still exists, and the old
    // top window is restored before this one goes. Destroy() defers the deletion, so idle
    // processing has to finish it before the manager is deleted.
    ~Fixture() {
      manager->CloseDocuments(true);
      wxTheApp->SetTopWindow(previousTop);
      if (frame != nullptr) frame->Destroy();
      wxTheApp->ProcessIdle();
      delete manager;
    }
  } f;
  // The template registers itself with the manager, which deletes it.
  new wxDocTemplate(f.manager, "Document", "*.q32", "", "q32", "TestDoc", "TestView", CLASSINFO(TestDoc),
                    CLASSINFO(TestView));
  f.frame = new MdiParentFrame(f.manager, "Ostrell");
  wxTheApp->SetTopWindow(f.frame);
  ASSERT_NE(f.manager->CreateDocument("", wxDOC_NEW), nullptr);
  ASSERT_NE(f.manager->CreateDocument("", wxDOC_NEW), nullptr);
  EXPECT_EQ(f.frame->childCount(), 2);
  EXPECT_NE(f.frame->child(1), nullptr);
  EXPECT_EQ(f.frame->child(2), nullptr);
  EXPECT_TRUE(f.manager->CloseDocuments(true));
  // Closed child windows may go away only with later events, so these are run before counting.
  ostrell::test::processPending();
  wxTheApp->ProcessIdle();
  EXPECT_EQ(f.frame->childCount(), 0);
}

}  // namespace
