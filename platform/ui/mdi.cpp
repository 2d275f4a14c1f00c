// MDI frames over wx AUI.
#include "platform/ui/mdi.h"

#include <wx/app.h>
#include <wx/aui/auibook.h>

namespace ostrell::ui {

// Reads the document windows from the parent frame's notebook, one page each, and makes new child
// frames under the application's top window. With no notebook the count is 0 and child answers
// nullptr.
int MdiParentFrame::childCount() const {
  wxAuiNotebook* book = const_cast<MdiParentFrame*>(this)->GetNotebook();
  return book != nullptr ? static_cast<int>(book->GetPageCount()) : 0;
}

wxAuiMDIChildFrame* MdiParentFrame::child(int index) const {
  wxAuiNotebook* book = const_cast<MdiParentFrame*>(this)->GetNotebook();
  if (book == nullptr || index < 0 || static_cast<size_t>(index) >= book->GetPageCount()) return nullptr;
  return dynamic_cast<wxAuiMDIChildFrame*>(book->GetPage(static_cast<size_t>(index)));
}

MdiChildFrame* makeChildFrame(wxDocument* doc, wxView* view) {
  // A dynamic_cast of nullptr gives nullptr, so a missing application and a top window of another
  // kind end the same way.
  auto* parent = dynamic_cast<wxAuiMDIParentFrame*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
  if (parent == nullptr) return nullptr;
  return new MdiChildFrame(doc, view, parent, doc != nullptr ? doc->GetUserReadableName() : wxString());
}

}  // namespace ostrell::ui
