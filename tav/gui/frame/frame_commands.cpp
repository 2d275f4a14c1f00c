// The main frame's own commands and their routing.
#include "tav/gui/frame/frame_commands.h"

#include <wx/fontdlg.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/ui/commands.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"

namespace {

QvrHandle* session() { return GuiLogon().session; }
bool sessionLoggedOn() { return session() != nullptr && QvrCs_IsLoggedOn(session()) != 0; }

// Queued, not run at once: the command is handled after the current handler has returned to the
// event loop. Without a main frame it is dropped.
void post(int command) {
  if (CMainFrame* frame = GuiMainFrame()) wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, command));
}

// The button is looked up first because the toolbar may be absent or may not hold it; in either
// case nothing is changed.
void enableLogonButton(bool enable) {
  CMainFrame* frame = GuiMainFrame();
  if (frame != nullptr && frame->ToolBar() != nullptr && frame->ToolBar()->FindById(kGuiLogonCommand) != nullptr)
    frame->ToolBar()->EnableTool(kGuiLogonCommand, enable);
}

void focusFrame() {
  if (CMainFrame* frame = GuiMainFrame()) frame->SetFocus();
}

// What every successful logon does next.
void afterLogon(bool withAuthority) {
  GuiFrameCommandMarks& marks = GuiFrameCommands();
  marks.folderChosenLast = 0;
  marks.lastFolderWindow = 0;
  GuiPruneMenus();
  // The folder command is posted, so it starts only after the logon command has returned and taken
  // back its in-progress mark. With noAutoLogon set it is still posted when a folder was given by
  // switch.
  if (!ClientSwitches.noAutoLogon || ClientSwitches.folderSeen) post(kGuiCmdOpenFolder);
  if (withAuthority)
    marks.graphicNoteAuthority =
        GuiFrame().graphicNotes && QvrCs_UserHasAuthority(session(), kGuiGraphicNoteAuthority) != 0;
}

// Runs a command of another window with the folder window disabled meanwhile.
void routeWithFolderDisabled(int command) {
  // The hook is tested before the folder window is disabled, so that without a hook nothing is
  // touched and the window cannot be left disabled.
  auto& hook = GuiFrameCommandHooksTable().command;
  if (!hook) return;
  GuiEnableActiveFolder(false);
  hook(command);
  GuiEnableActiveFolder(true);
}

void route(int command) {
  if (GuiFrameCommandHooksTable().command) GuiFrameCommandHooksTable().command(command);
}

// Finds a folder that is already open, so that GuiOpenFolderCommand can bring up its window
// instead of opening it again. The hook's answer is final when there is one; otherwise the
// session's open folders are walked and the names compared exactly, upper and lower case being
// different. Null when there is no session or no match.
QvrFolder* openFolderNamed(const char* name) {
  if (GuiFrameCommandHooksTable().findOpenFolder) return GuiFrameCommandHooksTable().findOpenFolder(name);
  if (session() == nullptr) return nullptr;
  for (QvrFolder* f = QvrCs_GetFirstOpenFolder(session()); f != nullptr; f = QvrCs_GetNextOpenFolder(f)) {
    const char* open = QvrCs_GetFolderName(f);
    if (open != nullptr && std::strcmp(open, name) == 0) return f;
  }
  return nullptr;
}

// ---- Preferences ----

enum class PrefAfter { kNothing, kInvalidate, kRebuildLists };

// One row ties an inclusive range of command ids to one preference. The pointer to member lets a
// single function write whichever field the row names. A values string needs one character for
// each id of its range, since it is indexed by the id's distance from first.
struct PrefCommand {
  int first, last;
  unsigned GuiPreferences::*field;
  bool flip;          // flips 0/1; otherwise set to the value of the id
  const char* values; // per id from first; null: id - first
  PrefAfter after;
};

// The ranges must not overlap: findPref takes the first row that fits. Each id is also registered
// from this table in GuiAddFrameCommands, so a new row needs no further registration.
const PrefCommand kPrefCommands[] = {
    {33105, 33107, &GuiPreferences::autoView, false, nullptr, PrefAfter::kNothing},
    {33111, 33112, &GuiPreferences::listMode, false, nullptr, PrefAfter::kRebuildLists},
    {33113, 33116, &GuiPreferences::folderListInitSel, false, nullptr, PrefAfter::kNothing},
    {33180, 33186, &GuiPreferences::addedNoteColor, false, "BWRLGY0", PrefAfter::kNothing},
    {33118, 33120, &GuiPreferences::showNotes, false, nullptr, PrefAfter::kInvalidate},
    {33125, 33125, &GuiPreferences::showGraphicNotes, true, nullptr, PrefAfter::kInvalidate},
    {33108, 33109, &GuiPreferences::selectionMode, false, nullptr, PrefAfter::kInvalidate},
    {33102, 33102, &GuiPreferences::showSearchString, true, nullptr, PrefAfter::kNothing},
    {33100, 33100, &GuiPreferences::multiView, true, nullptr, PrefAfter::kNothing},
    {33123, 33123, &GuiPreferences::saveListColumnChanges, true, nullptr, PrefAfter::kNothing},
    {33124, 33124, &GuiPreferences::confirmSegmentChange, true, nullptr, PrefAfter::kNothing},
    {33122, 33122, &GuiPreferences::retrieveNotes, true, nullptr, PrefAfter::kNothing},
    {33117, 33117, &GuiPreferences::applyWindowAction, true, nullptr, PrefAfter::kNothing},
};

const PrefCommand* findPref(int command) {
  for (const PrefCommand& p : kPrefCommands)
    if (command >= p.first && command <= p.last) return &p;
  return nullptr;
}

// The preference is written first and the windows are told afterwards, so that whatever they
// redraw or rebuild already reads the new value.
void preferenceCommand(int command) {
  const PrefCommand* p = findPref(command);
  if (p == nullptr || !GuiApplyPreferenceCommand(command, GuiApp().prefs)) return;
  if (p->after == PrefAfter::kInvalidate) GuiInvalidateFolderWindows();
  if (p->after == PrefAfter::kRebuildLists && GuiFrameCommandHooksTable().recreateDocLists)
    GuiFrameCommandHooksTable().recreateDocLists();
}

// ---- Bars ----

void afterBarToggle() {
  // The folder window lies over the client area, whose size has just changed with the bar, so a
  // shown one is brought up again. One that is not shown stays so.
  if (GuiActiveFolderShown()) GuiShowActiveFolderWindow();
}

void toggleToolbar() {
  CMainFrame* frame = GuiMainFrame();
  if (frame == nullptr || frame->ToolBar() == nullptr) return;
  // The toolbar's own visibility is the state that flips here; no preference is written. The size
  // event makes the frame lay itself out again, and it comes before afterBarToggle because the
  // folder window follows the client area.
  frame->ToolBar()->Show(!frame->ToolBar()->IsShown());
  frame->SendSizeEvent();
  afterBarToggle();
}

void toggleStatusBar() {
  GuiPreferences& prefs = GuiApp().prefs;
  // Here the preference leads and the bar follows it, so the choice is kept even when there is no
  // frame or status bar to show it on.
  prefs.showStatusBar = prefs.showStatusBar != 0 ? 0 : 1;
  if (CMainFrame* frame = GuiMainFrame(); frame != nullptr && frame->StatusBar() != nullptr) {
    frame->StatusBar()->Show(prefs.showStatusBar != 0);
    frame->SendSizeEvent();
  }
  afterBarToggle();
}

// ---- Thumbnails ----

bool docViewWithoutFolder() {
  // True only for a document view that no folder window covers. The thumbnail bar is shown or
  // hidden and the tabs rearranged only then; the option itself flips in either case.
  GuiFrameConditions c = GuiCurrentFrameConditions();
  return c.docView && !c.folderShown;
}

void thumbnailCommand(int command) {
  CMainFrame* frame = GuiMainFrame();
  if (frame == nullptr) return;
  GuiThumbnailState& t = frame->ThumbnailState();
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  // Options count from 1 and their values from 0, so flip(1) changes values[0], which says whether
  // the bar is shown.
  auto flip = [&](size_t option) { t.values[option - 1] = t.values[option - 1] != 0 ? 0 : 1; };
  switch (command) {
    case 33740:
      flip(1);
      if (docViewWithoutFolder()) {
        if (hooks.showThumbnailBar) hooks.showThumbnailBar(t.values[0] != 0);
        GuiArrangeDocWindows();
      }
      break;
    case 33741:
    case 33742:
      // 33741 gives option 2 (values[1]) and 33742 option 3 (values[2]).
      flip(static_cast<size_t>(command - 33739));
      if (hooks.repaintThumbnails) hooks.repaintThumbnails();
      break;
    case 33743: flip(4); break;
    // This command keeps no option; it only asks for a repaint.
    case 33744:
      if (hooks.repaintThumbnails) hooks.repaintThumbnails();
      break;
    case 33745: flip(5); break;
    case 33746:
      flip(6);
      if (hooks.updateThumbnailScrollBars) hooks.updateThumbnailScrollBars();
      // The bar is shown anew for the changed option only if it is switched on; a bar that is off
      // stays off.
      if (t.values[0] != 0 && docViewWithoutFolder()) {
        if (hooks.showThumbnailBar) hooks.showThumbnailBar(true);
        GuiArrangeDocWindows();
      }
      break;
    default: break;
  }
}

// ---- Folders ----

void closeFolderWindow() {
  // Acts as if Cancel were pressed in the folder window, so that closing takes the window's own
  // path. The event is processed before this returns.
  if (wxWindow* folder = GuiActiveFolderWindow()) {
    wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
    cancel.SetEventObject(folder);
    folder->GetEventHandler()->ProcessEvent(cancel);
  }
}

void closeAllFolders() {
  if (!GuiConfirmLogoff() || session() == nullptr) return;
  QvrCs_CloseAllFolders(session(), ClientSwitches.freeFoldersOnClose);
  // The folder list is offered again only if there is more than one folder to choose from. With a
  // single one GuiOpenFolderCommand would take it unasked and so reopen the folder just closed.
  if (GuiLogon().folderCount > 1 && GuiApp().mostOpenFolders > 1 && !ClientSwitches.noAutoLogon)
    post(kGuiCmdOpenFolder);
}

void backToFolderWindow() {
  GuiShowActiveFolderWindow();
  if (GuiFrameCommandHooksTable().focusFolderWindow) GuiFrameCommandHooksTable().focusFolderWindow();
}

// The font dialog over the list font of the shared settings; on OK the
// font is taken back into them (a height in pixels, negative as stored).
bool chooseListFont(wxWindow* frame) {
  // The stored height is negative and the font is made from its absolute value: -16 opens the
  // dialog at 16 pixels, and an unchanged choice is stored as -16 again. Bold is offered from
  // weight 700 up, so a stored 600 shows as not bold. The settings are written only after OK with
  // a valid font.
  GuiClientGlobals& g = GuiGlobals();
  wxFontData data;
  data.SetInitialFont(wxFont(wxFontInfo(wxSize(0, std::abs(g.listFontSize)))
                                 .FaceName(wxString::FromUTF8(g.listFontFace))
                                 .Bold(g.listFontWeight >= 700)
                                 .Italic(g.listFontItalic)));
  wxFontDialog dialog(frame, data);
  if (dialog.ShowModal() != wxID_OK) return false;
  wxFont font = dialog.GetFontData().GetChosenFont();
  if (!font.IsOk()) return false;
  g.listFontFace = font.GetFaceName().utf8_string();
  int pixels = font.GetPixelSize().y;
  // A font that reports no pixel height leaves the stored height as it was.
  if (pixels > 0) g.listFontSize = -pixels;
  g.listFontWeight = font.GetNumericWeight();
  // A slanted font counts as italic too, as everything but the normal style does.
  g.listFontItalic = font.GetStyle() != wxFONTSTYLE_NORMAL;
  g.listFontVariable = !font.IsFixedWidth();
  return true;
}

// The folder window is disabled while the dialog runs and enabled again before the lists are
// rebuilt with the new font. A cancelled dialog rebuilds nothing.
void listFontCommand() {
  CMainFrame* frame = GuiMainFrame();
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  GuiEnableActiveFolder(false);
  bool chosen = hooks.chooseListFont ? hooks.chooseListFont(frame) : chooseListFont(frame);
  GuiEnableActiveFolder(true);
  if (chosen && hooks.recreateDocLists) hooks.recreateDocLists();
}

// ---- Busy commands of the print thread ----

void printBusy(bool busy) {
  // The mark keeps GuiBeginWait and GuiEndWait strictly in pairs, and the frame is disabled and
  // enabled along with them.
  GuiFrameCommandMarks& marks = GuiFrameCommands();
  if (marks.printBusy == busy) return;  // a second 33804 or an early 33805 changes nothing
  marks.printBusy = busy;
  CMainFrame* frame = GuiMainFrame();
  if (busy) {
    GuiBeginWait(false, gui_ids::kTextPrinting);
    if (frame != nullptr) frame->Enable(false);
  } else {
    GuiEndWait();
    if (frame != nullptr) frame->Enable(true);
  }
}

void cancelCommand() {
  // The flag is set even without a session, for code of the client that looks at it; the library
  // is told separately, through the session.
  GuiGlobals().cancel = true;
  if (session() != nullptr) QvrCs_CancelOperation(session());
}

// The toolbar drop-downs: the submenu of menu 5 that holds the item.
void toolbarDropDown(int button) {
  // Each button is paired with one item its submenu must hold: 36010 looks for 33108 and so finds
  // the submenu with the selection modes. Searching by content rather than position still works
  // when GuiPruneMenuBar has removed other entries. If the item itself is gone, no menu pops up.
  static const std::pair<int, int> kDropDowns[] = {{36009, 33107}, {36010, 33108}, {36011, 33111},
                                                   {36012, 33113}, {36013, 33185}, {36014, 33118}};
  CMainFrame* frame = GuiMainFrame();
  wxMenu* options = GuiFindMenu(5);
  if (frame == nullptr || options == nullptr) return;
  int item = 0;
  for (const auto& [id, held] : kDropDowns)
    if (id == button) item = held;
  for (wxMenuItem* entry : options->GetMenuItems()) {
    if (!entry->IsSubMenu() || entry->GetSubMenu()->FindChildItem(item) == nullptr) continue;
    // A menu of the menu bar cannot pop up itself: show a copy whose
    // choices come back to the frame as the items' own commands.
    wxMenu popup;
    for (wxMenuItem* source : entry->GetSubMenu()->GetMenuItems()) {
      if (source->IsSeparator()) {
        popup.AppendSeparator();
        continue;
      }
      wxMenuItem* copy = popup.Append(source->GetId(), source->GetItemLabel(), wxString(), source->GetKind());
      // The copy starts without the enabling and check marks of the original, so both are set from
      // the same rules the frame's commands use. Items without a known rule stay enabled, and a
      // negative check value means the item has no check state.
      GuiFrameCommandState state = GuiFrameCommandStateFor(source->GetId(), GuiCurrentFrameConditions());
      if (state.known) copy->Enable(state.enabled);
      if (copy->IsCheckable() && state.check >= 0) copy->Check(state.check == 1);
    }
    // PopupMenu returns only when the menu is dismissed, so the local copy lives long enough.
    frame->PopupMenu(&popup);
    return;
  }
}

}  // namespace

// One set of marks is shared by the logon, folder and print commands. Like the hook table below,
// it is created at first use, so callers need not mind the order of static initialisation.
GuiFrameCommandMarks& GuiFrameCommands() {
  static GuiFrameCommandMarks marks;
  return marks;
}

// Entries may be empty; the commands here test each hook before calling it and then do nothing or
// fall back on their own way.
GuiFrameCommandHooks& GuiFrameCommandHooksTable() {
  static GuiFrameCommandHooks hooks;
  return hooks;
}

// Changes the given preferences and nothing else; redrawing is left to preferenceCommand. A flip
// row turns 0 into 1 and any other value into 0. A row with a values string stores the character:
// 33182 is the third id from 33180 and stores 'R'. Other rows store the distance: 33115 from 33113
// gives 2. False for an id outside the table.
bool GuiApplyPreferenceCommand(int command, GuiPreferences& prefs) {
  const PrefCommand* p = findPref(command);
  if (p == nullptr) return false;
  unsigned& value = prefs.*(p->field);
  if (p->flip) {
    value = value != 0 ? 0 : 1;
  } else if (p->values != nullptr) {
    value = static_cast<unsigned char>(p->values[command - p->first]);
  } else {
    value = static_cast<unsigned>(command - p->first);
  }
  return true;
}

void GuiInstallFrameOwnHooks() {
  // Only empty entries are filled, so a hook set earlier keeps its place. The functions ask for
  // the session at each call instead of keeping it, because it changes with logon and logoff.
  GuiAppHooks& hooks = GuiHooks();
  if (!hooks.loggedOn) hooks.loggedOn = [] { return sessionLoggedOn(); };
  if (!hooks.openDocCount) hooks.openDocCount = [] { return session() != nullptr ? QvrCs_GetOpenDocCount(session()) : 0; };
  if (!hooks.closeAllFolders)
    hooks.closeAllFolders = [] {
      if (session() != nullptr) QvrCs_CloseAllFolders(session(), ClientSwitches.freeFoldersOnClose);
    };
  if (!hooks.freeLogonFolderNames)
    hooks.freeLogonFolderNames = [] {
      // Names and count are cleared together, since closeAllFolders goes by the count and
      // GuiOpenFolderCommand by the names.
      GuiLogon().folderNames.clear();
      GuiLogon().folderCount = 0;
    };
  if (!hooks.logoffAndFreeServers) hooks.logoffAndFreeServers = [] { GuiLogoffAndFreeServers(); };
  // Close of the File menu: the active view's document; its window goes
  // with it through the document-closed hook.
  GuiFrameCommandHooks& frameHooks = GuiFrameCommandHooksTable();
  if (!frameHooks.closeDocument)
    frameHooks.closeDocument = [] {
      CQvrView* view = GuiActiveView();
      if (view != nullptr && view->Doc() != nullptr) QvrCs_CloseDoc(view->Doc());
    };
  GuiInstallLogonHooks();
}

void GuiLogonCommand() {
  GuiFrameCommandMarks& marks = GuiFrameCommands();
  // A logon dialog still open (an earlier 32768 waits in it) counts as a logon in progress.
  if (marks.logonInProgress || GuiLogon().dialogOpen || sessionLoggedOn()) return;
  // The mark is set before the dialog, which handles events while it is open: a second logon
  // command arriving then finds the mark and returns.
  marks.logonInProgress = true;
  enableLogonButton(false);
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  bool ok = hooks.runLogon ? hooks.runLogon(GuiMainFrame()) : GuiRunLogonDialog(GuiMainFrame());
  if (ok) {
    afterLogon(true);
  } else {
    focusFrame();
  }
  marks.logonInProgress = false;
  // The session decides, not the dialog's answer: the button comes back after a failed or
  // cancelled logon and stays disabled once logged on.
  enableLogonButton(!sessionLoggedOn());
}

// Logs on to the server at the command's position in the list of names, without the dialog. It
// shares the in-progress mark with GuiLogonCommand, so neither can start inside the other.
void GuiRecentServerCommand(int command) {
  GuiFrameCommandMarks& marks = GuiFrameCommands();
  if (marks.logonInProgress || GuiLogon().dialogOpen || sessionLoggedOn()) return;
  std::vector<std::string> names = GuiUnifiedServerNames();
  size_t index = static_cast<size_t>(command - kGuiRecentServerFirst);
  // An id below the first would wrap to a huge index, so it is tested for itself. The size test
  // refuses an entry past the end: with two names, the third id gives index 2 and nothing happens.
  if (command < kGuiRecentServerFirst || index >= names.size()) return;
  marks.logonInProgress = true;
  enableLogonButton(false);
  bool ok = GuiLogonToServer(GuiMainFrame(), names[index].c_str(), true);
  if (ok) {
    GuiLogonState& s = GuiLogon();
    // The names are fetched only if the logon has not filled them already. The vector is sized
    // before the call because the library writes straight into its storage.
    if (s.folderNames.empty() && s.session != nullptr) {
      GuiBeginBusy(gui_ids::kTextOpeningFolder);
      s.folderCount = QvrCs_GetFolderCount(s.session);
      if (s.folderCount > 0) {
        s.folderNames.resize(static_cast<size_t>(s.folderCount));
        QvrCs_GetFolderNames(s.session, s.folderNames.data());
      } else {
        // A negative count is brought to 0 to agree with the empty list; GuiOpenFolderCommand then
        // reports that there are no folders.
        s.folderCount = 0;
      }
      GuiEndBusy();
    }
    afterLogon(false);
  } else {
    focusFrame();
  }
  marks.logonInProgress = false;
  enableLogonButton(!sessionLoggedOn());
}

// Chooses a folder, then shows it. A single folder is taken unasked; otherwise the folder given by
// switch is tried, and then the list is run. A folder already open has its window activated; any
// other is opened and given a window. At the end the list's answer decides whether the command is
// posted again.
void GuiOpenFolderCommand() {
  GuiLogonState& logon = GuiLogon();
  GuiFrameCommandMarks& marks = GuiFrameCommands();
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  if (logon.folderNames.empty()) {
    GuiShowMessage(gui_ids::kTextNoFolders);
    return;
  }
  int choice = -1;
  bool ranList = false;
  bool reopen = false;
  if (logon.folderNames.size() == 1) {
    choice = 0;
  } else {
    if (ClientSwitches.folderSeen) {
      // Cleared before the search, so the given folder is tried once only and later commands go to
      // the list. A name that matches nothing leaves choice at -1, and the list runs now.
      ClientSwitches.folderSeen = 0;
      for (size_t i = 0; i < logon.folderNames.size(); ++i) {
        const char* name = logon.folderNames[i].name;
        if (name != nullptr && QvrOs_StrNICmp(name, ClientSwitches.folder, SIZE_MAX) == 0) {
          choice = static_cast<int>(i);
          marks.folderChosenLast = choice;
          break;
        }
      }
    }
    if (choice < 0 && hooks.runFolderList) {
      CMainFrame* frame = GuiMainFrame();
      // Noted before the panes are emptied: the hit count is passed on only if there is a folder
      // window, otherwise the pane update gets no count.
      bool hitsShown = GuiActiveFolderWindow() != nullptr;
      if (frame != nullptr && frame->StatusBar() != nullptr && frame->StatusBar()->IsShown()) {
        ostrell::ui::StatusPanes* panes = frame->StatusPanes();
        if (panes != nullptr)
          for (int pane : {33502, 33503, 33500}) panes->setText(pane, "");
        GuiFrameConditions c = GuiCurrentFrameConditions();
        GuiUpdateFramePanes(frame, hitsShown ? std::optional<long>(c.hits) : std::nullopt);
      }
      if (frame != nullptr) frame->Enable(false);
      GuiFolderListAnswer answer = hooks.runFolderList(frame);
      ranList = true;
      if (frame != nullptr) {
        // Enabled before it is given the focus, since a disabled window cannot take it.
        frame->Enable(true);
        if (!GuiActiveFolderShown()) frame->Refresh();
        frame->SetFocus();
      }
      // The answer is checked against the names as they stand after the dialog; anything out of
      // range counts as no choice.
      choice = answer.choice >= 0 && static_cast<size_t>(answer.choice) < logon.folderNames.size() ? answer.choice : -1;
      reopen = answer.reopen;
    }
  }

  bool opened = false;
  uint32_t failedSeverity = 0;
  if (choice >= 0) {
    const char* name = logon.folderNames[static_cast<size_t>(choice)].name;
    QvrFolder* open = name != nullptr ? openFolderNamed(name) : nullptr;
    // If the window cannot be activated, the folder goes through the opening below like one that
    // was not open.
    if (open != nullptr && hooks.activateFolderWindow && hooks.activateFolderWindow(open)) {
      opened = true;
    } else if (name != nullptr) {
      QvrFolder* folder = nullptr;
      GuiBeginWait(false, gui_ids::kTextOpeningFolder);
      QvrResult result = hooks.openFolder ? hooks.openFolder(name, &folder) : QvrCs_OpenFolder(session(), name, &folder);
      GuiEndWait();
      // A notice counts as success. Any other severity is reported and remembered for the decision
      // at the end.
      if (result.severity != QVR_SEV_OK && result.severity != QVR_SEV_NOTICE) {
        failedSeverity = result.severity;
        GuiReportResult(&result);
      } else if (folder != nullptr) {
        if (hooks.createFolderWindow && hooks.createFolderWindow(folder)) {
          opened = true;
        } else if (session() != nullptr) {
          // Without a window nothing would show the folder or let the user close it, so it is
          // closed again here.
          QvrCs_CloseFolder(session(), folder, ClientSwitches.freeFoldersOnClose);
        }
      }
    }
  }
  // Only the list sets reopen, so a folder taken without it never leads back here. After a
  // time-out the session is given up and logon starts afresh; otherwise the list returns if
  // nothing was opened. Posting lets this call end first, so repeated tries do not nest.
  if (reopen) {
    if (failedSeverity == QVR_SEV_TIMED_OUT) {
      GuiCloseAllAndLogoff();
      post(kGuiLogonCommand);
    } else if (ranList && !opened) {
      post(kGuiCmdOpenFolder);
    }
  }
}

void GuiAddFrameCommands(ostrell::ui::CommandTable& table) {
  using Handler = ostrell::ui::CommandTable::Handler;
  // Whether a range gets an enabling or a check rule is settled by its first id alone, so only ids
  // that agree in this may share a range. The rules themselves are asked for each id, with the
  // conditions of that moment.
  auto add = [&table](int first, int last, Handler handler) {
    ostrell::ui::CommandTable::Rule enabled;
    ostrell::ui::CommandTable::Rule checked;
    if (GuiFrameCommandStateFor(first, GuiFrameConditions{}).known)
      enabled = [](int id) { return GuiFrameCommandStateFor(id, GuiCurrentFrameConditions()).enabled; };
    if (GuiFrameStateHasCheck(first))
      checked = [](int id) { return GuiFrameCommandStateFor(id, GuiCurrentFrameConditions()).check == 1; };
    table.addRange(first, last, std::move(handler), std::move(enabled), std::move(checked));
  };
  auto one = [&add](int id, Handler handler) { add(id, id, std::move(handler)); };

  one(kGuiLogonCommand, [](int) { GuiLogonCommand(); });
  one(kGuiCmdLogoff, [](int) {
    if (GuiConfirmLogoff()) GuiCloseAllAndLogoff();
  });
  one(kGuiCmdChangePassword, [](int) {
    GuiEnableActiveFolder(false);
    GuiRunChangePassword(GuiMainFrame(), false);
    GuiEnableActiveFolder(true);
  });
  one(kGuiCmdOpenFolder, [](int) { GuiOpenFolderCommand(); });
  one(32772, [](int) { closeFolderWindow(); });
  one(32773, [](int) { closeAllFolders(); });
  one(32774, [](int) {
    if (sessionLoggedOn()) QvrCs_CloseAllDocs(session());
  });
  one(32777, [](int) {
    if (GuiFrameCommandHooksTable().closeDocument) GuiFrameCommandHooksTable().closeDocument();
  });
  // Dialogs of other windows with the folder window disabled meanwhile.
  for (int id : {32781, 32780, 32778, 32779, 32776, 32805, 33121})
    one(id, [](int command) { routeWithFolderDisabled(command); });
  // Routed as they stand.
  for (int id : {57606, 32775, 32802, 32804, 32803, 33188, 32782})
    one(id, [](int command) { route(command); });
  add(33304, 33308, [](int command) { route(command); });
  add(33330, 33334, [](int command) { route(command); });
  add(33340, 33344, [](int command) { route(command); });
  add(33350, 33359, [](int command) { route(command); });

  one(33103, [](int) { toggleToolbar(); });
  one(33104, [](int) { toggleStatusBar(); });
  one(33101, [](int) { listFontCommand(); });
  for (const PrefCommand& p : kPrefCommands) {
    // The table's rows may cut a preference range finer (33108, 33109).
    for (int id = p.first; id <= p.last; ++id) one(id, [](int command) { preferenceCommand(command); });
  }
  add(33740, 33743, [](int command) { thumbnailCommand(command); });
  // Kept apart from its neighbours, which flip options while this one does not: in a common range
  // it would get the rules chosen by 33743 or 33745.
  one(33744, [](int command) { thumbnailCommand(command); });
  add(33745, 33746, [](int command) { thumbnailCommand(command); });

  for (int id : {33300, 33800}) one(id, [](int) { backToFolderWindow(); });
  add(33310, 33319, [](int command) {
    // The hook gets a position counted from 0: 33312 is the third open folder, index 2.
    if (GuiFrameCommandHooksTable().activateOpenFolder)
      GuiFrameCommandHooksTable().activateOpenFolder(command - kGuiCmdFirstFolderItem);
  });
  // Added without rules, so GuiRecentServerCommand itself refuses a logon in progress, an existing
  // session and an entry without a name.
  table.addRange(kGuiRecentServerFirst, kGuiRecentServerLast, [](int command) { GuiRecentServerCommand(command); });
  add(36009, 36014, [](int command) { toolbarDropDown(command); });
  one(kGuiCancelCommand, [](int) { cancelCommand(); });
  table.add(kGuiCmdPrintBusy, [](int) { printBusy(true); });
  table.add(kGuiCmdPrintDone, [](int) { printBusy(false); });
  // Status panes have no handler; their rules answer the update events.
  for (int id : {33500, 33501, 33502, 33503}) one(id, {});
}
