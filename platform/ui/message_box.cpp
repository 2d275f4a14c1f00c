// Message boxes over wx's own message dialog, or the installed answerer.
#include "platform/ui/message_box.h"

#include <wx/app.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <vector>

#include "platform/ui/screen_fit.h"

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

// wx's box, whose text scrolls above its buttons on a screen too small for it.
class ScreenMessageBox : public wxGenericMessageDialog {
 public:
  using wxGenericMessageDialog::wxGenericMessageDialog;
  bool DoLayoutAdaptation() override { return adaptToScreen(this); }
};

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

// The longest start of word that fits in width; at least one
// character. A path breaks after its last separator there when that keeps
// most of the line.
size_t fittingStart(const wxString& word, const wxDC& dc, int width) {
  // No character is narrower than a pixel: more than width never fit, and
  // a long word is not measured whole for every line.
  size_t low = 1, high = std::min(word.length(), static_cast<size_t>(std::max(width, 1)));
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (dc.GetTextExtent(word.Left(mid)).GetWidth() <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  const size_t separator = word.Left(low).find_last_of("/\\");
  if (separator != wxString::npos && separator + 1 < low && separator + 1 >= low / 2) return separator + 1;
  return low;
}

// wx lays a box's text out one line per line of the text and breaks no word:
// a long word, a path above all, made the box wider than the screen and cut
// its text and buttons off. The lines are broken here at spaces, and inside a
// word too long for a line of its own.
wxString wrapToWidth(const wxString& text, const wxDC& dc, int width) {
  wxString out;
  const wxArrayString paragraphs = wxSplit(text, '\n', '\0');
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    if (p != 0) out += '\n';
    wxString line;
    bool first = true;
    auto flush = [&](const wxString& done) {
      if (!first) out += '\n';
      out += done;
      first = false;
    };
    for (wxString word : wxSplit(paragraphs[p], ' ', '\0')) {
      const wxString joined = line.empty() ? word : line + ' ' + word;
      if (joined.length() <= static_cast<size_t>(width) && dc.GetTextExtent(joined).GetWidth() <= width) {
        line = joined;
        continue;
      }
      if (!line.empty()) flush(line);
      while (word.length() > 1 &&
             (word.length() > static_cast<size_t>(width) || dc.GetTextExtent(word).GetWidth() > width)) {
        const size_t cut = fittingStart(word, dc, width);
        flush(word.Left(cut));
        word = word.Mid(cut);
      }
      line = word;
    }
    flush(line);
  }
  return out;
}

// The widest line of text a box may have: half the screen the box shows on,
// so that its icon, borders and buttons fit beside it.
int textWidthLimit(wxWindow* owner) {
  int display = owner != nullptr ? wxDisplay::GetFromWindow(owner) : wxNOT_FOUND;
  if (display == wxNOT_FOUND) display = 0;
  const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
  return std::max(200, area.GetWidth() / 2);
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
  ScreenMessageBox box(owner, wxString::FromUTF8(request.text), wxString::FromUTF8(request.caption), styleOf(request));
  {
    // Measured on the screen: the box has no drawing of its own before it shows.
    wxScreenDC screen;
    screen.SetFont(box.GetFont().IsOk() ? box.GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    box.SetMessage(wrapToWidth(wxString::FromUTF8(request.text), screen, textWidthLimit(owner)));
  }
  // A text too long for the screen scrolls above the buttons.
  scrollWhenLargerThanScreen(&box);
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
