// The print utility's window is an icon that waits for documents: named on
// the command line, chosen from its system menu, dropped on it or handed
// over through the print conversation. Everything it does with a document is
// the viewer's code; this file is its start, its window and its end.
#include "afpprint/presso_app.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "afpprint/presso_command_line.h"
#include "afpprint/presso_ids.h"
#include "afpprint/presso_print.h"
#include "afpprint/presso_state.h"
#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_command_line.h"
#include "afpviewer/winvw_dde_host.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_links.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_paint.h"
#include "afpviewer/winvw_paper_sizes.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_start_values.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/os/install_dir.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/menu_help_key.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

constexpr const char* kVersion = "1.52";
constexpr const char* kBuildCode = "OST1";
// The print utility's program number in the about box.
constexpr const char* kProgramNumber = "5648-OST";
// A folder of 242 characters plus the 13 of "/zypprint.htb" makes a book name of 255; from 243 on,
// createMainWindow stores the folder and a "?" instead.
constexpr std::size_t kHelpFolderLimit = 243;
// Text over its limit is left out of the title, not cut. A title text of 51 characters gives way
// to the file name, and that shows if it has at most 12 characters, as "STATEMNT.AFP" has.
constexpr std::size_t kTitleTextLimit = 50, kFileNameInTitleLimit = 12;
// How long the end waits for the conversation's client to go, and how often it looks.
constexpr int kEndWaitMs = 1000, kEndLookMs = 50;

class MainWindow;

// What one run of the program owns. PressoStartUp fills it, endNow takes the window away and sets
// `ended`, and PressoShutDown releases the rest, so between those last two the resources and the
// timer object still exist without a window.
struct Program {
  // The resource code and the mapper are handed the bare pointer, so this must outlive their use
  // of it; PressoShutDown frees it last, after the mapper is gone and the current library is
  // reset.
  std::unique_ptr<ui::ResourceLibrary> resources;
  // Not owned here: the window goes through Destroy. endNow sets this to null at once, and code
  // that may run after the end has to test it first.
  MainWindow* window = nullptr;
  wxMenu* systemMenu = nullptr;  // owned by the window
  bool rightToLeft = false;
  bool ended = false;
  std::string portLibrary;
  std::optional<std::filesystem::path> previousFolder;
  // The end waits for a client of the print conversation to take its
  // acknowledgement: the ack is fetched after the poke or execute.
  std::unique_ptr<wxTimer> endTimer;
  // Milliseconds waited so far, counted in steps of kEndLookMs and not measured by a clock.
  int endWaited = 0;
};
Program& program() {
  static Program p;
  return p;
}

std::string text(int number) { return ui::loadText(number); }

// Read from the settings at each call, so it gives what createMainWindow stored there, including
// the "?" form for a folder that is too long.
std::string helpPath() { return WinvwSettingString("Misc", "HelpPath", "", 256); }

void help(ui::HelpRequest request, int context = 0) { ui::showHelp(helpPath(), request, context); }

// PressoStartUp installs this as the libraries' error handler and PressoShutDown removes it. The
// owner is cast to a wxWindow, so what the libraries are given as a window must be one or null; a
// null message is shown as an empty text.
int showLibraryMessage(void* owner, int32_t, const char* message) {
  ui::MessageBoxRequest request;
  request.text = message != nullptr ? message : "";
  request.caption = text(presso::kTextTitle);
  request.owner = static_cast<wxWindow*>(owner);
  request.rightToLeft = program().rightToLeft;
  return ui::showMessageBox(request);
}

// The viewer's logo in the about box.
class LogoWindow : public wxWindow {
 public:
  // Covers the whole placeholder control and paints itself completely, which is what the paint
  // background style requires. The picture is chosen by screen size at each paint and centred: a
  // logo 200 wide in a client area 300 wide starts at 50, and one larger than the area gets a
  // negative start and loses both edges evenly.
  explicit LogoWindow(wxWindow* parent) : wxWindow(parent, wxID_ANY, wxDefaultPosition, parent->GetSize()) {
    SetBackgroundColour(*wxWHITE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      const wxSize screen = wxGetDisplaySize();
      const wxBitmap logo = ui::loadBitmap(WinvwLogoName(screen.x, screen.y));
      if (!logo.IsOk()) return;
      const wxSize size = GetClientSize();
      dc.DrawBitmap(logo, (size.x - logo.GetWidth()) / 2, (size.y - logo.GetHeight()) / 2);
    });
  }
};

// Replaces the first "%1" and no later one: "Version %1" with "1.52" gives "Version 1.52". A text
// without the mark comes back unchanged, so a translation that drops it loses the insert but still
// shows.
std::string withInsert(std::string format, const std::string& insert) {
  if (const auto at = format.find("%1"); at != std::string::npos) format.replace(at, 2, insert);
  return format;
}

class AboutBox : public ui::Dialog {
 public:
  explicit AboutBox(wxWindow* parent) : ui::Dialog(presso::kAboutBox, parent) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(text(presso::kTextAboutCaption)));
    setText(5021, text(5021));
    setText(5022, text(presso::kTextAboutCaption));
    setText(5023, withInsert(text(presso::kTextAboutVersion), kVersion));
    setText(5025, withInsert(text(5025), kProgramNumber));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 126 is shown as 2026.
    setText(5026, withInsert(text(5026), std::to_string(1900 + local.tm_year)));
    // These numbers serve twice, as the control in the dialog and as the string it shows;
    // renumbering one side means renumbering the other.
    for (int id : {5027, 5028, 5029}) setText(id, text(id));
    setText(ui::kIdOk, text(1));
    // The placeholder becomes the logo window's parent and deletes it with itself. A template
    // without the placeholder gives a box without a logo.
    if (wxWindow* place = item(presso::kAboutLogo)) new LogoWindow(place);
    Fit();
    return true;
  }
};

class DropTarget : public wxFileDropTarget {
 public:
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
    // The names are copied because the deferred call runs after the drop has returned, when the
    // array passed in can no longer be relied on.
    std::vector<std::string> paths;
    for (const wxString& f : files) paths.push_back(f.utf8_string());
    // The drop ends before the print runs: its dialog and messages are modal.
    wxTheApp->CallAfter([paths] { PressoDropFiles(paths); });
    return true;
  }
};

// What the icon window shows where the desktop keeps no icons: the
// program's icon and title. It takes the keys and clicks of the window.
class IconPane : public wxWindow {
 public:
  // wxWANTS_CHARS keeps keys such as Enter from being taken for navigation between controls. The
  // icon is loaded here, before the frame asks for it through icon() to make its own.
  explicit IconPane(wxWindow* parent) : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS) {
    SetBackgroundColour(*wxWHITE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    icon_ = ui::loadIcon(presso::kIcon);
    Bind(wxEVT_PAINT, &IconPane::onPaint, this);
  }
  bool AcceptsFocus() const override { return true; }
  const wxBitmap& icon() const { return icon_; }

 private:
  // Draws from the top down with `y` as the running position: an icon 32 high puts the title at 8
  // + 32 + 4 = 44, and a missing icon leaves it at 8. The parent is cast to a top-level window for
  // its title, so this pane can't be nested deeper.
  void onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxSize size = GetClientSize();
    int y = 8;
    if (icon_.IsOk()) {
      dc.DrawBitmap(icon_, (size.x - icon_.GetWidth()) / 2, y, true);
      y += icon_.GetHeight() + 4;
    }
    const wxString title = static_cast<wxTopLevelWindow*>(GetParent())->GetTitle();
    const wxSize extent = dc.GetTextExtent(title);
    // A title wider than the pane would start left of it; 260 in a pane of 200 gives -30, which is
    // raised to 2 so that the beginning stays readable.
    dc.DrawText(title, std::max(2, (size.x - extent.x) / 2), y);
  }
  wxBitmap icon_;
};

// The icon: a small window that stays minimised.
class MainWindow : public wxFrame {
 public:
  explicit MainWindow(const std::string& title)
      : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxSize(220, 96),
                wxMINIMIZE | wxSYSTEM_MENU | wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX) {
    if (program().rightToLeft) SetLayoutDirection(wxLayout_RightToLeft);
    pane_ = new IconPane(this);
    if (pane_->icon().IsOk()) {
      wxIcon frameIcon;
      frameIcon.CopyFromBitmap(pane_->icon());
      SetIcon(frameIcon);
    }
    Bind(wxEVT_ICONIZE, &MainWindow::onIconize, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::onClose, this);
    // The hook event reaches the frame before the focused child gets the key, so the shortcuts
    // work although the pane holds the focus.
    Bind(wxEVT_CHAR_HOOK, &MainWindow::onKey, this);
    pane_->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { PopupMenu(&systemMenu_); });
    // One handler serves the whole menu. Items carry window ids made by ui::windowId, and
    // programId turns them back into the command numbers that PressoOnSysCommand switches on.
    Bind(wxEVT_MENU, [](wxCommandEvent& e) { PressoOnSysCommand(ui::programId(e.GetId())); });
    SetDropTarget(new DropTarget);
  }

  wxMenu* systemMenu() { return &systemMenu_; }
  void showSystemMenu() { PopupMenu(&systemMenu_, wxPoint(0, 0)); }
  // The pane draws the title itself, so it must be repainted on a change. This uses pane_, so it
  // can't be called before the constructor has made the pane; the first title goes through the
  // base constructor instead.
  void SetTitle(const wxString& title) override {
    wxFrame::SetTitle(title);
    pane_->Refresh();
  }

 private:
  // The window never leaves the icon state: a restore is taken back.
  void onIconize(wxIconizeEvent& e) {
    // The minimising is put off until the restore event has been handled, rather than changing the
    // window's state from inside that event.
    if (!e.IsIconized()) CallAfter([this] { Iconize(true); });
  }
  // The event isn't skipped, so the default handling doesn't destroy the window; PressoEndProgram
  // decides when it goes, perhaps after a wait for the client. A barred close is refused just
  // where a veto is possible, so a forced close still ends the program.
  void onClose(wxCloseEvent& e) {
    if (Presso().closeBarred && e.CanVeto()) {
      e.Veto();
      return;
    }
    PressoEndProgram();
  }
  // Alt+Enter and Alt+O choose Open; with opening barred they do nothing.
  void onKey(wxKeyEvent& e) {
    // Ctrl must be up, so Ctrl+Alt+O passes on as an ordinary key. Both branches below return
    // without Skip and so use the key up, even when Open is barred and nothing happens.
    const int key = e.GetKeyCode();
    if (e.AltDown() && !e.ControlDown() &&
        (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == 'O' || key == 'o')) {
      if (!Presso().openBarred) PressoOnSysCommand(presso::kCmdOpen);
      return;
    }
    if ((key == WXK_SPACE && e.AltDown()) || key == WXK_MENU || (key == WXK_F10 && e.ShiftDown())) {
      showSystemMenu();
      return;
    }
    e.Skip();
  }

  IconPane* pane_ = nullptr;
  // A member of the frame, so it dies with the frame; the pointer in Program has to be cleared
  // whenever the window goes.
  wxMenu systemMenu_;
};

// Start-up calls this after WinvwResetPrintRequest, or the reset would come on top of the
// switches. The pages of /R: don't travel here: they are in Presso().pageList, and scope 2 goes
// with them.
void applyPrintSwitches(const PressoCommandLine& c) {
  WinvwPrintRequest& r = WinvwPrintReq();
  r.scope = c.scope;
  r.copies = c.copies;
  r.printNotes = c.printNotes;
  r.destination = c.destination;
}

// Items named by /H: are never appended, while barred ones are appended and greyed: /H:FA leaves
// Open and Help. That is why the lines below look an item up before they enable it.
void buildSystemMenu(wxMenu& menu) {
  const PressoState& p = Presso();
  struct Item {
    int command, textId;
    char letter;
  };
  for (const Item& i : {Item{presso::kCmdOpen, presso::kTextOpenItem, 'O'},
                        Item{presso::kCmdFormDefinition, presso::kTextFormItem, 'F'},
                        Item{presso::kCmdHelpContents, presso::kTextHelpItem, 'H'},
                        Item{presso::kCmdAbout, presso::kTextAboutItem, 'A'}}) {
    if (PressoLettersHold(p.leftOut, i.letter)) continue;
    menu.Append(ui::windowId(i.command), wxString::FromUTF8(text(i.textId)));
  }
  if (menu.FindItem(ui::windowId(presso::kCmdOpen)) != nullptr)
    menu.Enable(ui::windowId(presso::kCmdOpen), !p.openBarred);
  if (menu.FindItem(ui::windowId(presso::kCmdFormDefinition)) != nullptr)
    menu.Enable(ui::windowId(presso::kCmdFormDefinition), !p.formBarred);
}

// Needs the resources, the settings location and the log in place. It marks the view busy, and
// PressoStartUp clears that once the libraries are bound. False means that no mapper could be
// made; the window exists by then and is left for PressoShutDown.
bool createMainWindow() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  v = WinvwViewState{};
  v.busy = true;
  WinvwSetUserPaperSizes(WinvwSettingString("Misc", "PaperSize1", "", 256),
                         WinvwSettingString("Misc", "PaperSize2", "", 256));
  // The setting names a section: "Letter" reads PaperSize from "View:Letter". This comes before
  // the sheet extent is computed, since the view with its paper size is what that computation is
  // given.
  if (const std::string view = WinvwSettingString("Preferences", "DefaultView", "", 33); !view.empty()) {
    v.paperSizeIndex = WinvwSettingInt("View:" + view, "PaperSize", 0);
    WinvwLookUpPaperSize(v.paperSizeIndex);
  }
  WinvwComputeSheetExtent(v);
  v.textFidelity = WinvwTextFidelityCode(WinvwSettingString("Settings", "TextFidelity", "TextFidelity", 16),
                                         WinvwSettingString("Settings", "240Fidelity", "240Fidelity", 16));
  // Set before the window is made, because PressoDocumentTitle puts the instance into the frame
  // title.
  d.instance = 0;
  p.window = new MainWindow(PressoDocumentTitle(false));
  p.systemMenu = p.window->systemMenu();
  d.mapper = SMapperNew();
  if (d.mapper == nullptr) return false;
  SMapperSetPort(d.mapper, p.window);
  SMapperSetException(d.mapper, p.window);
  SMapperSetLogger(d.mapper, d.log);
  SMapperSetGML(d.mapper, 0);
  SMapperSetApplID(d.mapper, presso::kTextTitle);
  buildSystemMenu(*p.systemMenu);
  // F1 on an item chooses it in help mode: its command shows its help.
  ui::chooseWithHelpKey(p.systemMenu, [](int) { Presso().helpMode = true; });
  p.window->Show();
  p.window->Iconize(true);
  // The help book beside the program; a folder name too long for the book's
  // name leaves the folder and a "?".
  WinvwStoreSetting("Misc", "HelpPath",
                    d.programFolder.size() >= kHelpFolderLimit ? d.programFolder + "?"
                                                               : d.programFolder + "/zypprint.htb");
  // A probe of the resources: a bitmap that can't be loaded brings a message, but the start goes
  // on.
  if (!ui::loadBitmap(presso::kSwitch).IsOk()) WinvwMessage(KVX_MSG_NO_DRAWING_OBJECTS);
  return true;
}

// What the shared code calls of the windows: only the icon is there.
class PressoUi : public WinvwUi {
 public:
  void* owner() override { return program().window; }
  // Ending a busy cursor that was never begun is an error in wxWidgets, so an unmatched "off" is
  // ignored here.
  void setBusyCursor(bool on) override {
    if (on) wxBeginBusyCursor();
    else if (wxIsBusy()) wxEndBusyCursor();
  }
  // The print job and the scan take the input from the main window only.
  void enableFrame(bool on) override {
    if (program().window != nullptr) program().window->Enable(on);
  }
  // With true, a yield made while another is running returns quietly instead of raising an
  // assertion, so nested calls from a long job do no harm.
  void dispatchPending() override {
    if (wxTheApp != nullptr) wxTheApp->Yield(true);
  }
};
// Static because WinvwSetUi is given its address, which has to stay good until PressoShutDown sets
// the pointer back to null.
PressoUi gUi;

void setTitle(const std::string& title) {
  if (program().window != nullptr) program().window->SetTitle(wxString::FromUTF8(title));
}

// An open that fails on a document from outside (a drop, the conversation)
// ends the program; one named on the command line leaves it waiting.
void openAndPrint(bool endOnFailure) {
  // 1 alone counts as opened. On success the print runs inside this call, so a caller gets control
  // back after PressoPrintDocument has returned.
  if (PressoOpenDocument() == 1) {
    PressoOnCommand(presso::kCmdPrint);
    return;
  }
  PressoCloseDocument();
  if (endOnFailure) PressoEndProgram();
}

// The three libraries loaded by name, with their entries bound: false when
// one or an entry is missing (a port entry is named in a message).
bool loadLibraries() {
  // The mapper is given the addresses of the loaded libraries, so it must exist before this runs
  // and must be ended before they are unloaded. On false, what was loaded so far stays in
  // WinvwLibs() and PressoShutDown releases it.
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwLibraries& lib = WinvwLibs();
  std::string missing;
  lib.port = ostrell::os::Library::load(p.portLibrary.empty() ? "KVXPORT2.DLL" : p.portLibrary);
  if (!lib.port) return false;
  SMapperSetDllHandle(d.mapper, 4, &*lib.port);
  if (WinvwBindPortDll(*lib.port, &missing) == 0) {
    WinvwMessage(KVX_MSG_CALL_FAILED, missing.c_str());
    // A failed binding may have filled part of the table, hence the test before the entry is
    // called.
    if (lib.p.ZYPPortsTerm != nullptr) lib.p.ZYPPortsTerm(p.window);
    return false;
  }
  lib.p.ZYPPortsInit(p.window);
  lib.docState = ostrell::os::Library::load("KVXBDT.DLL");
  if (!lib.docState || WinvwBindDocStateDll(*lib.docState, &missing) == 0) return false;
  SMapperSetDllHandle(d.mapper, 5, &*lib.docState);
  lib.output = ostrell::os::Library::load("KVXODWIN.DLL");
  if (!lib.output || WinvwBindOutputDriverDll(*lib.output, &missing) == 0) return false;
  SMapperSetDllHandle(d.mapper, 7, &*lib.output);
  return true;
}

// A dialog's own loop runs: ending now would end that loop, not the program's.
bool insideDialog() {
  // Before the main loop runs there is none to compare with, and the answer is false.
  const wxEventLoopBase* active = wxEventLoopBase::GetActive();
  const wxEventLoopBase* main = wxTheApp != nullptr ? wxTheApp->GetMainLoop() : nullptr;
  return main != nullptr && active != nullptr && active != main;
}

// Runs once per start, however many ways lead to it. `ended` is set first so that a drop or
// hand-over arriving during the steps below is turned away. The document is closed while the
// window still stands, since closing also resets its title.
void endNow() {
  Program& p = program();
  if (p.ended) return;
  p.ended = true;
  // Stopped but not deleted: this may be running inside the timer's own handler, so the object is
  // kept until PressoShutDown.
  if (p.endTimer) p.endTimer->Stop();
  PressoCloseDocument();
  WinvwDdeTerminate();
  if (p.window != nullptr) {
    p.window->SetDropTarget(nullptr);
    p.window->Destroy();
    p.window = nullptr;
    p.systemMenu = nullptr;
  }
  // A print during start-up can end the program before there is a loop to leave; PressoWinMain
  // then sees `ended` and doesn't enter it.
  if (wxTheApp != nullptr && wxTheApp->IsMainLoopRunning()) wxTheApp->ExitMainLoop();
}

}  // namespace

PressoState& Presso() {
  static PressoState state;
  return state;
}

wxFrame* PressoMainWindow() { return program().window; }
wxMenu* PressoSystemMenu() { return program().systemMenu; }
bool PressoEnded() { return program().ended; }

// With the title text "May bills" the result is the frame title, " - " and "May bills" when the
// viewer-on-title flag is on, and "May bills" alone when it is off. The title text wins over the
// file name if it isn't empty and fits.
std::string PressoDocumentTitle(bool withDocument) {
  const WinvwStartValues& s = WinvwStart();
  std::string title = WinvwFrameTitle(text(presso::kTextTitle), WinvwDoc().instance,
                                      WinvwFlagOn(winvw_flag::kSessionID), s.instanceLetter);
  if (!withDocument) return title;
  if (WinvwFlagOn(winvw_flag::kViewerOnTitle)) title += " - ";
  else title.clear();
  const std::string& given = Presso().title;
  if (!given.empty() && given.size() <= kTitleTextLimit) title += given;
  else if (WinvwDoc().fileName.size() <= kFileNameInTitleLimit) title += WinvwDoc().fileName;
  return title;
}

// Takes its input from Presso(): callers set documentPath, and the title if there is one,
// beforehand. Both are copied to where the viewer's open code works from, and the window title
// names the document if the result is 1.
int PressoOpenDocument() {
  WinvwDocument& d = WinvwDoc();
  d.pendingPath = Presso().documentPath;
  WinvwStart().title = Presso().title;
  const int opened = WinvwOpenDocument();
  setTitle(PressoDocumentTitle(opened == 1));
  return opened;
}

int PressoCloseDocument() {
  WinvwCloseDocument();
  setTitle(PressoDocumentTitle(false));
  return 1;
}

// Ends at once when no client is connected and no dialog is open; otherwise it closes the document
// and lets a timer look again, so the caller can't assume the window is gone on return. A second
// call during the wait changes nothing.
void PressoEndProgram() {
  Program& p = program();
  if (p.ended || (p.endTimer && p.endTimer->IsRunning())) return;
  if (wxTheApp == nullptr || (WinvwDde().client == 0 && !insideDialog())) {
    endNow();
    return;
  }
  PressoCloseDocument();
  p.endWaited = 0;
  p.endTimer = std::make_unique<wxTimer>();
  p.endTimer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    Program& prog = program();
    prog.endWaited += kEndLookMs;
    // With a client that stays, the limit is reached at the 20th look, 20 x 50 = 1000 ms. An open
    // dialog has no such limit: the looks go on until it is closed.
    if ((WinvwDde().client == 0 || prog.endWaited >= kEndWaitMs) && !insideDialog()) endNow();
  });
  p.endTimer->Start(kEndLookMs);
}

int PressoEnableItems(const std::string& letters, bool enable) {
  if (letters.empty() || letters.size() > 255) return 0;
  PressoState& p = Presso();
  // A barred item is greyed, then held so that nothing else enables it.
  const auto set = [&](bool& barred, int item, unsigned hold) {
    // The order differs between the two branches because PressoEnableMenuItem ignores an item
    // whose hold bit is set: barring greys first and then holds, freeing drops the hold and then
    // enables. Swapped, the item's look would not change.
    if (!enable) {
      barred = true;
      PressoEnableMenuItem(item, false);
      p.holdMask |= hold;
    } else {
      barred = false;
      p.holdMask &= ~hold;
      PressoEnableMenuItem(item, true);
    }
  };
  for (char c : letters) {
    // The cast matters for letters beyond ASCII, since toupper is undefined for negative values.
    // Letters other than the three are passed over and the result is still 1.
    switch (std::toupper(static_cast<unsigned char>(c))) {
      case 'C': set(p.closeBarred, 0, kPressoHoldClose); break;
      case 'F': set(p.formBarred, presso::kCmdFormDefinition, kPressoHoldForm); break;
      case 'O': set(p.openBarred, presso::kCmdOpen, kPressoHoldOpen); break;
      default: break;
    }
  }
  return 1;
}

void PressoEnableMenuItem(int item, bool enable) {
  const Program& prog = program();
  const unsigned mask = Presso().holdMask;
  // Item 0 stands for the close item: the window's close box.
  if (item == 0) {
    if ((mask & kPressoHoldClose) == 0 && prog.window != nullptr) prog.window->EnableCloseButton(enable);
    return;
  }
  if ((item == presso::kCmdOpen && (mask & kPressoHoldOpen) != 0) ||
      (item == presso::kCmdFormDefinition && (mask & kPressoHoldForm) != 0))
    return;
  // An item left out by /H: isn't in the menu, and enabling a missing item raises an assertion in
  // wxWidgets.
  if (prog.systemMenu != nullptr && prog.systemMenu->FindItem(ui::windowId(item)) != nullptr)
    prog.systemMenu->Enable(ui::windowId(item), enable);
}

void PressoOpenFile() {
  PressoState& p = Presso();
  WinvwDocument& d = WinvwDoc();
  const WinvwLibraries& lib = WinvwLibs();
  WinvwStoreSetting("Misc", "HelpPath", helpPath());
  if (lib.p.ZYPPortOpen == nullptr) return;
  // The file is chosen in the platform's file dialog, the one the viewer's
  // Open shows, and opened through the port library.
  ui::FileDialogRequest request;
  request.filter = "AFP (*.afp)|*.afp;*.AFP|*|*";
  request.owner = program().window;
  request.helpContext = presso::kHelpOpenDialog;
  request.helpBook = helpPath();
  p.openDialogActive = true;
  const std::optional<std::string> chosen = ui::chooseFile(request);
  p.openDialogActive = false;
  // A cancelled dialog and a file that can't be opened both give port 0 and take the same way out
  // below: the current document is closed and the program goes on waiting. The handle is the low
  // 16 bits of the entry's result.
  const uint16_t port =
      chosen ? static_cast<uint16_t>(lib.p.ZYPPortOpen(program().window, 256, chosen->c_str(), KVX_PORT_READ) & 0xFFFF)
             : 0;
  if (port == 0) {
    if (p.documentPath.empty() || d.port == 0) p.documentPath.clear();
    PressoCloseDocument();
    return;
  }
  // The port is stored after the old document has been closed, so that it belongs to the new one
  // when PressoOpenDocument runs.
  PressoCloseDocument();
  p.documentPath = *chosen;
  d.port = port;
  if (!p.documentPath.empty() && PressoOpenDocument() == 0) {
    PressoCloseDocument();
    return;
  }
  WinvwHistory().reset();
  PressoOnCommand(presso::kCmdPrint);
}

void PressoWindowCommand(int command) {
  PressoState& s = Presso();
  if (!s.helpMode) {
    PressoOnCommand(command);
    return;
  }
  s.helpMode = false;
  // A command without a help context gives 0, and then nothing is shown; the help mode is over
  // either way.
  if (const int context = presso::helpContextOf(command); context != 0) help(ui::HelpRequest::kContext, context);
}

void PressoOnCommand(int command) {
  Program& p = program();
  switch (command) {
    case presso::kCmdOpen: PressoOpenFile(); break;
    case presso::kCmdFormDefinition: {
      WinvwStoreSetting("Misc", "HelpPath", helpPath());
      const WinvwLibraries& lib = WinvwLibs();
      if (lib.p.ZYPPortFormdefDlg == nullptr) break;
      // The library writes the chosen name into this buffer. The current name is cut to one less
      // than the size and filled up with zeros, so it goes in terminated; c_str() below then drops
      // the zeros again. A result other than 1 leaves the form definition as it was.
      std::string name = WinvwStart().formDefinition.substr(0, KVX_RESOURCE_NAME_SIZE - 1);
      name.resize(KVX_RESOURCE_NAME_SIZE, '\0');
      const char* const inlineNames[KVX_INLINE_FORMDEFS] = {};
      if (lib.p.ZYPPortFormdefDlg(WinvwDoc().instance, p.window, name.data(), inlineNames) == 1)
        WinvwStart().formDefinition = name.c_str();
      break;
    }
    case presso::kCmdPrint: PressoPrintDocument(); break;
    case presso::kCmdPrinterSetup: WinvwPrinterSetupDialog(p.window); break;
    default: break;
  }
}

// Help contents and About are carried out here, while Open and the form definition pass through
// PressoWindowCommand. The bars are tested again because a command can arrive by another way than
// a menu item that is greyed.
void PressoOnSysCommand(int command) {
  const PressoState& s = Presso();
  // An item chosen with F1 asks for help on itself, whichever it is, and the
  // help mode ends with it: left on, it would take the next print of a
  // dropped or handed-over document for a request of help.
  if (s.helpMode) {
    PressoWindowCommand(command);
    return;
  }
  switch (command) {
    case presso::kCmdHelpContents: help(ui::HelpRequest::kContents); break;
    case presso::kCmdOpen:
      if (!s.openBarred) PressoWindowCommand(presso::kCmdOpen);
      break;
    case presso::kCmdFormDefinition:
      if (!s.formBarred) PressoWindowCommand(presso::kCmdFormDefinition);
      break;
    case presso::kCmdAbout: {
      AboutBox about(program().window);
      about.doModal();
      break;
    }
    default: break;
  }
}

void PressoDropFiles(const std::vector<std::string>& paths) {
  // The drop was deferred, so the program may have ended before this runs.
  if (paths.empty() || paths[0].empty() || program().ended) return;
  PressoCloseDocument();
  // Whole, as the command line's: cut short it would print another file, or none.
  Presso().documentPath = paths[0];
  openAndPrint(true);
}

void PressoPrintNewFile(const WinvwPrintNewFile& f) {
  PressoState& p = Presso();
  WinvwPrintRequest& r = WinvwPrintReq();
  if (program().ended) return;
  // Scope and pages go back to their defaults first, or a document sent without ranges would be
  // printed with those of the one before. The form definition, resource group and destination are
  // different: without a new value the earlier one stays in force.
  r.scope = 1;
  p.pageList = WinvwPageList{};
  r.printNotes = f.notes;
  if (f.formGiven) WinvwStart().formDefinition = f.formDefinition;
  if (f.groupGiven) WinvwStart().resourceGroup = f.resourceGroup;
  if (f.port != 0) r.destination = f.port;
  if (f.rangesGiven) {
    p.pageList = f.pages;
    r.scope = 2;
  }
  // A hand-over without a path still changes the settings above, but closes and prints nothing.
  if (f.path.empty()) return;
  PressoCloseDocument();
  p.documentPath = f.path;
  p.title = f.title;
  openAndPrint(true);
}

// The order carries dependencies: resources before any text, the settings location before settings
// are read, the log before the mapper, the window before the libraries that are given it. A false
// return cleans up little itself; PressoShutDown has to follow and copes with a start that stopped
// halfway.
bool PressoStartUp(const std::vector<std::string>& arguments) {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  PressoState& s = Presso();
  p.ended = false;
  s = PressoState{};
  WinvwStart() = WinvwStartValues{};
  WinvwLetters() = WinvwCommandLetters{};
  WinvwHistory().reset();
  const PressoCommandLine c = PressoParseCommandLine(WinvwJoinArguments(arguments));
  s.documentPath = c.documentPath;
  s.exitAfterPrint = c.exitAfterPrint;
  s.showPrintDialog = c.showPrintDialog;
  s.printToFile = c.printToFile;
  s.pageList = c.pages;
  s.title = c.title;
  s.leftOut = c.leftOut;
  s.aboutAtStart = c.aboutAtStart;
  s.trace = c.trace;
  // Open counts as barred when /H: leaves it out as well, so that Alt+O and the offer at start
  // don't bring back what the menu lacks.
  s.openBarred = PressoLettersHold(c.leftOut, 'O') || PressoLettersHold(c.barred, 'O');
  s.formBarred = PressoLettersHold(c.barred, 'F');
  WinvwStart().formDefinition = c.formDefinition;
  WinvwStart().resourceGroup = c.resourceGroup;
  p.portLibrary = c.portLibrary;
  d.programFolder = ostrell::os::installDir().string();

  std::string why;
  p.resources = ui::ResourceLibrary::load((ostrell::os::installDir() / "kvxres2.so").string(), &why);
  if (!p.resources || !ui::ResourceLibrary::setCurrent(p.resources.get(), &why)) {
    p.resources.reset();
    return false;
  }
  p.rightToLeft = p.resources->isRightToLeft();
  ZekErrorSetHandler(showLibraryMessage);
  WinvwPaths() = WinvwSettingsLocation(p.portLibrary, d.programFolder, false);
  // The flag is asked for with the first location in place; if it is on, the location is worked
  // out again for the LAN case.
  if (WinvwFlagOn(winvw_flag::kLan)) WinvwPaths() = WinvwSettingsLocation(p.portLibrary, d.programFolder, true);
  WinvwSetSettingsFailureHook([](const std::string& insert) { WinvwMessage(KVX_MSG_SETTINGS_NOT_STORED, insert.c_str()); });

  std::string tracePath = WinvwSettingString("Misc", "ViewTraceFile", "", 256);
  if (tracePath.empty()) {
    tracePath = WinvwDefaultTracePath();
    // The error code keeps a folder that can't be made from throwing; what decides is whether the
    // log can be created below.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(tracePath).parent_path(), ec);
  }
  d.log = SLogCreate(tracePath.c_str());
  if (d.log == nullptr) return false;
  // The setting can turn this on but never off: "FALSE" leaves what the command line gave, where
  // naming a document already sets it.
  if (WinvwSettingString("Misc", "PressoIcon", "FALSE", 16) == "TRUE") s.exitAfterPrint = true;
  // The log object is needed without tracing too, because the mapper is given it. Just its begin
  // and end depend on /E, and PressoShutDown tests the same flag.
  if (s.trace) {
    SLogBegin(d.log);
    SLog(d.log, (std::string("\nPELLARY Presso ") + kVersion + " - " + kBuildCode).c_str());
  }
  AnnotateInitClass(nullptr);
  if (!createMainWindow()) return false;
  SMapperSetDllHandle(d.mapper, 0, p.resources.get());
  WinvwSetUi(&gUi);
  WinvwDde() = WinvwDdeState{};
  WinvwDde().applId = c.applId;
  WinvwDdeStartServer(d.programFolder + "/presso", true);
  WinvwSetPrintDdeHost({PressoPrintNewFile, [](const std::string& letters, bool enable) { PressoEnableItems(letters, enable); },
                        [] {
                          // The conversation's request to end overrides a barred close: the bar
                          // and its hold are dropped first.
                          Presso().closeBarred = false;
                          Presso().holdMask &= ~kPressoHoldClose;
                          PressoEndProgram();
                        },
                        [] { return Presso().printRunning; }});

  // Shown on the first start and not again: the mark is stored before the box opens. /L suppresses
  // the box without storing the mark, so a later start without /L still shows it.
  if (s.aboutAtStart && WinvwSettingString("Misc", "LOGOP", "OKNEEDED", 16) != "TRUE") {
    WinvwStoreSetting("Misc", "LOGOP", "TRUE");
    PressoOnSysCommand(presso::kCmdAbout);
  }
  if (WinvwFlagOn(winvw_flag::kTTOnly)) {
    d.ttOnly = true;
  } else {
    d.ttOnly = false;
    WinvwCheckType1Fonts();
  }
  // Kept so that PressoShutDown can put the working folder back, which matters when the program
  // runs inside another process.
  std::error_code ec;
  p.previousFolder = std::filesystem::current_path(ec);
  std::filesystem::current_path(d.programFolder, ec);
  d.fontFolder = WinvwLocalPath(WinvwSettingString("Preferences", "FontDataPath", "\\FONT", 256), d.programFolder);

  if (!loadLibraries()) return false;
  const WinvwLibraries& lib = WinvwLibs();
  WinvwFillPortTable();
  WinvwViewState& v = WinvwView();
  d.driver = lib.o.GetWinODrv(d.mapper);
  // No driver or document state brings a message but doesn't stop the start; the steps that need
  // one test for it.
  if (d.driver == nullptr) WinvwMessage(KVX_MSG_NO_OBJECTS);
  v.autosize = WinvwFlagOn(winvw_flag::kAutosize) ? 1 : 0;
  WinvwResetPrintRequest();
  applyPrintSwitches(c);
  if (d.driver != nullptr) {
    void** record = WinvwOutputAppData();
    // The print utility hands the driver no TrueType-only value.
    for (int slot = KVX_APP_DBCS_TABLE + 1; slot < KVX_APP_SLOTS; ++slot) record[slot] = nullptr;
    lib.o.ODWSetOdAppData(d.driver, record);
    lib.o.ODWInitDbcs(d.driver);
  }
  d.docSt = lib.d.GetDocSt(d.mapper);
  if (d.docSt == nullptr) WinvwMessage(KVX_MSG_NO_OBJECTS);
  if (d.docSt != nullptr) {
    lib.d.BDTSetDocStCallback(d.docSt, &WinvwCallbacks());
    lib.d.BDTSetODrv(d.docSt, d.driver);
    d.index = GetIndex(d.mapper);
    lib.d.SetIndexInDocSt(d.docSt, d.index);
    lib.d.BDTSetDocStAppData(d.docSt, WinvwDocStAppData());
  }
  v.busy = false;
  // Must come after the window and menu exist, as it greys items and the close box and sets the
  // holds; the flags taken from the command line earlier do neither.
  if (!c.barred.empty()) PressoEnableItems(c.barred, false);

  // A document is opened and printed before this returns, and a failed open leaves the icon
  // waiting. Without a document the file dialog is offered, unless /N was given or Open is barred.
  if (!s.documentPath.empty()) {
    if (d.port != 0 || PressoOpenDocument() == 1) PressoOnCommand(presso::kCmdPrint);
    else PressoCloseDocument();
  } else if (!s.openBarred && c.offerOpen) {
    PressoOnCommand(presso::kCmdOpen);
  }
  return true;
}

// Undoes the start roughly backwards and accepts one that stopped at any stage, which is why
// pointers and entries are tested. The hooks into this file go before the objects they would use.
int PressoShutDown() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwLibraries& lib = WinvwLibs();
  endNow();
  p.endTimer.reset();
  WinvwSetPrintDdeHost({});
  WinvwSetUi(nullptr);
  WinvwDropNotes();
  WinvwCloseDocument();
  DeleteIndex(d.index);
  d.index = nullptr;
  if (d.docSt != nullptr) lib.d.DeleteDocSt(d.docSt);
  d.docSt = nullptr;
  if (d.driver != nullptr) lib.o.DeleteWinODrv(d.driver);
  d.driver = nullptr;
  if (lib.port && lib.p.ZYPPortsTerm != nullptr) lib.p.ZYPPortsTerm(nullptr);
  if (d.log != nullptr && Presso().trace) SLogEnd(d.log);
  // The mapper took the log: both go here.
  if (d.mapper != nullptr) SMapperTermDlls(d.mapper);
  else if (d.log != nullptr) SLogDestroy(d.log);
  d.mapper = nullptr;
  d.log = nullptr;
  if (p.previousFolder) {
    std::error_code ec;
    std::filesystem::current_path(*p.previousFolder, ec);
    p.previousFolder.reset();
  }
  ZekErrorSetHandler(nullptr);
  WinvwSetSettingsFailureHook(nullptr);
  // The deleting entries called above live in these libraries, so unloading comes after them. The
  // tables are then emptied, since their pointers lead into code that is gone.
  lib.output.reset();
  lib.docState.reset();
  lib.port.reset();
  lib.p = WinvwPortEntries{};
  lib.d = WinvwDocStateEntries{};
  lib.o = WinvwOutputEntries{};
  // Another library may have been made current meanwhile; it is left alone.
  if (ui::ResourceLibrary::current() == p.resources.get()) ui::ResourceLibrary::setCurrent(nullptr);
  p.resources.reset();
  return 0;
}

// A start that fails still gives exit code 0, after the same shut-down. The loop is skipped when
// the program ended during start-up, since the call that would have left it has already passed.
int PressoWinMain(const std::vector<std::string>& arguments) {
  if (!PressoStartUp(arguments)) {
    PressoShutDown();
    return 0;
  }
  if (wxTheApp != nullptr && !program().ended) wxTheApp->MainLoop();
  const int code = PressoShutDown();
  // A script or scheduler that runs the utility learns that its print failed.
  return Presso().printFailed ? 1 : code;
}
