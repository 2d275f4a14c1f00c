// Dialogs by template number and their typed control accessors.
#include "platform/ui/dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "platform/ui/resources.h"

namespace ostrell::ui {

namespace {

wxString utf8(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }

std::string toUtf8(const wxString& text) {
  wxScopedCharBuffer b = text.utf8_str();
  return std::string(b.data(), b.length());
}

wxString templateName(int n) { return wxString::Format("dialog_%d", n); }

}  // namespace

bool hasDialog(int templateId) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr && lib->hasDialog(templateId) && !lib->isPanel(templateId);
}

Dialog::Dialog(int templateId, wxWindow* parent) : templateId_(templateId), parent_(parent) {}

Dialog::~Dialog() = default;

bool Dialog::create() {
  if (created_) return true;
  if (!hasDialog(templateId_)) return false;
  if (!wxXmlResource::Get()->LoadDialog(this, parent_, templateName(templateId_))) return false;
  created_ = true;
  SetAffirmativeId(kIdOk);
  SetEscapeId(kIdCancel);
  Bind(wxEVT_BUTTON, &Dialog::onButton, this);
  Bind(wxEVT_CLOSE_WINDOW, &Dialog::onClose, this);
  return OnInitDialog();
}

int Dialog::doModal() {
  if (!created_ && !create()) return -1;
  return ShowModal();
}

void Dialog::endDialog(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

void Dialog::onButton(wxCommandEvent& event) {
  if (event.GetId() == kIdOk) {
    OnOK();
  } else if (event.GetId() == kIdCancel) {
    OnCancel();
  } else {
    event.Skip();
  }
}

void Dialog::onClose(wxCloseEvent& event) {
  // Closing the window is Cancel, as the system menu's Close was.
  if (event.CanVeto()) {
    OnCancel();
  } else {
    event.Skip();
  }
}

wxWindow* Dialog::item(int id) const { return created_ ? FindWindow(id) : nullptr; }

std::string Dialog::getText(int id) const {
  wxWindow* w = item(id);
  if (w == nullptr) return {};
  if (auto* entry = dynamic_cast<wxTextEntry*>(w)) return toUtf8(entry->GetValue());
  return toUtf8(w->GetLabel());
}

void Dialog::setText(int id, std::string_view text) {
  wxWindow* w = item(id);
  if (w == nullptr) return;
  if (auto* entry = dynamic_cast<wxTextEntry*>(w)) {
    // ChangeValue: setting a text from code is no edit by the user.
    entry->ChangeValue(utf8(text));
  } else {
    w->SetLabel(utf8(text));
  }
}

int Dialog::getInt(int id, bool* ok) const {
  std::string text = getText(id);
  long value = 0;
  bool good = wxString::FromUTF8(text).Trim().Trim(false).ToLong(&value) && value >= INT32_MIN && value <= INT32_MAX;
  if (ok != nullptr) *ok = good;
  return good ? static_cast<int>(value) : 0;
}

bool Dialog::getCheck(int id) const {
  wxWindow* w = item(id);
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) return c->GetValue();
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) return r->GetValue();
  return false;
}

void Dialog::setCheck(int id, bool on) {
  wxWindow* w = item(id);
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) c->SetValue(on);
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) r->SetValue(on);
}

int Dialog::getRadio(int first, int last) const {
  for (int id = first; id <= last; ++id) {
    if (getCheck(id)) return id;
  }
  return 0;
}

void Dialog::setRadio(int first, int last, int checked) {
  for (int id = first; id <= last; ++id) {
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(id == checked);
  }
}

int Dialog::getSelection(int id) const {
  if (auto* c = dynamic_cast<wxItemContainerImmutable*>(item(id))) return c->GetSelection();
  return -1;
}

void Dialog::setSelection(int id, int row) {
  auto* c = dynamic_cast<wxItemContainerImmutable*>(item(id));
  if (c == nullptr) return;
  if (row < 0 || static_cast<unsigned>(row) >= c->GetCount()) row = wxNOT_FOUND;
  c->SetSelection(row);
}

int Dialog::addString(int id, std::string_view text) {
  if (auto* c = dynamic_cast<wxItemContainer*>(item(id))) return c->Append(utf8(text));
  return -1;
}

void Dialog::clearList(int id) {
  if (auto* c = dynamic_cast<wxItemContainer*>(item(id))) c->Clear();
}

int Dialog::count(int id) const {
  if (auto* c = dynamic_cast<wxItemContainerImmutable*>(item(id))) return static_cast<int>(c->GetCount());
  return 0;
}

std::string Dialog::getString(int id, int row) const {
  auto* c = dynamic_cast<wxItemContainerImmutable*>(item(id));
  if (c == nullptr || row < 0 || static_cast<unsigned>(row) >= c->GetCount()) return {};
  return toUtf8(c->GetString(static_cast<unsigned>(row)));
}

void Dialog::enable(int id, bool on) {
  if (wxWindow* w = item(id)) w->Enable(on);
}

bool Dialog::isEnabled(int id) const {
  wxWindow* w = item(id);
  return w != nullptr && w->IsEnabled();
}

void Dialog::show(int id, bool on) {
  if (wxWindow* w = item(id)) w->Show(on);
}

void Dialog::setReadOnly(int id, bool on) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(item(id))) t->SetEditable(!on);
}

void Dialog::setTextLimit(int id, int characters) {
  if (auto* e = dynamic_cast<wxTextEntry*>(item(id))) e->SetMaxLength(characters > 0 ? static_cast<unsigned long>(characters) : 0);
}

}  // namespace ostrell::ui
