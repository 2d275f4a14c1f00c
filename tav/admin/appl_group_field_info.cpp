// The field information page of the application group sheet. The page edits
// the sheet's field entries in place: whatever the controls show belongs to
// the field named in the field list until another is chosen or the page is
// left. The four single-field roles are kept by name in the sheet, so the
// rules of one field can ask whether another field holds a role.
#include "tav/admin/appl_group_field_info.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/font.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/field_helpers.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

// Lets one field at a time be edited: shown_ names the field the controls belong to, while mask_,
// case_ and stringType_ carry its state between events. LoadField first has SaveField store the
// field shown, then fills the controls and lets OnTypeChange adapt them to the kind. The control
// handlers update roles and choices, and ComputeMask turns the boxes back into mask_. OnKillActive
// stores the last field, then checks the whole list and brings a refused field up through
// ShowField. A kind is a row index of this table throughout.
const AdmFieldKind AdmFieldKinds[9] = {{63348, 'N', 'B'}, {63349, 'I', 'B'}, {64225, 'B', 'B'},
                                       {63350, 'D', 'B'}, {63351, 'S', 'B'}, {63352, 'N', 'D'},
                                       {63353, 'I', 'C'}, {63354, 'I', 'Z'}, {63355, 'N', 'T'}};

namespace agfieldinfo {

// These are row numbers of AdmFieldKinds, so a row inserted or moved there has to be followed
// here.
constexpr int kKindBig = 2, kKindDecimal = 3, kKindString = 4, kKindDate = 5, kKindStamp = 6, kKindZoned = 7,
              kKindTime = 8;
constexpr int kBigIntegerAuthority = 9;
// The order gives the list positions that usageBits and LoadField translate; the third entry is
// the one setUsageNone adds and removes.
constexpr int kUsageTexts[] = {63345, 63346, 63347};
constexpr int kCaseTexts[] = {63362, 63363, 63364};
// Runs parallel to kCaseTexts: the position chosen in the case list is the index here.
constexpr char kCases[] = {'U', 'L', 'M'};
constexpr int kStringTypeTexts[] = {63365, 63366};
constexpr int kShownHeader = 63915, kDbHeader = 63914;
constexpr int kBusy = 63950;

constexpr int kLengthEmpty = 54997, kLengthInvalid = 54996, kMappingBlank = 54855, kMappingArrow = 54856,
              kTooLong = 62325, kMappingTwice = 54857, kMappingNotOfKind = 54858, kMappingIsIdentifier = 54859,
              kShownBlank = 62047, kNeedExpirationField = 62046, kNoLength = 54853, kValueTooLong = 54854,
              kNoSegmentDateField = 54974;
// The message form of kMaxLength; the two must change together.
constexpr const char* kMaxLengthText = "254";
constexpr int kMaxLength = 254, kSettingLength = 8, kLengthDigits = 3;
constexpr const char* kArrow = "<->";

constexpr int kStringControls[] = {1282, 1524, 1138, 1122, 1137, 1522, 1281, 1696, 1690, 1695, 1693, 1694, 1692};
// Disabled in update mode as well as in view mode, while the next set is disabled in view mode
// only. In add mode enableCountGroup switches both sets, together with kCountOnly, by whether
// there are fields.
constexpr int kUpdateSet[] = {1152, 1521, 1378, 1134, 1120, 1155, 1689, 1282, 1524, 1138, 1122, 1137, 1522};
constexpr int kViewOnly[] = {1281, 1696, 1690, 1695, 1693, 1694, 1692, 1267, 1270, 1269,
                             1271, 1273, 1691, 1708, 1274, 2043};
constexpr int kCountOnly[] = {1264, 1129, 1272, 1275};

std::string rightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string delToBlank(std::string text) {
  // The helper works in the buffer of the local copy, so the caller's text is untouched and the
  // length stays as it was.
  AdmDelToBlank(text.data());
  return text;
}

std::string blankToDel(std::string text) {
  AdmBlankToDel(text.data());
  return text;
}

bool isBlank(const std::string& text) { return text.empty() || AdmIsBlank(text.c_str()) != 0; }

// The time kind is left out on purpose of its callers: it may be a segment date but not an
// expiration date.
bool isDateKind(int kind) { return kind == kKindDate || kind == kKindStamp || kind == kKindZoned; }

}  // namespace agfieldinfo

namespace afi = agfieldinfo;

int AdmFieldKindIndex(char type, char qual) {
  // This pair has no row of its own and counts as the date kind, whose row carries N and D. Other
  // pairs without a row give -1.
  if (type == 'I' && qual == 'D') return afi::kKindDate;
  for (int i = 0; i < static_cast<int>(std::size(AdmFieldKinds)); ++i)
    if (AdmFieldKinds[i].type == type && AdmFieldKinds[i].qual == qual) return i;
  return -1;
}

// Tells by a trial conversion whether a text can be a value of the kind; the converted numbers are
// thrown away. The parsers report success with 0, hence the inversion. Kind -1, when nothing is
// selected, accepts no text.
int AdmIsValueOfKind(int kind, const char* text) {
  if (text == nullptr) return 0;
  int32_t small = 0;
  int64_t big = 0, low = 0, high = 0;
  double decimal = 0;
  switch (kind) {
    case 0: return AdmParseShort(text, &small, 0) == 0 ? 1 : 0;
    case 1: return AdmParseLong(text, &small, 0) == 0 ? 1 : 0;
    case afi::kKindBig: return AdmParseInt64(text, &big, 0) == 0 ? 1 : 0;
    case afi::kKindDecimal: return AdmParseDouble(text, &decimal, 0) == 0 ? 1 : 0;
    case afi::kKindString: return 1;
    case afi::kKindDate:
    case afi::kKindStamp:
    case afi::kKindZoned:
    case afi::kKindTime:
      // The qualifier from the table tells the parser which of the date and time forms to expect.
      return QvrTime_ParseRange(text, nullptr, AdmFieldKinds[kind].qual, &low, &high) == QVRTIME_FAILED ? 0 : 1;
    default: return 0;
  }
}

CAGFieldInfoPage::CAGFieldInfoPage(CApplGrpSheet* sheet)
    : PropertyPage(kDialogApplGroupFieldInfo, "Field Information"), owner_(sheet) {
  // The question about a missing segment date field is asked once; the
  // sheet's load takes it back for groups that exist already.
  owner_->pendingQuestion = true;
}

wxChoice* CAGFieldInfoPage::choice(int id) const { return dynamic_cast<wxChoice*>(item(id)); }
wxListCtrl* CAGFieldInfoPage::mappings() const { return dynamic_cast<wxListCtrl*>(item(kInfoMappings)); }

// The pointer leads into the sheet's own list and holds only as long as no field is added or
// removed. An empty name, or one that has gone, gives null.
AdmApplGroupFieldEntry* CAGFieldInfoPage::entry(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (AdmApplGroupFieldEntry& f : owner_->fields())
    if (f.name == name) return &f;
  return nullptr;
}

int CAGFieldInfoPage::kindShown() const {
  wxChoice* kinds = choice(kInfoKindList);
  const int at = kinds != nullptr ? kinds->GetSelection() : wxNOT_FOUND;
  // List positions and kinds differ once a kind is left out: without big integers position 2
  // stands for kind 3, the decimal.
  return at >= 0 && at < static_cast<int>(kinds_.size()) ? kinds_[static_cast<size_t>(at)] : -1;
}

bool CAGFieldInfoPage::isString() const { return kindShown() == afi::kKindString; }

int CAGFieldInfoPage::usageBits() const {
  wxChoice* usage = choice(kInfoUsageList);
  const int at = usage != nullptr ? usage->GetSelection() : wxNOT_FOUND;
  // The first entry gives 0x0001 and the second 0x0002; the third, or no selection, gives no usage
  // bit.
  return at == 0 ? 0x0001 : at == 1 ? 0x0002 : 0;
}

// The third usage entry is withheld while the field has the application-id or flag role, since
// both need a usage bit.
void CAGFieldInfoPage::setUsageNone(bool offered) {
  wxChoice* usage = choice(kInfoUsageList);
  if (usage == nullptr) return;
  const bool has = usage->GetCount() > 2;
  if (offered && !has) usage->Append(wxString::FromUTF8(GuiLoadTextString(afi::kUsageTexts[2])));
  if (!offered && has) {
    // The selection moves to the first entry before the deletion, otherwise the list would be left
    // with none.
    if (usage->GetSelection() == 2) usage->SetSelection(0);
    usage->Delete(2);
  }
}

void CAGFieldInfoPage::enableCountGroup(bool on) {
  for (int id : afi::kCountOnly) enable(id, on);
  for (int id : afi::kViewOnly) enable(id, on);
  for (int id : afi::kUpdateSet) enable(id, on);
  // Remembered so that OnSetActive switches the controls only when the answer changes.
  countEnabled_ = on;
}

void CAGFieldInfoPage::showStringControls(bool on) {
  for (int id : afi::kStringControls)
    if (wxWindow* w = item(id)) w->Show(on);
  Layout();
}

void CAGFieldInfoPage::fillFieldList() {
  wxChoice* names = choice(kInfoFieldList);
  if (names == nullptr) return;
  // Clearing drops the selection too, so callers have to select a field again.
  names->Clear();
  for (const AdmApplGroupFieldEntry& f : owner_->fields()) names->Append(wxString::FromUTF8(f.name));
}

bool CAGFieldInfoPage::OnInitPage() {
  GuiBeginBusy(afi::kBusy);
  wxListCtrl* list = mappings();
  wxChoice* kinds = choice(kInfoKindList);
  // Checked once here, which is why the other methods use the lists without testing them for null.
  if (list == nullptr || kinds == nullptr || choice(kInfoUsageList) == nullptr || choice(kInfoCaseList) == nullptr ||
      choice(kInfoStringTypeList) == nullptr || choice(kInfoFieldList) == nullptr) {
    GuiEndBusy();
    return false;
  }
  const int width = list->GetClientSize().GetWidth();
  // The first column takes the odd pixel: a width of 301 gives 151 and 150.
  list->InsertColumn(0, wxString::FromUTF8(GuiLoadTextString(afi::kShownHeader)), wxLIST_FORMAT_LEFT, width - width / 2);
  list->InsertColumn(1, wxString::FromUTF8(GuiLoadTextString(afi::kDbHeader)), wxLIST_FORMAT_LEFT, width / 2);
  if (auto* e = dynamic_cast<wxTextCtrl*>(item(kInfoLength))) e->SetMaxLength(afi::kLengthDigits);
  for (int id : {kInfoLeading, kInfoStrip, kInfoTrailing}) {
    if (auto* e = dynamic_cast<wxTextCtrl*>(item(id))) {
      e->SetMaxLength(afi::kSettingLength);
      // The size of the page's own font, and the height the edit had in it:
      // the toolkit asks more room for the fixed font, which made the edits
      // taller at the next layout, and the last of them fell off the page.
      const int height = e->GetBestSize().GetHeight();
      e->SetFont(wxFont(wxFontInfo(e->GetFont().GetPointSize()).Family(wxFONTFAMILY_TELETYPE)));
      e->SetMinSize(wxSize(-1, height));
      e->InvalidateBestSize();
      // Blanks are made visible while typing. SaveField turns the marks back into blanks before
      // storing.
      e->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { AdmEditShowBlanks(this, id, afi::kSettingLength); });
    }
  }
  for (int id : {kInfoDbValue, kInfoShownValue})
    if (auto* e = dynamic_cast<wxTextCtrl*>(item(id))) e->SetMaxLength(afi::kMaxLength);
  if (auto* e = dynamic_cast<wxTextCtrl*>(item(kInfoDbValue)))
    e->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
      // The handler stays bound for every kind and asks for the kind at each change, because
      // blanks matter only in string values.
      if (isString()) AdmEditShowBlanks(this, kInfoDbValue, afi::kMaxLength);
    });
  AdmServerNode* node = owner_->serverNode();
  const bool big = node != nullptr && node->handle != nullptr &&
                   QvrCs_UserHasAuthority(node->handle, afi::kBigIntegerAuthority) != 0;
  // kinds_ and the list grow together, which keeps positions and kinds matched when big integers
  // are left out for lack of authority.
  for (int i = 0; i < static_cast<int>(std::size(AdmFieldKinds)); ++i) {
    if (i == afi::kKindBig && !big) continue;
    kinds_.push_back(i);
    kinds->Append(wxString::FromUTF8(GuiLoadTextString(AdmFieldKinds[i].text)));
  }
  for (int text : afi::kUsageTexts) choice(kInfoUsageList)->Append(wxString::FromUTF8(GuiLoadTextString(text)));
  for (int text : afi::kCaseTexts) choice(kInfoCaseList)->Append(wxString::FromUTF8(GuiLoadTextString(text)));
  for (int text : afi::kStringTypeTexts) choice(kInfoStringTypeList)->Append(wxString::FromUTF8(GuiLoadTextString(text)));

  const int mode = owner_->mode();
  if (mode == kAdmSheetAdd) {
    choice(kInfoUsageList)->SetSelection(0);
    choice(kInfoStringTypeList)->SetSelection(0);
    choice(kInfoCaseList)->SetSelection(0);
    // The string kind cannot be missing, as big integers are the only kind ever skipped.
    const auto at = std::find(kinds_.begin(), kinds_.end(), afi::kKindString);
    kinds->SetSelection(static_cast<int>(at - kinds_.begin()));
    showStringControls(true);
  } else {
    fillFieldList();
    if (!owner_->fields().empty()) {
      choice(kInfoFieldList)->SetSelection(0);
      LoadField();
      OnTypeChange();
    }
  }
  // Comes after LoadField, which sets the enabled state of several controls itself.
  if (mode == kAdmSheetUpdate || mode == kAdmSheetView)
    for (int id : afi::kUpdateSet) enable(id, false);
  if (mode == kAdmSheetView)
    for (int id : afi::kViewOnly) enable(id, false);

  // By the time this runs the list already names the new field, while the controls still hold the
  // old one; LoadField saves the old one under shown_.
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { LoadField(); }, kInfoFieldList);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onKind(); }, kInfoKindList);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnUsageChange(); }, kInfoUsageList);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    const int at = choice(kInfoCaseList)->GetSelection();
    if (at >= 0 && at < 3) case_ = afi::kCases[at];
  }, kInfoCaseList);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    stringType_ = choice(kInfoStringTypeList)->GetSelection() == 0 ? 'F' : 'V';
  }, kInfoStringTypeList);
  // These four need no more than a new mask; expiration and segment date reach the sheet's role
  // names in SaveField. The next two boxes have handlers of their own because they also change the
  // usage list and claim their role at once.
  for (int id : {kInfoSegmentDate, kInfoHidden, kInfoUpdatable, kInfoExpiration})
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ComputeMask(); }, id);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnFlag100(); }, kInfoFlag100);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnApplIdField(); }, kInfoApplId);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddMapping(); }, kInfoAddMapping);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveMapping(); }, kInfoRemoveMapping);
  list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) {
    enable(kInfoRemoveMapping, owner_->mode() != kAdmSheetView);
  });
  list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) {
    enable(kInfoRemoveMapping, owner_->mode() != kAdmSheetView && mappings()->GetSelectedItemCount() > 0);
  });
  // Editing in place changes the first column, the shown value. The length limit is set here
  // because the edit control exists only while a label is being edited.
  list->Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, [this](wxListEvent& event) {
    if (owner_->mode() == kAdmSheetView) {
      event.Veto();
      return;
    }
    if (wxTextCtrl* edit = mappings()->GetEditControl()) edit->SetMaxLength(afi::kMaxLength);
  });
  list->Bind(wxEVT_LIST_END_LABEL_EDIT, [this](wxListEvent& event) { onEndEdit(event); });
  // The database value keeps half of the list however wide the sheet is made.
  list->Bind(wxEVT_SIZE, [list](wxSizeEvent& event) {
    // Passes the event on, so the list still does its own resizing.
    event.Skip();
    const int client = list->GetClientSize().GetWidth();
    list->SetColumnWidth(1, client / 2);
    list->SetColumnWidth(0, client - client / 2);
  });
  GuiEndBusy();
  return true;
}

bool CAGFieldInfoPage::OnSetActive() {
  // Outside add mode the list filled in OnInitPage stays valid.
  if (!owner_->addMode()) return true;
  const bool any = !owner_->fields().empty();
  if (countEnabled_ != any) enableCountGroup(any);
  wxChoice* names = choice(kInfoFieldList);
  // A changed count calls for a rebuild, and so does a date kind, because LoadField then tests the
  // expiration box against the sheet's present ExpireType(). The loop below catches a renamed
  // field, where the count alone stays equal.
  bool rebuild = names->GetCount() != owner_->fields().size() || afi::isDateKind(kindShown());
  for (const AdmApplGroupFieldEntry& f : owner_->fields())
    if (names->FindString(wxString::FromUTF8(f.name), true) == wxNOT_FOUND) rebuild = true;
  if (!rebuild) return true;
  // The field shown may have gone with the definitions page.
  if (entry(shown_) == nullptr) shown_.clear();
  // Kept aside because the selection is lost with the refilled list.
  const std::string keep = shown_;
  fillFieldList();
  if (!any) {
    shown_.clear();
    return true;
  }
  const int at = names->FindString(wxString::FromUTF8(keep), true);
  // A field that has gone gives way to the first one. LoadField then has no shown field to save,
  // as shown_ was cleared above.
  names->SetSelection(at != wxNOT_FOUND ? at : 0);
  LoadField();
  return true;
}

// Stores the controls in the field named by shown_, not in the one selected in the list. A bad
// length makes the result false, yet the other values are stored all the same. Without a shown
// field there is nothing to save and the result is true.
bool CAGFieldInfoPage::SaveField() {
  AdmApplGroupFieldEntry* f = entry(shown_);
  if (f == nullptr) return true;
  bool valid = true;
  int32_t length = 0;
  const int kind = kindShown();
  if (kind == afi::kKindString) {
    const std::string lengthText = AdmCutText(getText(kInfoLength), afi::kLengthDigits);
    f->leading = afi::delToBlank(AdmCutText(getText(kInfoLeading), afi::kSettingLength));
    f->trailing = afi::delToBlank(AdmCutText(getText(kInfoTrailing), afi::kSettingLength));
    f->strip = afi::delToBlank(AdmCutText(getText(kInfoStrip), afi::kSettingLength));
    const bool number = AdmParseLong(lengthText.c_str(), &length, 0) == 0;
    // The blank test comes before the number test, so an empty length gets its own message and not
    // the one about the range.
    if (afi::isBlank(lengthText)) {
      AdmShowError(afi::kLengthEmpty);
      valid = false;
    } else if (!number || length < 1 || length > afi::kMaxLength) {
      AdmShowError(afi::kLengthInvalid, {GuiArgText(afi::kMaxLengthText)});
      valid = false;
    }
  }
  struct Role {
    int box;
    std::string* holder;
  } roles[] = {{kInfoExpiration, &owner_->expirationField},
               {kInfoFlag100, &owner_->flagField},
               {kInfoSegmentDate, &owner_->segmentDateField},
               {kInfoApplId, &owner_->applIdField}};
  for (const Role& r : roles) {
    // A ticked box claims the role for this field. An empty box releases it only if this field
    // held it, otherwise saving one field would take the role from another.
    if (getCheck(r.box))
      *r.holder = f->name;
    else if (*r.holder == f->name)
      r.holder->clear();
  }
  // The pairs are rebuilt from the rows: the second column is the stored value and becomes the
  // first of the pair, the first column is the shown one.
  f->values.clear();
  wxListCtrl* list = mappings();
  for (long row = 0; row < list->GetItemCount(); ++row)
    f->values.emplace_back(afi::delToBlank(list->GetItemText(row, 1).utf8_string()), list->GetItemText(row, 0).utf8_string());
  f->mask = mask_;
  // With no kind selected, as for one the list does not offer, the field keeps its type and
  // qualifier.
  if (kind >= 0) {
    f->type = AdmFieldKinds[kind].type;
    f->qual = AdmFieldKinds[kind].qual;
  }
  if (kind == afi::kKindString) {
    f->stringType = stringType_;
    // The range test keeps the cast to 16 bits from wrapping.
    f->stringLen = length >= 0 && length <= 0xFFFF ? static_cast<uint16_t>(length) : 0;
    f->stringCase = case_;
  }
  valid_ = valid;
  if (!valid) {
    if (wxWindow* w = item(kInfoLength)) w->SetFocus();
    wxChoice* names = choice(kInfoFieldList);
    // The list may already stand on the field the user wanted next, so the selection goes back to
    // the one whose length has to be corrected.
    names->SetSelection(names->FindString(wxString::FromUTF8(shown_), true));
  }
  return valid;
}

void CAGFieldInfoPage::LoadField() {
  // Nothing has been changed so far, so a refused save leaves the controls with the old field.
  if (!shown_.empty() && !SaveField()) return;
  wxChoice* names = choice(kInfoFieldList);
  const int at = names->GetSelection();
  AdmApplGroupFieldEntry* f = at == wxNOT_FOUND ? nullptr : entry(names->GetString(static_cast<unsigned>(at)).utf8_string());
  case_ = 'U';
  stringType_ = 'F';
  if (f == nullptr) {
    shown_.clear();
    return;
  }
  // Set before the boxes are enabled, since the role tests below compare against the new name.
  shown_ = f->name;
  const bool add = owner_->addMode(), view = owner_->mode() == kAdmSheetView;
  wxListCtrl* list = mappings();
  list->DeleteAllItems();
  setText(kInfoDbValue, "");
  setText(kInfoShownValue, "");
  for (const auto& [internal, external] : f->values) {
    const long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(external));
    // Trimming would turn a string value of blanks only into an empty cell, so such a value is
    // shown with its blanks marked. Others lose their trailing blanks: "AB  " appears as "AB".
    const bool blank = f->type == 'S' && !internal.empty() && AdmIsBlank(internal.c_str()) != 0;
    list->SetItem(row, 1, wxString::FromUTF8(blank ? afi::blankToDel(internal) : afi::rightTrimmed(internal)));
  }
  enable(kInfoRemoveMapping, false);
  mask_ = f->mask;
  const bool usage = (mask_ & 0x0003) != 0;
  // A role belongs to one field: its box is open while nobody holds the role or this field does.
  // This one also needs a usage bit.
  enable(kInfoFlag100, (owner_->flagField.empty() || owner_->flagField == shown_) && usage && !view);
  if (add) {
    const std::string& exp = owner_->expirationField;
    enable(kInfoExpiration, owner_->ExpireType() == 'A' && (exp.empty() || exp == shown_));
    if (!owner_->segmentDateField.empty()) enable(kInfoSegmentDate, owner_->segmentDateField == shown_);
    const std::string& appl = owner_->applIdField;
    enable(kInfoApplId, (appl.empty() || appl == shown_) && usage && f->type == 'S');
  }
  setCheck(kInfoSegmentDate, (mask_ & kAdmFieldSegmentDate) != 0);
  setCheck(kInfoApplId, (mask_ & kAdmFieldApplId) != 0);
  setCheck(kInfoExpiration, (mask_ & kAdmFieldExpiration) != 0);
  setCheck(kInfoUpdatable, (mask_ & 0x0020) != 0);
  setCheck(kInfoHidden, (mask_ & 0x0040) != 0);
  setCheck(kInfoFlag100, (mask_ & kAdmFieldFlag100) != 0);
  // Has to precede the selection, because position 2 exists only while the third entry is offered.
  setUsageNone((mask_ & (kAdmFieldApplId | kAdmFieldFlag100)) == 0);
  choice(kInfoUsageList)->SetSelection((mask_ & 0x0001) != 0 ? 0 : (mask_ & 0x0002) != 0 ? 1 : 2);
  // The kind is fixed once the field has mappings, which were checked against it, or the
  // application-id role, which needs a string.
  enable(kInfoKindList, add && f->values.empty() && (mask_ & kAdmFieldApplId) == 0);
  // Must follow the boxes and the usage selection, or the mask would be taken from the field shown
  // before.
  if (add) ComputeMask();
  enable(kInfoAddMapping, !view && f->type != 'D');
  const int kind = AdmFieldKindIndex(f->type, f->qual);
  const auto shown = std::find(kinds_.begin(), kinds_.end(), kind);
  // A kind not offered on this server leaves the list without a selection; kindShown then gives -1
  // and SaveField does not touch the type.
  choice(kInfoKindList)->SetSelection(shown != kinds_.end() ? static_cast<int>(shown - kinds_.begin()) : wxNOT_FOUND);
  if (f->type == 'S') {
    case_ = f->stringCase;
    stringType_ = f->stringType;
    // A length of 0 means none is set and shows as an empty edit.
    setText(kInfoLength, f->stringLen != 0 ? std::to_string(f->stringLen) : "");
    setText(kInfoLeading, afi::blankToDel(f->leading));
    setText(kInfoTrailing, afi::blankToDel(f->trailing));
    setText(kInfoStrip, afi::blankToDel(f->strip));
    choice(kInfoCaseList)->SetSelection(case_ == 'L' ? 1 : case_ == 'M' ? 2 : 0);
    choice(kInfoStringTypeList)->SetSelection(stringType_ == 'F' ? 0 : 1);
  }
  OnTypeChange(true);
}

void CAGFieldInfoPage::onKind() { OnTypeChange(false); }

// LoadField passes true to have the controls set even when the new field is of the same kind as
// the last; a choice by the user passes false and does the work only if the kind has changed.
void CAGFieldInfoPage::OnTypeChange(bool full) {
  const int kind = kindShown();
  const bool add = owner_->addMode(), view = owner_->mode() == kAdmSheetView;
  if (full || kind != lastKind_) {
    if (add) {
      const std::string& exp = owner_->expirationField;
      const bool expiration = afi::isDateKind(kind) && owner_->ExpireType() == 'A' && (exp.empty() || exp == shown_);
      // A segment date may also be a time, unlike an expiration date, and does not depend on
      // ExpireType().
      const bool segment = (afi::isDateKind(kind) || kind == afi::kKindTime) &&
                           (owner_->segmentDateField.empty() || owner_->segmentDateField == shown_);
      // A box a kind cannot have is cleared with it: the role would go to
      // the server on a field that cannot hold it.
      if (!expiration && getCheck(kInfoExpiration) && !afi::isDateKind(kind)) setCheck(kInfoExpiration, false);
      if (!segment && getCheck(kInfoSegmentDate) && !afi::isDateKind(kind) && kind != afi::kKindTime)
        setCheck(kInfoSegmentDate, false);
      enable(kInfoExpiration, expiration);
      enable(kInfoSegmentDate, segment);
    }
    if (!view) {
      // The empty name is excluded because an unheld role is empty too and would look like this
      // field's own.
      if (owner_->flagField == shown_ && !shown_.empty())
        enable(kInfoFlag100, true);
      else if (!owner_->flagField.empty())
        enable(kInfoFlag100, false);
    }
    enable(kInfoAddMapping, !view && kind != afi::kKindDecimal);
    // Other kinds have no length, case or string type, so the settings return to their defaults
    // and do not pass to a string chosen later.
    if (kind != afi::kKindString) {
      stringType_ = 'F';
      case_ = 'U';
      choice(kInfoStringTypeList)->SetSelection(0);
      choice(kInfoCaseList)->SetSelection(0);
      setText(kInfoLength, "");
    }
    showStringControls(kind == afi::kKindString);
    lastKind_ = kind;
  }
  // LoadField has already set this box with the field's own role in mind, so it is decided again
  // only after a choice by the user.
  if (!full) enable(kInfoApplId, kind == afi::kKindString && usageBits() != 0 && owner_->applIdField.empty());
  // Boxes may have been cleared above, and mask_ has to follow them.
  if (add) ComputeMask();
}

void CAGFieldInfoPage::OnUsageChange() {
  const int kind = kindShown();
  // While a field holds the role, its box keeps the state given by LoadField; only an unclaimed
  // role follows the usage.
  if (owner_->applIdField.empty())
    enable(kInfoApplId, usageBits() != 0 && kind == afi::kKindString);
  if (owner_->flagField.empty()) enable(kInfoFlag100, usageBits() != 0);
  ComputeMask();
}

void CAGFieldInfoPage::OnFlag100() {
  // Taken before the role names change, since the branches compare the box with the earlier
  // holder.
  const bool held = owner_->flagField == shown_ && !shown_.empty();
  const bool appl = owner_->applIdField == shown_ && !shown_.empty();
  if (!held && getCheck(kInfoFlag100)) {
    owner_->flagField = shown_;
    // If the field is the application-id field as well, the third entry is already gone, and it
    // returns only when the last of the two roles is given up.
    if (!appl) setUsageNone(false);
  } else if (held && !getCheck(kInfoFlag100)) {
    owner_->flagField.clear();
    if (!appl) setUsageNone(true);
  }
  ComputeMask();
}

void CAGFieldInfoPage::OnApplIdField() {
  const bool checked = getCheck(kInfoApplId);
  const bool flag = owner_->flagField == shown_ && !shown_.empty();
  // mask_ still shows the state before the click, as ComputeMask runs last; a missing bit
  // therefore means the box has just been ticked.
  if (checked && (mask_ & kAdmFieldApplId) == 0) {
    owner_->applIdField = shown_;
    if (!flag) setUsageNone(false);
  } else if (!checked && owner_->applIdField == shown_) {
    owner_->applIdField.clear();
    if (!flag) setUsageNone(true);
  }
  // Reopens the kind only when the role is given up and no mapping remains.
  enable(kInfoKindList, !checked && mappings()->GetItemCount() == 0);
  if (checked) {
    // Ticking the box switches the field to mixed case, so AddMapping takes identifiers as typed.
    choice(kInfoCaseList)->SetSelection(2);
    case_ = 'M';
  }
  ComputeMask();
}

void CAGFieldInfoPage::ComputeMask() {
  // This bit is not among the controls read here, so it is carried over from the old mask. With it
  // set, the hidden box ticked and the first usage chosen, the result is 0x0080 + 0x0040 + 0x0001
  // = 0x00C1.
  uint16_t m = mask_ & 0x0080;
  if (getCheck(kInfoHidden)) m |= 0x0040;
  if (getCheck(kInfoUpdatable)) m |= 0x0020;
  if (getCheck(kInfoExpiration)) m |= kAdmFieldExpiration;
  if (getCheck(kInfoFlag100)) m |= kAdmFieldFlag100;
  if (getCheck(kInfoSegmentDate)) m |= kAdmFieldSegmentDate;
  if (getCheck(kInfoApplId)) m |= kAdmFieldApplId;
  m |= static_cast<uint16_t>(usageBits());
  mask_ = m;
}

void CAGFieldInfoPage::AddMapping() {
  wxBusyCursor wait;
  const std::string shown = AdmCutText(getText(kInfoShownValue), afi::kMaxLength);
  std::string db = afi::delToBlank(AdmCutText(getText(kInfoDbValue), afi::kMaxLength));
  const int caseAt = choice(kInfoCaseList)->GetSelection();
  // The case is applied before comparing and storing: with upper case chosen, "ab" is compared and
  // added as "AB". Mixed case leaves it as typed.
  if (caseAt == 0) QvrOs_StrUpper(db.data());
  if (caseAt == 1) QvrOs_StrLower(db.data());
  wxListCtrl* list = mappings();
  bool twice = false;
  // In mixed case "Ab" is accepted beside "AB" alone, which counts 1. With "AB" and "ab" both
  // present it counts 2 and is refused.
  int otherCase = 0;
  for (long row = 0; row < list->GetItemCount(); ++row) {
    const std::string have = afi::rightTrimmed(afi::delToBlank(list->GetItemText(row, 1).utf8_string()));
    if (have == db) twice = true;
    else if (caseAt == 2 && QvrOs_StrICmp(have.c_str(), db.c_str()) == 0) ++otherCase;
  }
  // In mixed case one spelling in other letters may stand beside the new one.
  if (otherCase > 1) twice = true;
  QvrSession* session = owner_->serverNode() != nullptr ? owner_->serverNode()->session : nullptr;
  const int kind = kindShown();
  // The first failed check ends the attempt and leaves both edits as they are, so the entry can be
  // corrected.
  if (afi::isBlank(db) || afi::isBlank(shown)) return AdmShowFieldError(this, afi::kMappingBlank, GuiArgText(""), kInfoDbValue);
  if (db.find(afi::kArrow) != std::string::npos)
    return AdmShowFieldError(this, afi::kMappingArrow, GuiArgText(""), kInfoDbValue);
  if (shown.find(afi::kArrow) != std::string::npos)
    return AdmShowFieldError(this, afi::kMappingArrow, GuiArgText(""), kInfoShownValue);
  if (AdmTextFitsServer(session, db.c_str(), afi::kMaxLength) == 0)
    return AdmShowFieldError(this, afi::kTooLong, GuiArgText(db.c_str()), kInfoDbValue);
  if (AdmTextFitsServer(session, shown.c_str(), afi::kMaxLength) == 0)
    return AdmShowFieldError(this, afi::kTooLong, GuiArgText(shown.c_str()), kInfoShownValue);
  if (twice) return AdmShowFieldError(this, afi::kMappingTwice, GuiArgText(db.c_str()), kInfoDbValue);
  // Comes after the blank check, so a string, which accepts any text, still needs a value. Without
  // a selected kind the check fails and the message has an empty kind name.
  if (AdmIsValueOfKind(kind, db.c_str()) == 0) {
    const std::string kindText = kind >= 0 ? GuiLoadTextString(AdmFieldKinds[kind].text) : std::string();
    return AdmShowFieldError(this, afi::kMappingNotOfKind, GuiArgText(kindText.c_str()), kInfoDbValue);
  }
  // The pair goes into the list only; the sheet's field receives it with the next SaveField.
  const long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(shown));
  list->SetItem(row, 1, wxString::FromUTF8(db));
  list->EnsureVisible(row);
  setText(kInfoDbValue, "");
  setText(kInfoShownValue, "");
  // From now on a value is tied to the kind it was checked against, so the kind stays fixed until
  // RemoveMapping takes the last row.
  enable(kInfoKindList, false);
  if (wxWindow* w = item(kInfoDbValue)) w->SetFocus();
}

void CAGFieldInfoPage::RemoveMapping() {
  if (owner_->mode() == kAdmSheetView) return;
  wxListCtrl* list = mappings();
  const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;
  // In an existing group an application may hold the value as its identifier. Removing it would
  // leave that application with a value the field no longer defines, so it is refused and the
  // application named.
  if (owner_->mode() == kAdmSheetUpdate && owner_->applIdField == shown_ && !shown_.empty()) {
    const std::string value = afi::rightTrimmed(afi::delToBlank(list->GetItemText(row, 1).utf8_string()));
    const QvrAppGroupInfo* g = owner_->loadedGroup();
    for (uint16_t i = 0; g != nullptr && g->apps != nullptr && i < g->appCount; ++i) {
      const QvrAppInfo& a = g->apps[i];
      // Padding is trimmed on both sides, so a stored "AB  " still protects the row "AB".
      if (a.alias == nullptr || afi::rightTrimmed(a.alias) != value) continue;
      AdmShowFieldError2(this, afi::kMappingIsIdentifier, value.c_str(), std::string(a.name, strnlen(a.name, sizeof a.name)).c_str(),
                         kInfoMappings);
      return;
    }
  }
  list->DeleteItem(row);
  enable(kInfoRemoveMapping, false);
  if (wxWindow* w = item(kInfoDbValue)) w->SetFocus();
  enable(kInfoKindList, owner_->addMode() && list->GetItemCount() == 0 && (mask_ & kAdmFieldApplId) == 0);
}

// Checks the shown value after editing in place, by the same blank, arrow and length rules
// AddMapping applies to it. A veto keeps the old label.
void CAGFieldInfoPage::onEndEdit(wxListEvent& event) {
  if (event.IsEditCancelled() || owner_->mode() == kAdmSheetView) return;
  const std::string text = event.GetLabel().utf8_string();
  QvrSession* session = owner_->serverNode() != nullptr ? owner_->serverNode()->session : nullptr;
  if (afi::isBlank(text)) {
    AdmShowError(afi::kShownBlank);
    event.Veto();
  } else if (text.find(afi::kArrow) != std::string::npos) {
    AdmShowError(afi::kMappingArrow);
    event.Veto();
  } else if (AdmTextFitsServer(session, text.c_str(), afi::kMaxLength) == 0) {
    AdmShowError(afi::kTooLong, {GuiArgText(text.c_str())});
    event.Veto();
  }
}

// Brings up a field by name as if it had been chosen in the list, which also saves the one shown.
// An unknown name changes nothing.
void CAGFieldInfoPage::ShowField(const std::string& name) {
  wxChoice* names = choice(kInfoFieldList);
  const int at = names->FindString(wxString::FromUTF8(name), true);
  if (at == wxNOT_FOUND) return;
  names->SetSelection(at);
  LoadField();
}

bool CAGFieldInfoPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  // The checks below read the list, so the values still in the controls must be stored first.
  if (!SaveField()) return false;
  std::vector<AdmApplGroupFieldEntry>& fields = owner_->fields();
  // With this expiry type some field has to carry the expiration bit; an empty list is let
  // through.
  if (!fields.empty() && owner_->ExpireType() == 'A' &&
      std::none_of(fields.begin(), fields.end(),
                   [](const AdmApplGroupFieldEntry& f) { return (f.mask & kAdmFieldExpiration) != 0; })) {
    AdmShowFieldError(this, afi::kNeedExpirationField, GuiArgText(""), kInfoFieldList);
    return false;
  }
  QvrSession* session = owner_->serverNode() != nullptr ? owner_->serverNode()->session : nullptr;
  bool refused = false;
  // Names, not references: showing a field saves the one shown into the list.
  std::vector<std::string> names;
  for (const AdmApplGroupFieldEntry& f : fields) names.push_back(f.name);
  for (const std::string& name : names) {
    // Looked up afresh on each round, by name, because ShowField may have run in the round before.
    const AdmApplGroupFieldEntry* f = entry(name);
    if (f == nullptr || f->type != 'S') continue;
    // Catches fields that were never shown, whose length SaveField has not checked.
    if (f->stringLen == 0) {
      ShowField(name);
      AdmShowFieldError2(this, afi::kNoLength, name.c_str(), afi::kMaxLengthText, kInfoLength);
      return false;
    }
    const struct {
      const std::string* text;
      int control;
    } settings[] = {{&f->strip, kInfoStrip}, {&f->leading, kInfoLeading}, {&f->trailing, kInfoTrailing}};
    for (const auto& s : settings) {
      if (s.text->empty() || AdmTextFitsServer(session, s.text->c_str(), afi::kSettingLength) != 0) continue;
      // Copied before ShowField, whose save and reload of fields could change the text the pointer
      // leads to.
      const std::string text = *s.text;
      ShowField(name);
      AdmShowFieldError(this, afi::kTooLong, GuiArgText(text.c_str()), s.control);
      return false;
    }
    const uint16_t length = f->stringLen;
    std::string tooLong;
    // Sizes count bytes, not characters: with length 3 the value "ABCD" is too long. The first
    // such value stands for the field in the message.
    for (const auto& [internal, external] : f->values)
      if (internal.size() > length) {
        tooLong = internal;
        break;
      }
    if (!tooLong.empty()) {
      ShowField(name);
      AdmShowFieldError2(this, afi::kValueTooLong, tooLong.c_str(), name.c_str(), kInfoMappings);
      // The loop goes on, so further fields with values too long are reported as well; the refusal
      // follows at the end.
      refused = true;
    }
  }
  if (refused) return false;
  // Without any field there is nothing to ask about yet: an answer now would
  // keep the question from the group that gets its fields later.
  if (owner_->pendingQuestion && !fields.empty() &&
      std::none_of(fields.begin(), fields.end(),
                   [](const AdmApplGroupFieldEntry& f) { return (f.mask & kAdmFieldSegmentDate) != 0; })) {
    if (AdmAskYesNo(afi::kNoSegmentDateField, {}, false) != 0) owner_->pendingQuestion = false;
  }
  return true;
}
