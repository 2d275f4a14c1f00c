// The presentation attributes dialog: the flags and colours of the look
// record, edited on a working copy so that Cancel leaves the view as it was.
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/window.h>

#include <functional>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_page_cache.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_present_ids.h"
#include "afpviewer/winvw_settings.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

constexpr int kPresAttrHelpContext = 30250;
// Colour codes run from 0 to 6, and each colour row takes seven consecutive control numbers: 314
// to 320, 324 to 330 and 334 to 340.
constexpr int kPresAttrColours = 7;
// What the dialog writes: the colours and the border always, with the chosen bits.
constexpr int kPresAttrFlagsBase = 0x100D;
// Equals the base with 0x0300 added.
constexpr int kPresAttrDefaultFlags = 0x130D;

// Radio of a stored colour code; a code outside the table checks `otherwise`.
int presAttrRadioOf(int first, int code, int otherwise) {
  // With first 324, code 3 gives radio 327, while -1 or 7 lies outside the table and gives 324 +
  // otherwise.
  return code >= 0 && code < kPresAttrColours ? first + code : first + otherwise;
}

// show() carries work_ into the controls and read() carries the controls back; OnOK is the one
// place that writes record_. Since record_ is a reference, the caller's record has to outlive the
// dialog.
class PresAttrDialog : public ui::Dialog {
 public:
  PresAttrDialog(wxWindow* parent, std::string helpPath, WinvwSelectionLook& record)
      : ui::Dialog(winvw::kPresAttr, parent), helpPath_(std::move(helpPath)), record_(record), work_(record) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextPresAttrCaption)));
    // The three rows share one set of names: text 317 labels controls 317, 327 and 337.
    for (int i = 0; i < kPresAttrColours; ++i) {
      const std::string name = ui::loadText(320 - i);
      setText(320 - i, name);
      setText(330 - i, name);
      setText(340 - i, name);
    }
    for (int id : {331, 321, 311, 297, 296, 295, 293, 292, 206, 201, 20000}) setText(id, ui::loadText(id));
    setText(ui::kIdOk, ui::loadText(1));
    setText(ui::kIdCancel, ui::loadText(2));
    // The defaults go into work_ and then to the controls, replacing what the user had ticked so
    // far. The caller's record changes on OK, not here.
    commands().add(winvw::kPresAttrDefaults, [this](int) {
      work_.flags = kPresAttrDefaultFlags;
      work_.border = kBlack;
      work_.mark = kYellow;
      work_.media = kWhite;
      work_.selectArea = kWhite;
      show();
    });
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kPresAttrHelpContext); });
    show();
    WinvwFitToTexts(this);
    return true;
  }
  void OnOK() override {
    read();
    record_ = work_;
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  void show() {
    setCheck(winvw::kPresAttrAreaOnly, (work_.flags & kLookAreaOnly) != 0);
    const bool solid = (work_.flags & kLookSolid) != 0, thick = (work_.flags & kLookThick) != 0;
    setCheck(winvw::kPresAttrSolid, solid);
    setCheck(winvw::kPresAttrDashed, !solid);
    setCheck(winvw::kPresAttrThick, thick);
    setCheck(winvw::kPresAttrNormal, !thick);
    // A code outside the table shows its fallback colour, and OK then stores that colour, because
    // read() goes by the checked radio.
    setRadio(314, 320, presAttrRadioOf(314, work_.mark, kRed));
    setRadio(324, 330, presAttrRadioOf(324, work_.media, kWhite));
    setRadio(334, 340, presAttrRadioOf(334, work_.selectArea, kWhite));
  }
  void read() {
    // The flags are rebuilt from the base rather than edited, so other bits the record came with
    // are dropped. Dashed and normal need no reading: they are the absence of solid and thick.
    int flags = kPresAttrFlagsBase;
    if (getCheck(winvw::kPresAttrAreaOnly)) flags |= kLookAreaOnly;
    if (getCheck(winvw::kPresAttrSolid)) flags |= kLookSolid;
    if (getCheck(winvw::kPresAttrThick)) flags |= kLookThick;
    work_.flags = flags;
    work_.border = kBlack;
    // Radio 327 in the row starting at 324 gives code 3. When no radio of the row is checked, the
    // old code stays.
    const auto code = [this](int first, int old) {
      const int checked = getRadio(first, first + kPresAttrColours - 1);
      return checked != 0 ? checked - first : old;
    };
    work_.media = code(324, work_.media);
    work_.mark = code(314, work_.mark);
    work_.selectArea = code(334, work_.selectArea);
    // Has to follow the reading of the area row, since it overrides whatever colour was checked
    // there.
    if (getCheck(winvw::kPresAttrTransparent)) work_.selectArea = kWhite;
  }

  std::string helpPath_;
  WinvwSelectionLook& record_;
  WinvwSelectionLook work_;
};

}  // namespace

void WinvwFitToTexts(wxWindow* dialog) {
  // A std::function, because the lambda calls itself for each child window. Cached best sizes date
  // from before the texts were set, so they are discarded through the whole tree before the sizer
  // measures again.
  const std::function<void(wxWindow*)> invalidate = [&](wxWindow* w) {
    w->InvalidateBestSize();
    // The toolkit leaves a group's title out of the group's width.
    if (auto* box = dynamic_cast<wxStaticBox*>(w)) {
      // A title 80 pixels wide with characters of 7 needs 80 + 14 = 94. The minimum is raised to
      // that when smaller, and its height is kept.
      const int width = box->GetTextExtent(box->GetLabel()).x + 2 * box->GetCharWidth();
      if (box->GetMinSize().x < width) box->SetMinSize(wxSize(width, box->GetMinSize().y));
    }
    for (wxWindow* child : w->GetChildren()) invalidate(child);
  };
  invalidate(dialog);
  if (wxSizer* sizer = dialog->GetSizer()) sizer->SetSizeHints(dialog);
  dialog->Layout();
}

int WinvwPresAttrDialog(wxWindow* owner, const std::string& helpPath, WinvwSelectionLook& record) {
  PresAttrDialog dialog(owner, helpPath, record);
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

void WinvwAttribCommand() {
  const std::string help = WinvwSettingString("Misc", "HelpPath", "", 256);
  if (WinvwPresAttrDialog(WinvwViewWindow(), help, WinvwLook()) != ui::kIdOk) return;
  // The marks are drawn into the kept pages: those drawn with the old look go.
  WinvwCacheClear();
  // Repaints after the cache is emptied, so the pages are drawn anew with the changed look; false
  // skips erasing the background.
  if (wxWindow* view = WinvwViewWindow()) view->Refresh(false);
}
