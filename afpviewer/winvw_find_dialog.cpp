// The find dialog and the find progress dialog.
#include "afpviewer/winvw_find_dialog.h"

#include <wx/textctrl.h>

#include <string>

#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_navigator_ids.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

// Fills the find request from a modal dialog and gives a running search a modeless dialog with a
// stop button. FindDialog starts from the stored request and writes it back only in OnOK, so
// Cancel leaves the typed text as it was. FindProgress shares just the stop flag with the search:
// it clears the flag when it opens and sets it from its buttons, and WinvwSearchPages reads it
// between filter calls.
constexpr int kFindTextLimit = 32;
constexpr int kHelpFind = 30190;
constexpr int kTiffFilter = 2;

std::string findText(int number) { return ui::loadText(number); }

// Cuts by wxString characters, not bytes, so a multi-byte UTF-8 character is not split.
std::string firstOf(const std::string& s, std::size_t n) {
  const wxString w = wxString::FromUTF8(s);
  return w.length() <= n ? s : w.Left(n).utf8_string();
}

class FindDialog : public ui::Dialog {
 public:
  explicit FindDialog(wxWindow* parent) : ui::Dialog(winvw::kFind, parent) {}

 protected:
  bool OnInitDialog() override {
    WinvwFindRequest& r = WinvwFindReq();
    SetTitle(wxString::FromUTF8(findText(winvw::kTextFind)));
    setText(ui::kIdOk, findText(winvw::kTextFind));
    for (int id : {5062, 5063, 5064, 5065}) setText(id, findText(id));
    setText(ui::kIdCancel, findText(2));
    setText(winvw::kHelpButton, findText(20000));
    setTextLimit(winvw::kFindText, kFindTextLimit);
    setText(winvw::kFindText, r.typed);
    // Empty typed text marks the first find; later the choices last confirmed stand. Any
    // CaseSensitive value but TRUE means that case is ignored.
    if (r.typed.empty()) {
      // The first find of a run takes its choices from the settings.
      r.ignoreCase = WinvwSettingString("Settings", "CaseSensitive", "FALSE", 16) != "TRUE";
      r.searchOverlays = WinvwSettingString("Settings", "SearchOverlay", "TRUE", 16) == "TRUE";
    }
    setCheck(winvw::kFindCaseSensitive, !r.ignoreCase);
    setCheck(winvw::kFindOverlays, r.searchOverlays);
    if (WinvwDoc().filterType == kTiffFilter) enable(winvw::kFindOverlays, false);
    const KvxPageGroup* group = WinvwCurrentGroupEntry();
    const int page = WinvwView().currentPage;
    // The stored withinGroup is not consulted. With a group on pages 4 to 9, page 10 leaves the
    // box unchecked and disabled, so OnOK stores false.
    const bool inGroup = group != nullptr && page >= group->firstPage && page <= group->lastPage;
    setCheck(winvw::kFindInGroup, inGroup);
    enable(winvw::kFindInGroup, inGroup);
    // The text was set before the handler below is bound, so the button's first state is set here.
    enable(ui::kIdOk, !r.typed.empty());
    if (wxWindow* field = item(winvw::kFindText))
      field->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { enable(ui::kIdOk, !getText(winvw::kFindText).empty()); });
    Bind(
        wxEVT_BUTTON,
        [](wxCommandEvent&) {
          ui::showHelp(WinvwSettingString("Misc", "HelpPath", "", 256), ui::HelpRequest::kContext, kHelpFind);
        },
        ui::windowId(winvw::kHelpButton));
    Fit();
    return true;
  }
  void OnOK() override {
    const std::string typed = firstOf(getText(winvw::kFindText), kFindTextLimit);
    // An empty text leaves the dialog open and the request untouched.
    if (typed.empty()) return;
    WinvwFindRequest& r = WinvwFindReq();
    r.typed = typed;
    // Text here is kept in reading order, which is also the order the filter searches in.
    r.searchText = typed;
    r.withinGroup = getCheck(winvw::kFindInGroup);
    r.ignoreCase = !getCheck(winvw::kFindCaseSensitive);
    r.searchOverlays = getCheck(winvw::kFindOverlays);
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }
};

class FindProgress : public ui::Dialog {
 public:
  explicit FindProgress(wxWindow* parent) : ui::Dialog(winvw::kAbortFind, parent) {}

 protected:
  bool OnInitDialog() override {
    WinvwFinding().stop = false;
    SetTitle(wxString::FromUTF8(findText(winvw::kTextFindProgress)));
    setText(winvw::kFindProgressLabel, findText(winvw::kTextFindProgressLabel));
    setText(ui::kIdCancel, findText(2));
    setText(winvw::kFindProgressText, "'" + WinvwFindReq().typed + "'");
    if (wxWindow* cancel = item(ui::kIdCancel)) cancel->SetFocus();
    Fit();
    return true;
  }
  // Both buttons only raise the flag; the dialog stays until WinvwSearchPages sees it and destroys
  // the window.
  void OnOK() override { WinvwFinding().stop = true; }
  void OnCancel() override { WinvwFinding().stop = true; }
};

}  // namespace

int WinvwFindDialog(wxWindow* owner) {
  FindDialog dialog(owner);
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

// Null when the window cannot be created, and the search then runs without a stop button. Update
// paints the dialog at once, since the first filter call follows before events are handled.
std::unique_ptr<ui::Dialog> WinvwOpenFindProgress(wxWindow* owner) {
  auto dialog = std::make_unique<FindProgress>(owner);
  if (!dialog->create()) return nullptr;
  dialog->Show();
  dialog->Update();
  return dialog;
}
