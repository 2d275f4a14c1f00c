// A dialog made from a numbered template of the current resource library,
// with its controls reached by their numbers.
//
// Use: derive, override OnInitDialog / OnOK / OnCancel, and call doModal()
// (answers the code given to endDialog: kIdOk for OK, kIdCancel for Cancel)
// or create() and Show() for a modeless dialog. Buttons 1 and 2 are OK and
// Cancel; Enter and Esc press them as the platform does.
//
// Accessors take the control's number and do nothing (or answer an empty
// value) when the template has no such control or the control is of another
// kind, the way a dialog of the original platform ignored them.
#pragma once

#include <wx/dialog.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

class wxToolBar;

namespace ostrell::ui {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

class CommandTable;

// The current resource library holds a dialog template with that number or name.
bool hasDialog(int templateId);
bool hasDialog(std::string_view templateName);

class Dialog : public wxDialog {
 public:
  Dialog(int templateId, wxWindow* parent);
  // A template kept by name ("ABOUTBOX").
  Dialog(std::string_view templateName, wxWindow* parent);
  ~Dialog() override;

  // The template's number; 0 for a template kept by name.
  int templateId() const { return templateId_; }

  // Builds the window from the template and runs OnInitDialog. False when the
  // library lacks the template (nothing is shown) or OnInitDialog refused.
  bool create();
  // create() when not done yet, then shows the dialog modally. Answers the
  // code given to endDialog, or -1 when the dialog could not be made.
  int doModal();
  // Ends a modal dialog with that code; hides a modeless one.
  void endDialog(int code);

  // The control with that number, or nullptr.
  wxWindow* item(int id) const;

  std::string getText(int id) const;
  void setText(int id, std::string_view text);
  int getInt(int id, bool* ok = nullptr) const;
  bool getCheck(int id) const;
  void setCheck(int id, bool on);
  // The number of the checked button among first..last, 0 when none is.
  int getRadio(int first, int last) const;
  void setRadio(int first, int last, int checked);
  // List box, choice or combo box: the selected row, -1 when none.
  int getSelection(int id) const;
  void setSelection(int id, int row);
  int addString(int id, std::string_view text);
  void clearList(int id);
  int count(int id) const;
  std::string getString(int id, int row) const;
  void enable(int id, bool on);
  bool isEnabled(int id) const;
  void show(int id, bool on);
  void setReadOnly(int id, bool on);
  void setTextLimit(int id, int characters);

  // A spin button with a buddy field: the arrows step the number in the
  // field between low and high, and a number typed in the field moves the
  // button. The field starts with its own number kept in range (low when it
  // holds none).
  void setSpinBuddy(int spinId, int buddyId, int low, int high);
  int getSpinPos(int spinId) const;
  void setSpinPos(int spinId, int value);

  // A toolbar resource inside the dialog, put where the placeholder control
  // is (the placeholder goes), or above everything when there is none. Its
  // tools are commands of this dialog's command table.
  wxToolBar* addToolBar(int toolBarNumber, int placeholderId = 0);
  wxToolBar* addToolBar(std::string_view toolBarName, int placeholderId = 0);

  // The dialog's commands: buttons and tools by their numbers, with enable
  // and check rules applied when the dialog updates its controls.
  CommandTable& commands();

  // Shown on a screen too small for it: the content scrolls (screen_fit.h).
  bool DoLayoutAdaptation() override;

 protected:
  // Called once the controls exist; false ends the dialog before it shows.
  virtual bool OnInitDialog() { return true; }
  // Button 1 or Enter: the default ends the dialog with kIdOk.
  virtual void OnOK() { endDialog(kIdOk); }
  // Button 2, Esc or closing the window: the default ends it with kIdCancel.
  virtual void OnCancel() { endDialog(kIdCancel); }

 private:
  void onButton(wxCommandEvent& event);
  void onClose(wxCloseEvent& event);
  void onCharHook(wxKeyEvent& event);
  wxToolBar* placeToolBar(wxToolBar* bar, int placeholderId);
  // Moves the arrows whose buddy is buddyId to the number in it, if in range.
  void syncSpinsOf(int buddyId);

  int templateId_;
  wxString templateName_;
  std::unique_ptr<CommandTable> commands_;
  struct Spin {
    int buddy, low, high;
  };
  std::map<int, Spin> spins_;
  wxWindow* parent_;
  bool created_ = false;
};

}  // namespace ostrell::ui
