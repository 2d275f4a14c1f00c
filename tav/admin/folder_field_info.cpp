// The folder sheet's field information page.
#include "tav/admin/folder_field_info.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "tav/admin/field_helpers.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/gui/env/message.h"

// Each row ties an operator's check box to its bit and to the id of its text. The twelve bits are
// distinct, so a field's operators fit in one mask. The row order is also the order in which the
// default operator list is filled.
const AdmFolderOperator AdmFolderOperators[12] = {
    {1170, 0x0400, 63318}, {1165, 0x0001, 63319}, {1168, 0x0010, 63320}, {1164, 0x0020, 63321},
    {1171, 0x0040, 63322}, {1167, 0x0004, 63323}, {1169, 0x0100, 63324}, {1174, 0x0008, 63325},
    {1177, 0x0800, 63326}, {1172, 0x0002, 63327}, {1178, 0x0080, 63328}, {1176, 0x0200, 63329},
};

namespace f_field_info {

using namespace adm_ids;

// These bits must match the ones in AdmFolderOperators, because the rules below compare them with
// a row's bit.
constexpr uint16_t kEq = 0x0001, kIn = 0x0040, kNotIn = 0x0080, kLike = 0x0100, kNotLike = 0x0200;
constexpr uint16_t kBetween = 0x0400, kNotBetween = 0x0800;
// Group field MASK bits: a segment date field, the application-id field.
constexpr uint16_t kMaskSegmentDate = 0x0004, kMaskApplId = 0x0008;
// USR_MASK: 0x02 a default value is filled in; 0x04 needs 0x02.
constexpr uint16_t kUsrDefault = 0x02, kUsrFixed = 0x04;
// The two arrays run in parallel: box i sets bit i, so 1157 goes with 0x02 and 1158 with 0x04. A
// box added to one needs a bit added to the other.
constexpr int kUsrBoxes[] = {1156, 1157, 1158, 1161, 1162};
constexpr uint16_t kUsrBits[] = {0x01, 0x02, 0x04, 0x08, 0x10};
constexpr int kViewDisabled[] = {1116, 1118, 1160, 1215, 1156, 1157, 1158, 1179, 1143, 1332, 1330,
                                 1163, 1180, 1161, 1162, 1335, 1217, 1536};
constexpr int kCountGroup[] = {1133, 1115, 1362, 1347};
// Every control some kind shows.
constexpr int kKindControls[] = {1189, 1190, 1187, 1188, 1191, 1192, 1136, 1154, 1033, 1194, 1218, 1724,
                                 1725, 1193, 1184, 1185, 1186, 1181, 1182, 1183, 1219, 1221, 1224};
constexpr int kNoValueControls[] = {1116, 1118, 1156, 1157, 1158, 1161, 1162, 1332};
// The position here, 0 for query, 1 for display and 2 for sort, is the index that orderOf,
// zeroCountOf and pending_ go by.
constexpr int kOrderIds[] = {kInfoQueryOrder, kInfoDisplayOrder, kInfoSortOrder};
// These bounds stand for no limit: LoadField shows them as an empty box, and checkNumbers hands
// them to the parser along with the text.
constexpr double kDoubleLow = -1000000000.0, kDoubleHigh = 1000000000.0;
constexpr int kFsBusy = 63950;
constexpr int kTextNoFormat = 63058;

bool isDateKind(int kind) { return kind >= 5 && kind <= 8; }
bool isNumberKind(int kind) { return kind >= 0 && kind <= 3; }
// Type 'S' is kept apart, since of the text types it alone has a second value and wildcards on
// this page.
bool isTextType(char type) { return type == 'A' || type == 'C' || type == 'T'; }

// A name that fills its array need not end in a zero, so the array size bounds the length.
std::string fieldName(const AdmFolderFieldSetting& s) { return std::string(s.field.name, strnlen(s.field.name, sizeof s.field.name)); }

// Returns a reference, so callers can renumber the field in place.
uint16_t& orderOf(AdmFolderFieldSetting& s, int which) {
  return which == 0 ? s.field.queryOrder : which == 1 ? s.field.dsplOrder : s.field.sortOrder;
}
uint16_t& zeroCountOf(AdmFolderPermEntry& h, int which) {
  return which == 0 ? h.notQueried : which == 1 ? h.notShown : h.notSorted;
}

// The digits after the point of a number's text.
size_t decimalsOf(const std::string& text) {
  // Only digits right after the point count: "12.50" gives 2, while "12" and "12." give 0.
  const size_t dot = text.find('.');
  if (dot == std::string::npos) return 0;
  size_t n = 0;
  for (size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++n;
  return n;
}

// Takes blanks off both ends and leaves tabs alone; a text of blanks only becomes empty.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

}  // namespace f_field_info

namespace ffi = f_field_info;

// Each test can only refuse, so an operator passes when none of them objects. For example, a field
// of type 'S' with mapType 3, an empty group mask and none of the kinds or quals named here loses
// between and not between and keeps the other ten.
bool AdmFolderOperatorAllowed(uint16_t bit, int kind, char type, char qual, uint16_t mapType, uint16_t groupMask) {
  using namespace ffi;
  if ((groupMask & kMaskSegmentDate) != 0 && bit != kEq && bit != kBetween) return false;
  if ((kind >= 9 && kind <= 13) && bit != kEq) return false;
  if ((qual == 'D' || qual == 'C' || qual == 'Z' || qual == 'T') &&
      (bit == kIn || bit == kNotIn || bit == kLike || bit == kNotLike))
    return false;
  if ((bit == kLike || bit == kNotLike) && type != 'S') return false;
  if (mapType == 2 && bit != kEq) return false;
  if (mapType == 3 && (bit == kBetween || bit == kNotBetween)) return false;
  if ((groupMask & kMaskApplId) != 0 && bit != kEq) return false;
  return true;
}

// Moves one field to position now and shifts the others so that the used positions stay 1, 2, 3
// and so on; 0 means a field has no position. With orders 1, 2, 3, 4, moving the last field to 2
// turns 2 into 3 and 3 into 4. A refused move returns false before anything is changed.
bool AdmRenumberOrder(std::vector<uint16_t*>& orders, size_t shown, uint16_t now, uint16_t was, uint16_t* zeroCount) {
  size_t k = 0;
  for (uint16_t* o : orders)
    if (*o != 0) ++k;
  // With k fields placed, position k + 1 is open only to a field that had none, which then joins
  // at the end. A field already placed is one of the k, so going past k would leave a gap.
  if (now > k && !(now == k + 1 && was == 0)) return false;
  for (size_t i = 0; i < orders.size(); ++i) {
    if (i == shown) continue;
    uint16_t& v = *orders[i];
    if (v == 0) continue;
    // Both positions set means a move: only the fields between the old and the new place shift by
    // one, towards the place left free.
    if (now != 0 && was != 0) {
      if (now <= v && v < was) ++v;
      else if (was < v && v <= now) --v;
    } else if (now != 0) {
      // A newly placed field pushes back those at or behind its position: placing one at 2 among
      // 1, 2, 3 gives 1, 3, 4 for the others.
      if (v >= now) ++v;
    } else if (was != 0) {
      // A field taken out has its gap closed: removing 2 from 1, 2, 3 turns 3 into 2.
      if (v > was) --v;
    }
  }
  *orders[shown] = now;
  // The holder's count of fields without a position changes only when a field crosses between 0
  // and a real position. The test above zero keeps the unsigned count from wrapping round.
  if (zeroCount != nullptr) {
    if (now == 0 && was != 0) ++*zeroCount;
    if (now != 0 && was == 0 && *zeroCount > 0) --*zeroCount;
  }
  return true;
}

CFFieldInfoPage::CFFieldInfoPage(CFolderSheet* sheet)
    : PropertyPage(adm_ids::kDialogFolderFieldInfo, "Field Information"), owner_(sheet) {}

bool CFFieldInfoPage::viewMode() const { return owner_->mode() == kAdmSheetView; }

// Gives null when the control is missing or of another class, so callers test the result.
wxChoice* CFFieldInfoPage::choice(int id) const { return dynamic_cast<wxChoice*>(item(id)); }

// The pointer leads into the sheet's own list: writing through it changes the sheet, and it holds
// only as long as that list is not resized.
AdmFolderPermEntry* CFFieldInfoPage::holderEntry(const std::string& name) const {
  for (AdmFolderPermEntry& e : owner_->GetPermEntries())
    if (e.name == name) return &e;
  return nullptr;
}

// Takes a null holder, so it can be called straight on the result of holderEntry.
AdmFolderFieldSetting* CFFieldInfoPage::setting(AdmFolderPermEntry* holder, const std::string& field) const {
  if (holder == nullptr) return nullptr;
  for (AdmFolderFieldSetting& s : holder->settings)
    if (ffi::fieldName(s) == field) return &s;
  return nullptr;
}

// Tries three sources in turn: the names saved by the definitions page, then the folder's
// definition with hidden fields before shown ones, then the settings of the first entry.
std::vector<std::string> CFFieldInfoPage::fieldNames() const {
  std::vector<std::string> out;
  if (CFFieldDefnPage* fields = owner_->fieldPage(); fields != nullptr && !fields->savedNames().empty())
    return fields->savedNames();
  if (!owner_->addMode() && owner_->GetDefinition() != nullptr) {
    for (size_t i = 0; i < owner_->hiddenCount(); ++i) out.push_back(owner_->GetHiddenFieldName(i));
    for (size_t i = 0; i < owner_->shownCount(); ++i) out.push_back(owner_->GetShownFieldName(i));
    return out;
  }
  for (const AdmFolderFieldSetting& s : owner_->GetPermEntries().front().settings) out.push_back(ffi::fieldName(s));
  return out;
}

void CFFieldInfoPage::fillFields(const std::vector<std::string>& names) {
  wxChoice* fields = choice(adm_ids::kInfoField);
  if (fields == nullptr) return;
  fields->Clear();
  for (const std::string& n : names) fields->Append(wxString::FromUTF8(n));
  if (!names.empty()) fields->SetSelection(0);
}

// Rebuilds the list but keeps the chosen holder where it is still listed, because OnSetActive
// calls this when the user comes back to the page.
void CFFieldInfoPage::fillHolders() {
  wxChoice* holders = choice(adm_ids::kInfoHolder);
  if (holders == nullptr) return;
  const std::string was = holders->GetSelection() != wxNOT_FOUND ? holders->GetStringSelection().utf8_string() : "";
  holders->Clear();
  // With own settings only, the last entry is the sole choice and the control is locked.
  if (owner_->GetOwnSettingsOnly()) {
    holders->Append(wxString::FromUTF8(owner_->GetPermEntries().back().name));
    holders->SetSelection(0);
    holders->Disable();
    return;
  }
  for (const AdmFolderPermEntry& e : owner_->GetPermEntries()) {
    // The first entry is listed whatever its flags; the others need the own-settings bit and a
    // state other than 1.
    const bool own = &e == &owner_->GetPermEntries().front() ||
                     ((e.perms & kAdmFolderOwnSettings) != 0 && e.state != 1);
    if (own) holders->Append(wxString::FromUTF8(e.name));
  }
  // The first entry is appended first, so index 0 lands on it when the former holder is gone. The
  // name is matched with letter case.
  const int at = was.empty() ? wxNOT_FOUND : holders->FindString(wxString::FromUTF8(was), true);
  holders->SetSelection(at != wxNOT_FOUND ? at : 0);
}

// Sets limits and first contents, then binds the events. No field is loaded here; that waits for
// OnSetActive. Several handlers only update members such as usrMask_ and sortType_, which
// SaveField later copies into the field.
bool CFFieldInfoPage::OnInitPage() {
  using namespace adm_ids;
  for (int id : ffi::kOrderIds)
    if (wxChoice* c = choice(id)) {
      c->Append("0");
      c->SetSelection(0);
    }
  for (int id : {kInfoShownFormat, kInfoDateFormat})
    if (auto* box = dynamic_cast<wxComboBox*>(item(id))) box->SetMaxLength(60);
  for (auto [id, limit] : {std::pair{kInfoDecimals, 4}, {kInfoCount, 5}})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(static_cast<unsigned long>(limit));
  if (owner_->mode() == kAdmSheetAdd) setCheck(kInfoBefore, true);
  // In add mode the list stays empty for now, and OnSetActive fills it once it finds that fields
  // have been defined.
  if (!owner_->addMode()) fillFields(fieldNames());
  fillHolders();
  showKind(-1);
  if (viewMode()) enableAll(false);

  if (wxChoice* h = choice(kInfoHolder)) h->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { HolderChanged(); });
  if (wxChoice* f = choice(kInfoField)) f->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { LoadField(); });
  for (int id : ffi::kOrderIds)
    if (wxChoice* c = choice(id)) c->Bind(wxEVT_CHOICE, [this, id](wxCommandEvent&) { OnOrderChosen(id); });
  if (wxChoice* d = choice(kInfoDefaultOp))
    d->Bind(wxEVT_CHOICE, [this, d](wxCommandEvent&) {
      const std::string text = d->GetStringSelection().utf8_string();
      // The list holds only the operators that are switched on, so its index is no index into the
      // table and the row is found by its text.
      for (const AdmFolderOperator& op : AdmFolderOperators)
        if (text == AdmLoadText(op.text)) defOp_ = op.bit;
    });
  for (const AdmFolderOperator& op : AdmFolderOperators)
    Bind(wxEVT_CHECKBOX, [this, box = op.box](wxCommandEvent&) { ToggleOperator(box); }, op.box);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { sortType_ = getCheck(kInfoAscending) ? 'A' : 'D'; }, kInfoAscending);
  for (size_t i = 0; i < std::size(ffi::kUsrBoxes); ++i)
    Bind(wxEVT_CHECKBOX, [this, i](wxCommandEvent&) {
      const bool on = getCheck(ffi::kUsrBoxes[i]);
      const uint16_t bit = ffi::kUsrBits[i];
      usrMask_ = on ? static_cast<uint16_t>(usrMask_ | bit) : static_cast<uint16_t>(usrMask_ & ~bit);
      // A fixed default needs a default.
      if (bit == ffi::kUsrFixed && on) {
        usrMask_ |= ffi::kUsrDefault;
        setCheck(1157, true);
      }
      // The reverse of the rule above: without a default the fixed flag must go too. Ticking 1158
      // on an empty mask gives 0x06, and clearing 1157 after that gives 0.
      if (bit == ffi::kUsrDefault && !on) {
        usrMask_ = static_cast<uint16_t>(usrMask_ & ~ffi::kUsrFixed);
        setCheck(1158, false);
      }
    }, ffi::kUsrBoxes[i]);
  for (int id : {kInfoWildAppend, kInfoWildPrepend})
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      const bool a = getCheck(kInfoWildAppend), p = getCheck(kInfoWildPrepend);
      // Two boxes fold into one letter: both give 'B', append alone 'A', prepend alone 'P' and
      // neither 'N'. LoadField splits it again.
      stringWild_ = a && p ? 'B' : a ? 'A' : p ? 'P' : 'N';
    }, id);
  for (int id : {kInfoValue1, kInfoValue2, kInfoMin, kInfoMax})
    if (wxWindow* edit = item(id)) edit->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { ShowBlanksByKind(id); });
  // The letter is copied into the lambda under a new name because C++17 does not let a lambda
  // capture a structured binding.
  for (auto [id, letter] : {std::pair{kInfoDays, 'D'}, {kInfoMonths, 'M'}, {kInfoYears, 'Y'}, {kInfoHours, 'H'},
                            {kInfoMinutes, 'I'}, {kInfoSeconds, 'S'}})
    Bind(wxEVT_RADIOBUTTON, [this, l = letter](wxCommandEvent&) { dateDefType_ = l; }, id);
  return true;
}

void CFFieldInfoPage::enableAll(bool on) {
  for (int id : ffi::kViewDisabled) enable(id, on);
  for (const AdmFolderOperator& op : AdmFolderOperators) enable(op.box, on);
  for (int id : ffi::kKindControls) enable(id, on);
}

// Brings the page in step with fields and holders edited elsewhere in the sheet, then reloads the
// controls. The order matters: both lists must be right before HolderChanged leads to LoadField,
// which reads their selections.
bool CFFieldInfoPage::OnSetActive() {
  using namespace adm_ids;
  const std::vector<AdmFolderFieldSetting>& head = owner_->GetPermEntries().front().settings;
  const bool noField = head.empty();
  if (owner_->addMode()) {
    for (int id : ffi::kCountGroup) enable(id, !noField);
    for (int id : ffi::kViewDisabled) enable(id, !noField);
    for (const AdmFolderOperator& op : AdmFolderOperators) enable(op.box, !noField);
    if (noField) showKind(-1);
  }
  if (!viewMode()) {
    wxChoice* fields = choice(kInfoField);
    std::vector<std::string> listed;
    for (unsigned i = 0; fields != nullptr && i < fields->GetCount(); ++i) listed.push_back(fields->GetString(i).utf8_string());
    std::vector<std::string> headNames;
    for (const AdmFolderFieldSetting& s : head) headNames.push_back(ffi::fieldName(s));
    // Sorted copies are compared, so a mere change of order among the fields does not throw away
    // what is shown.
    std::vector<std::string> a = listed, b = headNames;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // An empty field_ makes SaveField return at once, so what the controls still hold is not
    // stored into a field that may no longer exist.
    if (a != b) {
      // The fields changed on the definitions page: what was shown is gone.
      field_.clear();
      for (int id : ffi::kOrderIds)
        if (wxChoice* c = choice(id)) {
          c->Clear();
          c->Append("0");
          c->SetSelection(0);
        }
      fillFields(fieldNames());
    }
    // With no fields HolderChanged returns before loading anything, so leftovers of the last field
    // must be cleared here.
    if (noField) {
      for (int id : {kInfoValue1, kInfoValue2}) setText(id, "");
      if (wxChoice* d = choice(kInfoDefaultOp)) d->Clear();
      for (const AdmFolderOperator& op : AdmFolderOperators) setCheck(op.box, false);
      for (int id : {1536, 1156, 1157, 1158, 1161, 1162}) setCheck(id, false);
    }
  }
  if (!owner_->GetOwnSettingsOnly()) fillHolders();
  if (wxChoice* fields = choice(kInfoField); fields != nullptr && fields->GetCount() > 0 && field_.empty())
    fields->SetSelection(0);
  // Outside view mode, a field still on show is first saved from the controls and then loaded
  // again.
  HolderChanged();
  return true;
}

void CFFieldInfoPage::HolderChanged() {
  if (owner_->GetPermEntries().front().settings.empty()) return;
  LoadField();
}

// Only notes the choice; the positions of the other fields shift when SaveField applies it. List
// entry i reads i, so the selected index is the order itself.
void CFFieldInfoPage::OnOrderChosen(int id) {
  const int which = id == adm_ids::kInfoQueryOrder ? 0 : id == adm_ids::kInfoDisplayOrder ? 1 : 2;
  AdmFolderFieldSetting* s = setting(holderEntry(holder_), field_);
  wxChoice* c = choice(id);
  if (s == nullptr || c == nullptr) return;
  pending_[which].on = true;
  pending_[which].now = static_cast<uint16_t>(std::max(0, c->GetSelection()));
  pending_[which].was = ffi::orderOf(*s, which);
}

// Expects shown to be one of this holder's settings, as its index is found by comparing addresses.
void CFFieldInfoPage::applyPendingOrders(AdmFolderPermEntry* holder, AdmFolderFieldSetting* shown) {
  if (holder == nullptr || shown == nullptr) return;
  for (int which = 0; which < 3; ++which) {
    if (!pending_[which].on) continue;
    std::vector<uint16_t*> orders;
    size_t at = 0;
    for (size_t i = 0; i < holder->settings.size(); ++i) {
      if (&holder->settings[i] == shown) at = i;
      orders.push_back(&ffi::orderOf(holder->settings[i], which));
    }
    // The former position is read from the field at this moment, so the renumbering starts from
    // what is stored.
    AdmRenumberOrder(orders, at, pending_[which].now, ffi::orderOf(*shown, which), &ffi::zeroCountOf(*holder, which));
    pending_[which].on = false;
  }
}

void CFFieldInfoPage::RebuildOrderList(int id, AdmFolderPermEntry* holder, uint16_t current) {
  wxChoice* c = choice(id);
  if (c == nullptr || holder == nullptr) return;
  const int which = id == adm_ids::kInfoQueryOrder ? 0 : id == adm_ids::kInfoDisplayOrder ? 1 : 2;
  size_t zeros = 0;
  for (AdmFolderFieldSetting& s : holder->settings)
    if (ffi::orderOf(s, which) == 0) ++zeros;
  // Of five fields with two at 0, three are placed. A placed field is then offered 0 to 3, and one
  // without a position 0 to 4 so that it can join at the end. This is the range AdmRenumberOrder
  // accepts.
  size_t k = holder->settings.size() - zeros + (current == 0 ? 1 : 0);
  c->Clear();
  for (size_t i = 0; i <= k; ++i) c->Append(std::to_string(i));
  c->SetSelection(current <= k ? current : 0);
}

// Hides all the kind controls first and then shows those of the given kind, so nothing of the
// former kind stays. A kind without a case, such as -1, shows none of them.
void CFFieldInfoPage::showKind(int kind) {
  using namespace adm_ids;
  for (int id : ffi::kKindControls)
    if (wxWindow* w = item(id)) w->Hide();
  // Kinds 9, 10 and 13 hide these controls; the other kinds, -1 included, bring them back.
  for (int id : ffi::kNoValueControls)
    if (wxWindow* w = item(id)) w->Show(kind != 9 && kind != 10 && kind != 13);
  std::vector<int> shown;
  // The limit is the number of characters the two value edits and the two range edits accept. 254
  // is also the length checkTexts tests against.
  int limit = 254;
  switch (kind) {
    case 0: case 1: case 2:
      shown = {1189, 1190, 1187, 1188};
      limit = kind == 0 ? 5 : kind == 1 ? 8 : 20;
      break;
    case 3:
      shown = {1189, 1190, 1191, 1192, 1187, 1188};
      limit = 18;
      break;
    case 4:
      shown = {1136, 1154, 1033};
      break;
    case 5: case 6: case 7:
      shown = {1194, 1218, 1189, 1724, 1725, 1190, 1193, 1184, 1185, 1186, 1219, 1221, 1224, 1187, 1188};
      break;
    case 8:
      shown = {1194, 1218, 1189, 1190, 1724, 1725, 1193, 1181, 1182, 1183, 1219, 1221, 1224, 1187, 1188};
      break;
    default:
      break;
  }
  for (int id : shown)
    if (wxWindow* w = item(id)) {
      w->Show();
      if (viewMode()) w->Disable();
    }
  for (int id : {kInfoValue1, kInfoValue2, kInfoMin, kInfoMax})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(static_cast<unsigned long>(limit));
  // Must run before kind_ is updated: the format lists are refilled only when a date kind differs
  // from the kind last shown.
  if (ffi::isDateKind(kind) && kind != kind_) {
    for (int id : {kInfoShownFormat, kInfoDateFormat})
      if (auto* box = dynamic_cast<wxComboBox*>(item(id))) {
        box->Clear();
        AdmFillDateFormats(box, kind);
      }
  }
  kind_ = kind;
  Layout();
}

// Switches the page to the chosen field and holder after saving the ones on show. Members such as
// ops_, defOp_ and usrMask_ then serve as the working copy, which the controls' events edit and
// SaveField writes back.
void CFFieldInfoPage::LoadField() {
  using namespace adm_ids;
  // If the values on show are refused, SaveField has already set both lists back to them, so
  // stopping here keeps lists, members and controls in agreement.
  if (!SaveField()) return;
  wxChoice* fields = choice(kInfoField);
  wxChoice* holders = choice(kInfoHolder);
  if (fields == nullptr || holders == nullptr || fields->GetSelection() == wxNOT_FOUND) return;
  field_ = fields->GetStringSelection().utf8_string();
  holder_ = holders->GetSelection() != wxNOT_FOUND ? holders->GetStringSelection().utf8_string() : kAdmFolderHead;
  // Cleared after the save, which still needed them, so that an order chosen for one field is not
  // applied to the next.
  for (Pending& p : pending_) p = Pending();
  AdmFolderPermEntry* holder = holderEntry(holder_);
  // A holder's settings are fetched when it is chosen and its list is still empty; the head entry
  // is exempt.
  if (holder != nullptr && holder->settings.empty() && holder_ != kAdmFolderHead && owner_->GetDefinition() != nullptr) {
    wxBusyCursor wait;
    AdmFetchHolderFieldSettings(owner_->GetDefinition()->fid, *holder, owner_->GetOwnSettingsOnly());
  }
  AdmFolderFieldSetting* s = setting(holder, field_);
  const AdmFolderFieldSetting* head = setting(&owner_->GetPermEntries().front(), field_);
  // An empty field_ tells SaveField that there is nothing on show to store.
  if (s == nullptr || head == nullptr) {
    field_.clear();
    return;
  }
  const QvrFolderField& f = s->field;
  usrMask_ = f.usrMask;
  ops_ = f.ops;
  defOp_ = f.defOp;
  // Any letter other than 'D' is read as ascending.
  sortType_ = f.sortType == 'D' ? 'D' : 'A';
  stringWild_ = static_cast<char>(f.type == 'S' ? f.range.stringWild : 'N');
  dateDefType_ = f.dateDefType;
  for (size_t i = 0; i < std::size(ffi::kUsrBoxes); ++i) setCheck(ffi::kUsrBoxes[i], (usrMask_ & ffi::kUsrBits[i]) != 0);
  RebuildOrderList(kInfoDisplayOrder, holder, f.dsplOrder);
  RebuildOrderList(kInfoQueryOrder, holder, f.queryOrder);
  RebuildOrderList(kInfoSortOrder, holder, f.sortOrder);
  setCheck(kInfoAscending, sortType_ == 'A');
  // Operators.
  const int kind = AdmFieldTypeIndex(f.type, f.qual);
  wxChoice* defaults = choice(kInfoDefaultOp);
  if (defaults == nullptr) return;
  defaults->Clear();
  for (const AdmFolderOperator& op : AdmFolderOperators) {
    const bool on = (ops_ & op.bit) != 0;
    setCheck(op.box, on);
    if (on) defaults->Append(wxString::FromUTF8(AdmLoadText(op.text)));
    // The entry just appended is the last one, hence the count less one as its index.
    if (on && op.bit == defOp_) defaults->SetSelection(static_cast<int>(defaults->GetCount()) - 1);
    // The group mask is taken from the first entry's copy of the field, whichever holder is shown.
    if (!viewMode()) enable(op.box, AdmFolderOperatorAllowed(op.bit, kind, f.type, f.qual, f.mapType, head->groupMask));
  }
  // Comes before the values are set, since it may empty the two date format boxes that are filled
  // further down.
  showKind(kind);
  // Values.
  auto shownText = [](std::string text) {
    // Blanks alone would look like an empty box, so they are shown as 0x7F characters; readBack
    // turns them into blanks again.
    if (!text.empty() && AdmIsBlank(text.c_str()) != 0) AdmBlankToDel(text.data());
    return text;
  };
  std::string v1, v2, lo, hi;
  char buf[QVRTIME_TEXT_SIZE];
  switch (f.type) {
    case 'A': case 'C': case 'T':
      v1 = s->hasValue1 ? s->value1 : "";
      break;
    case 'S':
      v1 = s->hasValue1 ? s->value1 : "";
      v2 = s->hasValue2 ? s->value2 : "";
      setCheck(kInfoWildAppend, stringWild_ == 'A' || stringWild_ == 'B');
      setCheck(kInfoWildPrepend, stringWild_ == 'P' || stringWild_ == 'B');
      break;
    case 'B': {
      auto text = [](int64_t v) { return std::to_string(v); };
      // The extreme 64-bit values stand for no value or no limit and leave the box empty.
      if (f.defValue1.b != INT64_MIN) v1 = text(f.defValue1.b);
      if (f.defValue2.b != INT64_MAX) v2 = text(f.defValue2.b);
      if (f.range.b.min != INT64_MIN) lo = text(f.range.b.min);
      if (f.range.b.max != INT64_MAX) hi = text(f.range.b.max);
      break;
    }
    case 'D': {
      char format[16];
      // Builds the number format from the field's decimals: with 2 it becomes "%.2lf", which
      // prints 3.14159 as 3.14.
      std::snprintf(format, sizeof format, "%%.%-dlf", f.range.d.decimalPtPos);
      auto text = [&](double v) {
        std::snprintf(buf, sizeof buf, format, v);
        return std::string(buf);
      };
      if (f.defValue1.d != ffi::kDoubleLow) v1 = text(f.defValue1.d);
      if (f.defValue2.d != ffi::kDoubleHigh) v2 = text(f.defValue2.d);
      if (f.range.d.min != ffi::kDoubleLow) lo = text(f.range.d.min);
      if (f.range.d.max != ffi::kDoubleHigh) hi = text(f.range.d.max);
      setText(kInfoDecimals, std::to_string(f.range.d.decimalPtPos));
      break;
    }
    case 'I': case 'N': {
      const bool isI = f.type == 'I';
      const int64_t d1 = isI ? f.defValue1.i : f.defValue1.n, d2 = isI ? f.defValue2.i : f.defValue2.n;
      // The limits are stored unsigned, so the cast to int32_t brings back the sign: 4294967295
      // reads as -1.
      const int64_t mn = static_cast<int32_t>(f.range.i.min), mx = static_cast<int32_t>(f.range.i.max);
      const int64_t top = isI ? INT32_MAX : 32767;
      if (ffi::isDateKind(kind)) {
        auto text = [&](int64_t v) -> std::string {
          // A stored 0 is shown as an empty box, which checkDates stores as 0 again for both
          // values and the lower limit.
          if (v == 0) return {};
          const char* out = QvrTime_FormatValue(buf, v, f.dateFmt, f.qual);
          return out != nullptr ? out : std::to_string(v);
        };
        v1 = text(d1);
        v2 = text(d2);
        lo = text(mn);
        hi = mx == top ? std::string() : text(mx);
        const int unit = f.dateDefType == 'M' ? kInfoMonths : f.dateDefType == 'Y' ? kInfoYears
                         : f.dateDefType == 'H' ? kInfoHours : f.dateDefType == 'I' ? kInfoMinutes
                         : f.dateDefType == 'S' ? kInfoSeconds : kind == 8 ? kInfoHours : kInfoDays;
        setCheck(unit, true);
        // An unset unit has just been shown as hours or days, so the member takes the same letter
        // and the save agrees with the screen.
        if (f.dateDefType == 0) dateDefType_ = kind == 8 ? 'H' : 'D';
        // The sign holds the direction: -30 is shown as 30 with the Before button set, and 0 also
        // counts as Before.
        setCheck(f.dateDefArg <= 0 ? kInfoBefore : kInfoAfter, true);
        setText(kInfoCount, std::to_string(f.dateDefArg < 0 ? -f.dateDefArg : f.dateDefArg));
        setText(kInfoShownFormat, std::string(f.dsplDateFmt, strnlen(f.dsplDateFmt, sizeof f.dsplDateFmt)));
        setText(kInfoDateFormat, std::string(f.dateFmt, strnlen(f.dateFmt, sizeof f.dateFmt)));
      } else {
        const int64_t bottom = isI ? INT32_MIN : -32768;
        // Both the lowest value and the one above it are shown as an empty box: for type 'I' these
        // are -2147483648 and -2147483647.
        auto low = [&](int64_t v) { return v == bottom || v == bottom + 1 ? std::string() : std::to_string(v); };
        auto high = [&](int64_t v) { return v == top ? std::string() : std::to_string(v); };
        v1 = low(d1);
        v2 = high(d2);
        lo = low(mn);
        hi = high(mx);
      }
      break;
    }
    default:
      break;
  }
  setText(kInfoValue1, shownText(v1));
  setText(kInfoValue2, shownText(v2));
  setText(kInfoMin, shownText(lo));
  setText(kInfoMax, shownText(hi));
  // Text fields have no position among the columns and sort keys.
  const bool positions = !viewMode() && f.type != 'T' && f.type != 'A';
  for (int id : {kInfoSortOrder, kInfoAscending, 1161, kInfoDisplayOrder, 1163, 1162, kInfoValue2})
    enable(id, positions);
  // Type 'C' fields come through the test above with their sort order, but the display order is
  // withheld from them.
  if (f.type == 'C' && !viewMode()) enable(kInfoDisplayOrder, false);
}

// Keeps the check boxes, the ops_ mask and the default operator list in step after one box has
// changed.
void CFFieldInfoPage::ToggleOperator(int box) {
  if (viewMode()) return;
  const AdmFolderOperator* x = nullptr;
  for (const AdmFolderOperator& op : AdmFolderOperators)
    if (op.box == box) x = &op;
  if (x == nullptr) return;
  const bool on = getCheck(box);
  if (!on) {
    // The last operator the field may have stays.
    int others = 0;
    // Disabled boxes are not counted, even when ticked, because the field may not use those
    // operators.
    for (const AdmFolderOperator& op : AdmFolderOperators)
      if (op.box != box && getCheck(op.box) && item(op.box) != nullptr && item(op.box)->IsEnabled()) ++others;
    if (others == 0) {
      setCheck(box, true);
      return;
    }
  }
  wxChoice* defaults = choice(adm_ids::kInfoDefaultOp);
  if (defaults == nullptr) return;
  const std::string selected = defaults->GetSelection() != wxNOT_FOUND ? defaults->GetStringSelection().utf8_string() : "";
  const std::string text = AdmLoadText(x->text);
  if (on) {
    ops_ |= x->bit;
    // Keeps the page's order of the operators.
    defaults->Clear();
    for (const AdmFolderOperator& op : AdmFolderOperators)
      if ((ops_ & op.bit) != 0) defaults->Append(wxString::FromUTF8(AdmLoadText(op.text)));
  } else {
    ops_ = static_cast<uint16_t>(ops_ & ~x->bit);
    const int at = defaults->FindString(wxString::FromUTF8(text), true);
    if (at != wxNOT_FOUND) defaults->Delete(static_cast<unsigned>(at));
  }
  // The list was rebuilt or shortened, so the selection is looked up again by its text. When the
  // removed operator was the selected one, or none was selected, the first entry takes over and
  // defOp_ follows it.
  const int again = selected.empty() || selected == text ? wxNOT_FOUND : defaults->FindString(wxString::FromUTF8(selected), true);
  if (again != wxNOT_FOUND) {
    defaults->SetSelection(again);
  } else if (defaults->GetCount() > 0) {
    defaults->SetSelection(0);
    const std::string first = defaults->GetString(0).utf8_string();
    for (const AdmFolderOperator& op : AdmFolderOperators)
      if (first == AdmLoadText(op.text)) defOp_ = op.bit;
  }
}

// Runs on each text change in a value or range edit. Blanks alone are swapped for 0x7F characters
// so that they can be seen, and once another character joins them they turn back. A box holding
// two blanks comes to hold two 0x7F; with a letter behind them they are blanks again.
void CFFieldInfoPage::ShowBlanksByKind(int id) {
  auto* edit = dynamic_cast<wxTextCtrl*>(item(id));
  const AdmFolderFieldSetting* head = setting(&owner_->GetPermEntries().front(), field_);
  if (edit == nullptr || head == nullptr) return;
  const QvrFolderField& f = head->field;
  const size_t most = f.type == 'B' ? 20 : f.type == 'D' ? 18 : f.type == 'I' && f.qual == 'B' ? 8
                      : f.type == 'N' && f.qual == 'B' ? 5 : 254;
  std::string text = edit->GetValue().utf8_string();
  if (text.empty()) return;
  const bool blanksOnly = text.find_first_not_of(' ') == std::string::npos;
  const bool hasOther = text.find_first_not_of(std::string(" \x7F", 2)) != std::string::npos;
  std::string shown = text;
  if (blanksOnly) {
    AdmBlankToDel(shown.data());
  } else if (hasOther && shown.find('\x7F') != std::string::npos) {
    AdmDelToBlank(shown.data());
    if (shown.size() > most) shown.resize(most);
  }
  if (shown == text) return;
  long from = 0, to = 0;
  edit->GetSelection(&from, &to);
  // ChangeValue, unlike SetValue, sends no text event, so this handler does not set itself off.
  // The selection is put back afterwards because setting the text moves the caret.
  edit->ChangeValue(wxString::FromUTF8(shown));
  edit->SetSelection(from, to);
}

// Writes the controls and the working members into the field on show, then decides whether its
// holder has changed. LoadField stops when this fails, and OnKillActive reports the failure, so
// the user is held at the refused field.
bool CFFieldInfoPage::SaveField() {
  using namespace adm_ids;
  // Nothing can be typed in view mode, and a stored value the checks would
  // refuse must not keep the viewer on one field.
  if (field_.empty() || viewMode()) return true;
  AdmFolderPermEntry* holder = holderEntry(holder_);
  AdmFolderFieldSetting* s = setting(holder, field_);
  if (s == nullptr) return true;
  // Copied before checkValues, which writes into the field itself; later there would be nothing
  // left to compare with.
  const AdmFolderFieldSetting before = *s;
  const bool ok = checkValues(*s);
  s->field.ops = ops_;
  s->field.defOp = defOp_;
  s->field.sortType = sortType_;
  s->field.usrMask = usrMask_;
  applyPendingOrders(holder, s);
  // Any difference makes the holder one the sheet sends.
  AdmPackedFolderFields was, now;
  // The copy and the saved field go through the same packing, so like is compared with like.
  AdmPackFolderField(0, was, before);
  AdmPackFolderField(0, now, *s);
  const QvrFolderField &a = was.fields[0], &b = now.fields[0];
  bool changed = std::memcmp(&a.range, &b.range, sizeof a.range) != 0 || std::memcmp(a.dateFmt, b.dateFmt, sizeof a.dateFmt) != 0 ||
                 std::memcmp(a.dsplDateFmt, b.dsplDateFmt, sizeof a.dsplDateFmt) != 0 || a.dateDefType != b.dateDefType ||
                 a.dateDefArg != b.dateDefArg || a.ops != b.ops || a.defOp != b.defOp || a.sortType != b.sortType ||
                 a.usrMask != b.usrMask || before.value1 != s->value1 || before.value2 != s->value2 ||
                 before.hasValue1 != s->hasValue1 || before.hasValue2 != s->hasValue2;
  // For the text types the two values are the strings compared above, so the numeric pair is left
  // out.
  if (!ffi::isTextType(a.type) && a.type != 'S')
    changed = changed || std::memcmp(&a.defValue1, &b.defValue1, sizeof a.defValue1) != 0 ||
              std::memcmp(&a.defValue2, &b.defValue2, sizeof a.defValue2) != 0;
  if (a.queryOrder != b.queryOrder || a.dsplOrder != b.dsplOrder || a.sortOrder != b.sortOrder) changed = true;
  // Only state 5 turns into 2; a holder in another state keeps it.
  if (changed && holder->state == 5) holder->state = 2;
  if (!ok) {
    // The lists may already stand on the user's next choice, so they are set back to the field and
    // holder whose values were refused.
    if (wxChoice* fields = choice(kInfoField)) fields->SetStringSelection(wxString::FromUTF8(field_));
    if (wxChoice* holders = choice(kInfoHolder)) holders->SetStringSelection(wxString::FromUTF8(holder_));
  }
  valid_ = ok;
  return ok;
}

// The date test comes first because dates share their type letters with plain numbers and differ
// by kind. The chosen check both reads the controls and stores the result in s.
bool CFFieldInfoPage::checkValues(AdmFolderFieldSetting& s) {
  const int kind = AdmFieldTypeIndex(s.field.type, s.field.qual);
  if (ffi::isDateKind(kind)) return checkDates(s);
  if (ffi::isNumberKind(kind)) return checkNumbers(s);
  if (s.field.type == 'S' || ffi::isTextType(s.field.type)) return checkTexts(s);
  return true;
}

namespace f_field_info {

// The counterpart of the 0x7F display: each one in the box comes back as a blank, so what is
// stored holds real blanks.
std::string readBack(ostrell::ui::PropertyPage* page, int id) {
  std::string text = page->getText(id);
  AdmDelToBlank(text.data());
  return text;
}

}  // namespace f_field_info

// Stores nothing until all tests have passed, unlike checkNumbers and checkDates, which store
// first. The first value and the default box need each other: a value without the box is refused,
// and so is the box without a value.
bool CFFieldInfoPage::checkTexts(AdmFolderFieldSetting& s) {
  using namespace adm_ids;
  const std::string v1 = ffi::readBack(this, kInfoValue1);
  const std::string v2 = s.field.type == 'S' ? ffi::readBack(this, kInfoValue2) : std::string();
  const bool fixed = (usrMask_ & ffi::kUsrDefault) != 0;
  auto fail = [&](int message, int control, const std::string& insert = "") {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), control);
    return false;
  };
  if (v1.empty() && fixed) return fail(54932, kInfoValue1);
  if ((!v1.empty() || !v2.empty()) && !fixed) return fail(54933, kInfoValue1);
  QvrSession* session = owner_->session();
  if (s.field.type == 'S') {
    // A span needs both ends, so the second value is demanded only when the default operator is
    // between or not between.
    if (v2.empty() && fixed && (defOp_ == ffi::kBetween || defOp_ == ffi::kNotBetween)) return fail(54934, kInfoValue2);
    // Equal values pass; only a first value that sorts behind the second is refused.
    if (!v2.empty() && QvrOs_StrCmp(v1.c_str(), v2.c_str()) > 0) return fail(54935, kInfoValue1);
  }
  if (!v1.empty() && AdmTextFitsServer(session, v1.c_str(), 254) == 0) return fail(62325, kInfoValue1, v1);
  if (!v2.empty() && AdmTextFitsServer(session, v2.c_str(), 254) == 0) return fail(62325, kInfoValue2, v2);
  if (!CheckStringDefaults(field_, v1, v2)) return false;
  s.value1 = v1;
  s.hasValue1 = !v1.empty();
  if (s.field.type == 'S') {
    s.field.range.stringWild = static_cast<uint8_t>(stringWild_);
    s.value2 = v2;
    s.hasValue2 = !v2.empty();
  }
  return true;
}

// Follows the folder field through the map to the application group fields behind it and tests the
// defaults against their lengths. Without a server node, or with both values empty, there is
// nothing to test and it succeeds.
bool CFFieldInfoPage::CheckStringDefaults(const std::string& field, const std::string& v1, const std::string& v2) {
  AdmServerNode* node = owner_->serverNode();
  if (node == nullptr || (v1.empty() && v2.empty())) return true;
  bool ok = true;
  for (const AdmFolderMapEntry& m : owner_->GetMapEntries()) {
    if (m.folderField != field) continue;
    AdmApplGroupNode* group = nullptr;
    for (AdmApplGroupNode& g : node->applGroups)
      if (g.name == m.group) group = &g;
    // A mapped group that the server node does not list is passed over and does not count as a
    // failure.
    if (group == nullptr) continue;
    // The fields of a group are loaded when first needed; a group that has them already is not
    // asked for again.
    if (group->fields.empty()) {
      wxBusyCursor wait;
      AdmLoadApplGroupDetails(group);
    }
    for (const AdmApplGroupField& gf : group->fields) {
      if (gf.name != m.groupField) continue;
      // Lengths count bytes: a value of 10 bytes is too long for a stringLen of 8. The loop goes
      // on after a failure, so further mapped fields can report theirs too.
      if (gf.stringLen < v1.size() || gf.stringLen < v2.size()) {
        const std::string len = std::to_string(gf.stringLen);
        AdmShowError(62014, {GuiArgText(len.c_str()), GuiArgText(gf.name.c_str()), GuiArgText(group->name.c_str())});
        ok = false;
        continue;
      }
      for (const std::string* v : {&v1, &v2})
        if (!v->empty() && AdmTextFitsServer(owner_->session(), v->c_str(), gf.stringLen) == 0) {
          AdmShowError(62325, {GuiArgText(v->c_str())});
          ok = false;
        }
    }
  }
  return ok;
}

bool CFFieldInfoPage::checkNumbers(AdmFolderFieldSetting& s) {
  using namespace adm_ids;
  QvrFolderField& f = s.field;
  const std::string t1 = ffi::trimmed(ffi::readBack(this, kInfoValue1)), t2 = ffi::trimmed(ffi::readBack(this, kInfoValue2));
  const std::string tlo = ffi::trimmed(ffi::readBack(this, kInfoMin)), thi = ffi::trimmed(ffi::readBack(this, kInfoMax));
  // Values are read as doubles or 64-bit numbers, then stored in the field's width.
  long double lo = 0, hi = 0, d1 = 0, d2 = 0;
  bool badLo = false, badHi = false, bad1 = false, bad2 = false;
  // The low flag picks which extreme of the type goes to the parser. An empty box is not an error:
  // the parser's complaint counts only when there is text.
  auto read = [&](const std::string& text, bool low, long double& out, bool& bad) {
    switch (f.type) {
      case 'B': {
        int64_t v = 0;
        bad = AdmParseInt64(text.c_str(), &v, low ? INT64_MIN : INT64_MAX) != 0 && !text.empty();
        out = static_cast<long double>(v);
        break;
      }
      case 'D': {
        double v = 0;
        bad = AdmParseDouble(text.c_str(), &v, low ? ffi::kDoubleLow : ffi::kDoubleHigh) != 0 && !text.empty();
        out = v;
        break;
      }
      case 'I': {
        int32_t v = 0;
        bad = AdmParseLong(text.c_str(), &v, low ? INT32_MIN : INT32_MAX) != 0 && !text.empty();
        out = v;
        break;
      }
      default: {
        int32_t v = 0;
        bad = AdmParseShort(text.c_str(), &v, low ? -32768 : 32767) != 0 && !text.empty();
        out = v;
        break;
      }
    }
  };
  read(tlo, true, lo, badLo);
  read(thi, false, hi, badHi);
  read(t1, true, d1, bad1);
  read(t2, false, d2, bad2);
  // Stored even when a check fails.
  switch (f.type) {
    case 'B':
      f.range.b.min = static_cast<int64_t>(lo), f.range.b.max = static_cast<int64_t>(hi);
      f.defValue1.b = static_cast<int64_t>(d1), f.defValue2.b = static_cast<int64_t>(d2);
      break;
    case 'D':
      f.range.d.min = static_cast<double>(lo), f.range.d.max = static_cast<double>(hi);
      f.defValue1.d = static_cast<double>(d1), f.defValue2.d = static_cast<double>(d2);
      break;
    case 'I':
      // The detour through int32_t keeps a negative limit as its bit pattern, -1 as 4294967295,
      // which the cast in LoadField turns back.
      f.range.i.min = static_cast<uint32_t>(static_cast<int32_t>(lo)), f.range.i.max = static_cast<uint32_t>(static_cast<int32_t>(hi));
      f.defValue1.i = static_cast<int32_t>(d1), f.defValue2.i = static_cast<int32_t>(d2);
      break;
    default:
      f.range.i.min = static_cast<uint32_t>(static_cast<int32_t>(lo)), f.range.i.max = static_cast<uint32_t>(static_cast<int32_t>(hi));
      f.defValue1.n = static_cast<int16_t>(d1), f.defValue2.n = static_cast<int16_t>(d2);
      break;
  }
  auto fail = [&](int message, int control, const std::string& insert = "") {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), control);
    return false;
  };
  // The limits are tested before the defaults, because the defaults are then compared with lo and
  // hi.
  if (badLo) return fail(54950, kInfoMin);
  if (badHi) return fail(54951, kInfoMax);
  if (lo > hi) return fail(54952, kInfoMin);
  if (bad1) return fail(54953, kInfoValue1);
  if (bad2) return fail(54954, kInfoValue2);
  // An empty box is left out, so a default that was not typed is not held against the range.
  if (!t1.empty() && (d1 < lo || d1 > hi)) return fail(54955, kInfoValue1);
  if (!t2.empty() && (d2 < lo || d2 > hi)) return fail(54956, kInfoValue2);
  if (!t2.empty() && !t1.empty() && d2 < d1) return fail(54935, kInfoValue1);
  const std::string places = ffi::trimmed(getText(kInfoDecimals));
  if (f.type == 'D') {
    char* end = nullptr;
    const long n = std::strtol(places.c_str(), &end, 10);
    // Needed before the next test: strtol reads an empty text as 0 with nothing left over, which
    // would pass as zero decimals.
    if (places.empty()) return fail(54958, kInfoDecimals);
    // The whole text must be a number from 0 to 15; "2x" is refused because reading stops at the
    // x.
    if (*end != '\0' || n < 0 || n > 15) return fail(54957, kInfoDecimals);
    f.range.d.decimalPtPos = static_cast<uint16_t>(n);
  }
  const bool fixed = (usrMask_ & ffi::kUsrDefault) != 0;
  if (t1.empty() && fixed) return fail(54932, kInfoValue1);
  if ((!t1.empty() || !t2.empty()) && !fixed) return fail(54933, kInfoValue1);
  if (t2.empty() && fixed && (defOp_ == ffi::kBetween || defOp_ == ffi::kNotBetween)) return fail(54934, kInfoValue2);
  if (f.type == 'D') {
    const size_t n = f.range.d.decimalPtPos;
    // Trailing zeros count as decimals: with 1 place allowed, "2.50" is refused. The limits are
    // held to the same rule as the defaults.
    if (ffi::decimalsOf(t1) > n) return fail(62083, kInfoValue1, places);
    if (ffi::decimalsOf(t2) > n) return fail(62084, kInfoValue2, places);
    if (ffi::decimalsOf(tlo) > n) return fail(62085, kInfoMin, places);
    if (ffi::decimalsOf(thi) > n) return fail(62086, kInfoMax, places);
  }
  return true;
}

// Turns all the texts into numbers, runs them through one chain of tests and stores them whatever
// the outcome. The chain stops at its first failure, so the user sees one message at a time.
bool CFFieldInfoPage::checkDates(AdmFolderFieldSetting& s) {
  using namespace adm_ids;
  QvrFolderField& f = s.field;
  const bool isI = f.type == 'I';
  const std::string t1 = ffi::readBack(this, kInfoValue1), t2 = ffi::readBack(this, kInfoValue2);
  const std::string tlo = ffi::readBack(this, kInfoMin), thi = ffi::readBack(this, kInfoMax);
  const std::string count = AdmCutText(getText(kInfoCount), 5);
  const std::string shownFormat = AdmCutText(getText(kInfoShownFormat), 60);
  const std::string dateFormat = AdmCutText(getText(kInfoDateFormat), 60);
  // A text that cannot be read gives -1, which the chain below looks for. A date text stands for a
  // range, of which the low end is kept.
  auto read = [&](const std::string& text, int64_t empty) -> int64_t {
    if (text.empty()) return empty;
    int64_t low = 0, high = 0;
    if (QvrTime_ParseRange(text.c_str(), dateFormat.c_str(), f.qual, &low, &high) != 0) return -1;
    return low;
  };
  // Type 'N' keeps its dates in 16 bits, so an empty upper limit becomes 32767 there and INT32_MAX
  // for type 'I'. LoadField shows either as an empty box.
  const int64_t top = isI ? INT32_MAX : 32767;
  const int64_t lo = read(tlo, 0), hi = read(thi, top), d1 = read(t1, 0), d2 = read(t2, 0);
  const std::string format = dateFormat.empty() ? AdmLoadText(ffi::kTextNoFormat) : dateFormat;
  auto fail = [&](int message, int control, const std::string& insert = "") {
    AdmShowFieldError(this, message, GuiArgText(insert.c_str()), control);
    return false;
  };
  bool ok = true;
  char* end = nullptr;
  const long n = std::strtol(count.c_str(), &end, 10);
  const bool fixed = (usrMask_ & ffi::kUsrDefault) != 0;
  // A count other than 0 asks for a relative default, which needs the default box and cannot go
  // together with both values.
  const bool relative = ffi::trimmed(count) != "0";
  // The order of the tests matters: a date is known to be readable before it is compared, and an
  // empty count is caught before strtol's result is used, where it would pass as 0.
  if (lo == -1) ok = fail(54937, kInfoMin, format);
  else if (hi == -1) ok = fail(54938, kInfoMax, format);
  else if (lo > hi) ok = fail(54939, kInfoMin);
  else if (d1 == -1) ok = fail(54940, kInfoValue1, format);
  else if (d2 == -1) ok = fail(54941, kInfoValue2);
  else if (!t1.empty() && (d1 < lo || d1 > hi)) ok = fail(54942, kInfoValue1);
  else if (!t2.empty() && (d2 < lo || d2 > hi)) ok = fail(54943, kInfoValue2);
  else if (!t1.empty() && !t2.empty() && d2 < d1) ok = fail(54944, kInfoValue1);
  else if (count.empty() || AdmIsBlank(count.c_str()) != 0) ok = fail(54946, kInfoCount);
  else if (*end != '\0' || n < 0) ok = fail(54945, kInfoCount);
  else if (relative && !fixed) ok = fail(54947, kInfoCount);
  else if (!t1.empty() && !relative && !fixed) ok = fail(54933, kInfoValue1);
  else if (!t1.empty() && !t2.empty() && relative && fixed) ok = fail(54949, kInfoValue2);
  // Reached whether or not a test failed. snprintf cuts the text to the array and ends it with a
  // zero.
  std::snprintf(f.dsplDateFmt, sizeof f.dsplDateFmt, "%s", shownFormat.c_str());
  std::snprintf(f.dateFmt, sizeof f.dateFmt, "%s", dateFormat.c_str());
  f.dateDefType = dateDefType_;
  // The direction becomes the sign: a count of 30 is stored as 30 with After set and as -30
  // otherwise.
  f.dateDefArg = static_cast<int32_t>(n) * (getCheck(kInfoAfter) ? 1 : -1);
  f.range.i.min = static_cast<uint32_t>(static_cast<int32_t>(lo));
  f.range.i.max = static_cast<uint32_t>(static_cast<int32_t>(hi));
  if (isI) {
    f.defValue1.i = static_cast<int32_t>(d1), f.defValue2.i = static_cast<int32_t>(d2);
  } else {
    f.defValue1.n = static_cast<int16_t>(d1), f.defValue2.n = static_cast<int16_t>(d2);
  }
  if (!ok) return false;
  // The formats are tested only once the values have passed, so a single save shows no more than
  // one of these messages.
  if (AdmTextFitsServer(owner_->session(), shownFormat.c_str(), 60) == 0) return fail(62325, kInfoShownFormat, shownFormat);
  if (AdmTextFitsServer(owner_->session(), dateFormat.c_str(), 60) == 0) return fail(62325, kInfoDateFormat, dateFormat);
  return true;
}

// Saves the field on show and passes on the outcome kept in valid_, which is false while its
// values are refused. In view mode nothing is saved and valid_ stays as it was.
bool CFFieldInfoPage::OnKillActive() {
  if (!viewMode()) SaveField();
  return valid_;
}

bool CFFieldInfoPage::OnApply() {
  if (viewMode()) return true;
  // This page sends the permissions itself only when the sheet is limited to own settings or has
  // no general page.
  if (owner_->GetOwnSettingsOnly() || owner_->generalPage() == nullptr) owner_->ApplyPermissionsAlone(this);
  return true;
}
