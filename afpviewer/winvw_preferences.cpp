// The preferences dialog and command: six values of the Preferences section,
// the two that act at once (the character for undefined code points and the
// page-cache size), and the port library's own preferences.
#include <wx/window.h>

#include <array>
#include <climits>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_page_cache.h"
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

constexpr int kPreferHelpContext = 30200;
constexpr std::size_t kPreferViewNamesSize = 513;
// The substitute characters as stored, in the order of their radios.
constexpr std::array<char, 5> kPreferCharacters = {' ', '.', '*', '?', '#'};
// The rows of the double-click lists: add a note (2), zoom (1), none (0).
constexpr std::array<int, 3> kPreferActionRows = {2, 1, 0};

int preferRowOfAction(int action) {
  for (std::size_t row = 0; row < kPreferActionRows.size(); ++row)
    if (kPreferActionRows[row] == action) return static_cast<int>(row);
  return -1;
}

class PreferencesDialog : public ui::Dialog {
 public:
  PreferencesDialog(wxWindow* parent, std::string helpPath)
      : ui::Dialog(winvw::kPrefer, parent), helpPath_(std::move(helpPath)) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextPreferCaption)));
    for (int id : {5207, 5208, 5212, 5213, 5214, 5215, 5216, 5217}) setText(id, ui::loadText(id));
    setText(ui::kIdOk, ui::loadText(1));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(winvw::kHelpButton, ui::loadText(winvw::kTextHelp));

    setTextLimit(winvw::kPreferCacheSize, 1);
    setText(winvw::kPreferCacheSize, std::to_string(WinvwSettingInt("Preferences", "CacheSize", 0)));

    const std::string stored = WinvwSettingString("Preferences", "DefaultCharacter", " ", 2);
    int radio = winvw::kPreferBlank;
    for (std::size_t i = 0; i < kPreferCharacters.size(); ++i)
      if (!stored.empty() && stored[0] == kPreferCharacters[i]) radio = winvw::kPreferBlank + static_cast<int>(i);
    setRadio(winvw::kPreferBlank, winvw::kPreferNumberSign, radio);

    fillSavedViews();
    setCheck(winvw::kPreferRemember, WinvwSettingString("Preferences", "RememberSelectedArea", "TRUE", 6) == "TRUE");

    for (int list : {5209, 5210}) {
      clearList(list);
      for (int text : {2125, 2126, 2201}) addString(list, ui::loadText(text));
    }
    // An unknown stored action shows the button's default.
    const int left = WinvwSettingInt("Preferences", "Button1DblClick", 1);
    const int right = WinvwSettingInt("Preferences", "Button2DblClick", 2);
    setSelection(winvw::kPreferButton1, preferRowOfAction(left == 0 || left == 2 ? left : 1));
    setSelection(winvw::kPreferButton2, preferRowOfAction(right == 0 || right == 1 ? right : 2));

    commands().add(winvw::kPreferPort, [this](int) {
      const WinvwLibraries& lib = WinvwLibs();
      if (lib.p.ZYPPortPreferDlg != nullptr) lib.p.ZYPPortPreferDlg(this);
      if (wxWindow* ok = item(ui::kIdOk)) ok->SetFocus();
    });
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kPreferHelpContext); });
    WinvwFitToTexts(this);
    return true;
  }

  // Each value is written only after the one before it was: a failed write
  // (its message shown by the store) keeps the dialog open.
  void OnOK() override {
    unsigned long typed = 0;
    const int cacheSize =
        wxString::FromUTF8(getText(winvw::kPreferCacheSize)).Trim().Trim(false).ToULong(&typed) && typed <= INT_MAX
            ? static_cast<int>(typed)
            : 0;
    setText(winvw::kPreferCacheSize, std::to_string(cacheSize));
    if (WinvwStoreSetting("Preferences", "CacheSize", std::to_string(cacheSize)) != 1) return;

    const int view = getSelection(winvw::kPreferDefaultView);
    const std::string defaultView = view >= 0 ? getString(winvw::kPreferDefaultView, view) : std::string();
    if (WinvwStoreSetting("Preferences", "DefaultView", defaultView) != 1) return;

    const int radio = getRadio(winvw::kPreferBlank, winvw::kPreferNumberSign);
    const std::string character(1, radio != 0 ? kPreferCharacters[static_cast<std::size_t>(radio - winvw::kPreferBlank)] : ' ');
    if (WinvwStoreSetting("Preferences", "DefaultCharacter", character) != 1) return;

    WinvwDocument& d = WinvwDoc();
    const WinvwLibraries& lib = WinvwLibs();
    if (d.docSt != nullptr && lib.d.FNT_SetUndefineCP != nullptr)
      lib.d.FNT_SetUndefineCP(d.docSt, static_cast<unsigned char>(WinvwDefaultCharacterOf(character)));
    if (cacheSize != WinvwCache().size) WinvwCacheResize(WinvwCache().size, cacheSize);

    if (WinvwStoreSetting("Preferences", "RememberSelectedArea", getCheck(winvw::kPreferRemember) ? "TRUE" : "FALSE") != 1)
      return;
    const auto action = [this](int list) {
      const int row = getSelection(list);
      return std::to_string(row >= 0 && row < static_cast<int>(kPreferActionRows.size()) ? kPreferActionRows[static_cast<std::size_t>(row)] : 0);
    };
    if (WinvwStoreSetting("Preferences", "Button1DblClick", action(winvw::kPreferButton1)) != 1) return;
    if (WinvwStoreSetting("Preferences", "Button2DblClick", action(winvw::kPreferButton2)) != 1) return;
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  // The saved views' names, each followed by ";;". A stored default view
  // selects the first name it begins; none selects nothing, so that OK does
  // not make the first view the default on its own.
  void fillSavedViews() {
    clearList(winvw::kPreferDefaultView);
    const std::string names = WinvwSettingString("SavedViews", "Names", "", kPreferViewNamesSize);
    for (std::size_t at = 0; at < names.size();) {
      const std::size_t end = names.find(";;", at);
      const std::string name = names.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!name.empty()) addString(winvw::kPreferDefaultView, name);
      if (end == std::string::npos) break;
      at = end + 2;
    }
    const std::string stored = WinvwSettingString("Preferences", "DefaultView", "", 256);
    if (stored.empty()) return;
    for (int row = 0; row < count(winvw::kPreferDefaultView); ++row) {
      if (getString(winvw::kPreferDefaultView, row).rfind(stored, 0) == 0) {
        setSelection(winvw::kPreferDefaultView, row);
        break;
      }
    }
  }

  std::string helpPath_;
};

}  // namespace

int WinvwPreferencesDialog(wxWindow* owner, const std::string& helpPath) {
  PreferencesDialog dialog(owner, helpPath);
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

void WinvwPreferencesCommand() {
  WinvwDocument& d = WinvwDoc();
  const std::string help = WinvwSettingString("Misc", "HelpPath", "", 256);
  WinvwShowCommandHelp(winvw::kCmdPreferences);
  // The port library's preferences dialog finds its help through this setting.
  WinvwStoreSetting("Misc", "HelpPath", help);
  const char before = WinvwDefaultCharacterOf(WinvwSettingString("Preferences", "DefaultCharacter", " ", 2));
  if (WinvwPreferencesDialog(WinvwViewWindow(), help) == ui::kIdOk) {
    WinvwCache().size = WinvwCacheSizeFrom(WinvwSettingInt("Preferences", "CacheSize", 0));
    // Kept pages show the old substitute character.
    if (WinvwDefaultCharacterOf(WinvwSettingString("Preferences", "DefaultCharacter", " ", 2)) != before) {
      WinvwCacheClear();
      if (wxWindow* view = WinvwViewWindow()) view->Refresh(false);
    }
  }
  // The font folder may have been changed by the port library's dialog,
  // whatever this one ended with.
  const std::string folder =
      WinvwLocalPath(WinvwSettingString("Preferences", "FontDataPath", "\\FONT", 256), d.programFolder);
  if (folder != d.fontFolder) {
    d.fontFolder = folder;
    const WinvwLibraries& lib = WinvwLibs();
    if (d.docSt != nullptr && lib.d.BDTSetDocStAppData != nullptr) lib.d.BDTSetDocStAppData(d.docSt, WinvwDocStAppData());
    WinvwCacheClear();
    if (wxWindow* view = WinvwViewWindow()) view->Refresh(false);
  }
  WinvwShowCommandHelp(0);
}
