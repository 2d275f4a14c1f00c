// Dialogs by template number and their typed control accessors.
#include "platform/ui/dialog.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "platform/ui/commands.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/wx_utf8.h"

namespace ostrell::ui {

// Builds a dialog from an XRC template and lets the program reach its controls by number.
// Construction stores just the template and parent; create() loads the window, binds the button,
// close and key handlers and ends in OnInitDialog(), and doModal() calls it when needed. The
// accessors go through item(), which finds no control before creation, so they then do nothing or
// answer an empty value. Spin buttons and their text fields are paired in spins_, and both
// directions of change keep the two in step.
bool hasDialog(int templateId) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr && lib->hasDialog(templateId) && !lib->isPanel(templateId);
}

bool hasDialog(std::string_view templateName) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr && lib->hasDialog(templateName) && !lib->isPanel(templateName);
}

Dialog::Dialog(int templateId, wxWindow* parent)
    : templateId_(templateId), templateName_(resourceName("dialog", templateId)), parent_(parent) {}

// Zero in templateId_ marks a dialog known by name, and create() then looks it up that way.
Dialog::Dialog(std::string_view templateName, wxWindow* parent)
    : templateId_(0), templateName_(resourceName("dialog", templateName)), parent_(parent) {}

Dialog::~Dialog() = default;

bool Dialog::create() {
  // Repeated calls neither load the template again nor bind the handlers twice.
  if (created_) return true;
  const bool known = templateId_ != 0 ? hasDialog(templateId_)
                                      : hasDialog(templateName_.Mid(7).utf8_string());  // after "dialog_"
  if (!known) return false;
  if (!wxXmlResource::Get()->LoadDialog(this, parent_, templateName_)) return false;
  // Set before OnInitDialog() runs, because item() answers nullptr until then and the controls
  // could not be filled in.
  created_ = true;
  scrollWhenLargerThanScreen(this, {windowId(kIdOk), windowId(kIdCancel)});
  SetAffirmativeId(kIdOk);
  SetEscapeId(kIdCancel);
  Bind(wxEVT_BUTTON, &Dialog::onButton, this);
  Bind(wxEVT_CLOSE_WINDOW, &Dialog::onClose, this);
  Bind(wxEVT_CHAR_HOOK, &Dialog::onCharHook, this);
  return OnInitDialog();
}

int Dialog::doModal() {
  // A dialog whose template is unknown or fails to load, or whose OnInitDialog() answers false,
  // ends here with -1 and is not shown.
  if (!created_ && !create()) return -1;
  return ShowModal();
}

bool Dialog::DoLayoutAdaptation() { return adaptToScreen(this); }

void Dialog::endDialog(int code) {
  // EndModal is valid only inside a modal loop. A modeless dialog is hidden, not destroyed, and
  // keeps the code as its return code.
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
    // Other buttons must travel on, or a command table bound to this dialog might not see them.
    event.Skip();
  }
}

void Dialog::onClose(wxCloseEvent& event) {
  // Closing the window is Cancel, as the system menu's Close was.
  if (event.CanVeto()) {
    OnCancel();
  } else {
    // A close that cannot be vetoed must go through, so wx's default handling gets it.
    event.Skip();
  }
}

void Dialog::onCharHook(wxKeyEvent& event) {
  // Esc is Cancel in every layout. wx presses only a Cancel button that is
  // there and shown: a box with OK alone would stay open, and a layout that
  // hides button 2 behind its Close keeps it for Esc alone. A disabled
  // Cancel still leaves Esc doing nothing, as in wx.
  if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
    wxWindow* cancel = item(kIdCancel);
    if (cancel == nullptr) {
      OnCancel();
      return;
    }
    // A shown Cancel is left to wx through Skip below. For a hidden one the click is made up here,
    // so handlers bound on the dialog for that button run as they would for a real press.
    if (!cancel->IsShown() && cancel->IsEnabled()) {
      wxCommandEvent press(wxEVT_BUTTON, cancel->GetId());
      press.SetEventObject(cancel);
      ProcessWindowEvent(press);
      return;
    }
  }
  event.Skip();
}

wxWindow* Dialog::item(int id) const {
  if (!created_) return nullptr;
  if (wxWindow* w = FindWindow(windowId(id))) return w;
  // A button the program made under wx's own id (its Help) keeps that id.
  return isReservedWindowId(id) ? FindWindow(id) : nullptr;
}

std::string Dialog::getText(int id) const {
  wxWindow* w = item(id);
  if (w == nullptr) return {};
  // Fields that hold typed text, combo boxes among them, answer their contents; other controls
  // answer their label.
  if (auto* entry = dynamic_cast<wxTextEntry*>(w)) return toUtf8(entry->GetValue());
  return toUtf8(w->GetLabel());
}

void Dialog::setText(int id, std::string_view text) {
  wxWindow* w = item(id);
  if (w == nullptr) return;
  if (auto* entry = dynamic_cast<wxTextEntry*>(w)) {
    // ChangeValue: setting a text from code is no edit by the user. The
    // arrows of a spin buddy must still count on from the number filled in.
    entry->ChangeValue(utf8(text));
    // ChangeValue sends no wxEVT_TEXT, so the handler bound in setSpinBuddy() does not run and the
    // arrows are moved here.
    syncSpinsOf(id);
  } else {
    w->SetLabel(utf8(text));
  }
}

int Dialog::getInt(int id, bool* ok) const {
  std::string text = getText(id);
  long value = 0;
  // The whole text must be a number once outer blanks are trimmed: " 42 " gives 42, while "12a",
  // an empty field and 3000000000 fail. The range test matters where long is wider than int.
  bool good = wxString::FromUTF8(text).Trim().Trim(false).ToLong(&value) && value >= INT32_MIN && value <= INT32_MAX;
  if (ok != nullptr) *ok = good;
  // A failure reads as 0, just as a typed 0 does; only ok tells them apart.
  return good ? static_cast<int>(value) : 0;
}

bool Dialog::getCheck(int id) const {
  wxWindow* w = item(id);
  // A missing control is a null pointer, on which dynamic_cast yields null, so it reads as
  // unchecked.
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
  // No button of the group is checked, or none exists.
  return 0;
}

void Dialog::setRadio(int first, int last, int checked) {
  for (int id = first; id <= last; ++id) {
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(id == checked);
  }
}

int Dialog::getSelection(int id) const {
  if (auto* c = dynamic_cast<wxItemContainerImmutable*>(item(id))) return c->GetSelection();
  // The same value as wxNOT_FOUND, so a missing list looks like one without a selection.
  return -1;
}

void Dialog::setSelection(int id, int row) {
  auto* c = dynamic_cast<wxItemContainerImmutable*>(item(id));
  if (c == nullptr) return;
  // A row outside the list clears the selection: with three rows, 2 selects the last and 3 selects
  // nothing.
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
  // A limit of 0 means no limit to wx, so zero and negative numbers both lift it.
  if (auto* e = dynamic_cast<wxTextEntry*>(item(id))) e->SetMaxLength(characters > 0 ? static_cast<unsigned long>(characters) : 0);
}

CommandTable& Dialog::commands() {
  // The table is made on first use, and its event bindings begin only then.
  if (!commands_) commands_ = std::make_unique<CommandTable>(this);
  return *commands_;
}

void Dialog::setSpinBuddy(int spinId, int buddyId, int low, int high) {
  auto* spin = dynamic_cast<wxSpinButton*>(item(spinId));
  auto* buddy = dynamic_cast<wxTextEntry*>(item(buddyId));
  if (spin == nullptr || buddy == nullptr || low > high) return;
  // Must be read before the entry is stored below, which would make the count 1 on the first call
  // too. A later call for the same spin button updates its entry and range without binding a
  // second set of handlers.
  const bool bound = spins_.count(spinId) != 0;
  spins_[spinId] = Spin{buddyId, low, high};
  // The range has to be in place before setSpinPos(), which clamps to it.
  spin->SetRange(low, high);
  bool ok = false;
  const int now = getInt(buddyId, &ok);
  // A number already in the field is kept, but clamped and written back: for 1 to 10, "25" becomes
  // 10 and "abc" becomes 1.
  setSpinPos(spinId, ok ? now : low);
  if (bound) return;
  // The arrows write the number into the field as a user's typing would, so
  // the field's own change handlers run.
  spin->Bind(wxEVT_SPIN, [this, spinId](wxSpinEvent& event) {
    // Looked up at each event, not captured, so limits changed by a later call take effect.
    auto it = spins_.find(spinId);
    if (it == spins_.end()) return;
    const int value = std::clamp(event.GetPosition(), it->second.low, it->second.high);
    if (auto* field = dynamic_cast<wxTextEntry*>(item(it->second.buddy))) field->SetValue(wxString::Format("%d", value));
  });
  item(buddyId)->Bind(wxEVT_TEXT, [this, buddyId](wxCommandEvent& event) {
    // Lets the field's other change handlers see the event as well.
    event.Skip();
    syncSpinsOf(buddyId);
  });
}

void Dialog::syncSpinsOf(int buddyId) {
  for (const auto& [spinId, spin] : spins_) {
    if (spin.buddy != buddyId) continue;
    auto* button = dynamic_cast<wxSpinButton*>(item(spinId));
    bool ok = false;
    const int value = getInt(buddyId, &ok);
    // Text that is no number or lies out of range leaves the arrows where they were: with 1 to
    // 100, typing 150 over 15 keeps them at 15.
    if (button != nullptr && ok && value >= spin.low && value <= spin.high) button->SetValue(value);
  }
}

int Dialog::getSpinPos(int spinId) const {
  auto* spin = dynamic_cast<wxSpinButton*>(item(spinId));
  return spin != nullptr ? spin->GetValue() : 0;
}

void Dialog::setSpinPos(int spinId, int value) {
  auto* spin = dynamic_cast<wxSpinButton*>(item(spinId));
  if (spin == nullptr) return;
  // Clamped before both writes, so the button and its field show the same number.
  value = std::clamp(value, spin->GetMin(), spin->GetMax());
  spin->SetValue(value);
  auto it = spins_.find(spinId);
  if (it != spins_.end()) setText(it->second.buddy, std::to_string(value));
}

wxToolBar* Dialog::addToolBar(int toolBarNumber, int placeholderId) {
  // Before creation there is no window to be the bar's parent.
  if (!created_) return nullptr;
  return placeToolBar(loadToolBar(toolBarNumber, static_cast<wxWindow*>(this)), placeholderId);
}

wxToolBar* Dialog::addToolBar(std::string_view toolBarName, int placeholderId) {
  if (!created_) return nullptr;
  return placeToolBar(loadToolBar(toolBarName, static_cast<wxWindow*>(this)), placeholderId);
}

wxToolBar* Dialog::placeToolBar(wxToolBar* bar, int placeholderId) {
  if (bar == nullptr) return nullptr;
  wxWindow* placeholder = placeholderId != 0 ? item(placeholderId) : nullptr;
  wxSizer* sizer = placeholder != nullptr ? placeholder->GetContainingSizer() : GetSizer();
  if (placeholder != nullptr && sizer != nullptr && sizer->Replace(placeholder, bar)) {
    // Replace takes the placeholder out of the sizer but does not destroy it, so it would stay
    // behind as a stray child.
    placeholder->Destroy();
  } else if (sizer != nullptr) {
    // Without a placeholder to replace, the bar takes the first place in the sizer.
    sizer->Insert(0, bar, 0, wxEXPAND);
  }
  // The bar changes the space the layout needs, so the dialog's size and minimum size are worked
  // out anew.
  if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
  Layout();
  return bar;
}

}  // namespace ostrell::ui
