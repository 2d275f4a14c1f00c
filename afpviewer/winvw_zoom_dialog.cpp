// The dialog Zoom: five fixed percents or another one typed or stepped.
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_present_ids.h"
#include "afpviewer/winvw_view_commands.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

constexpr int kZoomHelpContext = 30150;
constexpr int kMaximumPercent = 2000;
// Holds the longest valid entry, "2000%", and keeps leadingNumber within five digits, far from
// overflow.
constexpr int kPercentCharacters = 5;

struct Choice {
  int radio, percent;
};
// Each radio id is also the id of the text that labels it.
constexpr Choice kChoices[] = {{5351, 150}, {5352, 125}, {5353, 100}, {5354, 90}, {5355, 50}};

// The number the field starts with; what follows it (the "%") is no part of it.
int leadingNumber(const std::string& text) {
  // "150%" gives 150; an empty field or one starting with another character gives 0, which OnOK
  // refuses because the minimum is at least 1.
  int n = 0;
  for (char c : text.substr(0, kPercentCharacters)) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Reads the view state when it opens and writes it only in OnOK, so cancelling leaves the zoom as
// it was. OnInitDialog sets minimum_ before the handlers that depend on it are bound.
class ZoomDialog : public ui::Dialog {
 public:
  ZoomDialog(wxWindow* parent, std::string helpPath)
      : ui::Dialog(winvw::kZoom, parent), helpPath_(std::move(helpPath)) {}

 protected:
  bool OnInitDialog() override {
    const WinvwViewState& v = WinvwView();
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextZoomCaption)));
    for (const Choice& c : kChoices) setText(c.radio, ui::loadText(c.radio));
    setText(ui::kIdOk, ui::loadText(1));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(winvw::kHelpButton, ui::loadText(winvw::kTextHelp));
    setTextLimit(winvw::kZoomPercent, kPercentCharacters);
    minimum_ = WinvwMinimumZoomPercent(v.pageWidth);
    // The factor is the inverse of the percentage: 150 is stored as 666, and 100000 / 666 gives
    // 150 again, so the fixed choice is found when the dialog reopens. A factor of 0 shows the
    // maximum.
    const int percent = std::max(v.zoomFactor > 0 ? 100000 / v.zoomFactor : kMaximumPercent, minimum_);
    if (minimum_ > 50) enable(winvw::kZoom50, false);
    if (minimum_ > 90) enable(winvw::kZoom90, false);
    showPercent(std::min(percent, kMaximumPercent));
    const Choice* fixed = std::find_if(std::begin(kChoices), std::end(kChoices),
                                       [&](const Choice& c) { return c.percent == percent; });
    if (fixed != std::end(kChoices)) {
      setRadio(5351, 5356, fixed->radio);
      item(fixed->radio)->SetFocus();
    } else {
      setRadio(5351, 5356, winvw::kZoomOther);
      focusPercent();
    }
    // Typing selects the free percentage. filling_ keeps the handler quiet while the dialog writes
    // the field itself.
    item(winvw::kZoomPercent)->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      if (!filling_) setRadio(5351, 5356, winvw::kZoomOther);
    });
    for (int id = 5351; id <= 5356; ++id)
      item(id)->Bind(wxEVT_LEFT_DCLICK, [this, id](wxMouseEvent&) {
        setRadio(5351, 5356, id);
        OnOK();
      });
    if (wxWindow* spin = item(winvw::kZoomSpin)) {
      spin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent& e) {
        // The veto stops the button from moving its own value, so the text field alone holds the
        // number and the button's range cannot limit the steps.
        e.Veto();
        step(+1);
      });
      spin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent& e) {
        e.Veto();
        step(-1);
      });
    }
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kZoomHelpContext); });
    WinvwFitToTexts(this);
    return true;
  }

  void OnOK() override {
    const int checked = getRadio(5351, 5356);
    int percent = 0;
    for (const Choice& c : kChoices)
      if (c.radio == checked) percent = c.percent;
    if (checked == winvw::kZoomOther) {
      percent = leadingNumber(getText(winvw::kZoomPercent));
      // An entry out of range keeps the dialog open with the field selected, and the view state
      // stays untouched.
      if (percent < minimum_ || percent > kMaximumPercent) {
        WinvwMessage(KVX_MSG_ZOOM_RANGE, std::to_string(minimum_).c_str());
        focusPercent();
        return;
      }
    }
    WinvwViewState& v = WinvwView();
    // 200 percent becomes factor 500, and the maximum of 2000 becomes 50. The state is set before
    // the status is refreshed.
    v.zoomFactor = v.savedZoomFactor = 100000 / percent;
    WinvwUiNow().refreshStatus();
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 public:
  // One step of the spin button: up +1, down -1, beeping at either end.
  void step(int by) {
    // The entry is capped first: from a typed 9999, up beeps and shows 2000, while down shows
    // 1999.
    int percent = std::min(leadingNumber(getText(winvw::kZoomPercent)), kMaximumPercent);
    if (by > 0) {
      if (percent >= kMaximumPercent) wxBell();
      else ++percent;
    } else if (percent <= minimum_) {
      wxBell();
      percent = minimum_;
    } else {
      --percent;
    }
    showPercent(percent);
    setRadio(5351, 5356, winvw::kZoomOther);
    focusPercent();
  }

 private:
  void showPercent(int percent) {
    filling_ = true;
    setText(winvw::kZoomPercent, std::to_string(percent) + "%");
    filling_ = false;
  }
  void focusPercent() {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(winvw::kZoomPercent))) {
      edit->SetFocus();
      // With the whole text selected, the next key typed replaces the number.
      edit->SelectAll();
    }
  }

  std::string helpPath_;
  int minimum_ = 1;
  bool filling_ = false;
};

}  // namespace

int WinvwMinimumZoomPercent(int pageWidth) {
  // Widened to 64 bits because the width times 100 can exceed an int. A width of 6120 gives 0 + 1
  // = 1; 30,000,000 gives 1 + 1 = 2.
  return std::max<int>(1, static_cast<int>(static_cast<int64_t>(pageWidth) * 100 / 2147483647 + 1));
}

// Runs the dialog modally. On 1 the new zoom is already in the view state; any other ending
// returns 0.
int WinvwZoomDialog(wxWindow* owner, const std::string& helpPath) {
  ZoomDialog dialog(owner, helpPath);
  return dialog.doModal() == ui::kIdOk ? 1 : 0;
}
