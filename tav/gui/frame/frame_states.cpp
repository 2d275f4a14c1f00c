// The main frame's command states as one table, and the update work that
// goes with some of them.
#include "tav/gui/frame/frame_states.h"

#include <wx/menu.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdio>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/env/env.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/view_commands.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"

namespace {

using C = GuiFrameConditions;
using Enable = bool (*)(const C&, int);
using Check = bool (*)(const C&, int);

// One rule of the command table, covering the ids first to last inclusive. Both rules receive the
// id, so a range of related commands can share a row and work out its own index from it. They are
// plain function pointers, so a rule's lambda can't capture anything and whatever it needs must
// come in through the conditions.
struct Row {
  int first, last;
  Enable enabled;
  Check checked;  // null: the mark is left alone
};

// Most rows go through this, so while the conditions say busy those commands are refused. Rows
// that omit it, such as most preference rows and 33803, stay usable during that time.
bool idle(const C& c) { return !c.busy; }
bool shownIdle(const C& c) { return c.folderShown && !c.busy; }
// A document view can exist while a folder is the window shown. Only when no folder is shown does
// the document count as the context for a command.
bool docContext(const C& c) { return c.docView && !c.folderShown; }
bool pdfOrText(const C& c) { return c.docType == 'P' || c.docType == 'T'; }
// Conditions built by hand may carry no preferences. The default values then stand in, so the mark
// rules can read through the reference without a null test of their own.
const GuiPreferences& prefs(const C& c) {
  static const GuiPreferences defaults;
  return c.prefs != nullptr ? *c.prefs : defaults;
}

// Indexed by id - 33180, so the order is tied to the command ids: 33182 gives index 2, 'R'. The
// seven entries match the row 33180 to 33186; widening that row without adding an entry here would
// read past the end.
constexpr char kNoteColours[] = {'B', 'W', 'R', 'L', 'G', 'Y', '0'};

// An id for which the lookup returns no tool is refused, as is every id when no lookup is set.
bool toolRule(const C& c, int id) {
  if (c.busy || !c.tool) return false;
  std::optional<GuiToolState> tool = c.tool(id);
  if (!tool) return false;
  bool inDoc = docContext(c);
  bool inList = c.folderShown && c.selected > 0;
  // The tool's doc value picks the context it needs: 1 a document, 2 a folder list with at least
  // one selected row, 3 either of them, and any other value no context at all.
  bool met = tool->doc == 1 ? inDoc : tool->doc == 2 ? inList : tool->doc == 3 ? (inDoc || inList) : true;
  // The folder filter is consulted only while a folder window exists; without one the context test
  // alone decides. In a document the name tested is the document's folder, which may differ from
  // the folder window's.
  if (met && !tool->folders.names.empty() && c.folderWindow)
    return GuiToolAppliesToFolder(tool->folders, inDoc ? c.docFolder : c.folderWindowFolder);
  return met;
}

// Unlike toolRule, this always needs a document in front, ignores the tool's doc value, and
// applies the folder filter whether or not a folder window exists.
bool relatedRule(const C& c, int id) {
  if (c.busy || c.folderShown || !c.docView || !c.tool) return false;
  std::optional<GuiToolState> tool = c.tool(id);
  return tool && GuiToolAppliesToFolder(tool->folders, c.docFolder);
}

// Selection mode 1 is refused only when a document of type P or T is in front. It stays available
// with a folder shown, with no document view, or with another document type.
bool selection1Enabled(const C& c, int) { return c.folderShown || !c.docView || !pdfOrText(c); }

// Searched from the top, so if two ranges overlapped the earlier row would win. Rows with a mark
// often compare a preference with the id's offset: 33106 - 33105 is 1, so 33106 is marked when
// autoView is 1. Changing a row's first id therefore means changing the offset in its rule as
// well.
const Row kRows[] = {
    {32768, 32768, [](const C& c, int) { return !c.logonInProgress && !c.loggedOn; }, nullptr},
    {32769, 32769, [](const C& c, int) { return c.loggedOn && c.logoffAllowed && idle(c); }, nullptr},
    {32770, 32770, [](const C& c, int) { return c.loggedOn && c.passwordChangeAllowed && idle(c); }, nullptr},
    {32771, 32771,
     [](const C& c, int) {
       // At least one folder must still be unopened and the limit on open folders not yet reached.
       // With 5 folders, 2 open and a limit of 2, the command is refused although 3 folders
       // remain.
       return c.loggedOn && c.folderCount > 0 && c.openFolders < c.folderCount && c.openFolders < c.mostOpenFolders &&
              idle(c);
     },
     nullptr},
    {32772, 32773, [](const C& c, int) { return c.folderWindow && !c.noFolderClose && idle(c); }, nullptr},
    {32774, 32774, [](const C& c, int) { return c.openDocs > 0 && idle(c); }, nullptr},
    {32777, 32777, [](const C& c, int) { return c.openDocs > 0 && idle(c); }, nullptr},
    {57606, 57606, [](const C& c, int) { return c.printerExists && idle(c); }, nullptr},
    {32778, 32778, [](const C& c, int) { return shownIdle(c) && c.mayAddNamedQueries; }, nullptr},
    {32779, 32779, [](const C& c, int) { return shownIdle(c) && c.usesNamedQueries && c.namedQueries > 0; }, nullptr},
    {32780, 32780,
     [](const C& c, int) {
       // Each right counts only together with queries of its own kind: the right to edit private
       // queries does not help when only public ones exist.
       return shownIdle(c) && ((c.mayEditPrivateQueries && c.privateQueries > 0) ||
                               (c.mayEditPublicQueries && c.publicQueries > 0));
     },
     nullptr},
    {32775, 32775, [](const C& c, int) { return shownIdle(c) && c.mastering && c.hits > 0; }, nullptr},
    {32776, 32776, [](const C& c, int) { return c.mastering && idle(c); }, nullptr},
    {32802, 32802, [](const C& c, int) { return shownIdle(c) && c.selected > 0; }, nullptr},
    {32804, 32804, [](const C& c, int) { return shownIdle(c) && c.selected > 0 && c.focusInDisplayFieldRow; }, nullptr},
    {32803, 32803, [](const C& c, int) { return shownIdle(c) && c.clipboardHasText && c.focusIsLastValueField; }, nullptr},
    {32805, 32805, [](const C& c, int) { return shownIdle(c) && c.valueFieldIsInList; }, nullptr},
    {33103, 33103, [](const C& c, int) { return idle(c); }, [](const C& c, int) { return c.toolbarVisible; }},
    {33104, 33104, [](const C& c, int) { return idle(c); }, [](const C& c, int) { return prefs(c).showStatusBar != 0; }},
    {33105, 33107, [](const C&, int) { return true; },
     [](const C& c, int id) { return prefs(c).autoView == static_cast<unsigned>(id - 33105); }},
    {33111, 33112, [](const C&, int) { return true; },
     [](const C& c, int id) { return prefs(c).listMode == static_cast<unsigned>(id - 33111); }},
    {33113, 33116, [](const C&, int) { return true; },
     [](const C& c, int id) { return prefs(c).folderListInitSel == static_cast<unsigned>(id - 33113); }},
    {33180, 33186, [](const C&, int) { return true; },
     [](const C& c, int id) { return prefs(c).addedNoteColor == static_cast<unsigned char>(kNoteColours[id - 33180]); }},
    {33118, 33120, [](const C& c, int) { return idle(c); },
     [](const C& c, int id) { return prefs(c).showNotes == static_cast<unsigned>(id - 33118); }},
    {33125, 33125, [](const C& c, int) { return idle(c); }, [](const C& c, int) { return prefs(c).showGraphicNotes != 0; }},
    {33108, 33108, [](const C&, int) { return true; },
     [](const C& c, int) {
       // Mode 0 is also marked when the preference says 1 but a P or T document is in front,
       // because 33109 is disabled and unmarked there. Exactly one of the two items is thus marked
       // for the values 0 and 1, and the stored preference is not changed.
       return prefs(c).selectionMode == 0 || (prefs(c).selectionMode == 1 && docContext(c) && pdfOrText(c));
     }},
    {33109, 33109, selection1Enabled,
     [](const C& c, int id) { return selection1Enabled(c, id) && prefs(c).selectionMode == 1; }},
    {33102, 33102, [](const C& c, int) { return c.folderShown && c.specialQueryField; },
     [](const C& c, int) { return prefs(c).showSearchString != 0; }},
    {33100, 33100, [](const C&, int) { return true; }, [](const C& c, int) { return prefs(c).multiView != 0; }},
    {33124, 33124, [](const C&, int) { return true; }, [](const C& c, int) { return prefs(c).confirmSegmentChange == 0; }},
    {33123, 33123, [](const C&, int) { return true; }, [](const C& c, int) { return prefs(c).saveListColumnChanges != 0; }},
    {33122, 33122, [](const C&, int) { return true; }, [](const C& c, int) { return prefs(c).retrieveNotes != 0; }},
    {33117, 33117, [](const C&, int) { return true; }, [](const C& c, int) { return prefs(c).applyWindowAction != 0; }},
    // Options 1..4 for 33740..33743, 5 and 6 for 33745 and 33746.
    {33740, 33743, [](const C& c, int) { return idle(c); }, [](const C& c, int id) { return c.thumbnails[id - 33740] != 0; }},
    // Refresh never carries a mark: its item is a plain one.
    {33744, 33744, [](const C& c, int) { return idle(c) && c.thumbnailBar && c.thumbnails[0] != 0 && c.docView; }, nullptr},
    {33745, 33746, [](const C& c, int) { return idle(c); }, [](const C& c, int id) { return c.thumbnails[id - 33741] != 0; }},
    {33304, 33308, [](const C& c, int id) { return c.userItemWindows[id - 33304] && idle(c); }, nullptr},
    {33330, 33334, toolRule, nullptr},
    {33340, 33344, toolRule, nullptr},
    {33350, 33359, relatedRule, nullptr},
    {33188, 33188, [](const C& c, int) { return c.customCommands && idle(c); }, nullptr},
    {33300, 33300, [](const C& c, int) { return c.folderWindow && idle(c); }, nullptr},
    {33310, 33319, [](const C& c, int) { return c.folderWindow && idle(c); }, nullptr},
    {33800, 33800, [](const C& c, int) { return c.folderWindow && !c.folderShown && idle(c); }, nullptr},
    {33803, 33803, [](const C& c, int) { return c.cancelableWait; }, nullptr},
    {32782, 32782,
     [](const C& c, int) {
       if (c.busy) return false;
       // With a folder shown, mail needs the general mail condition and a selected row. With a
       // document in front, the view's own answer decides and c.mail is not looked at.
       return c.folderShown ? c.mail && c.selected > 0 : c.docView && c.viewEnablesMail;
     },
     nullptr},
    {33500, 33500, [](const C& c, int) { return !c.folderShown && c.openDocs > 0 && c.docView; }, nullptr},
    {33502, 33503, [](const C& c, int) { return !c.folderShown && c.openDocs > 0 && c.docView; }, nullptr},
    {33501, 33501, [](const C& c, int) { return c.folderWindow; }, nullptr},
    {33101, 33101, [](const C& c, int) { return idle(c); }, nullptr},
    {32781, 32781, [](const C& c, int) { return idle(c); }, nullptr},
    {33121, 33121, [](const C& c, int) { return idle(c); }, nullptr},
    {33110, 33110, [](const C& c, int) { return idle(c); }, nullptr},
    {36009, 36014, [](const C& c, int) { return idle(c); }, nullptr},
    {65280, 65299, [](const C& c, int) { return idle(c); }, nullptr},
};

// Returns null for an id outside every range; callers use that to tell an unknown command from a
// disabled one.
const Row* findRow(int command) {
  for (const Row& row : kRows)
    if (command >= row.first && command <= row.last) return &row;
  return nullptr;
}

}  // namespace

// Tests a folder name against a list that either admits or excludes the folders it matches. An
// empty list lets every folder through, even when exclude is set.
bool GuiToolAppliesToFolder(const GuiToolFolderFilter& filter, const std::string& folderName) {
  if (filter.names.empty()) return true;
  bool match = false;
  for (const std::string& name : filter.names) {
    if (!name.empty() && name.back() == '*') {
      // A trailing star makes the entry a prefix, compared with case: "INV*" matches "INVOICE" and
      // "INV" but not "IN" or "invoice". A lone "*" has an empty prefix and matches every folder.
      match = folderName.compare(0, name.size() - 1, name, 0, name.size() - 1) == 0 &&
              folderName.size() >= name.size() - 1;
    } else {
      match = name == folderName;
    }
    // Leaving at the first hit matters, since match is overwritten on each pass and a later entry
    // that differs would undo it.
    if (match) break;
  }
  // With exclude false a match admits the folder; with exclude true a match rejects it and a miss
  // admits it.
  return match != filter.exclude;
}

// Evaluates the row's rules on the given conditions alone, so the same conditions give the same
// state unless a tool lookup they carry answers differently.
GuiFrameCommandState GuiFrameCommandStateFor(int command, const GuiFrameConditions& c) {
  const Row* row = findRow(command);
  if (row == nullptr) return {};
  GuiFrameCommandState state;
  state.known = true;
  state.enabled = row->enabled(c, command);
  // Without a mark rule, check keeps its initial value, which lets the caller leave the item's
  // mark as it is.
  if (row->checked != nullptr) state.check = row->checked(c, command) ? 1 : 0;
  return state;
}

// Answers from the table alone, without conditions, so it tells whether a command can carry a
// mark, not whether it is marked now.
bool GuiFrameStateHasCheck(int command) {
  const Row* row = findRow(command);
  return row != nullptr && row->checked != nullptr;
}

// Gives the inclusive ranges in table order; a single command appears as a pair of equal ids.
std::vector<std::pair<int, int>> GuiFrameStateRanges() {
  std::vector<std::pair<int, int>> ranges;
  for (const Row& row : kRows) ranges.emplace_back(row.first, row.last);
  return ranges;
}

GuiFrameStateHooks& GuiFrameStateHooksTable() {
  static GuiFrameStateHooks hooks;
  return hooks;
}

// Takes a fresh snapshot of the client for the rules. The order matters at the end: folderWindow
// must be set before the folder hook is considered, and the view hook runs last, on top of
// everything gathered so far.
GuiFrameConditions GuiCurrentFrameConditions() {
  GuiFrameConditions c;
  const GuiClientGlobals& g = GuiGlobals();
  const GuiLogonState& logon = GuiLogon();
  GuiFrameStateHooks& hooks = GuiFrameStateHooksTable();
  c.busy = g.inputDisabled;
  // The session is tested first because it may be null before a logon; the folder and document
  // counts below guard against that in the same way.
  c.loggedOn = logon.session != nullptr && QvrCs_IsLoggedOn(logon.session) != 0;
  c.logonInProgress = GuiFrameCommands().logonInProgress;
  c.logoffAllowed = GuiIsLogoffAllowed();
  c.passwordChangeAllowed = GuiIsPasswordChangeAllowed();
  c.folderCount = logon.folderCount;
  c.openFolders = logon.session != nullptr ? QvrCs_GetOpenFolderCount(logon.session) : 0;
  c.mostOpenFolders = GuiApp().mostOpenFolders;
  c.noFolderClose = ClientSwitches.noFolderClose != 0;
  c.folderWindow = GuiActiveFolderWindow() != nullptr;
  c.folderShown = GuiActiveFolderShown();
  // The session's own count has priority. The hook is asked only when there is no session, and
  // with neither the count is 0.
  c.openDocs = logon.session != nullptr ? QvrCs_GetOpenDocCount(logon.session)
               : GuiHooks().openDocCount     ? GuiHooks().openDocCount()
                                             : 0;
  c.mastering = GuiApp().mastering;
  // An unset mailAvailable hook counts as available, whereas the unset printer and clipboard hooks
  // below count as no.
  c.mail = g.mapi != 0 && GuiFeatures().mailMachine && (!hooks.mailAvailable || hooks.mailAvailable());
  c.customCommands = GuiFeatures().customCommands;
  c.toolbarVisible = GuiIsToolbarVisible();
  c.cancelableWait = g.cancelableWaits > 0;
  // Without a main frame the thumbnail values keep their defaults.
  if (CMainFrame* frame = GuiMainFrame()) {
    c.thumbnailBar = frame->ThumbnailBar() != nullptr;
    for (size_t i = 0; i < c.thumbnails.size(); ++i) c.thumbnails[i] = frame->ThumbnailState().values[i];
  }
  c.printerExists = hooks.printerExists && hooks.printerExists();
  c.clipboardHasText = hooks.clipboardHasText && hooks.clipboardHasText();
  // The index 0 to 4 corresponds to commands 33304 to 33308.
  for (int i = 0; i < 5; ++i) c.userItemWindows[static_cast<size_t>(i)] = hooks.userItemHasWindow && hooks.userItemHasWindow(i);
  c.tool = hooks.tool;
  // This points at the live preferences rather than a copy, so a rule evaluated later sees a
  // change made after the snapshot.
  c.prefs = &GuiApp().prefs;
  if (c.folderWindow && hooks.folderFacts) hooks.folderFacts(c);
  if (hooks.viewFacts) hooks.viewFacts(c);
  return c;
}

// Right-aligns the number to at least six characters, so 42 becomes four spaces and "42"; a longer
// number is not cut. No value, meaning no folder window, shows as a padded 0.
std::string GuiHitCountText(std::optional<long> hits) {
  if (!hits) return "      0";
  char text[32];
  std::snprintf(text, sizeof text, "%6ld", *hits);
  return text;
}

// Runs only the folder hook on otherwise default conditions, which avoids gathering the full
// snapshot just for one number. With a folder window but no hook, the default of hits comes back,
// not an empty value.
std::optional<long> GuiActiveFolderHits() {
  if (GuiActiveFolderWindow() == nullptr) return std::nullopt;
  GuiFrameConditions c;
  c.folderWindow = true;
  if (GuiFrameStateHooksTable().folderFacts) GuiFrameStateHooksTable().folderFacts(c);
  return c.hits;
}

void GuiUpdateFramePanes(CMainFrame* frame, std::optional<long> hits) {
  if (frame == nullptr) return;
  wxStatusBar* status = frame->StatusBar();
  if (status == nullptr) return;
  // During a cancelable wait the status text is left alone, so the wait's message is not replaced.
  // The hit count is still updated.
  if (GuiGlobals().cancelableWaits == 0) frame->UpdateStatusFromStack();
  if (status->GetFieldsCount() > kGuiHitCountPane) {
    wxString text = wxString::FromUTF8(GuiHitCountText(hits));
    // The text is set only when it differs, which spares the status bar needless repainting when
    // updates come often.
    if (status->GetStatusText(kGuiHitCountPane) != text) status->SetStatusText(text, kGuiHitCountPane);
  }
}

// Rebuilds the recent-server submenu and returns how many entries were added. It returns 0 when
// there is no menu, no submenu, or logon is disabled.
int GuiUpdateRecentServerMenu(wxMenu* fileMenu, bool logonEnabled) {
  if (fileMenu == nullptr) return 0;
  const wxMenuItemList& items = fileMenu->GetMenuItems();
  wxMenuItem* submenuItem = nullptr;
  // Writing i + 1 < size rather than subtracting keeps the unsigned arithmetic right for an empty
  // menu and guarantees that a next item exists.
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (items[i]->GetId() == kGuiLogonCommand) {
      // The submenu is recognised by position: it must directly follow the logon item. If
      // something else is placed between them, the search stops and nothing is updated.
      if (items[i + 1]->IsSubMenu()) submenuItem = items[i + 1];
      break;
    }
  }
  if (submenuItem == nullptr) return 0;
  wxMenu* submenu = submenuItem->GetSubMenu();
  int inserted = 0;
  // With logon disabled the old entries stay and only the submenu item is greyed below. When
  // enabled, the old entries go first, always from position 0 because the rest move up after each
  // removal.
  if (logonEnabled) {
    while (submenu->GetMenuItemCount() > 0) submenu->Destroy(submenu->FindItemByPosition(0));
    GuiLoadServerList();
    std::vector<std::string> names = GuiUnifiedServerNames();
    for (const std::string& name : names) {
      int id = kGuiRecentServerFirst + inserted;
      // Ids run upward from the first recent-server id, and names beyond the reserved range are
      // dropped so that they can't collide with other commands.
      if (id > kGuiRecentServerLast) break;
      // Escaping keeps an ampersand in a server name from being taken as a keyboard mnemonic.
      submenu->Append(id, wxString::FromUTF8(GuiEscapeMenuText(GuiRecentServerText(name))));
      ++inserted;
    }
  }
  submenuItem->Enable(logonEnabled && inserted > 0);
  return inserted;
}

// The frame's view facts come from the active view, set again by every
// view that registers its commands (a test may have emptied the table).
[[maybe_unused]] const bool kViewHostFacts = [] {
  // The assignment happens during static initialisation, but the facts hook itself is installed
  // only once a view is made.
  GuiViewHostTable().viewMade = [](CQvrView&) {
    GuiFrameStateHooks& frame = GuiFrameStateHooksTable();
    // A hook that is already set is kept, so a replacement installed earlier survives the making
    // of further views.
    if (!frame.viewFacts)
      frame.viewFacts = [](GuiFrameConditions& c) {
        // The active view is looked up at each call, not captured from the view that triggered the
        // installation, so the hook doesn't depend on that view's lifetime.
        CQvrView* v = GuiActiveView();
        c.docView = v != nullptr && v->DocView() != nullptr;
        // A view without a document still reports docView, but the type, folder and mail facts
        // keep the values they had.
        if (!c.docView || v->Doc() == nullptr) return;
        c.docType = v->Doc()->docType;
        QvrFolder* folder = QvrCs_GetDocFolder(v->Doc());
        c.docFolder = folder != nullptr ? QvrCs_GetFolderName(folder) : "";
        c.viewEnablesMail = GuiViewCommandEnabled(*v, gui_view_cmd::kMail);
      };
  };
  return true;
}();
