/*
 * Runs a window that is filled by a single text edit and hands its content back through the shared
 * parameter slot. Opening moves the text from AdmParms().text into the edit and empties the slot;
 * only a Yes at closing puts a text back and sets the saved flag. While the window is open,
 * lastText_ holds the last content within the limit, to which onText returns when typing goes too
 * far.
 */
#include "tav/admin/parm_text_editor.h"

#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/routines.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

bool& AdmIndexerParmsSaved() {
  // One flag for the whole process. The editor only sets it to true, so a value from an earlier
  // run stays until a caller resets it.
  static bool saved = false;
  return saved;
}

CParmTextEditDlg::CParmTextEditDlg(wxWindow* parent) : Dialog(adm_ids::kDialogParmTextEdit, parent) {}

wxTextCtrl* CParmTextEditDlg::edit() const { return dynamic_cast<wxTextCtrl*>(item(adm_ids::kParmTextEdit)); }

bool CParmTextEditDlg::OnInitDialog() {
  GuiPositionDialog(this);
  wxTextCtrl* text = edit();
  if (text == nullptr) return false;
  if (AdmApp().parameterFont) text->SetFont(*AdmApp().parameterFont);
  AdmIndexerParms& parms = AdmParms();
  if (!parms.text.empty()) {
    filling_ = true;
    text->ChangeValue(wxString::FromUTF8(parms.text));
    filling_ = false;
    // Emptied so that closing with No leaves no text that could be taken for an edited one.
    parms.text.clear();
  }
  lastText_ = text->GetValue().utf8_string();
  Bind(wxEVT_SIZE, &CParmTextEditDlg::onSize, this);
  // The buttons are hidden under the edit; Esc still closes the window.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
      OnCancel();
      return;
    }
    event.Skip();
  });
  text->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
    event.Skip();
    onText();
  });
  text->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
    event.Skip();
    if (wxTextCtrl* t = edit()) {
      // Collapses the selection to the caret, so that the next key typed does not replace a
      // selected text.
      const long at = t->GetInsertionPoint();
      t->SetSelection(at, at);
      t->ShowPosition(at);
    }
  });
  return true;
}

void CParmTextEditDlg::onSize(wxSizeEvent& event) {
  if (wxTextCtrl* t = edit()) {
    const wxSize client = GetClientSize();
    t->SetSize(0, 0, client.GetWidth(), client.GetHeight());
  }
  event.Skip(false);
}

// The toolkit keeps no length limit for a multi-line edit: typing that takes
// the text past the limit is undone here, once the toolkit has finished
// inserting it.
void CParmTextEditDlg::onText() {
  wxTextCtrl* t = edit();
  if (t == nullptr || filling_) return;
  const wxString now = t->GetValue();
  // Only growth is undone: a text that was loaded over the limit can still be shortened. The limit
  // counts characters, the growth UTF-8 bytes.
  if (now.length() > static_cast<size_t>(kAdmParmTextLimit) && now.utf8_string().size() > lastText_.size()) {
    CallAfter([this] {
      wxTextCtrl* e = edit();
      if (e == nullptr) return;
      const wxString kept = wxString::FromUTF8(lastText_);
      const long over = static_cast<long>(e->GetValue().length()) - static_cast<long>(kept.length());
      // The caret goes back by the surplus: with 32705 characters against 32700 kept and the caret
      // at 105, it lands at 100.
      const long at = std::max(0L, e->GetInsertionPoint() - std::max(0L, over));
      filling_ = true;
      e->ChangeValue(kept);
      filling_ = false;
      e->SetInsertionPoint(std::min(at, e->GetLastPosition()));
      wxBell();
    });
    return;
  }
  lastText_ = now.utf8_string();
}

void CParmTextEditDlg::askAndClose(int code) {
  ostrell::ui::MessageBoxRequest box;
  box.text = GuiFormatMessageText(AdmLoadText(adm_ids::kTextKeepParmText), 2, nullptr, 0);
  box.caption = GuiMessageCaption();
  box.buttons = ostrell::ui::MessageButtons::YesNoCancel;
  box.icon = ostrell::ui::MessageIcon::Question;
  box.helpId = adm_ids::kTextKeepParmText;
  box.owner = this;
  const int answer = ostrell::ui::showMessageBox(box);
  // Any answer other than Yes or No leaves the window open with its text.
  if (answer == ostrell::ui::kIdYes) {
    wxTextCtrl* t = edit();
    AdmParms().text = t != nullptr ? t->GetValue().utf8_string() : std::string();
    AdmIndexerParmsSaved() = true;
    endDialog(code);
  } else if (answer == ostrell::ui::kIdNo) {
    endDialog(code);
  }
}

void CParmTextEditDlg::OnOK() { askAndClose(ostrell::ui::kIdOk); }

void CParmTextEditDlg::OnCancel() { askAndClose(ostrell::ui::kIdCancel); }
