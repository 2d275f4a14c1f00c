/*
 * Edits the user's custom commands, each a list of steps made of a menu command and an optional
 * argument. A fixed table lists the commands a step may use, and their names come from the live
 * frame menus, so nothing is offered until those menus exist. The dialog writes edits straight
 * into the application's preferences and keeps the last applied steps in saved_, which it puts
 * back when changes are dropped. A typed argument is checked, and sometimes rewritten, before its
 * step is added. The install routine hooks the dialog and the step names into the frame and view
 * commands.
 */
#include "tav/gui/tools/custom_commands.h"

#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/env/env.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/text.h"
#include "tav/gui/view/view_commands.h"

namespace {

namespace ids = gui_ids;
using ostrell::ui::kIdOk;

// The document menus are searched in this order for a row's first command.
constexpr int kPopupOrder[] = {2, 1, 3, 0};

// Both ends are included: 33720 to 33727 gives eight ids.
std::vector<int> idRange(int first, int last) {
  std::vector<int> v;
  for (int id = first; id <= last; ++id) v.push_back(id);
  return v;
}
// Order is kept, so the first id of a stays the first of the row, the one the menus are searched
// for.
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string toUtf8(const wxString& s) { return std::string(s.utf8_str()); }

std::string cleaned(const wxString& label) {
  std::string text = toUtf8(label);
  GuiCleanMenuText(text);
  return text;
}

// Where a row's first command sits in the menus: the item that names the row
// (the submenu that holds the command, or the command's own item).
struct MenuFind {
  // Null means no popup holds the command; callers test this, since 0 is a real popup and a real
  // position.
  wxMenuItem* item = nullptr;
  int popup = 0;
  int position = 0;
};

// Looks at the popup's own items and one submenu level below, because FindChildItem does not
// descend further. The first match in kPopupOrder wins.
MenuFind findInMenus(int command) {
  for (int popup : kPopupOrder) {
    wxMenu* menu = GuiFindMenu(popup);
    if (menu == nullptr) continue;
    int position = 0;
    for (wxMenuItem* item : menu->GetMenuItems()) {
      wxMenu* sub = item->GetSubMenu();
      if ((sub != nullptr && sub->FindChildItem(command) != nullptr) || (sub == nullptr && item->GetId() == command))
        return {item, popup, position};
      // Separators and other items that do not match count too, so position is the item's true
      // index in the popup.
      ++position;
    }
  }
  return {};
}

// Answers the first row that holds the command, or -1 for a command outside the table.
int rowOf(int command) {
  const std::vector<GuiCustomCommandEntry>& table = GuiCustomCommandTable();
  for (size_t r = 0; r < table.size(); ++r)
    if (std::find(table[r].commands.begin(), table[r].commands.end(), command) != table[r].commands.end())
      return static_cast<int>(r);
  return -1;
}

std::string clip(std::string text, size_t limit) {
  text.resize(GuiFitText(text, limit));
  return text;
}

// ---- Arguments ----

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and digits after leading blanks; at is moved past it.
bool wholeNumber(const std::string& s, size_t& at) {
  while (at < s.size() && isBlank(s[at])) ++at;
  // The sign is consumed even when no digit follows, so on failure at may have moved; isContrast
  // passes a copy for that reason.
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  const size_t digits = at;
  while (at < s.size() && isDigit(s[at])) ++at;
  return at > digits;
}

// Empty text passes. Leading blanks and a sign are allowed but nothing may follow the digits: "
// -12" passes, "12 " fails.
bool isNumber(const std::string& s) {
  if (s.empty()) return true;
  size_t at = 0;
  return wholeNumber(s, at) && at == s.size();
}

// Two optional numbers around a required comma: "128,128", "128," and "," pass, while "128" fails
// for lack of a comma and "128 ,5" for the blank before it.
bool isContrast(const std::string& s) {
  size_t at = 0;
  size_t probe = 0;
  if (wholeNumber(s, probe)) at = probe;
  if (at >= s.size() || s[at] != ',') return false;
  ++at;
  probe = at;
  if (wholeNumber(s, probe)) at = probe;
  return at == s.size();
}

// Digits only, as a page number; out of range counts as not a number.
bool pageNumber(const std::string& s, size_t& at, long& value) {
  const size_t start = at;
  value = 0;
  while (at < s.size() && isDigit(s[at])) {
    value = value * 10 + (s[at] - '0');
    // Tested after each digit, so a long run of digits ends here instead of growing value further;
    // 2147483647 still passes.
    if (value > INT32_MAX) return false;
    ++at;
  }
  return at > start;
}

// 'A', 'B', 'C' in either case, a page above 0, or a range n-m with m not below n.
bool isPageChoice(const std::string& s) {
  // A lone character that is not a digit is decided here; a lone digit such as "5" goes on as a
  // page number.
  if (s.size() == 1 && !isDigit(s[0])) {
    const char c = static_cast<char>(QvrOs_CharToUpper(s[0]));
    return c == 'A' || c == 'B' || c == 'C';
  }
  size_t at = 0;
  long first = 0;
  // Also turns away empty text, which has no digits, and page 0.
  if (!pageNumber(s, at, first) || first < 1) return false;
  if (at == s.size()) return true;
  if (s[at] != '-') return false;
  ++at;
  long last = 0;
  // "3-3" and "2-7" pass; "7-2" fails on order, "3-" on the missing digits and "2-7x" on the rest.
  return pageNumber(s, at, last) && at == s.size() && last >= first;
}

// Meant for a choice isPageChoice has accepted, where a lone non-digit can only be one of the
// three letters; pages and ranges stay as they are.
void upperLetter(std::string& choice) {
  if (choice.size() == 1 && !isDigit(choice[0]))
    choice[0] = static_cast<char>(QvrOs_CharToUpper(choice[0]));
}

bool isFlag(char c) { return c == '0' || c == '1'; }

}  // namespace

// A row holds its help text id, its default argument or null, and its commands. The first command
// matters: it locates the row in the menus and is the preselected submenu choice. Rows are
// referred to by index, and a command in two rows would resolve to the earlier one.
const std::vector<GuiCustomCommandEntry>& GuiCustomCommandTable() {
  static const std::vector<GuiCustomCommandEntry> table = {
      {9591, "100", {32901}},
      {9591, "1", {32904}},
      {9592, "128,128", {32911}},
      {9593, "?????", {32906}},
      {9594, "/?????,A,1,0", {32806}},  // a path of this system: no drive letter
      {9602, "C", {57607}},
      {9591, "1", {33009}},
      {9595, "?????", {33000}},
      {9596, nullptr, idRange(33720, 33727)},
      {9597, nullptr, idRange(32950, 32953)},
      {9598, nullptr, join({32936, 32935}, idRange(32937, 32942))},
      {9598, nullptr, join({32977, 32971, 32970}, idRange(32972, 32976))},
      {9598, nullptr, join(join({32948}, idRange(32943, 32947)), {32949})},
      {9598, nullptr, {32923, 32926, 32925, 32928, 32924, 32927, 32929}},
      {9599, nullptr, idRange(32920, 32922)},
      {9600, nullptr, {32932, 32930, 32934, 32931, 32933}},
      {9603, nullptr, idRange(32956, 32958)},
      {9601, nullptr, {32954, 32955}},
  };
  return table;
}

// Built once from the menus and then kept, so the references and pointers the dialog takes into it
// stay valid. A call before the menus exist returns the empty list without marking it built, and a
// later call tries again.
const std::vector<GuiAllowedCommand>& GuiAllowedCommands() {
  static std::vector<GuiAllowedCommand> items;
  static bool built = false;
  // Without the frame's menus there is nothing to build from yet.
  if (built || GuiFindMenu(0) == nullptr) return items;
  built = true;
  const std::vector<GuiCustomCommandEntry>& table = GuiCustomCommandTable();
  for (size_t r = 0; r < table.size(); ++r) {
    const MenuFind found = findInMenus(table[r].commands.front());
    // A row whose first command is in no menu is left out, so an offer's index can differ from its
    // table row; item.row keeps the link.
    if (found.item == nullptr) continue;
    GuiAllowedCommand item;
    item.text = clip(cleaned(found.item->GetItemLabel()), 199);
    item.row = static_cast<int>(r);
    item.popup = found.popup;
    item.position = found.position;
    // Choices are gathered only when the row was found as a submenu. They follow the menu's items
    // and order, not the table's.
    if (table[r].commands.size() > 1 && found.item->GetSubMenu() != nullptr) {
      for (wxMenuItem* sub : found.item->GetSubMenu()->GetMenuItems()) {
        if (sub->IsSeparator() || sub->IsSubMenu()) continue;
        item.submenu.emplace_back(sub->GetId(), cleaned(sub->GetItemLabel()));
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Cuts at the first "...", then at the first tab, then drops the first ampersand:
// "&Print...\tCtrl+P" becomes "&Print" and then "Print".
void GuiCleanMenuText(std::string& text) {
  if (size_t dots = text.find("..."); dots != std::string::npos) text.resize(dots);
  if (size_t tab = text.find('\t'); tab != std::string::npos) text.resize(tab);
  if (size_t amp = text.find('&'); amp != std::string::npos) text.erase(amp, 1);
}

// Finds the menu item through the row's first command, so every command of a submenu row starts
// with the submenu's own name. Returns empty text for a command outside the table or absent from
// the menus.
std::string GuiGetCustomCommandText(const GuiCustomStep& step) {
  const int row = rowOf(step.command);
  if (row < 0) return {};
  const MenuFind found = findInMenus(GuiCustomCommandTable()[static_cast<size_t>(row)].commands.front());
  if (found.item == nullptr) return {};
  std::string text = cleaned(found.item->GetItemLabel());
  std::string tail = step.argument;
  // An argument takes precedence; only without one does the submenu item's name tell which command
  // of the row is meant.
  if (tail.empty() && found.item->GetSubMenu() != nullptr) {
    if (wxMenuItem* own = found.item->GetSubMenu()->FindChildItem(step.command))
      tail = clip(cleaned(own->GetItemLabel()), kGuiCustomArgumentMax + 1);
  }
  return clip(text + " " + tail, kGuiCustomStepTextMax);
}

// May change the argument even though it only seems to test it: page choices come back with their
// letter in upper case. Commands without a case accept anything.
bool GuiValidCustomArgument(int command, std::string& argument) {
  switch (command) {
    case 32901:
    case 32904:
    case 33009:
      return isNumber(argument);
    case 32911:
      return isContrast(argument);
    case 32906:
      return std::any_of(argument.begin(), argument.end(), [](char c) { return !isBlank(c); });
    case 33000:
      return !argument.empty();
    case 57607: {
      size_t end = argument.size();
      while (end > 0 && isBlank(argument[end - 1])) --end;
      size_t start = 0;
      while (start < end && isBlank(argument[start])) ++start;
      std::string choice = argument.substr(start, end - start);
      if (!isPageChoice(choice)) return false;
      upperLetter(choice);
      // Trailing blanks are dropped and leading ones kept: "  a " becomes "  A".
      argument = argument.substr(0, start) + choice;
      return true;
    }
    case 32806: {
      // path,choice,N,R: the flags are the last three characters after a
      // comma each, and the path runs to the comma before the choice, so a
      // path may hold commas of its own.
      const size_t size = argument.size();
      // Seven characters is the shortest form, as in "/,A,1,0"; the size test comes first so the
      // indexes from the end stay in range.
      if (size < 7 || argument[size - 2] != ',' || argument[size - 4] != ',' || !isFlag(argument[size - 1]) ||
          !isFlag(argument[size - 3]))
        return false;
      const std::string head = argument.substr(0, size - 4);
      // For "/a,b.txt,c,1,0" head is "/a,b.txt,c"; the last comma, at 8, splits off "c" and the
      // result is "/a,b.txt,C,1,0". A comma at 0 would leave no path.
      const size_t comma = head.rfind(',');
      if (comma == std::string::npos || comma == 0) return false;
      std::string choice = head.substr(comma + 1);
      if (!isPageChoice(choice)) return false;
      upperLetter(choice);
      argument = head.substr(0, comma + 1) + choice + argument.substr(size - 4);
      return true;
    }
    default:
      return true;
  }
}

// ---- The dialog ----

CCustomCommandsDlg::CCustomCommandsDlg(wxWindow* parent) : Dialog(ids::kDialogCustomCommands, parent) {}

// Covers a dialog destroyed without OnCancel, so its help text does not stay on the status line.
CCustomCommandsDlg::~CCustomCommandsDlg() { hideHelp(); }

// Takes a number from 1, clamped to the valid range, and returns the stored command itself, so
// changes act on the preferences at once. The list is grown first so the index exists.
GuiCustomCommand& CCustomCommandsDlg::command(int number) {
  std::vector<GuiCustomCommand>& commands = GuiApp().prefs.customCommands;
  if (commands.size() < static_cast<size_t>(kGuiCustomCommands)) commands.resize(kGuiCustomCommands);
  return commands[static_cast<size_t>(std::clamp(number, 1, kGuiCustomCommands) - 1)];
}

bool CCustomCommandsDlg::OnInitDialog() {
  const std::vector<GuiAllowedCommand>& allowed = GuiAllowedCommands();
  clearList(ids::kControlCustomNumbers);
  for (int n = 1; n <= kGuiCustomCommands; ++n) addString(ids::kControlCustomNumbers, std::to_string(n));
  clearList(ids::kControlCustomAllowed);
  for (const GuiAllowedCommand& item : allowed) addString(ids::kControlCustomAllowed, item.text);
  setTextLimit(ids::kControlCustomArgument, static_cast<int>(kGuiCustomArgumentMax));
  Bind(wxEVT_LISTBOX, &CCustomCommandsDlg::onNumber, this, ids::kControlCustomNumbers);
  Bind(wxEVT_LISTBOX, &CCustomCommandsDlg::onAllowed, this, ids::kControlCustomAllowed);
  Bind(wxEVT_LISTBOX, &CCustomCommandsDlg::onSteps, this, ids::kControlCustomSteps);
  Bind(wxEVT_BUTTON, &CCustomCommandsDlg::onButton, this);
  setSelection(ids::kControlCustomNumbers, 0);
  // Loads number 1 directly, filling the steps and setting the buttons before the dialog is shown.
  select(1);
  if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
  GuiPositionDialog(this);
  return true;
}

void CCustomCommandsDlg::onNumber(wxCommandEvent&) {
  const int row = getSelection(ids::kControlCustomNumbers);
  if (row >= 0) select(row + 1);
}

void CCustomCommandsDlg::select(int number) {
  // Choosing the same number again must neither ask about changes nor lose them.
  if (number == current_) return;
  if (modified_ && !GuiConfirm(ids::kTextDropCustomChanges, {}, false)) {
    // The list has already moved to the new number, so a refusal moves it back; rows count from 0.
    setSelection(ids::kControlCustomNumbers, current_ - 1);
    return;
  }
  // Undoes unapplied edits of the number being left. This has to come before current_ changes, and
  // saved_ is taken anew for the next number only afterwards.
  if (current_ != 0) command(current_).steps = saved_;
  current_ = number;
  fillSteps(0);
  setSelection(ids::kControlCustomAllowed, -1);
  if (auto* list = dynamic_cast<wxListBox*>(item(ids::kControlCustomAllowed)); list != nullptr && list->GetCount() > 0)
    list->SetFirstItem(0);
  hideHelp();
  clearList(ids::kControlCustomSubmenu);
  setText(ids::kControlCustomArgument, "");
  enable(ids::kControlCustomSubmenu, false);
  enable(ids::kControlCustomArgument, false);
  submenuChosen_ = false;
  saved_ = command(current_).steps;
  modified_ = false;
  updateButtons();
}

// The list is filled in the order of GuiAllowedCommands, so its row is used as the index there.
// Null when nothing is selected.
const GuiAllowedCommand* CCustomCommandsDlg::chosen() const {
  const int row = getSelection(ids::kControlCustomAllowed);
  const std::vector<GuiAllowedCommand>& allowed = GuiAllowedCommands();
  return row >= 0 && static_cast<size_t>(row) < allowed.size() ? &allowed[static_cast<size_t>(row)] : nullptr;
}

void CCustomCommandsDlg::onAllowed(wxCommandEvent&) {
  const GuiAllowedCommand* allowed = chosen();
  if (allowed == nullptr) return;
  const GuiCustomCommandEntry& entry = GuiCustomCommandTable()[static_cast<size_t>(allowed->row)];
  // A row of several commands found as a plain item has no choice to offer:
  // it takes an argument like a single command.
  submenuChosen_ = !allowed->submenu.empty();
  if (submenuChosen_) {
    clearList(ids::kControlCustomSubmenu);
    int pick = 0;
    auto* choice = dynamic_cast<wxChoice*>(item(ids::kControlCustomSubmenu));
    for (const auto& [id, text] : allowed->submenu) {
      // The command id travels as the entry's client data, and add() reads it back from there.
      const int at = addString(ids::kControlCustomSubmenu, text);
      if (choice != nullptr && at >= 0)
        choice->SetClientData(static_cast<unsigned>(at), reinterpret_cast<void*>(static_cast<intptr_t>(id)));
      if (id == entry.commands.front()) pick = at;
    }
    setSelection(ids::kControlCustomSubmenu, allowed->submenu.empty() ? -1 : pick);
    show(ids::kControlCustomSubmenu, true);
    show(ids::kControlCustomArgument, false);
  } else {
    setText(ids::kControlCustomArgument, entry.defaultArgument != nullptr ? entry.defaultArgument : "");
    show(ids::kControlCustomArgument, true);
    show(ids::kControlCustomSubmenu, false);
  }
  // select() disabled both controls; both are enabled again although only one of them is visible.
  enable(ids::kControlCustomSubmenu, true);
  enable(ids::kControlCustomArgument, true);
  if (GetSizer() != nullptr) Layout();
  showHelp(entry.helpText);
  updateButtons();
}

void CCustomCommandsDlg::onSteps(wxCommandEvent&) { updateButtons(); }

// Bound for every button of the dialog, so ids it does not know are skipped on to other handlers.
void CCustomCommandsDlg::onButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ids::kControlCustomAdd: add(); break;
    case ids::kControlCustomUp: up(); break;
    case ids::kControlCustomDelete: remove(); break;
    case ids::kControlCustomClear: clear(); break;
    case ids::kControlCustomApply: apply(); break;
    default: event.Skip(); break;
  }
}

void CCustomCommandsDlg::add() {
  const GuiAllowedCommand* allowed = chosen();
  if (allowed == nullptr || current_ == 0) return;
  const GuiCustomCommandEntry& entry = GuiCustomCommandTable()[static_cast<size_t>(allowed->row)];
  GuiCustomStep step;
  if (submenuChosen_) {
    auto* choice = dynamic_cast<wxChoice*>(item(ids::kControlCustomSubmenu));
    const int at = getSelection(ids::kControlCustomSubmenu);
    if (choice == nullptr || at < 0) return;
    step.command = static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(static_cast<unsigned>(at))));
  } else {
    step.command = entry.commands.front();
    // Clipped before the check, so the text that is checked is the text that is stored.
    step.argument = clip(getText(ids::kControlCustomArgument), kGuiCustomArgumentMax);
    // A refused argument leaves the steps untouched and returns the focus to the field for
    // correction.
    if (!GuiValidCustomArgument(step.command, step.argument)) {
      if (GuiViewCommandHooks().beep)
        GuiViewCommandHooks().beep();
      else
        wxBell();
      if (wxWindow* edit = item(ids::kControlCustomArgument)) edit->SetFocus();
      return;
    }
  }
  std::vector<GuiCustomStep>& steps = command(current_).steps;
  steps.push_back(step);
  fillSteps(static_cast<int>(steps.size()) - 1);
  modified_ = true;
  updateButtons();
}

void CCustomCommandsDlg::up() {
  std::vector<GuiCustomStep>& steps = command(current_).steps;
  const int at = getSelection(ids::kControlCustomSteps);
  // Rejects both no selection (-1) and the first step, which has nothing above it.
  if (at <= 0 || static_cast<size_t>(at) >= steps.size()) return;
  std::swap(steps[static_cast<size_t>(at)], steps[static_cast<size_t>(at - 1)]);
  fillSteps(at - 1);
  modified_ = true;
  updateButtons();
}

void CCustomCommandsDlg::remove() {
  std::vector<GuiCustomStep>& steps = command(current_).steps;
  const int at = getSelection(ids::kControlCustomSteps);
  if (at < 0 || static_cast<size_t>(at) >= steps.size()) return;
  steps.erase(steps.begin() + at);
  // The selection stays on the same row, or moves to the new last one: deleting row 2 of three
  // selects row 1. After the only step goes this is -1, and the empty list gets no selection.
  fillSteps(std::min(at, static_cast<int>(steps.size()) - 1));
  modified_ = true;
  updateButtons();
}

// The steps can still come back from saved_ until apply() is called.
void CCustomCommandsDlg::clear() {
  command(current_).steps.clear();
  fillSteps(0);
  modified_ = true;
  updateButtons();
}

// The edits are already in the preferences; applying only makes them the state that a later cancel
// or change of number returns to.
void CCustomCommandsDlg::apply() {
  saved_ = command(current_).steps;
  modified_ = false;
  updateButtons();
}

// Adds one line for each step, even an unnamed one, because up() and remove() use the list row as
// the step's index.
void CCustomCommandsDlg::fillSteps(int selected) {
  const std::vector<GuiAllowedCommand>& allowed = GuiAllowedCommands();
  clearList(ids::kControlCustomSteps);
  for (const GuiCustomStep& step : command(current_).steps) {
    // The dialog names a step by its offered row; a command of no offered row
    // keeps an empty name but stays a step.
    std::string text;
    std::string tail = step.argument;
    const int row = rowOf(step.command);
    for (const GuiAllowedCommand& a : allowed) {
      if (a.row != row) continue;
      text = a.text;
      if (tail.empty())
        for (const auto& [id, name] : a.submenu)
          if (id == step.command) tail = name;
      break;
    }
    addString(ids::kControlCustomSteps, text + " " + tail);
  }
  if (count(ids::kControlCustomSteps) > 0) setSelection(ids::kControlCustomSteps, std::max(selected, 0));
}

void CCustomCommandsDlg::updateButtons() {
  const bool hasSteps = current_ != 0 && !command(current_).steps.empty();
  enable(ids::kControlCustomApply, modified_);
  enable(ids::kControlCustomAdd, chosen() != nullptr);
  // Row 0 cannot move up, and -1 means no selection.
  enable(ids::kControlCustomUp, getSelection(ids::kControlCustomSteps) > 0);
  enable(ids::kControlCustomDelete, hasSteps);
  enable(ids::kControlCustomClear, hasSteps);
}

void CCustomCommandsDlg::showHelp(int textId) {
  // Removes the earlier help first, so at most one text of this dialog is pushed and each push has
  // its pop.
  hideHelp();
  const std::string text = GuiLoadTextString(textId);
  if (text.empty()) return;
  GuiPushStatusText(text.c_str(), false);
  helpShown_ = true;
}

void CCustomCommandsDlg::hideHelp() {
  if (!helpShown_) return;
  GuiPopStatusText();
  helpShown_ = false;
}

// Declining the question keeps the dialog open with its edits. Otherwise the applied steps are
// restored before the menu state is updated, so the update runs on the final steps.
void CCustomCommandsDlg::OnCancel() {
  if (modified_ && !GuiConfirm(ids::kTextDropCustomChanges, {}, false)) return;
  if (current_ != 0) command(current_).steps = saved_;
  modified_ = false;
  GuiUpdateMenuBarState();
  hideHelp();
  endDialog(kIdOk);
}

void GuiRunCustomCommandsDialog(wxWindow* parent) {
  CCustomCommandsDlg dialog(parent);
  dialog.doModal();
}

void GuiInstallCustomCommands() {
  GuiFrameCommandHooks& frame = GuiFrameCommandHooksTable();
  // The capture takes the earlier handler before the assignment replaces it, so other commands
  // still reach it.
  frame.command = [next = frame.command](int command) {
    if (command == ids::kCommandCustomCommands) {
      GuiRunCustomCommandsDialog(GuiMainFrame());
      return;
    }
    if (next) next(command);
  };
  GuiViewCommandHooks().customStepText = GuiGetCustomCommandText;
}
