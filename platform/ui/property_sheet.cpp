// Property sheets and wizards over wx book controls.
#include "platform/ui/property_sheet.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/wx_utf8.h"

namespace ostrell::ui {

PropertyPage::PropertyPage(int templateId, std::string title) : templateId_(templateId), title_(std::move(title)) {}

bool PropertyPage::build(PropertySheet* sheet, wxWindow* parent) {
  sheet_ = sheet;
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->isPanel(templateId_)) return false;
  if (!wxXmlResource::Get()->LoadPanel(this, parent, wxString::Format("dialog_%d", templateId_))) return false;
  created_ = true;
  return OnInitPage();
}

wxWindow* PropertyPage::item(int id) const { return created_ ? FindWindow(id) : nullptr; }

std::string PropertyPage::getText(int id) const {
  wxWindow* w = item(id);
  if (w == nullptr) return {};
  if (auto* e = dynamic_cast<wxTextEntry*>(w)) return toUtf8(e->GetValue());
  return toUtf8(w->GetLabel());
}

void PropertyPage::setText(int id, std::string_view text) {
  wxWindow* w = item(id);
  if (w == nullptr) return;
  if (auto* e = dynamic_cast<wxTextEntry*>(w)) {
    e->ChangeValue(utf8(text));
  } else {
    w->SetLabel(utf8(text));
  }
}

bool PropertyPage::getCheck(int id) const {
  wxWindow* w = item(id);
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) return c->GetValue();
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) return r->GetValue();
  return false;
}

void PropertyPage::setCheck(int id, bool on) {
  wxWindow* w = item(id);
  if (auto* c = dynamic_cast<wxCheckBox*>(w)) c->SetValue(on);
  if (auto* r = dynamic_cast<wxRadioButton*>(w)) r->SetValue(on);
}

void PropertyPage::enable(int id, bool on) {
  if (wxWindow* w = item(id)) w->Enable(on);
}

PropertySheet::PropertySheet(std::string caption, wxWindow* parent) : caption_(std::move(caption)), parent_(parent) {}

void PropertySheet::addPage(PropertyPage* page) { pages_.push_back(page); }

PropertyPage* PropertySheet::page(int index) const {
  return index >= 0 && index < pageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

bool PropertySheet::create() {
  if (created_) return true;
  if (!wxDialog::Create(parent_, wxID_ANY, utf8(caption_), wxDefaultPosition, wxDefaultSize,
                        wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)) {
    return false;
  }
  created_ = true;
  if (wizard_) {
    book_ = new wxSimplebook(this, wxID_ANY);
  } else {
    book_ = new wxNotebook(this, wxID_ANY);
  }
  bool ok = true;
  for (PropertyPage* p : pages_) {
    // A page that cannot be made is still added so that the sheet owns it.
    if (!p->build(this, book_)) {
      ok = false;
      if (!p->created_) p->Create(book_);
    }
    book_->AddPage(p, utf8(p->title()));
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  if (wizard_) {
    back_ = new wxButton(this, wxID_BACKWARD, "< &Back");
    next_ = new wxButton(this, wxID_FORWARD, "&Next >");
    finish_ = new wxButton(this, kIdOk, "&Finish");
    buttons->Add(back_, 0, wxALL, 4);
    buttons->Add(next_, 0, wxALL, 4);
    buttons->Add(finish_, 0, wxALL, 4);
  } else {
    auto* ok = new wxButton(this, kIdOk, "OK");
    // Enter in a page's edit presses OK, as in a dialog.
    ok->SetDefault();
    buttons->Add(ok, 0, wxALL, 4);
    buttons->Add(new wxButton(this, wxID_APPLY, "&Apply"), 0, wxALL, 4);
  }
  buttons->Add(new wxButton(this, kIdCancel, "Cancel"), 0, wxALL, 4);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(book_, 1, wxEXPAND | wxALL, 4);
  top->Add(buttons, 0, wxEXPAND);
  SetSizerAndFit(top);
  // On a screen too small for the largest page the pages scroll.
  scrollWhenLargerThanScreen(this);
  SetAffirmativeId(kIdOk);
  SetEscapeId(kIdCancel);
  Bind(wxEVT_BUTTON, &PropertySheet::onButton, this);
  // Enter in a page's one-line edit presses the sheet's default button (OK,
  // or the button a page made its own), as in a dialog: the toolkit's own
  // activation does not reach a default button from an edit inside the
  // notebook's pages.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    auto* edit = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
    if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.GetModifiers() != wxMOD_NONE || edit == nullptr ||
        edit->IsMultiLine() || edit->HasFlag(wxTE_PROCESS_ENTER) || wxGetTopLevelParent(edit) != this) {
      event.Skip();
      return;
    }
    auto* button = dynamic_cast<wxButton*>(GetDefaultItem());
    if (button == nullptr || !button->IsEnabled() || !button->IsShownOnScreen()) {
      event.Skip();
      return;
    }
    wxCommandEvent press(wxEVT_BUTTON, button->GetId());
    press.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(press);
  });
  book_->Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, &PropertySheet::onPageChanging, this);
  if (!pages_.empty()) {
    active_ = 0;
    pages_[0]->shown_ = true;
    pages_[0]->OnSetActive();
  }
  if (wizard_) setWizardButtons(kNext);
  return ok;
}

wxWindow* PropertySheet::GetContentWindow() const { return book_; }

bool PropertySheet::DoLayoutAdaptation() { return adaptToScreen(this); }

int PropertySheet::doModal() {
  if (!created_ && !create()) return -1;
  return ShowModal();
}

bool PropertySheet::setActivePage(int index) {
  if (!created_ || index < 0 || index >= pageCount()) return false;
  if (index == active_) return true;
  if (active_ >= 0 && !pages_[static_cast<size_t>(active_)]->OnKillActive()) return false;
  switching_ = true;
  book_->ChangeSelection(static_cast<size_t>(index));
  switching_ = false;
  active_ = index;
  PropertyPage* p = pages_[static_cast<size_t>(index)];
  p->shown_ = true;
  p->OnSetActive();
  return true;
}

void PropertySheet::onPageChanging(wxBookCtrlEvent& event) {
  // A tab click: the page being left may keep the user on it.
  if (switching_) return;
  event.Veto();
  // The toolkit drops a change of page made while it reports one: the page
  // being left is asked once the report is over.
  const int index = event.GetSelection();
  CallAfter([this, index] { setActivePage(index); });
}

void PropertySheet::setWizardButtons(int buttons) {
  if (!wizard_ || !created_) return;
  back_->Enable((buttons & kBack) != 0);
  next_->Show((buttons & kFinish) == 0);
  next_->Enable((buttons & kNext) != 0);
  finish_->Show((buttons & kFinish) != 0);
  Layout();
}

bool PropertySheet::applyAll() {
  if (active_ >= 0 && !pages_[static_cast<size_t>(active_)]->OnKillActive()) return false;
  for (PropertyPage* p : pages_) {
    if (p->shown_ && !p->OnApply()) return false;
  }
  return true;
}

void PropertySheet::end(int code) {
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

bool PropertySheet::pressOk() {
  if (wizard_) {
    if (active_ >= 0 && !pages_[static_cast<size_t>(active_)]->OnWizardFinish()) return false;
    for (PropertyPage* p : pages_) {
      if (p->shown_ && !p->OnApply()) return false;
    }
  } else if (!applyAll()) {
    return false;
  }
  end(kIdOk);
  return true;
}

bool PropertySheet::pressApply() { return !wizard_ && applyAll(); }

void PropertySheet::pressCancel() {
  for (PropertyPage* p : pages_) {
    if (p->shown_) p->OnCancel();
  }
  end(kIdCancel);
}

namespace {

// The first control below the window, in tab order, that takes the keys.
wxWindow* firstFocusable(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (!child->IsShown() || !child->IsEnabled() || child->IsTopLevel()) continue;
    if (child->AcceptsFocus()) return child;
    if (wxWindow* inner = firstFocusable(child)) return inner;
  }
  return nullptr;
}

bool isWithin(wxWindow* window, wxWindow* ancestor) {
  for (; window != nullptr; window = window->GetParent())
    if (window == ancestor) return true;
  return false;
}

}  // namespace

// A wizard's new page takes the keys at its first control, unless the page
// put them somewhere itself: what the user types next goes into the page,
// not into the button that was pressed (a space would press it again).
void PropertySheet::focusActivePage() {
  if (active_ < 0) return;
  PropertyPage* page = pages_[static_cast<size_t>(active_)];
  if (isWithin(wxWindow::FindFocus(), page)) return;
  if (wxWindow* first = firstFocusable(page)) first->SetFocus();
}

bool PropertySheet::pressNext() {
  if (!wizard_ || active_ < 0) return false;
  int target = pages_[static_cast<size_t>(active_)]->OnWizardNext();
  if (target == -1) return false;
  if (target == PropertyPage::kDefaultPage) target = active_ + 1;
  if (!setActivePage(target)) return false;
  focusActivePage();
  return true;
}

bool PropertySheet::pressBack() {
  if (!wizard_ || active_ < 0) return false;
  int target = pages_[static_cast<size_t>(active_)]->OnWizardBack();
  if (target == -1) return false;
  if (target == PropertyPage::kDefaultPage) target = active_ - 1;
  if (!setActivePage(target)) return false;
  focusActivePage();
  return true;
}

void PropertySheet::onButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case kIdOk: pressOk(); break;
    case kIdCancel: pressCancel(); break;
    case wxID_APPLY: pressApply(); break;
    case wxID_FORWARD: pressNext(); break;
    case wxID_BACKWARD: pressBack(); break;
    default: event.Skip(); break;
  }
}

}  // namespace ostrell::ui
