// The criteria rows' controls and what they report to their folder window.
#include "tav/gui/folder/criteria_controls.h"

#include <wx/menu.h>
#include <wx/utils.h>

#include <memory>

#include "platform/ui/menus.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/folder/utf8_text.h"

// ---- Value edits ----

GuiValueEdit::GuiValueEdit(CFolderDlg* owner, int field, Role role)
    : wxTextCtrl(owner, kGuiRowValueId, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER),
      owner_(owner),
      field_(field),
      role_(role) {
  SetMaxLength(static_cast<unsigned long>(role == Role::kList ? kGuiListValueLimit : kGuiValueLimit));
  Bind(wxEVT_SET_FOCUS, &GuiValueEdit::OnFocus, this);
  Bind(wxEVT_TEXT_MAXLEN, &GuiValueEdit::OnMaxLength, this);
  // Only the list value brings its own menu; the first and second values keep the toolkit's mouse
  // and key handling.
  if (role == Role::kList) {
    Bind(wxEVT_RIGHT_DOWN, &GuiValueEdit::OnRightDown, this);
    Bind(wxEVT_RIGHT_UP, &GuiValueEdit::OnRightUp, this);
    Bind(wxEVT_KEY_DOWN, &GuiValueEdit::OnKeyDown, this);
  }
}

void GuiValueEdit::OnFocus(wxFocusEvent& event) {
  owner_->ValueEditFocused(this);
  // The text control needs the focus event itself too, so it must be passed on.
  event.Skip();
}

void GuiValueEdit::OnMaxLength(wxCommandEvent&) {
  wxBell();
  if (role_ == Role::kList) owner_->ListValueFull(this);
}

// Cut, copy and clear need a selection and undo needs something to undo; other commands, paste
// included, are never grey. ShowListMenu enables its items by this answer, and EditCommand asks
// again before it acts.
bool GuiValueEdit::EditCommandGrey(int command) const {
  long from = 0, to = 0;
  GetSelection(&from, &to);
  const bool selected = from != to;
  switch (command) {
    case gui_ids::kEditCut:
    case gui_ids::kEditCopy:
    case gui_ids::kEditClear:
      return !selected;
    case gui_ids::kEditUndo:
      return !CanUndo();
    default:
      return false;
  }
}

void GuiValueEdit::EditCommand(int command) {
  if (EditCommandGrey(command)) return;
  long from = 0, to = 0;
  switch (command) {
    case gui_ids::kEditCut: Cut(); break;
    case gui_ids::kEditCopy: Copy(); break;
    case gui_ids::kEditPaste: Paste(); break;
    case gui_ids::kEditClear:
      GetSelection(&from, &to);
      Remove(from, to);
      break;
    case gui_ids::kEditSelectAll:
      SetFocus();
      SelectAll();
      break;
    case gui_ids::kEditUndo: Undo(); break;
    case gui_ids::kEditLongValue:
      // The window is told first that this is the edit in use, because the frame handles the
      // queued command only later, from the event loop. The queue takes ownership of the event.
      owner_->ValueEditFocused(this);
      if (CMainFrame* frame = GuiMainFrame()) wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, command));
      break;
    default: break;
  }
}

// The press is the field's own: let through, the toolkit would pop up its
// own menu of the text field too, over the list value's.
void GuiValueEdit::OnRightDown(wxMouseEvent&) { SetFocus(); }

void GuiValueEdit::OnRightUp(wxMouseEvent& event) { ShowListMenu(event.GetPosition()); }

// The Menu key and Shift+F10 bring up the same menu, below the field.
void GuiValueEdit::OnKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  // Shift must be the only modifier: Ctrl+Shift+F10 goes on to the toolkit. A key that opens this
  // menu is not passed on.
  if (key == WXK_MENU || key == WXK_WINDOWS_MENU || (key == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT)) {
    ShowListMenu(wxPoint(0, GetSize().y));
    return;
  }
  event.Skip();
}

std::function<int(wxMenu&, const wxPoint&)>& GuiValueEdit::PopupTracker() {
  static std::function<int(wxMenu&, const wxPoint&)> tracker;
  return tracker;
}

void GuiValueEdit::ShowListMenu(const wxPoint& at) {
  // The popup belongs to this call and is freed on every way out.
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(gui_ids::kMenuListValue));
  if (!menu) return;
  for (wxMenuItem* item : menu->GetMenuItems())
    if (!item->IsSeparator() && !item->IsSubMenu()) item->Enable(!EditCommandGrey(item->GetId()));
  // The selection comes back as a return value, not as a menu event, so the command has to be run
  // here. Closing the menu without a choice gives wxID_NONE.
  int chosen = PopupTracker() ? PopupTracker()(*menu, at) : GetPopupMenuSelectionFromUser(*menu, at);
  if (chosen != wxID_NONE) EditCommand(chosen);
}

// ---- Choice boxes ----

GuiChoiceBox::GuiChoiceBox(CFolderDlg* owner, int field)
    : wxComboBox(owner, kGuiRowValueId, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY),
      owner_(owner),
      field_(field) {
  Bind(wxEVT_SET_FOCUS, &GuiChoiceBox::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &GuiChoiceBox::OnKillFocus, this);
  Bind(wxEVT_KEY_DOWN, &GuiChoiceBox::OnKeyDown, this);
  Bind(wxEVT_COMBOBOX_CLOSEUP, &GuiChoiceBox::OnCloseUp, this);
}

void GuiChoiceBox::DropEmptyChoice() {
  int at = GetSelection();
  // The empty entry is recognised by its place alone, so it must stay last: of 5 entries, index 4
  // is dropped and index 3 stays. The test for wxNOT_FOUND must come before the cast to unsigned.
  if (at != wxNOT_FOUND && static_cast<unsigned>(at) + 1 == GetCount()) SetSelection(wxNOT_FOUND);
}

void GuiChoiceBox::OnFocus(wxFocusEvent& event) {
  owner_->ChoiceFocused(this);
  event.Skip();
}

void GuiChoiceBox::OnKillFocus(wxFocusEvent& event) {
  DropEmptyChoice();
  event.Skip();
}

void GuiChoiceBox::OnKeyDown(wxKeyEvent& event) {
  // Delete on either key block removes the choice and closes the list; the box itself does not see
  // the key.
  if (event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_NUMPAD_DELETE) {
    SetSelection(wxNOT_FOUND);
    Dismiss();
    return;
  }
  event.Skip();
}

void GuiChoiceBox::OnCloseUp(wxCommandEvent& event) {
  owner_->ChoiceClosed(this);
  event.Skip();
}

// ---- Buttons ----

GuiOperatorButton::GuiOperatorButton(CFolderDlg* owner, int field)
    : wxButton(owner, kGuiRowOperatorId, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT),
      owner_(owner),
      field_(field) {
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    // OnOperatorButton finds its row through OperatorField(), not through the button that was
    // pressed, so the window must learn the field when the focus arrives.
    owner_->OperatorButtonFocused(field_);
    event.Skip();
  });
}

GuiValueListButton::GuiValueListButton(CFolderDlg* owner, int field)
    : wxButton(owner, kGuiRowValueListId, wxString(), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT),
      owner_(owner),
      field_(field) {
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    owner_->ValueListButtonFocused(field_);
    event.Skip();
  });
}

bool GuiValueEdit::ProcessEvent(wxEvent& event) {
  // The scope has to stay a named local: it then lasts for the whole dispatch, with the handlers
  // bound above, and ends when the base class returns.
  GuiFolderEventScope scope(owner_);
  return wxTextCtrl::ProcessEvent(event);
}
bool GuiChoiceBox::ProcessEvent(wxEvent& event) {
  GuiFolderEventScope scope(owner_);
  return wxComboBox::ProcessEvent(event);
}
bool GuiOperatorButton::ProcessEvent(wxEvent& event) {
  GuiFolderEventScope scope(owner_);
  return wxButton::ProcessEvent(event);
}
bool GuiValueListButton::ProcessEvent(wxEvent& event) {
  GuiFolderEventScope scope(owner_);
  return wxButton::ProcessEvent(event);
}

// ---- The folder window's side ----

namespace {

std::string fieldName(QvrFolder* folder, int field) {
  // A missing folder or name becomes an empty string, because a std::string must not be built from
  // null.
  const char* name = folder != nullptr ? QvrCs_GetFieldName(folder, field) : nullptr;
  return name != nullptr ? name : "";
}

// At most `limit` characters of a text, cut at a character boundary.
}  // namespace

void CFolderDlg::OnOperatorButton() {
  GuiCriteriaRow* row = RowOfField(OperatorField());
  if (row == nullptr || row->criterion == nullptr) return;
  const std::string name = fieldName(Folder(), row->field);
  if (row->criterion->opCount < 2) {
    GuiShowMessage(gui_ids::kTextSingleOperator, {GuiArgText(name.c_str())});
  } else {
    wxWindow* button = row->operatorButton;
    wxRect onScreen(button->GetScreenPosition(), button->GetSize());
    GuiEnableMainAndFolder(false);
    uint32_t op = GuiRunOperatorDialog(this, onScreen, RightToLeft(), name, row->criterion->ops, row->op);
    // Both windows are enabled again before the focus moves to a value below, since a disabled
    // window cannot take it.
    GuiEnableMainAndFolder(true);
    // 0 means the dialog was left without a choice; the row then keeps its operator.
    if (op != 0) ApplyOperator(*row, op);
    ShowOperatorControls(*row);
  }
  // A range whose first value is already filled in continues at the second one.
  const bool second = row->rangeOperator() && !ValueText(row->first).empty();
  FocusRowValue(row->field, second);
  SetDefaultButton(gui_ids::kControlSearch);
}

void CFolderDlg::ApplyOperator(GuiCriteriaRow& row, uint32_t op) {
  const uint32_t old = row.op;
  // The old operator and its kind must be read before row.op changes, because the steps below
  // compare them with the new ones.
  const bool wasRange = row.rangeOperator();
  row.op = op;
  if (row.operatorButton != nullptr) row.operatorButton->SetLabel(wxString::FromUTF8(GuiGetOperatorText(op)));
  if (row.hasRange()) {
    // The value follows the operator to the control that will hold it. From = to IN it goes from
    // first to list, from IN to BETWEEN back from list to first, cut to the shorter field's own
    // limit; from = to < both are the same control and nothing is copied.
    wxWindow* from = (old == QVR_OP_IN || old == QVR_OP_NOT_IN) ? row.list : row.first;
    wxWindow* to = row.listOperator() ? row.list : row.first;
    if (from != to && from != nullptr && to != nullptr) {
      std::string text = cutCharacters(ValueText(from), kGuiListValueLimit);
      SetValueText(to, to == row.list ? text : cutCharacters(text, kGuiValueLimit));
    }
    // Only a change from a single value to a range with an empty second value gets here, so an end
    // the user has typed is not overwritten.
    if (!wasRange && row.rangeOperator() && row.second != nullptr && ValueText(row.second).empty()) {
      row.firstBuffer = cutCharacters(ValueText(row.first), kGuiValueLimit);
      char converted[QVR_CRITERION_TEXT_SIZE] = "";
      int negative = 0;
      QvrCs_ConvertCriterionValue(Folder(), row.field, row.firstBuffer.c_str(), converted, &negative);
      // A range that ends at the typed date; a date that cannot be read
      // keeps what the user typed where it was.
      if (negative != 0 && converted[0] != '\0') {
        // If "x" was typed and converts to "d", the row becomes first "d", second "x". The typed
        // text comes from firstBuffer.
        SetValueText(row.second, row.firstBuffer);
        SetValueText(row.first, converted);
      }
    }
  }
  ShowOperatorControls(row);
}

void CFolderDlg::OnValueListButton() {
  GuiCriteriaRow* row = RowOfField(ValueListField());
  if (row == nullptr || row->criterion == nullptr || row->kind() != QVR_CRIT_SEGMENT) return;
  const QvrSegmentNode* chosen = row->segment;
  if (!GuiRunValueListDialog(this, GuiLogon().session, *row->criterion, chosen)) return;
  // The node is an element of the criterion's segment array, not a copy, so it may be used only
  // while that array exists. Null stands for no segment and empties the value below.
  row->segment = chosen;
  const char* date = chosen != nullptr && GuiLogon().session != nullptr ? QvrCs_FormatSegmentDate(GuiLogon().session, chosen) : nullptr;
  SetValueText(row->first, date != nullptr ? date : "");
}

void CFolderDlg::OnDropValue(const wxPoint& at, const std::string& text, bool append) {
  GuiCriteriaRow* hit = nullptr;
  wxWindow* under = nullptr;
  for (const auto& row : Rows()) {
    for (wxWindow* w : {row->first, row->second, row->list, static_cast<wxWindow*>(row->choice)}) {
      // GetRect is relative to the parent, so the point must be in this window's client
      // coordinates. Hidden controls are passed over, as they may lie under shown ones.
      if (w != nullptr && w->IsShown() && w->GetRect().Contains(at)) {
        hit = row.get();
        under = w;
        break;
      }
    }
    if (hit != nullptr) break;
  }
  if (hit == nullptr || hit->fixed) return;
  if (hit->hasRange()) {
    if (append) {
      if (under != hit->list) return;
      if (!hit->listBuffer) hit->listBuffer = std::make_unique<std::string>();
      *hit->listBuffer = cutCharacters(ValueText(hit->list), kGuiListValueLimit);
      // Lengths are counted in characters, not UTF-8 bytes.
      const size_t have = wxString::FromUTF8(*hit->listBuffer).length();
      const size_t adding = wxString::FromUTF8(text).length();
      // One character is kept for the separating blank: 4 present and 3 added make 8. A value that
      // does not fit is refused whole, so the list never ends in half a value.
      if (have + adding > kGuiListValueLimit - 1) return;
      if (!hit->listBuffer->empty()) *hit->listBuffer += ' ';
      *hit->listBuffer += text;
      SetValueText(hit->list, *hit->listBuffer);
      return;
    }
    SetValueText(under == hit->first ? hit->first : hit->second, cutCharacters(text, kGuiValueLimit));
    // A replacing drop fills the list value as well as an edit, each cut to its own limit.
    SetValueText(hit->list, cutCharacters(text, kGuiListValueLimit));
    return;
  }
  if (hit->kind() == QVR_CRIT_CHOICE && !append && hit->choice != nullptr) {
    int entry = hit->choice->FindString(wxString::FromUTF8(text), true);
    // The match is case-sensitive. An entry with null data is the empty one and cannot be chosen
    // by a drop; a text that matches no entry leaves the choice as it was.
    if (entry != wxNOT_FOUND && hit->choice->GetClientData(static_cast<unsigned>(entry)) != nullptr)
      hit->choice->SetSelection(entry);
  }
}
