// Help books over wxHtmlHelpController, one controller per book so that a
// second book (one a DDE client names) does not mix with the program's.
#include "platform/ui/help.h"

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>

#include <map>
#include <memory>

// Last: the toolkit's headers define short macro names.
#include <gtk/gtk.h>

namespace ostrell::ui {

namespace {
HelpShower gShower;

// Help about a dialog is read beside the dialog: the help window takes
// clicks and keys while the dialog is modal, and the dialog goes on taking
// its own while the help window is up. Over a modal dialog wx would make the
// help window modal in turn (a grab, and a nested loop that lasts until the
// window closes: the dialog's Help button would not return and the page
// would stay empty meanwhile); and a modal dialog's grab holds every window
// of its window group.
class HelpFrame : public wxHtmlHelpFrame {
 public:
  explicit HelpFrame(wxHtmlHelpData* data) : wxHtmlHelpFrame(data) {}
  void AddGrab() override {}
  void RemoveGrab() override {}
  bool IsGrabbed() const override { return false; }
};

class HelpController : public wxHtmlHelpController {
 public:
  HelpController() : wxHtmlHelpController(wxHF_DEFAULT_STYLE) {}

 protected:
  wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
    auto* frame = new HelpFrame(data);
    frame->SetController(this);
    frame->SetTitleFormat(m_titleFormat);
    frame->Create(m_parentWindow, wxID_ANY, wxEmptyString, m_FrameStyle, m_Config, m_ConfigRoot);
    frame->SetShouldPreventAppExit(m_shouldPreventAppExit);
    // No dialog takes the help window for its parent when none is named: it
    // would join the help window's group, and its grab hold the help window.
    frame->SetExtraStyle(frame->GetExtraStyle() | wxWS_EX_TRANSIENT);
    // A window group of its own: a modal dialog's grab does not reach it.
    if (GtkWidget* widget = frame->GetHandle(); widget != nullptr && GTK_IS_WINDOW(widget)) {
      GtkWindowGroup* group = gtk_window_group_new();
      gtk_window_group_add_window(group, GTK_WINDOW(widget));
      g_object_unref(group);  // the window holds it
    }
    m_helpFrame = frame;
    return frame;
  }
};

std::map<std::string, std::unique_ptr<HelpController>>& controllers() {
  static std::map<std::string, std::unique_ptr<HelpController>> all;
  return all;
}

// A book is a zip archive (.htb): the controller reads it through the file
// system's archive handler, which wx leaves to the program to add.
void addArchiveHandler() {
  if (!wxFileSystem::HasHandlerForPath("file:book.htb#zip:index.html")) wxFileSystem::AddHandler(new wxArchiveFSHandler);
}
}  // namespace

void setHelpShower(HelpShower shower) { gShower = std::move(shower); }

bool showHelp(const std::string& book, HelpRequest request, int context, const std::string& key) {
  if (gShower) return gShower(book, request, context, key);
  if (book.empty() || !wxFileName::FileExists(wxString::FromUTF8(book))) return false;
  addArchiveHandler();
  auto& slot = controllers()[book];
  if (!slot) {
    slot = std::make_unique<HelpController>();
    if (!slot->AddBook(wxFileName(wxString::FromUTF8(book)))) {
      controllers().erase(book);
      return false;
    }
  }
  switch (request) {
    case HelpRequest::kContents:
      return slot->DisplayContents();
    case HelpRequest::kContext:
      // A context the book does not map opens the book at its first page,
      // not on an empty one.
      return slot->Display(context) || slot->DisplayContents();
    case HelpRequest::kSearch:
      // A search with no key opens the book at its index, where the reader
      // types one; the controller refuses an empty key.
      return key.empty() ? slot->DisplayIndex() : slot->KeywordSearch(wxString::FromUTF8(key));
  }
  return false;
}

}  // namespace ostrell::ui
