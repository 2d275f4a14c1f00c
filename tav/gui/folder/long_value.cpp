// The long list value dialog.
#include "tav/gui/folder/long_value.h"

#include <wx/textctrl.h>

#include <memory>
#include <optional>

#include "platform/ui/clipboard.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace ids = gui_ids;

namespace {

// The first count characters of a UTF-8 text.
std::string firstChars(const std::string& text, size_t count) {
  // Length counts characters of the wxString, not bytes. A text that fits goes back with its bytes
  // untouched; otherwise "äbc" cut to 2 gives "äb", which is 3 bytes long.
  wxString w = wxString::FromUTF8(text);
  if (w.length() <= count) return text;
  return w.Left(count).utf8_string();
}

}  // namespace

std::string GuiLongValueText(const std::string& edited) {
  std::string text = firstChars(edited, kGuiListValueLimit);
  // Working byte by byte is sound in UTF-8, where a byte below 0x80 is never part of a longer
  // character. Each byte is swapped one for one, so CR LF becomes two blanks and the cut length
  // still holds.
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

CLongValueDlg::CLongValueDlg(wxWindow* parent) : CLongValueDlg(GuiActiveFolder(), parent) {}

CLongValueDlg::CLongValueDlg(CFolderDlg* folder, wxWindow* parent)
    : Dialog(ids::kDialogLongValue, parent), folder_(folder) {}

// Finds the row by comparing control pointers, so a last edit that is not some row's list control
// gives null. The row stays owned by the folder window.
GuiCriteriaRow* GuiLongValueRow(CFolderDlg* folder) {
  if (folder == nullptr || folder->LastValueEdit() == nullptr) return nullptr;
  for (const auto& r : folder->Rows())
    if (r->list != nullptr && r->list == folder->LastValueEdit()) return r.get();
  return nullptr;
}

bool CLongValueDlg::OnInitDialog() {
  row_ = GuiLongValueRow(folder_);
  // Refuses before any control is filled; a null folder ends here too, since GuiLongValueRow
  // answers null for it.
  if (row_ == nullptr) return false;
  const std::string name = QvrCs_GetFieldName(folder_->Folder(), row_->field);
  const GuiMsgArg arg = GuiArgText(name.c_str());
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GetTitle().utf8_string(), 0, &arg, 1)));
  if (!row_->listBuffer) row_->listBuffer = std::make_unique<std::string>();
  *row_->listBuffer = firstChars(CFolderDlg::ValueText(row_->list), kGuiListValueLimit);
  setText(ids::kControlLongValueEdit, *row_->listBuffer);
  if (wxWindow* edit = item(ids::kControlLongValueEdit)) {
    // A multi-line edit of the toolkit takes no length limit: typing past
    // the limit is cut back.
    edit->Bind(wxEVT_TEXT, [edit](wxCommandEvent& event) {
      event.Skip();
      auto* text = dynamic_cast<wxTextCtrl*>(edit);
      // After the cut the last position equals the limit, so a text event raised by the removal
      // itself ends here.
      if (text == nullptr || text->GetLastPosition() <= static_cast<long>(kGuiListValueLimit)) return;
      text->Remove(static_cast<long>(kGuiListValueLimit), text->GetLastPosition());
      wxBell();
    });
    // Entering the edit puts the caret after the text, in view.
    edit->Bind(wxEVT_SET_FOCUS, [edit](wxFocusEvent& event) {
      // Skip lets the toolkit's own focus handling run as well.
      event.Skip();
      if (auto* text = dynamic_cast<wxTextCtrl*>(edit)) {
        text->SetInsertionPointEnd();
        text->ShowPosition(text->GetLastPosition());
      }
    });
  }
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnPaste(); }, ids::kControlLongValuePaste);
  GuiPositionDialog(this);
  return true;
}

void CLongValueDlg::OnPaste() {
  auto* edit = dynamic_cast<wxTextCtrl*>(item(ids::kControlLongValueEdit));
  std::optional<std::string> text = ostrell::ui::clipboard().text();
  if (edit == nullptr || !text) return;
  // Replaces the selection as a paste does, within the edit's limit.
  long from = 0, to = 0;
  edit->GetSelection(&from, &to);
  // What stays after the selection is replaced. With a limit of 5000, a text of 4990 and 20
  // selected, 4970 stay and 30 characters of the clipboard fit.
  const size_t kept = edit->GetValue().length() - static_cast<size_t>(to - from);
  const size_t room = kept < kGuiListValueLimit ? kGuiListValueLimit - kept : 0;
  edit->Replace(from, to, wxString::FromUTF8(firstChars(*text, room)));
}

void CLongValueDlg::OnOK() {
  if (row_ != nullptr) {
    if (!row_->listBuffer) row_->listBuffer = std::make_unique<std::string>();
    *row_->listBuffer = GuiLongValueText(getText(ids::kControlLongValueEdit));
    // The control and listBuffer get the same one-line text, so the row's two copies agree.
    CFolderDlg::SetValueText(row_->list, *row_->listBuffer);
  }
  endDialog(ostrell::ui::kIdOk);
}

int GuiEditLongValue(wxWindow* parent) {
  // Tested before the dialog is built, so that a missing list value has its own end code, distinct
  // from the codes of doModal.
  if (GuiLongValueRow(GuiActiveFolder()) == nullptr) return kGuiLongValueNoField;
  CLongValueDlg dialog(parent);
  return dialog.doModal();
}
