// The copy dialog: which copy of the current page is shown when the form
// definition prints the page more than once.
#include <wx/listbox.h>
#include <wx/window.h>

#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_present_ids.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

// Lets the user pick a copy number from a list and repaints the view only when the pick differs.
// The modal dialog fills its list from the shared view state and writes the choice straight back
// there on OK, so the command learns of a change by comparing the state before and after.
// Cancelling leaves the state as it was.
constexpr int kCopiesHelpContext = 30240;

class CopiesDialog : public ui::Dialog {
 public:
  CopiesDialog(wxWindow* parent, std::string helpPath)
      : ui::Dialog(winvw::kCopies, parent), helpPath_(std::move(helpPath)) {}

 protected:
  bool OnInitDialog() override {
    const WinvwViewState& v = WinvwView();
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextCopiesCaption)));
    setText(winvw::kCopiesLabel, ui::loadText(winvw::kTextCopiesLabel));
    setText(ui::kIdOk, ui::loadText(1));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(winvw::kHelpButton, ui::loadText(winvw::kTextHelp));
    clearList(winvw::kCopiesList);
    for (int copy = 1; copy <= v.copyGroupCount; ++copy) addString(winvw::kCopiesList, std::to_string(copy));
    // Rows count from 0 and copies from 1: with copyGroup 3, row 2 is selected.
    setSelection(winvw::kCopiesList, v.copyGroup - 1);
    if (wxWindow* list = item(winvw::kCopiesList))
      list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kCopiesHelpContext); });
    WinvwFitToTexts(this);
    return true;
  }
  void OnOK() override {
    const int row = getSelection(winvw::kCopiesList);
    // The row's text is the copy number itself, so row 2 reads "3" and stores 3. A negative row
    // keeps the old copy, and the dialog still ends with OK.
    if (row >= 0) WinvwView().copyGroup = std::stoi(getString(winvw::kCopiesList, row));
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  std::string helpPath_;
};

}  // namespace

int WinvwCopiesDialog(wxWindow* owner, const std::string& helpPath) {
  CopiesDialog dialog(owner, helpPath);
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

void WinvwCopiesCommand() {
  // Must be read before the dialog runs, since OK overwrites copyGroup.
  const int before = WinvwView().copyGroup;
  if (WinvwCopiesDialog(WinvwViewWindow(), WinvwSettingString("Misc", "HelpPath", "", 256)) != ui::kIdOk) return;
  if (WinvwView().copyGroup == before) return;
  if (wxWindow* view = WinvwViewWindow()) view->Refresh(false);
}
