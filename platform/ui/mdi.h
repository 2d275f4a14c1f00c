// The multiple-document frame and the document/view binding.
//
// On GTK the document windows are tabs of one notebook (wxAuiMDIParentFrame):
// they cannot cascade, tile or be minimised. The frames join wx's doc/view,
// so a document template makes the program's own document, frame and view
// classes: the view's OnCreate makes its frame with makeChildFrame.
#pragma once

#include <wx/aui/tabmdi.h>
#include <wx/docview.h>

namespace ostrell::ui {

using MdiParentFrameBase = wxDocParentFrameAny<wxAuiMDIParentFrame>;
using MdiChildFrameBase = wxDocChildFrameAny<wxAuiMDIChildFrame, wxAuiMDIParentFrame>;

class MdiParentFrame : public MdiParentFrameBase {
 public:
  MdiParentFrame() = default;
  MdiParentFrame(wxDocManager* manager, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE | wxFRAME_NO_WINDOW_MENU)
      : MdiParentFrameBase(manager, nullptr, wxID_ANY, title, pos, size, style) {}

  // The document windows, in tab order.
  int childCount() const;
  wxAuiMDIChildFrame* child(int index) const;
};

class MdiChildFrame : public MdiChildFrameBase {
 public:
  MdiChildFrame(wxDocument* doc, wxView* view, wxAuiMDIParentFrame* parent, const wxString& title)
      : MdiChildFrameBase(doc, view, parent, wxID_ANY, title) {}
};

// The frame for a view being created: a tab of the application's MDI parent
// frame (the doc manager's top window). nullptr when there is no such frame.
MdiChildFrame* makeChildFrame(wxDocument* doc, wxView* view);

}  // namespace ostrell::ui
