/*
 * Shared steps for the graphical indexer windows, from opening to closing. Placement reads the
 * rectangle that the store function wrote at the last close, and the bars and frame events are
 * attached while the window is being opened. Modal dialogs run between a hold and a release of the
 * definition list, so the two calls must stay paired. These functions keep no state of their own:
 * the windows, panes, list and callbacks come in as arguments, and only the rectangle goes into
 * the profile.
 */
#include "tav/admin/indexer_window_common.h"

#include <wx/event.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/status_panes.h"
#include "tav/admin/find_dialog.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_viewer_commands.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"

namespace aiw = adm_indexer_window;

std::optional<std::string> AdmAskIndexerSampleFile(wxWindow* owner, int filterText, size_t longest) {
  ostrell::ui::FileDialogRequest request;
  request.kind = ostrell::ui::FileDialogKind::Open;
  request.filter = AdmLoadText(filterText);
  request.owner = owner;
  const std::optional<std::string> path = ostrell::ui::chooseFile(request);
  if (!path) return std::nullopt;
  return path->substr(0, longest);
}

void AdmPlaceIndexerWindow(wxTopLevelWindow& window) {
  char saved[700] = "";
  GuiReadProfileString("Misc", "ADM_INDEXERSIZE", "", saved, sizeof saved, false);
  int l = 0, t = 0, r = 0, b = 0;
  // A rectangle of no width or height, or with its edges swapped, is refused just like a setting
  // that does not give four numbers.
  if (std::sscanf(saved, "%d,%d,%d,%d", &l, &t, &r, &b) == 4 && r > l && b > t) {
    // Saved on a larger screen or a monitor that is gone: back onto a screen.
    window.SetSize(ostrell::ui::placeOnScreen(wxRect(l, t, r - l, b - t)));
  } else {
    // The size is set before maximising so that the window has a normal size to go back to when
    // the user restores it.
    window.SetSize(wxSize(900, 680));
    window.Maximize(true);
  }
}

void AdmStoreIndexerWindowRect(const wxTopLevelWindow& window) {
  if (window.IsMaximized() || window.IsIconized()) return;
  const wxRect r = window.GetScreenRect();
  char text[64];
  // GetRight and GetBottom name the last pixel inside, so 1 is added to store the edge outside. A
  // window at left 10 and 900 wide has GetRight 909 and is stored as 910; the next opening takes
  // 910 - 10 = 900 again.
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1);
  GuiWriteProfileEntry("Misc", "ADM_INDEXERSIZE", text, false);
}

wxRect AdmPlaceholderRect(wxWindow* placeholder) {
  return placeholder != nullptr ? placeholder->GetRect() : wxRect(0, 0, 600, 400);
}

void AdmReplacePlaceholder(wxWindow* placeholder, wxWindow* page) {
  if (placeholder == nullptr) return;
  // The sizer must take the page before the placeholder is destroyed, because the page inherits
  // the placeholder's slot in the layout. Callers must not use the placeholder pointer afterwards.
  if (placeholder->GetContainingSizer() != nullptr) placeholder->GetContainingSizer()->Replace(placeholder, page);
  placeholder->Destroy();
}

std::unique_ptr<ostrell::ui::StatusPanes> AdmAddIndexerBars(ostrell::ui::Dialog& window, int toolBar,
                                                            wxStatusBar*& status) {
  // The toolbar has to exist before the loop further down, which finds it among the window's
  // children to attach the command prompts.
  window.addToolBar(toolBar);
  status = new wxStatusBar(&window, wxID_ANY, 0);
  int wide = 0;
  for (int id : {aiw::kTextSelectionMode, aiw::kTextAreasMode}) {
    int w = 0, h = 0;
    status->GetTextExtent(wxString::FromUTF8(AdmLoadText(id)), &w, &h);
    wide = std::max(wide, w + 16);
  }
  // The pane numbers are ids and not positions: the zoom pane has id 8 and still stands last.
  auto panes = std::make_unique<ostrell::ui::StatusPanes>(
      status, std::vector<ostrell::ui::StatusPanes::Pane>{
                  {aiw::kPaneMessage, -1}, {aiw::kPaneMode, wide}, {aiw::kPanePage, 140}, {aiw::kPaneZoom, 90}});
  if (window.GetSizer() != nullptr) window.GetSizer()->Add(status, 0, wxEXPAND);
  const std::string idle = AdmLoadText(aiw::kTextIdle);
  for (wxWindow* child : window.GetChildren())
    if (auto* bar = dynamic_cast<wxToolBar*>(child))
      ostrell::ui::showCommandPrompts(bar, panes.get(), aiw::kPaneMessage, idle);
  return panes;
}

void AdmShowIndexerPageAndZoom(ostrell::ui::StatusPanes& panes, int page, int pages, int zoom) {
  panes.setText(aiw::kPanePage, AdmFormatMessage(aiw::kTextPage, {GuiArgValue(page), GuiArgValue(pages)}));
  panes.setText(aiw::kPaneZoom, AdmFormatMessage(aiw::kTextZoom, {GuiArgValue(zoom)}));
}

void AdmBindIndexerFrameEvents(wxWindow& window, int helpContext, std::function<void()> closeList,
                               std::function<void()> placeList) {
  window.Bind(wxEVT_CHAR_HOOK, [helpContext, closeList = std::move(closeList)](wxKeyEvent& e) {
    if (e.GetKeyCode() != WXK_F1) {
      // Skipping passes every other key on to the control that has the focus; without it the
      // window would swallow them.
      e.Skip();
      return;
    }
    closeList();
    ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kContext, helpContext);
  });
  window.Bind(wxEVT_SIZE, [placeList = std::move(placeList)](wxSizeEvent& e) {
    // Skip lets the normal size handling, which lays out the controls, run as well.
    e.Skip();
    placeList();
  });
}

std::string AdmIndexerEntryText(int textId, int number) {
  char line[80];
  // The single blank between word and number is what AdmIndexerEntryNumber looks for when it reads
  // the number back.
  std::snprintf(line, sizeof line, "%s %-d", AdmLoadText(textId), number);
  return line;
}

int AdmAskKeepIndexerChanges(wxWindow* owner) {
  ostrell::ui::MessageBoxRequest box;
  box.text = GuiFormatMessageText(AdmLoadText(aiw::kTextKeepChanges), 2, nullptr, 0);
  box.caption = GuiMessageCaption();
  box.buttons = ostrell::ui::MessageButtons::YesNoCancel;
  box.icon = ostrell::ui::MessageIcon::Question;
  box.helpId = aiw::kTextKeepChanges;
  box.owner = owner;
  return ostrell::ui::showMessageBox(box);
}

void AdmPlaceIndexerList(wxWindow& window, wxWindow* list) {
  if (list == nullptr || !window.IsShown()) return;
  const wxRect own = window.GetScreenRect();
  const wxSize size = list->GetSize();
  list->Move(own.GetRight() + 1 - 20 - size.x, own.GetTop() + 20);
}

void AdmHoldIndexerList(wxWindow& window, wxWindow* list) {
  if (list == nullptr) return;
  list->SetWindowStyleFlag(list->GetWindowStyleFlag() & ~wxSTAY_ON_TOP);
  list->Enable(false);
  window.Enable(false);
}

void AdmReleaseIndexerList(wxWindow& window, wxWindow* list) {
  if (list == nullptr) return;
  window.Enable(true);
  list->Enable(true);
  list->SetWindowStyleFlag(list->GetWindowStyleFlag() | wxSTAY_ON_TOP);
}

int AdmRunHeldDialog(wxWindow& window, wxWindow* list, ostrell::ui::Dialog& dialog) {
  AdmHoldIndexerList(window, list);
  const int answer = dialog.doModal();
  AdmReleaseIndexerList(window, list);
  return answer;
}

int AdmIndexerMenuChoice(wxWindow& window, wxMenu& menu, int x, int y, int (*hook)(wxMenu*)) {
  if (hook != nullptr) return hook(&menu);
  // The popup wants client coordinates, hence the conversion. The answer goes through programId
  // before callers compare it with their command numbers, while wxID_NONE is passed on as it is.
  const int chosen = window.GetPopupMenuSelectionFromUser(menu, window.ScreenToClient(wxPoint(x, y)));
  return chosen != wxID_NONE ? ostrell::ui::programId(chosen) : wxID_NONE;
}

std::string AdmAskIndexerFindText(wxWindow& window, wxWindow* list) {
  CAdmFindDlg dialog(&window);
  if (AdmRunHeldDialog(window, list, dialog) != ostrell::ui::kIdOk) return std::string();
  return AdmSampleSearchText();
}

bool AdmSearchIndexerPages(int pages, int start, const std::string& text,
                           const std::function<void(const std::string&)>& message,
                           const std::function<bool(int page)>& found) {
  // Needs at least one page and a start within 1 to pages, as the loop ends only on meeting start
  // again. With 5 pages and start 4 it visits 4, 5, 1, 2, 3: after page 5 comes 5 % 5 + 1 = 1.
  int page = start;
  do {
    message(AdmFormatMessage(aiw::kTextSearching, {GuiArgValue(page)}));
    if (found(page)) return true;
    page = page % pages + 1;
  } while (page != start);
  message(AdmLoadText(aiw::kTextIdle));
  AdmShowError(aiw::kTextNotFound, {GuiArgText(text.c_str())});
  return false;
}
