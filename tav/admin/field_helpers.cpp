#include "tav/admin/field_helpers.h"

#include <wx/textctrl.h>
#include <wx/window.h>

#include <string>

#include "platform/ui/resources.h"

void AdmEditShowBlanks(wxWindow* dialog, int editId, int n) {
  if (dialog == nullptr || n <= 0) return;
  auto* edit = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(ostrell::ui::windowId(editId)));
  if (edit == nullptr) return;
  long from = 0, to = 0;
  edit->GetSelection(&from, &to);
  if (!edit->IsModified()) return;
  std::string text = edit->GetValue().utf8_string();
  if (text.size() > static_cast<size_t>(n)) text.resize(static_cast<size_t>(n));
  if (text.empty()) return;
  bool changed = false;
  std::string shown = text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') {
      shown[i] = kAdmShownBlank;
      changed = true;
    } else if (n == 254 && text[i] != kAdmShownBlank) {
      // Text beside the blanks: they are blanks again, shown as such.
      shown = text;
      for (char& c : shown)
        if (c == kAdmShownBlank) c = ' ';
      changed = true;
      break;
    }
  }
  if (!changed) return;
  edit->ChangeValue(wxString::FromUTF8(shown));
  edit->DiscardEdits();
  edit->SetSelection(from, to);
  edit->ShowPosition(edit->GetInsertionPoint());
}
