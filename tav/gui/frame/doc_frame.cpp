// The document template: command 57600 makes the document, its tab and its
// view around the record the folder window left pending.
#include "tav/gui/frame/doc_frame.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/menus.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"

// ---- CQvrDoc ----

CQvrDoc::CQvrDoc(const GuiDocView* record) {
  if (record != nullptr && record->title != nullptr) pendingTitle_ = wxString::FromUTF8(record->title);
  // PDF documents are reached by automation; there is no OLE server to lock
  // here, so the flag only tells the embedding layer.
  automation_ = record != nullptr && record->document != nullptr && record->document->viewerClass == kViewerPdf;
}

CQvrDoc::~CQvrDoc() = default;

// The framework's new-document step asks its document manager for a name;
// this document has its title already and no manager.
bool CQvrDoc::OnNewDocument() {
  SetTitle(pendingTitle_);
  DeleteContents();
  Modify(false);
  return true;
}

// ---- CQvrMDIChildWnd ----

wxBEGIN_EVENT_TABLE(CQvrMDIChildWnd, wxAuiMDIChildFrame)
  EVT_ACTIVATE(CQvrMDIChildWnd::OnActivateEvent)
  EVT_CLOSE(CQvrMDIChildWnd::OnCloseEvent)
  EVT_MENU(wxID_ANY, CQvrMDIChildWnd::OnMenuEvent)
  EVT_UPDATE_UI(wxID_ANY, CQvrMDIChildWnd::OnUpdateUIEvent)
wxEND_EVENT_TABLE()

CQvrMDIChildWnd::CQvrMDIChildWnd(wxAuiMDIParentFrame* parent, std::unique_ptr<CQvrDoc> doc, const wxString& title)
    : wxAuiMDIChildFrame(parent, wxID_ANY, title), doc_(std::move(doc)) {
  SetSizer(new wxBoxSizer(wxVERTICAL));
  wxAcceleratorTable keys = ostrell::ui::loadAccelerators(gui_ids::kAccelDocument);
  if (keys.IsOk()) SetAcceleratorTable(keys);
}

CQvrMDIChildWnd::~CQvrMDIChildWnd() = default;

void CQvrMDIChildWnd::Maximize(bool maximize) {
  if (!maximize) return;
  Activate();
  // A tab always fills the document area; the user's choice of "maximise"
  // still becomes the arrangement of the next windows.
  if (!GuiCommandDriven()) GuiApp().prefs.docWinAction = 0;
}

void CQvrMDIChildWnd::OnActivateEvent(wxActivateEvent& event) {
  if (event.GetActive() && view_ != nullptr) {
    view_->Activate();
    view_->SetFocus();
  }
  event.Skip();
}

void CQvrMDIChildWnd::OnCloseEvent(wxCloseEvent&) {
  int open = GuiHooks().openDocCount ? GuiHooks().openDocCount() : GuiViews().liveViews;
  if (open == 1 && view_ != nullptr && view_->DocView() != nullptr && view_->DocView()->frame == this)
    GuiShowActiveFolderWindow();
  Destroy();
  GuiArrangeDocWindows();
}

// Commands of the main frame's menu reach the active tab first; its view
// answers those it knows. The view is asked on its own only, so a command
// it does not take goes on to the main frame without coming back.
void CQvrMDIChildWnd::OnMenuEvent(wxCommandEvent& event) {
  if (!forwarding_ && view_ != nullptr) {
    forwarding_ = true;
    bool done = view_->GetEventHandler()->ProcessEventLocally(event);
    forwarding_ = false;
    if (done) return;
  }
  event.Skip();
}

void CQvrMDIChildWnd::OnUpdateUIEvent(wxUpdateUIEvent& event) { OnMenuEvent(event); }

// ---- The template's command and the window helpers ----

std::string GuiDocTabText(const GuiDocView* record) {
  if (record == nullptr) return {};
  const std::string title = record->title != nullptr ? record->title : "";
  if (record->listing != 0 || record->document == nullptr) return title;
  QvrHit* hit = QvrCs_GetDocHit(record->document);
  QvrFolder* folder = QvrCs_GetDocFolder(record->document);
  if (hit == nullptr || hit->app == nullptr) return title;
  auto trimmed = [](std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
    return text;
  };
  // The summary line may name the account alone; the row's other values
  // (its date above all) tell two documents of the account apart.
  std::string keys;
  if (folder != nullptr && GuiLogon().session != nullptr) {
    const int32_t count = std::clamp<int32_t>(folder->displayCount, 0, QVR_MAX_CRITERIA);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t field = folder->displayOrder[k];
      if (field < 0 || field >= folder->fieldCount) continue;
      const char* text = QvrCs_GetHitFieldText(GuiLogon().session, folder, hit, field);
      const std::string value = trimmed(text != nullptr ? text : "");
      if (value.empty()) continue;
      if (!keys.empty()) keys += ' ';
      keys += value;
    }
  }
  if (keys.empty()) keys = title;
  // The record fields are fixed-size arrays filled by the server: read no
  // further than they reach, whether or not they end in a terminator.
  auto fieldText = [&](const char* text, size_t size) { return trimmed(std::string(text, strnlen(text, size))); };
  std::string kind = fieldText(hit->app->description, sizeof hit->app->description);
  if (kind.empty()) kind = fieldText(hit->app->name, sizeof hit->app->name);
  if (kind.empty()) return keys;
  return keys.empty() ? kind : keys + " - " + kind;
}

void GuiNewDocWindow() {
  GuiDocView* record = GuiGlobals().pendingDocView;
  auto* parent = dynamic_cast<wxAuiMDIParentFrame*>(GuiGlobals().mainFrame);
  if (record == nullptr || parent == nullptr) return;
  auto doc = std::make_unique<CQvrDoc>(record);
  doc->OnNewDocument();
  // The document keeps the hit's summary line as its title (printing, mail
  // and messages name it so); only the tab says more.
  wxString title = wxString::FromUTF8(GuiDocTabText(record));
  auto* frame = new CQvrMDIChildWnd(parent, std::move(doc), title);
  auto* view = new CQvrView(frame, record);
  frame->SetView(view);
  frame->GetSizer()->Add(view, 1, wxEXPAND);
  // The record is the folder window's again; nothing else may take it.
  GuiGlobals().pendingDocView = nullptr;
  record->created = 1;
  frame->Layout();
  // The tabs take the focus for their strip as the new tab is selected; the
  // user means to read the document, so its view gets the keys once the
  // opening is done.
  view->CallAfter([view] {
    if (view == GuiActiveView() && view->IsShownOnScreen()) view->SetFocus();
  });
}

void GuiDestroyDocWindow(GuiDocView* record) {
  if (record == nullptr) return;
  CQvrView* view = GuiViewOf(record);
  wxWindow* frame = record->frame != nullptr ? record->frame : view != nullptr ? view->GetParent() : nullptr;
  // The window goes later, when the document may be gone: what the view
  // stores into the document at its close is stored now.
  if (view != nullptr) {
    view->RunClosingHooks();
    view->DetachDocView();
  }
  record->frame = nullptr;
  record->view = nullptr;
  if (frame != nullptr) frame->Destroy();
}

bool GuiCloseDocWindowOf(QvrOpenDoc* doc) {
  if (doc == nullptr) return false;
  for (CQvrView* view : GuiLiveViews())
    if (view->Doc() == doc && view->DocView() != nullptr) {
      GuiDestroyDocWindow(view->DocView());
      return true;
    }
  return false;
}

void GuiMaximizeDocWindow(wxWindow* frame) {
  if (auto* child = dynamic_cast<CQvrMDIChildWnd*>(frame)) child->Maximize(true);
}

// A closing document's window is one of the frame's tabs.
[[maybe_unused]] const bool kViewHostDocWindows = [] {
  GuiViewHostTable().destroyDocWindow = &GuiDestroyDocWindow;
  return true;
}();
