/*
 * Runs the dialogs that define triggers and indexes for the line indexer, the modeless window that
 * lists them, and the display of the parameter text. The dialogs share AdmParms(), which holds the
 * definitions, and AdmIndexerWindowState(), which carries the mode, the chosen entry and the
 * current selection from the opener to the dialog. The list window marks the chosen entry in the
 * sample, sets that state and opens the matching dialog; the dialog's OK checks the controls,
 * writes the entry and then updates the list window and the highlights. Lists show entries as text
 * ending in their number, so code that needs an entry parses the number from the line rather than
 * using the row.
 */
#include "tav/admin/indexer_dialogs.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ui/commands.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/routines.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/gui/env/message.h"


namespace {

// Any mode other than add or modify gets the delete text.
int modeText(int mode) { return mode == adm_indexer::kModeAdd ? adm_indexer_dialogs::kTextAdd : mode == adm_indexer::kModeModify ? adm_indexer_dialogs::kTextModify : adm_indexer_dialogs::kTextDelete; }

// Compares whole strings: "float" equals "FLOAT", but "FLOATS" does not, as the lengths must match
// first.
bool sameNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (QvrOs_CharToUpper(a[i]) != QvrOs_CharToUpper(b[i])) return false;
  return true;
}

// A whole decimal number from low to high.
bool decimalIn(const std::string& text, int low, int high, int* out) {
  // A sign or a blank is refused too, since each character must be a digit. On failure *out is
  // left untouched; StoreTrigger relies on that to keep -1 as "no range".
  if (text.empty() || text.size() > 11) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  // strtol clamps a number too large for a long, so an eleven-digit text still fails the upper
  // limit instead of wrapping into the range.
  const long n = std::strtol(text.c_str(), nullptr, 10);
  if (n < low || n > high) return false;
  *out = static_cast<int>(n);
  return true;
}

// A text converted between code pages; false when it does not convert.
bool convert(int32_t from, int32_t to, const std::string& in, std::string& out) {
  // The converter is opened and closed within each call. On failure out keeps its old content, so
  // callers choose their own fallback, usually the unconverted text.
  UconvConverter* converter = nullptr;
  if (Uconv_Open(QvrCs_GetCodePageServices(), from, to, &converter) != 0) return false;
  char buffer[kAdmWorkBufferSize];
  // On the call size is the room in the buffer, afterwards the length written. The result is
  // assigned by that length and not as a C string, so a zero byte in it survives.
  uint32_t size = sizeof buffer - 1;
  const bool ok = Uconv_Convert(converter, in.data(), static_cast<uint32_t>(in.size()), buffer, &size) == 0;
  Uconv_Close(converter);
  if (ok) out.assign(buffer, size);
  return ok;
}

// Null while no indexer window exists; callers test for that before they touch the sample.
CLineIndexerDlg* window() { return CLineIndexerDlg::Current(); }

}  // namespace

// ---- Trigger dialog ------------------------------------------------------------------------------

CTriggerDlg::CTriggerDlg(wxWindow* parent) : Dialog(adm_indexer_dialogs::kTriggerTemplate, parent) {}

// The number comes from the text of the row because the add list leaves out triggers already in
// use: with 1 and 2 taken, row 0 is trigger 3. 0 means that nothing is chosen.
int CTriggerDlg::chosenNumber() const {
  const int row = getSelection(adm_indexer_dialogs::kTriggerNumber);
  return row >= 0 ? AdmIndexerEntryNumber(getString(adm_indexer_dialogs::kTriggerNumber, row)) : 0;
}

// Row 1 is the floating type, from the order in which OnInitDialog adds the two texts. No
// selection counts as group.
bool CTriggerDlg::groupType() const { return getSelection(adm_indexer_dialogs::kTriggerType) != 1; }

void CTriggerDlg::enableRange(bool on) {
  for (int id : {adm_indexer_dialogs::kRangeFirst, adm_indexer_dialogs::kRangeLast, 1895, 1896, 1897}) enable(id, on);
}

// Proposes the range of a group trigger: the distance in records from where trigger 1 was found to
// the selected record on the current page. Both limits get the same number, which stands for one
// exact record until the user widens it. Without a found page for trigger 1 both are emptied.
void CTriggerDlg::showRecordDistance() {
  CLineIndexerDlg* w = window();
  const AdmIndexerTrigger& t1 = AdmParms().triggers[0];
  std::string distance;
  if (w != nullptr && w->Sample() != nullptr && t1.foundPage >= 1)
    distance = std::to_string(
        w->distanceAcrossPages(t1.foundPage, t1.foundRecord, w->Sample()->GetCurrentPage(), selectionRecord_));
  setText(adm_indexer_dialogs::kRangeFirst, distance);
  setText(adm_indexer_dialogs::kRangeLast, distance);
}

// Puts the carriage control byte of the selected record into the text box as hex, in the form
// X'..'. If the record has no such byte, the box keeps what it shows.
void CTriggerDlg::showControlByte() {
  CLineIndexerDlg* w = window();
  char cc = 0;
  if (w == nullptr || w->Sample() == nullptr ||
      !w->Sample()->GetRecordControl(w->Sample()->GetCurrentPage(), selectionRecord_, &cc))
    return;
  std::string bytes(1, cc);
  // For kinds other than 'M' the byte is first brought into the data code page, so that the hex
  // shows the document's value. If the conversion fails, the unconverted byte is shown.
  if (w->CarriageControlKind() != 'M') {
    const LineIndexerState& st = AdmIndexerWindowState();
    std::string converted;
    if (convert(st.ansiCcsid, st.dataCcsid, bytes, converted)) bytes = converted;
  }
  setText(adm_indexer_dialogs::kTriggerText, "X'" + AdmBytesToHex(bytes) + "'");
}

// Brings the range controls in line after a change of number or type. Only a group trigger other
// than trigger 1 has a record range, because the range is counted from trigger 1.
void CTriggerDlg::followNumberAndType() {
  const bool first = chosenNumber() == 1;
  const bool range = !first && groupType();
  enable(adm_indexer_dialogs::kRecordRange, range);
  // "None" is available exactly when a range is not, so this leaves a group trigger other than 1
  // no way to go without a range; StoreTrigger refuses empty limits for it as well.
  enable(adm_indexer_dialogs::kRecordNone, !range);
  setRadio(adm_indexer_dialogs::kRecordNone, adm_indexer_dialogs::kRecordRange, range ? adm_indexer_dialogs::kRecordRange : adm_indexer_dialogs::kRecordNone);
  enableRange(range);
  if (range) {
    showRecordDistance();
  } else {
    setText(adm_indexer_dialogs::kRangeFirst, "");
    setText(adm_indexer_dialogs::kRangeLast, "");
  }
}

// Fills the controls from the sample's selection for a new trigger, or from the stored entry
// otherwise. The order matters: number and type come first because the range controls depend on
// them, and a control byte trigger may change the selected record and column before those are
// shown.
bool CTriggerDlg::OnInitDialog() {
  LineIndexerState& st = AdmIndexerWindowState();
  const AdmIndexerParms& p = AdmParms();
  CLineIndexerDlg* w = window();
  mode_ = st.triggerMode;
  // The selection the trigger is made of.
  SampleSelection sel{};
  std::string selText;
  if (w != nullptr && w->Sample() != nullptr) {
    // Takes the first of up to 16 selections that is of kind 'B' or filled, and so passes over
    // plain definition highlights. If none qualifies, record and column are 0 and the text is
    // empty.
    SampleSelection all[16];
    const int n = w->Sample()->GetSelections(all, 16);
    for (int i = 0; i < n; ++i)
      if (all[i].kind == 'B' || all[i].fill != 0) {
        sel = all[i];
        break;
      }
    // The position is kept both in the dialog and in the shared window state; the two are set
    // together here and again below for a control byte trigger.
    st.selectionRecord = selectionRecord_ = sel.record;
    st.selectionColumn = selectionColumn_ = sel.column;
    selText = sel.text;
  }
  SetTitle(wxString::FromUTF8(AdmFormatMessage(adm_indexer_dialogs::kTextTriggerTitle, {GuiArgText(AdmLoadText(modeText(mode_)))})));
  if (mode_ == adm_indexer::kModeAdd) {
    // Offers the free numbers only, and just number 1 as long as trigger 1 is free, since the
    // others build on it. With 1 and 3 in use the list starts 2, 4.
    for (int n = 1; n <= kAdmTriggerCount; ++n) {
      if (p.triggers[n - 1].inUse()) continue;
      addString(adm_indexer_dialogs::kTriggerNumber, AdmIndexerEntryText(kAdmTextTriggerEntry, n));
      if (!p.triggers[0].inUse()) break;
    }
  } else {
    // triggerNumber counts from 0, the number in the entry text from 1.
    addString(adm_indexer_dialogs::kTriggerNumber, AdmIndexerEntryText(kAdmTextTriggerEntry, st.triggerNumber + 1));
    if (mode_ == adm_indexer::kModeModify) {
      enable(adm_indexer_dialogs::kTriggerNumber, false);
      enable(1915, false);
    }
  }
  setSelection(adm_indexer_dialogs::kTriggerNumber, 0);
  addString(adm_indexer_dialogs::kTriggerType, AdmLoadText(adm_indexer_dialogs::kTextGroup));
  addString(adm_indexer_dialogs::kTriggerType, AdmLoadText(adm_indexer_dialogs::kTextFloat));
  setSelection(adm_indexer_dialogs::kTriggerType, 0);
  setRadio(adm_indexer_dialogs::kColumnAny, adm_indexer_dialogs::kColumnControl, adm_indexer_dialogs::kColumnAt);
  const bool ccYes = sameNoCase(p.values[kAdmKwCc], "YES");
  bool controlTrigger = false;
  // Null in add mode. The code below uses this to tell a new trigger, filled from the selection,
  // from a stored one.
  const AdmIndexerTrigger* t = mode_ == adm_indexer::kModeAdd ? nullptr : &p.triggers[st.triggerNumber];
  if (t != nullptr) {
    if (sameNoCase(t->type, "FLOAT")) setSelection(adm_indexer_dialogs::kTriggerType, 1);
    if (t->column == "*") {
      setRadio(adm_indexer_dialogs::kColumnAny, adm_indexer_dialogs::kColumnControl, adm_indexer_dialogs::kColumnAny);
    } else if (t->foundColumn == 1 && ccYes) {
      // A stored trigger found in column 1 while CC is YES is taken for one on the carriage
      // control byte. Its text is shown as hex, and the column is forced to 1 whatever is selected
      // in the sample.
      controlTrigger = true;
      setRadio(adm_indexer_dialogs::kColumnAny, adm_indexer_dialogs::kColumnControl, adm_indexer_dialogs::kColumnControl);
      st.selectionColumn = selectionColumn_ = 1;
      // The record where the trigger was found replaces the selected one, so that the control byte
      // read further down belongs to the trigger's own record.
      if (t->foundRecord >= 1) st.selectionRecord = selectionRecord_ = t->foundRecord;
      std::string bytes;
      if (!convert(st.ansiCcsid, st.dataCcsid, t->text, bytes)) bytes = t->text;
      setText(adm_indexer_dialogs::kTriggerText, "X'" + AdmBytesToHex(bytes) + "'");
    }
  }
  const int number = chosenNumber();
  // Trigger 1 is the anchor for the others, so it can be neither floating nor bound to a record
  // range.
  if (number == 1) {
    enable(adm_indexer_dialogs::kTriggerType, false);
    enable(1920, false);
    enable(adm_indexer_dialogs::kRecordRange, false);
    setRadio(adm_indexer_dialogs::kRecordNone, adm_indexer_dialogs::kRecordRange, adm_indexer_dialogs::kRecordNone);
    enableRange(false);
  } else {
    enable(adm_indexer_dialogs::kRecordRange, true);
    setRadio(adm_indexer_dialogs::kRecordNone, adm_indexer_dialogs::kRecordRange, groupType() ? adm_indexer_dialogs::kRecordRange : adm_indexer_dialogs::kRecordNone);
    enableRange(groupType());
    if (groupType()) {
      // A new trigger gets the measured distance, a stored range its two limits. A trigger on one
      // record shows it in both boxes: record "5" appears as 5 and 5, which StoreTrigger turns
      // back into the single record "5".
      if (t == nullptr) {
        showRecordDistance();
      } else if (!t->rangeFirst.empty()) {
        setText(adm_indexer_dialogs::kRangeFirst, t->rangeFirst);
        setText(adm_indexer_dialogs::kRangeLast, t->rangeLast);
      } else {
        setText(adm_indexer_dialogs::kRangeFirst, t->record);
        setText(adm_indexer_dialogs::kRangeLast, t->record);
      }
    }
  }
  // The column number lives in the caption of this radio button, and StoreTrigger reads it back
  // from there. It is set only now because a control byte trigger may have changed the column
  // above.
  setText(adm_indexer_dialogs::kColumnAt, AdmFormatMessage(adm_indexer_dialogs::kTextColumnAt, {GuiArgValue(selectionColumn_)}));
  // For a control byte trigger the box already holds the hex form, which the plain text must not
  // overwrite.
  if (!controlTrigger) setText(adm_indexer_dialogs::kTriggerText, t == nullptr ? selText : t->text);
  // Keeps the plain text, so that leaving the control byte choice can bring it back after the hex
  // has replaced it.
  savedText_ = t == nullptr ? selText : t->text;
  setTextLimit(adm_indexer_dialogs::kTriggerText, 250);
  if (!ccYes) {
    enable(adm_indexer_dialogs::kColumnControl, false);
  } else {
    char cc = 0;
    if (w == nullptr || !w->Sample()->GetRecordControl(w->Sample()->GetCurrentPage(), selectionRecord_, &cc)) {
      enable(adm_indexer_dialogs::kColumnControl, false);
    } else if (w->CarriageControlKind() == 'M' && AdmIsNoPrintCC(static_cast<unsigned char>(cc))) {
      // With kind 'M' and a no-print control byte, only the control byte can serve as the trigger.
      // The other two column choices are closed and the hex is shown at once.
      setRadio(adm_indexer_dialogs::kColumnAny, adm_indexer_dialogs::kColumnControl, adm_indexer_dialogs::kColumnControl);
      enable(adm_indexer_dialogs::kColumnAny, false);
      enable(adm_indexer_dialogs::kColumnAt, false);
      showControlByte();
    }
  }
  // On delete the controls only show what will go. A control byte trigger under modify is locked
  // in the same way, so OK stores again the values that were filled in above.
  if (mode_ == adm_indexer::kModeDelete || (mode_ == adm_indexer::kModeModify && controlTrigger))
    for (int id : {adm_indexer_dialogs::kTriggerNumber, adm_indexer_dialogs::kTriggerType, adm_indexer_dialogs::kTriggerText, adm_indexer_dialogs::kColumnAny, adm_indexer_dialogs::kColumnAt, adm_indexer_dialogs::kColumnControl, adm_indexer_dialogs::kRecordNone,
                   adm_indexer_dialogs::kRecordRange, adm_indexer_dialogs::kRangeFirst, adm_indexer_dialogs::kRangeLast, 1895, 1896, 1897, 1915, 1920, 1927, 1928, 1929})
      enable(id, false);
  if (GetParent() != nullptr) CentreOnParent();

  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { followNumberAndType(); }, adm_indexer_dialogs::kTriggerNumber);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { followNumberAndType(); }, adm_indexer_dialogs::kTriggerType);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        // Emptying both limits keeps numbers of an earlier range from showing behind the "none"
        // choice.
        enableRange(false);
        setText(adm_indexer_dialogs::kRangeFirst, "");
        setText(adm_indexer_dialogs::kRangeLast, "");
      }, adm_indexer_dialogs::kRecordNone);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        enableRange(true);
        // Going back to a range measures the distance anew; limits typed before are not brought
        // back.
        showRecordDistance();
      }, adm_indexer_dialogs::kRecordRange);
  // Restores the plain text, which the control byte choice may have replaced with hex.
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { setText(adm_indexer_dialogs::kTriggerText, savedText_); }, adm_indexer_dialogs::kColumnAny);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
        setText(adm_indexer_dialogs::kColumnAt, AdmFormatMessage(adm_indexer_dialogs::kTextColumnAt, {GuiArgValue(selectionColumn_)}));
        setText(adm_indexer_dialogs::kTriggerText, savedText_);
      }, adm_indexer_dialogs::kColumnAt);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { showControlByte(); }, adm_indexer_dialogs::kColumnControl);
  return true;
}

// Checks the controls and writes the trigger into the parameters. All checks come before the first
// write, so a false return leaves the stored entry as it was and the dialog open for correction.
bool CTriggerDlg::StoreTrigger() {
  AdmIndexerParms& p = AdmParms();
  LineIndexerState& st = AdmIndexerWindowState();
  CLineIndexerDlg* w = window();
  const int number = chosenNumber();
  if (number < 1 || number > kAdmTriggerCount) return false;
  const bool group = groupType();
  // 1. The record range.
  int first = -1, last = -1;
  // first and last stay -1 when no range is chosen, and the writing part below tests for that.
  if (getRadio(adm_indexer_dialogs::kRecordNone, adm_indexer_dialogs::kRecordRange) == adm_indexer_dialogs::kRecordRange) {
    const std::string a = getText(adm_indexer_dialogs::kRangeFirst), b = getText(adm_indexer_dialogs::kRangeLast);
    // One limit without the other is refused. Both may be empty only for trigger 1 or a floating
    // trigger, as a group trigger needs its distance.
    if (a.empty() != b.empty() || (a.empty() && number != 1 && group)) {
      AdmShowFieldError(this, adm_indexer_dialogs::kTextRangeHalf, GuiArgText(""), adm_indexer_dialogs::kRangeLast);
      return false;
    }
    if (!a.empty()) {
      if (!decimalIn(a, 0, 255, &first)) {
        AdmShowFieldError(this, adm_indexer_dialogs::kTextRangeFirst, GuiArgText(""), adm_indexer_dialogs::kRangeLast);
        return false;
      }
      // Equal limits are allowed and mean one exact record; a last below the first is refused.
      if (!decimalIn(b, 0, 255, &last) || last < first) {
        AdmShowFieldError(this, adm_indexer_dialogs::kTextRangeLast, GuiArgText(""), adm_indexer_dialogs::kRangeLast);
        return false;
      }
    }
  }
  // 2. The column.
  const int columnChoice = getRadio(adm_indexer_dialogs::kColumnAny, adm_indexer_dialogs::kColumnControl);
  int column = selectionColumn_;
  if (columnChoice == adm_indexer_dialogs::kColumnAt) {
    // Reads the column back from the caption: the number must follow its first blank, so a word, a
    // blank and 12 give column 12. A caption without a blank gives 0, which the range check
    // refuses. Translated captions have to keep this shape.
    const std::string caption = getText(adm_indexer_dialogs::kColumnAt);
    const size_t blank = caption.find(' ');
    column = blank == std::string::npos ? 0 : std::atoi(caption.c_str() + blank + 1);
    if (column < 1 || column > 32756) {
      AdmShowFieldError(this, adm_indexer_dialogs::kTextColumn, GuiArgText(""), adm_indexer_dialogs::kColumnAt);
      return false;
    }
  } else if (columnChoice == adm_indexer_dialogs::kColumnControl) {
    // The control byte counts as column 1, which is also how OnInitDialog recognizes such a
    // trigger later.
    column = 1;
  }
  // 3. The text.
  std::string text = getText(adm_indexer_dialogs::kTriggerText);
  if (text.empty()) {
    AdmShowFieldError(this, adm_indexer_dialogs::kTextTriggerEmpty, GuiArgText(""), adm_indexer_dialogs::kTriggerText);
    return false;
  }
  // Only the control byte choice reads the X'..' form as hex; under the other choices the same
  // characters are ordinary text.
  if (columnChoice == adm_indexer_dialogs::kColumnControl && (text[0] == 'X' || text[0] == 'x') && text.size() > 1 && text[1] == '\'') {
    std::string digits = AdmStripChar(text, 2, ' ');
    bool ok = digits.size() >= 3 && digits.back() == '\'';
    std::string bytes, shown;
    if (ok) {
      // Cuts off the leading X' and the closing quote: X'F1' has five characters, so two are taken
      // from position 2, giving F1.
      digits = digits.substr(2, digits.size() - 3);
      for (char& c : digits) c = static_cast<char>(QvrOs_CharToUpper(c));
      // At most two digits are accepted, so one byte at the most. It is converted from the data to
      // the ANSI code page, because t.text is kept in the latter and converted the other way when
      // it is written.
      ok = digits.size() <= 2 && AdmHexToBytes(digits, bytes) && convert(st.dataCcsid, st.ansiCcsid, bytes, shown);
    }
    // A conversion that succeeds but yields nothing is an error too: the first character of the
    // text is read further down, so it may not be empty.
    if (!ok || shown.empty()) {
      AdmShowFieldError(this, adm_indexer_dialogs::kTextControlText, GuiArgText(""), adm_indexer_dialogs::kTriggerText);
      return false;
    }
    text = shown;
  }
  // 4. to 8. The entry.
  const int index = number - 1;
  // The new values have already been read from the controls, so the old entry can be cleared
  // before it is filled again.
  if (mode_ == adm_indexer::kModeModify) AdmClearIndexerTrigger(index);
  AdmIndexerTrigger& t = p.triggers[index];
  // One exact record goes into record, a real range into rangeFirst and rangeLast with record "*".
  // Limits 3 and 3 give record "3" and no range; 2 and 5 give "*" with the range 2 to 5.
  t.record = number != 1 && group && first >= 0 && first == last ? std::to_string(first) : "*";
  t.column = columnChoice == adm_indexer_dialogs::kColumnAny ? "*" : columnChoice == adm_indexer_dialogs::kColumnControl ? "1" : std::to_string(column);
  if (first >= 0 && first != last) {
    t.rangeFirst = std::to_string(first);
    t.rangeLast = std::to_string(last);
  } else {
    t.rangeFirst.clear();
    t.rangeLast.clear();
  }
  // Remembers where the trigger stands in the sample. For trigger 1 this is the point from which
  // showRecordDistance measures the later triggers.
  t.foundRecord = selectionRecord_;
  t.foundColumn = column;
  t.foundPage = w != nullptr && w->Sample() != nullptr ? w->Sample()->GetCurrentPage() : 1;
  t.text = text;
  // The written form is the text's bytes in the document code page, so that
  // a later change of code page shows it anew.
  std::string bytes;
  if (!convert(st.ansiCcsid, st.dataCcsid, text, bytes)) bytes = text;
  t.writtenText = AdmBytesToHex(bytes);
  t.isHex = true;
  t.type = group ? "GROUP" : "FLOAT";
  // The comment gets a fixed phrase in place of a control byte if the kind is 'M' or the byte is
  // not printable; otherwise the text serves as its own comment.
  const bool printable = std::isprint(static_cast<unsigned char>(text[0])) != 0;
  t.commentText = columnChoice == adm_indexer_dialogs::kColumnControl && (w == nullptr || w->CarriageControlKind() == 'M' || !printable)
                      ? "Carriage Control Character"
                      : text;
  return true;
}

// Add and modify store the entry and close only if that worked. Delete asks first and closes
// whatever the answer, even when the trigger is still in use.
void CTriggerDlg::OnOK() {
  AdmIndexerParms& p = AdmParms();
  LineIndexerState& st = AdmIndexerWindowState();
  CLineIndexerDlg* w = window();
  const int number = chosenNumber();
  if (mode_ == adm_indexer::kModeAdd || mode_ == adm_indexer::kModeModify) {
    if (!StoreTrigger()) return;
    // The count and the list line change only for a new trigger; a modified one keeps its number,
    // and with it its line.
    if (mode_ == adm_indexer::kModeAdd) {
      ++p.triggerCount;
      if (number == 1 && w != nullptr && w->Sample() != nullptr) {
        // The first trigger makes its page the group page.
        st.groupPage = w->Sample()->GetCurrentPage();
        // Hands the window the record of trigger 1 before it works out anew whether fields are
        // allowed.
        w->SetTrigger1Record(p.triggers[0].foundRecord);
        w->SetFieldsAllowed();
      }
      if (st.listWindow != nullptr) st.listWindow->AddTriggerLine(number);
    }
    // Comes after the store, so that the highlights are built from the new definition.
    if (st.showDefinitions && w != nullptr) w->BuildDefinitionHighlights();
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  const std::string entry = AdmIndexerEntryText(kAdmTextTriggerEntry, number);
  bool used = false, others = false;
  // A field names its trigger by number as text, so trigger 2 is in use if some field in use holds
  // "2".
  for (const AdmIndexerField& f : p.fields) used = used || (f.inUse() && f.trigger == std::to_string(number));
  // Starts at the second trigger: trigger 1 may go only when no other is left, because the others
  // are located from it.
  for (int i = 1; i < kAdmTriggerCount; ++i) others = others || p.triggers[i].inUse();
  if (used || (number == 1 && others)) {
    AdmShowError(adm_indexer_dialogs::kTextInUse, {GuiArgText(entry.c_str())});
  } else if (AdmAskYesNo(adm_indexer_dialogs::kTextRemove, {GuiArgText(entry.c_str())}, true)) {
    AdmClearIndexerTrigger(number - 1);
    if (p.triggerCount > 0) --p.triggerCount;
    if (number == 1) {
      // Without trigger 1 there is no group page; 0 stands for none. The window then decides again
      // about fields.
      st.groupPage = 0;
      if (w != nullptr) w->SetFieldsAllowed();
    }
    if (st.listWindow != nullptr) st.listWindow->RemoveTriggerLine(number);
    if (st.showDefinitions && w != nullptr) w->BuildDefinitionHighlights();
  }
  endDialog(ostrell::ui::kIdOk);
}

// ---- Index dialog --------------------------------------------------------------------------------

namespace {

// Null when the item is missing or is not a list box, so callers test the result.
wxListBox* listBox(const ostrell::ui::Dialog& d, int id) { return dynamic_cast<wxListBox*>(d.item(id)); }

// Points straight into the shared parameters, with no copy made. It is null for a line without a
// valid field number; the field lists here are filled with valid numbers only, and updateMoveIn
// counts on that.
const AdmIndexerField* fieldOfLine(const std::string& line) {
  const int n = AdmIndexerEntryNumber(line);
  return n >= 1 && n <= kAdmFieldCount ? &AdmParms().fields[n - 1] : nullptr;
}

// The trigger is stored as text. An empty one reads as 0 and so is not floating.
bool onFloating(const AdmIndexerField& f) {
  const int t = std::atoi(f.trigger.c_str());
  return t >= 1 && t <= kAdmTriggerCount && sameNoCase(AdmParms().triggers[t - 1].type, "FLOAT");
}

// Not the opposite of onFloating: a field without a trigger is neither on a group nor on a
// floating trigger.
bool onGroup(const AdmIndexerField& f) {
  const int t = std::atoi(f.trigger.c_str());
  return t >= 1 && t <= kAdmTriggerCount && sameNoCase(AdmParms().triggers[t - 1].type, "GROUP");
}

// The two tables run in parallel: entry i of the shown texts belongs to entry i of the stored
// names. fillTypes also applies its rules by this position, so a change of order has to be made in
// all three places.
const int kTypeTexts[] = {adm_indexer_dialogs::kTextGroup, adm_indexer_dialogs::kTextGroupRange, adm_indexer_dialogs::kTextPage, adm_indexer_dialogs::kTextPageRange};
const char* const kTypeNames[] = {"GROUP", "GROUPRANGE", "PAGE", "PAGERANGE"};

}  // namespace

CIndexDlg::CIndexDlg(wxWindow* parent) : Dialog(adm_indexer_dialogs::kIndexTemplate, parent) {}

// Goes by the shown text because the list may be narrowed, which makes a row number differ from
// the table position. A text that is not found counts as GROUP.
std::string CIndexDlg::chosenType() const {
  const std::string shown = getText(adm_indexer_dialogs::kIndexType);
  for (int i = 0; i < 4; ++i)
    if (shown == AdmLoadText(kTypeTexts[i])) return kTypeNames[i];
  return "GROUP";
}

// Fills the type list, with all four types or, for the drop-down, only those that suit the fields
// already in the index. An empty index allows all four, a transaction field only the two range
// types, floating fields alone GROUP and PAGE, and a mix of floating and group fields only GROUP.
void CIndexDlg::fillTypes(bool forDropDown) {
  // Read before the list is cleared, so that the same type can be chosen again afterwards. If it
  // is no longer offered, the first row is taken.
  const std::string before = getText(adm_indexer_dialogs::kIndexType);
  clearList(adm_indexer_dialogs::kIndexType);
  bool transaction = false, floating = false, group = false;
  wxListBox* in = listBox(*this, adm_indexer_dialogs::kFieldsIn);
  const int count = in != nullptr ? static_cast<int>(in->GetCount()) : 0;
  for (int i = 0; i < count; ++i)
    if (const AdmIndexerField* f = fieldOfLine(in->GetString(static_cast<unsigned>(i)).utf8_string())) {
      transaction = transaction || f->isTransaction();
      floating = floating || onFloating(*f);
      group = group || onGroup(*f);
    }
  for (int i = 0; i < 4; ++i) {
    bool offer = true;
    if (forDropDown) {
      if (i == 0) offer = !transaction;
      if (i == 1 || i == 3) offer = count == 0 || transaction;
      if (i == 2) offer = count == 0 || (floating && !group && !transaction);
    }
    if (offer) addString(adm_indexer_dialogs::kIndexType, AdmLoadText(kTypeTexts[i]));
  }
  int at = 0;
  for (int i = 0; i < this->count(adm_indexer_dialogs::kIndexType); ++i)
    if (getString(adm_indexer_dialogs::kIndexType, i) == before) at = i;
  setSelection(adm_indexer_dialogs::kIndexType, at);
}

// The flag and the button change together: the commands ask the flag whether they may run, and so
// does the double-click that moves a field in.
void CIndexDlg::allowMove(bool in, bool on) {
  (in ? moveIn_ : moveOut_) = on;
  enable(in ? adm_indexer_dialogs::kMoveIn : adm_indexer_dialogs::kMoveOut, on);
}

// Decides whether the selected fields may enter the index under the chosen type. It has to run
// after each change of type or of the selection on the left.
void CIndexDlg::updateMoveIn() {
  wxListBox* out = listBox(*this, adm_indexer_dialogs::kFieldsOut);
  wxListBox* in = listBox(*this, adm_indexer_dialogs::kFieldsIn);
  if (out == nullptr || in == nullptr) return;
  wxArrayInt chosen;
  out->GetSelections(chosen);
  const std::string type = chosenType();
  bool ok = !chosen.empty() && mode_ != adm_indexer::kModeDelete;
  if (ok) {
    if (type == "GROUP") {
      // A group index takes several fields at once, but one transaction field among them blocks
      // the whole move.
      for (int row : chosen) ok = ok && !fieldOfLine(out->GetString(static_cast<unsigned>(row)).utf8_string())->isTransaction();
    } else if (type == "PAGE") {
      // A page index takes one field at a time, and that field must be on a floating trigger.
      ok = chosen.size() == 1 && onFloating(*fieldOfLine(out->GetString(static_cast<unsigned>(chosen[0])).utf8_string()));
    } else {
      // The two range types hold a single transaction field, so the index must still be empty.
      ok = in->GetCount() == 0 && chosen.size() == 1 &&
           fieldOfLine(out->GetString(static_cast<unsigned>(chosen[0])).utf8_string())->isTransaction();
    }
  }
  allowMove(true, ok);
}

// An index with a field on a floating trigger cannot break a group: the choice is set to No and
// locked. Once the last such field has left, it is opened again and set back to Yes.
void CIndexDlg::followFloating() {
  wxListBox* in = listBox(*this, adm_indexer_dialogs::kFieldsIn);
  bool floating = false;
  for (unsigned i = 0; in != nullptr && i < in->GetCount(); ++i)
    if (const AdmIndexerField* f = fieldOfLine(in->GetString(i).utf8_string())) floating = floating || onFloating(*f);
  if (floating) {
    setRadio(adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, adm_indexer_dialogs::kBreakNo);
    for (int id : {adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, adm_indexer_dialogs::kBreakLabel}) enable(id, false);
  } else if (!isEnabled(adm_indexer_dialogs::kBreakYes) && mode_ != adm_indexer::kModeDelete) {
    for (int id : {adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, adm_indexer_dialogs::kBreakLabel}) enable(id, chosenType() == "GROUP");
    setRadio(adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, adm_indexer_dialogs::kBreakYes);
  }
}

// Shows a stored index: break, type and name, its fields on one side and the remaining fields in
// use on the other.
void CIndexDlg::fillFromIndex(int index) {
  const AdmIndexerIndex& x = AdmParms().indexes[index];
  setRadio(adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, x.breakOption == "YES" ? adm_indexer_dialogs::kBreakYes : adm_indexer_dialogs::kBreakNo);
  for (int i = 0; i < 4; ++i)
    if (x.type == kTypeNames[i])
      for (int r = 0; r < count(adm_indexer_dialogs::kIndexType); ++r)
        if (getString(adm_indexer_dialogs::kIndexType, r) == AdmLoadText(kTypeTexts[i])) setSelection(adm_indexer_dialogs::kIndexType, r);
  auto* names = dynamic_cast<wxComboBox*>(item(adm_indexer_dialogs::kIndexName));
  if (names != nullptr) {
    // The name is usually not in the list, because OnInitDialog leaves out the names that indexes
    // already use, this one's included. It is then put in at the top.
    int at = names->FindString(wxString::FromUTF8(x.name), true);
    if (at == wxNOT_FOUND) {
      names->Insert(wxString::FromUTF8(x.name), 0);
      at = 0;
    }
    names->SetSelection(at);
  }
  clearList(adm_indexer_dialogs::kFieldsIn);
  clearList(adm_indexer_dialogs::kFieldsOut);
  std::vector<int> inIndex;
  size_t at = 0;
  while (at < x.fields.size()) {
    size_t end = x.fields.find(',', at);
    if (end == std::string::npos) end = x.fields.size();
    // Skips the five letters of FIELD and reads the number up to the comma. "FIELD3,FIELD12" gives
    // 3 from position 0, then 12 from position 7.
    const int n = std::atoi(x.fields.c_str() + at + 5);
    if (n >= 1 && n <= kAdmFieldCount) inIndex.push_back(n);
    at = end + 1;
  }
  // The fields keep the order in which the index stores them, while the others are listed by
  // number.
  for (int n : inIndex) addString(adm_indexer_dialogs::kFieldsIn, AdmIndexerEntryText(kAdmTextFieldEntry, n));
  for (int n = 1; n <= kAdmFieldCount; ++n)
    if (AdmParms().fields[n - 1].inUse() && std::find(inIndex.begin(), inIndex.end(), n) == inIndex.end())
      addString(adm_indexer_dialogs::kFieldsOut, AdmIndexerEntryText(kAdmTextFieldEntry, n));
  // Must precede followFloating: if an index shown before had locked the choice, that method would
  // otherwise set the break to Yes over the value just loaded.
  enable(adm_indexer_dialogs::kBreakYes, true);
  followFloating();
}

// Moves the selected lines to the other list, appending them in their order. The types are not
// checked here; the callers admit a move through the flags or the mode.
void CIndexDlg::move(bool in) {
  wxListBox* from = listBox(*this, in ? adm_indexer_dialogs::kFieldsOut : adm_indexer_dialogs::kFieldsIn);
  wxListBox* to = listBox(*this, in ? adm_indexer_dialogs::kFieldsIn : adm_indexer_dialogs::kFieldsOut);
  if (from == nullptr || to == nullptr) return;
  wxArrayInt chosen;
  from->GetSelections(chosen);
  std::sort(chosen.begin(), chosen.end());
  for (int row : chosen) to->Append(from->GetString(static_cast<unsigned>(row)));
  // Deletes from the bottom up, because a deletion shifts the rows below it: with rows 1 and 3
  // chosen, removing 1 first would turn 3 into 2.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) from->Delete(static_cast<unsigned>(*it));
  from->SetSelection(wxNOT_FOUND);
  followFloating();
  // The source list has no selection left, so this direction stays closed until the next click.
  allowMove(in, false);
  if (wxWindow* focus = item(in ? adm_indexer_dialogs::kFieldsIn : adm_indexer_dialogs::kFieldsOut)) focus->SetFocus();
}

// Shows the first selected field in the sample, by its trigger if it has one and as a transaction
// field otherwise.
void CIndexDlg::showField(int listId) {
  wxListBox* list = listBox(*this, listId);
  CLineIndexerDlg* w = window();
  if (list == nullptr || w == nullptr) return;
  wxArrayInt chosen;
  list->GetSelections(chosen);
  if (chosen.empty()) return;
  const int n = AdmIndexerEntryNumber(list->GetString(static_cast<unsigned>(chosen[0])).utf8_string());
  if (n < 1 || n > kAdmFieldCount) return;
  LineIndexerState& st = AdmIndexerWindowState();
  const int direction = st.searchDirection;
  // The search has to run forward here regardless of what the list window has set, so its
  // direction is saved and put back afterwards.
  st.searchDirection = 1;
  const AdmIndexerField& f = AdmParms().fields[n - 1];
  if (!f.trigger.empty())
    w->ShowFieldOnPage(n - 1, false);
  else if (f.isTransaction())
    w->ShowTransactionField(n - 1);
  st.searchDirection = direction;
}

// Fills the names and all four types first, because fillFromIndex looks up the stored values in
// those lists. The locking for delete comes after it, since loading an index opens controls again.
bool CIndexDlg::OnInitDialog() {
  LineIndexerState& st = AdmIndexerWindowState();
  const AdmIndexerParms& p = AdmParms();
  CLineIndexerDlg* w = window();
  mode_ = st.indexMode;
  // The names offered: the group's database fields not yet naming an index,
  // or those of the field definitions.
  auto usedName = [&](const std::string& name, int except) {
    // With except at -1 each index in use is compared, since no entry has that position.
    for (int i = 0; i < kAdmIndexCount; ++i)
      if (i != except && p.indexes[i].inUse() && p.indexes[i].name == name) return true;
    return false;
  };
  if (w != nullptr && !w->DefinesDatabaseFields()) {
    for (const std::string& name : w->ApplGroupFieldNames())
      if (!usedName(name, -1)) addString(adm_indexer_dialogs::kIndexName, name);
  } else {
    for (const std::string& name : AdmIndexerFieldDefinitionNames()) addString(adm_indexer_dialogs::kIndexName, name);
  }
  setTextLimit(adm_indexer_dialogs::kIndexName, 250);
  fillTypes(false);
  if (mode_ == adm_indexer::kModeAdd) {
    SetTitle(wxString::FromUTF8(AdmFormatMessage(adm_indexer_dialogs::kTextIndexTitle, {GuiArgText(AdmLoadText(adm_indexer_dialogs::kTextAdd))})));
    // Offers the free numbers only; as with triggers, a row therefore says nothing about the
    // number.
    for (int n = 1; n <= kAdmIndexCount; ++n)
      if (!p.indexes[n - 1].inUse()) addString(adm_indexer_dialogs::kIndexNumber, AdmIndexerEntryText(kAdmTextIndexEntry, n));
    for (int n = 1; n <= kAdmFieldCount; ++n)
      if (p.fields[n - 1].inUse()) addString(adm_indexer_dialogs::kFieldsOut, AdmIndexerEntryText(kAdmTextFieldEntry, n));
    setRadio(adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, adm_indexer_dialogs::kBreakYes);
    setSelection(adm_indexer_dialogs::kIndexNumber, 0);
    setSelection(adm_indexer_dialogs::kIndexName, 0);
    setSelection(adm_indexer_dialogs::kIndexType, 0);
  } else {
    SetTitle(wxString::FromUTF8(AdmFormatMessage(adm_indexer_dialogs::kTextIndexTitle, {GuiArgText(AdmLoadText(modeText(mode_)))})));
    // The list window passes its row, which counts only the indexes in use. With indexes 1 and 4
    // in use, row 1 means index 4, so the rows are counted again here to find it.
    int row = 0, chosenRow = 0;
    for (int n = 1; n <= kAdmIndexCount; ++n) {
      if (!p.indexes[n - 1].inUse()) continue;
      addString(adm_indexer_dialogs::kIndexNumber, AdmIndexerEntryText(kAdmTextIndexEntry, n));
      if (st.indexFromList && row == st.indexNumber) chosenRow = row;
      ++row;
    }
    setSelection(adm_indexer_dialogs::kIndexNumber, chosenRow);
    // Opened from a line of the list window, the dialog is tied to that index; otherwise the
    // number can still be changed.
    if (st.indexFromList) {
      enable(adm_indexer_dialogs::kIndexNumber, false);
      enable(adm_indexer_dialogs::kIndexNumberLabel, false);
    }
    const int n = AdmIndexerEntryNumber(getString(adm_indexer_dialogs::kIndexNumber, chosenRow));
    if (n >= 1) fillFromIndex(n - 1);
    if (mode_ == adm_indexer::kModeDelete)
      for (int id : {1931, adm_indexer_dialogs::kIndexName, 1932, adm_indexer_dialogs::kIndexType, adm_indexer_dialogs::kBreakLabel, adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, 1345, 1933, adm_indexer_dialogs::kFieldsOut,
                     adm_indexer_dialogs::kMoveIn, adm_indexer_dialogs::kMoveOut, 1934, adm_indexer_dialogs::kFieldsIn})
        enable(id, false);
  }
  // Nothing is selected yet, so both directions start closed.
  allowMove(true, false);
  allowMove(false, false);
  if (GetParent() != nullptr) CentreOnParent();

  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        // A new index has nothing stored to load, so changing its number keeps what the user has
        // entered.
        if (mode_ == adm_indexer::kModeAdd) return;
        const int n = AdmIndexerEntryNumber(getString(adm_indexer_dialogs::kIndexNumber, getSelection(adm_indexer_dialogs::kIndexNumber)));
        if (n >= 1) fillFromIndex(n - 1);
      }, adm_indexer_dialogs::kIndexNumber);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        if (mode_ != adm_indexer::kModeDelete) {
          bool floating = false;
          if (wxListBox* in = listBox(*this, adm_indexer_dialogs::kFieldsIn))
            for (unsigned i = 0; i < in->GetCount(); ++i)
              if (const AdmIndexerField* f = fieldOfLine(in->GetString(i).utf8_string())) floating = floating || onFloating(*f);
          // The break choice makes sense only for a GROUP index without a floating field, so other
          // types lock it.
          for (int id : {adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo, adm_indexer_dialogs::kBreakLabel}) enable(id, chosenType() == "GROUP" && !floating);
        }
        updateMoveIn();
      }, adm_indexer_dialogs::kIndexType);
  if (auto* types = dynamic_cast<wxChoice*>(item(adm_indexer_dialogs::kIndexType)))
    types->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
      // Narrows the types just as the list is about to open, so that they fit the fields of that
      // moment. Skip passes the click on, without which the list would not drop down.
      fillTypes(true);
      e.Skip();
    });
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        updateMoveIn();
        showField(adm_indexer_dialogs::kFieldsOut);
      }, adm_indexer_dialogs::kFieldsOut);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        wxArrayInt chosen;
        if (wxListBox* in = listBox(*this, adm_indexer_dialogs::kFieldsIn)) in->GetSelections(chosen);
        // Taking fields out depends on the selection alone; no type forbids it.
        allowMove(false, !chosen.empty() && mode_ != adm_indexer::kModeDelete);
        showField(adm_indexer_dialogs::kFieldsIn);
      }, adm_indexer_dialogs::kFieldsIn);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        // A double-click does not pass through the command's own test, so the flag is asked here.
        if (moveIn_) move(true);
      }, adm_indexer_dialogs::kFieldsOut);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        if (mode_ != adm_indexer::kModeDelete) move(false);
      }, adm_indexer_dialogs::kFieldsIn);
  commands().add(adm_indexer_dialogs::kMoveIn, [this](int) { move(true); }, [this](int) { return moveIn_; });
  commands().add(adm_indexer_dialogs::kMoveOut, [this](int) { move(false); }, [this](int) { return moveOut_; });
  return true;
}

// Checks the fields, the name and the number before it writes, so a false return leaves the stored
// index unchanged and the dialog open.
bool CIndexDlg::StoreIndex() {
  AdmIndexerParms& p = AdmParms();
  wxListBox* in = listBox(*this, adm_indexer_dialogs::kFieldsIn);
  if (in == nullptr || in->GetCount() == 0) {
    AdmShowFieldError(this, adm_indexer_dialogs::kTextIndexNoField, GuiArgText(""), adm_indexer_dialogs::kFieldsOut);
    return false;
  }
  const std::string name = getText(adm_indexer_dialogs::kIndexName);
  if (name.empty()) {
    AdmShowFieldError(this, adm_indexer_dialogs::kTextIndexNoName, GuiArgText(""), adm_indexer_dialogs::kIndexName);
    return false;
  }
  const int n = AdmIndexerEntryNumber(getString(adm_indexer_dialogs::kIndexNumber, getSelection(adm_indexer_dialogs::kIndexNumber)));
  if (n < 1 || n > kAdmIndexCount) return false;
  // Two indexes may not share a name. The own entry is left out of the comparison, so that a
  // modified index can keep its name; upper and lower case count as different.
  for (int i = 0; i < kAdmIndexCount; ++i)
    if (i != n - 1 && p.indexes[i].inUse() && p.indexes[i].name == name) {
      AdmShowFieldError(this, adm_indexer_dialogs::kTextIndexNameTaken, GuiArgText(name.c_str()), adm_indexer_dialogs::kIndexName);
      return false;
    }
  // Name and fields are still held by the local string and the list box, so the old entry can be
  // cleared first.
  if (mode_ == adm_indexer::kModeModify) AdmClearIndexerIndex(n - 1);
  AdmIndexerIndex& x = p.indexes[n - 1];
  x.name = x.nameWritten = x.commentText = name;
  x.nameIsHex = false;
  x.type = chosenType();
  x.breakOption = getRadio(adm_indexer_dialogs::kBreakYes, adm_indexer_dialogs::kBreakNo) == adm_indexer_dialogs::kBreakYes ? "YES" : "NO";
  x.fields.clear();
  // Builds the form that fillFromIndex takes apart again: lines for fields 3 and 12 become
  // "FIELD3,FIELD12", in the order of the list.
  for (unsigned i = 0; i < in->GetCount(); ++i) {
    if (!x.fields.empty()) x.fields += ",";
    x.fields += "FIELD" + std::to_string(AdmIndexerEntryNumber(in->GetString(i).utf8_string()));
  }
  return true;
}

// Works as in the trigger dialog: add and modify close only after a successful store, delete
// closes after either answer.
void CIndexDlg::OnOK() {
  AdmIndexerParms& p = AdmParms();
  LineIndexerState& st = AdmIndexerWindowState();
  if (mode_ == adm_indexer::kModeAdd || mode_ == adm_indexer::kModeModify) {
    if (!StoreIndex()) return;
    if (mode_ == adm_indexer::kModeAdd) {
      ++p.indexCount;
      // Rebuilds the whole list, so that the new index appears at the place of its number and not
      // at the end.
      if (st.listWindow != nullptr) st.listWindow->RefillIndexList();
    }
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  const int n = AdmIndexerEntryNumber(getString(adm_indexer_dialogs::kIndexNumber, getSelection(adm_indexer_dialogs::kIndexNumber)));
  const std::string entry = AdmIndexerEntryText(kAdmTextIndexEntry, n);
  if (n >= 1 && AdmAskYesNo(adm_indexer_dialogs::kTextRemove, {GuiArgText(entry.c_str())}, true)) {
    AdmClearIndexerIndex(n - 1);
    if (p.indexCount > 0) --p.indexCount;
    if (st.listWindow != nullptr) st.listWindow->RemoveIndexLine(n);
    CLineIndexerDlg* w = window();
    // Where the window defines the database fields itself, the field that belonged to the index
    // may now be unused. The index is cleared before this call.
    if (w != nullptr && w->DefinesDatabaseFields()) w->DeleteUnusedField(n - 1);
  }
  endDialog(ostrell::ui::kIdOk);
}

// ---- List window -----------------------------------------------------------------------------------

CIndexerListDlg::CIndexerListDlg(wxWindow* indexer) : Dialog(adm_indexer_dialogs::kListTemplate, indexer), indexer_(indexer) {}

// Returns null if the window cannot be created. It does not enter itself into the window state;
// the caller has to set listWindow, or the dialogs will not update it.
CIndexerListDlg* CIndexerListDlg::CreateModeless(wxWindow* indexer) {
  auto* list = new CIndexerListDlg(indexer);
  if (!list->create()) {
    list->Destroy();
    return nullptr;
  }
  return list;
}

// Resets the state only if it refers to this window, so that a successor already entered there is
// kept. Without the reset the dialogs would call a destroyed window.
CIndexerListDlg::~CIndexerListDlg() {
  LineIndexerState& st = AdmIndexerWindowState();
  if (st.listWindow == this) {
    st.listWindow = nullptr;
    st.listVisible = false;
  }
}

void CIndexerListDlg::fill() {
  const AdmIndexerParms& p = AdmParms();
  clearList(adm_indexer_dialogs::kListTriggers);
  for (int n = 1; n <= kAdmTriggerCount; ++n)
    if (p.triggers[n - 1].inUse()) addString(adm_indexer_dialogs::kListTriggers, AdmIndexerEntryText(kAdmTextTriggerEntry, n));
  RefillIndexList();
  RefillFieldList();
}

bool CIndexerListDlg::OnInitDialog() {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
  fill();
  // The state and the check box are set together, so the first search runs in the direction shown.
  AdmIndexerWindowState().searchDirection = 1;
  setCheck(adm_indexer_dialogs::kListForward, true);
  canEdit_ = false;
  enable(adm_indexer_dialogs::kListModify, false);
  enable(adm_indexer_dialogs::kListDelete, false);
  // The id is captured by value because each handler outlives the loop.
  for (int id : {adm_indexer_dialogs::kListTriggers, adm_indexer_dialogs::kListIndexes, adm_indexer_dialogs::kListFields})
    Bind(wxEVT_LISTBOX, [this, id](wxCommandEvent&) { SelectLine(id, getSelection(id)); }, id);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { ModifyOrDelete(adm_indexer::kModeModify); }, adm_indexer_dialogs::kListIndexes);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { AdmIndexerWindowState().searchDirection = getCheck(adm_indexer_dialogs::kListForward) ? 1 : 0; },
       adm_indexer_dialogs::kListForward);
  commands().add(adm_indexer_dialogs::kListModify, [this](int) { ModifyOrDelete(adm_indexer::kModeModify); },
                 [this](int) { return canEdit_; });
  commands().add(adm_indexer_dialogs::kListDelete, [this](int) { ModifyOrDelete(adm_indexer::kModeDelete); },
                 [this](int) { return canEdit_; });
  return true;
}

// OK and Cancel do not close the window themselves; both send the list command to the indexer
// window and leave the rest to it.
void CIndexerListDlg::OnOK() { ostrell::ui::postCommandEvent(indexer_, adm_indexer::kCmdList); }
void CIndexerListDlg::OnCancel() { ostrell::ui::postCommandEvent(indexer_, adm_indexer::kCmdList); }

// After a list has changed, the selected line may be gone or belong to another entry, so modify
// and delete stay closed until SelectLine runs again.
void CIndexerListDlg::afterChange(int listId) {
  canEdit_ = false;
  enable(adm_indexer_dialogs::kListModify, false);
  enable(adm_indexer_dialogs::kListDelete, false);
  if (wxWindow* list = item(listId)) list->SetFocus();
}

// Appends the line at the end, so a trigger added again after its removal may stand below higher
// numbers until the list is filled anew.
void CIndexerListDlg::AddTriggerLine(int number) {
  char line[80];
  std::snprintf(line, sizeof line, "%s %d", AdmLoadText(kAdmTextTriggerEntry), number);
  addString(adm_indexer_dialogs::kListTriggers, line);
}

void CIndexerListDlg::removeLine(int listId, int textId, int number) {
  const std::string head = std::string(AdmLoadText(textId)) + " " + std::to_string(number);
  for (int row = 0; row < count(listId); ++row) {
    const std::string line = getString(listId, row);
    // The start of the line alone is not enough: a head ending in 1 also fits the line of number
    // 10, so the number is compared as well.
    if (line.compare(0, head.size(), head) == 0 && AdmIndexerEntryNumber(line) == number) {
      if (auto* list = dynamic_cast<wxListBox*>(item(listId))) list->Delete(static_cast<unsigned>(row));
      break;
    }
  }
  afterChange(listId);
}

void CIndexerListDlg::RemoveTriggerLine(int number) { removeLine(adm_indexer_dialogs::kListTriggers, kAdmTextTriggerEntry, number); }
void CIndexerListDlg::RemoveIndexLine(int number) { removeLine(adm_indexer_dialogs::kListIndexes, kAdmTextIndexEntry, number); }
void CIndexerListDlg::RemoveFieldLine(int number) { removeLine(adm_indexer_dialogs::kListFields, kAdmTextFieldEntry, number); }

void CIndexerListDlg::RefillIndexList() {
  clearList(adm_indexer_dialogs::kListIndexes);
  for (int n = 1; n <= kAdmIndexCount; ++n)
    if (AdmParms().indexes[n - 1].inUse()) addString(adm_indexer_dialogs::kListIndexes, AdmIndexerEntryText(kAdmTextIndexEntry, n));
  afterChange(adm_indexer_dialogs::kListIndexes);
}

void CIndexerListDlg::RefillFieldList() {
  clearList(adm_indexer_dialogs::kListFields);
  for (int n = 1; n <= kAdmFieldCount; ++n)
    if (AdmParms().fields[n - 1].inUse()) addString(adm_indexer_dialogs::kListFields, AdmIndexerEntryText(kAdmTextFieldEntry, n));
  afterChange(adm_indexer_dialogs::kListFields);
}

// Removes the mark of the chosen entry from the sample. Without the definition display all areas
// go; with it the areas stay, and only their fill is taken away.
void CIndexerListDlg::ClearMarks() {
  CLineIndexerDlg* w = window();
  if (w == nullptr || w->Sample() == nullptr) return;
  if (!AdmIndexerWindowState().showDefinitions) {
    w->Sample()->SetAreas(nullptr, 0);
  } else {
    // Sized to at least one element, so that there is storage to pass even when the sample has no
    // selection.
    std::vector<SampleSelection> s(static_cast<size_t>(std::max(w->Sample()->GetSelectionCount(), 1)));
    const int n = w->Sample()->GetSelections(s.data(), static_cast<int>(s.size()));
    for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)].fill = 0;
    w->Sample()->SetAreas(s.data(), n);
  }
  w->Sample()->Refresh(false);
}

// Makes one line the choice across all three lists and shows its trigger or field in the sample.
// An index line only opens the buttons, as it has no place of its own to show.
void CIndexerListDlg::SelectLine(int listId, int row) {
  CLineIndexerDlg* w = window();
  if (w == nullptr || row < 0) return;
  // ModifyOrDelete takes the first list that has a selection, so one left in another list would
  // lead it to the wrong entry.
  for (int other : {adm_indexer_dialogs::kListTriggers, adm_indexer_dialogs::kListIndexes, adm_indexer_dialogs::kListFields})
    if (other != listId)
      if (auto* list = dynamic_cast<wxListBox*>(item(other))) list->SetSelection(wxNOT_FOUND);
  setSelection(listId, row);
  canEdit_ = true;
  enable(adm_indexer_dialogs::kListModify, true);
  enable(adm_indexer_dialogs::kListDelete, true);
  const int n = AdmIndexerEntryNumber(getString(listId, row));
  if (listId == adm_indexer_dialogs::kListTriggers && n >= 1 && n <= kAdmTriggerCount) {
    wxBusyCursor wait;
    const AdmIndexerTrigger& t = AdmParms().triggers[n - 1];
    // A group trigger is shown at its known place, while a floating one has to be searched for.
    const bool shown = sameNoCase(t.type, "GROUP") ? w->ShowTrigger(n - 1, true) : w->FindFloatingTrigger(n - 1, true);
    // The marks also go when the trigger was found but sits in column 1 with CC set to YES, the
    // case of a control byte trigger.
    if (!shown || (t.foundColumn == 1 && sameNoCase(AdmParms().values[kAdmKwCc], "YES"))) ClearMarks();
  } else if (listId == adm_indexer_dialogs::kListFields && n >= 1 && n <= kAdmFieldCount) {
    wxBusyCursor wait;
    const AdmIndexerField& f = AdmParms().fields[n - 1];
    bool shown = false;
    if (!f.trigger.empty())
      shown = w->ShowFieldOnPage(n - 1, true);
    else if (f.isTransaction())
      shown = w->ShowTransactionField(n - 1);
    if (!shown) ClearMarks();
  }
}

// Opens the dialog for the selected line in the given mode, looking at triggers first, then
// fields, then indexes.
void CIndexerListDlg::ModifyOrDelete(int mode) {
  CLineIndexerDlg* w = window();
  if (w == nullptr) return;
  LineIndexerState& st = AdmIndexerWindowState();
  const int trigger = getSelection(adm_indexer_dialogs::kListTriggers), field = getSelection(adm_indexer_dialogs::kListFields), index = getSelection(adm_indexer_dialogs::kListIndexes);
  // Must be paired with EndSubDialog at the end, so no branch in between may return early.
  w->BeginSubDialog();
  if (trigger >= 0) {
    const int n = AdmIndexerEntryNumber(getString(adm_indexer_dialogs::kListTriggers, trigger));
    // The clamp keeps the reference inside the table even if the line yields no number, which
    // would make n - 1 negative.
    const AdmIndexerTrigger& t = AdmParms().triggers[std::clamp(n - 1, 0, kAdmTriggerCount - 1)];
    const bool shown = sameNoCase(t.type, "GROUP") ? w->ShowTrigger(n - 1, false) : w->FindFloatingTrigger(n - 1, false);
    // The dialog takes record, column and text from the sample's selection, so it opens only after
    // the trigger has been found there.
    if (shown) {
      st.triggerMode = mode;
      st.triggerNumber = n - 1;
      CTriggerDlg dialog(w);
      dialog.doModal();
    }
  } else if (field >= 0) {
    const int n = AdmIndexerEntryNumber(getString(adm_indexer_dialogs::kListFields, field));
    const AdmIndexerField& f = AdmParms().fields[std::clamp(n - 1, 0, kAdmFieldCount - 1)];
    bool shown = false;
    if (!f.trigger.empty())
      shown = w->ShowFieldOnPage(n - 1, false);
    else if (f.isTransaction())
      shown = w->ShowTransactionField(n - 1);
    SampleSelection s[9];
    const int count = w->Sample()->GetSelections(s, 9);
    // Several selections (a transaction field's offsets) show the field as well as one that is not empty.
    const bool onPage = st.showDefinitions || count > 1 || (count == 1 && s[0].length > 0);
    // The field sheets open only if the field could be shown and the sample really marks
    // something.
    if (shown && onPage) {
      st.fieldMode = mode;
      st.fieldNumber = n - 1;
      if (f.isTransaction())
        AdmIndexerRunTransFieldSheet(w, mode, n - 1);
      else
        AdmIndexerRunFieldSheet(w, mode, n - 1);
    }
  } else if (index >= 0) {
    st.indexMode = mode;
    // Passes the row and not the index number; indexFromList tells the dialog to translate it. The
    // flag is dropped right after, so that a dialog opened another way is not tied to this row.
    st.indexNumber = index;
    st.indexFromList = true;
    CIndexDlg dialog(w);
    dialog.doModal();
    st.indexFromList = false;
  }
  w->EndSubDialog();
  // Comes last, because the dialog may have added or removed the entries on which the add buttons
  // depend.
  w->UpdateAddButtons();
}

// ---- Parameter display -------------------------------------------------------------------------------

CParmDisplayDlg::CParmDisplayDlg(wxWindow* parent) : Dialog(adm_indexer_dialogs::kDisplayTemplate, parent) {}

// Shows the parameter text read-only, in an edit control that fills the whole window.
bool CParmDisplayDlg::OnInitDialog() {
  auto* edit = dynamic_cast<wxTextCtrl*>(item(adm_indexer_dialogs::kDisplayEdit));
  if (edit == nullptr) return false;
  if (AdmApp().parameterFont) edit->SetFont(*AdmApp().parameterFont);
  edit->SetEditable(false);
  // ChangeValue sets the text without sending a text event.
  edit->ChangeValue(wxString::FromUTF8(AdmParms().text));
  // The text is handed over once: whoever opens the dialog has to fill it anew each time, or the
  // window is empty.
  AdmParms().text.clear();
  SetTitle(wxString::FromUTF8(AdmLoadText(adm_indexer_dialogs::kTextDisplayTitle)));
  if (GetParent() != nullptr) CentreOnParent();
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    if (auto* t = dynamic_cast<wxTextCtrl*>(item(adm_indexer_dialogs::kDisplayEdit))) {
      // The control follows the client area at each change of size, with no margin.
      const wxSize client = GetClientSize();
      t->SetSize(0, 0, client.GetWidth(), client.GetHeight());
    }
    // Ends the handling of the event here, so that no default layout moves the control afterwards.
    event.Skip(false);
  });
  edit->Bind(wxEVT_SET_FOCUS, [edit](wxFocusEvent& event) {
    // Lets the control handle the focus itself first; then the cursor goes to the end with nothing
    // selected.
    event.Skip();
    const long end = edit->GetLastPosition();
    edit->SetSelection(end, end);
  });
  return true;
}
