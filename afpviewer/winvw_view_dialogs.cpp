// The saved view dialogs: GetView applies or deletes a saved view, SaveView
// stores the view shown under a name or deletes one. Both keep the list of
// names, the default view and the status line's view field in step.
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_present_ids.h"
#include "afpviewer/winvw_saved_views.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_commands.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

constexpr int kGetViewHelpContext = 30230;
constexpr int kSaveViewHelpContext = 30220;
constexpr int kViewNameCharacters = 16;
// Readers ask for one more than this, because the settings reader returns at most its buffer size
// less one.
constexpr int kDescriptionCharacters = 32;

// The names form one text in which ";;" ends each name, as in "A4;;WIDE;;".
std::string storedNames() { return WinvwSettingString("SavedViews", "Names", "", kWinvwViewNamesSize); }
std::string description(const std::string& name) {
  return WinvwSettingString("View:" + name, "Description", "", kDescriptionCharacters + 1);
}
std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, which a plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Deletes a saved view once the user confirmed it; true when the list of
// names was written, so the dialog's list may follow.
bool deleteView(ui::Dialog& dialog, int listId, const std::string& name) {
  if (WinvwMessage(KVX_MSG_DELETE_VIEW, name.c_str()) == ui::kIdNo) return false;
  for (int row = 0; row < dialog.count(listId); ++row) {
    if (dialog.getString(listId, row) != name) continue;
    // Both dialogs share this function: one shows the names in a list box, the other in a combo
    // box, and each needs its own Delete.
    if (auto* list = dynamic_cast<wxListBox*>(dialog.item(listId))) list->Delete(static_cast<unsigned>(row));
    else if (auto* combo = dynamic_cast<wxComboBox*>(dialog.item(listId))) combo->Delete(static_cast<unsigned>(row));
    break;
  }
  // The default is cleared before the view itself goes, and only when it names this view. If that
  // write fails, the view's section and the list of names stay untouched.
  if (WinvwSettingString("Preferences", "DefaultView", "", 256) == name &&
      WinvwStoreSetting("Preferences", "DefaultView", "") != 1)
    return false;
  const std::string section = "View:" + name;
  if (WinvwDeleteSetting(section, WinvwPaths().iniPath, WinvwPaths().keyPath) != 1) return false;
  WinvwViewState& v = WinvwView();
  if (v.viewSection == section) {
    // The bare prefix stands for a view without a name, so the status line stops showing the
    // deleted one.
    v.viewSection = "View:";
    WinvwUiNow().refreshStatus();
  }
  // Comes last, so the name leaves the stored list only after its section was deleted.
  return WinvwStoreSetting("SavedViews", "Names", WinvwWithoutViewName(storedNames(), name)) == 1;
}

// Shows the stored names with the description of the chosen one. OK and double click both load the
// chosen view through OnOK; the window's repaint is left to WinvwViewDialogCommand.
class GetViewDialog : public ui::Dialog {
 public:
  GetViewDialog(wxWindow* parent, std::string helpPath)
      : ui::Dialog(winvw::kGetView, parent), helpPath_(std::move(helpPath)) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextGetViewCaption)));
    for (int id : {5071, 5073, 5075}) setText(id, ui::loadText(id));
    setText(ui::kIdOk, ui::loadText(winvw::kTextGetViewOk));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(winvw::kHelpButton, ui::loadText(winvw::kTextHelp));
    const std::string current = WinvwViewNameOf(WinvwView().viewSection);
    int chosen = -1;
    for (const std::string& name : WinvwViewNamesOf(storedNames())) {
      const int row = addString(winvw::kGetViewList, name);
      // Takes the first name that begins with the current one. An empty current name is a prefix
      // of any name, so the first row is chosen then; if nothing matches, chosen stays -1 and no
      // row is selected.
      if (chosen < 0 && name.rfind(current, 0) == 0) chosen = row;
    }
    setSelection(winvw::kGetViewList, chosen);
    // Called directly so that the description and buttons match the starting row before the user
    // has picked anything.
    selectionChanged();
    wxWindow* list = item(winvw::kGetViewList);
    list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { selectionChanged(); });
    list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
    commands().add(winvw::kGetViewDelete, [this](int) { deleteSelected(); });
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kGetViewHelpContext); });
    WinvwFitToTexts(this);
    list->SetFocus();
    return true;
  }
  void OnOK() override {
    const int row = getSelection(winvw::kGetViewList);
    // With no row selected the dialog stays open and the current view is unchanged.
    if (row < 0) return;
    WinvwLoadView("View:" + getString(winvw::kGetViewList, row));
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  // Keeps the description and both buttons in line with the selection, so it must run after each
  // change the code makes to the list or its selection. Row -1 clears the text and disables OK and
  // Delete.
  void selectionChanged() {
    const int row = getSelection(winvw::kGetViewList);
    setText(winvw::kGetViewDescription, row < 0 ? std::string() : description(getString(winvw::kGetViewList, row)));
    enable(ui::kIdOk, row >= 0);
    enable(winvw::kGetViewDelete, row >= 0);
  }
  void deleteSelected() {
    const int row = getSelection(winvw::kGetViewList);
    if (row < 0) return;
    if (deleteView(*this, winvw::kGetViewList, getString(winvw::kGetViewList, row))) {
      // deleteView has already removed the row, so the one above is chosen: deleting row 2 selects
      // row 1, and deleting row 0 selects none, which disables both buttons.
      setSelection(winvw::kGetViewList, row - 1);
      selectionChanged();
    }
    // Focus returns to the list whether or not the view was deleted, since the Delete button may
    // just have been disabled.
    item(winvw::kGetViewList)->SetFocus();
  }

  std::string helpPath_;
};

// Takes a typed or picked name and stores the present view under it. A name is checked and put in
// upper case before it is compared with the stored ones, so "wide" and "WIDE" mean the same view.
class SaveViewDialog : public ui::Dialog {
 public:
  SaveViewDialog(wxWindow* parent, std::string helpPath)
      : ui::Dialog(winvw::kSaveView, parent), helpPath_(std::move(helpPath)) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextSaveViewCaption)));
    for (int id : {5305, 5304, 5302}) setText(id, ui::loadText(id));
    setText(ui::kIdOk, ui::loadText(winvw::kTextSaveViewOk));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(winvw::kHelpButton, ui::loadText(winvw::kTextHelp));
    setTextLimit(winvw::kSaveViewName, kViewNameCharacters);
    setTextLimit(winvw::kSaveViewDescription, kDescriptionCharacters);
    for (const std::string& name : WinvwViewNamesOf(storedNames())) addString(winvw::kSaveViewName, name);
    // Picking a stored name brings up its description, so saving over that view keeps the text
    // unless the user edits it.
    item(winvw::kSaveViewName)->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
      const int row = getSelection(winvw::kSaveViewName);
      if (row < 0) return;
      setText(winvw::kSaveViewDescription, description(getString(winvw::kSaveViewName, row)));
      enable(ui::kIdOk, true);
    });
    commands().add(winvw::kSaveViewDelete, [this](int) { deleteNamed(); });
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kSaveViewHelpContext); });
    WinvwFitToTexts(this);
    item(winvw::kSaveViewName)->SetFocus();
    return true;
  }

  // Checks the name first, then asks before replacing, then writes the name list, the view and the
  // description in that order. Each failed write returns with the dialog still open, so the user
  // can try again or cancel.
  void OnOK() override {
    std::string name = getText(winvw::kSaveViewName);
    if (name.empty()) return refuse(KVX_MSG_NO_VIEW_NAME, name, false);
    if (name.find(' ') != std::string::npos) return refuse(KVX_MSG_BLANK_IN_VIEW_NAME, name, true);
    name = upper(name);
    setText(winvw::kSaveViewName, name);
    const std::vector<std::string> names = WinvwViewNamesOf(storedNames());
    const bool known = std::find(names.begin(), names.end(), name) != names.end();
    if (known && WinvwMessage(KVX_MSG_REPLACE_VIEW, name.c_str()) == ui::kIdNo) {
      item(winvw::kSaveViewName)->SetFocus();
      return;
    }
    const std::string section = "View:" + name;
    WinvwView().viewSection = section;
    // Only a new name is appended, which keeps each name in the list once: "A4;;" and WIDE give
    // "A4;;WIDE;;". If a later write fails, the name is already listed, and the next OK asks
    // whether to replace it.
    if (!known && WinvwStoreSetting("SavedViews", "Names", storedNames() + name + ";;") != 1) return;
    if (WinvwSaveView(section) != 1) return;
    if (WinvwStoreSetting(section, "Description", getText(winvw::kSaveViewDescription)) != 1) return;
    WinvwUiNow().refreshStatus();
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  // Reports a rejected name and puts the user back in the name field. With selectText the whole
  // name is marked, so typing replaces it.
  void refuse(int message, const std::string& name, bool selectText) {
    WinvwMessage(message, name.c_str());
    item(winvw::kSaveViewName)->SetFocus();
    if (auto* combo = dynamic_cast<wxComboBox*>(item(winvw::kSaveViewName)); combo != nullptr && selectText)
      combo->SelectAll();
  }
  void deleteNamed() {
    const std::string name = upper(getText(winvw::kSaveViewName));
    if (name.empty()) return refuse(KVX_MSG_NO_VIEW_NAME, name, false);
    const std::vector<std::string> names = WinvwViewNamesOf(storedNames());
    // The name may have been typed rather than picked, so it is looked up before the user is asked
    // to confirm a deletion.
    if (std::find(names.begin(), names.end(), name) == names.end()) return refuse(KVX_MSG_NO_SUCH_VIEW, name, false);
    if (deleteView(*this, winvw::kSaveViewName, name)) {
      // Clears both fields, as they still describe the view that has just gone.
      setText(winvw::kSaveViewName, "");
      setText(winvw::kSaveViewDescription, "");
    }
  }

  std::string helpPath_;
};

std::string helpPath() { return WinvwSettingString("Misc", "HelpPath", "", 256); }

}  // namespace

int WinvwGetViewDialog(wxWindow* owner) {
  GetViewDialog dialog(owner, helpPath());
  // Any result other than OK becomes 0, so callers have just two outcomes to handle.
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

int WinvwSaveViewDialog(wxWindow* owner) {
  SaveViewDialog dialog(owner, helpPath());
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

void WinvwViewDialogCommand(int command) {
  WinvwShowCommandHelp(command);
  wxWindow* view = WinvwViewWindow();
  // The command's help text stays up while the modal dialog runs and is cleared on either outcome.
  // Any command other than kCmdGetView opens the save dialog.
  const int done = command == winvw::kCmdGetView ? WinvwGetViewDialog(view) : WinvwSaveViewDialog(view);
  WinvwShowCommandHelp(0);
  // The repaint shows a view that OnOK loaded without redrawing the window itself; after a cancel
  // nothing is redrawn here.
  if (done == ui::kIdOk && view != nullptr) view->Refresh(false);
}
