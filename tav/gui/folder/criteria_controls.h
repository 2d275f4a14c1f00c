// The controls of a folder window's criteria rows. Their events run in
// their window's state (GuiFolderEventScope). Each tells its window
// when it gets the focus, so the window knows which field the user works
// in: the operator button, the value-list button, the value edit and the
// choice box that last had the focus. A value edit or choice box that gets
// the focus makes Search the window's default button.
#pragma once

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

class CFolderDlg;

namespace gui_ids {
// The commands of the list value's edit menu (menu 7001).
inline constexpr int kEditCut = 57635;
inline constexpr int kEditCopy = 57634;
inline constexpr int kEditPaste = 57637;
inline constexpr int kEditClear = 57641;
inline constexpr int kEditSelectAll = 57642;
inline constexpr int kEditUndo = 57643;
inline constexpr int kEditLongValue = 32805;
}  // namespace gui_ids

// First, second or list value of a row (id 700).
class GuiValueEdit : public wxTextCtrl {
 public:
  enum class Role { kFirst, kSecond, kList };
  GuiValueEdit(CFolderDlg* owner, int field, Role role);
  bool ProcessEvent(wxEvent& event) override;
  int Field() const { return field_; }
  Role GetRole() const { return role_; }
  // Whether a command of the edit menu is grey now.
  bool EditCommandGrey(int command) const;
  // Runs a command of the edit menu.
  void EditCommand(int command);
  // The list value's menu at a point of the field, and what was chosen from it run.
  void ShowListMenu(const wxPoint& at);
  // Process-wide: shows a menu at a point of the field and answers the command
  // chosen (wxID_NONE for none); empty, the toolkit's popup. Tests set it.
  static std::function<int(wxMenu&, const wxPoint&)>& PopupTracker();

 private:
  void OnFocus(wxFocusEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnMaxLength(wxCommandEvent& event);
  CFolderDlg* owner_;
  int field_;
  Role role_;
};

// The drop-down list of a choice or note-colour field (id 700). Its last
// entry is the empty one (text 9036, item data 0).
class GuiChoiceBox : public wxComboBox {
 public:
  GuiChoiceBox(CFolderDlg* owner, int field);
  bool ProcessEvent(wxEvent& event) override;
  int Field() const { return field_; }
  // The empty entry is chosen: leave no choice.
  void DropEmptyChoice();

 private:
  void OnFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnCloseUp(wxCommandEvent& event);
  CFolderDlg* owner_;
  int field_;
};

// The operator button (id 1100) and the value-list button (id 900) of a row.
class GuiOperatorButton : public wxButton {
 public:
  GuiOperatorButton(CFolderDlg* owner, int field);
  bool ProcessEvent(wxEvent& event) override;
  int Field() const { return field_; }

 private:
  CFolderDlg* owner_;
  int field_;
};

class GuiValueListButton : public wxButton {
 public:
  GuiValueListButton(CFolderDlg* owner, int field);
  bool ProcessEvent(wxEvent& event) override;
  int Field() const { return field_; }

 private:
  CFolderDlg* owner_;
  int field_;
};
