// The document template of the client: the document (CQvrDoc), the document
// window (CQvrMDIChildWnd, a tab of the main frame) and the view inside it,
// made by command 57600 around the record the folder window left pending.
//
// Document windows are tabs (wxAuiMDIParentFrame): "maximise" brings the
// tab to the front, since a tab always fills the document area; cascade and
// tile are GuiArrangeDocWindows' (gui_commands.h).
#pragma once

#include <wx/aui/tabmdi.h>
#include <wx/docview.h>

#include <memory>
#include <string>

struct GuiDocView;
struct QvrOpenDoc;
class CQvrView;

inline constexpr int kGuiCmdNewDocWindow = 57600;

// The framework document: a title and the automation flag of PDF documents.
class CQvrDoc : public wxDocument {
 public:
  explicit CQvrDoc(const GuiDocView* record);
  ~CQvrDoc() override;
  bool Automation() const { return automation_; }
  bool OnNewDocument() override;

 private:
  wxString pendingTitle_;
  bool automation_ = false;
};

class CQvrMDIChildWnd : public wxAuiMDIChildFrame {
 public:
  CQvrMDIChildWnd(wxAuiMDIParentFrame* parent, std::unique_ptr<CQvrDoc> doc, const wxString& title);
  ~CQvrMDIChildWnd() override;

  CQvrDoc* Doc() const { return doc_.get(); }
  CQvrView* View() const { return view_; }
  void SetView(CQvrView* view) { view_ = view; }

  // The tab comes to the front; asked by the program (not by a DDE command)
  // it also makes "maximise" the arrangement of document windows.
  void Maximize(bool maximize = true) override;

 private:
  void OnActivateEvent(wxActivateEvent& event);
  void OnCloseEvent(wxCloseEvent& event);
  void OnMenuEvent(wxCommandEvent& event);
  void OnUpdateUIEvent(wxUpdateUIEvent& event);

  std::unique_ptr<CQvrDoc> doc_;
  CQvrView* view_ = nullptr;
  bool forwarding_ = false;
  wxDECLARE_EVENT_TABLE();
};

// The text of a document's tab: the hit's values as its row in the hit list
// shows them, and the kind of document by its application's description
// (its name when it has none), so that two documents of one account get tabs
// that differ. A find-all listing, or a document without a hit, keeps the
// record's title (the hit's summary line).
std::string GuiDocTabText(const GuiDocView* record);

// Command 57600 of the main frame: makes the document, its window and its
// view around GuiGlobals().pendingDocView and sets the record's created flag.
// Nothing happens without a pending record or a main frame.
void GuiNewDocWindow();

// The document window of a record goes: its view gives up the record first
// (the record may be freed as soon as this returns), then the tab is destroyed.
void GuiDestroyDocWindow(GuiDocView* record);

// The document-closed hook's part for the window: the window of the open
// document goes (its view gives up the record first); answers whether the
// document had a window. Call it before the record is released.
bool GuiCloseDocWindowOf(QvrOpenDoc* doc);

// WM_MDIMAXIMIZE of a document window: its tab comes to the front.
void GuiMaximizeDocWindow(wxWindow* frame);
