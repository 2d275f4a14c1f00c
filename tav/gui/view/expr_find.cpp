// Expression find: the dialog with its pick lists and history, the date
// formats and their dialog, and the compiled expression the view's find uses.
#include "tav/gui/view/expr_find.h"

#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/gui/engines/linexpr/linexpr_tables.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/env.h"
#include "tav/gui/view/field_select.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/named_views.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/view_commands.h"

namespace lx = ostrell::linexpr;
using namespace gui_ids;

namespace {

// Lets the user build a search expression from lists of fields, operators, functions and date
// formats, and holds the parsed result for the view's find. GuiInstallExprFind puts the dialogs
// behind the view's command hooks; the find dialog gathers text, its accept parses it, and
// GuiCurrentExpression hands out the stored tree. The date formats live in one process-wide list
// that both dialogs work on directly: it is loaded when the find dialog opens and saved when that
// dialog ends by OK or Cancel. The first format in that list is the default one given to the
// parser.
constexpr const char* kDateFormatKey = "DateFormat";
constexpr int kSelectionTimerId = 1;
// Short enough that the last caret position in the expression box is known before a click on a
// pick list takes the focus away.
constexpr int kSelectionTimerMs = 10;

// Description texts of the functions, by name.
struct FunctionText {
  const char* name;
  int text;
};
// The names are compared exactly with those of the expression engine's function table. A function
// missing here gets text number 0 from functionText.
constexpr FunctionText kFunctionTexts[] = {
    {"ABS", 9540},     {"DATE", 9541},   {"DAY", 9542},    {"EXP", 9543},     {"INSTR", 9544},  {"ISALPHA", 9545},
    {"ISDIGIT", 9546}, {"ISEMPTY", 9547}, {"ISLOWER", 9548}, {"ISUPPER", 9549}, {"LEFT", 9550},  {"LEN", 9551},
    {"LINENO", 9552},  {"LOWER", 9553},  {"LSPLIT", 9554}, {"LTRIM", 9555},   {"MAX", 9556},    {"MIN", 9557},
    {"MONTH", 9558},   {"NUM", 9559},    {"QTR", 9560},    {"RIGHT", 9561},   {"ROUND", 9562},  {"RTRIM", 9563},
    {"SPACE", 9564},   {"SQRT", 9565},   {"STR", 9566},    {"SUBSTR", 9567},  {"TODAY", 9568},  {"UPPER", 9569},
    {"YEAR", 9570},    {"IF", 9571},     {"RMCHARS", 9572},
};
// The number added to this is the operator's index in the whole operator table, not its row in the
// list box, which leaves some operators out. Index 3, for example, gives text 9514.
constexpr int kOperatorTextFirst = 9511;  // "=" .. "**" in table order, then "(" and ")"
constexpr int kOpenParenText = 9525;
constexpr int kCloseParenText = 9526;

int functionText(std::string_view name) {
  for (const FunctionText& f : kFunctionTexts)
    if (name == f.name) return f.text;
  return 0;
}

// The list entry of a function: "NAME( " and a place for each argument.
std::string functionEntry(const lx::ExprFunction& fn) {
  std::string s = std::string(fn.name) + "( ";
  // One argument gives "ABS(  )" with two spaces, three give "SUBSTR( , , )". In both the place
  // two characters after the start of the parenthesis is where the first argument goes; insertFrom
  // counts on this when it sets the caret.
  if (fn.maxArgs == 1) {
    s += " ";
  } else {
    for (int i = 1; i < fn.maxArgs; ++i) s += ", ";
  }
  return s + ")";
}

// Each successful parse replaces the current expression; the old ones are
// kept, since a view's find next still walks the list it started with.
struct ExpressionStore {
  lx::ExprList current;
  std::deque<lx::ExprList> retired;
};
ExpressionStore& expressions() {
  static ExpressionStore store;
  return store;
}

// Removes blanks and tabs at both ends only; a text of nothing else comes back empty.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// ---- Date formats

const std::vector<std::string>& GuiBuiltInDateFormats() {
  static const std::vector<std::string> formats = {
      "%m/%d/%y", "%B %e, %Y", "%b %e, %Y", "%f/%e/%y", "%e/%f/%y", "%B %d, %Y", "%b %d, %Y", "%d/%m/%y",
      "%m-%d-%y", "%d-%m-%y",  "%Y%m%d",    "%y%m%d",   "%m%d%Y",   "%m%d%y",    "%d%m",
  };
  return formats;
}

// Starts out with the built-in formats, so the list can be used before anything is loaded. The
// order carries meaning: the front entry is the default format.
std::vector<std::string>& GuiDateFormats() {
  static std::vector<std::string> formats = GuiBuiltInDateFormats();
  return formats;
}

// Reads FORMAT1, FORMAT2 and so on up to the first missing or empty value, so a gap in the
// numbering hides what follows it. The list in use is replaced, not added to.
void GuiLoadDateFormats() {
  std::vector<std::string> list;
  for (int n = 1;; ++n) {
    char buffer[kGuiDateFormatMax + 1] = {};
    const std::string name = "FORMAT" + std::to_string(n);
    GuiReadProfileString(kDateFormatKey, name.c_str(), "", buffer, sizeof buffer, true);
    if (buffer[0] == '\0') break;
    // Each value goes to the front because GuiSaveDateFormats numbers from the back. A list A, B,
    // C is stored as FORMAT1=C, FORMAT2=B, FORMAT3=A, and reading C, then B, then A at the front
    // restores A, B, C with the default first.
    list.insert(list.begin(), buffer);
  }
  // With nothing stored the built-in formats come back, so the list is not empty after a load.
  GuiDateFormats() = list.empty() ? GuiBuiltInDateFormats() : list;
}

void GuiSaveDateFormats() {
  const std::vector<std::string>& list = GuiDateFormats();
  std::vector<std::pair<std::string, std::string>> values;
  int n = 1;
  // Walks from the last entry to the first: the default format gets the highest number. Changing
  // this direction without changing GuiLoadDateFormats would turn the order round at each save and
  // load.
  for (auto it = list.rbegin(); it != list.rend(); ++it, ++n) {
    // A line break would split the value in the settings file.
    std::string value = it->substr(0, kGuiDateFormatMax);
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    values.emplace_back("FORMAT" + std::to_string(n), std::move(value));
  }
  GuiReplaceProfileSection(kDateFormatKey, values, true);
}

// Shows what a format makes of a fixed day. The day 31 cannot be taken for a month, so "%d/%m/%y"
// gives 31/12/99 and is easily told from "%m/%d/%y". Blank formats and those that cannot be
// formatted give an empty text.
std::string GuiSampleDate(const std::string& format) {
  if (blank(format)) return {};
  int64_t low = 0, high = 0;
  if (QvrTime_ParseRange("12/31/1999", "%m/%d/%Y", QVR_DATE_DAY, &low, &high) != 0) return {};
  char out[QVRTIME_TEXT_SIZE] = {};
  if (QvrTime_FormatValue(out, low, format.c_str(), QVR_DATE_DAY) == nullptr) return {};
  return out;
}

// ---- The compiled expression

const SearchExprNode* GuiCurrentExpression() { return expressions().current.get(); }

// Frees the retired expressions as well as the current one, so no find may still be walking a
// pointer it got from GuiCurrentExpression.
void GuiFreeExpressions() {
  expressions().current.reset();
  expressions().retired.clear();
}

// Offers the document's fields in the order of the view's settings. The numbers in that order
// count from 1, while the index kept with each name counts from 0: an order of 3, 1, 3 gives the
// indexes 2 and 0.
std::vector<lx::ExprFieldName> GuiExpressionFields(const QvrOpenDoc* doc) {
  std::vector<lx::ExprFieldName> out;
  if (doc == nullptr || doc->fieldLayouts == nullptr || doc->fieldLayoutCount <= 0) return out;
  std::vector<int> order;
  const QvrViewSettings& v = doc->view;
  // A negative count means no order of its own, so the fields come as the layouts have them. A
  // count of 0 is an order with no fields and gives an empty list.
  if (v.fieldOrderCount < 0) {
    for (int i = 1; i <= doc->fieldLayoutCount; ++i) order.push_back(i);
  } else {
    for (int i = 0; i < std::min<int32_t>(v.fieldOrderCount, QVR_VIEW_FIELD_ORDER_MAX); ++i)
      order.push_back(v.fieldOrder[i]);
  }
  for (int number : order) {
    if (number < 1 || number > doc->fieldLayoutCount) continue;
    const char* name = doc->fieldLayouts[number - 1].text;
    // A name is inserted into the expression as it stands, without quotes, so only names made of a
    // letter followed by letters, digits or underscores are offered. An empty name fails here too.
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) continue;
    bool ok = true;
    for (const char* p = name; *p != '\0'; ++p)
      if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') ok = false;
    if (!ok) continue;
    // A field listed twice in the order is offered once, at its first place. The comparison is by
    // index, so two fields with the same name both stay.
    if (std::any_of(out.begin(), out.end(), [&](const lx::ExprFieldName& f) { return f.index == number - 1; }))
      continue;
    out.push_back({name, number - 1});
  }
  return out;
}

// ---- Dialog 142

CExprFindDlg::CExprFindDlg(wxWindow* parent, std::vector<lx::ExprFieldName> fields)
    : ostrell::ui::Dialog(kDialogExpressionFind, parent), fields_(std::move(fields)) {}

// The timer exists only once OnInitDialog has run, hence the test. It is stopped first so that no
// tick reaches a dialog being destroyed.
CExprFindDlg::~CExprFindDlg() {
  if (timer_ != nullptr) timer_->Stop();
  delete timer_;
}

// The history holds the newest entry last, and the list shows it first.
void CExprFindDlg::fillHistory() {
  const std::deque<std::string>& history = GuiGlobals().expressionHistory;
  clearList(kControlExprText);
  for (auto it = history.rbegin(); it != history.rend(); ++it) addString(kControlExprText, *it);
}

// The quotes are part of the list text, so insertFrom can take the row as a finished literal. The
// rows match GuiDateFormats one to one, which describe relies on, so the list must be refilled
// after that vector changes.
void CExprFindDlg::fillDateFormats() {
  clearList(kControlExprDateFormats);
  for (const std::string& f : GuiDateFormats()) addString(kControlExprDateFormats, "'" + f + "'");
}

bool CExprFindDlg::OnInitDialog() {
  // Only the Find All button sets this, so a value left from an earlier search must not carry over
  // to a plain OK.
  GuiFindState().findAll = false;
  GuiLoadDateFormats();
  fillHistory();
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kControlExprText))) {
    if (combo->GetCount() > 0) {
      combo->SetSelection(0);
      combo->SetValue(combo->GetString(0));
    }
  }
  setTextLimit(kControlExprText, static_cast<int>(kGuiExpressionTextMax));
  clearList(kControlExprFields);
  for (const lx::ExprFieldName& f : fields_) addString(kControlExprFields, f.name);
  clearList(kControlExprOperators);
  auto ops = lx::exprOperators();
  for (size_t i = 0; i < ops.size(); ++i) {
    // Only operators with two operands are listed. Since rows and table indexes can then differ,
    // operatorRows_ keeps the table index of each row, with -1 and -2 for the two parentheses that
    // are not in the table.
    if (ops[i].arity != 2) continue;
    addString(kControlExprOperators, ops[i].text);
    operatorRows_.push_back(static_cast<int>(i));
  }
  addString(kControlExprOperators, "(");
  operatorRows_.push_back(-1);
  addString(kControlExprOperators, ")");
  operatorRows_.push_back(-2);
  clearList(kControlExprFunctions);
  for (const lx::ExprFunction& fn : lx::exprFunctions()) addString(kControlExprFunctions, functionEntry(fn));
  fillDateFormats();
  setText(kControlExprDescription, "");

  const bool findAllShown = GuiApp().prefs.findAll != 0;
  show(kControlExprFindAll, findAllShown);

  for (int id : {static_cast<int>(kControlExprFields), static_cast<int>(kControlExprOperators),
                 static_cast<int>(kControlExprFunctions), static_cast<int>(kControlExprDateFormats)}) {
    Bind(wxEVT_LISTBOX, &CExprFindDlg::onListSelected, this, id);
    Bind(wxEVT_LISTBOX_DCLICK, &CExprFindDlg::onListDoubleClick, this, id);
  }
  Bind(wxEVT_BUTTON, &CExprFindDlg::onInsert, this, kControlExprInsert);
  Bind(wxEVT_BUTTON, &CExprFindDlg::onDateFormats, this, kControlExprDateFormatButton);
  Bind(wxEVT_BUTTON, &CExprFindDlg::onDeleteHistory, this, kControlExprDeleteHistory);
  Bind(wxEVT_BUTTON, &CExprFindDlg::onWider, this, kControlExprWider);
  Bind(wxEVT_BUTTON, &CExprFindDlg::onNarrower, this, kControlExprNarrower);
  Bind(wxEVT_BUTTON, &CExprFindDlg::onFindAll, this, kControlExprFindAll);
  timer_ = new wxTimer(this, kSelectionTimerId);
  Bind(wxEVT_TIMER, &CExprFindDlg::onTimer, this, kSelectionTimerId);
  timer_->Start(kSelectionTimerMs);

  const std::string text = getText(kControlExprText);
  // Until the timer records a real selection, an insertion goes to the end of the text.
  selectionFrom_ = selectionTo_ = static_cast<long>(text.size());
  enable(kControlExprInsert, false);

  // Wide enough for the widest history entry, in the dialog's own steps.
  startWidth_ = GetSize().GetWidth();
  if (wxWindow* box = item(kControlExprText)) {
    int widest = 0;
    for (const std::string& h : GuiGlobals().expressionHistory)
      widest = std::max(widest, box->GetTextExtent(wxString::FromUTF8(h)).GetWidth());
    const int room = box->GetSize().GetWidth() - 30;  // the drop-down button takes the rest
    // The added width may not exceed a third of the first display's width: on a screen 1920 pixels
    // wide that is 640. updateWidthButtons and onWider apply the same limit.
    const int screen = wxDisplay(static_cast<unsigned>(0)).GetGeometry().GetWidth();
    while (widest > room + addedWidth_ && addedWidth_ + kGuiExprWidthStep <= screen / 3) changeWidth(kGuiExprWidthStep);
  }
  updateWidthButtons();
  GuiPositionDialog(this);
  if (wxWindow* box = item(kControlExprText)) box->SetFocus();
  return true;
}

// Records the selection only while the box, or the text control inside it, has the focus. Once a
// list is clicked the last recorded range stays, and insertFrom puts its entry there.
void CExprFindDlg::onTimer(wxTimerEvent&) {
  wxWindow* focus = wxWindow::FindFocus();
  wxWindow* box = item(kControlExprText);
  if (box != nullptr && focus != nullptr && (focus == box || focus->GetParent() == box)) recordSelection();
}

void CExprFindDlg::recordSelection() {
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kControlExprText))) {
    long from = 0, to = 0;
    combo->GetSelection(&from, &to);
    selectionFrom_ = from;
    selectionTo_ = to;
  }
}

// The row is used as an index into the same tables the lists were filled from, so those must keep
// their order while the dialog is open.
void CExprFindDlg::describe(int listId) {
  const int row = getSelection(listId);
  if (row < 0) return;
  std::string text;
  if (listId == kControlExprFields) {
    text = GuiFormatText(kTextExprFieldDescription, {GuiArgText(fields_[static_cast<size_t>(row)].name.c_str())});
  } else if (listId == kControlExprOperators) {
    const int op = operatorRows_[static_cast<size_t>(row)];
    text = GuiLoadTextString(op == -1 ? kOpenParenText : op == -2 ? kCloseParenText : kOperatorTextFirst + op);
  } else if (listId == kControlExprFunctions) {
    text = GuiLoadTextString(functionText(lx::exprFunctions()[static_cast<size_t>(row)].name));
  } else if (listId == kControlExprDateFormats) {
    const std::string& format = GuiDateFormats()[static_cast<size_t>(row)];
    const std::string sample = GuiSampleDate(format);
    text = GuiFormatText(kTextExprDateFormatDescription, {GuiArgText(format.c_str()), GuiArgText(sample.c_str())});
  }
  setText(kControlExprDescription, text);
}

void CExprFindDlg::onListSelected(wxCommandEvent& event) {
  lastList_ = event.GetId();
  // One pick list holds the selection at a time: 346 inserts its entry.
  for (int id : {static_cast<int>(kControlExprFields), static_cast<int>(kControlExprOperators),
                 static_cast<int>(kControlExprFunctions), static_cast<int>(kControlExprDateFormats)})
    if (id != lastList_) setSelection(id, -1);
  describe(lastList_);
  enable(kControlExprInsert, getSelection(lastList_) >= 0);
}

void CExprFindDlg::onListDoubleClick(wxCommandEvent& event) {
  lastList_ = event.GetId();
  insertFrom(lastList_);
}

// No list has been used yet while lastList_ is 0.
void CExprFindDlg::onInsert(wxCommandEvent&) {
  if (lastList_ != 0) insertFrom(lastList_);
}

// Replaces the recorded selection with the chosen entry and sets blanks around it where needed.
// With the caret at the end of "AMOUNT>" (position 7), the entry "ABS(  )" gives "AMOUNT> ABS(  )
// " and the caret lands at 7 + 4 + 2 = 13, between the two inner blanks.
void CExprFindDlg::insertFrom(int listId) {
  const int row = getSelection(listId);
  if (row < 0) return;
  std::string entry;
  if (listId == kControlExprFields) {
    entry = fields_[static_cast<size_t>(row)].name;
  } else if (listId == kControlExprFunctions) {
    entry = functionEntry(lx::exprFunctions()[static_cast<size_t>(row)]);
  } else {
    entry = getString(listId, row);
  }
  auto* combo = dynamic_cast<wxComboBox*>(item(kControlExprText));
  if (combo == nullptr) return;
  // Positions count characters; the texts here are ASCII but the box may hold more.
  const wxString wide = combo->GetValue();
  // The recorded range may be reversed or reach past a text that has since become shorter, so it
  // is ordered and cut to the text: 14 to 10 in a text of 12 characters becomes 10 to 12.
  long from = std::clamp<long>(std::min(selectionFrom_, selectionTo_), 0, static_cast<long>(wide.length()));
  long to = std::clamp<long>(std::max(selectionFrom_, selectionTo_), from, static_cast<long>(wide.length()));
  wxString before = wide.Left(static_cast<size_t>(from));
  wxString after = wide.Mid(static_cast<size_t>(to));
  wxString insert = wxString::FromUTF8(entry);
  if (!before.empty() && before.Last() != ' ') insert = " " + insert;
  if (after.empty() || after[0] != ' ') insert += " ";
  wxString result = before + insert + after;
  // An insertion that would pass the limit is refused as a whole, leaving text and selection as
  // they were.
  if (result.length() > kGuiExpressionTextMax) {
    wxBell();
    return;
  }
  combo->SetValue(result);
  long caret = from + static_cast<long>(insert.length());
  if (listId == kControlExprFunctions) {
    // The caret goes to the first argument, inside the parentheses.
    caret = from + static_cast<long>(insert.Find('(')) + 2;
  }
  combo->SetFocus();
  combo->SetInsertionPoint(caret);
  // Recorded at once, so that a second insertion follows the first without waiting for a timer
  // tick.
  selectionFrom_ = selectionTo_ = caret;
}

void CExprFindDlg::onDateFormats(wxCommandEvent&) {
  CDateFormatDlg dialog(this);
  dialog.doModal();
  // Refilled whatever the answer was, since dialog 143 changes the shared list directly.
  fillDateFormats();
}

void CExprFindDlg::onDeleteHistory(wxCommandEvent&) {
  const std::string text = getText(kControlExprText);
  if (!GuiConfirm(kTextExprDeleteHistory, {GuiArgText(text.c_str())}, false)) return;
  std::deque<std::string>& history = GuiGlobals().expressionHistory;
  // Removes the entries equal to the whole text in the box, after the user has confirmed.
  history.erase(std::remove(history.begin(), history.end(), text), history.end());
  fillHistory();
  setText(kControlExprText, "");
  selectionFrom_ = selectionTo_ = 0;
}

void CExprFindDlg::changeWidth(int pixels) {
  addedWidth_ += pixels;
  wxSize size = GetSize();
  size.SetWidth(size.GetWidth() + pixels);
  // A minimum size left in place could keep the dialog from getting narrower again.
  SetMinSize(wxSize(-1, -1));
  SetSize(size);
  // The sizers stretch the expression box and the lists with the dialog.
  Layout();
  updateWidthButtons();
}

void CExprFindDlg::updateWidthButtons() {
  const int screen = wxDisplay(static_cast<unsigned>(0)).GetGeometry().GetWidth();
  enable(kControlExprNarrower, addedWidth_ > 0);
  enable(kControlExprWider, addedWidth_ + kGuiExprWidthStep <= screen / 3);
}

void CExprFindDlg::onWider(wxCommandEvent&) {
  const int screen = wxDisplay(static_cast<unsigned>(0)).GetGeometry().GetWidth();
  if (addedWidth_ + kGuiExprWidthStep <= screen / 3) changeWidth(kGuiExprWidthStep);
}

void CExprFindDlg::onNarrower(wxCommandEvent&) {
  if (addedWidth_ > 0) changeWidth(-kGuiExprWidthStep);
}

void CExprFindDlg::onFindAll(wxCommandEvent&) {
  // Set before accept, which ends the dialog when the expression parses. On a parse error the
  // dialog stays open and the flag is taken back, or a later plain OK would count as Find All.
  GuiFindState().findAll = true;
  if (!accept()) GuiFindState().findAll = false;
}

void CExprFindDlg::OnOK() { accept(); }

bool CExprFindDlg::accept() {
  std::string text = getText(kControlExprText);
  if (text.size() > kGuiExpressionTextMax) text.resize(kGuiExpressionTextMax);
  ExpressionStore& store = expressions();
  if (store.current) store.retired.push_back(std::move(store.current));
  lx::ExprParseContext context;
  context.fields = fields_;
  context.decimal = GuiEnv().decimalChar != 0 ? GuiEnv().decimalChar : '.';
  // The front of the list is the default, so making another format the default changes how the
  // next expression is parsed.
  context.defaultDateFormat = GuiDateFormats().empty() ? std::string() : GuiDateFormats().front();
  lx::ExprParseResult r = lx::parseSearchExpression(text, context);
  if (!r.ok()) {
    std::vector<GuiMsgArg> args;
    for (const std::string& s : r.inserts) args.push_back(GuiArgText(s.c_str()));
    GuiMessageBox(r.message, 2, args.data(), static_cast<int>(args.size()));
    if (auto* combo = dynamic_cast<wxComboBox*>(item(kControlExprText))) {
      combo->SetFocus();
      combo->SetSelection(r.position, r.position + r.length);
      // The marked part is also recorded as the selection, so an entry picked next replaces what
      // the parser objected to. Position 4 with length 3 marks characters 4 to 7.
      selectionFrom_ = r.position;
      selectionTo_ = r.position + r.length;
    }
    return false;
  }
  store.current = std::move(r.list);
  // Stored without outer blanks, so texts that differ only in these share one entry.
  const std::string kept = trimmed(text);
  std::deque<std::string>& history = GuiGlobals().expressionHistory;
  auto known = std::find(history.begin(), history.end(), kept);
  if (known != history.end()) {
    // A known text moves to the newest place instead of being entered twice.
    history.erase(known);
    history.push_back(kept);
  } else {
    GuiAddExpressionHistory(kept.c_str());
  }
  GuiSaveDateFormats();
  endDialog(ostrell::ui::kIdOk);
  return true;
}

void CExprFindDlg::OnCancel() {
  // Cancel gives up the expression only. Changes to the date formats are already in the shared
  // list and are saved here just as they are by accept.
  GuiSaveDateFormats();
  endDialog(ostrell::ui::kIdCancel);
}

int GuiRunExpressionFindDialog(wxWindow* parent, const std::vector<lx::ExprFieldName>& fields) {
  CExprFindDlg dialog(parent, fields);
  return dialog.doModal();
}

// ---- Dialog 143

CDateFormatDlg::CDateFormatDlg(wxWindow* parent) : ostrell::ui::Dialog(kDialogDateFormats, parent) {}

bool CDateFormatDlg::OnInitDialog() {
  setTextLimit(kControlDateFormatText, static_cast<int>(kGuiDateFormatMax));
  // The default format is shown first. fill calls refresh itself, so the buttons are right before
  // any handler is bound.
  fill(GuiDateFormats().empty() ? std::string() : GuiDateFormats().front());
  Bind(wxEVT_TEXT, &CDateFormatDlg::onText, this, kControlDateFormatText);
  Bind(wxEVT_COMBOBOX, &CDateFormatDlg::onText, this, kControlDateFormatText);
  Bind(wxEVT_BUTTON, &CDateFormatDlg::onAdd, this, kControlDateFormatAdd);
  Bind(wxEVT_BUTTON, &CDateFormatDlg::onDelete, this, kControlDateFormatDelete);
  Bind(wxEVT_BUTTON, &CDateFormatDlg::onMakeDefault, this, kControlDateFormatMakeDefault);
  GuiPositionDialog(this);
  return true;
}

void CDateFormatDlg::fill(const std::string& select) {
  clearList(kControlDateFormatText);
  const std::vector<std::string>& list = GuiDateFormats();
  for (const std::string& f : list) addString(kControlDateFormatText, f);
  auto at = std::find(list.begin(), list.end(), select);
  if (at != list.end()) setSelection(kControlDateFormatText, static_cast<int>(at - list.begin()));
  // Set after the selection, so the box shows the given text even when it is not in the list.
  setText(kControlDateFormatText, select);
  refresh();
}

// Decides from the exact text in the box, blanks included: Add needs a format not yet listed,
// Delete a listed one, and Make Default a listed one that is not already first.
void CDateFormatDlg::refresh() {
  const std::string text = getText(kControlDateFormatText);
  const std::vector<std::string>& list = GuiDateFormats();
  auto at = std::find(list.begin(), list.end(), text);
  const bool listed = at != list.end();
  setText(kControlDateFormatSample, GuiSampleDate(text));
  setText(kControlDateFormatDefault, list.empty() ? std::string() : list.front());
  enable(kControlDateFormatAdd, !blank(text) && !listed);
  enable(kControlDateFormatDelete, listed);
  enable(kControlDateFormatMakeDefault, listed && at != list.begin());
}

void CDateFormatDlg::onText(wxCommandEvent& event) {
  // Lets the control's own handling of the event go on.
  event.Skip();
  refresh();
}

void CDateFormatDlg::onAdd(wxCommandEvent&) {
  std::string text = getText(kControlDateFormatText);
  if (blank(text)) return;
  // Cut before the search for a duplicate, because the shortened text may equal a listed format.
  text.resize(std::min(text.size(), kGuiDateFormatMax));
  std::vector<std::string>& list = GuiDateFormats();
  if (std::find(list.begin(), list.end(), text) != list.end()) return;
  // Added at the end, so the default stays the same unless the list was empty.
  list.push_back(text);
  fill(text);
}

void CDateFormatDlg::onDelete(wxCommandEvent&) {
  const std::string text = getText(kControlDateFormatText);
  std::vector<std::string>& list = GuiDateFormats();
  auto at = std::find(list.begin(), list.end(), text);
  if (at == list.end()) return;
  if (!GuiConfirm(kTextDeleteDateFormat, {GuiArgText(text.c_str())}, false)) return;
  // Deleting the first entry makes the one after it the default. The list may become empty, and
  // fill then shows an empty text.
  list.erase(at);
  fill(list.empty() ? std::string() : list.front());
}

void CDateFormatDlg::onMakeDefault(wxCommandEvent&) {
  const std::string text = getText(kControlDateFormatText);
  std::vector<std::string>& list = GuiDateFormats();
  auto at = std::find(list.begin(), list.end(), text);
  if (at == list.end() || at == list.begin()) return;
  // Moves the chosen entry to the front and keeps the others in order: choosing C in A, B, C, D
  // gives C, A, B, D.
  std::rotate(list.begin(), at, at + 1);
  fill(text);
}

// ---- Hooks

void GuiInstallExprFind() {
  // Each hook is set only if still empty, so one put in place earlier is kept and a second call
  // changes nothing.
  GuiViewCommandHooksTable& h = GuiViewCommandHooks();
  if (!h.expressionFindDialog) {
    // The fields are collected at each opening, so they follow the document and field order the
    // view has at that moment.
    h.expressionFindDialog = [](CQvrView& v) {
      return GuiRunExpressionFindDialog(v.GetParent(), GuiExpressionFields(v.Doc())) == ostrell::ui::kIdOk;
    };
  }
  if (!h.fieldSelectionDialog)
    h.fieldSelectionDialog = [](CQvrView& v) { return GuiRunFieldSelectDialog(v.GetParent(), v.Doc()) == ostrell::ui::kIdOk; };
  if (!h.selectNamedViewDialog)
    h.selectNamedViewDialog = [](CQvrView& v) {
      return GuiRunSelectViewDialog(v.GetParent(), v.Doc(), v.Features().minZoom, v.Features().maxZoom) ==
             ostrell::ui::kIdOk;
    };
  if (!h.deleteNamedViewsDialog)
    h.deleteNamedViewsDialog = [](CQvrView& v) { GuiRunDeleteViewsDialog(v.GetParent(), v.Doc()); };
  if (!h.defaultNamedViewDialog)
    h.defaultNamedViewDialog = [](CQvrView& v) { GuiRunDefaultViewDialog(v.GetParent(), v.Doc()); };
  if (!h.saveNamedViewDialog)
    h.saveNamedViewDialog = [](CQvrView& v) { GuiRunSaveViewDialog(v.GetParent(), v.Doc()); };
  GuiFindHooks& find = GuiFindHooksTable();
  // The hook passes an untyped pointer that is really a SearchExprNode, still owned by the store
  // here, and null when there is no current expression. Whoever receives it must not free it.
  if (!find.currentExpression) find.currentExpression = [] { return static_cast<const void*>(GuiCurrentExpression()); };
}
