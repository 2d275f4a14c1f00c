// The main frame of the administration client.
#include "tav/admin/main_frame.h"

#include <wx/menu.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/menus.h"
#include "platform/ui/screen_fit.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_wizard.h"
#include "tav/admin/server_tree.h"
#include "tav/gui/env/profile.h"

namespace {

// Set once the native window exists and cleared by the destructor, so Instance gives null before
// and after the frame's life.
CMainFrame* gFrame = nullptr;

// OnCloseFrame writes under these same names, so a renamed key loses the value saved earlier.
constexpr const char* kMisc = "Misc";
constexpr const char* kMainSize = "ADM_MAINSIZE";
constexpr const char* kPaneSizes = "ADM_PANESIZES";
constexpr const char* kColumnWidths = "ADM_COLUMNWIDTHS";
constexpr const char* kViewStyle = "ADM_VIEWSTYLE";

// The longest of these values, four ints with three commas, needs 48 bytes with its terminator,
// well inside the buffer.
std::string readMisc(const char* name) {
  char buffer[256];
  GuiReadProfileString(kMisc, name, "", buffer, sizeof buffer, false);
  return buffer;
}

// The numbers of a text "a,b,..." as written by "%d,%d,...": every one must be there.
bool parseNumbers(const std::string& text, int* out, int count) {
  // With count 4, "10,20" fails because the terminator stands where a comma must be, while
  // "10,20,300,200,5" passes because nothing after the last number is looked at. Negative numbers
  // pass too, as a window left of the main screen needs. On failure out may be partly filled, so
  // callers must drop it.
  const char* p = text.c_str();
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    out[i] = static_cast<int>(v);
    p = end;
    if (i + 1 < count) {
      if (*p != ',') return false;
      ++p;
    }
  }
  return true;
}

}  // namespace

std::optional<AdmPlacement> AdmParseMainSize(const std::string& text) {
  int v[4];
  if (!parseNumbers(text, v, 4)) return std::nullopt;
  return AdmPlacement{v[0], v[1], v[2], v[3]};
}

std::optional<std::pair<int, int>> AdmParsePair(const std::string& text) {
  int v[2];
  if (!parseNumbers(text, v, 2)) return std::nullopt;
  return std::make_pair(v[0], v[1]);
}

// The match is exact and case-sensitive.
int AdmParseViewStyle(const std::string& text) {
  if (text == "LIST") return kAdmStyleList;
  if (text == "SMALLICON") return kAdmStyleSmallIcon;
  if (text == "ICON") return kAdmStyleIcon;
  return kAdmStyleReport;
}

// Inverse of AdmParseViewStyle: a name written on close reads back as the same style, and an
// unknown number is saved as the report style.
const char* AdmViewStyleName(int style) {
  switch (style) {
    case kAdmStyleList: return "LIST";
    case kAdmStyleSmallIcon: return "SMALLICON";
    case kAdmStyleIcon: return "ICON";
    default: return "REPORT";
  }
}

// A maximised frame that is minimised gives maximised false and minimisedFromMaximised true. A
// second notification while still minimised must not touch that flag, since state.maximised is
// false by then; hence the test of state.minimised. Leaving the minimised state clears the flag.
AdmWindowState AdmNextWindowState(AdmWindowState state, bool nowMaximised, bool nowMinimised) {
  AdmWindowState next = state;
  if (nowMinimised && !state.minimised) next.minimisedFromMaximised = state.maximised;
  if (!nowMinimised) next.minimisedFromMaximised = false;
  next.maximised = nowMaximised && !nowMinimised;
  next.minimised = nowMinimised;
  return next;
}

// The window itself is made later, in Create, which can report failure; a constructor cannot
// return that.
CMainFrame::CMainFrame() : commands_(this) {}

CMainFrame::~CMainFrame() {
  // The test keeps a frame that never became the instance from clearing another's pointer.
  if (gFrame == this) gFrame = nullptr;
}

CMainFrame* CMainFrame::Instance() { return gFrame; }

bool CMainFrame::Create(const wxString& title, bool startMaximised) {
  // PreCreateWindow: the saved placement, when all four numbers are there.
  wxPoint position = wxDefaultPosition;
  // Used with the system's default position when no complete placement is stored.
  wxSize size(900, 640);
  if (std::optional<AdmPlacement> p = AdmParseMainSize(readMisc(kMainSize))) {
    // Saved on a larger screen or a monitor that is gone: back onto a screen.
    const wxRect placed = ostrell::ui::placeOnScreen(wxRect(p->x, p->y, p->width, p->height));
    position = placed.GetPosition();
    size = placed.GetSize();
  }
  if (!wxFrame::Create(nullptr, wxID_ANY, title, position, size)) return false;
  gFrame = this;
  // Taken before any maximising, so there is a normal rectangle to save even if the user never
  // leaves the maximised state.
  restored_ = GetRect();
  if (!createBars()) return false;
  createClient();
  addCommands();
  // Bound only after the panes and commands exist, so size events raised while the children are
  // being made do not reach trackState. Maximize comes after the bindings so that its events are
  // tracked.
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::onClose, this);
  Bind(wxEVT_SIZE, &CMainFrame::onSize, this);
  Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    trackState();
    e.Skip();
  });
  Bind(wxEVT_ICONIZE, &CMainFrame::onIconize, this);
  Bind(wxEVT_MAXIMIZE, &CMainFrame::onMaximize, this);
  if (startMaximised) Maximize(true);
  return true;
}

// Stops at the first resource that fails to load, the toolbar or the menu bar; Create then returns
// false before the panes are made.
bool CMainFrame::createBars() {
  wxToolBar* bar = ostrell::ui::loadToolBar(adm_ids::kMainToolBar, this);
  if (bar == nullptr) return false;
  toolBar_ = bar;
  statusBar_ = new wxStatusBar(this, wxID_ANY);
  SetStatusBar(statusBar_);
  panes_ = std::make_unique<ostrell::ui::StatusPanes>(
      statusBar_, std::vector<ostrell::ui::StatusPanes::Pane>{
                      {adm_ids::kPaneBusy, -1}, {adm_ids::kPaneServer, 250}, {adm_ids::kPaneRowCount, 80}});
  wxMenuBar* menus = ostrell::ui::loadMenuBar(adm_ids::kMainMenu);
  if (menus == nullptr) return false;
  SetMenuBar(menus);
  return true;
}

void CMainFrame::createClient() {
  const int clientWidth = GetClientSize().x;
  // A client area 900 wide gives 270 for the tree and 630 for the list. Saved widths replace both
  // together.
  leftPaneWidth = clientWidth * 3 / 10;
  rightPaneWidth = clientWidth - leftPaneWidth;
  if (auto panes = AdmParsePair(readMisc(kPaneSizes))) {
    leftPaneWidth = panes->first;
    rightPaneWidth = panes->second;
  }
  auto columns = AdmParsePair(readMisc(kColumnWidths));
  // A first width of zero counts as not saved and discards the second as well. The default depends
  // on rightPaneWidth, so the pane widths must be settled first: 630 gives two columns of 296.
  if (columns && columns->first != 0) {
    columnWidths[0] = columns->first;
    columnWidths[1] = columns->second;
  } else {
    columnWidths[0] = columnWidths[1] = static_cast<int>(0.47 * rightPaneWidth);
  }
  // Set before the list is built, because its constructor is handed this frame.
  listStyle = AdmParseViewStyle(readMisc(kViewStyle));

  splitter_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE);
  // A minimum above zero also keeps the user from dragging the sash to the edge and closing a
  // pane.
  splitter_->SetMinimumPaneSize(20);
  list_ = new CAdminListView(splitter_, this);
  tree_ = new CAdminTreeView(splitter_, this);
  // A positive sash position is the width of the left pane; the list takes what remains.
  splitter_->SplitVertically(tree_, list_, leftPaneWidth);
}

// Must follow createClient, since list_ is used directly below to add its own commands. The other
// handlers read list_ and tree_ through the frame when they run.
void CMainFrame::addCommands() {
  using namespace adm_ids;
  auto always = [](int) { return true; };
  commands_.add(kCmdAppendResults, [](int) { AdmApp().appendSearchResults = !AdmApp().appendSearchResults; }, always,
                [](int) { return AdmApp().appendSearchResults; });
  commands_.add(kCmdSelectAll, [this](int) { list_->SelectAll(); });
  commands_.add(kCmdInvertSelection, [this](int) { list_->InvertSelection(); });
  // The four style entries compare the frame's listStyle, not the control's state, so whatever
  // changes the style must update that field too.
  commands_.add(kCmdIconStyle, [this](int) { list_->SetIconStyle(); }, always,
                [this](int) { return listStyle == kAdmStyleIcon; });
  commands_.add(kCmdSmallIconStyle, [this](int) { list_->SetSmallIconStyle(); }, always,
                [this](int) { return listStyle == kAdmStyleSmallIcon; });
  commands_.add(kCmdListStyle, [this](int) { list_->SetListStyle(); }, always,
                [this](int) { return listStyle == kAdmStyleList; });
  commands_.add(kCmdReportStyle, [this](int) { list_->SetReportStyle(); }, always,
                [this](int) { return listStyle == kAdmStyleReport; });
  commands_.add(kCmdUpOneLevel, [this](int) { tree_->SelectParentItem(); },
                [this](int) { return tree_->IsRootSelected() == 0; });

  // The server tree's commands.
  auto serverOf = [this]() -> AdmServerNode* {
    // The node is found by the item's label, so the label must stay equal to the server's name.
    // The result is null when the selection lies under no server.
    wxTreeItemId server = tree_->serverItemOf(tree_->selectedItem());
    return server.IsOk() ? tree_->FindNode(tree_->treeControl()->GetItemText(server).utf8_string()) : nullptr;
  };
  // Not the opposite of loggedOn: without a server both are false, and neither logon nor logoff is
  // offered.
  auto loggedOff = [serverOf](int) {
    AdmServerNode* node = serverOf();
    return node != nullptr && node->session == nullptr;
  };
  auto loggedOn = [serverOf](int) {
    AdmServerNode* node = serverOf();
    return node != nullptr && node->session != nullptr;
  };
  commands_.add(kCmdList, [this](int) { tree_->OnList(); },
                [this](int) { return tree_->contextItem().IsOk(); });
  commands_.add(kCmdLogon, [this](int) { tree_->OnLogon(false); }, loggedOff);
  commands_.add(kCmdLogonWithDialog, [this](int) { tree_->OnLogon(true); }, loggedOff);
  commands_.add(kCmdLogoff, [this](int) { tree_->OnLogoff(); }, loggedOn);
  // 19 and 20 are the object list's; it hands them to the tree for a selected server item.
  commands_.add(kCmdDeleteServer, [this](int) { tree_->OnDeleteServer(); }, [this](int) { return tree_->CanDeleteServer(); });
  commands_.add(kCmdUpdateServer, [this](int) { tree_->OnUpdateServer(); }, [this](int) { return tree_->CanUpdateServer(); });
  commands_.add(kCmdSystemParameters, [this](int) { tree_->OnSystemParameters(); },
                [this](int) { return tree_->IsCurrentServerLoggedOn() != 0; });
  commands_.add(kCmdInitLocalTables, [this](int) { tree_->OnInitLocalTables(); },
                [this](int) { return tree_->CanInitLocalTables(); });
  commands_.add(kCmdNew, [this](int) { tree_->OnNew(); }, [this](int) {
    // This test has a side effect: it renews the command's text before answering. New object
    // shares the condition but leaves the text alone.
    tree_->SetNewCommandText();
    return tree_->CanAddObject();
  });
  commands_.add(kCmdNewObject, [this](int) { tree_->OnNewObject(); }, [this](int) { return tree_->CanAddObject(); });
  commands_.add(kCmdRefresh, [this](int) { tree_->OnRefresh(); }, [this](int) { return tree_->CanRefresh(); });
  // Commands whose windows are not part of the program yet.
  commands_.add(kCmdSearch, [this](int) { tree_->OnSearch(); },
                [this](int) { return tree_->CanSearch(tree_->GetSelectedCategory()); });
  // The test receives serverOf's result as it is, null included.
  commands_.add(kCmdReportWizard, [this](int) { AdmOnReportWizard(tree_, this); },
                [this, serverOf](int) { return AdmCanRunReportWizard(tree_, serverOf()); });
  // The object list's commands (delete, view, refresh and the others of its rows).
  list_->AddFrameCommands(commands_);

  // The application's commands.
  commands_.add(kCmdAbout, [](int) { AdmOnAppAbout(); }, always);
  commands_.add(kCmdHelpTopics, [](int) { AdmHelpContents(); }, always);
  commands_.add(kCmdHelp, [](int) { AdmHelpContents(); }, always);
  commands_.add(kCmdUsingHelp, [](int) { AdmHelpContents(); }, always);
  commands_.add(kCmdSearchHelp, [](int) { AdmHelpSearch(); }, always);
  // Close raises the close event, so this command goes through onClose like the window's own close
  // button.
  commands_.add(kCmdExit, [this](int) { Close(); }, always);
}

void CMainFrame::trackState() {
  AdmWindowState next = AdmNextWindowState({maximised, minimisedFromMaximised, minimised_}, IsMaximized(), IsIconized());
  maximised = next.maximised;
  minimisedFromMaximised = next.minimisedFromMaximised;
  minimised_ = next.minimised;
  // Only a shown, normal frame updates the rectangle; a maximised or minimised one would overwrite
  // the size to return to.
  if (!IsIconized() && !IsMaximized() && IsShown()) restored_ = GetRect();
}

void CMainFrame::onSize(wxSizeEvent& event) {
  trackState();
  // Skip lets the frame's default size handling run, which fits the splitter to the client area.
  event.Skip();
}

void CMainFrame::onIconize(wxIconizeEvent& event) {
  trackState();
  event.Skip();
}

void CMainFrame::onMaximize(wxMaximizeEvent& event) {
  trackState();
  event.Skip();
}

// Handling the event replaces the default destruction, so Destroy is called here. The close is
// never vetoed.
void CMainFrame::onClose(wxCloseEvent&) {
  OnCloseFrame();
  Destroy();
}

void CMainFrame::OnCloseFrame() {
  // The method is public and also run by the close event; the flag makes the logoff and saving
  // happen once.
  if (closed_) return;
  closed_ = true;
  {
    wxBusyCursor wait;
    // The pointers are null if Create failed before createClient.
    if (tree_ != nullptr) tree_->LogoffServers(nullptr);
  }
  if (list_ != nullptr) {
    // Must come before the rows are freed and before columnWidths is written below.
    if (listStyle == kAdmStyleReport) list_->rememberColumnWidths();
    list_->freeRows();
  }
  char text[64];
  // Writes a text without numbers, so AdmParseMainSize finds no placement in it. A frame minimised
  // from its normal state saves restored_ instead, for example "100,80,900,640".
  if (maximised || minimisedFromMaximised) {
    text[0] = '\0';
  } else {
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", restored_.x, restored_.y, restored_.width, restored_.height);
  }
  GuiWriteProfileEntry(kMisc, kMainSize, text, false);
  std::snprintf(text, sizeof text, "%d,%d", leftPaneWidth, rightPaneWidth);
  GuiWriteProfileEntry(kMisc, kPaneSizes, text, false);
  std::snprintf(text, sizeof text, "%d,%d", columnWidths[0], columnWidths[1]);
  GuiWriteProfileEntry(kMisc, kColumnWidths, text, false);
  GuiWriteProfileEntry(kMisc, kViewStyle, AdmViewStyleName(listStyle), false);
  // The font belongs to the application object, so destroying the frame would not release it.
  AdmApp().parameterFont.reset();
}
