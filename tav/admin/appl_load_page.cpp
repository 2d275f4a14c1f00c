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
#include "tav/cs/rt/qvrtime.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace applload {

using ostrell::ui::TextId;

struct CompressionType {
  char letter;
  TextId text;
};
constexpr CompressionType kCompressionTypes[] = {{'L', {63338}}, {'Z', {63339}}, {'O', {64087}}, {'D', {63340}}, {'N', {63341}}};
constexpr int kNewApplCompression = 2;

constexpr const char* kDateFormats[] = {"%m/%d/%y", "%d/%m/%y",  "%f/%e/%y",  "%e/%f/%y",  "%m-%d-%y",
                                        "%d-%m-%y", "%m%d%y",    "%m%d%Y",    "%y%m%d",    "%Y%m%d",
                                        "%b %e, %Y", "%B %e, %Y", "%b %d, %Y", "%B %d, %Y", "%d%m"};
constexpr const char* kDateTimeFormats[] = {"%m/%d/%y %H:%M"};
constexpr const char* kTimeFormats[] = {"%H:%M", "%T"};
constexpr const char* kDefaultDateFormat = "%m/%d/%y";

// What the page does with each kind of field (AdmFieldTypeIndex).
struct FieldKind {
  int defaultLimit;  // 0: the limit stays as it is
  TextId text;
};
constexpr FieldKind kKinds[] = {{5, {63348}},   {8, {63349}},   {20, {64225}},  {18, {63350}},  {254, {63351}},
                                {254, {63352}}, {254, {63353}}, {254, {63354}}, {254, {63355}}, {254, {0}},
                                {254, {0}},     {0, {0}},       {0, {0}},       {0, {0}}};
constexpr int kStringKind = 4, kDateKind = 5, kLastDateKind = 8, kLastNumberKind = 3;
constexpr QvrDateType kDateTypes[] = {QVR_DATE_DAY, QVR_DATE_LOCAL, QVR_DATE_UTC, QVR_DATE_TIME};

constexpr TextId kNoDateFormat{62268}, kBadDivisor{62257}, kBadDefault{62042}, kDefaultTooLong{62043};
constexpr TextId kSizeMissing{62051}, kSizeBad{62052}, kCountMissing{62054}, kCountBad{62053};
constexpr TextId kUnitKilobytes{63078}, kUnitCount{63079};

constexpr int kEnabledOutsideView[] = {1323, 1251, 1581, 1253, 1582, 1687, 1688, 1709, 1468, 1472, 1680, 1679, 1471,
                                       1475, 1913, 1914, 1478, 1476, 1477, 1470, 1474, 1469, 1473, 1466, 1464, 1719};
constexpr int kBlankShown[] = {1473, 1474, 1477};
constexpr size_t kCharsMax = 64, kFieldNameMax = 100, kDateFormatMax = 60, kDivisorMax = 5, kObjSizeChars = 9,
                 kPostProcessMax = 1000;
constexpr uint16_t kApplIdMask = 0x08;
constexpr int32_t kLargeCountMax = 1023;
constexpr int kListMargin = 8;

std::string delToBlank(std::string text) {
  for (char& c : text)
    if (c == kAdmShownBlank) c = ' ';
  return text;
}

std::string blankToDel(std::string text) {
  for (char& c : text)
    if (c == ' ') c = kAdmShownBlank;
  return text;
}

void copyInto(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

int kindOf(const AdmApplGroupField& f) { return AdmFieldTypeIndex(f.type, f.qual); }

}  // namespace applload

using namespace applload;

CLoadInfoPage::CLoadInfoPage(CApplSheet* sheet) : PropertyPage(kDialogApplLoadInfo, "Load Information"), owner_(sheet) {}

const std::vector<AdmApplGroupField>& CLoadInfoPage::fields() const {
  static const std::vector<AdmApplGroupField> none;
  AdmApplGroupNode* group = owner_->chosenGroup();
  return group != nullptr ? group->fields : none;
}

uint32_t CLoadInfoPage::objSizeLimit() const {
  AdmApplGroupNode* group = owner_->chosenGroup();
  return group != nullptr && group->objSize != 0 ? group->objSize : owner_->objSizeLimit;
}

bool CLoadInfoPage::OnInitPage() {
  const struct {
    int id;
    size_t limit;
  } limits[] = {{kLoadObjSize, 5},
                {kLoadFieldName, kFieldNameMax},
                {kLoadLeading, kCharsMax},
                {kLoadTrailing, kCharsMax},
                {kLoadStrip, kCharsMax},
                {kLoadDivideBy, kDivisorMax},
                {kLoadPostProcess, kPostProcessMax}};
  for (const auto& l : limits)
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(l.id))) edit->SetMaxLength(static_cast<unsigned long>(l.limit));
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kLoadDateFormat))) combo->SetMaxLength(kDateFormatMax);
  for (int id : kBlankShown) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id)); edit != nullptr && AdmApp().parameterFont)
      edit->SetFont(*AdmApp().parameterFont);
    Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { AdmEditShowBlanks(this, id, static_cast<int>(kCharsMax)); }, id);
  }
  for (int id : {int(kLoadDocComp), int(kLoadResComp)})
    if (auto* list = dynamic_cast<wxChoice*>(item(id)))
      for (const CompressionType& c : kCompressionTypes) list->Append(wxString::FromUTF8(GuiLoadTextString(c.text)));
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kLoadDateFormat)))
    for (const char* f : kDateFormats) combo->Append(f);
  auto select = [this](int id, int entry) {
    if (auto* list = dynamic_cast<wxChoice*>(item(id))) list->SetSelection(entry);
  };
  auto entryOf = [](char letter) {
    for (size_t i = 0; i < std::size(kCompressionTypes); ++i)
      if (kCompressionTypes[i].letter == letter) return static_cast<int>(i);
    return -1;
  };
  if (owner_->mode() == kAdmSheetAdd) {
    select(kLoadDocComp, kNewApplCompression);
    select(kLoadResComp, kNewApplCompression);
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
  for (int id : kEnabledOutsideView) enable(id, !view);
  return true;
}

void CLoadInfoPage::FillFields() {
  auto* list = dynamic_cast<wxListBox*>(item(kLoadFields));
  if (list == nullptr) return;
  list->Clear();
  for (const AdmApplGroupField& f : fields()) list->Append(wxString::FromUTF8(f.name));
  wxClientDC dc(list);
  dc.SetFont(list->GetFont());
  AdmListBoxFitAll(list, &widest_, dc, kListMargin);
  shown_ = -1;
  if (list->GetCount() > 0) {
    list->SetSelection(0);
    ShowField(0);
  }
}

bool CLoadInfoPage::FieldsMatch() const {
  auto* list = dynamic_cast<wxListBox*>(item(kLoadFields));
  if (list == nullptr) return true;
  const std::vector<AdmApplGroupField>& all = fields();
  if (list->GetCount() != all.size()) return false;
  return std::all_of(all.begin(), all.end(), [&](const AdmApplGroupField& f) {
    return list->FindString(wxString::FromUTF8(f.name), true) != wxNOT_FOUND;
  });
}

void CLoadInfoPage::OnLargeObjects() {
  const bool large = getCheck(kLoadLargeObjects);
  setText(kLoadObjSizeLabel, GuiLoadTextString(large ? kUnitCount : kUnitKilobytes));
  if (large) setCheck(kLoadPageId, true);
  Layout();
}

bool CLoadInfoPage::OnSetActive() {
  const bool view = owner_->mode() == kAdmSheetView;
  const uint32_t size = owner_->app.compObjSize;
  if (size < 1024) {
    setText(kLoadObjSize, std::to_string(size));
    setCheck(kLoadLargeObjects, true);
    setText(kLoadObjSizeLabel, GuiLoadTextString(kUnitCount));
  } else {
    setText(kLoadObjSize, std::to_string(size / 1024));
    setCheck(kLoadLargeObjects, false);
    setText(kLoadObjSizeLabel, GuiLoadTextString(kUnitKilobytes));
  }
  const char type = owner_->app.docType;
  enable(kLoadLargeObjects, !view && (type == 'L' || type == 'A'));
  if (type != 'L' && type != 'A') {
    setCheck(kLoadLargeObjects, false);
    setText(kLoadObjSizeLabel, GuiLoadTextString(kUnitKilobytes));
  }
  if (!view)
    for (int id : {int(kLoadResComp), int(kLoadResCompLabel)}) enable(id, type == 'A');
  if (!FieldsMatch()) {
    // Another application group was chosen: its fields start afresh.
    std::string& load = owner_->loadText;
    load.clear();
    owner_->postProcessText = getText(kLoadPostProcess).substr(0, kPostProcessMax);
    QvrOpt_SetPostProcessCommands(load, owner_->postProcessText);
    for (AdmViewFieldEntry& f : owner_->viewFields) f.name.clear();
    for (const AdmApplGroupField& f : fields()) {
      QvrFieldExtraction rules{};
      copyInto(rules.FieldName, sizeof rules.FieldName, f.name);
      rules.DivideBy = 1;
      QvrOpt_SetFieldExtraction(load, f.name, rules);
    }
    FillFields();
  }
  Layout();
  return true;
}

void CLoadInfoPage::StoreField() {
  valid_ = true;
  const std::vector<AdmApplGroupField>& all = fields();
  if (shown_ < 0 || static_cast<size_t>(shown_) >= all.size()) return;
  const AdmApplGroupField& field = all[static_cast<size_t>(shown_)];
  const int kind = kindOf(field);
  auto refuse = [this](int message, const std::string& insert, int control) {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), control);
    valid_ = false;
  };
  std::string format = getText(kLoadDateFormat).substr(0, kDateFormatMax);
  if (kind == kDateKind && format.empty()) {
    refuse(kNoDateFormat, "", kLoadDateFormat);
    format = kDefaultDateFormat;
  }
  int32_t divisor = 1;
  if (kind >= 0 && kind <= kLastNumberKind) {
    int32_t typed = 0;
    const std::string text = getText(kLoadDivideBy);
    if (AdmIsBlank(text.c_str()) != 0 || text.empty() || AdmParseLong(text.c_str(), &typed, 0) != 0 || typed <= 0)
      refuse(kBadDivisor, "", kLoadDivideBy);
    else
      divisor = typed;
  }
  std::string value = getText(kLoadDefault);
  if (valid_ && !value.empty()) CheckDefaultValue(value, field, format);
  QvrFieldExtraction rules{};
  copyInto(rules.FieldName, sizeof rules.FieldName, getText(kLoadFieldName).substr(0, kFieldNameMax));
  copyInto(rules.LeadingCharsToRemove, sizeof rules.LeadingCharsToRemove, delToBlank(getText(kLoadLeading)).substr(0, kCharsMax));
  copyInto(rules.TrailingCharsToRemove, sizeof rules.TrailingCharsToRemove,
           delToBlank(getText(kLoadTrailing)).substr(0, kCharsMax));
  copyInto(rules.StripChars, sizeof rules.StripChars, delToBlank(getText(kLoadStrip)).substr(0, kCharsMax));
  copyInto(rules.DateFormat, sizeof rules.DateFormat, format);
  copyInto(rules.DefaultValue, sizeof rules.DefaultValue, value);
  rules.DivideBy = divisor;
  QvrOpt_SetFieldExtraction(owner_->loadText, field.name, rules);
}

bool CLoadInfoPage::CheckDefaultValue(std::string& value, const AdmApplGroupField& field, const std::string& format) {
  const int kind = kindOf(field);
  auto refuse = [this](int message, const std::string& insert) {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), kLoadDefault);
    valid_ = false;
    return false;
  };
  const std::string kindText =
      kind >= 0 && kKinds[kind].text != 0 ? GuiLoadTextString(kKinds[kind].text) : std::string();
  if (kind >= 0 && kind <= kLastNumberKind) {
    int32_t n32 = 0;
    int64_t n64 = 0;
    double d = 0;
    const int bad = kind == 0   ? AdmParseShort(value.c_str(), &n32, 0)
                    : kind == 1 ? AdmParseLong(value.c_str(), &n32, 0)
                    : kind == 2 ? AdmParseInt64(value.c_str(), &n64, 0)
                                : AdmParseDouble(value.c_str(), &d, 0);
    if (bad != 0) return refuse(kBadDefault, kindText);
    return true;
  }
  if (kind == kStringKind) {
    if (value.size() > field.stringLen) return refuse(kDefaultTooLong, std::to_string(field.stringLen));
    if (field.stringType == 'F') value.resize(field.stringLen, ' ');
    for (char& c : value) {
      if (field.stringCase == 'U') c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (field.stringCase == 'L') c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    setText(kLoadDefault, value);
    return true;
  }
  if (kind >= kDateKind && kind <= kLastDateKind) {
    if (value.size() == 1 && std::toupper(static_cast<unsigned char>(value[0])) == 'T') return true;
    int64_t low = 0, high = 0;
    if (QvrTime_ParseRange(value.c_str(), format.c_str(), kDateTypes[kind - kDateKind], &low, &high) != 0)
      return refuse(kBadDefault, kindText);
  }
  return true;
}

void CLoadInfoPage::SelectField() {
  auto* list = dynamic_cast<wxListBox*>(item(kLoadFields));
  if (list == nullptr) return;
  StoreField();
  if (!valid_) {
    list->SetSelection(shown_);
    return;
  }
  const int chosen = list->GetSelection();
  if (chosen != wxNOT_FOUND) ShowField(chosen);
}

void CLoadInfoPage::ShowField(int index) {
  const std::vector<AdmApplGroupField>& all = fields();
  if (index < 0 || static_cast<size_t>(index) >= all.size()) return;
  shown_ = index;
  const AdmApplGroupField& field = all[static_cast<size_t>(index)];
  const int kind = kindOf(field);
  const bool date = kind >= kDateKind && kind <= kLastDateKind;
  const bool number = kind >= 0 && kind <= kLastNumberKind;
  for (int id : {int(kLoadDateFormat), int(kLoadDateFormatLabel)})
    if (wxWindow* w = item(id)) w->Show(date);
  for (int id : {int(kLoadDivideBy), int(kLoadDivideByLabel)})
    if (wxWindow* w = item(id)) w->Show(number);
  if (owner_->mode() != kAdmSheetView)
    for (int id : {int(kLoadDefault), int(kLoadDefaultLabel)}) enable(id, (field.mask & kApplIdMask) == 0);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kLoadDefault)); edit != nullptr && kind >= 0 && kKinds[kind].defaultLimit > 0)
    edit->SetMaxLength(static_cast<unsigned long>(kKinds[kind].defaultLimit));
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kLoadDateFormat)); combo != nullptr && date) {
    combo->Clear();
    if (kind == kDateKind)
      for (const char* f : kDateFormats) combo->Append(f);
    else if (kind == kLastDateKind)
      for (const char* f : kTimeFormats) combo->Append(f);
    else
      for (const char* f : kDateTimeFormats) combo->Append(f);
  }
  const QvrFieldExtraction rules = QvrOpt_GetFieldExtraction(owner_->loadText.c_str(), field.name);
  setText(kLoadFieldName, rules.FieldName);
  setText(kLoadLeading, blankToDel(rules.LeadingCharsToRemove));
  setText(kLoadTrailing, blankToDel(rules.TrailingCharsToRemove));
  setText(kLoadStrip, blankToDel(rules.StripChars));
  setText(kLoadDateFormat, kind == kDateKind && rules.DateFormat[0] == '\0' ? kDefaultDateFormat : rules.DateFormat);
  setText(kLoadDefault, rules.DefaultValue);
  setText(kLoadDivideBy, std::to_string(rules.DivideBy > 0 ? rules.DivideBy : 1));
  Layout();
}

bool CLoadInfoPage::OnKillActive() {
  // Nothing a viewer sees can be refused, nor is anything sent.
  if (owner_->mode() == kAdmSheetView) return true;
  StoreField();
  if (!valid_) return false;
  const bool large = getCheck(kLoadLargeObjects);
  const std::string text = getText(kLoadObjSize).substr(0, kObjSizeChars);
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
    if (empty) return refuse(kSizeMissing, "");
    if (!number || size <= 0 || static_cast<int64_t>(size) * 1024 > static_cast<int64_t>(limit))
      return refuse(kSizeBad, limitKb);
  } else {
    if (empty) return refuse(kCountMissing, "");
    if (!number || size < 1 || size > kLargeCountMax) return refuse(kCountBad, limitKb);
  }
  auto letter = [this](int id, char keep) {
    auto* list = dynamic_cast<wxChoice*>(item(id));
    const int at = list != nullptr ? list->GetSelection() : wxNOT_FOUND;
    return at >= 0 && static_cast<size_t>(at) < std::size(kCompressionTypes) ? kCompressionTypes[at].letter : keep;
  };
  owner_->app.docCompType = letter(kLoadDocComp, owner_->app.docCompType);
  owner_->app.resCompType = letter(kLoadResComp, owner_->app.resCompType);
  owner_->app.compObjSize = large ? static_cast<uint32_t>(size) : static_cast<uint32_t>(size) * 1024;
  owner_->postProcessText = getText(kLoadPostProcess).substr(0, kPostProcessMax);
  QvrOpt_SetPostProcessCommands(owner_->loadText, owner_->postProcessText);
  QvrOpt_SetPageId(owner_->loadText, getCheck(kLoadPageId) ? 1 : 0);
  if (owner_->app.idxType == 'A') {
    std::string parms;
    for (char c : owner_->indexer.value_or(""))
      if (c != '\r') parms += c;
    owner_->indexer = parms;
    AdmSetIndexObjAll(large, owner_->indexer);
  }
  return true;
}
