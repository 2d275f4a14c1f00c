// The notes window and its dialogs, the note headers and the find over notes.
#include "tav/gui/notes/notes_window.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/ui/clipboard.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/switch.h"

namespace {

using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

// One entry for each document asked about, built on first use. A text window keeps a reference to
// its entry's line list, so an entry has to outlast any notes window that shows its document.
std::map<QvrOpenDoc*, std::unique_ptr<GuiNotesState>>& states() {
  static std::map<QvrOpenDoc*, std::unique_ptr<GuiNotesState>> map;
  return map;
}

// Hands out the pointer itself by reference, so callers both read and set it. It holds one notes
// window at most: OnInitDialog sets it, and Close or the destructor clears it.
CNotesDlg*& openWindow() {
  static CNotesDlg* window = nullptr;
  return window;
}

// A notice still counts as success; only a severity above it is a failure.
bool failed(const QvrResult& r) { return r.severity > QVR_SEV_NOTICE; }

// Without a session the answer is 0, so the add-note dialog treats a user who is not logged on as
// one who lacks the authority.
int authority(int index) {
  QvrHandle* session = GuiLogon().session;
  return session != nullptr ? QvrCs_UserHasAuthority(session, index) : 0;
}

void refreshView(CQvrView* view) {
  if (view != nullptr) view->Refresh(false);
}

}  // namespace

// Makes the entry when there is none, so even a call that only reads leaves a state behind. After
// GuiForgetNotesState the next call starts again with default order and no lines.
GuiNotesState& GuiNotesStateOf(QvrOpenDoc* doc) {
  auto& slot = states()[doc];
  if (!slot) slot = std::make_unique<GuiNotesState>();
  return *slot;
}

// Ends the state together with its display lines. The closing hook closes the document's notes
// window first, because that window works on this state.
void GuiForgetNotesState(QvrOpenDoc* doc) { states().erase(doc); }

GuiNotesHookTable& GuiNotesHooks() {
  static GuiNotesHookTable table;
  return table;
}

// Kind 1 gives number, date, user and the first position value; any other kind gives the scope and
// whether the note may be copied. The find searches exactly this string, so a change of wording
// also moves the offsets of its matches.
std::string GuiFormatNoteHeader(const QvrNote* note, int kind) {
  if (note == nullptr) return {};
  if (kind == 1) {
    const char* text = GuiFormatText(gui_ids::kTextNoteHeader1,
                                     {GuiArgValue(static_cast<long>(static_cast<uint32_t>(note->number))),
                                      GuiArgText(note->dateText), GuiArgText(note->user),
                                      GuiArgValue(static_cast<long>(static_cast<uint32_t>(note->position[0])))});
    return text != nullptr ? text : "";
  }
  std::string scope;
  if (note->isPublic != 0) {
    scope = GuiGetText(gui_ids::kTextNotePublic);
  } else {
    scope = GuiGetText(gui_ids::kTextNotePrivate);
    // The group follows the private text directly in brackets; an empty name adds nothing, so no
    // empty brackets appear.
    if (note->groupName != nullptr && note->groupName[0] != '\0') scope += std::string("(") + note->groupName + ")";
  }
  const std::string copy = GuiGetText(note->copyable != 0 ? gui_ids::kTextNoteCopyable : gui_ids::kTextNoteNotCopyable);
  const char* text = GuiFormatText(gui_ids::kTextNoteHeader2, {GuiArgText(scope.c_str()), GuiArgText(copy.c_str())});
  return text != nullptr ? text : "";
}

// Enables or disables the view, its frame, the folder window and the main frame, each only if it
// exists. The notes window calls Enable(true) on itself right after disabling these, since it can
// be a child of one of them.
void GuiEnableMainWindows(bool enable) {
  if (CQvrView* view = GuiActiveView()) {
    view->Enable(enable);
    if (wxWindow* frame = view->GetParent()) frame->Enable(enable);
  }
  if (wxWindow* folder = GuiActiveFolderWindow()) folder->Enable(enable);
  if (wxWindow* main = GuiGlobals().mainFrame) main->Enable(enable);
}

bool GuiNotesWindowOpen() { return openWindow() != nullptr; }

CNotesDlg* GuiNotesWindow() { return openWindow(); }

// ---- Find ----

namespace {

// Offsets in a find position count bytes of the string returned here. A header is formatted anew
// at each call, and a note without text gives an empty string.
std::string partText(const QvrNote* note, GuiNotePart part) {
  if (part == GuiNotePart::Text) return note->text != nullptr ? note->text : "";
  return GuiFormatNoteHeader(note, part == GuiNotePart::Header1 ? 1 : 2);
}

// The caller makes sure that the pattern fits between `at` and the end of the text. The pattern is
// copied because a string_view need not end in a zero byte, which the C comparison may expect.
bool matchesAt(const std::string& text, size_t at, std::string_view pattern, bool matchCase) {
  if (matchCase) return text.compare(at, pattern.size(), pattern) == 0;
  const std::string p(pattern);
  return QvrOs_StrNICmpLocale(text.c_str() + at, p.c_str(), p.size()) == 0;
}

bool isTextNote(const QvrNote* n) { return n != nullptr && n->kind == 'T'; }

}  // namespace

// Notes are searched in list order, and within a note the first header, the second header and then
// the text. First ignores `from`; Next and Previous continue from it without wrapping round, so
// the end of the list gives no result.
std::optional<GuiNoteFindPosition> GuiFindInNotes(QvrOpenDoc* doc, std::string_view pattern, bool matchCase,
                                                  GuiNoteFindDirection direction, const GuiNoteFindPosition& from) {
  // An empty pattern would match at every offset, and the caller takes the last selected byte as
  // position + size - 1.
  if (pattern.empty()) return std::nullopt;
  const size_t plen = pattern.size();
  auto scanForward = [&](QvrNote* note, GuiNotePart part, size_t start) -> std::optional<GuiNoteFindPosition> {
    const std::string text = partText(note, part);
    // The sizes are unsigned: without this test a text shorter than the pattern would make size()
    // - plen wrap to a huge bound. With 5 bytes of text and a pattern of 3, the offsets tried are
    // 0 to 2.
    if (text.size() < plen) return std::nullopt;
    for (size_t at = start; at <= text.size() - plen; ++at)
      if (matchesAt(text, at, pattern, matchCase)) return GuiNoteFindPosition{note, part, at};
    return std::nullopt;
  };
  // start < 0: from the part's end.
  auto scanBackward = [&](QvrNote* note, GuiNotePart part, long start) -> std::optional<GuiNoteFindPosition> {
    const std::string text = partText(note, part);
    if (text.size() < plen) return std::nullopt;
    // The start is held to the last offset where the pattern still fits: with 10 bytes of text and
    // a pattern of 4 that is 6, so a start of 8 becomes 6. `at` is signed so that the loop can end
    // at -1.
    long at = start < 0 ? static_cast<long>(text.size() - plen) : std::min(start, static_cast<long>(text.size() - plen));
    for (; at >= 0; --at)
      if (matchesAt(text, static_cast<size_t>(at), pattern, matchCase))
        return GuiNoteFindPosition{note, part, static_cast<size_t>(at)};
    return std::nullopt;
  };
  const GuiNotePart parts[] = {GuiNotePart::Header1, GuiNotePart::Header2, GuiNotePart::Text};

  // Next without an earlier match behaves as First, while Previous has nothing to go back from and
  // finds nothing.
  if (direction == GuiNoteFindDirection::First || from.note == nullptr) {
    if (direction == GuiNoteFindDirection::Previous) return std::nullopt;
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) {
      if (!isTextNote(n)) continue;
      for (GuiNotePart p : parts)
        if (auto hit = scanForward(n, p, 0)) return hit;
    }
    return std::nullopt;
  }
  // The enum counts from 1 and the array from 0, so Text (3) becomes index 2.
  const int partIndex = static_cast<int>(from.part) - 1;
  if (direction == GuiNoteFindDirection::Next) {
    // Moving on by one byte, not by the pattern's length, also finds overlapping matches: "aa" in
    // "aaa" is found at 0 and then at 1.
    if (auto hit = scanForward(from.note, from.part, from.position + 1)) return hit;
    for (int p = partIndex + 1; p < 3; ++p)
      if (auto hit = scanForward(from.note, parts[p], 0)) return hit;
    for (QvrNote* n = QvrCs_GetNextNote(from.note); n != nullptr; n = QvrCs_GetNextNote(n)) {
      if (!isTextNote(n)) continue;
      for (GuiNotePart p : parts)
        if (auto hit = scanForward(n, p, 0)) return hit;
    }
    return std::nullopt;
  }
  // A match at 0 has nothing before it in its part. Without this test the start would be -1, which
  // scanBackward takes as "from the end", and the same part would be searched again.
  if (from.position > 0)
    if (auto hit = scanBackward(from.note, from.part, static_cast<long>(from.position) - 1)) return hit;
  // The parts before the current one are searched from their ends, hence -1.
  for (int p = partIndex - 1; p >= 0; --p)
    if (auto hit = scanBackward(from.note, parts[p], -1)) return hit;
  for (QvrNote* n = QvrCs_GetPrevNote(from.note); n != nullptr; n = QvrCs_GetPrevNote(n)) {
    if (!isTextNote(n)) continue;
    // Going back, a note's parts come in reverse order, text first, so Previous retraces the
    // matches that Next gave.
    for (int p = 2; p >= 0; --p)
      if (auto hit = scanBackward(n, parts[p], -1)) return hit;
  }
  return std::nullopt;
}

// ---- The add-note dialog ----

namespace {

// Two limits apply to the text: the box is cut at kGuiNoteTextLimit characters, while Accept
// refuses more than kGuiNoteMostBytes bytes, since one character can take several bytes. The view
// may be null; then the note is added without the hook and the repaint.
class CAddNoteDlg : public ostrell::ui::Dialog {
 public:
  CAddNoteDlg(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, int32_t page, wxPoint position)
      : Dialog(gui_ids::kDialogAddNote, parent), doc_(doc), view_(view), page_(page), position_(position) {}

  void Paste() {
    using namespace gui_ids;
    std::optional<std::string> clip = ostrell::ui::clipboard().text();
    if (!clip || clip->empty()) {
      GuiShowMessage(kTextNoteClipboardEmpty);
      return;
    }
    auto* box = dynamic_cast<wxTextCtrl*>(item(kControlNotesPlace));
    if (box == nullptr) return;
    const wxString pasted = wxString::FromUTF8(*clip);
    // This counts characters, the whole content of the box plus the pasted text, even if the paste
    // will replace a selection. Answering no leaves the box as it was.
    if (static_cast<long>(pasted.length() + box->GetValue().length()) >= kGuiNotePasteAsk &&
        !GuiConfirm(kTextNotePasteTooLong, {GuiArgValue(kGuiNotePasteLimitShown)}, false))
      return;
    box->WriteText(pasted);
    // Cuts at once, so the box does not stay over its limit until the text event's delayed cut.
    cutToLimit();
  }
  void Accept() {
    using namespace gui_ids;
    const bool hasGroupChoice = item(kControlNoteGroupFrame) != nullptr;
    // A dialog without the group frame offers no choice between public and private, so its notes
    // are public.
    const bool isPublic = getCheck(kControlNotePublic) || !hasGroupChoice;
    const std::string text = getText(kControlNotesPlace);
    // OK is grey while the box is empty, but Accept is also reached through OnOK, so the test is
    // repeated here.
    if (text.empty()) return;
    // Said here, with the limit that holds: the archive's refusal would only
    // say that the note could not be saved.
    if (text.size() > kGuiNoteMostBytes) {
      GuiShowMessage(kTextNoteTooManyBytes, {GuiArgValue(static_cast<long>(text.size())),
                                             GuiArgValue(static_cast<long>(kGuiNoteMostBytes))});
      if (wxWindow* box = item(kControlNotesPlace)) box->SetFocus();
      return;
    }
    GuiBeginWait(false, kTextNoteSaving);
    // The group is told to the session before the note is added, because QvrCs_AddNote takes no
    // group itself. A private note without a group passes an empty name.
    if (hasGroupChoice && !isPublic && GuiLogon().session != nullptr) {
      std::string group;
      if (getCheck(kControlNoteGroup)) group = getText(kControlNoteGroupList).substr(0, 500);
      QvrCs_SelectGroup(GuiLogon().session, group.c_str());
    }
    const char colour = static_cast<char>(GuiApp().prefs.addedNoteColor);
    QvrResult r = QvrCs_AddNote(doc_, isPublic ? 1 : 0, getCheck(kControlNoteCopyable) ? 1 : 0, page_, position_.x,
                                position_.y, colour, text.c_str());
    // The wait ends before the result is looked at, so an error message does not come up during
    // it.
    GuiEndWait();
    // After a failure the dialog stays open with the text still in it, so the user can try again.
    if (failed(r)) {
      GuiReportResult(&r);
      return;
    }
    if (view_ != nullptr) {
      // A new note is put at the front of the document's list, so the first note is the one just
      // added. CTextViewCtrl::AddNewestNote relies on the same order.
      if (GuiNotesHooks().noteAdded) GuiNotesHooks().noteAdded(*view_, QvrCs_GetFirstNote(doc_));
      refreshView(view_);
    }
    endDialog(kIdOk);
  }

 protected:
  // Public is the starting choice, and the controls are then greyed by authority. The order
  // counts: the group button is first enabled when groups exist, and the authority test after it
  // may grey it again.
  bool OnInitDialog() override {
    using namespace gui_ids;
    setCheck(kControlNotePublic, true);
    const bool hasGroupChoice = item(kControlNoteGroupFrame) != nullptr;
    bool groups = false;
    if (hasGroupChoice && authority(4) != 0 && GuiLogon().session != nullptr) {
      int32_t count = 0;
      QvrResult r = QvrCs_GetGroupCount(GuiLogon().session, &count);
      if (failed(r)) {
        GuiReportResult(&r);
      } else if (count > 0) {
        // The vector is sized from the count just fetched, since QvrCs_GetGroupNames gets only the
        // array and no length.
        std::vector<QvrNamePair> names(static_cast<size_t>(count));
        QvrCs_GetGroupNames(GuiLogon().session, names.data());
        clearList(kControlNoteGroupList);
        for (const QvrNamePair& n : names)
          if (n.name != nullptr) addString(kControlNoteGroupList, n.name);
        groups = count > 0;
        setSelection(kControlNoteGroupList, 0);
      }
    }
    enable(kControlNoteGroup, groups);
    // The list stays grey until the group button is chosen; the radio handler below turns it on
    // and off.
    enable(kControlNoteGroupList, false);
    const bool nine = ClientSwitches.noAuthority != 0;
    // With the choices greyed the note stays public, as checked above.
    if (nine || authority(0) == 0) {
      for (int id : {static_cast<int>(kControlNotePublic), static_cast<int>(kControlNotePrivate),
                     static_cast<int>(kControlNoteGroup), static_cast<int>(kControlNoteGroupFrame)})
        enable(id, false);
    }
    // With noAuthority set the note is copyable and the user cannot change that. Without the
    // authority alone, the box is greyed but keeps the state it has.
    if (nine) setCheck(kControlNoteCopyable, true);
    if (nine || authority(1) == 0) enable(kControlNoteCopyable, false);
    updateOk();
    // All three buttons share one handler, which reads the group button's state instead of the
    // event, so it gives the right answer whichever button was pressed.
    for (int id : {static_cast<int>(kControlNotePublic), static_cast<int>(kControlNotePrivate),
                   static_cast<int>(kControlNoteGroup)})
      if (wxWindow* w = item(id)) w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
          enable(gui_ids::kControlNoteGroupList, getCheck(gui_ids::kControlNoteGroup));
        });
    if (wxWindow* box = item(kControlNotesPlace)) {
      // A multi-line box has no limit of its own on this platform: the text is cut here.
      // The toolkit is still inside its change while this runs: the cut waits.
      box->Bind(wxEVT_TEXT, [this, box](wxCommandEvent&) {
        auto* t = dynamic_cast<wxTextCtrl*>(box);
        if (t != nullptr && t->GetLastPosition() > kGuiNoteTextLimit) CallAfter([this] { cutToLimit(); });
        updateOk();
      });
      // Drops any selection the box has when the focus arrives, so that the first key typed does
      // not replace the whole note. The caret stays where it was and is scrolled into view.
      box->Bind(wxEVT_SET_FOCUS, [box](wxFocusEvent& e) {
        if (auto* t = dynamic_cast<wxTextCtrl*>(box)) {
          const long end = t->GetInsertionPoint();
          t->SetSelection(end, end);
          t->ShowPosition(end);
        }
        // The toolkit still has to do its own focus work, such as showing the caret.
        e.Skip();
      });
    }
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Accept(); }, kControlNoteOk);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Paste(); }, kControlNotePaste);
    GuiPositionDialog(this);
    // The user comes to type: without this the toolkit gives the focus to
    // Cancel (OK is the default button but grey), and a space closes the dialog.
    if (wxWindow* box = item(kControlNotesPlace)) box->SetFocus();
    return true;
  }
  void OnOK() override { Accept(); }

 private:
  void updateOk() { enable(gui_ids::kControlNoteOk, !getText(gui_ids::kControlNotesPlace).empty()); }
  // The box's limit cuts what does not fit.
  void cutToLimit() {
    auto* box = dynamic_cast<wxTextCtrl*>(item(gui_ids::kControlNotesPlace));
    if (box != nullptr && box->GetValue().length() > static_cast<size_t>(kGuiNoteTextLimit)) {
      box->ChangeValue(box->GetValue().Left(kGuiNoteTextLimit));
      box->SetInsertionPointEnd();
    }
    updateOk();
  }

  QvrOpenDoc* doc_;
  CQvrView* view_;
  int32_t page_;
  wxPoint position_;
};

// ---- The delete-notes dialog ----

class CDeleteNotesDlg : public ostrell::ui::Dialog {
 public:
  // With `toDelete` given, Accept works in hidden mode: it asks about one note, and returns true
  // even when the user refuses or the deletion fails.
  CDeleteNotesDlg(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, QvrNote* toDelete)
      : Dialog(gui_ids::kDialogDeleteNotes, parent), doc_(doc), view_(view), toDelete_(toDelete) {}

  // The work of OK: true when the dialog ends.
  bool Accept() {
    const bool hidden = toDelete_ != nullptr;
    auto* list = dynamic_cast<wxListBox*>(item(gui_ids::kControlNotesDeleteList));
    if (list == nullptr) return true;
    wxArrayInt rows;
    list->GetSelections(rows);
    // With nothing chosen the dialog stays open and no question is asked.
    if (rows.empty()) return false;
    if (!GuiConfirm(hidden ? gui_ids::kTextNoteDeleteOneAsk : gui_ids::kTextNotesDeleteAsk, {}, false)) return hidden;
    GuiBeginWait(false, gui_ids::kTextNoteSaving);
    bool ok = true;
    QvrResult failure{};
    for (int row : rows) {
      auto* note = static_cast<QvrNote*>(list->GetClientData(static_cast<unsigned>(row)));
      // A note already marked as deleted is passed over without counting as a failure.
      if (note == nullptr || note->deleted != 0) continue;
      QvrResult r = QvrCs_DeleteNote(note);
      // The first failure ends the loop. Notes deleted before it stay deleted, and their hook has
      // already run.
      if (failed(r)) {
        ok = false;
        failure = r;
        break;
      }
      if (GuiNotesHooks().noteDeleted) GuiNotesHooks().noteDeleted(view_, note);
    }
    GuiEndWait();
    // Repaints after a failure too, since earlier rows may have gone by then.
    refreshView(view_);
    if (!ok) GuiReportResult(&failure);
    // True only when no deletion failed; GuiDeleteNotesDialog builds its result from this.
    deleted_ = ok;
    return ok || hidden;
  }
  bool Deleted() const { return deleted_; }

 protected:
  bool OnInitDialog() override {
    auto* list = dynamic_cast<wxListBox*>(item(gui_ids::kControlNotesDeleteList));
    if (list == nullptr) return false;
    int select = -1;
    for (QvrNote* n = QvrCs_GetFirstNote(doc_); n != nullptr; n = QvrCs_GetNextNote(n)) {
      if (n->kind != 'T' || n->deleted != 0) continue;
      std::string header = GuiFormatNoteHeader(n, 1);
      // The header ends in CR LF, which a list row must not show. Without a CR, find gives npos
      // and the whole string is kept.
      header = header.substr(0, header.find('\r'));
      // The note's pointer travels with its row, so Accept gets from a selected row to its note
      // without searching. The list does not own the note.
      const int row = list->Append(wxString::FromUTF8(header), static_cast<void*>(n));
      // Accept takes its notes from the list's selection even in hidden mode, so the row of the
      // wanted note is remembered here and selected below.
      if (n == toDelete_) select = row;
    }
    if (list->GetCount() > 0) list->SetSelection(select >= 0 ? select : 0);
    wxArrayInt chosen;
    // SetSelection sends no event, so the button's first state has to be set here; later changes
    // go through the handler.
    enable(ostrell::ui::kIdOk, list->GetSelections(chosen) > 0);
    list->Bind(wxEVT_LISTBOX, [this, list](wxCommandEvent&) {
      wxArrayInt rows;
      enable(ostrell::ui::kIdOk, list->GetSelections(rows) > 0);
    });
    GuiPositionDialog(this);
    return true;
  }
  void OnOK() override {
    if (Accept()) endDialog(kIdOk);
  }

 private:
  QvrOpenDoc* doc_;
  CQvrView* view_;
  QvrNote* toDelete_;
  bool deleted_ = false;
};

// ---- The order dialog ----

class CNotesOrderDlg : public ostrell::ui::Dialog {
 public:
  // Holds the state by reference and writes to it only in OnOK, so Cancel leaves the order as it
  // was. The sorting itself is left to CNotesDlg::OnOrder.
  CNotesOrderDlg(wxWindow* parent, GuiNotesState& state) : Dialog(gui_ids::kDialogNotesOrder, parent), state_(state) {}

 protected:
  bool OnInitDialog() override {
    using namespace gui_ids;
    // Any key other than 'P' or 'U' shows as date order, and OnOK writes 'D' in the same way.
    setCheck(state_.orderKey == 'P' ? kControlOrderPage : state_.orderKey == 'U' ? kControlOrderUser : kControlOrderDate,
             true);
    setCheck(state_.ascending ? kControlOrderAscending : kControlOrderDescending, true);
    GuiPositionDialog(this);
    return true;
  }
  void OnOK() override {
    using namespace gui_ids;
    state_.orderKey = getCheck(kControlOrderPage) ? 'P' : getCheck(kControlOrderUser) ? 'U' : 'D';
    state_.ascending = getCheck(kControlOrderAscending);
    endDialog(kIdOk);
  }

 private:
  GuiNotesState& state_;
};

}  // namespace

// Does not touch addedSinceBuilt: the notes window calls this too and lays out the new note
// itself. Callers without that window count the note, as GuiAddNoteDialog does.
int GuiAddNoteDialogFor(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, int32_t page, wxPoint position) {
  CAddNoteDlg dialog(parent, doc, view, page, position);
  return dialog.doModal();
}

int GuiAddNoteDialog(CQvrView& view, wxPoint position) {
  QvrOpenDoc* doc = view.Doc();
  if (doc == nullptr) return kIdCancel;
  view.StopNotesBlinking();
  // The list must hold the document's notes first: a note added to a list
  // not fetched yet would have no icon until the next fetch.
  if (GuiNotesHooks().showNotes && !GuiNotesHooks().showNotes(view, true)) return kIdCancel;
  const int code = GuiAddNoteDialogFor(&view, doc, &view, view.GetCurrentPage(), position);
  // The kept display lines do not have this note yet. The count tells the next text window how
  // many notes at the front of the list still need lines.
  if (code == kIdOk) ++GuiNotesStateOf(doc).lines.addedSinceBuilt;
  // A clicked place serves one note; the next one from the menu starts at
  // the page's corner again.
  view.SetNotePoint(wxPoint(0, 0));
  return code;
}

int GuiDeleteNotesDialog(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, QvrNote* toDelete) {
  CDeleteNotesDlg dialog(parent, doc, view, toDelete);
  if (toDelete == nullptr) {
    const int code = dialog.doModal();
    // Leaving with OK is not enough: kIdOk is returned only if the deletion also went through.
    return code == kIdOk && dialog.Deleted() ? kIdOk : kIdCancel;
  }
  // The note under the pointer goes after the question alone: the dialog is never shown.
  if (!dialog.create()) return kIdCancel;
  // Accept reads the list that OnInitDialog fills, which is why the dialog is created although it
  // is not shown.
  dialog.Accept();
  return dialog.Deleted() ? kIdOk : kIdCancel;
}

// ---- The notes window ----

CNotesDlg::CNotesDlg(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view)
    : Dialog(gui_ids::kDialogNotes, parent), doc_(doc), view_(view) {}

// Covers a window destroyed without Close. After Close another notes window may already be open by
// the time this one is deleted, so the pointer is cleared only if it is still this window's.
CNotesDlg::~CNotesDlg() {
  if (openWindow() == this) openWindow() = nullptr;
}

// The text control comes first, since the handlers bound afterwards work on it. The other windows
// are disabled only at the end, and openWindow is set here, so the window counts as open before it
// is shown.
bool CNotesDlg::OnInitDialog() {
  using namespace gui_ids;
  GuiBeginWait(false, kTextNotesReading);
  UpdateDelete();
  enable(kControlNotesAdd, QvrCs_DocMayAddNote(doc_) != 0);
  wxWindow* place = item(kControlNotesPlace);
  if (place != nullptr) {
    // The layout's size of the place, not where the dialog happens to be now.
    const wxSize size = place->GetMinSize().IsFullySpecified() ? place->GetMinSize() : place->GetSize();
    // Kept in a member because OnOrder makes a new text control later and needs the same
    // rectangle.
    place_ = wxRect(place->GetPosition(), size);
    place->Hide();
  }
  MakeTextControl();
  GuiEndWait();
  // There is no match to continue from yet; FindFrom enables both after the first hit.
  enable(kControlNotesFindPrevious, false);
  enable(kControlNotesFindNext, false);
  // Without a print hook both buttons stay grey, and OnPrint does nothing.
  const bool printing = static_cast<bool>(GuiNotesHooks().printNotes);
  enable(kControlNotesPrintOne, printing);
  enable(kControlNotesPrintAll, printing);
  for (int id : {static_cast<int>(kControlNotesAdd), static_cast<int>(kControlNotesDelete),
                 static_cast<int>(kControlNotesOrder), static_cast<int>(kControlNotesFind),
                 static_cast<int>(kControlNotesFindPrevious), static_cast<int>(kControlNotesFindNext),
                 static_cast<int>(kControlNotesCopy), static_cast<int>(kControlNotesPrintOne),
                 static_cast<int>(kControlNotesPrintAll)})
    Bind(wxEVT_BUTTON, &CNotesDlg::onButton, this, id);
  Bind(wxEVT_MOTION, &CNotesDlg::onMouse, this);
  GuiEnableMainWindows(false);
  Enable(true);
  openWindow() = this;
  GuiPositionDialog(this);
  // Queued, so that the window is up before the question about the note appears.
  if (GuiNotesStateOf(doc_).noteToDelete != nullptr) CallAfter([this] { OnDelete(); });
  return true;
}

// Called when the window opens and again after each sort. The new control is made while the old
// one still exists, so that it can take over the old one's slot in the sizer; only then is the old
// one destroyed.
void CNotesDlg::MakeTextControl() {
  GuiNotesState& state = GuiNotesStateOf(doc_);
  wxRect rect = place_;
  if (rect.IsEmpty()) rect = wxRect(8, 8, 400, 240);
  wxWindow* place = item(gui_ids::kControlNotesPlace);
  CTextViewCtrl* old = text_;
  text_ = new CTextViewCtrl(place != nullptr ? place->GetParent() : this, wxID_ANY, rect, doc_, state.lines,
                            state.noteToShow);
  // Used once: the control made after a sort does not show and blink the same note again.
  state.noteToShow = nullptr;
  // The text window takes the place's room in the layout.
  text_->SetMinSize(text_->GetSize());
  // The first time the hidden place holds the slot in the sizer, later the previous text control
  // does.
  wxWindow* inLayout = old != nullptr ? static_cast<wxWindow*>(old) : place;
  if (inLayout != nullptr && inLayout->GetContainingSizer() != nullptr) {
    inLayout->GetContainingSizer()->Replace(inLayout, text_);
    Layout();
    Fit();
  }
  if (old != nullptr) old->Destroy();
  text_->onSelectionChange = [this] { UpdateCopy(); };
  text_->onMarginDoubleClick = [this](QvrNote* note) {
    // Set before the command is posted: the view collects the note with GuiTakeNoteToGoTo when it
    // handles that command.
    GuiNotesStateOf(doc_).noteToGoTo = note;
    if (view_ != nullptr) {
      wxCommandEvent go(wxEVT_MENU, gui_ids::kCommandGoToNote);
      wxPostEvent(view_, go);
    }
    // This runs inside the text control's own double-click handling, and Close destroys the window
    // that control belongs to, so closing waits until the handler has returned.
    CallAfter([this] { Close(); });
  };
  // A new control has no selection, so this greys Copy until one is made.
  UpdateCopy();
}

// Needs both the permission and at least one active note, so it is called again after every add
// and delete.
void CNotesDlg::UpdateDelete() {
  enable(gui_ids::kControlNotesDelete, QvrCs_DocMayDeleteNote(doc_) != 0 && QvrCs_GetActiveNoteCount(doc_) > 0);
}

void CNotesDlg::UpdateCopy() {
  enable(gui_ids::kControlNotesCopy, QvrCs_DocNotePermBit6(doc_) != 0 && text_ != nullptr && text_->HasSelection());
}

// Close sits on the standard OK id. It becomes the default button as well, so Enter closes the
// window.
void CNotesDlg::FocusClose() {
  if (auto* close = dynamic_cast<wxButton*>(item(ostrell::ui::kIdOk))) {
    close->SetDefault();
    close->SetFocus();
  }
}

void CNotesDlg::onButton(wxCommandEvent& event) {
  using namespace gui_ids;
  const int id = event.GetId();
  // The enabled state carries the permissions worked out elsewhere, such as those for add, delete
  // and copy, so it is asked again before any work starts.
  if (!isEnabled(id)) return;
  if (id == kControlNotesAdd) OnAdd();
  else if (id == kControlNotesDelete) OnDelete();
  else if (id == kControlNotesOrder) OnOrder();
  else if (id == kControlNotesFind) OnFind();
  else if (id == kControlNotesFindPrevious) OnFindAgain(false);
  else if (id == kControlNotesFindNext) OnFindAgain(true);
  else if (id == kControlNotesCopy) OnCopy();
  else if (id == kControlNotesPrintOne) OnPrint(false);
  else if (id == kControlNotesPrintAll) OnPrint(true);
}

// Motion reported to the dialog itself means that the pointer has left the text control, so the
// pop-up for an over-long line goes.
void CNotesDlg::onMouse(wxMouseEvent& event) {
  if (text_ != nullptr) text_->CloseHoverTip();
  event.Skip();
}

void CNotesDlg::OnAdd() {
  GuiNotesState& state = GuiNotesStateOf(doc_);
  const int32_t page = view_ != nullptr ? view_->GetCurrentPage() : 1;
  if (GuiAddNoteDialogFor(this, doc_, view_, page, wxPoint(0, 0)) == kIdOk) {
    GuiBeginWait(false, gui_ids::kTextNotesReading);
    // The new note's lines go in front and shift every line index, so a selection kept across this
    // would cover other text.
    text_->ClearSelection();
    text_->AddNewestNote();
    // Without a remembered match, Find Next starts again at the first note, which is now the new
    // one.
    found_.reset();
    GuiEndWait();
    UpdateDelete();
  }
  state.nextNotePosition = wxPoint(0, 0);
  // This makes Close the default button; the focus itself then moves on to the text.
  FocusClose();
  if (text_ != nullptr) text_->SetFocus();
}

void CNotesDlg::OnDelete() {
  GuiNotesState& state = GuiNotesStateOf(doc_);
  QvrNote* toDelete = state.noteToDelete;
  // Cleared before the dialog runs, so the next press of Delete shows the list instead of asking
  // about this note again.
  state.noteToDelete = nullptr;
  if (GuiDeleteNotesDialog(this, doc_, view_, toDelete) == kIdOk) {
    GuiBeginWait(false, gui_ids::kTextNotesReading);
    text_->RepaintAll();
    GuiEndWait();
  }
  UpdateDelete();
  // If the last note has gone, the Delete button is now grey and cannot keep the focus.
  if (!isEnabled(gui_ids::kControlNotesDelete)) FocusClose();
}

int GuiNotesOrderDialog(wxWindow* parent, GuiNotesState& state) {
  CNotesOrderDlg dialog(parent, state);
  return dialog.doModal();
}

void CNotesDlg::OnOrder() {
  GuiNotesState& state = GuiNotesStateOf(doc_);
  if (GuiNotesOrderDialog(this, state) != kIdOk) return;
  GuiBeginWait(false, gui_ids::kTextNotesReading);
  // Sorting comes before the layout, because the lines are made in the order of the document's
  // note list.
  QvrCs_SortNotes(doc_, state.orderKey, state.ascending ? 1 : 0);
  // Assigns into the same object, since the old text control still refers to it. With `built`
  // false again, the new control lays out every note.
  state.lines = GuiNoteLineList{};
  MakeTextControl();
  found_.reset();
  enable(gui_ids::kControlNotesFindPrevious, false);
  enable(gui_ids::kControlNotesFindNext, false);
  enable(gui_ids::kControlNotesCopy, false);
  GuiEndWait();
}

void CNotesDlg::OnFind() {
  if (GuiRunFindDialog(this, nullptr) != kIdOk) return;
  const auto& history = GuiGlobals().findHistory;
  if (history.empty()) return;
  // The newest pattern is at the back of the history. It is copied, so Find Next and Find Previous
  // keep using it whatever is searched for elsewhere.
  pattern_ = history.back();
  matchCase_ = GuiFindState().matchCase;
  FindFrom(GuiNoteFindDirection::First);
}

void CNotesDlg::OnFindAgain(bool next) { FindFrom(next ? GuiNoteFindDirection::Next : GuiNoteFindDirection::Previous); }

// A hit is remembered as the start of the next search. A first search that fails forgets the old
// match and greys both buttons; a repeated one keeps the match, so the user can still search the
// other way.
void CNotesDlg::FindFrom(GuiNoteFindDirection direction) {
  using namespace gui_ids;
  const GuiNoteFindPosition from = found_.value_or(GuiNoteFindPosition{});
  auto hit = GuiFindInNotes(doc_, pattern_, matchCase_, direction, from);
  if (hit) {
    found_ = hit;
    // SelectRange includes its last byte: a pattern of 4 bytes found at 10 selects 10 to 13.
    text_->SelectRange(hit->part, hit->position, hit->position + pattern_.size() - 1, hit->note);
    // Both are enabled without checking for further matches; a search that then finds nothing
    // greys its own button.
    enable(kControlNotesFindPrevious, true);
    enable(kControlNotesFindNext, true);
    return;
  }
  const GuiMsgArg text = GuiArgText(pattern_.c_str());
  if (direction == GuiNoteFindDirection::First) {
    text_->ClearSelection();
    found_.reset();
    GuiShowMessage(kTextNotesNoMatch, {text});
    enable(kControlNotesFindPrevious, false);
    enable(kControlNotesFindNext, false);
    return;
  }
  const bool next = direction == GuiNoteFindDirection::Next;
  GuiShowMessage(next ? kTextNotesNoMatchAfter : kTextNotesNoMatchBefore, {text});
  enable(next ? kControlNotesFindNext : kControlNotesFindPrevious, false);
  // The button just greyed may have had the focus. The other one takes it and becomes the default,
  // so Enter searches back the other way.
  if (auto* other = dynamic_cast<wxButton*>(item(next ? kControlNotesFindPrevious : kControlNotesFindNext))) {
    other->SetDefault();
    other->SetFocus();
  }
}

void CNotesDlg::OnCopy() {
  GuiBeginWait(false, gui_ids::kTextNoteCopying);
  text_->CopySelection();
  GuiEndWait();
}

void CNotesDlg::OnPrint(bool all) {
  auto& print = GuiNotesHooks().printNotes;
  if (!print) return;
  size_t first = 0;
  std::optional<size_t> end;
  // `first` and `end` are indexes into the display lines, and an empty `end` means up to the last
  // line. For one note the text window takes the note at its caret.
  text_->GetPrintRange(all, first, end);
  print(this, doc_, GuiNotesStateOf(doc_).lines, first, end, text_->RightToLeft());
  // The print dialog enabled the other windows when it ended.
  if (!all) {
    GuiEnableMainWindows(false);
    Enable(true);
  }
}

// The main windows are enabled before this one hides: on Windows, hiding an active window whose
// owner is still disabled can bring another program to the front.
void CNotesDlg::Close(bool focusBack) {
  GuiEnableMainWindows(true);
  // Cleared here and not left to the destructor, because deleting a top-level window is put off;
  // callers must see at once that no notes window is open.
  if (openWindow() == this) openWindow() = nullptr;
  Hide();
  // A modeless window that goes leaves the keys nowhere unless told.
  wxWindow* back = view_ != nullptr ? static_cast<wxWindow*>(view_) : GetParent();
  // The closing hook passes false, since the view that would get the focus is itself going away.
  if (focusBack && back != nullptr) {
    if (wxWindow* top = wxGetTopLevelParent(back)) top->Raise();
    back->SetFocus();
  }
  Destroy();
}

// Returns null when no window was opened. A window already open is returned as it is, whatever its
// document, and `toShow` and `toDelete` are then ignored.
CNotesDlg* GuiOpenNotesWindowFor(wxWindow* parent, QvrOpenDoc* doc, CQvrView* view, QvrNote* toShow,
                                 QvrNote* toDelete) {
  if (doc == nullptr) return nullptr;
  if (CNotesDlg* open = openWindow()) return open;
  bool anyText = false;
  for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr && !anyText; n = QvrCs_GetNextNote(n))
    anyText = n->kind == 'T';
  if (!anyText) {
    // With no text note to show, a user who may add one gets the add-note command instead of an
    // empty window. It is posted, so it runs after this call has returned null.
    if (QvrCs_DocMayAddNote(doc) != 0) {
      if (wxWindow* main = GuiGlobals().mainFrame) {
        wxCommandEvent add(wxEVT_MENU, gui_ids::kCommandAddNote);
        wxPostEvent(main, add);
      }
    } else {
      GuiShowMessage(gui_ids::kTextNotesNone);
    }
    return nullptr;
  }
  GuiNotesState& state = GuiNotesStateOf(doc);
  // Both are set before create, because OnInitDialog reads them while the window is being built.
  state.noteToShow = toShow;
  state.noteToDelete = toDelete;
  auto* window = new CNotesDlg(parent, doc, view);
  if (!window->create()) {
    // Once open, the window destroys itself in Close; one that could not be created has to be
    // destroyed here.
    window->Destroy();
    return nullptr;
  }
  window->Show();
  // The keys come to the window at once, as to a dialog.
  window->Raise();
  return window;
}

CNotesDlg* GuiOpenNotesWindow(CQvrView& view, QvrNote* toShow, QvrNote* toDelete) {
  view.StopNotesBlinking();
  if (view.Doc() != nullptr && QvrCs_DocMayViewNotes(view.Doc()) != 0 && GuiNotesHooks().showNotes &&
      !GuiNotesHooks().showNotes(view, false))
    return nullptr;
  wxWindow* parent = GuiGlobals().mainFrame != nullptr ? static_cast<wxWindow*>(GuiGlobals().mainFrame) : &view;
  return GuiOpenNotesWindowFor(parent, view.Doc(), &view, toShow, toDelete);
}

// Copies the note's text alone, without the two header lines that a selection in the notes window
// can include.
void GuiCopyNoteText(const QvrNote* note) {
  if (note == nullptr || note->text == nullptr) return;
  ostrell::ui::clipboard().setText(note->text);
}

// The seven menu commands are consecutive and index the letters: 33212 gives index 2, 'R'. The
// range test keeps the index inside the array, so a new colour needs both a letter and a higher
// upper bound. The change is made in the note object and repainted, with no QvrCs call here.
void GuiSetNoteColour(CQvrView& view, QvrNote* note, int command) {
  static constexpr char kLetters[] = {'B', 'W', 'R', 'L', 'G', 'Y', '0'};
  if (note == nullptr || command < 33210 || command > 33216) return;
  const char letter = kLetters[command - 33210];
  if (note->colour == letter) return;
  note->colour = letter;
  view.Refresh(false);
}

// Clears the note as it hands it over, so a later go-to does not jump to the same note again.
QvrNote* GuiTakeNoteToGoTo(CQvrView& view) {
  if (view.Doc() == nullptr) return nullptr;
  GuiNotesState& state = GuiNotesStateOf(view.Doc());
  QvrNote* note = state.noteToGoTo;
  state.noteToGoTo = nullptr;
  return note;
}

// Takes the place of the three note hooks but chains the closing hook. Each further call would
// wrap the closing hook once more and run its steps again.
void GuiInstallNoteHooks() {
  GuiViewHooks& hooks = GuiViewHooksTable();
  hooks.noteColour = [](QvrNote* note) { return note != nullptr ? note->colour : 'Y'; };
  hooks.mayUpdateNotes = [](CQvrView& view) { return view.Doc() != nullptr && QvrCs_DocMayUpdateNote(view.Doc()) != 0; };
  hooks.mayDeleteNotes = [](CQvrView& view) { return view.Doc() != nullptr && QvrCs_DocMayDeleteNote(view.Doc()) != 0; };
  // The notes' lines and choices go with the document; whatever else the view
  // does when it closes still runs.
  auto previous = hooks.closing;
  // The earlier hook is captured by value, because the local copy ends with this function.
  hooks.closing = [previous](CQvrView& view) {
    if (previous) previous(view);
    // The window closes before the state is dropped, since it works on that state. Only a window
    // of this view's document is closed.
    if (CNotesDlg* open = openWindow(); open != nullptr && open->Doc() == view.Doc()) open->Close(false);
    if (view.Doc() != nullptr) GuiForgetNotesState(view.Doc());
  };
}

// The view's go-to takes the note this window picked.
[[maybe_unused]] const bool kViewHostGoTo = [] {
  // Runs during static initialisation, so it must not depend on anything the program sets up
  // later.
  GuiViewHostTable().takeNoteToGoTo = &GuiTakeNoteToGoTo;
  return true;
}();
