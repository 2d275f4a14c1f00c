// The page base of the indexer parameter sheet and the field sheets: drop
// lists filled from numbered texts and read by position, edit limits, and
// controls shown or hidden by number.
#pragma once

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <initializer_list>
#include <string>

#include "platform/ui/property_sheet.h"
#include "tav/gui/env/env.h"

class AdmIndexerSheetPage : public ostrell::ui::PropertyPage {
 public:
  using PropertyPage::PropertyPage;

  wxItemContainer* list(int id) const { return dynamic_cast<wxItemContainer*>(item(id)); }
  int selection(int id) const {
    if (auto* c = dynamic_cast<wxChoice*>(item(id))) return c->GetSelection();
    if (auto* c = dynamic_cast<wxComboBox*>(item(id))) return c->GetSelection();
    return -1;
  }
  void select(int id, int row) {
    if (auto* c = dynamic_cast<wxChoice*>(item(id))) c->SetSelection(row);
    if (auto* c = dynamic_cast<wxComboBox*>(item(id))) c->SetSelection(row);
  }
  // Each text by number, appended in order.
  void fill(int id, std::initializer_list<int> texts) {
    if (wxItemContainer* l = list(id))
      for (int t : texts) l->Append(wxString::FromUTF8(GuiLoadTextString(t)));
  }
  void append(int id, const std::string& text) {
    if (wxItemContainer* l = list(id)) l->Append(wxString::FromUTF8(text));
  }
  int count(int id) const {
    wxItemContainer* l = list(id);
    return l != nullptr ? static_cast<int>(l->GetCount()) : 0;
  }
  void limit(int id, int characters) {
    if (auto* e = dynamic_cast<wxTextEntry*>(item(id))) e->SetMaxLength(static_cast<unsigned long>(characters));
  }
  void showItem(int id, bool on) {
    if (wxWindow* w = item(id)) w->Show(on);
  }
  bool radio(int id) const {
    auto* r = dynamic_cast<wxRadioButton*>(item(id));
    return r != nullptr && r->GetValue();
  }
  void setRadio(int id) {
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(true);
  }
  void focus(int id) {
    if (wxWindow* w = item(id)) w->SetFocus();
  }
};
