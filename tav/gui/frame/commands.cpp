// The application object's commands, menus and client-services hooks.
#include "tav/gui/frame/commands.h"

#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/commands.h"
#include "platform/ui/help.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/env/about.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/help.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"

namespace {

inline constexpr ostrell::ui::TextId kTextLogoffQuestion{10007};
inline constexpr ostrell::ui::TextId kTextExitQuestion{10008};
inline constexpr ostrell::ui::TextId kTextFolderItem{9032};
inline constexpr ostrell::ui::TextId kTextActiveFolderItem{9033};
constexpr int kMenuWindow = 6;
constexpr int kFolderItemsEnd = 33330;  // the folder items end where the tool groups begin
constexpr size_t kCustomNameMax = 100;
constexpr size_t kReorderMax = 499;

// True only while the closeAllFolders hook runs in GuiCloseAllAndLogoff. GuiDocClosedHook reads it
// so that closing the last document during a full close does not bring the folder window up again.
bool gClosingAll = false;

// Compares pointers, not ids, because a submenu's entry is known here only by its item. The menu
// must not be null.
int indexOf(wxMenu* menu, const wxMenuItem* item) {
  const wxMenuItemList& items = menu->GetMenuItems();
  int i = 0;
  for (auto it = items.begin(); it != items.end(); ++it, ++i)
    if (*it == item) return i;
  return -1;
}

int indexOfId(wxMenu* menu, int id) {
  // A folder window without a main frame (the viewer control's) has no Window menu.
  if (menu == nullptr) return -1;
  // Only direct entries are looked at and separators count as positions, so the result fits itemAt
  // and destroyAt on the same menu.
  const wxMenuItemList& items = menu->GetMenuItems();
  int i = 0;
  for (auto it = items.begin(); it != items.end(); ++it, ++i)
    if ((*it)->GetId() == id) return i;
  return -1;
}

wxMenuItem* itemAt(wxMenu* menu, int index) {
  // A position past the end gives null instead of an assertion; the loops below rely on that to
  // find the end of a menu.
  if (menu == nullptr || index < 0 || static_cast<size_t>(index) >= menu->GetMenuItemCount()) return nullptr;
  return menu->FindItemByPosition(static_cast<size_t>(index));
}

// The item of `menu` (a direct entry) that is a submenu holding the command.
wxMenuItem* popupHolding(wxMenu* menu, int command) {
  if (menu == nullptr) return nullptr;
  // FindItem searches nested submenus too, so the command may lie deeper than the popup's own
  // entries.
  for (wxMenuItem* item : menu->GetMenuItems())
    if (item->IsSubMenu() && item->GetSubMenu()->FindItem(command) != nullptr) return item;
  return nullptr;
}

void destroyAt(wxMenu* menu, int index) {
  // Later entries move up by one after a removal, so callers repeat the same index to remove a
  // run. An index outside the menu does nothing.
  if (wxMenuItem* item = itemAt(menu, index)) menu->Destroy(item);
}

void destroyId(wxMenu* menu, int id) {
  if (menu == nullptr) return;
  // FindChildItem sees direct entries only: a command inside a submenu stays.
  if (wxMenuItem* item = menu->FindChildItem(id)) menu->Destroy(item);
}

// Destroys the command's item and `after` items that follow it.
void destroyWithFollowing(wxMenu* menu, int id, int after) {
  int at = menu != nullptr ? indexOfId(menu, id) : -1;
  if (at < 0) return;
  // The index stays put while the entries move up. With `after` 2 the loop runs three times: the
  // command's item, then the two behind it.
  for (int k = 0; k <= after; ++k) destroyAt(menu, at);
}

wxMenuBar* frameMenuBar() {
  CMainFrame* frame = GuiMainFrame();
  return frame != nullptr ? frame->GetMenuBar() : nullptr;
}

// A hook that is not set counts as not logged on, and below as no open documents.
bool loggedOn() { return GuiHooks().loggedOn && GuiHooks().loggedOn(); }
int openDocs() { return GuiHooks().openDocCount ? GuiHooks().openDocCount() : 0; }

std::string menuLabel(int textId, const std::string& folder) {
  // The argument points into this string, so it must live until the text is formatted. Escaping
  // keeps an '&' in a folder name from becoming a mnemonic.
  std::string escaped = GuiEscapeMenuText(folder);
  GuiMsgArg arg = GuiArgText(escaped.c_str());
  return GuiFormatMessageText(GuiLoadTextString(textId), 0, &arg, 1);
}

// The first position after "57649 and one further item" in the window menu.
int folderBase(wxMenu* window) {
  int at = indexOfId(window, 57649);
  // With 57649 at position 3 the further item is at 4 and the folder items start at 5. A null
  // menu, or one without 57649, gives -1.
  return at < 0 ? -1 : at + 2;
}

int countFolderItems(wxMenu* window, int base) {
  int n = 0;
  while (wxMenuItem* item = itemAt(window, base + n)) {
    // The run ends at the first entry with an id outside the folder range; a separator has such an
    // id and ends it too.
    if (item->GetId() < kGuiCmdFirstFolderItem || item->GetId() >= kFolderItemsEnd) break;
    ++n;
  }
  return n;
}

}  // namespace

// ---- Menus found by a command ----

int GuiFindMenuCommand(int which) {
  static constexpr int kCommands[] = {57607, 32800, 32901, 33000, 33200, 33103, 57650};
  // Menus are recognised by a command they hold, not by their place in the bar. Every number
  // outside 0 to 6 falls to 33400; GuiBrandMenuTexts uses 7 for that.
  return which >= 0 && which < 7 ? kCommands[which] : 33400;
}

wxMenu* GuiFindMenuIn(wxMenuBar* bar, int which, int* index) {
  if (bar == nullptr) return nullptr;
  int command = GuiFindMenuCommand(which);
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    // The search includes submenus and the first menu from the left wins. A menu that loses its
    // identifying command can no longer be found, so pruning must leave that command in place.
    if (bar->GetMenu(i)->FindItem(command) != nullptr) {
      // Written only on success; the caller's value stays as it was when no menu matches.
      if (index != nullptr) *index = static_cast<int>(i);
      return bar->GetMenu(i);
    }
  }
  return nullptr;
}

wxMenu* GuiFindMenu(int which) { return GuiFindMenuIn(frameMenuBar(), which); }

// ---- Pruning ----

GuiPruneConditions GuiCurrentPruneConditions() {
  // A snapshot of switches, features and frame state, so that GuiPruneMenuBar depends only on its
  // arguments.
  GuiPruneConditions c;
  const GuiAppFeatures& f = GuiFeatures();
  c.noFolderClose = ClientSwitches.noFolderClose != 0;
  c.folderGiven = ClientSwitches.folderSeen != 0;
  c.logoffForbidden = GuiEnv().noLogoff;
  c.loggedOn = loggedOn();
  c.noMainClose = ClientSwitches.noMainClose != 0;
  c.mail = GuiGlobals().mapi != 0 && f.mailMachine;
  c.tiff = GuiGlobals().tiff != 0;
  c.expressionFind = f.expressionFind;
  c.customCommands = f.customCommands;
  c.thumbnails = GuiFrame().thumbnails;
  c.graphicNotes = GuiFrame().graphicNotes;
  c.userItemsGiven = ClientSwitches.ddeItemsSeen != 0;
  c.userItemCount = GuiFrame().userItemCount;
  std::copy(std::begin(f.listGroupCounts), std::end(f.listGroupCounts), c.listGroupCounts);
  return c;
}

void GuiPruneMenuBar(wxMenuBar* bar, const GuiPruneConditions& c, std::vector<std::string>* customNames) {
  // Cleared before the bar is checked, so a missing bar leaves no names from an earlier call.
  if (customNames != nullptr) customNames->clear();
  if (bar == nullptr) return;
  wxMenu* file = GuiFindMenuIn(bar, 0);
  if (c.noFolderClose) {
    destroyId(file, 32772);
    destroyId(file, 32773);
  }
  if (c.noFolderClose && c.folderGiven) destroyWithFollowing(file, 32771, 1);
  if (c.logoffForbidden && c.loggedOn && file != nullptr) {
    int at = indexOfId(file, 32768);
    if (at >= 0) {
      bool separator = false;
      while (!separator && itemAt(file, at) != nullptr) {
        // The separator test comes before the removal and counts only once 32768 itself is gone.
        // For 32768, another item and a separator the loop removes all three, then stops; without
        // a separator it runs to the end of the menu.
        separator = itemAt(file, at)->IsSeparator() && indexOfId(file, 32768) < 0;
        destroyAt(file, at);
      }
    }
  }
  if (c.noMainClose && file != nullptr) {
    int at = indexOfId(file, kGuiCmdExit);
    // The separator in front goes first. That shifts the exit item, which is why it is then
    // removed by id and not by `at`.
    if (at > 0 && itemAt(file, at - 1)->IsSeparator()) destroyAt(file, at - 1);
    destroyId(file, kGuiCmdExit);
  }
  if (!c.mail) destroyId(file, 32782);
  if (!c.tiff) {
    wxMenu* document = GuiFindMenuIn(bar, 2);
    destroyId(document, 32911);
    if (wxMenuItem* popup = popupHolding(document, 32954)) document->Destroy(popup);
  }
  if (!c.expressionFind) destroyId(GuiFindMenuIn(bar, 3), 33013);
  if (c.customCommands) {
    if (wxMenuItem* popup = popupHolding(file, 33810); popup != nullptr && customNames != nullptr) {
      for (wxMenuItem* item : popup->GetSubMenu()->GetMenuItems()) {
        // At most ten names are taken, in menu order.
        if (customNames->size() == 10) break;
        std::string name = std::string(item->GetItemLabel().utf8_str());
        customNames->push_back(name.substr(0, GuiFitText(name, kCustomNameMax)));
      }
    }
  } else {
    if (wxMenuItem* popup = popupHolding(file, 33810)) {
      int at = indexOf(file, popup);
      // The first call removes the popup; the second removes the entry that followed it and has
      // moved into its place.
      destroyAt(file, at);
      destroyAt(file, at);
    }
    destroyId(GuiFindMenuIn(bar, 5), 33188);
  }
  wxMenu* options = GuiFindMenuIn(bar, 5);
  if (!c.thumbnails)
    if (wxMenuItem* popup = popupHolding(options, 33740)) options->Destroy(popup);
  if (!c.graphicNotes) {
    if (wxMenu* notes = GuiFindMenuIn(bar, 4)) {
      int first = -1, i = 0;
      for (wxMenuItem* item : notes->GetMenuItems()) {
        // Finds the first entry of the range 34000 to 34049; `first` stays -1 when there is none.
        if (item->GetId() >= 34000 && item->GetId() <= 34049) {
          first = i;
          break;
        }
        ++i;
      }
      if (first >= 1)
        while (static_cast<int>(notes->GetMenuItemCount()) > first - 1) destroyAt(notes, first - 1);
    }
    if (wxMenuItem* popup = popupHolding(options, 33125)) {
      wxMenu* sub = popup->GetSubMenu();
      int at = indexOfId(sub, 33125);
      if (at >= 0) {
        // Removing the later entry first keeps the index of the one before it valid.
        destroyAt(sub, at);
        if (at >= 1) destroyAt(sub, at - 1);
      }
    }
  }
  wxMenu* window = GuiFindMenuIn(bar, kMenuWindow);
  if (window != nullptr) {
    if (c.userItemsGiven) {
      // At least one and at most five user items stay: a count of 0 still keeps the first, and a
      // count of 3 starts removing at the fourth.
      for (int id = kGuiCmdFirstUserItem + std::clamp(c.userItemCount, 1, 5); id <= 33308; ++id) destroyId(window, id);
    } else {
      // The position is taken while the first item still exists. Once the items are gone, the
      // entry that followed them stands there and is removed as well.
      int at = indexOfId(window, kGuiCmdFirstUserItem);
      if (at >= 0) {
        for (int id = kGuiCmdFirstUserItem; id <= 33308; ++id) destroyId(window, id);
        destroyAt(window, at);
      }
    }
    // The first command id and the number of ids of each tool group, in the order of
    // listGroupCounts.
    constexpr struct {
      int first, count;
    } kGroups[] = {{33330, 5}, {33340, 5}, {33350, 10}};
    for (int g = 0; g < 3; ++g) {
      int held = std::max(0, c.listGroupCounts[g]);
      if (held > 0) {
        // Ids past the held count go: with 2 held in the group at 33340, 33342 to 33344 are
        // removed. A count at or above the group's size removes nothing.
        for (int id = kGroups[g].first + held; id < kGroups[g].first + kGroups[g].count; ++id) destroyId(window, id);
        continue;
      }
      // An empty group goes as a whole, together with the entry behind it, so the position must be
      // read before its items disappear.
      int at = indexOfId(window, kGroups[g].first);
      if (at < 0) continue;
      for (int id = kGroups[g].first; id < kGroups[g].first + kGroups[g].count; ++id) destroyId(window, id);
      destroyAt(window, at);
    }
  }
}

void GuiPruneMenus() {
  std::vector<std::string> names;
  GuiPruneMenuBar(frameMenuBar(), GuiCurrentPruneConditions(), &names);
  // The hook is called only when names were found, so an empty result does not reach it.
  if (!names.empty() && GuiHooks().defaultCustomNames) GuiHooks().defaultCustomNames(names);
}

void GuiRemoveMasteringMenu() { destroyWithFollowing(GuiFindMenu(0), 32775, 2); }

// ---- Menu texts ----

// In UTF-8 an '&' byte is never part of a longer character, so doubling each
// one is safe for every text this client shows.
std::string GuiEscapeMenuText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  for (char c : text) {
    out += c;
    // "R&D" becomes "R&&D", which a menu shows as "R&D".
    if (c == '&') out += '&';
  }
  return out;
}

void GuiBrandMenuTexts() {
  std::string title = GuiEscapeMenuText(GuiFeatures().title);
  GuiMsgArg arg = GuiArgText(title.c_str());
  for (auto [which, command] : {std::pair{0, kGuiCmdExit}, std::pair{7, kGuiCmdAbout}}) {
    wxMenu* menu = GuiFindMenu(which);
    wxMenuItem* item = menu != nullptr ? menu->FindChildItem(command) : nullptr;
    if (item == nullptr) continue;
    // The present label serves as the format text. GetItemLabel returns it with its mnemonic and
    // accelerator, so both survive the replacement.
    std::string label(item->GetItemLabel().utf8_str());
    item->SetItemLabel(wxString::FromUTF8(GuiFormatMessageText(label, 0, &arg, 1)));
  }
}

void GuiUpdateMenuBarState() {
  GuiGreyMenuPopups();
  // The toolkit keeps a menu item's state from the last time it was brought
  // up to date, and refuses the item's key (Ctrl+C) while it holds it greyed:
  // a selection made or a document opened since must reach the items now.
  if (CMainFrame* frame = GuiMainFrame())
    if (wxMenuBar* bar = frame->GetMenuBar()) bar->UpdateMenus();
}

void GuiGreyMenuPopups() {
  // With no document open, or with the folder window in front, every popup is greyed without
  // asking the view hook.
  bool none = openDocs() == 0 || GuiActiveFolderShown();
  for (int which : {0, 2, 3, 4}) {
    wxMenu* menu = GuiFindMenu(which);
    if (menu == nullptr) continue;
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (!item->IsSubMenu()) continue;
      bool any = false;
      if (!none && GuiHooks().viewCommandEnabled)
        for (wxMenuItem* sub : item->GetSubMenu()->GetMenuItems())
          if (!sub->IsSeparator() && GuiHooks().viewCommandEnabled(sub->GetId())) any = true;
      item->Enable(any);
    }
  }
}

// ---- Open folders in the window menu ----

GuiOpenFolderList& GuiOpenFolders() {
  // Created at the first call and shared from then on. Either callback may be unset, so the
  // readers test it first.
  static GuiOpenFolderList list;
  return list;
}

void GuiUpdateFolderMenu(bool added) {
  // Only an added folder is handled in place, and it must be the last of the names; any other
  // change rebuilds the list.
  if (!added) {
    GuiRebuildFolderMenu();
    return;
  }
  wxMenu* window = GuiFindMenu(kMenuWindow);
  std::vector<std::string> names = GuiOpenFolders().names ? GuiOpenFolders().names() : std::vector<std::string>();
  int base = folderBase(window);
  if (base < 0 || names.empty()) return;
  int count = static_cast<int>(names.size());
  int existing = countFolderItems(window, base);
  // With the id range full nothing is added, since the next id would fall into the tool groups
  // that begin at 33330.
  if (existing >= kFolderItemsEnd - kGuiCmdFirstFolderItem) return;
  // The id follows from the number of names: the third folder gets 33312.
  window->InsertCheckItem(static_cast<size_t>(base + existing), 33309 + count,
                          wxString::FromUTF8(menuLabel(kTextFolderItem, names.back())));
  // The first folder brings the separator that parts the list from the entries below; later
  // folders are inserted above it.
  if (existing == 0) window->InsertSeparator(static_cast<size_t>(base + 1));
}

void GuiRebuildFolderMenu() {
  wxMenu* window = GuiFindMenu(kMenuWindow);
  int base = folderBase(window);
  if (base < 0) return;
  int existing = countFolderItems(window, base);
  for (int k = 0; k < existing; ++k) destroyAt(window, base);
  // The separator belongs to the list only if there were folder items. Without them, a separator
  // at this position is part of the menu's other entries and must stay.
  if (existing > 0 && itemAt(window, base) != nullptr && itemAt(window, base)->IsSeparator()) destroyAt(window, base);
  std::vector<std::string> names = GuiOpenFolders().names ? GuiOpenFolders().names() : std::vector<std::string>();
  int active = GuiOpenFolders().activeIndex ? GuiOpenFolders().activeIndex() : -1;
  // Folders beyond the id range get no entry, for the same reason as in GuiUpdateFolderMenu.
  int count = std::min<int>(static_cast<int>(names.size()), kFolderItemsEnd - kGuiCmdFirstFolderItem);
  for (int k = 0; k < count; ++k) {
    wxMenuItem* item = window->InsertCheckItem(
        static_cast<size_t>(base + k), kGuiCmdFirstFolderItem + k,
        wxString::FromUTF8(menuLabel(k == active ? kTextActiveFolderItem : kTextFolderItem, names[k])));
    item->Check(k == active);
  }
  if (count > 0) window->InsertSeparator(static_cast<size_t>(base + count));
}

// ---- Confirmations and log-off ----

namespace {
bool confirm(int question, bool ask) {
  // True means go ahead. With confirmations switched off, or nothing to ask about, no question
  // appears.
  if (ClientSwitches.noConfirm || !ask) return true;
  if (GuiConfirm(question, {}, false)) return true;
  // After a refusal the keyboard returns to the folder window, if it is the one in view.
  if (wxWindow* folder = GuiActiveFolderWindow(); folder != nullptr && folder->IsShown()) folder->SetFocus();
  return false;
}
}  // namespace

bool GuiConfirmLogoff() { return confirm(kTextLogoffQuestion, openDocs() > 0); }

bool GuiConfirmExit() {
  int pending = 0;
  if (GuiHooks().pendingPrintJobs) {
    // The lock covers the count only and is released before the question opens, so the queue is
    // not held while the user decides. The hook must not lock this mutex itself, as it is not
    // recursive.
    std::lock_guard<std::mutex> lock(GuiGlobals().printQueueMutex);
    pending = GuiHooks().pendingPrintJobs();
  }
  return confirm(kTextExitQuestion, openDocs() > 0 || pending > 0);
}

bool GuiClosingAllFolders() { return gClosingAll; }

void GuiCloseAllAndLogoff() {
  GuiAppHooks& hooks = GuiHooks();
  if (hooks.freeLogonFolderNames) hooks.freeLogonFolderNames();
  if (hooks.freePrintOverlays) hooks.freePrintOverlays();
  // Set around the folder closing alone, because documents closed there report back through
  // GuiDocClosedHook.
  gClosingAll = true;
  if (hooks.closeAllFolders) hooks.closeAllFolders();
  gClosingAll = false;
  if (hooks.logoffAndFreeServers) hooks.logoffAndFreeServers();
}

// ---- The active folder window ----

namespace {

// The document tabs under a shown folder window are hidden: the toolkit
// stacks overlapping siblings by its own rules, and a view that repaints (a
// timer, a blinking pane) showed through the folder window's criteria and
// buttons.
void coverDocuments(bool covered) {
  CMainFrame* frame = GuiMainFrame();
  wxWindow* tabs = frame != nullptr ? frame->GetClientWindow() : nullptr;
  // Shown must be the opposite of covered; when it already is, there is nothing to do and no
  // needless layout.
  if (tabs == nullptr || tabs->IsShown() != covered) return;
  // With the thumbnail bar the tabs are the centre pane of the frame's panes,
  // whose layout must know it too.
  if (wxAuiManager* panes = wxAuiManager::GetManager(frame)) {
    wxAuiPaneInfo& pane = panes->GetPane(tabs);
    // Without a pane of their own the tabs are only shown or hidden directly below.
    if (pane.IsOk()) {
      pane.Show(!covered);
      panes->Update();
    }
  }
  tabs->Show(!covered);
}

void onFolderShown(wxShowEvent& event) {
  event.Skip();
  // Asks for the present state instead of using the event's, so an event from a folder window that
  // is no longer active cannot hide the tabs wrongly.
  coverDocuments(GuiActiveFolderShown());
}

void onFolderGone(wxWindowDestroyEvent& event) {
  event.Skip();
  // Destroy events travel up from child controls as well; only the end of the active folder window
  // itself may uncover the tabs.
  if (event.GetEventObject() == GuiActiveFolderWindow()) coverDocuments(false);
}

}  // namespace


void GuiEnableActiveFolder(bool enable) {
  // While input is disabled as a whole, the folder window's state is left alone in both
  // directions.
  if (GuiGlobals().inputDisabled) return;
  wxWindow* folder = GuiActiveFolderWindow();
  if (folder == nullptr) return;
  // The focus must be noted before disabling, which can take it away, and can be given back only
  // once the window is enabled again.
  if (!enable) GuiKeepKeysBeforeDisable(folder);
  folder->Enable(enable);
  if (enable) GuiGiveKeysBack(folder);
}

void GuiShowActiveFolderWindow() {
  CMainFrame* frame = GuiMainFrame();
  wxWindow* folder = GuiActiveFolderWindow();
  if (frame == nullptr || folder == nullptr) return;
  // The frame's client area is already net of the docked toolbar and the
  // status bar, so the folder window simply takes all of it.
  wxSize client = frame->GetClientSize();
  folder->SetSize(0, 0, client.x, client.y);
  // Laid out after the resize, so the hook finds the window at its new size.
  if (GuiHooks().layoutFolderWindow) GuiHooks().layoutFolderWindow(folder);
  if (frame->ThumbnailState().shown() && GuiHooks().showThumbnailBar) GuiHooks().showThumbnailBar(false);
  // Under a hidden or minimised frame the folder window is prepared but not shown.
  bool visible = frame->IsShown() && !frame->IsIconized();
  // Every way the folder window is shown or hidden again (a document opened,
  // the folder closed) uncovers the tabs; bound once per window.
  folder->Unbind(wxEVT_SHOW, &onFolderShown);
  folder->Bind(wxEVT_SHOW, &onFolderShown);
  folder->Unbind(wxEVT_DESTROY, &onFolderGone);
  folder->Bind(wxEVT_DESTROY, &onFolderGone);
  folder->Show(visible);
  // Showing a window that is already shown sends no event, so the tabs are covered here directly
  // too.
  coverDocuments(GuiActiveFolderShown());
  if (visible) {
    folder->Raise();
    folder->Update();
  }
  GuiUpdateMenuBarState();
}

void GuiUpdateMenusAndBars() {
  // Hidden first, because GuiGreyMenuPopups greys every popup as long as the folder window is
  // shown.
  if (GuiActiveFolderShown()) GuiActiveFolderWindow()->Hide();
  GuiUpdateMenuBarState();
  CMainFrame* frame = GuiMainFrame();
  if (frame != nullptr && frame->ThumbnailState().shown() && GuiHooks().showThumbnailBar)
    GuiHooks().showThumbnailBar(true);
}

void GuiInvalidateFolderWindows() {
  if (loggedOn() && GuiHooks().invalidateFolderWindows) GuiHooks().invalidateFolderWindows();
}

// ---- Document windows and the toolbar ----

void GuiArrangeDocWindows() {
  CMainFrame* frame = GuiMainFrame();
  GuiAppHooks& hooks = GuiHooks();
  // Nothing is arranged unless the applyWindowAction hook is set and agrees.
  if (frame == nullptr || !hooks.applyWindowAction || !hooks.applyWindowAction()) return;
  int action = hooks.docWinAction ? hooks.docWinAction() : 0;
  wxAuiNotebook* book = frame->GetNotebook();
  if (book == nullptr || book->GetPageCount() == 0) return;
  // Tabs are always "maximised"; cascading has no counterpart; tiling puts
  // the current tab beside the others, below them or to their right.
  switch (action) {
    case 1:
      frame->Cascade();
      break;
    case 2:
      if (book->GetPageCount() > 1) frame->Tile(wxHORIZONTAL);
      break;
    case 3:
      if (book->GetPageCount() > 1) frame->Tile(wxVERTICAL);
      break;
    default:
      break;
  }
}

void GuiActivateDocWindow(int index) {
  // Runs before the index is checked, so the folder window gives way even when no tab matches.
  GuiUpdateMenusAndBars();
  CMainFrame* frame = GuiMainFrame();
  wxAuiNotebook* book = frame != nullptr ? frame->GetNotebook() : nullptr;
  if (book != nullptr && index >= 0 && static_cast<size_t>(index) < book->GetPageCount())
    book->SetSelection(static_cast<size_t>(index));
}

bool GuiIsToolbarVisible() {
  CMainFrame* frame = GuiMainFrame();
  return frame != nullptr && frame->ToolBar() != nullptr && frame->ToolBar()->IsShown();
}

int GuiToolbarSide() {
  CMainFrame* frame = GuiMainFrame();
  if (frame == nullptr || frame->ToolBar() == nullptr) return 0;
  long style = frame->ToolBar()->GetWindowStyleFlag();
  if (style & wxTB_BOTTOM) return 1;
  if (style & wxTB_LEFT) return 2;
  if (style & wxTB_RIGHT) return 3;
  // 0 stands for the top and also for a missing frame or toolbar.
  return 0;
}

void GuiReorderTextProc(const char* text, char* out) {
  if (out == nullptr) return;
  // `out` must have room for 500 bytes, the size passed here; a null text is copied as an empty
  // one.
  GuiCopyText(out, kReorderMax + 1, text != nullptr ? text : "");
}

// ---- Client-services hooks ----

void GuiFolderClosedHook(QvrFolder* folder) {
  // The menu is rebuilt only when the folderClosed hook answers true.
  if (GuiHooks().folderClosed && GuiHooks().folderClosed(folder)) GuiRebuildFolderMenu();
}

void GuiDocClosedHook(QvrOpenDoc* doc) {
  CMainFrame* frame = GuiMainFrame();
  // The document windows destroy the tab and release the view record first;
  // a document that never had a view changes nothing here.
  if (frame == nullptr || !GuiHooks().docClosed || !GuiHooks().docClosed(doc)) return;
  // Counted after the docClosed hook has run, so 0 means that this was the last document.
  bool last = openDocs() == 0;
  if (last) {
    if (frame->ThumbnailState().shown() && GuiHooks().showThumbnailBar) GuiHooks().showThumbnailBar(false);
    frame->SetTitle(wxString::FromUTF8(GuiFeatures().title));
    if (!gClosingAll && GuiActiveFolderWindow() != nullptr) GuiShowActiveFolderWindow();
  }
  GuiArrangeDocWindows();
  if (last) {
    GuiRebuildFolderMenu();
    // Input that is still disabled when the last document goes is enabled again here.
    if (GuiGlobals().inputDisabled) GuiEnableUserInput();
  }
}

void GuiNoteFreedHook(QvrNote* note) {
  if (GuiHooks().noteFreed) GuiHooks().noteFreed(note);
}

void GuiRegisterCsHooks() {
  // The registered functions look up GuiHooks() at every call, so those hooks may be set after
  // this registration.
  QvrCs_SetFolderClosedHook(&GuiFolderClosedHook);
  QvrCs_SetDocClosedHook(&GuiDocClosedHook);
  QvrCs_SetNoteFreedHook(&GuiNoteFreedHook);
}

// ---- Commands ----

void GuiExitCommand() {
  CMainFrame* frame = GuiMainFrame();
  if (!GuiConfirmExit()) return;
  // Recorded before Close() raises the close event, so the answer is already there while the frame
  // closes.
  GuiFrame().closeConfirmed = true;
  if (frame != nullptr) frame->Close();
}

void GuiAddAppCommands(ostrell::ui::CommandTable& table) {
  // Evaluated each time the table asks, not once when the commands are added.
  auto notBusy = [](int) { return !GuiGlobals().inputDisabled; };
  table.add(kGuiCmdExit, [](int) { GuiExitCommand(); }, notBusy);
  table.add(kGuiCmdAbout, [](int) { GuiShowAbout(GuiMainFrame(), 0); });
  table.add(kGuiCmdHelpContents, [](int) { GuiHelpContents(); });
  table.add(kGuiCmdHelpFolders, [](int) { GuiHelpContext(kGuiHelpContextFolders); });
  table.add(kGuiCmdHelpDocuments, [](int) { GuiHelpContext(kGuiHelpContextDocuments); });
  table.add(kGuiCmdHelpSearch, [](int) { GuiHelpSearch(""); });
  table.add(33110, [](int) {
    if (CMainFrame* frame = GuiMainFrame()) frame->CustomiseToolbar();
  }, notBusy);
  // These ids get only a condition here, no action.
  for (int id : {33101, 32781, 33121}) table.addRule(id, notBusy);
  for (int id = 36009; id <= 36014; ++id) table.addRule(id, notBusy);
  // The offset from the first id is the tab's zero-based index: the third id selects tab 2.
  table.addRange(kGuiCmdFirstDocWindow, kGuiCmdLastDocWindow, [](int id) { GuiActivateDocWindow(id - kGuiCmdFirstDocWindow); },
                 notBusy);
  table.addRule(57649, [](int) { return false; });  // tabs cannot be iconised
}

// The views' menus are the main frame's.
[[maybe_unused]] const bool kViewHostMenus = [] {
  // Runs while static objects are initialised. It only stores function pointers, so no frame has
  // to exist yet.
  GuiViewHost& host = GuiViewHostTable();
  host.updateMenuBarState = &GuiUpdateMenuBarState;
  host.updateMenusAndBars = &GuiUpdateMenusAndBars;
  return true;
}();
