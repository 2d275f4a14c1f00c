// The index navigator's frame: its creation and place, the layout of its two
// panes and the splitter between them, its menu and commands, the find
// dialog, and the saving of its geometry.
#include "afpviewer/winvw_navigator.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_menus.h"
#include "afpviewer/winvw_nav_panes.h"
#include "afpviewer/winvw_navigator_ids.h"
#include "afpviewer/winvw_settings.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen_fit.h"

namespace ui = ostrell::ui;

namespace {

// Message numbers of the libraries' catalogue the find reports with.
constexpr int kMsgFindFromStart = KVX_MSG_FIND_FROM_START;
// Takes the find text as its insert through message(). findCommand raises it when the search
// already began in row 0 or 1, or when the restart from the top fails too.
constexpr int kMsgValueNotFound = KVX_MSG_VALUE_NOT_FOUND;
// Help contexts: this one belongs to command 754, the next to the find dialog's Help button.
constexpr int kHelpNavigator = 30160;
constexpr int kHelpGotoFind = 30170;
// The space each pane keeps beside the splitter.
constexpr int kMinPane = 60;
// Used twice: as the field's typing limit and again as a cut when the dialog is accepted.
constexpr int kFindTextMax = 64;

std::string text(int number) { return ui::loadText(number); }
std::string helpPath() { return WinvwSettingString("Misc", "HelpPath", "", 256); }

// Without a current resource library the layout is left to right.
bool rightToLeft() {
  const ui::ResourceLibrary* library = ui::ResourceLibrary::current();
  return library != nullptr && library->isRightToLeft();
}

// The first `n` characters of a UTF-8 text.
std::string firstCharacters(const std::string& s, std::size_t n) {
  // The cut is made on the decoded text, not on bytes, so a multi-byte UTF-8 sequence is never
  // split. A text of n characters or fewer comes back as it was.
  const wxString w = wxString::FromUTF8(s);
  return w.length() <= n ? s : w.Left(n).utf8_string();
}

// Shows a catalogue message over the navigator, with the find text as its insert, and returns the
// button chosen. findCommand compares that with kIdYes.
int message(int number) {
  return ZekErrorMessage(WinvwDoc().mapper, WinvwNav().frame, number, 0, WinvwNav().findText.c_str());
}

// Asks for the find text and the case option. Both go to WinvwNav() on OK only, so a cancelled
// dialog leaves the previous search in force for Find Next.
class GotoFindDialog : public ui::Dialog {
 public:
  explicit GotoFindDialog(wxWindow* parent) : ui::Dialog(winvw::kGotoFind, parent) {}

 protected:
  bool OnInitDialog() override {
    const WinvwNavigatorState& n = WinvwNav();
    SetTitle(wxString::FromUTF8(text(winvw::kTextGotoFind)));
    setText(ui::kIdOk, text(winvw::kTextGotoFind));
    setText(winvw::kGotoFindLabel, text(winvw::kTextGotoFindLabel));
    setText(winvw::kGotoFindCase, text(winvw::kTextCaseSensitive));
    setText(ui::kIdCancel, text(winvw::kTextCancel));
    setText(winvw::kHelpButton, text(winvw::kTextHelpButton));
    // The limit is set before the stored text goes in, and the text before the change handler is
    // bound further down. That is why the first state of OK is set explicitly here.
    setTextLimit(winvw::kGotoFindText, kFindTextMax);
    setText(winvw::kGotoFindText, n.findText);
    setCheck(winvw::kGotoFindCase, n.findCase);
    enable(ui::kIdOk, !n.findText.empty());
    if (wxWindow* field = item(winvw::kGotoFindText))
      field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { enable(ui::kIdOk, !getText(winvw::kGotoFindText).empty()); });
    // The binding is for the Help button's id alone; the dialog stays open while the help shows.
    Bind(
        wxEVT_BUTTON, [](wxCommandEvent&) { ui::showHelp(helpPath(), ui::HelpRequest::kContext, kHelpGotoFind); },
        ui::windowId(winvw::kHelpButton));
    Fit();
    return true;
  }
  void OnOK() override {
    const std::string typed = getText(winvw::kGotoFindText);
    // Repeats the rule behind the greyed OK button, should OK arrive by another route: an empty
    // text neither ends the dialog nor replaces the stored one.
    if (typed.empty()) return;
    WinvwNav().findText = firstCharacters(typed, kFindTextMax);
    WinvwNav().findCase = getCheck(winvw::kGotoFindCase);
    endDialog(ui::kIdOk);
  }
  // Any result other than kIdOk makes findCommand give up the search.
  void OnCancel() override { endDialog(0); }
};

// The bar between the panes: black, and where a drag of the panes' border starts.
class SplitterBar : public wxWindow {
 public:
  SplitterBar(wxWindow* parent, const wxRect& r)
      : wxWindow(parent, wxID_ANY, r.GetPosition(), r.GetSize(), wxBORDER_SIMPLE) {
    // The bar stays where it is during a drag; only the frame's ghost bar moves. The panes are
    // laid out again once, on release.
    SetBackgroundColour(*wxBLACK);
    SetCursor(wxCursor(wxCURSOR_SIZEWE));
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.SetPen(*wxBLACK_PEN);
      dc.SetBrush(*wxBLACK_BRUSH);
      dc.DrawRectangle(GetClientRect());
    });
    Bind(wxEVT_LEFT_DOWN, &SplitterBar::onDown, this);
    Bind(wxEVT_MOTION, &SplitterBar::onMotion, this);
    Bind(wxEVT_LEFT_UP, &SplitterBar::onUp, this);
    // wxWidgets expects a window that captures the mouse to handle the loss of it. With the flag
    // cleared, a later button release moves nothing.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) { WinvwNav().dragging = false; });
  }
  ~SplitterBar() override {
    // Compared first because the frame is deleted some time after Destroy(). By then the state may
    // already name the bar of a newer navigator, which must not be cleared.
    if (WinvwNav().splitter == this) WinvwNav().splitter = nullptr;
  }

 private:
  // Turns a position relative to the bar into the frame's client coordinates: with the bar at x
  // 200, a mouse at 3 gives 203. Left of the bar the mouse position is negative, and the sum still
  // holds.
  wxPoint inFrame(const wxMouseEvent& e) const { return e.GetPosition() + GetPosition(); }
  void onDown(wxMouseEvent& e);
  void onMotion(wxMouseEvent& e);
  void onUp(wxMouseEvent& e);
};

// The top-level window. It keeps the geometry to be saved, shares the client area between the
// panes, and routes its menu to WinvwNavigatorCommand.
class NavigatorFrame : public wxFrame {
 public:
  NavigatorFrame(const std::string& title, const WinvwNavigatorPlace& place)
      : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(place.x, place.y),
                wxSize(place.width, place.height), wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxCLOSE_BOX |
                                                       wxMINIMIZE_BOX | wxMAXIMIZE_BOX),
        commands_(this) {
    SetBackgroundColour(*wxWHITE);
    // Set before any child exists, as the panes and the splitter are created later by
    // WinvwCreateNavigator.
    if (rightToLeft()) SetLayoutDirection(wxLayout_RightToLeft);
    const wxBitmap icon = ui::loadIcon(winvw::kFrameIcon);
    if (icon.IsOk()) {
      wxIcon i;
      i.CopyFromBitmap(icon);
      SetIcon(i);
    }
    // Command 753 comes through here as well, since Close() without force can be vetoed. Only a
    // close that cannot be refused goes on to the default handling.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      // Closing hides the navigator; it goes with the document or the program.
      if (e.CanVeto()) {
        e.Veto();
        Hide();
      } else {
        e.Skip();
      }
    });
    Bind(wxEVT_SIZE, &NavigatorFrame::onSize, this);
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
      Refresh();
      e.Skip();
    });
    Bind(wxEVT_MENU_HIGHLIGHT, [](wxMenuEvent& e) {
      // F1 held on a highlighted item: the choice that follows asks for its help.
      if (wxGetKeyState(WXK_F1)) WinvwNav().menuHelp = true;
      e.Skip();
    });
    // While menuHelp is set, each command counts as enabled, so help can be had for one that is
    // greyed at the moment.
    for (int id : {750, 751, 752, 753, 754, 705})
      commands_.add(id, [](int c) { WinvwNavigatorCommand(c); },
                    [](int c) { return WinvwNav().menuHelp || WinvwNavigatorCommandEnabled(c); });
  }
  ~NavigatorFrame() override {
    // WinvwDestroyNavigator has already cleared the pointer in the usual case; this covers a frame
    // that goes by another way, without touching a successor's pointer.
    if (WinvwNav().frame == this) WinvwNav().frame = nullptr;
  }

  void onSize(wxSizeEvent& e) {
    WinvwNavigatorState& n = WinvwNav();
    // The restored rectangle is written only at normal size, so a maximised or minimised window
    // does not overwrite the geometry that WinvwDestroyNavigator saves.
    if (IsIconized() || IsMaximized()) {
      n.maxOrMin = true;
    } else {
      n.maxOrMin = false;
      const wxRect r = GetRect();
      n.restoredX = r.x;
      n.restoredY = r.y;
      n.restoredWidth = r.width;
      n.restoredHeight = r.height;
    }
    layout();
    // The layout is complete here; the event is not passed on to the default size handling.
    e.Skip(false);
  }

  // Gives the panes the client area: a pure height change keeps both widths.
  void layout() {
    WinvwNavigatorState& n = WinvwNav();
    // Size events also arrive while the frame is being created and shown, before the panes exist.
    if (n.left == nullptr || n.splitter == nullptr || n.right == nullptr) return;
    const wxSize client = GetClientSize();
    n.clientWidth = client.x;
    n.clientHeight = client.y;
    // Returns before lastWidth is updated, so minimising and restoring at the same width leaves
    // the group pane's width as it was.
    if (IsIconized() || client.x <= 0 || client.y <= 0) return;
    int leftWidth = n.left->GetSize().x;
    // Only a changed client width can narrow the group pane. With a splitter of 4 and a pane of
    // 300, a client of 500 keeps 300, while one of 350 gives 350 - 4 - 60 = 286.
    if (client.x != n.lastWidth) leftWidth = WinvwNavigatorLeftWidth(client.x, leftWidth, n.splitterWidth);
    n.lastWidth = client.x;
    place(leftWidth);
  }
  // Sets the three windows side by side from clientWidth and clientHeight, which the caller must
  // have brought up to date. The group pane's own size is the only record of the split, and
  // layout() reads it back.
  void place(int leftWidth) {
    WinvwNavigatorState& n = WinvwNav();
    n.left->SetSize(0, 0, leftWidth, n.clientHeight);
    n.splitter->SetSize(leftWidth, 0, n.splitterWidth, n.clientHeight);
    // Held at 0 because wxWidgets gives a size of -1 a meaning of its own.
    n.right->SetSize(leftWidth + n.splitterWidth, 0, std::max(0, n.clientWidth - leftWidth - n.splitterWidth),
                     n.clientHeight);
  }

  // The bar that follows the mouse while the splitter is dragged.
  wxWindow* ghost() {
    // Created at the first drag and kept for later ones. As a child of the frame it is deleted
    // with it; showBar sets its real height.
    if (ghost_ == nullptr) {
      ghost_ = new wxWindow(this, wxID_ANY, wxDefaultPosition, wxSize(WinvwNav().splitterWidth, 1));
      ghost_->SetBackgroundColour(*wxBLACK);
      ghost_->Hide();
    }
    return ghost_;
  }

 private:
  ui::CommandTable commands_;
  wxWindow* ghost_ = nullptr;
};

// The cast holds because WinvwCreateNavigator stores a NavigatorFrame in this pointer. A null
// pointer stays null.
NavigatorFrame* navigatorFrame() { return static_cast<NavigatorFrame*>(WinvwNav().frame); }

// Whether the navigator is the active window: a click that activates it is no drag.
bool navigatorActive() {
  wxFrame* f = WinvwNav().frame;
  if (f == nullptr) return false;
  if (f->IsActive()) return true;
  // The focus is the second test: a focused pane inside the frame counts as active too.
  wxWindow* focus = wxWindow::FindFocus();
  return focus != nullptr && wxGetTopLevelParent(focus) == f;
}

// Where the bar may show while dragging: strictly inside the panes' margins.
void showBar(int x, bool show) {
  WinvwNavigatorState& n = WinvwNav();
  wxWindow* bar = navigatorFrame()->ghost();
  // Back at the start position the bar hides, as it does within 60 of either edge: in a client 400
  // wide it shows from x 60 to 340.
  if (show && x != n.dragStartX && x >= kMinPane && x <= n.clientWidth - kMinPane) {
    bar->SetSize(x, 0, n.splitterWidth, n.clientHeight);
    bar->Show();
    bar->Raise();
  } else {
    bar->Hide();
  }
}

void SplitterBar::onDown(wxMouseEvent& e) {
  WinvwNavigatorState& n = WinvwNav();
  if (!navigatorActive()) {
    e.Skip();
    return;
  }
  // The client size is taken afresh, as the limits of showBar and the final drop depend on it
  // during the whole drag.
  const wxSize client = n.frame->GetClientSize();
  n.clientWidth = client.x;
  n.clientHeight = client.y;
  const wxPoint at = inFrame(e);
  n.dragStartX = at.x;
  n.dragStartY = at.y;
  n.barX = at.x;
  n.dragging = true;
  // With the capture, motion and the release reach the bar even when the pointer is over a pane or
  // outside the window.
  CaptureMouse();
}

void SplitterBar::onMotion(wxMouseEvent& e) {
  WinvwNavigatorState& n = WinvwNav();
  // Motion without a drag is just the pointer passing over the bar.
  if (!n.dragging) return;
  n.barX = inFrame(e).x;
  showBar(n.barX, true);
}

void SplitterBar::onUp(wxMouseEvent& e) {
  WinvwNavigatorState& n = WinvwNav();
  showBar(0, false);
  const bool wasDragging = n.dragging;
  // The flag is copied and cleared before the capture is released, and the release is guarded
  // because wxWidgets does not allow it in a window that holds no capture.
  n.dragging = false;
  if (HasCapture()) ReleaseMouse();
  if (!wasDragging || n.dragStartX == -1) {
    e.Skip();
    return;
  }
  // The drop is clamped, unlike the bar's display: in a client 400 wide, a release at 390 puts the
  // splitter at 340 and one at 20 puts it at 60.
  navigatorFrame()->place(WinvwNavigatorDropAt(inFrame(e).x, n.clientWidth));
  n.dragStartX = n.dragStartY = -1;
}

// Keeps the flag and the menu item in step. The flag is set even when there is no frame or menu
// bar, and it is what WinvwNavigatorCommandEnabled answers from.
void enableNavItem(int id, bool on) {
  WinvwNavigatorState& n = WinvwNav();
  if (id == 750) n.enabled750 = on;
  if (id == 751) n.enabled751 = on;
  if (id == 752) n.enabled752 = on;
  if (n.frame != nullptr && n.frame->GetMenuBar() != nullptr) n.frame->GetMenuBar()->Enable(ui::windowId(id), on);
}

// Texts and metrics the panes share, and the index lists they read.
void takeMetricsAndLists(wxFrame* frame) {
  WinvwNavigatorState& n = WinvwNav();
  wxClientDC dc(frame);
  dc.SetFont(frame->GetFont());
  const wxFontMetrics m = dc.GetFontMetrics();
  // Held at 1 or more, so that the line height is never zero.
  n.lineHeight = std::max(1, m.height + m.externalLeading);
  const int average = std::max(1, m.averageWidth);
  // A proportional face is given a quarter more room than its average width.
  const int w = ((frame->GetFont().IsFixedWidth() ? 0 : 1) | 2) * average / 2;
  // For an average of 8, a fixed face gives w = 8 and a width of 8; a proportional one gives w = 3
  // * 8 / 2 = 12 and a width of (8 + 12) / 2 = 10.
  n.charWidth = std::max(1, (average + w) / 2);
  // Emptied first, so a document without an index leaves empty lists and not those of the previous
  // one.
  n.lists = KvxIndexLists{};
  if (WinvwDoc().index != nullptr) INDEXGetSLists(WinvwDoc().index, &n.lists);
}

void loadMenu(wxFrame* frame) {
  wxMenuBar* bar = ui::loadMenuBar(rightToLeft() ? winvw::kNavigatorMenuRtl : winvw::kNavigatorMenu);
  // Without the menu resource the frame simply has no menu bar; enableNavItem allows for that.
  if (bar == nullptr) return;
  frame->SetMenuBar(bar);
  // The popups' texts: Actions and Help, in the order of the resource.
  const bool rtl = rightToLeft();
  // The right-to-left resource holds the two popups in reverse order, so the positions are swapped
  // for it.
  if (bar->GetMenuCount() == 2) {
    bar->SetMenuLabel(rtl ? 1 : 0, wxString::FromUTF8(text(10756)));
    bar->SetMenuLabel(rtl ? 0 : 1, wxString::FromUTF8(text(10757)));
  }
  for (int id : {750, 751, 752, 753, 754, 705}) {
    wxMenuItem* item = bar->FindItem(ui::windowId(id));
    // The item texts are numbered by command plus 10000, so 751 takes 10751; 705 lies outside that
    // run and takes 10755. An empty text keeps the label from the resource.
    const std::string t = text(id == 705 ? 10755 : id + 10000);
    if (item != nullptr && !t.empty()) item->SetItemLabel(wxString::FromUTF8(t));
  }
}

// Find asks for the text first and searches from the selected row; Find Next reuses the stored
// text and starts after it. Either way the focus ends in the value pane.
void findCommand(bool next) {
  WinvwNavigatorState& n = WinvwNav();
  if (!next) {
    GotoFindDialog dialog(n.frame);
    if (dialog.doModal() != ui::kIdOk) {
      if (n.right != nullptr) n.right->SetFocus();
      return;
    }
  }
  const int selection = n.valueList.selection;
  if (WinvwFindValue(selection, next ? 1 : 0) == 0) {
    // From row 0 or 1 there is nothing above worth searching, so the failure is final. From a
    // later row, say 5, the user is offered a second search from the top.
    if (selection < 2) {
      message(kMsgValueNotFound);
    } else if (message(kMsgFindFromStart) == ui::kIdYes) {
      const int remembered = n.valueList.selection;
      // The restart makes row 1 the selection and searches from it in mode 0, which includes that
      // row. If this fails too, the user's row is put back.
      n.valueList.selection = 1;
      if (WinvwFindValue(1, 0) == 0) {
        n.valueList.selection = remembered;
        message(kMsgValueNotFound);
      }
    }
  }
  if (n.right != nullptr) n.right->SetFocus();
}

}  // namespace

WinvwNavigatorState& WinvwNav() {
  // Created at the first call and kept until the program ends, so it outlives each navigator.
  // Whatever must not carry over is reset in WinvwCreateNavigator or WinvwDestroyNavigator.
  static WinvwNavigatorState n;
  return n;
}

WinvwNavigatorPlace WinvwNavigatorPlaceOf(int x, int y, int width, int height, int leftWidth, int right, int bottom) {
  // Missing settings read as 0 and end up here. The default is 400 by 300 in the bottom right
  // corner, so a work area ending at (1920, 1040) gives (1520, 740); the saved pane width is
  // dropped as well.
  if (width < 50 || height < 50) return {right - 400, bottom - 300, 400, 300, 200};
  return {x, y, width, height, leftWidth};
}

int WinvwNavigatorLeftWidth(int width, int leftWidth, int splitterWidth) {
  // The value pane keeps at least kMinPane beside the splitter, at the group pane's expense; a
  // wider client gives nothing back to the group pane.
  return width < leftWidth + splitterWidth + kMinPane ? width - splitterWidth - kMinPane : leftWidth;
}

// The lower limit is applied last, so it wins when the client is too narrow for both margins: at a
// width of 100 the result is 60.
int WinvwNavigatorDropAt(int x, int clientWidth) { return std::max(kMinPane, std::min(x, clientWidth - kMinPane)); }

void WinvwCreateNavigator() {
  WinvwNavigatorState& n = WinvwNav();
  if (n.frame != nullptr) return;
  // A missing or non-numeric setting becomes 0, which WinvwNavigatorPlaceOf treats as too small in
  // the case of the sizes.
  const auto setting = [](const char* key) { return std::atoi(WinvwSettingString("Settings", key, "0", 8).c_str()); };
  // wxRect gives the last pixel inside as its right and bottom, hence the + 1 below: an area 1920
  // wide from 0 has its right at 1919 and ends at 1920.
  const wxRect desktop = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
  WinvwNavigatorPlace place =
      WinvwNavigatorPlaceOf(setting("GotoPosX"), setting("GotoPosY"), setting("GotoSizeX"), setting("GotoSizeY"),
                            setting("GotoLeftSizeX"), desktop.GetRight() + 1, desktop.GetBottom() + 1);
  // Saved on a larger screen or a monitor that is gone: back onto a screen.
  const wxRect placed = ui::placeOnScreen(wxRect(place.x, place.y, place.width, place.height));
  place.x = placed.x;
  place.y = placed.y;
  place.width = placed.width;
  place.height = placed.height;
  const int instance = WinvwDoc().instance;
  std::string title = text(winvw::kTextNavigatorTitle);
  // Instance 0 has the plain title; later ones put their number in place of the first %1, and a
  // title without %1 is used unchanged.
  if (instance > 0) {
    title = text(winvw::kTextNavigatorTitleN);
    if (const auto at = title.find("%1"); at != std::string::npos) title.replace(at, 2, std::to_string(instance));
  }
  auto* frame = new NavigatorFrame(title, place);
  // Stored before the rest of the setup, because message handling and the helpers below find the
  // frame through the state.
  n.frame = frame;
  // The system metric can be unknown, which wxWidgets reports as -1; the splitter then still has 4
  // pixels to be grabbed by.
  n.splitterWidth = std::max(4, wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X, frame));
  n.lastWidth = 0;
  n.dragStartX = n.dragStartY = -1;
  n.dragging = false;
  n.menuHelp = false;
  takeMetricsAndLists(frame);
  ZekErrorSetGotoDlgStatus(WinvwDoc().mapper, frame);
  loadMenu(frame);
  // Shown with its menu before the panes are made, so the client size read next is the one they
  // really get. Size events until then stop at the null check in layout().
  frame->Show();

  const wxSize client = frame->GetClientSize();
  n.clientWidth = client.x;
  n.clientHeight = client.y;
  const int leftWidth = place.leftWidth;
  n.left = WinvwNewGroupPane(frame, wxRect(0, 0, leftWidth, client.y));
  n.splitter = new SplitterBar(frame, wxRect(leftWidth, 0, n.splitterWidth, client.y));
  n.right = WinvwNewValuePane(frame, wxRect(leftWidth + n.splitterWidth, 0,
                                            std::max(0, client.x - leftWidth - n.splitterWidth), client.y));
  // Matches the width just used, so a first size event at the same width does not change the
  // split.
  n.lastWidth = client.x;
  n.left->SetFocus();
  // A new navigator begins without a find text, so its find dialog opens with OK greyed; the case
  // option carries over.
  n.findText.clear();
  // Set after the panes are created, so it has the last word over anything their creation enabled.
  // Both find commands stay greyed until WinvwNavigatorEnableItem turns them on.
  enableNavItem(751, false);
  enableNavItem(752, false);
  frame->Update();
}

void WinvwNavigationCommand() {
  // The scan comes before both branches, so it has run before a new navigator reads the index
  // lists.
  WinvwScanDocument();
  if (WinvwNav().frame != nullptr) WinvwNavigatorSend(WinvwNavTarget::kFrame, GOTO_SHOW);
  else WinvwCreateNavigator();
}

long WinvwNavigatorSend(WinvwNavTarget to, int message, long wParam, long lParam) {
  WinvwNavigatorState& n = WinvwNav();
  if (n.frame == nullptr) return 0;
  // Pane messages go straight through; only those for the frame are handled below.
  if (to != WinvwNavTarget::kFrame) return WinvwPaneMessage(to, message, wParam, lParam);
  switch (message) {
    // A page change in the view becomes a selection in the value pane, with lParam 0, so the
    // scroll position need not be kept.
    case GOTO_PAGECHANGED: return WinvwPaneMessage(WinvwNavTarget::kValuePane, GOTO_SELECTPAGE, wParam, 0);
    case GOTO_SHOW:
      n.frame->Show();
      if (n.frame->IsIconized()) n.frame->Iconize(false);
      n.frame->Raise();
      if (n.left != nullptr) n.left->SetFocus();
      return 1;
    default: return 0;
  }
}

void WinvwNavigatorCommand(int command) {
  WinvwNavigatorState& n = WinvwNav();
  if (n.frame == nullptr) return;
  if (n.menuHelp) {
    // Chosen with F1 held: the command's help instead, when it has some.
    const int context = WinvwHelpContextOfCommand(command);
    if (context == 0) return;
    n.menuHelp = false;
    ui::showHelp(helpPath(), ui::HelpRequest::kContext, context);
    return;
  }
  switch (command) {
    case 750: WinvwNavigatorSend(WinvwNavTarget::kValuePane, GOTO_GOTOVALUE); break;
    case 751: findCommand(false); break;
    case 752: findCommand(true); break;
    // Hides the navigator through the close handler; the frame and its state remain for the next
    // GOTO_SHOW.
    case 753: n.frame->Close(); break;
    case 754: ui::showHelp(helpPath(), ui::HelpRequest::kContext, kHelpNavigator); break;
    case 705: ui::showHelp(helpPath(), ui::HelpRequest::kContents); break;
    default: break;
  }
}

bool WinvwNavigatorCommandEnabled(int command) {
  const WinvwNavigatorState& n = WinvwNav();
  switch (command) {
    case 750: return n.enabled750;
    case 751: return n.enabled751;
    case 752: return n.enabled752;
    // The commands without a flag of their own are available as long as the navigator exists.
    default: return n.frame != nullptr;
  }
}

void WinvwNavigatorEnableItem(int command, bool on) { enableNavItem(command, on); }

void WinvwDestroyNavigator() {
  WinvwNavigatorState& n = WinvwNav();
  if (n.frame == nullptr) return;
  // The place it had at normal size, also when it is maximised or minimised now.
  const wxRect r = n.maxOrMin ? wxRect(n.restoredX, n.restoredY, n.restoredWidth, n.restoredHeight) : n.frame->GetRect();
  // Read now, since the pane goes with the frame below.
  const int leftWidth = n.left != nullptr ? n.left->GetSize().x : 0;
  const auto store = [](const char* key, int value) {
    return WinvwStoreSetting("Settings", key, std::to_string(value)) == 1;
  };
  // The chain stops at the first setting that cannot be stored, and the pane width is written only
  // after the other four succeeded.
  if (store("GotoPosX", r.x) && store("GotoPosY", r.y) && store("GotoSizeX", r.width) && store("GotoSizeY", r.height))
    store("GotoLeftSizeX", leftWidth);
  wxFrame* frame = n.frame;
  // Cleared before Destroy(), which deletes a top-level window later. Messages sent meanwhile get
  // 0, and a new navigator can be created without the old frame's destructor disturbing it.
  n.frame = nullptr;
  // A window must not be destroyed while it holds the mouse capture, which it does if the document
  // goes in the middle of a drag.
  if (n.splitter != nullptr && n.splitter->HasCapture()) n.splitter->ReleaseMouse();
  frame->Destroy();
  n.left = n.right = n.splitter = nullptr;
  n.dragging = false;
  // The error service was given this frame at creation and must let go of it now.
  ZekErrorSetGotoDlgStatus(WinvwDoc().mapper, nullptr);
}

void WinvwEnableNavigator(bool on) {
  if (WinvwNav().frame != nullptr) WinvwNav().frame->Enable(on);
}

void WinvwShowNavigator(bool show) {
  if (WinvwNav().frame != nullptr) WinvwNav().frame->Show(show);
}

// A navigator hidden by its close box still exists, but counts as not shown.
bool WinvwNavigatorShown() { return WinvwNav().frame != nullptr && WinvwNav().frame->IsShown(); }
