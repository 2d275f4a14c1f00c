/*
 * Offers date and time format strings to list controls, makes typed blanks visible in an edit, and
 * gives a folder field its starting range and defaults. The helpers share no state; each works on
 * the control or record its caller passes. The range setup relies on the qualifier test to tell
 * dates and times from plain numbers.
 */
#include "tav/admin/field_helpers.h"

#include <wx/ctrlsub.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/ui/resources.h"

// Appends to what the list already holds, so a second fill of the same list repeats its entries.
void AdmFillDateFormats(wxItemContainer* list, int kind) {
  static constexpr const char* kDateTimeFormats[] = {"%m/%d/%y %H:%M"};
  static constexpr const char* kTimeFormats[] = {"%H:%M", "%T"};
  if (list == nullptr) return;
  if (kind == 5)
    for (const char* f : kAdmDateFormats) list->Append(f);
  else if (kind == 8)
    for (const char* f : kTimeFormats) list->Append(f);
  else
    for (const char* f : kDateTimeFormats) list->Append(f);
}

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
  // With n 20, "A B" becomes A, 0x7F, B. With n 254 the A ends the loop at once and each 0x7F
  // turns back into a blank.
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
  // ChangeValue sends no text event, so the change handler is not entered again; DiscardEdits
  // clears the flag tested above until the next keystroke.
  edit->ChangeValue(wxString::FromUTF8(shown));
  edit->DiscardEdits();
  edit->SetSelection(from, to);
  edit->ShowPosition(edit->GetInsertionPoint());
}

bool AdmIsDateQual(char qual) { return qual == 'C' || qual == 'D' || qual == 'T' || qual == 'Z'; }

void AdmSetNewFieldRange(QvrFolderField& f) {
  const bool date = AdmIsDateQual(f.qual);
  switch (f.type) {
    case 'N':
      f.range.i.max = 32767;
      if (date) {
        f.range.i.min = 0;
        f.dateDefType = f.qual == 'T' ? 'H' : 'M';
      } else {
        // The minimum is held unsigned: -32768 is kept as 0xFFFF8000, while a date starts at 0 and
        // keeps its defValue members untouched.
        f.range.i.min = static_cast<uint32_t>(-32768);
        f.defValue1.n = -32768;
        f.defValue2.n = 32767;
      }
      break;
    case 'I':
      f.range.i.max = static_cast<uint32_t>(INT32_MAX);
      if (date) {
        f.range.i.min = 0;
        f.dateDefType = 'M';
      } else {
        f.range.i.min = static_cast<uint32_t>(INT32_MIN);
        f.defValue1.i = INT32_MIN;
        f.defValue2.i = INT32_MAX;
      }
      break;
    case 'B':
      f.range.b.min = INT64_MIN;
      f.range.b.max = INT64_MAX;
      f.defValue1.b = INT64_MIN;
      f.defValue2.b = INT64_MAX;
      break;
    case 'D':
      f.range.d.min = -1000000000.0;
      f.range.d.max = 1000000000.0;
      f.range.d.decimalPtPos = 2;
      f.defValue1.d = -1000000000.0;
      f.defValue2.d = 1000000000.0;
      break;
    case 'S':
      f.range.stringWild = 'A';
      break;
    default:
      break;
  }
}
