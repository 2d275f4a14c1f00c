// Message boxes over wx's own message dialog, or the installed answerer.
#include "platform/ui/message_box.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/toplevel.h>

#include <vector>

namespace ostrell::ui {

namespace {

MessageBoxAnswerer* gMessageBoxAnswerer = nullptr;

// The boxes whose own loop runs now, innermost last, and those ended from
// outside. The box is wx's own dialog rather than GTK's: GTK's runs a loop of
// its own that wx cannot end, while wx's ends with EndModal. Only the
// innermost loop may be ended; an outer box is ended when the box inside it
// has returned to it.
struct ShownBox {
  wxGenericMessageDialog* box;
  bool ended;
};
std::vector<ShownBox> gShown;

long styleOf(const MessageBoxRequest& r) {
  long style = 0;
  switch (r.buttons) {
    case MessageButtons::Ok: style |= wxOK; break;
    case MessageButtons::OkCancel: style |= wxOK | wxCANCEL | (r.defaultSecond ? wxCANCEL_DEFAULT : wxOK_DEFAULT); break;
    case MessageButtons::YesNo: style |= wxYES_NO | (r.defaultSecond ? wxNO_DEFAULT : wxYES_DEFAULT); break;
    case MessageButtons::YesNoCancel: style |= wxYES_NO | wxCANCEL | (r.defaultSecond ? wxNO_DEFAULT : wxYES_DEFAULT); break;
    case MessageButtons::RetryCancel: style |= wxOK | wxCANCEL | (r.defaultSecond ? wxCANCEL_DEFAULT : wxOK_DEFAULT); break;
  }
  switch (r.icon) {
    case MessageIcon::None: style |= wxICON_NONE; break;
    case MessageIcon::Error: style |= wxICON_ERROR; break;
    case MessageIcon::Warning: style |= wxICON_WARNING; break;
    case MessageIcon::Information: style |= wxICON_INFORMATION; break;
    case MessageIcon::Question: style |= wxICON_QUESTION; break;
  }
  return style;
}

int refusal(MessageButtons buttons) {
  return buttons == MessageButtons::YesNo ? kIdNo : buttons == MessageButtons::Ok ? kIdOk : kIdCancel;
}

}  // namespace

int showMessageBox(const MessageBoxRequest& request) {
  if (gMessageBoxAnswerer != nullptr) return gMessageBoxAnswerer->answer(request);
  wxWindow* owner = request.owner;
  if (owner == nullptr && wxTheApp != nullptr) owner = wxTheApp->GetTopWindow();
  if (owner != nullptr && !owner->IsShown()) owner = nullptr;
  wxGenericMessageDialog box(owner, wxString::FromUTF8(request.text), wxString::FromUTF8(request.caption), styleOf(request));
  if (request.buttons == MessageButtons::RetryCancel) box.SetOKCancelLabels("&Retry", wxID_CANCEL);
  if (request.rightToLeft) box.SetLayoutDirection(wxLayout_RightToLeft);
  // Without a Cancel button wx would take Esc for the box's affirmative
  // button, Yes: Esc is the refusal.
  if (request.buttons == MessageButtons::YesNo) box.SetEscapeId(wxID_NO);
  gShown.push_back({&box, false});
  const int pressed = box.ShowModal();
  const bool ended = gShown.back().ended;
  gShown.pop_back();
  if (!gShown.empty() && gShown.back().ended && gShown.back().box->IsModal()) gShown.back().box->EndModal(wxID_CANCEL);
  if (ended) return refusal(request.buttons);
  switch (pressed) {
    case wxID_OK: return request.buttons == MessageButtons::RetryCancel ? kIdRetry : kIdOk;
    case wxID_YES: return kIdYes;
    case wxID_NO: return kIdNo;
    case wxID_CANCEL: return kIdCancel;
    default: return refusal(request.buttons);
  }
}

bool endShownMessageBoxes() {
  if (gShown.empty()) return false;
  for (ShownBox& shown : gShown) shown.ended = true;
  if (gShown.back().box->IsModal()) gShown.back().box->EndModal(wxID_CANCEL);
  return true;
}

MessageBoxAnswerer* setMessageBoxAnswerer(MessageBoxAnswerer* answerer) {
  MessageBoxAnswerer* previous = gMessageBoxAnswerer;
  gMessageBoxAnswerer = answerer;
  return previous;
}

ScriptedAnswers::ScriptedAnswers() : previous_(setMessageBoxAnswerer(this)) {}

ScriptedAnswers::ScriptedAnswers(std::vector<int> script)
    : script_(script.begin(), script.end()), previous_(setMessageBoxAnswerer(this)) {}

ScriptedAnswers::~ScriptedAnswers() { setMessageBoxAnswerer(previous_); }

int ScriptedAnswers::answer(const MessageBoxRequest& request) {
  asked_.push_back(request);
  if (script_.empty()) {
    ++unexpected_;
    return refusal(request.buttons);
  }
  int button = script_.front();
  script_.pop_front();
  return button;
}

std::vector<std::string> ScriptedAnswers::texts() const {
  std::vector<std::string> out;
  for (const MessageBoxRequest& r : asked_) out.push_back(r.text);
  return out;
}

}  // namespace ostrell::ui
