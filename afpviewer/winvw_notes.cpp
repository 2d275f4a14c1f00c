// Opening and closing the notes, and the note commands. The notes library
// reads the view values through the share table while the notes are open,
// so a change of page, zoom or origin needs no call.
#include "afpviewer/winvw_notes.h"

#include <wx/window.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_links.h"
#include "afpviewer/winvw_look.h"
#include "afpviewer/winvw_present_ids.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"

namespace {

// Where a new note goes when the command gives no point (twips).
constexpr int kNotesNewNoteAt = 200;
// The look record's bytes the notes library fills for itself.
constexpr std::size_t kNotesLookBytes = 13;

// Letter bits count from A at bit 0, so N is bit 13 and W is bit 22. Either one set makes
// WinvwSetNotesOpen refuse to open the notes.
bool notesHeldByLetter() {
  const uint32_t held = WinvwLetters().held;
  return (held & (1u << ('N' - 'A'))) != 0 || (held & (1u << ('W' - 'A'))) != 0;
}

bool multiPageLayout() { return WinvwView().layout == 1 || WinvwView().layout == 2; }

// The share table holds the addresses of these fields, so they must outlive the open notes. The
// static object in notesValues() gives them that lifetime.
struct NotesValues {
  int unitsPerInch = kWinvwPageUnitsPerInch;
  void* view = nullptr;
  void* deviceContext = nullptr;
  void* toolbar = nullptr;
  int findRunning = 0;
  void* switchBack = nullptr;
};
NotesValues& notesValues() {
  static NotesValues values;
  return values;
}

// Fills the table by position: the slot number alone says what a pointer means, so the order must
// not change. Most slots hold the address of a live value, which is why later changes show
// through. Slots 19 and 21 hold a plain number cast to a pointer, so they keep what was true when
// the notes were opened.
void fillShare(void** s) {
  WinvwViewState& v = WinvwView();
  NotesValues& n = notesValues();
  n.view = WinvwViewWindow();
  // The toolbar is reached as the parent of the annotate button. Without that button the shared
  // toolbar value is null.
  wxWindow* button = WinvwToolbarButton(winvw::kCmdAnnotate);
  n.toolbar = button != nullptr ? button->GetParent() : nullptr;
  s[0] = &v.presentation;
  s[1] = &v.pageWidth;
  s[2] = &v.pageHeight;
  s[3] = &v.currentPage;
  s[4] = &v.originX;
  s[5] = &v.originY;
  s[6] = &v.zoomFactor;
  // The four numbers of the selected area take two slots, which point at elements 0 and 2 of the
  // same array.
  s[7] = &v.selectedArea[0];
  s[8] = &v.selectedArea[2];
  s[9] = &v.savedOriginX;
  s[10] = &v.savedOriginY;
  s[11] = &v.savedZoomFactor;
  s[12] = &n.unitsPerInch;
  s[13] = &WinvwLook();
  s[14] = &n.view;
  s[15] = &n.deviceContext;
  s[16] = &n.toolbar;
  s[17] = &n.findRunning;
  s[18] = &WinvwLetters().held;
  s[19] = reinterpret_cast<void*>(static_cast<intptr_t>(WinvwDoc().instance));
  s[20] = &n.switchBack;
  const bool rightToLeft = n.view != nullptr && WinvwViewWindow()->GetLayoutDirection() == wxLayout_RightToLeft;
  s[21] = reinterpret_cast<void*>(static_cast<intptr_t>(rightToLeft ? 1 : 0));
}

// The frame and its windows take no input while the library works.
void busy(bool on) {
  WinvwUi& ui = WinvwUiNow();
  ui.setBusyCursor(on);
  ui.enableFrame(!on);
  // Focus goes back to the view only after the frame has been enabled again.
  if (!on) {
    if (wxWindow* view = WinvwViewWindow()) view->SetFocus();
  }
}

// The note commands and the toolbar's note buttons follow the notes.
void showNoteCommands(bool on) {
  WinvwUi& ui = WinvwUiNow();
  for (int id : {581, 582, 583, 584}) WinvwEnableMenuItem(ui, id, on);
  // These two buttons each have a grey twin at the id plus kGreyTwin. Just one of the pair is
  // shown at a time.
  for (int id : {583, 584}) {
    ui.showButton(id, on);
    ui.showButton(id + winvw::kGreyTwin, !on);
  }
}

// The library made another note current: its page is shown.
void goToNotePage(int page) {
  WinvwViewState& v = WinvwView();
  // A negative answer leaves the view where it is. The page already shown is not drawn again.
  if (page < 0 || page == v.currentPage) return;
  v.currentPage = page;
  WinvwShowPage(kWinvwShowNew);
}

void storeShowNotes(bool on) { WinvwStoreSetting("Settings", "ShowNotes", on ? "TRUE" : "FALSE"); }

// A page from 0 up is used as given. The values -1 (first note) and -2 (last note) let the library
// choose, and its answer is then the page to show.
void openNote(int page) {
  WinvwNotesState& s = WinvwNotes();
  const WinvwViewState& v = WinvwView();
  const int shown = AnnotateOpen(nullptr, s.handle, kNotesNewNoteAt, kNotesNewNoteAt, page, v.originX, v.originY,
                                 v.zoomFactor, v.selectedArea[0], v.selectedArea[1], v.selectedArea[2],
                                 v.selectedArea[3]);
  if (page < 0) goToNotePage(shown);
}

}  // namespace

WinvwNotesState& WinvwNotes() {
  static WinvwNotesState state;
  return state;
}

int WinvwSetNotesOpen(bool open) {
  WinvwNotesState& s = WinvwNotes();
  WinvwDocument& d = WinvwDoc();
  if (open) {
    // These refusals come before anything is changed, so the caller may take 0 as "nothing
    // happened".
    if (s.handle != nullptr || notesHeldByLetter() || d.port == 0) return 0;
    // The message does not stop the opening, which goes on in the multi-page layout too.
    if (multiPageLayout()) WinvwMessage(KVX_MSG_NOTES_LAYOUT);
    WinvwScanDocument();
    busy(true);
    fillShare(s.share);
    WinvwSelectionLook& look = WinvwLook();
    // Only the last 13 bytes are zeroed; earlier bytes of the look record keep their values.
    std::fill(std::end(look.libraryBytes) - kNotesLookBytes, std::end(look.libraryBytes), 0);
    s.handle = AnnotateLoad(nullptr, nullptr, d.docSt, d.mapper, &WinvwPortTable(), WinvwPaths().iniPath.c_str(),
                            WinvwPaths().keyPath.c_str(), s.fileName.c_str(), s.share);
    if (s.handle != nullptr) {
      WinvwSetMenuCheck(winvw::kCmdAnnOpen, true);
      showNoteCommands(true);
    } else {
      // A failed load also turns the stored ShowNotes setting off.
      storeShowNotes(false);
    }
    busy(false);
    return s.handle != nullptr ? 1 : 0;
  }
  if (s.handle == nullptr) return 0;
  busy(true);
  // A refused save leaves the handle, the table and the menu as they were, so the notes stay open
  // and the close can be tried again.
  if (AnnotateSave(nullptr, s.handle) == 0) {
    busy(false);
    return 0;
  }
  AnnotateClose(nullptr, s.handle);
  s.handle = nullptr;
  // Slots 12 to 15 are emptied here. The rest keep their pointers until fillShare writes the table
  // again at the next opening.
  for (int slot = 12; slot <= 15; ++slot) s.share[slot] = nullptr;
  WinvwSetMenuCheck(winvw::kCmdAnnOpen, false);
  showNoteCommands(false);
  busy(false);
  return 1;
}

void WinvwNotesCommand(int command) {
  WinvwNotesState& s = WinvwNotes();
  const WinvwViewState& v = WinvwView();
  switch (command) {
    case winvw::kCmdAnnotate:
      if (s.handle == nullptr) {
        // The state is held by reference, so the handle used below is the one this call has just
        // stored.
        if (WinvwSetNotesOpen(true) == 0) return;
        AnnotateShow(nullptr, s.handle, v.currentPage);
      } else if (multiPageLayout()) {
        WinvwMessage(KVX_MSG_NOTES_LAYOUT);
      }
      openNote(v.currentPage);
      break;
    case winvw::kCmdFirstAnn:
    case winvw::kCmdLastAnn:
      if (s.handle == nullptr) return;
      WinvwEnableMenuItem(WinvwUiNow(), command, false);
      openNote(command == winvw::kCmdFirstAnn ? -1 : -2);
      break;
    case winvw::kCmdPrevAnn:
      if (s.handle != nullptr) goToNotePage(AnnotatePrev(s.handle, v.currentPage));
      break;
    case winvw::kCmdNextAnn:
      if (s.handle != nullptr) goToNotePage(AnnotateNext(s.handle, v.currentPage));
      break;
    case winvw::kCmdAnnOpen:
      // The setting records the state reached, not the one asked for: a refused close returns 0,
      // which stores TRUE because the notes are still open.
      if (s.handle != nullptr) storeShowNotes(WinvwSetNotesOpen(false) == 0);
      else storeShowNotes(WinvwSetNotesOpen(true) == 1);
      // A check item chosen on the menu turned its mark over already.
      WinvwSetMenuCheck(winvw::kCmdAnnOpen, s.handle != nullptr);
      break;
    default: break;
  }
}

// The open test must come first, since WinvwSetNotesOpen(false) also returns 0 for notes already
// closed, which would read as a refusal.
bool WinvwNotesClosedFor() { return !WinvwNotesAreOpen() || WinvwSetNotesOpen(false) == 1; }

void WinvwDropNotes() {
  WinvwNotesState& s = WinvwNotes();
  if (s.handle == nullptr) return;
  // The result of the save is not looked at, unlike in WinvwSetNotesOpen: the notes are closed
  // either way.
  AnnotateSave(nullptr, s.handle);
  AnnotateClose(nullptr, s.handle);
  s.handle = nullptr;
  for (void*& slot : s.share) slot = nullptr;
}
