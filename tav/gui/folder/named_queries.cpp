// The named-query dialogs of a folder window: save (125), open (126),
// delete (124) and the read-only criteria of one query (127).
#include "tav/gui/folder/named_queries.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/dialog.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/criteria_dialogs.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/folder/utf8_text.h"
#include "tav/gui/folder/dialog_common.h"

namespace {

namespace ids = gui_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

// The most of the name box that is read before it is checked.
constexpr size_t kNameReadBytes = 130;
// Below this many characters a list value fits the row's own value buffer.
constexpr size_t kLargeValueFrom = kGuiValueLimit + 1;

size_t characters(const std::string& text) { return wxString::FromUTF8(text).length(); }

// At most `limit` bytes of a UTF-8 text, never ending inside a character.
std::string cutBytes(const std::string& text, size_t limit) {
  // When the first byte left out is a continuation byte (10xxxxxx), the cut falls inside a
  // character, and the end moves back to that character's lead byte. "aé" is 3 bytes; with a limit
  // of 2 the next byte is the second half of "é", so only "a" is kept.
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Any severity other than these two counts as a failure, and the dialogs then stay open.
bool succeeded(const QvrResult& result) {
  return result.severity == QVR_SEV_OK || result.severity == QVR_SEV_NOTICE;
}

// The value need not be terminated: reading stops at length or at an earlier zero byte. A null
// pointer or a length of zero or less gives an empty text.
std::string valueOf(const char* value, int32_t length) {
  if (value == nullptr || length <= 0) return {};
  return std::string(value, strnlen(value, static_cast<size_t>(length)));
}

wxListBox* listBox(const ostrell::ui::Dialog& dialog) {
  return dynamic_cast<wxListBox*>(dialog.item(ids::kControlQueryList));
}

// The entries go in by the order of the vector, because the handlers use a list index directly as
// an index into that same vector. Whoever refills one must refill the other.
void fillList(ostrell::ui::Dialog& dialog, const std::vector<QvrQueryName>& names) {
  dialog.clearList(ids::kControlQueryList);
  for (const QvrQueryName& q : names) dialog.addString(ids::kControlQueryList, GuiQueryEntryText(q.name, q.isPublic != 0));
}

// ---- Save (125) ----

class CSaveQueryDlg : public ostrell::ui::Dialog {
 public:
  CSaveQueryDlg(wxWindow* parent, CFolderDlg& window)
      : Dialog(ids::kDialogSaveQuery, parent), window_(window), folder_(window.Folder()) {}

 protected:
  bool OnInitDialog() override {
    mayPublic_ = QvrCs_FolderMayEditPublicQueries(folder_) != 0;
    mayPrivate_ = QvrCs_FolderMayEditPrivateQueries(folder_) != 0;
    every_ = GuiListQueries(folder_, false);
    changeable_ = GuiListQueries(folder_, true);
    fillList(*this, changeable_);
    if (changeable_.empty()) enable(ids::kControlReplaceQuery, false);
    else setSelection(ids::kControlQueryList, 0);
    // With the right to just one kind, the box shows that kind and is locked: checked for public
    // only, clear for private only. If both rights are equal it starts clear and can be changed.
    if (mayPublic_ != mayPrivate_) {
      setCheck(ids::kControlPublicQuery, mayPublic_);
      enable(ids::kControlPublicQuery, false);
    } else {
      setCheck(ids::kControlPublicQuery, false);
    }
    setTextLimit(ids::kControlQueryName, static_cast<int>(kGuiQueryNameLimit));
    setRadio(ids::kControlNewQuery, ids::kControlReplaceQuery, ids::kControlNewQuery);
    ShowNewName(true);
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ShowNewName(true); }, ids::kControlNewQuery);
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ShowNewName(false); }, ids::kControlReplaceQuery);
    // The list is visible only in replace mode, so a double click saves over the clicked query.
    Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); }, ids::kControlQueryList);
    GuiPositionDialog(this);
    return true;
  }

  // Settles the name and kind first, then gathers the criteria and saves. Each refusal returns
  // without endDialog, so the user can correct the input and try again.
  void OnOK() override {
    QvrQueryCriteria criteria{};
    std::string name;
    bool isPublic = false;
    if (getRadio(ids::kControlNewQuery, ids::kControlReplaceQuery) != ids::kControlReplaceQuery) {
      // The blank test below sees only this much of the box. A name made of blanks alone is
      // refused, while blanks around other characters are kept.
      name = cutBytes(getText(ids::kControlQueryName), kNameReadBytes);
      if (name.find_first_not_of(' ') == std::string::npos) {
        GuiShowMessage(ids::kTextQueryNameBlank);
        focus(ids::kControlQueryName);
        return;
      }
      // What the query block can hold is what the server will know it by.
      name = cutBytes(cutCharacters(name, kGuiQueryNameLimit), kGuiQueryNameLimit);
      isPublic = getCheck(ids::kControlPublicQuery);
      // Looks through every_ and not changeable_, so a clash with a query the user may not change
      // is noticed too. It uses the shortened name, as two long names may become equal only after
      // the cut.
      for (const QvrQueryName& q : every_) {
        // Public and private names are apart: a private "Open" does not clash with a public
        // "Open". Names are compared by the collation of the current locale, not byte by byte.
        if ((q.isPublic != 0) != isPublic || q.name == nullptr || std::strcoll(q.name, name.c_str()) != 0) continue;
        if (!GuiConfirm(ids::kTextReplaceQuery, {GuiArgText(name.c_str())}, true)) {
          focus(ids::kControlQueryName);
          return;
        }
      }
    } else {
      const int at = getSelection(ids::kControlQueryList);
      // No selection gives a negative index, as when the list is empty.
      if (at < 0 || static_cast<size_t>(at) >= changeable_.size()) {
        wxBell();
        focus(ids::kControlQueryList);
        return;
      }
      // The name can be copied without a null test because GuiListQueries drops entries without
      // one.
      name = changeable_[static_cast<size_t>(at)].name;
      isPublic = changeable_[static_cast<size_t>(at)].isPublic != 0;
    }
    std::snprintf(criteria.name, sizeof criteria.name, "%s", name.c_str());
    criteria.isPublic = isPublic ? 1 : 0;
    // The block receives pointers into the rows' buffers, not copies. Nothing may change those
    // buffers until QvrCs_SaveNamedQuery below has returned.
    GuiTakeQueryCriteria(window_, criteria);

    GuiBeginWait(false, ids::kTextOpeningFolder);
    const QvrResult result = QvrCs_SaveNamedQuery(GuiLogon().session, folder_, &criteria);
    // The wait ends before the result is looked at, so it is closed on both outcomes and a failure
    // message does not appear during it.
    GuiEndWait();
    if (!succeeded(result)) {
      GuiReportResult(&result);
      return;
    }
    endDialog(kIdOk);
  }

 private:
  // The public box goes with the new name: when a query is replaced, its kind comes from the
  // selected entry and not from the box.
  void ShowNewName(bool newName) {
    for (int id : {int{ids::kControlQueryNameLabel}, int{ids::kControlQueryName}, int{ids::kControlPublicQuery}})
      show(id, newName);
    for (int id : {int{ids::kControlQueryListLabel}, int{ids::kControlQueryList}}) show(id, !newName);
    // The dialog takes the size of what it shows: the list is much taller
    // than the name.
    Fit();
    focus(newName ? ids::kControlQueryName : ids::kControlQueryList);
  }

  void focus(int id) {
    // A hidden control is passed over, so the focus never lands where the user can't see it.
    if (wxWindow* w = item(id); w != nullptr && w->IsShown()) w->SetFocus();
  }

  CFolderDlg& window_;
  QvrFolder* folder_;
  bool mayPublic_ = false, mayPrivate_ = false;
  // every_ serves the search for equal names; changeable_ stands behind the list, index for index.
  std::vector<QvrQueryName> every_, changeable_;
};

// ---- Open (126) ----

class COpenQueryDlg : public ostrell::ui::Dialog {
 public:
  COpenQueryDlg(wxWindow* parent, CFolderDlg& window)
      : Dialog(ids::kDialogOpenQuery, parent), window_(window), folder_(window.Folder()) {}

 protected:
  bool OnInitDialog() override {
    // All queries are offered, also those the user may not edit, since opening one does not change
    // it.
    names_ = GuiListQueries(folder_, false);
    fillList(*this, names_);
    if (!names_.empty()) setSelection(ids::kControlQueryList, 0);
    Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); }, ids::kControlQueryList);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnShowCriteria(); }, ids::kControlShowCriteria);
    GuiPositionDialog(this);
    return true;
  }

  void OnOK() override {
    QvrQueryCriteria criteria{};
    // A missing selection and a failed load are treated alike: a beep, the dialog stays open and
    // the window's rows are untouched.
    if (!load(criteria)) {
      wxBell();
      return;
    }
    GuiApplyQueryCriteria(window_, criteria);
    endDialog(kIdOk);
  }

 private:
  // Shared by OK and the criteria button. It answers false without a valid selection or when the
  // library answers 0; the caller passes in a zeroed block.
  bool load(QvrQueryCriteria& criteria) {
    const int at = getSelection(ids::kControlQueryList);
    if (at < 0 || static_cast<size_t>(at) >= names_.size()) return false;
    return QvrCs_LoadNamedQuery(folder_, &names_[static_cast<size_t>(at)], &criteria) != 0;
  }

  // Runs over this dialog, which stays open behind it, so the user can look at several queries
  // before choosing one. When nothing can be loaded, nothing happens.
  void OnShowCriteria() {
    QvrQueryCriteria criteria{};
    if (load(criteria)) GuiRunQueryCriteriaDialog(this, window_, criteria);
  }

  CFolderDlg& window_;
  QvrFolder* folder_;
  std::vector<QvrQueryName> names_;
};

// ---- Delete (124) ----

class CDeleteQueriesDlg : public ostrell::ui::Dialog {
 public:
  CDeleteQueriesDlg(wxWindow* parent, CFolderDlg& window)
      : Dialog(ids::kDialogDeleteQueries, parent), folder_(window.Folder()) {}

 protected:
  bool OnInitDialog() override {
    // Only queries the user has the right to change are listed, so the others can't be picked for
    // deletion.
    names_ = GuiListQueries(folder_, true);
    fillList(*this, names_);
    GuiPositionDialog(this);
    return true;
  }

  void OnOK() override {
    wxListBox* list = listBox(*this);
    wxArrayInt selected;
    if (list != nullptr) list->GetSelections(selected);
    if (selected.empty()) {
      wxBell();
      if (list != nullptr) list->SetFocus();
      return;
    }
    GuiBeginWait(true, ids::kTextOpeningFolder);
    QvrResult result{};
    bool failed = false;
    // names_ is not changed inside the loop, so the selected indexes stay valid through all
    // deletions. The first failure ends it: with 0, 2 and 5 selected and a failure at 2, query 0
    // is gone and 5 is still there.
    for (int at : selected) {
      if (at < 0 || static_cast<size_t>(at) >= names_.size()) continue;
      result = QvrCs_DeleteNamedQuery(GuiLogon().session, folder_, &names_[static_cast<size_t>(at)]);
      if (!succeeded(result)) {
        failed = true;
        break;
      }
    }
    GuiEndWait();
    if (failed) {
      // The queries deleted before the failure are gone: the list says so.
      names_ = GuiListQueries(folder_, true);
      fillList(*this, names_);
      // The result is still that of the failed deletion, because the loop stopped right after it.
      GuiReportResult(&result);
      return;
    }
    endDialog(kIdOk);
  }

 private:
  QvrFolder* folder_;
  std::vector<QvrQueryName> names_;
};

// ---- Criteria (127) ----

// The columns of the folder window's rows, in its client coordinates.
struct RowColumns {
  // These values stand when the window has no rows. They are chained: the value column starts at
  // 70 + 80 + 4 = 154, the "and" at 154 + 110 + 4 = 268 and the second value at 268 + 24 + 4 =
  // 296.
  int labelX = 6, labelWidth = 60;
  int operatorX = 70, operatorWidth = 80;
  int valueX = 154, valueWidth = 240, halfWidth = 110;
  int andX = 268, andWidth = 24, secondX = 296;
  int top = 6, rowHeight = 24, spacing = 27, textHeight = 16;
};

// Measures the live controls, so that the read-only rows line up as those of the window do.
// Heights are kept at 1 or more.
RowColumns columnsOf(CFolderDlg& window) {
  RowColumns c;
  const auto& rows = window.Rows();
  if (rows.empty()) return c;
  c.rowHeight = std::max(1, window.RowHeight());
  c.textHeight = std::max(1, window.TextHeight());
  const GuiCriteriaRow& first = *rows.front();
  c.labelX = first.label->GetPosition().x;
  c.labelWidth = first.label->GetSize().x;
  c.operatorX = first.operatorButton->GetPosition().x;
  c.operatorWidth = first.operatorButton->GetSize().x;
  // The position of a control moves as the window scrolls; adding the offset gives its place in
  // the unscrolled window. A button at -48 with an offset of 54 belongs at 6.
  c.top = first.operatorButton->GetPosition().y + window.ScrollOffset();
  // The distance between the first two rows is taken as that of all rows; a single row has no
  // neighbour to measure.
  c.spacing = rows.size() > 1 ? rows[1]->operatorButton->GetPosition().y - first.operatorButton->GetPosition().y
                              : c.rowHeight + 3;
  // A distance smaller than the row height would make the rows overlap.
  if (c.spacing < c.rowHeight) c.spacing = c.rowHeight + 3;
  // The value column: as far right as any row's value controls reach.
  c.valueX = c.operatorX + c.operatorWidth + 4;
  // Starts from the default width, so the column never gets narrower than 240. GetRight is the
  // last pixel inside a rectangle, hence the + 1 below: a control at 154 with width 300 ends at
  // 454.
  int right = c.valueX + c.valueWidth;
  bool sawRange = false;
  for (const auto& row : rows) {
    for (wxWindow* w : {row->first, row->second, row->list, static_cast<wxWindow*>(row->valueListButton)})
      if (w != nullptr) right = std::max(right, w->GetRect().GetRight() + 1);
    // The first row with a range that is not fixed sets the positions for both halves; later ones
    // only help to widen the column.
    if (!sawRange && row->hasRange() && !row->fixed && row->first != nullptr && row->second != nullptr &&
        row->andLabel != nullptr) {
      sawRange = true;
      c.halfWidth = row->first->GetSize().x;
      c.andX = row->andLabel->GetPosition().x;
      c.andWidth = row->andLabel->GetSize().x;
      c.secondX = row->second->GetPosition().x;
    }
  }
  c.valueWidth = right - c.valueX;
  if (!sawRange) {
    // No range to measure, so the column is split around the "and" with 4 pixels on each side. A
    // width of 240 with 24 for the "and" gives halves of 104; from 154 the "and" is at 262 and the
    // second value at 290, ending at 394.
    c.halfWidth = std::max(10, (c.valueWidth - c.andWidth - 8) / 2);
    c.andX = c.valueX + c.halfWidth + 4;
    c.secondX = c.andX + c.andWidth + 4;
  }
  return c;
}

class CQueryCriteriaDlg : public ostrell::ui::Dialog {
 public:
  CQueryCriteriaDlg(wxWindow* parent, CFolderDlg& window, const QvrQueryCriteria& criteria)
      : Dialog(ids::kDialogQueryCriteria, parent), window_(window), criteria_(criteria) {}

 protected:
  // Builds one row of controls for each query field and only records where each goes. The
  // rectangles are applied at the end, since mirroring needs the final client width and that
  // depends on the buttons too.
  bool OnInitDialog() override {
    QvrFolder* folder = window_.Folder();
    if (folder == nullptr) return false;
    const std::string entry = GuiQueryEntryText(criteria_.name, criteria_.isPublic != 0);
    const GuiMsgArg insert = GuiArgText(entry.c_str());
    SetTitle(fromUtf8(GuiFormatMessageText(GetTitle().utf8_string(), 0, &insert, 1)));
    // The measured columns and heights belong to the window's font, so the texts must use the same
    // one to fit.
    SetFont(window_.GetFont());
    const bool rightToLeft = GetLayoutDirection() == wxLayout_RightToLeft;
    const RowColumns c = columnsOf(window_);
    const wxString andText = fromUtf8(GuiGetText(ids::kTextAnd));

    // The toolkit answers -1 for a metric the platform does not have.
    int frame = wxSystemSettings::GetMetric(wxSYS_FRAMESIZE_X, this);
    if (frame <= 0) frame = 4;
    const int width = c.valueX + c.valueWidth + 3 * frame;
    std::vector<std::pair<wxWindow*, wxRect>> placed;
    auto place = [&](wxWindow* w, wxRect r) { placed.emplace_back(w, r); };
    // A fixed field is plain text; other values get a read-only edit, so that a long one can be
    // scrolled and copied. The caret at 0 shows its beginning.
    auto valueControl = [&](bool fixed, const std::string& text) -> wxWindow* {
      if (fixed) return new wxStaticText(this, wxID_ANY, fromUtf8(text), wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
      auto* edit = new wxTextCtrl(this, wxID_ANY, fromUtf8(text), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
      edit->SetInsertionPoint(0);
      return edit;
    };

    int y = c.top;
    // Rows follow queryOrder, while the criteria are stored by field number. With queryOrder {4,
    // 1}, field 4 is shown first and read from fields[4].
    for (int k = 0; k < folder->queryCount && k < QVR_MAX_CRITERIA; ++k) {
      const int field = folder->queryOrder[k];
      // An invalid field is skipped before y moves on, so it leaves no gap between the rows.
      if (field < 0 || field >= folder->fieldCount || field >= QVR_MAX_CRITERIA) continue;
      const QvrQueryCriterion& q = criteria_.fields[field];
      const QvrCriterion& criterion = folder->criteria[field];
      const bool fixed = criterion.fieldFlag != 0;
      const auto op = static_cast<uint32_t>(q.op);
      const bool list = op == QVR_OP_IN || op == QVR_OP_NOT_IN;
      const bool range = op == QVR_OP_BETWEEN || op == QVR_OP_NOT_BETWEEN;
      // Lists and segments use the whole value column. Other values keep the half width even
      // without a range, so the first values line up.
      const bool wide = list || criterion.kind == QVR_CRIT_SEGMENT;
      // Centres the text beside the taller controls: a row of 24 and a text of 16 put it 4 pixels
      // lower.
      const int textY = y + (c.rowHeight - c.textHeight) / 2;
      const int valueY = fixed ? textY : y;
      const int valueH = fixed ? c.textHeight : c.rowHeight;

      const char* name = QvrCs_GetFieldName(folder, field);
      place(new wxStaticText(this, wxID_ANY, fromUtf8(name != nullptr ? name : ""), wxDefaultPosition, wxDefaultSize,
                             wxALIGN_RIGHT | wxST_NO_AUTORESIZE),
            wxRect(c.labelX, textY, c.labelWidth, c.textHeight));
      // No handler is bound to this button: it only shows the operator.
      place(new wxButton(this, wxID_ANY, fromUtf8(GuiGetOperatorText(op))),
            wxRect(c.operatorX, y, c.operatorWidth, c.rowHeight));
      place(valueControl(fixed, valueOf(q.value1, q.length1)),
            wxRect(c.valueX, valueY, wide ? c.valueWidth : c.halfWidth, valueH));
      if (range) {
        place(new wxStaticText(this, wxID_ANY, andText), wxRect(c.andX, textY, c.andWidth, c.textHeight));
        place(valueControl(fixed, valueOf(q.value2, q.length2)), wxRect(c.secondX, valueY, c.halfWidth, valueH));
      }
      y += c.spacing;
    }

    // OK and Help side by side, centred below the last row.
    wxWindow* ok = item(kIdOk);
    wxWindow* help = FindWindow(kControlHelp);
    wxSize button(0, 0);
    // IncTo keeps the larger width and the larger height, so both buttons get one size: 75 x 26
    // and 80 x 24 give 80 x 26.
    for (wxWindow* b : {ok, help})
      if (b != nullptr) button.IncTo(b->GetBestSize());
    const int gap = 8;
    const int buttonsWidth = 2 * button.x + gap;
    const int buttonY = y + gap;
    // Narrow columns must not cut off the buttons, so the wider of the two decides.
    const int clientWidth = std::max(width, buttonsWidth + 2 * frame);
    const int left = (clientWidth - buttonsWidth) / 2;
    if (ok != nullptr) place(ok, wxRect(left, buttonY, button.x, button.y));
    if (help != nullptr) place(help, wxRect(left + button.x + gap, buttonY, button.x, button.y));
    for (auto& [w, r] : placed) {
      // Done by hand only if the toolkit does not mirror, or the rows would be flipped twice. In a
      // width of 400, a label at 6 with width 60 moves to 400 - 6 - 60 = 334.
      if (rightToLeft && !kToolkitMirrors) r.x = clientWidth - r.x - r.width;
      w->SetFont(GetFont());
      w->SetSize(r);
    }
    SetClientSize(clientWidth, buttonY + button.y + gap + frame);
    if (help != nullptr)
      Bind(wxEVT_BUTTON, [](wxCommandEvent&) { GuiHelpContext(kDialogHelpBase + ids::kDialogQueryCriteria); },
           kControlHelp);
    if (ok != nullptr) ok->SetFocus();
    GuiPositionDialog(this);
    return true;
  }

 private:
  CFolderDlg& window_;
  // Held by reference: the caller's block must live until doModal returns, as the local one in
  // OnShowCriteria does.
  const QvrQueryCriteria& criteria_;
};

// The folder window itself may be a child, so the dialog belongs to the top-level window around
// it, or to the main frame if there is none.
wxWindow* dialogParent(CFolderDlg& window) {
  wxWindow* top = wxGetTopLevelParent(&window);
  return top != nullptr ? top : GuiMainFrame();
}

}  // namespace

std::string GuiQueryEntryText(const char* name, bool isPublic) {
  return GuiFormatText(isPublic ? ids::kTextPublicQuery : ids::kTextPrivateQuery, {GuiArgText(name != nullptr ? name : "")});
}

// The result copies the entries but not the texts their name pointers refer to. A null folder or a
// count of zero or less gives an empty vector.
std::vector<QvrQueryName> GuiListQueries(QvrFolder* folder, bool changeableOnly) {
  std::vector<QvrQueryName> names;
  if (folder == nullptr) return names;
  const int32_t count = QvrCs_GetNamedQueryCount(folder);
  if (count <= 0) return names;
  // The library writes straight into the vector, so it must have its full size before the call.
  names.resize(static_cast<size_t>(count));
  QvrCs_ListNamedQueries(folder, names.data());
  if (changeableOnly) {
    const bool mayPublic = QvrCs_FolderMayEditPublicQueries(folder) != 0;
    const bool mayPrivate = QvrCs_FolderMayEditPrivateQueries(folder) != 0;
    // Each query is judged by the right for its own kind: with the public right alone, the private
    // ones are dropped.
    std::erase_if(names, [&](const QvrQueryName& q) { return q.isPublic != 0 ? !mayPublic : !mayPrivate; });
  }
  std::erase_if(names, [](const QvrQueryName& q) { return q.name == nullptr; });
  return names;
}

// Reads the controls into the rows' buffers and points the block at them. Fields without a row are
// not written, so the caller must hand in a zeroed block.
void GuiTakeQueryCriteria(CFolderDlg& window, QvrQueryCriteria& criteria) {
  QvrFolder* folder = window.Folder();
  if (folder == nullptr) return;
  // Stores the address of the text, so only a buffer that lives in the row may be passed, never a
  // local string.
  auto set = [](const std::string& text, const char*& value, int32_t& length) {
    value = text.c_str();
    length = static_cast<int32_t>(text.size());
  };
  for (int k = 0; k < folder->queryCount && k < QVR_MAX_CRITERIA; ++k) {
    const int field = folder->queryOrder[k];
    if (field < 0 || field >= QVR_MAX_CRITERIA) continue;
    GuiCriteriaRow* row = window.RowOfField(field);
    if (row == nullptr) continue;
    QvrQueryCriterion& c = criteria.fields[field];
    // Values start as empty texts and not as null, so a second value that is not used still points
    // at a valid string.
    c = {static_cast<int32_t>(row->op), "", "", 0, 0};
    if (row->listOperator() && row->list != nullptr) {
      const std::string text = CFolderDlg::ValueText(row->list);
      // A text of exactly kGuiValueLimit characters still goes to firstBuffer; one more sends it
      // to listBuffer. That is why only the long branch has to cut.
      if (characters(text) >= kLargeValueFrom) {
        if (!row->listBuffer) row->listBuffer = std::make_unique<std::string>();
        *row->listBuffer = cutCharacters(text, kGuiListValueLimit);
        set(*row->listBuffer, c.value1, c.length1);
      } else {
        row->firstBuffer = text;
        set(row->firstBuffer, c.value1, c.length1);
      }
      continue;
    }
    row->firstBuffer = cutCharacters(CFolderDlg::ValueText(row->first), kGuiValueLimit);
    set(row->firstBuffer, c.value1, c.length1);
    // With any other operator the second control may still hold an old text, which must not be
    // saved.
    if (row->rangeOperator() && row->second != nullptr) {
      row->secondBuffer = cutCharacters(CFolderDlg::ValueText(row->second), kGuiValueLimit);
      set(row->secondBuffer, c.value2, c.length2);
    }
  }
}

// The way back from GuiTakeQueryCriteria: goes through the window's rows and puts operator and
// values into the buffers and controls. Values are cut to the same limits as when saving.
void GuiApplyQueryCriteria(CFolderDlg& window, const QvrQueryCriteria& criteria) {
  QvrFolder* folder = window.Folder();
  if (folder == nullptr) return;
  for (const auto& rowPtr : window.Rows()) {
    GuiCriteriaRow& row = *rowPtr;
    if (row.field < 0 || row.field >= QVR_MAX_CRITERIA) continue;
    const QvrQueryCriterion& c = criteria.fields[row.field];
    // The row takes the loaded operator first, before it is asked below whether it needs a list or
    // a range.
    row.op = static_cast<uint32_t>(c.op);
    if (row.operatorButton != nullptr) row.operatorButton->SetLabel(fromUtf8(GuiGetOperatorText(row.op)));
    const std::string value = valueOf(c.value1, c.length1);
    if (row.listOperator() && characters(value) >= kLargeValueFrom) {
      if (!row.listBuffer) row.listBuffer = std::make_unique<std::string>();
      *row.listBuffer = cutCharacters(value, kGuiListValueLimit);
      CFolderDlg::SetValueText(row.list != nullptr ? row.list : row.first, *row.listBuffer);
    } else {
      // A long text from an earlier query must not stay behind; the buffer is made again when a
      // long value needs it.
      row.listBuffer.reset();
      row.firstBuffer = cutCharacters(value, kGuiValueLimit);
      if (row.listOperator() && row.list != nullptr) {
        CFolderDlg::SetValueText(row.list, row.firstBuffer);
      } else if (row.choice != nullptr) {
        // Only an entry of the list can be chosen; the empty entry stands for no value.
        const int at = row.firstBuffer.empty() ? wxNOT_FOUND : row.choice->FindString(fromUtf8(row.firstBuffer), true);
        // An entry found by its text but without client data can't be chosen either: the selection
        // is then cleared.
        row.choice->SetSelection(at != wxNOT_FOUND && row.choice->GetClientData(static_cast<unsigned>(at)) != nullptr
                                     ? at
                                     : wxNOT_FOUND);
      } else {
        CFolderDlg::SetValueText(row.first, row.firstBuffer);
      }
      if (row.kind() == QVR_CRIT_SEGMENT && row.criterion != nullptr) {
        // Cleared first, so a value that matches no segment leaves none chosen instead of the
        // previous one.
        row.segment = nullptr;
        const QvrCriterion& criterion = *row.criterion;
        // The query holds the segment only as text, so each segment's date is formatted and
        // compared with it; the first match wins. Without a session no date can be formatted and
        // the segment stays null.
        for (int k = 0; k < criterion.segmentCount && criterion.segments != nullptr && GuiLogon().session != nullptr; ++k) {
          const char* date = QvrCs_FormatSegmentDate(GuiLogon().session, &criterion.segments[k]);
          if (date != nullptr && row.firstBuffer == date) {
            row.segment = &criterion.segments[k];
            break;
          }
        }
      }
    }
    // Only the control gets the second value; GuiTakeQueryCriteria reads it from there into
    // secondBuffer when saving.
    if (row.rangeOperator() && row.second != nullptr)
      CFolderDlg::SetValueText(row.second, cutCharacters(valueOf(c.value2, c.length2), kGuiValueLimit));
    // Comes last in each row, when its operator and values are in place.
    window.ShowOperatorControls(row);
  }
}

int GuiRunSaveQueryDialog(CFolderDlg& window) {
  // Answers as if cancelled, before a dialog is built that would call the library with a null
  // folder.
  if (window.Folder() == nullptr) return kIdCancel;
  CSaveQueryDlg dialog(dialogParent(window), window);
  return dialog.doModal();
}

int GuiRunOpenQueryDialog(CFolderDlg& window) {
  if (window.Folder() == nullptr) return kIdCancel;
  COpenQueryDlg dialog(dialogParent(window), window);
  return dialog.doModal();
}

int GuiRunDeleteQueriesDialog(CFolderDlg& window) {
  if (window.Folder() == nullptr) return kIdCancel;
  CDeleteQueriesDlg dialog(dialogParent(window), window);
  return dialog.doModal();
}

int GuiRunQueryCriteriaDialog(wxWindow* parent, CFolderDlg& window, const QvrQueryCriteria& criteria) {
  if (window.Folder() == nullptr) return kIdCancel;
  // The open dialog passes itself as parent, so the criteria appear over it and not just over the
  // main window.
  CQueryCriteriaDlg dialog(parent != nullptr ? parent : dialogParent(window), window, criteria);
  return dialog.doModal();
}

// Puts two handlers in front of those already in the tables. Each captures its predecessor as
// next, so handlers installed earlier keep working.
void GuiInstallNamedQueries() {
  GuiFrameCommandHooks& frame = GuiFrameCommandHooksTable();
  frame.command = [next = frame.command](int command) {
    if (command != kGuiCmdSaveQuery && command != kGuiCmdOpenQuery && command != kGuiCmdDeleteQueries) {
      if (next) next(command);
      return;
    }
    CFolderDlg* window = GuiActiveFolder();
    // The three query commands end here even without an open folder; they are not handed on to
    // next.
    if (window == nullptr || window->Folder() == nullptr) return;
    if (command == kGuiCmdSaveQuery) GuiRunSaveQueryDialog(*window);
    else if (command == kGuiCmdOpenQuery) GuiRunOpenQueryDialog(*window);
    else GuiRunDeleteQueriesDialog(*window);
  };
  GuiFrameStateHooks& states = GuiFrameStateHooksTable();
  states.folderFacts = [next = states.folderFacts](GuiFrameConditions& c) {
    // The earlier handler runs first, so the values set below win over its own. Without a folder
    // its values stay as they are.
    if (next) next(c);
    CFolderDlg* window = GuiActiveFolder();
    QvrFolder* folder = window != nullptr ? window->Folder() : nullptr;
    if (folder == nullptr) return;
    int32_t privateCount = 0, publicCount = 0;
    QvrCs_GetNamedQueryCounts(folder, &privateCount, &publicCount);
    c.usesNamedQueries = QvrCs_FolderUsesNamedQueries(folder) != 0;
    c.mayAddNamedQueries = QvrCs_FolderMayEditQueries(folder) != 0;
    c.mayEditPublicQueries = QvrCs_FolderMayEditPublicQueries(folder) != 0;
    c.mayEditPrivateQueries = QvrCs_FolderMayEditPrivateQueries(folder) != 0;
    c.namedQueries = QvrCs_GetNamedQueryCount(folder);
    c.privateQueries = privateCount;
    c.publicQueries = publicCount;
  };
}
