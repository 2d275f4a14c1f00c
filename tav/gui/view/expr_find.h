// The expression find dialog (template 142) and the date-format dialog (143).
//
// On a line-data document shown through a logical view the user writes a
// condition over the view's fields; the dialog offers the fields, operators,
// functions and date formats as pick lists, keeps the expression history,
// and compiles the text with the expression parser. The compiled expression
// stays in the client's globals (GuiCurrentExpression) for the view's find,
// which reads it through GuiFindHooks::currentExpression.
//
// The date formats are kept in the DateFormat key of the common settings as
// FORMAT1, FORMAT2, ...; the list's first entry is DATE's default format.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/linexpr/expr_parser.h"

class CQvrView;
class wxCommandEvent;
class wxTimer;
class wxTimerEvent;
struct QvrOpenDoc;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogDateFormats{143};
inline constexpr ostrell::ui::ControlId kControlExprText{456};
inline constexpr ostrell::ui::ControlId kControlExprFields{325};
inline constexpr ostrell::ui::ControlId kControlExprOperators{326};
inline constexpr ostrell::ui::ControlId kControlExprFunctions{462};
inline constexpr ostrell::ui::ControlId kControlExprDateFormats{460};
inline constexpr ostrell::ui::ControlId kControlExprDescription{201};
inline constexpr ostrell::ui::ControlId kControlExprInsert{346};
inline constexpr ostrell::ui::ControlId kControlExprDateFormatButton{347};
inline constexpr ostrell::ui::ControlId kControlExprDeleteHistory{348};
inline constexpr ostrell::ui::ControlId kControlExprWider{334};
inline constexpr ostrell::ui::ControlId kControlExprNarrower{458};
inline constexpr ostrell::ui::ControlId kControlExprFindAll{246};
inline constexpr ostrell::ui::ControlId kControlDateFormatText{441};
inline constexpr ostrell::ui::ControlId kControlDateFormatSample{410};
inline constexpr ostrell::ui::ControlId kControlDateFormatDefault{201};
inline constexpr ostrell::ui::ControlId kControlDateFormatAdd{346};
inline constexpr ostrell::ui::ControlId kControlDateFormatDelete{348};
inline constexpr ostrell::ui::ControlId kControlDateFormatMakeDefault{425};
inline constexpr ostrell::ui::TextId kTextExprFieldDescription{9500};
inline constexpr ostrell::ui::TextRange kTextExprOperatorDescriptions{9511, 9526};
inline constexpr ostrell::ui::TextRange kTextExprFunctionDescriptions{9540, 9572};
inline constexpr ostrell::ui::TextId kTextExprDateFormatDescription{9590};
inline constexpr ostrell::ui::TextId kTextExprDeleteHistory{10095};
inline constexpr ostrell::ui::TextRange kTextExprParseErrors{10096, 10103};
inline constexpr ostrell::ui::TextId kTextExprUnexpectedEnd{10109};
inline constexpr ostrell::ui::TextId kTextDeleteDateFormat{10201};
}  // namespace gui_ids

inline constexpr size_t kGuiExpressionTextMax = 2000;
inline constexpr size_t kGuiDateFormatMax = 100;
inline constexpr int kGuiExprWidthStep = 50;

// ---- Date formats

// The fifteen formats used while the settings hold no FORMAT1, first first.
const std::vector<std::string>& GuiBuiltInDateFormats();
// The list in use (first: DATE's default format).
std::vector<std::string>& GuiDateFormats();
// Reads FORMAT1, FORMAT2, ... until one is empty, each new one in front;
// without FORMAT1 the built-in formats.
void GuiLoadDateFormats();
// Deletes the DateFormat values and writes the list from its last entry
// (FORMAT1) to its first.
void GuiSaveDateFormats();
// 12/31/99 written with the format; empty for a blank format or one that
// cannot write it.
std::string GuiSampleDate(const std::string& format);

// ---- The compiled expression

// The expression of the last successful parse, or null.
const SearchExprNode* GuiCurrentExpression();
// Forgets every compiled expression (tests and the client's end).
void GuiFreeExpressions();

// The fields an expression may name on the document: the display fields of
// its logical view in display order, each once, whose names are a letter
// followed by letters, digits and "_".
std::vector<ostrell::linexpr::ExprFieldName> GuiExpressionFields(const QvrOpenDoc* doc);

// ---- Dialogs

class CExprFindDlg : public ostrell::ui::Dialog {
 public:
  CExprFindDlg(wxWindow* parent, std::vector<ostrell::linexpr::ExprFieldName> fields);
  ~CExprFindDlg() override;

  // Records the expression box's selection, as the timer does while the box
  // has the focus.
  void recordSelection();
  // Inserts the selected entry of a pick list (346 or a double click).
  void insertFrom(int listId);
  // Added width in pixels (steps of 50).
  int addedWidth() const { return addedWidth_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void fillHistory();
  void fillDateFormats();
  void onListSelected(wxCommandEvent& event);
  void onListDoubleClick(wxCommandEvent& event);
  void onInsert(wxCommandEvent& event);
  void onDateFormats(wxCommandEvent& event);
  void onDeleteHistory(wxCommandEvent& event);
  void onWider(wxCommandEvent& event);
  void onNarrower(wxCommandEvent& event);
  void onFindAll(wxCommandEvent& event);
  void onTimer(wxTimerEvent& event);
  void describe(int listId);
  void changeWidth(int pixels);
  void updateWidthButtons();
  bool accept();

  std::vector<ostrell::linexpr::ExprFieldName> fields_;
  std::vector<int> operatorRows_;  // row of list 326 -> operator table row; -1 "(", -2 ")"
  int lastList_ = 0;               // the pick list whose entry 346 inserts
  long selectionFrom_ = 0, selectionTo_ = 0;
  int addedWidth_ = 0;
  int startWidth_ = 0;
  wxTimer* timer_ = nullptr;
};

class CDateFormatDlg : public ostrell::ui::Dialog {
 public:
  explicit CDateFormatDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;

 private:
  void refresh();
  void fill(const std::string& select);
  void onText(wxCommandEvent& event);
  void onAdd(wxCommandEvent& event);
  void onDelete(wxCommandEvent& event);
  void onMakeDefault(wxCommandEvent& event);
};

// Runs dialog 142 over the fields: kIdOk once a text was compiled
// (GuiCurrentExpression), kIdCancel otherwise.
int GuiRunExpressionFindDialog(wxWindow* parent, const std::vector<ostrell::linexpr::ExprFieldName>& fields);

// Fills the view's hooks of expression find, field selection and the named
// views, and the find's current expression; hooks already set stay.
void GuiInstallExprFind();
