// The custom-commands dialog (146, the frame's command 33188) and the texts
// of custom-command steps as the dialog, the menus and the tooltips show them.
//
// A step may use only the commands of the allowed-command table: eighteen
// rows, each either one command with a default argument or a submenu whose
// commands share the row. A row is offered when its first command is found
// in the document menus; the item's menu text names the row.
//
// The dialog edits the ten commands of the preferences in place and keeps a
// copy of the current command's steps to drop unapplied edits; the settings
// store gets the steps at exit, with the other preferences.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/env/prefs.h"

class wxWindow;
class wxCommandEvent;

namespace gui_ids {
inline constexpr ostrell::ui::ControlId kControlCustomNumbers{441};
inline constexpr ostrell::ui::ControlId kControlCustomSteps{470};
inline constexpr ostrell::ui::ControlId kControlCustomAllowed{467};
inline constexpr ostrell::ui::ControlId kControlCustomSubmenu{468};
inline constexpr ostrell::ui::ControlId kControlCustomArgument{410};
inline constexpr ostrell::ui::ControlId kControlCustomAdd{346};
inline constexpr ostrell::ui::ControlId kControlCustomUp{469};
inline constexpr ostrell::ui::ControlId kControlCustomDelete{348};
inline constexpr ostrell::ui::ControlId kControlCustomClear{442};
inline constexpr ostrell::ui::ControlId kControlCustomApply{288};
inline constexpr ostrell::ui::TextRange kTextCustomHelp{9591, 9603};
inline constexpr ostrell::ui::TextId kTextDropCustomChanges{10108};
inline constexpr ostrell::ui::CommandId kCommandCustomCommands{33188};
}  // namespace gui_ids

// An argument keeps at most this many bytes.
inline constexpr size_t kGuiCustomArgumentMax = 355;
// The text of a step as menus show it keeps at most this many bytes.
inline constexpr size_t kGuiCustomStepTextMax = 767;

// One row of the allowed-command table.
struct GuiCustomCommandEntry {
  int helpText;
  const char* defaultArgument;  // null: the row takes no argument
  std::vector<int> commands;    // one: a single command; more: a submenu
};
const std::vector<GuiCustomCommandEntry>& GuiCustomCommandTable();

// An offered row: what the document menus show for it.
struct GuiAllowedCommand {
  std::string text;  // the found item's menu text, cleaned
  int row = 0;       // index into GuiCustomCommandTable()
  int popup = 0;     // GuiFindMenu numbering
  int position = 0;  // the item's position in that popup
  // For a submenu row: the submenu's commands and their cleaned texts.
  std::vector<std::pair<int, std::string>> submenu;
};
// Built from the frame's menus the first time it is asked for, then kept.
const std::vector<GuiAllowedCommand>& GuiAllowedCommands();

// Cuts the text at its first "..." and its first TAB, then drops its first '&'.
void GuiCleanMenuText(std::string& text);

// The step's text for menus and tooltips: the row's item text, a blank and the
// argument, or for a submenu step without argument the submenu command's
// text. Empty when no row holds the command or the menus lack the item.
std::string GuiGetCustomCommandText(const GuiCustomStep& step);

// Whether the text is a valid argument of the command. A valid print page
// choice loses its trailing white space, and a page letter of a print or
// export step is stored in capitals, the form the steps run with.
bool GuiValidCustomArgument(int command, std::string& argument);

class CCustomCommandsDlg : public ostrell::ui::Dialog {
 public:
  explicit CCustomCommandsDlg(wxWindow* parent);
  ~CCustomCommandsDlg() override;

  // The number 1..10 of the command being edited, 0 before the first.
  int current() const { return current_; }
  bool modified() const { return modified_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;

 private:
  GuiCustomCommand& command(int number);
  void onNumber(wxCommandEvent& event);
  void onAllowed(wxCommandEvent& event);
  void onSteps(wxCommandEvent& event);
  void onButton(wxCommandEvent& event);
  void select(int number);
  void add();
  void up();
  void remove();
  void clear();
  void apply();
  void fillSteps(int selected);
  void updateButtons();
  void showHelp(int textId);
  void hideHelp();
  const GuiAllowedCommand* chosen() const;

  int current_ = 0;
  bool modified_ = false;
  bool helpShown_ = false;
  bool submenuChosen_ = false;
  std::vector<GuiCustomStep> saved_;
};

// Runs dialog 146 over the preferences' custom commands.
void GuiRunCustomCommandsDialog(wxWindow* parent);

// Joins the dialog to the frame's command 33188 and gives the view the texts
// of the steps.
void GuiInstallCustomCommands();
