// Help books: a context the book maps opens its page; one it does not map
// opens the book at its first page instead of an empty one. Help asked for
// from a modal dialog is read beside it: both take the user's clicks and keys.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

// Last: the toolkit's headers define short macro names.
#include <X11/extensions/XTest.h>
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using ostrell::ui::HelpRequest;
using ostrell::ui::showHelp;

class HelpTest : public ostrell::test::GuiTest {};

// A book of two pages: Start, its first, and Page at context 4711.
std::string makeBook(const ostrell::test::TempDir& dir) {
  dir.write("book/book.hhp",
            "[OPTIONS]\r\nContents file=contents.hhc\r\nTitle=Test Book\r\nDefault topic=start.html\r\n");
  dir.write("book/contents.hhc",
            "<ul><li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Start\">"
            "<param name=\"Local\" value=\"start.html\"></object>"
            "<li><object type=\"text/sitemap\"><param name=\"Name\" value=\"Page\">"
            "<param name=\"Local\" value=\"page.html\"><param name=\"ID\" value=\"4711\"></object></ul>\r\n");
  dir.write("book/start.html", "<html><body>Start</body></html>");
  dir.write("book/page.html", "<html><body>Page</body></html>");
  const std::string book = (dir / "test.htb").string();
  if (std::system(("cd '" + (dir / "book").string() + "' && zip -q '" + book + "' *").c_str()) != 0) return {};
  return book;
}

wxHtmlHelpFrame* helpFrame() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* frame = dynamic_cast<wxHtmlHelpFrame*>(w); frame != nullptr && !frame->IsBeingDeleted()) return frame;
  return nullptr;
}

// The page the help window shows, or empty when there is no help window.
std::string openedPage() {
  if (wxHtmlHelpFrame* frame = helpFrame())
    if (wxHtmlHelpWindow* help = frame->GetHelpWindow(); help != nullptr && help->GetHtmlWindow() != nullptr)
      return help->GetHtmlWindow()->GetOpenedPage().utf8_string();
  return {};
}

void closeHelp() {
  std::vector<wxWindow*> frames;
  for (wxWindow* w : wxTopLevelWindows)
    if (dynamic_cast<wxHtmlHelpFrame*>(w) != nullptr) frames.push_back(w);
  for (wxWindow* w : frames) w->Close(true);
  wxTheApp->ProcessIdle();
}

void settle(int ms) {
  const wxLongLong until = wxGetLocalTimeMillis() + ms;
  while (wxGetLocalTimeMillis() < until) {
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
}

// Clicks at a point of the window (its own coordinates) as the user's mouse
// would, through the X server, while the window holds the keys: no other
// test's window can come between. The click is handled after the hold ends:
// a handler may open a connection of its own to the server, which the hold
// would keep waiting.
bool clickHeld(wxWindow* window, const wxPoint& at) {
  {
    const ostrell::test::HoldFocus hold(window);
    if (!hold.held()) return false;
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const wxPoint screen = window->ClientToScreen(at);
    XTestFakeMotionEvent(x, -1, screen.x, screen.y, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
  }
  settle(150);
  return true;
}

// Brings the help window's tab of that name to the front; its page.
wxWindow* showTab(const wxString& label) {
  wxHtmlHelpFrame* frame = helpFrame();
  if (frame == nullptr) return nullptr;
  std::function<wxNotebook*(wxWindow*)> tabsIn = [&](wxWindow* w) -> wxNotebook* {
    if (auto* tabs = dynamic_cast<wxNotebook*>(w)) return tabs;
    for (wxWindow* child : w->GetChildren())
      if (wxNotebook* tabs = tabsIn(child)) return tabs;
    return nullptr;
  };
  wxNotebook* tabs = tabsIn(frame);
  for (size_t i = 0; tabs != nullptr && i < tabs->GetPageCount(); ++i) {
    if (tabs->GetPageText(i) != label) continue;
    tabs->SetSelection(i);
    return tabs->GetPage(i);
  }
  return nullptr;
}

wxTreeItemId findEntry(wxTreeCtrl* tree, const wxTreeItemId& under, const wxString& name) {
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = tree->GetFirstChild(under, cookie); item.IsOk(); item = tree->GetNextChild(under, cookie)) {
    if (tree->GetItemText(item) == name) return item;
    if (wxTreeItemId inside = findEntry(tree, item, name); inside.IsOk()) return inside;
  }
  return {};
}

// Clicks the help window's contents entry of that name.
bool clickEntry(const wxString& name) {
  wxHtmlHelpFrame* frame = helpFrame();
  wxTreeCtrl* tree = frame != nullptr ? frame->GetHelpWindow()->GetTreeCtrl() : nullptr;
  if (tree == nullptr) return false;
  if (showTab("Contents") == nullptr) return false;
  tree->ExpandAll();
  settle(50);
  const wxTreeItemId entry = findEntry(tree, tree->GetRootItem(), name);
  wxRect at;
  if (!entry.IsOk() || !tree->GetBoundingRect(entry, at, true)) return false;
  return clickHeld(tree, wxPoint(at.x + at.width / 2, at.y + at.height / 2));
}

// The help window's search box, on its page.
wxTextCtrl* searchBox() {
  if (wxWindow* page = showTab("Search"))
    for (wxWindow* child : page->GetChildren())
      if (auto* box = dynamic_cast<wxTextCtrl*>(child)) return box;
  return nullptr;
}

// The help window takes a click on its contents and keys in its search box.
void expectHelpTakesInput(const std::string& page, const std::string& when) {
  const char* entry = page == "start.html" ? "Start" : "Page";
  EXPECT_TRUE(clickEntry(entry)) << when;
  EXPECT_NE(openedPage().find(page), std::string::npos) << when << ": the click on " << entry << " left "
                                                        << openedPage();
  wxTextCtrl* box = searchBox();
  ASSERT_NE(box, nullptr) << when;
  box->Clear();
  EXPECT_TRUE(ostrell::test::typeKeysHeld(box, {'z', 'o', 'o'})) << when;
  EXPECT_EQ(box->GetValue(), "zoo") << when << ": the keys went elsewhere";
}

TEST_F(HelpTest, AContextTheBookDoesNotMapOpensItsFirstPage) {
  ostrell::test::TempDir dir;
  const std::string book = makeBook(dir);
  ASSERT_FALSE(book.empty());

  ASSERT_TRUE(showHelp(book, HelpRequest::kContext, 4711));
  EXPECT_NE(openedPage().find("page.html"), std::string::npos) << openedPage();
  ASSERT_TRUE(showHelp(book, HelpRequest::kContext, 132185));
  EXPECT_NE(openedPage().find("start.html"), std::string::npos) << openedPage();
  closeHelp();
}

// Help asked for from a modal dialog (a dialog's Help button, the file
// dialog's F1) comes up beside it: the help window takes clicks and keys
// while the dialog is up, the dialog goes on taking its own, and the help
// window stays an ordinary window once the dialog is gone. A help window
// already open when the dialog started is brought back to use as well.
TEST_F(HelpTest, HelpOpenedFromAModalDialogTakesClicksAndKeysBesideIt) {
  // The toolkit's file dialog keeps its own settings: not in the user's.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  ostrell::test::TempDir dir;
  const std::string book = makeBook(dir);
  ASSERT_FALSE(book.empty());
  const struct {
    const char* what;
    bool fileDialog;
    bool helpBefore;
  } cases[] = {{"a dialog's Help button", false, false},
               {"the file dialog's F1", true, false},
               {"a dialog's Help button, help already open", false, true}};
  for (const auto& c : cases) {
    if (c.helpBefore) {
      ASSERT_TRUE(showHelp(book, HelpRequest::kContents)) << c.what;
      settle(100);
    }
    wxDialog* shown = nullptr;
    const ostrell::test::ExpectModal real([&](wxDialog* d) {
      shown = d;
      return static_cast<int>(wxID_NONE);
    });
    // Help that made itself modal would keep the Help button's handler in
    // a loop of its own until the help window closed.
    bool helpReturned = false;
    wxTimer stuck;
    stuck.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (helpReturned) return;
      ADD_FAILURE() << c.what << ": help did not come back to the dialog";
      closeHelp();
    });
    wxDialog dialog(parent(), wxID_ANY, "Properties");
    auto* field = new wxTextCtrl(&dialog, wxID_ANY);
    auto* helpButton = new wxButton(&dialog, wxID_HELP);
    helpButton->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
      showHelp(book, HelpRequest::kContext, 4711);
      helpReturned = true;
    });
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(field, 0, wxEXPAND | wxALL, 10);
    column->Add(helpButton, 0, wxALL, 10);
    dialog.SetSizerAndFit(column);
    wxTimer inDialog;
    inDialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (shown == nullptr || !shown->IsShownOnScreen()) return;
      inDialog.Stop();
      stuck.StartOnce(5000);
      [&] {
        if (c.fileDialog) {
          GdkEvent* f1 = gdk_event_new(GDK_KEY_PRESS);
          f1->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(shown->GetHandle())));
          f1->key.keyval = GDK_KEY_F1;
          f1->key.send_event = TRUE;
          gdk_event_set_device(f1, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
          gtk_widget_event(shown->GetHandle(), f1);
          gdk_event_free(f1);
          helpReturned = true;
        } else {
          ASSERT_TRUE(clickHeld(helpButton, wxPoint(helpButton->GetSize().x / 2, helpButton->GetSize().y / 2)))
              << c.what;
        }
        settle(100);
        ASSERT_TRUE(helpReturned) << c.what;
        ASSERT_NE(helpFrame(), nullptr) << c.what;
        EXPECT_NE(openedPage().find("page.html"), std::string::npos) << c.what << ": " << openedPage();
        expectHelpTakesInput("start.html", std::string(c.what) + ", dialog up");
        if (!c.fileDialog) {
          field->Clear();
          EXPECT_TRUE(ostrell::test::typeKeysHeld(field, {'o', 'k'})) << c.what;
          EXPECT_EQ(field->GetValue(), "ok") << c.what << ": the dialog lost its keys to the help window";
        }
      }();
      shown->EndModal(wxID_CANCEL);
    });
    inDialog.Start(20);
    if (c.fileDialog) {
      ostrell::ui::FileDialogAnswerer* tests = ostrell::ui::setFileDialogAnswerer(nullptr);
      ostrell::ui::FileDialogRequest request;
      request.title = "Open Document";
      request.folder = dir.str();
      request.helpContext = 4711;
      request.helpBook = book;
      EXPECT_TRUE(ostrell::ui::showFileDialog(request).empty());
      ostrell::ui::setFileDialogAnswerer(tests);
    } else {
      dialog.ShowModal();
    }
    stuck.Stop();
    ASSERT_NE(shown, nullptr) << c.what;
    if (helpFrame() != nullptr) {
      settle(100);
      EXPECT_TRUE(helpFrame()->IsEnabled()) << c.what;
      EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(helpFrame()->GetHandle()))) << c.what;
      expectHelpTakesInput("page.html", std::string(c.what) + ", dialog closed");
    }
    closeHelp();
  }
}

}  // namespace
