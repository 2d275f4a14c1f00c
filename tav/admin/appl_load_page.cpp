// The load information page of the application sheet: how the documents
// are compressed and in how large objects they are stored, and for each
// database field of the application group how its value is taken from the
// input when documents are loaded (the name under which it is found, the
// characters removed, the date format, the default value and the divisor).
// Each field's settings are one section of the load text, written when
// another field is chosen and when the page is left.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/admin_app.h"
#include "tav/admin/appl_pages.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/field_helpers.h"
#include "tav/admin/parm_sync.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace applload {

using ostrell::ui::TextId;

// One choice of the two compression lists: the letter kept in the application record and the
// number of the text shown for it.
struct AliCompressionType {
  char letter;
  TextId text;
};
// The position here is also the entry number in both lists, because OnInitPage appends the texts
// in this order and OnKillActive turns the selected entry back into a letter by index. Reordering
// the table means adjusting kAliNewApplCompression too; its 2 selects 'O'.
constexpr AliCompressionType kAliCompressionTypes[] = {{'L', {63338}}, {'Z', {63339}}, {'O', {64087}}, {'D', {63340}}, {'N', {63341}}};
constexpr int kAliNewApplCompression = 2;

constexpr const char* kAliDefaultDateFormat = "%m/%d/%y";

// What the page does with each kind of field (AdmFieldTypeIndex).
struct AliFieldKind {
  int defaultLimit;  // 0: the limit stays as it is
  TextId text;
};
// Indexed by kind. The numbers are kinds 0 to 3, strings are 4 and dates are 5 to 8, so the
// constants below must change together with the order of this table. A text number of 0 means that
// an error message gets an empty name for the kind.
constexpr AliFieldKind kAliKinds[] = {{5, {63348}},   {8, {63349}},   {20, {64225}},  {18, {63350}},  {254, {63351}},
                                {254, {63352}}, {254, {63353}}, {254, {63354}}, {254, {63355}}, {254, {0}},
                                {254, {0}},     {0, {0}},       {0, {0}},       {0, {0}}};
constexpr int kAliStringKind = 4, kAliDateKind = 5, kAliLastDateKind = 8, kAliLastNumberKind = 3;
// Indexed by kind minus kAliDateKind: kind 5 takes the first entry and kind 8 the last.
constexpr QvrDateType kAliDateTypes[] = {QVR_DATE_DAY, QVR_DATE_LOCAL, QVR_DATE_UTC, QVR_DATE_TIME};

constexpr TextId kAliNoDateFormat{62268}, kAliBadDivisor{62257}, kAliBadDefault{62042}, kAliDefaultTooLong{62043};
constexpr TextId kAliSizeMissing{62051}, kAliSizeBad{62052}, kAliCountMissing{62054}, kAliCountBad{62053};
constexpr TextId kAliUnitKilobytes{63078}, kAliUnitCount{63079};

// Controls that are enabled unless the sheet is in view mode. The field list, 1480, is not among
// them, so a viewer can still pick a field and look at its settings.
constexpr int kAliEnabledOutsideView[] = {1323, 1251, 1581, 1253, 1582, 1687, 1688, 1709, 1468, 1472, 1680, 1679, 1471,
                                       1475, 1913, 1914, 1478, 1476, 1477, 1470, 1474, 1469, 1473, 1466, 1464, 1719};
// The three edits for characters to remove. A plain blank could not be seen there, so these edits
// show kAdmShownBlank in its place.
constexpr int kAliBlankShown[] = {1473, 1474, 1477};
constexpr size_t kAliCharsMax = 64, kAliFieldNameMax = 100, kAliDateFormatMax = 60, kAliDivisorMax = 5, kAliObjSizeChars = 9,
                 kAliPostProcessMax = 1000;
// When this bit is set in a field's mask, ShowField disables the default value and its label.
constexpr uint16_t kAliApplIdMask = 0x08;
// Must stay below 1024: OnSetActive reads a stored size under 1024 as a count and anything from
// 1024 up as bytes.
constexpr int32_t kAliLargeCountMax = 1023;
constexpr int kAliListMargin = 8;

// Turns what the edits show back into real blanks before the characters are stored; aliBlankToDel
// is the reverse, used when they are shown.
std::string aliDelToBlank(std::string text) {
  for (char& c : text)
    if (c == kAdmShownBlank) c = ' ';
  return text;
}

std::string aliBlankToDel(std::string text) {
  for (char& c : text)
    if (c == ' ') c = kAdmShownBlank;
  return text;
}

// Cuts the text to the size of the target and ends it with a null, so a long entry cannot run past
// the fixed arrays of QvrFieldExtraction.
void aliCopyInto(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// The result can be negative for a type without a kind, so callers test for kind >= 0 before they
// index kAliKinds.
int aliKindOf(const AdmApplGroupField& f) { return AdmFieldTypeIndex(f.type, f.qual); }

}  // namespace applload

using namespace applload;

CLoadInfoPage::CLoadInfoPage(CApplSheet* sheet) : PropertyPage(kDialogApplLoadInfo, "Load Information"), owner_(sheet) {}

// Without a chosen group this returns a static empty list, so callers can hold the reference and
// loop over it without a null test. The reference otherwise points into the group node itself.
const std::vector<AdmApplGroupField>& CLoadInfoPage::fields() const {
  static const std::vector<AdmApplGroupField> none;
  AdmApplGroupNode* group = owner_->chosenGroup();
  return group != nullptr ? group->fields : none;
}

// In bytes. The group's own limit wins when it has one; 0 there means that the sheet's general
// limit applies.
uint32_t CLoadInfoPage::objSizeLimit() const {
  AdmApplGroupNode* group = owner_->chosenGroup();
  return group != nullptr && group->objSize != 0 ? group->objSize : owner_->objSizeLimit;
}

// Fills the lists and edits once, before the page is first activated. FillFields also records the
// current group's field names in the list box, and OnSetActive later compares against them to
// notice a change of group.
bool CLoadInfoPage::OnInitPage() {
  const struct {
    int id;
    size_t limit;
  } limits[] = {{kLoadObjSize, 5},
                {kLoadFieldName, kAliFieldNameMax},
                {kLoadLeading, kAliCharsMax},
                {kLoadTrailing, kAliCharsMax},
                {kLoadStrip, kAliCharsMax},
                {kLoadDivideBy, kAliDivisorMax},
                {kLoadPostProcess, kAliPostProcessMax}};
  for (const auto& l : limits)
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(l.id))) edit->SetMaxLength(static_cast<unsigned long>(l.limit));
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kLoadDateFormat))) combo->SetMaxLength(kAliDateFormatMax);
  // The handler works on the control whose number it captured, so id is taken by value; a
  // reference to the loop variable would dangle once the loop has ended.
  for (int id : kAliBlankShown) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id)); edit != nullptr && AdmApp().parameterFont)
      edit->SetFont(*AdmApp().parameterFont);
    Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { AdmEditShowBlanks(this, id, static_cast<int>(kAliCharsMax)); }, id);
  }
  for (int id : {int(kLoadDocComp), int(kLoadResComp)})
    if (auto* list = dynamic_cast<wxChoice*>(item(id)))
      for (const AliCompressionType& c : kAliCompressionTypes) list->Append(wxString::FromUTF8(GuiLoadTextString(c.text)));
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kLoadDateFormat)))
    for (const char* f : kAdmDateFormats) combo->Append(f);
  auto select = [this](int id, int entry) {
    if (auto* list = dynamic_cast<wxChoice*>(item(id))) list->SetSelection(entry);
  };
  // Gives -1 for a letter that is not in the table, which leaves the list without a selection.
  // OnKillActive then keeps the stored letter, so an unknown value survives an edit of the sheet.
  auto entryOf = [](char letter) {
    for (size_t i = 0; i < std::size(kAliCompressionTypes); ++i)
      if (kAliCompressionTypes[i].letter == letter) return static_cast<int>(i);
    return -1;
  };
  if (owner_->mode() == kAdmSheetAdd) {
    select(kLoadDocComp, kAliNewApplCompression);
    select(kLoadResComp, kAliNewApplCompression);
    setText(kLoadObjSize, "100");
  } else {
    select(kLoadDocComp, entryOf(owner_->app.docCompType));
    select(kLoadResComp, entryOf(owner_->app.resCompType));
    setCheck(kLoadPageId, QvrOpt_GetPageId(owner_->loadText.c_str()) != 0);
    setText(kLoadPostProcess, owner_->postProcessText);
  }
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { SelectField(); }, kLoadFields);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnLargeObjects(); }, kLoadLargeObjects);
  FillFields();
  const bool view = owner_->mode() == kAdmSheetView;
  for (int id : kAliEnabledOutsideView) enable(id, !view);
  return true;
}

// Rebuilds the list from the chosen group and shows its first field.
void CLoadInfoPage::FillFields() {
  auto* list = dynamic_cast<wxListBox*>(item(kLoadFields));
  if (list == nullptr) return;
  list->Clear();
  for (const AdmApplGroupField& f : fields()) list->Append(wxString::FromUTF8(f.name));
  wxClientDC dc(list);
  dc.SetFont(list->GetFont());
  AdmListBoxFitAll(list, &widest_, dc, kAliListMargin);
  // Forgets the field shown before, whose index belonged to the old list. With -1, StoreField
  // writes nothing until ShowField has set a new index.
  shown_ = -1;
  if (list->GetCount() > 0) {
    list->SetSelection(0);
    // Called directly because selecting an entry from code raises no list box event in wxWidgets.
    ShowField(0);
  }
}

// Tells whether the list still holds the chosen group's fields, by their number and by their names
// with case respected. Without a list box the answer is true, so that OnSetActive does not throw
// the load text away.
bool CLoadInfoPage::FieldsMatch() const {
  auto* list = dynamic_cast<wxListBox*>(item(kLoadFields));
  if (list == nullptr) return true;
  const std::vector<AdmApplGroupField>& all = fields();
  if (list->GetCount() != all.size()) return false;
  return std::all_of(all.begin(), all.end(), [&](const AdmApplGroupField& f) {
    return list->FindString(wxString::FromUTF8(f.name), true) != wxNOT_FOUND;
  });
}

// The same edit holds a count or a size in kilobytes, so the unit label follows the check box.
// Switching large objects on also switches the page identifier on; switching them off leaves that
// box as it is.
void CLoadInfoPage::OnLargeObjects() {
  const bool large = getCheck(kLoadLargeObjects);
  setText(kLoadObjSizeLabel, GuiLoadTextString(large ? kAliUnitCount : kAliUnitKilobytes));
  if (large) setCheck(kLoadPageId, true);
  Layout();
}

// Refreshes what the other pages may have changed: the object size, the controls that depend on
// the data type, and the fields when another group was chosen.
bool CLoadInfoPage::OnSetActive() {
  const bool view = owner_->mode() == kAdmSheetView;
  const uint32_t size = owner_->app.compObjSize;
  // One number carries both meanings. A stored 500 is shown as a count of 500 with large objects
  // checked, while 102400 is shown as 100 kilobytes with the box cleared.
  if (size < 1024) {
    setText(kLoadObjSize, std::to_string(size));
    setCheck(kLoadLargeObjects, true);
    setText(kLoadObjSizeLabel, GuiLoadTextString(kAliUnitCount));
  } else {
    setText(kLoadObjSize, std::to_string(size / 1024));
    setCheck(kLoadLargeObjects, false);
    setText(kLoadObjSizeLabel, GuiLoadTextString(kAliUnitKilobytes));
  }
  const char type = owner_->app.docType;
  enable(kLoadLargeObjects, !view && (type == 'L' || type == 'A'));
  if (type != 'L' && type != 'A') {
    setCheck(kLoadLargeObjects, false);
    setText(kLoadObjSizeLabel, GuiLoadTextString(kAliUnitKilobytes));
  }
  // Resource compression can be chosen for type 'A' only. In view mode the controls were already
  // disabled by OnInitPage and must not be enabled again here.
  if (!view)
    for (int id : {int(kLoadResComp), int(kLoadResCompLabel)}) enable(id, type == 'A');
  if (!FieldsMatch()) {
    // Another application group was chosen: its fields start afresh.
    std::string& load = owner_->loadText;
    // Clearing removes the post-processing commands along with the old field sections, so they are
    // taken from the edit and written back right after.
    load.clear();
    owner_->postProcessText = AdmCutText(getText(kLoadPostProcess), kAliPostProcessMax);
    QvrOpt_SetPostProcessCommands(load, owner_->postProcessText);
    // The view entries still carry names from the fields that were replaced.
    for (AdmViewFieldEntry& f : owner_->viewFields) f.name.clear();
    for (const AdmApplGroupField& f : fields()) {
      QvrFieldExtraction rules{};
      aliCopyInto(rules.FieldName, sizeof rules.FieldName, f.name);
      // The zeroed structure would hold a divisor of 0; 1 leaves values unchanged. Each new field
      // is otherwise looked up under its own name, with nothing removed and no default.
      rules.DivideBy = 1;
      QvrOpt_SetFieldExtraction(load, f.name, rules);
    }
    // Must come after the new sections are written, since it shows the first field from the load
    // text. It also brings the list in line with the group, so the next activation finds a match
    // and keeps the settings.
    FillFields();
  }
  Layout();
  return true;
}

// Checks the controls and writes them as the section of the field at shown_, not of the entry
// selected in the list, which may already be another one. The outcome is left in valid_, which
// SelectField and OnKillActive test afterwards.
void CLoadInfoPage::StoreField() {
  // Set before the early return, so having no field to store counts as valid and does not hold the
  // user on the page.
  valid_ = true;
  const std::vector<AdmApplGroupField>& all = fields();
  if (shown_ < 0 || static_cast<size_t>(shown_) >= all.size()) return;
  const AdmApplGroupField& field = all[static_cast<size_t>(shown_)];
  const int kind = aliKindOf(field);
  auto refuse = [this](int message, const std::string& insert, int control) {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), control);
    valid_ = false;
  };
  std::string format = AdmCutText(getText(kLoadDateFormat), kAliDateFormatMax);
  // Only kind 5 insists on a format; the other date kinds may leave it empty.
  if (kind == kAliDateKind && format.empty()) {
    refuse(kAliNoDateFormat, "", kLoadDateFormat);
    format = kAliDefaultDateFormat;
  }
  // Fields that are not numbers are stored with 1, whatever the hidden edit contains.
  int32_t divisor = 1;
  if (kind >= 0 && kind <= kAliLastNumberKind) {
    int32_t typed = 0;
    const std::string text = getText(kLoadDivideBy);
    if (AdmIsBlank(text.c_str()) != 0 || text.empty() || AdmParseLong(text.c_str(), &typed, 0) != 0 || typed <= 0)
      refuse(kAliBadDivisor, "", kLoadDivideBy);
    else
      divisor = typed;
  }
  std::string value = getText(kLoadDefault);
  // Skipped after an earlier refusal, so the user gets one message at a time. The value is passed
  // by reference, and the padded or cased text is what gets stored below.
  if (valid_ && !value.empty()) CheckDefaultValue(value, field, format);
  QvrFieldExtraction rules{};
  aliCopyInto(rules.FieldName, sizeof rules.FieldName, AdmCutText(getText(kLoadFieldName), kAliFieldNameMax));
  aliCopyInto(rules.LeadingCharsToRemove, sizeof rules.LeadingCharsToRemove, aliDelToBlank(getText(kLoadLeading)).substr(0, kAliCharsMax));
  aliCopyInto(rules.TrailingCharsToRemove, sizeof rules.TrailingCharsToRemove,
           aliDelToBlank(getText(kLoadTrailing)).substr(0, kAliCharsMax));
  aliCopyInto(rules.StripChars, sizeof rules.StripChars, aliDelToBlank(getText(kLoadStrip)).substr(0, kAliCharsMax));
  aliCopyInto(rules.DateFormat, sizeof rules.DateFormat, format);
  aliCopyInto(rules.DefaultValue, sizeof rules.DefaultValue, value);
  rules.DivideBy = divisor;
  QvrOpt_SetFieldExtraction(owner_->loadText, field.name, rules);
}

// Reports a bad value through valid_ as well as the result, which is why StoreField can ignore
// what it returns. The format is used for date kinds only.
bool CLoadInfoPage::CheckDefaultValue(std::string& value, const AdmApplGroupField& field, const std::string& format) {
  const int kind = aliKindOf(field);
  auto refuse = [this](int message, const std::string& insert) {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), kLoadDefault);
    valid_ = false;
    return false;
  };
  const std::string kindText =
      kind >= 0 && kAliKinds[kind].text != 0 ? GuiLoadTextString(kAliKinds[kind].text) : std::string();
  if (kind >= 0 && kind <= kAliLastNumberKind) {
    int32_t n32 = 0;
    int64_t n64 = 0;
    double d = 0;
    // The parsers return nonzero on failure. The parsed number is dropped, as the default is
    // stored as the text that was typed.
    const int bad = kind == 0   ? AdmParseShort(value.c_str(), &n32, 0)
                    : kind == 1 ? AdmParseLong(value.c_str(), &n32, 0)
                    : kind == 2 ? AdmParseInt64(value.c_str(), &n64, 0)
                                : AdmParseDouble(value.c_str(), &d, 0);
    if (bad != 0) return refuse(kAliBadDefault, kindText);
    return true;
  }
  if (kind == kAliStringKind) {
    // The length is tested before padding. With a length of 10, a value of 12 characters is
    // refused with "10" in the message, while "AB" in a field of type 'F' gets 8 blanks added.
    if (value.size() > field.stringLen) return refuse(kAliDefaultTooLong, std::to_string(field.stringLen));
    if (field.stringType == 'F') value.resize(field.stringLen, ' ');
    for (char& c : value) {
      if (field.stringCase == 'U') c = static_cast<char>(QvrOs_CharToUpper(c));
      if (field.stringCase == 'L') c = static_cast<char>(QvrOs_CharToLower(c));
    }
    // Shows the value as it will be stored, so that the edit and the load text agree.
    setText(kLoadDefault, value);
    return true;
  }
  if (kind >= kAliDateKind && kind <= kAliLastDateKind) {
    // A single T in either case is accepted as it stands and never reaches the date parser, which
    // would check it against the format.
    if (value.size() == 1 && QvrOs_CharToUpper(value[0]) == 'T') return true;
    int64_t low = 0, high = 0;
    // Parsed only to see whether the text fits the format; the range found is not kept.
    if (QvrTime_ParseRange(value.c_str(), format.c_str(), kAliDateTypes[kind - kAliDateKind], &low, &high) != 0)
      return refuse(kAliBadDefault, kindText);
  }
  return true;
}

void CLoadInfoPage::SelectField() {
  auto* list = dynamic_cast<wxListBox*>(item(kLoadFields));
  if (list == nullptr) return;
  StoreField();
  if (!valid_) {
    // The click has already moved the selection, so it is put back on the field whose values were
    // refused and are still in the controls.
    list->SetSelection(shown_);
    return;
  }
  const int chosen = list->GetSelection();
  if (chosen != wxNOT_FOUND) ShowField(chosen);
}

// Sets shown_ and fills the controls from the field's section of the load text. Callers must store
// the previous field first, since its entries are overwritten here.
void CLoadInfoPage::ShowField(int index) {
  const std::vector<AdmApplGroupField>& all = fields();
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return;
  shown_ = index;
  const AdmApplGroupField& field = all[static_cast<size_t>(index)];
  const int kind = aliKindOf(field);
  const bool date = kind >= kAliDateKind && kind <= kAliLastDateKind;
  const bool number = kind >= 0 && kind <= kAliLastNumberKind;
  // Date format and divisor are hidden rather than disabled when the kind has no use for them.
  for (int id : {int(kLoadDateFormat), int(kLoadDateFormatLabel)})
    if (wxWindow* w = item(id)) w->Show(date);
  for (int id : {int(kLoadDivideBy), int(kLoadDivideByLabel)})
    if (wxWindow* w = item(id)) w->Show(number);
  if (owner_->mode() != kAdmSheetView)
    for (int id : {int(kLoadDefault), int(kLoadDefaultLabel)}) enable(id, (field.mask & kAliApplIdMask) == 0);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kLoadDefault)); edit != nullptr && kind >= 0 && kAliKinds[kind].defaultLimit > 0)
    edit->SetMaxLength(static_cast<unsigned long>(kAliKinds[kind].defaultLimit));
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kLoadDateFormat)); combo != nullptr && date) {
    // The formats on offer depend on the date kind. Clearing also empties the text of the box, so
    // this has to happen before the stored format is set below.
    combo->Clear();
    AdmFillDateFormats(combo, kind);
  }
  const QvrFieldExtraction rules = QvrOpt_GetFieldExtraction(owner_->loadText.c_str(), field.name);
  setText(kLoadFieldName, rules.FieldName);
  setText(kLoadLeading, aliBlankToDel(rules.LeadingCharsToRemove));
  setText(kLoadTrailing, aliBlankToDel(rules.TrailingCharsToRemove));
  setText(kLoadStrip, aliBlankToDel(rules.StripChars));
  // A field of kind 5 without a stored format gets the default one, as StoreField would refuse an
  // empty format for it.
  setText(kLoadDateFormat, kind == kAliDateKind && rules.DateFormat[0] == '\0' ? kAliDefaultDateFormat : rules.DateFormat);
  setText(kLoadDefault, rules.DefaultValue);
  // A missing or negative divisor is shown as 1, because StoreField accepts only values above 0.
  setText(kLoadDivideBy, std::to_string(rules.DivideBy > 0 ? rules.DivideBy : 1));
  Layout();
}

// Checks the field shown and then the object size, and writes the page-wide settings only after
// both have passed. Returning false keeps the user on the page.
bool CLoadInfoPage::OnKillActive() {
  // Nothing a viewer sees can be refused, nor is anything sent.
  if (owner_->mode() == kAdmSheetView) return true;
  StoreField();
  if (!valid_) return false;
  const bool large = getCheck(kLoadLargeObjects);
  const std::string text = AdmCutText(getText(kLoadObjSize), kAliObjSizeChars);
  // The limit is in bytes and the entry in kilobytes. With a limit of 102400, 100 is accepted and
  // 101 is refused; the product is formed in 64 bits because a large entry times 1024 would
  // overflow 32.
  const uint32_t limit = objSizeLimit();
  const std::string limitKb = std::to_string(limit / 1024);
  auto refuse = [this](int message, const std::string& insert) {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), kLoadObjSize);
    return false;
  };
  const bool empty = text.empty() || AdmIsBlank(text.c_str()) != 0;
  int32_t size = 0;
  const bool number = !empty && AdmParseLong(text.c_str(), &size, 0) == 0;
  if (!large) {
    if (empty) return refuse(kAliSizeMissing, "");
    if (!number || size <= 0 || static_cast<int64_t>(size) * 1024 > static_cast<int64_t>(limit))
      return refuse(kAliSizeBad, limitKb);
  } else {
    if (empty) return refuse(kAliCountMissing, "");
    if (!number || size < 1 || size > kAliLargeCountMax) return refuse(kAliCountBad, limitKb);
  }
  // Falls back to the letter already stored when nothing is selected.
  auto letter = [this](int id, char keep) {
    auto* list = dynamic_cast<wxChoice*>(item(id));
    const int at = list != nullptr ? list->GetSelection() : wxNOT_FOUND;
    return at >= 0 && static_cast<size_t>(at) < std::size(kAliCompressionTypes) ? kAliCompressionTypes[at].letter : keep;
  };
  owner_->app.docCompType = letter(kLoadDocComp, owner_->app.docCompType);
  owner_->app.resCompType = letter(kLoadResComp, owner_->app.resCompType);
  // A count is stored as it is, 1 to 1023, and a size as bytes, at least 1024, so OnSetActive can
  // tell the two apart.
  owner_->app.compObjSize = large ? static_cast<uint32_t>(size) : static_cast<uint32_t>(size) * 1024;
  owner_->postProcessText = AdmCutText(getText(kLoadPostProcess), kAliPostProcessMax);
  QvrOpt_SetPostProcessCommands(owner_->loadText, owner_->postProcessText);
  QvrOpt_SetPageId(owner_->loadText, getCheck(kLoadPageId) ? 1 : 0);
  // For index type 'A' the large object choice also has to reach the indexer parameters. Carriage
  // returns are dropped before the parameters are changed, and absent parameters become an empty
  // text first.
  if (owner_->app.idxType == 'A') {
    std::string parms;
    for (char c : owner_->indexer.value_or(""))
      if (c != '\r') parms += c;
    owner_->indexer = parms;
    AdmSetIndexObjAll(large, owner_->indexer);
  }
  return true;
}
