// The field definitions page of the application group sheet: fields are
// added and removed by name while a group is being added; their settings
// are kept in the sheet's field list.
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <string>

#include "platform/ui/dialog.h"
#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace agfields {

constexpr int kTooManyFields = 54964, kFieldNameEmpty = 54860, kFieldNameInvalid = 54861;
constexpr int kFieldExists = 62194, kFieldTooLong = 62325, kNoFieldsYet = 54852;
// Three places hold to this limit: the edit control stops typing at it, AddField cuts the text to
// it and then asks whether the name fits the server at that length.
constexpr int kFieldNameLength = 18;
constexpr int kListMargin = 8;
constexpr int kControls[] = {kFieldNameLabel, kFieldName, kFieldAdd, kFieldRemove};

// The list text is turned into UTF-8 first so that both sides are in the same encoding. The count
// of SIZE_MAX keeps the comparison from stopping at a shorter length.
bool sameIgnoringCase(const wxString& a, const std::string& b) {
  return QvrOs_StrNICmp(a.utf8_str().data(), b.c_str(), SIZE_MAX) == 0;
}

}  // namespace agfields

using namespace agfields;

CAGFieldDefnPage::CAGFieldDefnPage(CApplGrpSheet* sheet)
    : PropertyPage(kDialogApplGroupFields, "Field Definition"), owner_(sheet) {}

// Null when the control is absent or is no list box. OnInitPage fails the page in that case, and
// the handlers count on that test having passed.
wxListBox* CAGFieldDefnPage::list() const { return dynamic_cast<wxListBox*>(item(kFieldList)); }

bool CAGFieldDefnPage::OnInitPage() {
  wxListBox* box = list();
  if (box == nullptr) return false;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kFieldName))) edit->SetMaxLength(kFieldNameLength);
  // Filling the list goes by mode(), while the right to edit goes by addMode(), here and in the
  // handlers.
  if (owner_->mode() != kAdmSheetAdd) {
    // The text is measured in the list's own font, as the widths would not match what is drawn
    // otherwise.
    wxClientDC dc(box);
    dc.SetFont(box->GetFont());
    for (const AdmApplGroupFieldEntry& f : owner_->fields()) {
      box->Append(wxString::FromUTF8(f.name));
      AdmListBoxFitText(box, &widest_, f.name.c_str(), dc, kListMargin);
    }
  }
  // The fields of a group on the server are fixed.
  if (!owner_->addMode())
    for (int id : kControls) enable(id, false);
  // Nothing is selected yet. OnSelect and AddField enable Remove once there is a selection to act
  // on.
  enable(kFieldRemove, false);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddField(); }, kFieldAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveField(); }, kFieldRemove);
  box->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnSelect(); });
  box->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { RemoveField(); });
  return true;
}

// While this page shows, Enter presses Add. OnKillActive hands the default back to OK when the
// page is left.
bool CAGFieldDefnPage::OnSetActive() {
  if (auto* add = dynamic_cast<wxButton*>(item(kFieldAdd))) add->SetDefault();
  if (owner_->addMode())
    if (wxWindow* name = item(kFieldName)) name->SetFocus();
  return true;
}

void CAGFieldDefnPage::OnSelect() {
  if (!owner_->addMode()) return;
  enable(kFieldRemove, true);
  if (wxWindow* remove = item(kFieldRemove)) remove->SetFocus();
}

// Checks run in the order count, empty, valid characters, duplicate, server length. Each refusal
// returns before the list or the sheet is touched, so the two stay in step.
void CAGFieldDefnPage::AddField() {
  if (!owner_->addMode()) return;
  wxListBox* box = list();
  const std::string name = AdmCutText(getText(kFieldName), kFieldNameLength);
  // At the limit Add is switched off, and RemoveField switches it on again once the count is below
  // the limit.
  if (owner_->fields().size() >= kAdmMaxApplGroupFields) {
    enable(kFieldAdd, false);
    AdmShowFieldError2(this, kTooManyFields, name.c_str(), std::to_string(kAdmMaxApplGroupFields).c_str(), kFieldName);
    return;
  }
  if (name.empty()) return AdmShowFieldError(this, kFieldNameEmpty, GuiArgText(""), kFieldName);
  if (AdmIsValidDbFieldName(name.c_str()) == 0) return AdmShowFieldError(this, kFieldNameInvalid, GuiArgText(""), kFieldName);
  // Names differing only in case count as duplicates: with "Amount" in the list, "AMOUNT" is
  // refused.
  for (unsigned i = 0; i < box->GetCount(); ++i)
    if (sameIgnoringCase(box->GetString(i), name))
      return AdmShowFieldError(this, kFieldExists, GuiArgText(name.c_str()), kFieldName);
  CApplGrpSheet& sheet = *owner_;
  QvrSession* session = sheet.serverNode() != nullptr ? sheet.serverNode()->session : nullptr;
  if (AdmTextFitsServer(session, name.c_str(), kFieldNameLength) == 0)
    return AdmShowFieldError(this, kFieldTooLong, GuiArgText(name.c_str()), kFieldName);
  // Append returns the new index, so the new name becomes the selection. Selecting from code sends
  // no list event, so OnSelect does not run and Remove is enabled explicitly at the end.
  box->SetSelection(box->Append(wxString::FromUTF8(name)));
  {
    wxClientDC dc(box);
    dc.SetFont(box->GetFont());
    AdmListBoxFitText(box, &widest_, name.c_str(), dc, kListMargin);
  }
  sheet.AddFieldEntry(name);
  // The box must be emptied after a successful add, since OnKillActive takes any text left in it
  // as a name still to be added.
  setText(kFieldName, "");
  if (wxWindow* edit = item(kFieldName)) edit->SetFocus();
  enable(kFieldRemove, true);
}

// Both the button and a double click in the list end here, so the method tests for itself that
// something is selected.
void CAGFieldDefnPage::RemoveField() {
  if (!owner_->addMode()) return;
  wxListBox* box = list();
  const int at = box->GetSelection();
  if (at == wxNOT_FOUND) return;
  // The name is read before the deletion, because afterwards the index stands for the next entry
  // or for none.
  const std::string name = box->GetString(static_cast<unsigned>(at)).utf8_string();
  box->Delete(static_cast<unsigned>(at));
  {
    wxClientDC dc(box);
    dc.SetFont(box->GetFont());
    AdmListBoxFitAll(box, &widest_, dc, kListMargin);
  }
  CApplGrpSheet& sheet = *owner_;
  sheet.RemoveFieldEntry(name);
  // A role the field held is free for another field.
  for (std::string* role : {&sheet.segmentDateField, &sheet.applIdField, &sheet.expirationField, &sheet.flagField})
    if (*role == name) role->clear();
  if (sheet.fields().size() < kAdmMaxApplGroupFields) enable(kFieldAdd, true);
  if (box->GetCount() > 0) {
    // The entry above takes the selection: removing index 3 selects 2, and removing index 0
    // selects the new first entry. Remove therefore stays usable until the list is empty.
    box->SetSelection(at > 0 ? at - 1 : 0);
    return;
  }
  enable(kFieldRemove, false);
  if (wxWindow* edit = item(kFieldName)) edit->SetFocus();
  if (auto* add = dynamic_cast<wxButton*>(item(kFieldAdd))) add->SetDefault();
}

// With text in the name box the page stays whether or not AddField accepts it. After a successful
// add the box is empty, so the next attempt to leave gets past this test. In add mode at least one
// field is also required.
bool CAGFieldDefnPage::OnKillActive() {
  if (owner_->addMode()) {
    if (!getText(kFieldName).empty()) {
      // A typed name is added before the page may be left.
      AddField();
      return false;
    }
    if (owner_->fields().empty()) {
      AdmShowFieldError(this, kNoFieldsYet, GuiArgText(""), kFieldName);
      return false;
    }
  }
  // Add was Enter's button while this page showed; on the other pages Enter is OK again.
  if (wxWindow* top = wxGetTopLevelParent(this))
    if (auto* ok = dynamic_cast<wxButton*>(top->FindWindow(ostrell::ui::kIdOk))) ok->SetDefault();
  return true;
}
