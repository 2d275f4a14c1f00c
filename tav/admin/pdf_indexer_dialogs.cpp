/*
 * Runs the modal dialogs that add, update and delete the triggers, fields and indexes kept in
 * AdmPdfState(). Whoever opens one first sets its mode, and for an existing trigger or field its
 * 0-based number, in that state; OnInitDialog then fills the controls from the page's selection or
 * from the stored definition. OnOK builds a new definition from the controls, puts it in its slot,
 * keeps the counts in step and tells the host which list or display to bring up to date.
 * Definitions refer to each other by number: fields name a trigger, indexes list fields, and the
 * deletion checks and mask rule follow those references. Numbers are 1-based in the controls and
 * in stored text, 0-based in the arrays and in calls to the host.
 */
#include "tav/admin/pdf_indexer_dialogs.h"

#include <wx/combobox.h>
#include <wx/listbox.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/commands.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tav/admin/routines.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/message.h"

namespace pdd = adm_pdf_dialogs;

namespace {

// A mode that is neither add nor update reads as delete, so a new mode value would need its own
// case here.
int pddModeText(int mode) {
  return mode == pdd::kModeAdd ? pdd::kTextAdd : mode == pdd::kModeUpdate ? pdd::kTextUpdate : pdd::kTextDelete;
}

std::string pddTitle(int titleText, int mode) {
  return AdmFormatMessage(titleText, {GuiArgText(AdmLoadText(pddModeText(mode)))});
}

// An absent value matches nothing, not even an empty b. The lengths must agree before the
// characters are compared, so this is no prefix test; callers that want one cut the prefix out
// first, as pddIndexFields does.
bool pddSameNoCase(const PdfText& a, const char* b) {
  if (!a) return false;
  const size_t n = std::strlen(b);
  if (a->size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (QvrOs_CharToUpper((*a)[i]) != QvrOs_CharToUpper(b[i])) return false;
  return true;
}

// Box values are written with two decimals, so 1.234 becomes "1.23". This rounding also goes into
// the definition, because OnOK stores the text of the boxes and not the selection's own numbers.
std::string pddInches(double value) {
  char text[40];
  QvrOs_FormatC(text, sizeof text, "%-2.2f", value);
  return text;
}

// An absent value shows as an empty box, and an empty box is stored as absent. A definition that
// held a present but empty text therefore comes out of an update without that value.
std::string pddShown(const PdfText& value) { return value.value_or(std::string()); }
PdfText pddTyped(const std::string& text) { return text.empty() ? PdfText() : PdfText(text); }
// An absent coordinate counts as 0, so a trigger without a stored corner is treated as standing at
// the page's origin.
double pddNumber(const PdfText& value) { return value ? QvrOs_StrToDC(value->c_str(), nullptr) : 0.0; }

// The indexes whose field lists name field n (1-based) as a whole item; how
// many fields the largest of them lists.
int pddWidestIndexNaming(int n, bool* named) {
  // Items are compared whole, so looking for field 1 does not hit FIELD12. For the lists "FIELD3"
  // and "FIELD1,FIELD3", field 3 is named and the answer is 2, the length of the longer list.
  const std::string item = "FIELD" + std::to_string(n);
  int widest = 0;
  *named = false;
  for (const PdfIndexDef& x : AdmPdfState().indexes) {
    if (!x.inUse() || !x.fields) continue;
    int count = 0;
    bool here = false;
    size_t at = 0;
    const std::string& list = *x.fields;
    // The loop also runs with at equal to the size, which an empty list or a trailing comma
    // produces. The piece is then empty and is not counted.
    while (at <= list.size()) {
      size_t end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      std::string piece = AdmStripChar(std::string_view(list).substr(at, end - at), 3, ' ');
      if (!piece.empty()) ++count;
      here = here || piece == item;
      at = end + 1;
    }
    if (here) {
      *named = true;
      widest = std::max(widest, count);
    }
  }
  return widest;
}

// The field numbers (1-based) an index lists, in order.
std::vector<int> pddIndexFields(const PdfIndexDef& x) {
  // The list's order and any duplicates are kept, because the index dialog shows the fields in
  // this order and stores them back the same way. Items without the FIELD prefix or with a number
  // out of range are skipped: "FIELD2,field5,X" gives 2 and 5.
  std::vector<int> out;
  if (!x.fields) return out;
  const std::string& list = *x.fields;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string piece = AdmStripChar(std::string_view(list).substr(at, end - at), 3, ' ');
    if (piece.size() > 5 && pddSameNoCase(piece.substr(0, 5), "FIELD")) {
      const int n = std::atoi(piece.c_str() + 5);
      if (n >= 1 && n <= kPdfFieldCount) out.push_back(n);
    }
    at = end + 1;
  }
  return out;
}

// Gives null when the control is missing or is no list box; the callers test for that before using
// it.
wxListBox* pddListBox(const ostrell::ui::Dialog& d, int id) { return dynamic_cast<wxListBox*>(d.item(id)); }

}  // namespace

// One list for the whole program, handed out by reference: a name added through it is offered the
// next time the index dialog opens, unless an index in use already has that name.
std::vector<std::string>& AdmPdfGroupFieldNames() {
  static std::vector<std::string> names;
  return names;
}

// Takes the first area that is a 'B' record or is filled, so with several selections the later
// ones do not count. When the answer is false, out is left as it was, and callers must not read a
// box from it.
bool AdmPdfFirstSelection(CPdfPageWnd* page, PdfSelection& out) {
  if (page == nullptr || !page->IsDumpOpen()) return false;
  std::vector<PdfSelection> all(pdf_page::kMostAreas);
  const int n = page->GetAreas(all.data(), static_cast<int>(all.size()));
  for (int i = 0; i < n; ++i)
    if (all[static_cast<size_t>(i)].kind == 'B' || all[static_cast<size_t>(i)].fill != 0) {
      out = all[static_cast<size_t>(i)];
      return true;
    }
  return false;
}

// ---- Trigger dialog ------------------------------------------------------------------------------

CPdfTriggerDlg::CPdfTriggerDlg(PdfIndexerHost& host) : Dialog(pdd::kTriggerTemplate, host.HostWindow()), host_(host) {}

// The number is read out of the entry's text, since the row says nothing about it: in add mode the
// list holds just the free numbers, so row 0 may well be trigger 3. 0 means that nothing is
// chosen, for instance because every slot is taken.
int CPdfTriggerDlg::chosenNumber() const {
  const int row = getSelection(pdd::kTriggerNumber);
  return row >= 0 ? AdmIndexerEntryNumber(getString(pdd::kTriggerNumber, row)) : 0;
}

// Offsets count from the page where trigger 1 is located. With trigger 1 on page 4 and page 6
// shown the offset is 2; with page 3 shown it is -1.
int CPdfTriggerDlg::pageOffsetNow() const { return currentPage_ - AdmPdfState().triggers[0].locatedPage; }

// Going back to an offset computes it anew from the page shown; a value that stood in the box
// before is not restored.
void CPdfTriggerDlg::onPageChoice(bool anyPage) {
  if (anyPage) {
    setText(pdd::kOffset, "");
    enable(pdd::kOffsetLabel, false);
  } else {
    enable(pdd::kOffsetLabel, true);
    setText(pdd::kOffset, std::to_string(pageOffsetNow()));
  }
}

bool CPdfTriggerDlg::OnInitDialog() {
  PdfIndexerState& st = AdmPdfState();
  mode_ = st.triggerMode;
  CPdfPageWnd* page = host_.PageWindow();
  currentPage_ = page != nullptr ? page->GetCurrentPage() : 1;
  PdfSelection sel{};
  const bool haveSelection = AdmPdfFirstSelection(page, sel);
  SetTitle(wxString::FromUTF8(pddTitle(pdd::kTextTriggerTitle, mode_)));
  for (int id : {pdd::kUlh, pdd::kUlv, pdd::kLrh, pdd::kLrv}) setTextLimit(id, 20);
  setTextLimit(pdd::kOffset, 9);
  setTextLimit(pdd::kTriggerText, static_cast<int>(kPdfTextLimit));
  // Until trigger 1 exists it is the one number offered and the offset controls are off, because
  // the offsets of the other triggers are measured from its page.
  if (mode_ == pdd::kModeAdd) {
    if (!st.triggers[0].inUse()) {
      addString(pdd::kTriggerNumber, AdmIndexerEntryText(pdd::kTextTriggerWord, 1));
      for (int id : {pdd::kOffsetPage, pdd::kOffsetLabel, pdd::kOffset}) enable(id, false);
    } else {
      for (int n = 1; n <= kPdfTriggerCount; ++n)
        if (!st.triggers[static_cast<size_t>(n - 1)].inUse())
          addString(pdd::kTriggerNumber, AdmIndexerEntryText(pdd::kTextTriggerWord, n));
    }
    // This must come before chosenNumber() is asked below, which would otherwise answer 0 and
    // leave trigger 1 without its any-page setting.
    setSelection(pdd::kTriggerNumber, 0);
    if (haveSelection) {
      setText(pdd::kUlh, pddInches(sel.ulh));
      setText(pdd::kUlv, pddInches(sel.ulv));
      setText(pdd::kLrh, pddInches(sel.lrh));
      setText(pdd::kLrv, pddInches(sel.lrv));
      setText(pdd::kTriggerText, sel.text);
    }
    const bool first = chosenNumber() == 1;
    setRadio(pdd::kAnyPage, pdd::kOffsetPage, first ? pdd::kAnyPage : pdd::kOffsetPage);
    setText(pdd::kOffset, first ? std::string() : std::to_string(pageOffsetNow()));
  } else {
    // The index comes from shared state, so it is forced into the array's range: -1 would open
    // trigger 1 rather than read outside the array.
    const int i = std::clamp(st.triggerIndex, 0, kPdfTriggerCount - 1);
    const PdfTriggerDef& t = st.triggers[static_cast<size_t>(i)];
    addString(pdd::kTriggerNumber, AdmIndexerEntryText(pdd::kTextTriggerWord, i + 1));
    setSelection(pdd::kTriggerNumber, 0);
    setText(pdd::kUlh, pddShown(t.ulH));
    setText(pdd::kUlv, pddShown(t.ulV));
    setText(pdd::kLrh, pddShown(t.lrH));
    setText(pdd::kLrv, pddShown(t.lrV));
    setText(pdd::kTriggerText, pddShown(t.text));
    if (t.page && *t.page == "*") {
      setRadio(pdd::kAnyPage, pdd::kOffsetPage, pdd::kAnyPage);
      setText(pdd::kOffset, "");
      enable(pdd::kOffsetLabel, false);
    } else {
      setRadio(pdd::kAnyPage, pdd::kOffsetPage, pdd::kOffsetPage);
      setText(pdd::kOffset, pddShown(t.page));
    }
    // The number is locked on an update so that OnOK writes back to the slot the dialog was filled
    // from. Trigger 1 also keeps its page setting, since it serves as the reference for the
    // others.
    if (mode_ == pdd::kModeUpdate) {
      enable(pdd::kTriggerNumberLabel, false);
      enable(pdd::kTriggerNumber, false);
      if (i == 0)
        for (int id : {pdd::kOffsetPage, pdd::kOffsetLabel, pdd::kOffset}) enable(id, false);
    } else {
      for (int id : {pdd::kTriggerNumberLabel, pdd::kTriggerNumber, pdd::kAnyPage, pdd::kOffsetPage, pdd::kOffsetLabel,
                     pdd::kOffset, pdd::kUlh, pdd::kUlv, pdd::kLrh, pdd::kLrv, pdd::kTriggerText, pdd::kPageBox,
                     pdd::kTriggerTextLabel, pdd::kUpperLeftLabel, pdd::kUlhLabel, pdd::kUlvLabel, pdd::kLowerRightLabel,
                     pdd::kLrhLabel, pdd::kLrvLabel})
        enable(id, false);
    }
  }
  // Only trigger 1 stands on any page, and it is chosen for it.
  enable(pdd::kAnyPage, false);
  // Bound after the controls have been filled, so the handler cannot replace a stored offset while
  // the dialog is being set up.
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { onPageChoice(true); }, pdd::kAnyPage);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { onPageChoice(false); }, pdd::kOffsetPage);
  if (GetParent() != nullptr) CentreOnParent();
  return true;
}

void CPdfTriggerDlg::OnOK() {
  PdfIndexerState& st = AdmPdfState();
  const int number = chosenNumber();
  // Also reached when the number list is empty because all triggers are in use; nothing is stored
  // then and the dialog counts as cancelled.
  if (number < 1 || number > kPdfTriggerCount) {
    endDialog(ostrell::ui::kIdCancel);
    return;
  }
  const size_t i = static_cast<size_t>(number - 1);
  const std::string entry = AdmIndexerEntryText(pdd::kTextTriggerWord, number);
  if (mode_ != pdd::kModeDelete) {
    const bool anyPage = getRadio(pdd::kAnyPage, pdd::kOffsetPage) == pdd::kAnyPage;
    PdfTriggerDef t;
    t.ulH = pddTyped(getText(pdd::kUlh));
    t.ulV = pddTyped(getText(pdd::kUlv));
    t.lrH = pddTyped(getText(pdd::kLrh));
    t.lrV = pddTyped(getText(pdd::kLrv));
    t.text = pddTyped(getText(pdd::kTriggerText));
    // The offset is computed from the page shown and not read from its box, so it fits the
    // locatedPage set on the next line. Trigger 1 has "*" here and needs no offset.
    t.page = anyPage ? std::string("*") : std::to_string(pageOffsetNow());
    t.locatedPage = currentPage_;
    if (mode_ == pdd::kModeUpdate) AdmPdfClearTrigger(number - 1);
    st.triggers[i] = t;
    // The comment held for this slot belonged to the definition just replaced, and is dropped so
    // that it does not stay attached to the new one.
    st.triggerComments[i].reset();
    if (mode_ == pdd::kModeAdd) {
      // Placing trigger 1 defines where the sample's current document begins, so the page shown
      // becomes the document's start and the window counts as being inside a document.
      if (number == 1) {
        st.documentStartPage = currentPage_;
        st.inDocument = true;
      }
      ++st.triggerCount;
      host_.ListTriggerAdded(number - 1);
    } else if (st.displayMode != 0) {
      host_.RefreshDefinitions();
    }
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  // A trigger that a field on the page is tied to cannot go, and trigger 1 cannot go while another
  // trigger exists, since their offsets count from it. Constant fields are left out because they
  // have no place on the page. The second loop starts at 1 to skip trigger 1 itself.
  bool used = false, others = false;
  for (const PdfFieldDef& f : st.fields) used = used || (f.located() && f.trigger && std::atoi(f.trigger->c_str()) == number);
  for (size_t k = 1; k < st.triggers.size(); ++k) others = others || st.triggers[k].inUse();
  if (used || (number == 1 && others)) {
    AdmShowError(pdd::kTextInUse, {GuiArgText(entry.c_str())});
  } else if (AdmAskYesNo(pdd::kTextRemove, {GuiArgText(entry.c_str())}, true)) {
    AdmPdfClearTrigger(number - 1);
    st.triggerComments[i].reset();
    if (st.triggerCount > 0) --st.triggerCount;
    host_.ListEntryRemoved(0, number - 1);
    if (st.displayMode != 0) host_.RefreshDefinitions();
  }
  // The dialog ends with OK even when the deletion was refused or the user said no, so the result
  // does not tell whether the trigger is gone. The field and index dialogs do the same.
  endDialog(ostrell::ui::kIdOk);
}

// ---- Field dialog ---------------------------------------------------------------------------------

namespace {

// What a constant switches off: the field's place on the page.
const int pddLocationControls[] = {pdd::kOffsetLabel, pdd::kOffset,          pdd::kMaskLabel,  pdd::kMask,
                                 pdd::kUpperLeftLabel, pdd::kUlhLabel,     pdd::kUlvLabel,   pdd::kLowerRightLabel,
                                 pdd::kLrhLabel,     pdd::kLrvLabel,       pdd::kUlh,        pdd::kUlv,
                                 pdd::kLrh,          pdd::kLrv,            pdd::kFieldTriggerLabel, pdd::kFieldTrigger,
                                 pdd::kBaseLabel,    pdd::kBase,           pdd::kDefaultLabel, pdd::kDefault,
                                 pdd::kSelectedTextLabel, pdd::kSelectedText};

}  // namespace

CPdfFieldDlg::CPdfFieldDlg(PdfIndexerHost& host) : Dialog(pdd::kFieldTemplate, host.HostWindow()), host_(host) {}

int CPdfFieldDlg::chosenNumber() const {
  const int row = getSelection(pdd::kFieldNumber);
  return row >= 0 ? AdmIndexerEntryNumber(getString(pdd::kFieldNumber, row)) : 0;
}

// A number out of range becomes 0, so callers can use n - 1 as an array index once they have seen
// that n is at least 1.
int CPdfFieldDlg::chosenTrigger() const {
  const int row = getSelection(pdd::kFieldTrigger);
  const int n = row >= 0 ? AdmIndexerEntryNumber(getString(pdd::kFieldTrigger, row)) : 0;
  return n >= 1 && n <= kPdfTriggerCount ? n : 0;
}

// A field that an index lists beside other fields cannot have a mask.
bool CPdfFieldDlg::maskAllowed(int field) const {
  // An index that lists this field alone does not stand in the way of a mask. With "FIELD2" the
  // widest is 1 and field 2 may have one; with "FIELD2,FIELD5" it is 2 and neither may. A field
  // that no index names gives 0.
  bool named = false;
  return pddWidestIndexNaming(field, &named) < 2;
}

// With the trigger as base, the trigger's upper left corner is taken off both corners of the box:
// a field at 3.00 across with its trigger at 1.00 shows 2.00. The corner is the one
// evaluateTrigger last put in triggerH_ and triggerV_, so that must have run for the chosen
// trigger. Without a selection the boxes keep their text.
void CPdfFieldDlg::showBox(bool fromTrigger) {
  if (!haveSelection_) return;
  const PdfSelection& s = selection_;
  const double dh = fromTrigger ? triggerH_ : 0, dv = fromTrigger ? triggerV_ : 0;
  setText(pdd::kUlh, pddInches(s.ulh - dh));
  setText(pdd::kUlv, pddInches(s.ulv - dv));
  setText(pdd::kLrh, pddInches(s.lrh - dh));
  setText(pdd::kLrv, pddInches(s.lrv - dv));
}

// Works out everything that depends on the chosen trigger: the page offset, the radio button
// showing it, the corner to measure from and whether that corner may be the base. It runs when the
// dialog is filled and again at each new choice of trigger.
void CPdfFieldDlg::evaluateTrigger() {
  PdfIndexerState& st = AdmPdfState();
  const int n = chosenTrigger();
  baseAllowed_ = false;
  if (n >= 1) {
    const PdfTriggerDef& t = st.triggers[static_cast<size_t>(n - 1)];
    // A negative page means that the trigger is not located at present, so the host is asked to
    // look for it from the page shown.
    int located = t.locatedPage;
    if (located < 0) located = host_.FindTriggerPage(n - 1, currentPage_);
    const int offset = currentPage_ - located;
    // With the field on page 7 and the trigger on page 5 the offset is 2 and the trigger is
    // earlier; a trigger on page 8 gives -1 and is later.
    setText(pdd::kOffset, std::to_string(offset));
    setRadio(pdd::kSamePage, pdd::kTriggerEarlier,
             offset == 0 ? pdd::kSamePage : offset < 0 ? pdd::kTriggerLater : pdd::kTriggerEarlier);
    triggerH_ = pddNumber(t.ulH);
    triggerV_ = pddNumber(t.ulV);
    const PdfSelection& s = selection_;
    // The trigger can be the base only on the field's own page and when no distance comes out
    // negative. A trigger at 2.00 across and a field starting at 1.50 would give -0.50, so the
    // page's corner stays the base.
    baseAllowed_ = haveSelection_ && s.ulh - triggerH_ >= 0 && s.ulv - triggerV_ >= 0 && s.lrh - triggerH_ >= 0 &&
                   s.lrv - triggerV_ >= 0 && offset == 0;
  }
  // Row 1 is the trigger as base. The box has to follow the new trigger: it is measured again from
  // its corner, or falls back to the page when that trigger cannot be the base.
  if (getSelection(pdd::kBase) == 1) {
    if (baseAllowed_) {
      showBox(true);
    } else if (haveSelection_) {
      // Without a selection the box shown stays: there is nothing to measure from.
      setSelection(pdd::kBase, 0);
      showBox(false);
    }
  }
  enable(pdd::kBase, baseAllowed_ && getText(pdd::kConstant).empty() && mode_ != pdd::kModeDelete);
}

void CPdfFieldDlg::enableLocation(bool on) {
  for (int id : pddLocationControls) enable(id, on);
  // The loop has just switched the base on together with the rest, so this has to come after it to
  // bring back the limit evaluateTrigger found.
  if (on) enable(pdd::kBase, baseAllowed_);
}

// A constant and a place on the page exclude each other: typing the first character greys the
// location controls, and emptying the box brings them back. In delete mode it returns at once, so
// nothing that was greyed is switched on again.
void CPdfFieldDlg::onConstantEdited() {
  if (mode_ == pdd::kModeDelete) return;
  const bool empty = getText(pdd::kConstant).empty();
  enableLocation(empty);
  // enableLocation has switched the mask on with everything else, so the rule about indexes with
  // several fields is applied again.
  if (empty && mode_ == pdd::kModeUpdate) {
    const bool mask = maskAllowed(chosenNumber());
    enable(pdd::kMask, mask);
    enable(pdd::kMaskLabel, mask);
  }
}

bool CPdfFieldDlg::OnInitDialog() {
  PdfIndexerState& st = AdmPdfState();
  mode_ = st.fieldMode;
  CPdfPageWnd* page = host_.PageWindow();
  currentPage_ = page != nullptr ? page->GetCurrentPage() : 1;
  haveSelection_ = AdmPdfFirstSelection(page, selection_);
  SetTitle(wxString::FromUTF8(pddTitle(pdd::kTextFieldTitle, mode_)));
  setTextLimit(pdd::kConstant, static_cast<int>(kPdfTextLimit));
  setTextLimit(pdd::kOffset, 9);
  setTextLimit(pdd::kDefault, static_cast<int>(kPdfTextLimit));
  setTextLimit(pdd::kMask, static_cast<int>(kPdfTextLimit));
  for (int id : {pdd::kUlh, pdd::kUlv, pdd::kLrh, pdd::kLrv}) setTextLimit(id, 20);
  setReadOnly(pdd::kSelectedText, true);
  // Just the triggers in use are listed, so a row is not a trigger number; chosenTrigger reads the
  // number from the text.
  for (int n = 1; n <= kPdfTriggerCount; ++n)
    if (st.triggers[static_cast<size_t>(n - 1)].inUse())
      addString(pdd::kFieldTrigger, AdmIndexerEntryText(pdd::kTextTriggerWord, n));
  // The order of these two entries matters: row 0 measures from the page, row 1 from the trigger,
  // and the rest of the class tests for the row number.
  addString(pdd::kBase, "0");
  addString(pdd::kBase, AdmLoadText(pdd::kTextTriggerWord));
  // These buttons show what evaluateTrigger found and are not for the user to set.
  for (int id : {pdd::kSamePage, pdd::kTriggerLater, pdd::kTriggerEarlier}) enable(id, false);
  bool constant = false;
  if (mode_ == pdd::kModeAdd) {
    for (int n = 1; n <= kPdfFieldCount; ++n)
      if (!st.fields[static_cast<size_t>(n - 1)].inUse())
        addString(pdd::kFieldNumber, AdmIndexerEntryText(pdd::kTextFieldWord, n));
    setSelection(pdd::kFieldNumber, 0);
    setSelection(pdd::kFieldTrigger, 0);
    setSelection(pdd::kBase, 0);
    showBox(false);
    if (haveSelection_) setText(pdd::kSelectedText, selection_.text);
    // A starting value measured from trigger 1. evaluateTrigger overwrites it with the distance to
    // the chosen trigger, so it remains only when no trigger can be chosen.
    setText(pdd::kOffset, std::to_string(currentPage_ - st.triggers[0].locatedPage));
    evaluateTrigger();
  } else {
    const int i = std::clamp(st.fieldIndex, 0, kPdfFieldCount - 1);
    const PdfFieldDef& f = st.fields[static_cast<size_t>(i)];
    addString(pdd::kFieldNumber, AdmIndexerEntryText(pdd::kTextFieldWord, i + 1));
    setSelection(pdd::kFieldNumber, 0);
    const bool mask = maskAllowed(i + 1);
    enable(pdd::kMask, mask);
    enable(pdd::kMaskLabel, mask);
    setSelection(pdd::kBase, 0);
    if (f.located()) {
      setText(pdd::kOffset, pddShown(f.pageOffset));
      setText(pdd::kUlh, pddShown(f.ulH));
      setText(pdd::kUlv, pddShown(f.ulV));
      setText(pdd::kLrh, pddShown(f.lrH));
      setText(pdd::kLrv, pddShown(f.lrV));
      if (haveSelection_) setText(pdd::kSelectedText, selection_.text);
      const std::string trigger = AdmIndexerEntryText(pdd::kTextTriggerWord, f.trigger ? std::atoi(f.trigger->c_str()) : 0);
      // The row is found by comparing entry texts, because the list has gaps wherever a trigger is
      // not in use.
      for (int row = 0; row < count(pdd::kFieldTrigger); ++row)
        if (getString(pdd::kFieldTrigger, row) == trigger) setSelection(pdd::kFieldTrigger, row);
      setSelection(pdd::kBase, !f.base || pddSameNoCase(f.base, "0") ? 0 : 1);
      setText(pdd::kDefault, pddShown(f.defaultValue));
      setText(pdd::kMask, pddShown(f.mask));
      // Must follow the choice of trigger and base, which it reads. With a trigger chosen it
      // replaces the offset filled in above by the distance from the page shown; the stored box
      // stays unless the trigger is the base and there is a selection to measure again.
      evaluateTrigger();
    } else {
      setText(pdd::kConstant, pddShown(f.constant));
      constant = true;
    }
    enable(pdd::kFieldNumberLabel, false);
    enable(pdd::kFieldNumber, false);
  }
  // Comes after the filling, so that it has the last word over the controls switched on along the
  // way.
  if (constant) enableLocation(false);
  if (mode_ == pdd::kModeDelete) {
    enableLocation(false);
    for (int id : {pdd::kConstantLabel, pdd::kConstant, pdd::kBase}) enable(id, false);
  }
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { evaluateTrigger(); }, pdd::kFieldTrigger);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { showBox(getSelection(pdd::kBase) == 1); }, pdd::kBase);
  Bind(wxEVT_TEXT, [this](wxCommandEvent&) { onConstantEdited(); }, pdd::kConstant);
  if (GetParent() != nullptr) CentreOnParent();
  return true;
}

bool CPdfFieldDlg::storeField(int number) {
  PdfIndexerState& st = AdmPdfState();
  const size_t i = static_cast<size_t>(number - 1);
  PdfFieldDef f;
  const std::string constant = getText(pdd::kConstant);
  // A constant wins: when one is typed, the location boxes are not read or checked, and the field
  // is stored with no box, trigger or offset.
  if (!constant.empty()) {
    f.constant = constant;
  } else {
    // Both checks run before the function gives up, so a bad mask and a bad offset are each
    // reported in one go.
    bool ok = true;
    const std::string mask = getText(pdd::kMask);
    if (mask.find_first_not_of(pdd::kMaskCharacters) != std::string::npos) {
      AdmShowFieldError(this, pdd::kTextBadMask, GuiArgText(pdd::kMaskCharacters), pdd::kMask);
      ok = false;
    }
    const std::string offset = AdmStripChar(getText(pdd::kOffset), 3, ' ');
    int32_t value = 0;
    // The offset must be a number from -kPdfPageOffsetLimit to kPdfPageOffsetLimit; an empty or
    // blank box is refused as well.
    if (offset.empty() || AdmParseLong(offset.c_str(), &value, 0) != 0 || value < -kPdfPageOffsetLimit ||
        value > kPdfPageOffsetLimit) {
      AdmShowFieldError(this, pdd::kTextBadOffset, GuiArgText(""), pdd::kOffset);
      ok = false;
    }
    // Nothing has been written to the shared state up to here, so after a refusal the old
    // definition still stands and the dialog stays open.
    if (!ok) return false;
    f.ulH = pddTyped(getText(pdd::kUlh));
    f.ulV = pddTyped(getText(pdd::kUlv));
    f.lrH = pddTyped(getText(pdd::kLrh));
    f.lrV = pddTyped(getText(pdd::kLrv));
    f.defaultValue = pddTyped(getText(pdd::kDefault));
    f.mask = pddTyped(mask);
    f.base = std::string(getSelection(pdd::kBase) > 0 ? "TRIGGER" : "0");
    // Without a chosen trigger the value stays absent rather than becoming "0".
    if (chosenTrigger() >= 1) f.trigger = std::to_string(chosenTrigger());
    f.pageOffset = offset;
  }
  if (mode_ == pdd::kModeUpdate) AdmPdfClearField(number - 1);
  st.fields[i] = f;
  st.fieldComments[i].reset();
  return true;
}

void CPdfFieldDlg::OnOK() {
  PdfIndexerState& st = AdmPdfState();
  const int number = chosenNumber();
  if (number < 1 || number > kPdfFieldCount) {
    OnCancel();
    return;
  }
  if (mode_ != pdd::kModeDelete) {
    if (!storeField(number)) return;
    if (mode_ == pdd::kModeAdd) {
      ++st.fieldCount;
      host_.ListRefill(1);
    } else if (st.displayMode != 0) {
      host_.RefreshDefinitions();
    }
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  const std::string entry = AdmIndexerEntryText(pdd::kTextFieldWord, number);
  bool named = false;
  pddWidestIndexNaming(number, &named);
  // Any index that names the field blocks its deletion, whatever the length of its list, because
  // the list would go on referring to a field that no longer exists.
  if (named) {
    AdmShowError(pdd::kTextInUse, {GuiArgText(entry.c_str())});
  } else if (AdmAskYesNo(pdd::kTextRemove, {GuiArgText(entry.c_str())}, true)) {
    AdmPdfClearField(number - 1);
    st.fieldComments[static_cast<size_t>(number - 1)].reset();
    if (st.fieldCount > 0) --st.fieldCount;
    host_.ListEntryRemoved(1, number - 1);
    if (st.displayMode != 0) host_.RefreshDefinitions();
  }
  endDialog(ostrell::ui::kIdOk);
}

void CPdfFieldDlg::OnCancel() {
  haveSelection_ = false;
  selection_ = PdfSelection{};
  endDialog(ostrell::ui::kIdCancel);
}

// ---- Index dialog -----------------------------------------------------------------------------------

CPdfIndexDlg::CPdfIndexDlg(PdfIndexerHost& host) : Dialog(pdd::kIndexTemplate, host.HostWindow()), host_(host) {}

int CPdfIndexDlg::chosenNumber() const {
  const int row = getSelection(pdd::kIndexNumber);
  return row >= 0 ? AdmIndexerEntryNumber(getString(pdd::kIndexNumber, row)) : 0;
}

// Fills the dialog from one index, both at the start and when the user picks another number, so
// the field lists are emptied first.
void CPdfIndexDlg::showIndex(int index) {
  const PdfIndexDef& x = AdmPdfState().indexes[static_cast<size_t>(index)];
  setRadio(pdd::kBreakYes, pdd::kBreakNo, pddSameNoCase(x.breakValue, "YES") ? pdd::kBreakYes : pdd::kBreakNo);
  if (pddSameNoCase(x.type, "GROUP")) setSelection(pdd::kIndexType, 0);
  if (auto* names = dynamic_cast<wxComboBox*>(item(pdd::kIndexName))) {
    const wxString name = wxString::FromUTF8(pddShown(x.name));
    int at = names->FindString(name, true);
    // OnInitDialog leaves out names that indexes already use, this index's own among them, so the
    // name usually has to be put in before it can be selected. Names added for indexes shown
    // earlier stay in the list; storeIndex refuses one that another index holds.
    if (at == wxNOT_FOUND) {
      names->Insert(name, 0);
      at = 0;
    }
    names->SetSelection(at);
  }
  clearList(pdd::kInIndex);
  clearList(pdd::kAvailable);
  // The left-over list is the fields in use minus those of this index, so a field stands on one
  // side only. The index's own side keeps the stored order.
  const std::vector<int> in = pddIndexFields(x);
  for (int n : in) addString(pdd::kInIndex, AdmIndexerEntryText(pdd::kTextFieldWord, n));
  for (int n = 1; n <= kPdfFieldCount; ++n)
    if (AdmPdfState().fields[static_cast<size_t>(n - 1)].inUse() && std::find(in.begin(), in.end(), n) == in.end())
      addString(pdd::kAvailable, AdmIndexerEntryText(pdd::kTextFieldWord, n));
  if (mode_ != pdd::kModeDelete)
    for (int id : {pdd::kBreakLabel, pdd::kBreakYes, pdd::kBreakNo}) enable(id, true);
  updateAdd();
  updateRemove();
}

// Masked fields stand alone: such a field only goes into an empty index, by itself.
void CPdfIndexDlg::updateAdd() {
  wxListBox* available = pddListBox(*this, pdd::kAvailable);
  wxListBox* in = pddListBox(*this, pdd::kInIndex);
  bool ok = false;
  if (available != nullptr && in != nullptr && mode_ != pdd::kModeDelete) {
    wxArrayInt chosen;
    available->GetSelections(chosen);
    auto masked = [](const wxString& line) {
      const int n = AdmIndexerEntryNumber(line.utf8_string());
      return n >= 1 && n <= kPdfFieldCount && AdmPdfState().fields[static_cast<size_t>(n - 1)].mask.has_value() &&
             !AdmPdfState().fields[static_cast<size_t>(n - 1)].mask->empty();
    };
    bool anyMask = false;
    for (int row : chosen) anyMask = anyMask || masked(available->GetString(static_cast<unsigned>(row)));
    // The fields already in the index are tested too, so a field without a mask cannot join a
    // masked one either. A masked field can be added when it is the single choice and the index is
    // empty.
    for (unsigned row = 0; row < in->GetCount(); ++row) anyMask = anyMask || masked(in->GetString(row));
    ok = !chosen.empty() && (!anyMask || (chosen.size() == 1 && in->GetCount() == 0));
  }
  // Kept besides the button's state because the command's enabling test and the double click both
  // ask for it.
  canAdd_ = ok;
  enable(pdd::kAddField, ok);
}

void CPdfIndexDlg::updateRemove() {
  wxArrayInt chosen;
  if (wxListBox* in = pddListBox(*this, pdd::kInIndex)) in->GetSelections(chosen);
  canRemove_ = !chosen.empty() && mode_ != pdd::kModeDelete;
  enable(pdd::kRemoveField, canRemove_);
}

void CPdfIndexDlg::move(bool in) {
  wxListBox* from = pddListBox(*this, in ? pdd::kAvailable : pdd::kInIndex);
  wxListBox* to = pddListBox(*this, in ? pdd::kInIndex : pdd::kAvailable);
  if (from == nullptr || to == nullptr) return;
  wxArrayInt chosen;
  from->GetSelections(chosen);
  // Sorted so that the lines are appended in list order, and deleted from the bottom up below:
  // with rows 1 and 3, removing 3 first leaves row 1 where it was, while the other order would
  // shift the second row.
  std::sort(chosen.begin(), chosen.end());
  for (int row : chosen) to->Append(from->GetString(static_cast<unsigned>(row)));
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) from->Delete(static_cast<unsigned>(*it));
  from->SetSelection(wxNOT_FOUND);
  if (in) {
    canAdd_ = false;
    enable(pdd::kAddField, false);
  } else {
    canRemove_ = false;
    enable(pdd::kRemoveField, false);
    to->SetSelection(wxNOT_FOUND);
    // Taking a field out can empty the index, which changes what may be added, so the rule is
    // tested anew.
    updateAdd();
    // The first removal switches the break from NO to YES and opens the choice. Once it is YES,
    // further removals leave the setting alone.
    if (getRadio(pdd::kBreakYes, pdd::kBreakNo) == pdd::kBreakNo) {
      for (int id : {pdd::kBreakLabel, pdd::kBreakYes, pdd::kBreakNo}) enable(id, true);
      setRadio(pdd::kBreakYes, pdd::kBreakNo, pdd::kBreakYes);
    }
  }
}

// Takes the page window to the first chosen field, so that the user sees which text a numbered
// entry stands for. Nothing happens when no line is chosen.
void CPdfIndexDlg::showField(int listId) {
  wxListBox* list = pddListBox(*this, listId);
  if (list == nullptr) return;
  wxArrayInt chosen;
  list->GetSelections(chosen);
  if (chosen.empty()) return;
  const int n = AdmIndexerEntryNumber(list->GetString(static_cast<unsigned>(chosen[0])).utf8_string());
  if (n >= 1 && n <= kPdfFieldCount) host_.ShowFieldPage(n - 1);
}

bool CPdfIndexDlg::OnInitDialog() {
  PdfIndexerState& st = AdmPdfState();
  mode_ = st.indexMode;
  for (const std::string& name : AdmPdfGroupFieldNames()) {
    bool used = false;
    for (const PdfIndexDef& x : st.indexes) used = used || (x.inUse() && *x.name == name);
    if (!used) addString(pdd::kIndexName, name);
  }
  setTextLimit(pdd::kIndexName, static_cast<int>(kPdfTextLimit));
  addString(pdd::kIndexType, AdmLoadText(pdd::kTextGroup));
  setSelection(pdd::kIndexType, 0);
  SetTitle(wxString::FromUTF8(pddTitle(pdd::kTextIndexTitle, mode_)));
  if (mode_ == pdd::kModeAdd) {
    for (int n = 1; n <= kPdfIndexCount; ++n)
      if (!st.indexes[static_cast<size_t>(n - 1)].inUse())
        addString(pdd::kIndexNumber, AdmIndexerEntryText(pdd::kTextIndexWord, n));
    for (int n = 1; n <= kPdfFieldCount; ++n)
      if (st.fields[static_cast<size_t>(n - 1)].inUse())
        addString(pdd::kAvailable, AdmIndexerEntryText(pdd::kTextFieldWord, n));
    setRadio(pdd::kBreakYes, pdd::kBreakNo, pdd::kBreakNo);
    setSelection(pdd::kIndexNumber, 0);
    if (count(pdd::kIndexName) > 0) setSelection(pdd::kIndexName, 0);
  } else {
    // Opened from the list window, the dialog is tied to the index selected there and its number
    // is locked. Otherwise the first index in use is shown and the user may switch to another.
    const int listed = st.fromListWindow ? host_.ListSelectedIndex() : -1;
    int chosenRow = 0;
    for (int n = 1; n <= kPdfIndexCount; ++n) {
      if (!st.indexes[static_cast<size_t>(n - 1)].inUse()) continue;
      const int row = addString(pdd::kIndexNumber, AdmIndexerEntryText(pdd::kTextIndexWord, n));
      if (n - 1 == listed) chosenRow = row;
    }
    setSelection(pdd::kIndexNumber, chosenRow);
    if (st.fromListWindow) {
      enable(pdd::kIndexNumberLabel, false);
      enable(pdd::kIndexNumber, false);
    }
    const int n = chosenNumber();
    if (n >= 1 && n <= kPdfIndexCount) showIndex(n - 1);
    if (mode_ == pdd::kModeDelete)
      for (int id : {pdd::kIndexNameLabel, pdd::kIndexName, pdd::kIndexTypeLabel, pdd::kIndexType, pdd::kBreakLabel,
                     pdd::kBreakYes, pdd::kBreakNo, pdd::kFieldsBox, pdd::kAvailableLabel, pdd::kAvailable, pdd::kAddField,
                     pdd::kRemoveField, pdd::kInIndexLabel, pdd::kInIndex})
        enable(id, false);
  }
  // YES only becomes a choice once fields have been taken out of the index again.
  enable(pdd::kBreakYes, false);
  // This and the switching off of YES must come after showIndex, which enables the break controls
  // and recomputes both buttons.
  canAdd_ = canRemove_ = false;
  enable(pdd::kAddField, false);
  enable(pdd::kRemoveField, false);

  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        // In add mode the number merely picks a free slot, so the fields and name already entered
        // are kept.
        if (mode_ == pdd::kModeAdd) return;
        const int n = chosenNumber();
        if (n >= 1 && n <= kPdfIndexCount) showIndex(n - 1);
      }, pdd::kIndexNumber);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        updateAdd();
        showField(pdd::kAvailable);
      }, pdd::kAvailable);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
        updateRemove();
        showField(pdd::kInIndex);
      }, pdd::kInIndex);
  // A double click obeys the same rule as the button: the state is worked out for the current
  // choice, and the move happens only if it is allowed.
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        updateAdd();
        if (canAdd_) move(true);
      }, pdd::kAvailable);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
        updateRemove();
        if (canRemove_) move(false);
      }, pdd::kInIndex);
  commands().add(pdd::kAddField, [this](int) { move(true); }, [this](int) { return canAdd_; });
  commands().add(pdd::kRemoveField, [this](int) { move(false); }, [this](int) { return canRemove_; });
  if (GetParent() != nullptr) CentreOnParent();
  return true;
}

bool CPdfIndexDlg::storeIndex(int number) {
  PdfIndexerState& st = AdmPdfState();
  wxListBox* in = pddListBox(*this, pdd::kInIndex);
  if (in == nullptr || in->GetCount() == 0) {
    AdmShowFieldError(this, pdd::kTextNoField, GuiArgText(""), pdd::kAvailable);
    return false;
  }
  const std::string name = getText(pdd::kIndexName);
  if (name.empty()) {
    AdmShowFieldError(this, pdd::kTextNoName, GuiArgText(""), pdd::kIndexName);
    return false;
  }
  for (int k = 0; k < kPdfIndexCount; ++k) {
    const PdfIndexDef& other = st.indexes[static_cast<size_t>(k)];
    // Names are compared exactly, case included. The index's own slot is passed over so that an
    // update can keep its name.
    if (k != number - 1 && other.inUse() && *other.name == name) {
      AdmShowFieldError(this, pdd::kTextNameTaken, GuiArgText(name.c_str()), pdd::kIndexName);
      return false;
    }
  }
  PdfIndexDef x;
  x.name = name;
  const int typeRow = getSelection(pdd::kIndexType);
  const PdfText type = typeRow >= 0 ? getString(pdd::kIndexType, typeRow) : std::string();
  // The list shows the loaded text for a group, while the definition stores the fixed word GROUP,
  // which does not depend on that text.
  if (pddSameNoCase(type, AdmLoadText(pdd::kTextGroup))) x.type = std::string("GROUP");
  x.breakValue = std::string(getRadio(pdd::kBreakYes, pdd::kBreakNo) == pdd::kBreakYes ? "YES" : "NO");
  // Lines for fields 2 and 5 become "FIELD2,FIELD5", the form that pddIndexFields and
  // pddWidestIndexNaming take apart again. The order of the lines is the order stored.
  std::string fields;
  for (unsigned row = 0; row < in->GetCount(); ++row) {
    if (!fields.empty()) fields += ",";
    fields += "FIELD" + std::to_string(AdmIndexerEntryNumber(in->GetString(row).utf8_string()));
  }
  x.fields = fields;
  if (mode_ == pdd::kModeUpdate) AdmPdfClearIndex(number - 1);
  st.indexes[static_cast<size_t>(number - 1)] = x;
  st.indexComments[static_cast<size_t>(number - 1)].reset();
  return true;
}

void CPdfIndexDlg::OnOK() {
  PdfIndexerState& st = AdmPdfState();
  const int number = chosenNumber();
  if (number < 1 || number > kPdfIndexCount) {
    endDialog(ostrell::ui::kIdCancel);
    return;
  }
  if (mode_ != pdd::kModeDelete) {
    if (!storeIndex(number)) return;
    if (mode_ == pdd::kModeAdd) {
      ++st.indexCount;
      host_.ListRefill(2);
    }
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  const std::string entry = AdmIndexerEntryText(pdd::kTextIndexWord, number);
  // There is no in-use test here as there is for triggers and fields; the user's answer alone
  // decides.
  if (AdmAskYesNo(pdd::kTextRemove, {GuiArgText(entry.c_str())}, true)) {
    AdmPdfClearIndex(number - 1);
    st.indexComments[static_cast<size_t>(number - 1)].reset();
    if (st.indexCount > 0) --st.indexCount;
    host_.ListEntryRemoved(2, number - 1);
  }
  endDialog(ostrell::ui::kIdOk);
}

// ---- Running them ----------------------------------------------------------------------------------

int AdmPdfRunTriggerDialog(PdfIndexerHost& host) {
  // The dialog keeps a reference to the host, which must live until the modal run is over. Any
  // ending other than OK is reported as wxID_CANCEL.
  CPdfTriggerDlg dialog(host);
  return dialog.doModal() == ostrell::ui::kIdOk ? wxID_OK : wxID_CANCEL;
}

int AdmPdfRunFieldDialog(PdfIndexerHost& host) {
  CPdfFieldDlg dialog(host);
  return dialog.doModal() == ostrell::ui::kIdOk ? wxID_OK : wxID_CANCEL;
}

int AdmPdfRunIndexDialog(PdfIndexerHost& host) {
  CPdfIndexDlg dialog(host);
  return dialog.doModal() == ostrell::ui::kIdOk ? wxID_OK : wxID_CANCEL;
}
