// The message logging and storage management pages of the application group
// sheet. Both matter only while the group keeps its documents in a storage
// set; the sheet reads what they leave when it builds the request.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace agstorage {

// Ties a check box of the logging page to its bit in the mask. The set-up, the click handlers and
// the enabling all loop over kLogBoxes, so another logging option needs a row there and no further
// code.
struct LogBox {
  int control;
  uint32_t bit;
};
constexpr LogBox kLogBoxes[] = {{1556, 0x1},   {1557, 0x2},   {1558, 0x4},   {1596, 0x8},
                                {1597, 0x10},  {1602, 0x20},  {1603, 0x40},  {2075, 0x100},
                                {1604, 0x200}, {1600, 0x400}, {1601, 0x800}, {1979, 0x1000}};
constexpr int kLogLabels[] = {1595, 1598, 1599};
// The value 6 is 0x2 + 0x4, so a group being added starts with boxes 1557 and 1558 checked and the
// others clear.
constexpr uint32_t kLogAtAdd = 6;

// enableAll switches this table as one block, and it includes the labels named below (1647, 1648,
// 2105, 2111, 2113). After enableAll(true) the finer rules have to be applied again, which is why
// OnSetActive ends with StorageSetRules.
constexpr int kStorageControls[] = {1628, 1647, 1649, 1648, 1686, 1685, 2094, 2095, 2096, 2098, 2100, 2101, 2102,
                                    2103, 2104, 2107, 2108, 2109, 2112, 2115, 2116, 2117, 2093, 2097, 2099, 2105,
                                    2106, 2110, 2111, 2113, 2114, 2118};
constexpr int kExpireTexts[] = {63369, 63370, 63371};
// Runs parallel to kExpireTexts: a position in the list is a position here. Choosing the second
// entry stores 'L', and a group loaded with 'L' selects index 1, so both tables must keep the same
// order and length.
constexpr char kExpireLetters[] = {'S', 'L', 'A'};
constexpr int kLabelStorageSet = 1647, kLabelExpire = 1648, kAgidName = 1326, kAgidNameLabel = 1327;
constexpr int kMigrateLabel = 2105;
constexpr int kIndexLabels[] = {2111, 2113};
constexpr int kDaysLength = 5, kObjectSizeLength = 9;

constexpr int kCacheEmpty = 54868, kCacheInvalid = 54870, kMigrateEmpty = 62004, kMigrateInvalid = 62005;
constexpr int kIndexEmpty = 62210, kIndexInvalid = 62211, kReimportEmpty = 62212, kReimportInvalid = 62213;
constexpr int kLifeEmpty = 54864, kLifeInvalid = 54866, kNoSet = 62207, kSizeEmpty = 62045, kSizeInvalid = 62044;
constexpr int kMigrateAfterCache = 62006, kLifeBelowCache = 62060, kIndexAfterLife = 62326;

// Node status bits: migration allowed, on, and a node that is being removed.
constexpr uint32_t kNodeMigrates = 0x2 | 0x4, kNodeGoing = 0x10;

bool number(const std::string& text, int32_t* out) {
  return !text.empty() && AdmParseLong(text.c_str(), out, 0) == 0;
}

}  // namespace agstorage

using namespace agstorage;

// ---- Message logging -------------------------------------------------------------------------------

CMsgLoggingPage::CMsgLoggingPage(CApplGrpSheet* sheet) : PropertyPage(kDialogApplGroupLogging, "Message Logging"), owner_(sheet) {}

// The handlers write a click straight into owner_->logMask, so nothing is left to collect when the
// page is left. Each one changes just its own bit; a bit without a row in kLogBoxes, such as 0x80,
// passes through unless the group is being added.
bool CMsgLoggingPage::OnInitPage() {
  if (owner_->mode() == kAdmSheetAdd) owner_->logMask = kLogAtAdd;
  for (const LogBox& b : kLogBoxes) {
    setCheck(b.control, (owner_->logMask & b.bit) != 0);
    Bind(wxEVT_CHECKBOX, [this, b](wxCommandEvent&) {
      if (getCheck(b.control))
        owner_->logMask |= b.bit;
      else
        owner_->logMask &= ~b.bit;
    }, b.control);
  }
  if (owner_->mode() == kAdmSheetView) {
    for (const LogBox& b : kLogBoxes) enable(b.control, false);
    for (int id : kLogLabels) enable(id, false);
  }
  return true;
}

// The group type on the general page can change between visits, so the boxes are set again on each
// activation. Disabling a box does not clear its bit. The early return keeps view mode disabled as
// OnInitPage left it.
bool CMsgLoggingPage::OnSetActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  const bool on = (owner_->generalPage()->type() & kAdmApplGroupStorageSet) != 0;
  for (const LogBox& b : kLogBoxes) enable(b.control, on);
  for (int id : kLogLabels) enable(id, on);
  return true;
}

// ---- Storage management ----------------------------------------------------------------------------

CStgMgmtPage::CStgMgmtPage(CApplGrpSheet* sheet) : PropertyPage(kDialogApplGroupStorage, "Storage Management"), owner_(sheet) {}

bool CStgMgmtPage::radio(int id) const {
  auto* r = dynamic_cast<wxRadioButton*>(item(id));
  return r != nullptr && r->GetValue();
}

void CStgMgmtPage::setRadio(int id) {
  if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(true);
}

void CStgMgmtPage::enableAll(bool on) {
  for (int id : kStorageControls) enable(id, on);
}

// Fills the lists, then the fields from defaults or the loaded group, and binds the handlers last.
// Setting a wx radio button from code raises no event, so a handler is called by hand where
// dependent controls must follow.
bool CStgMgmtPage::OnInitPage() {
  auto* sets = dynamic_cast<wxChoice*>(item(kStorageSetList));
  auto* expire = dynamic_cast<wxChoice*>(item(kExpireTypeList));
  if (sets == nullptr || expire == nullptr) return false;
  for (int id : {kCacheDays, kMigrateDays, kIndexMigrateDays, kReimportDays, kExpireDays})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(kDaysLength);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kObjectSize))) edit->SetMaxLength(kObjectSizeLength);
  for (int text : kExpireTexts) expire->Append(wxString::FromUTF8(GuiLoadTextString(text)));
  AdmServerNode* node = owner_->serverNode();
  // The entries follow the order of node->storageSets, and the selected index is later used
  // directly as an index into that vector. Sorting the list or inserting an extra entry would make
  // the page send the wrong set.
  for (const AdmStorageSetNode& s : node->storageSets) sets->Append(wxString::FromUTF8(s.name));
  const int mode = owner_->mode();
  const QvrAppGroupInfo* g = owner_->loadedGroup();
  show(kAgidName, false);
  show(kAgidNameLabel, false);
  if (mode == kAdmSheetAdd || g == nullptr) {
    setText(kObjectSize, "10000");
    setRadio(kCached);
    setText(kCacheDays, "90");
    setCheck(kCacheKept, true);
    enable(kCacheKept, false);
    // While no set is selected, StorageSetRules replaces this choice by kMigrateNoNode on
    // activation. It returns to kMigrateAtEnd once a set that can migrate is chosen.
    setRadio(kMigrateAtEnd);
    setRadio(kNoIndexMigration);
    OnIndexMigration(false);
    setRadio(kExpires);
    setText(kExpireDays, "2555");
    expire->SetSelection(0);
    enable(kMigrateDays, false);
  } else {
    const auto at = std::find(std::begin(kExpireLetters), std::end(kExpireLetters), g->expireType);
    expire->SetSelection(at != std::end(kExpireLetters) ? static_cast<int>(at - std::begin(kExpireLetters)) : 0);
    if (mode != kAdmSheetAddFromSelected) {
      show(kAgidName, true);
      show(kAgidNameLabel, true);
      setText(kAgidName, std::string(g->agidName, strnlen(g->agidName, sizeof g->agidName)));
    }
    bool found = false;
    for (size_t i = 0; i < node->storageSets.size(); ++i)
      if (node->storageSets[i].sid == g->sid) {
        sets->SetSelection(static_cast<int>(i));
        found = true;
      }
    setText(kObjectSize, std::to_string(g->objSize / 1024));
    // Read as signed, one stored number carries three states: 90 is cached for 90 days, 0 is not
    // cached with kCacheKept checked, and -1 is not cached with it clear. Check writes the same
    // coding back.
    const auto cache = static_cast<int32_t>(g->smCacheDoc);
    if (cache > 0) {
      setRadio(kCached);
      setText(kCacheDays, std::to_string(cache));
      setCheck(kCacheKept, true);
    } else {
      setRadio(kNotCached);
      setCheck(kCacheKept, cache == 0);
    }
    const auto migrate = static_cast<int32_t>(g->mgrtCacheDate);
    if (migrate > 0) {
      setRadio(kMigrateAfter);
      setText(kMigrateDays, std::to_string(migrate));
    } else {
      // A negative number does not tell kMigrateAtEnd from kMigrateNoNode, so whether the group's
      // set was found decides. StorageSetRules corrects the choice afterwards if that set has no
      // node that can migrate.
      setRadio(migrate == 0 ? kMigrateNow : found ? kMigrateAtEnd : kMigrateNoNode);
    }
    const auto indexDays = static_cast<int32_t>(g->dbMgrtDate);
    if (indexDays > 0) {
      setRadio(kIndexMigration);
      setText(kIndexMigrateDays, std::to_string(indexDays));
    } else {
      setRadio(kNoIndexMigration);
      OnIndexMigration(false);
    }
    if (static_cast<int32_t>(g->reimportExpDate) > 0) setText(kReimportDays, std::to_string(g->reimportExpDate));
    if (g->dbExpDate != 0) {
      setRadio(kExpires);
      setText(kExpireDays, std::to_string(g->dbExpDate));
    } else {
      setRadio(kNeverExpires);
    }
  }
  if (mode == kAdmSheetUpdate || mode == kAdmSheetView) {
    StorageSetRules();
    if (mode == kAdmSheetUpdate && g != nullptr && g->sid != 0) {
      // A group keeps the storage set that holds its documents.
      enable(kStorageSetList, false);
      enable(kLabelStorageSet, false);
    }
    enable(kExpireTypeList, false);
    enable(kLabelExpire, false);
    // This has to come after StorageSetRules: in view mode that method returns before its own
    // enabling, but OnCached and OnMigrateRadio, which it may call, can already have switched
    // controls on.
    if (mode == kAdmSheetView) enableAll(false);
  }
  sets->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { StorageSetRules(); });
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnNotCached(); }, kNotCached);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnCached(); }, kCached);
  for (int id : {kMigrateNoNode, kMigrateAtEnd, kMigrateNow, kMigrateAfter})
    Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnMigrateRadio(id); }, id);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnIndexMigration(false); }, kNoIndexMigration);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnIndexMigration(true); }, kIndexMigration);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnExpires(false); }, kNeverExpires);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnExpires(true); }, kExpires);
  return true;
}

void CStgMgmtPage::show(int id, bool on) {
  if (wxWindow* w = item(id)) w->Show(on);
}

bool CStgMgmtPage::OnSetActive() {
  const int mode = owner_->mode();
  if (mode == kAdmSheetView) return true;
  const bool managed = (owner_->generalPage()->type() & kAdmApplGroupStorageSet) != 0;
  // Update mode avoids enableAll(true), because that would also enable what OnInitPage disabled
  // for an existing group, such as the labels of the storage set and the expiration type.
  if (mode != kAdmSheetUpdate)
    enableAll(managed);
  else if (!managed)
    enableAll(false);
  StorageSetRules();
  return true;
}

// One suitable node is enough. With no selection, or an index beyond the vector, the answer is
// false, so a missing choice is treated like a set that cannot migrate.
bool CStgMgmtPage::ChosenSetCanMigrate() const {
  auto* sets = dynamic_cast<wxChoice*>(item(kStorageSetList));
  const int chosen = sets != nullptr ? sets->GetSelection() : wxNOT_FOUND;
  const std::vector<AdmStorageSetNode>& all = owner_->serverNode()->storageSets;
  if (chosen < 0 || static_cast<size_t>(chosen) >= all.size()) return false;
  return std::any_of(all[static_cast<size_t>(chosen)].nodes.begin(), all[static_cast<size_t>(chosen)].nodes.end(),
                     [](const QvrStorageNodeInfo& n) {
                       // Both migration bits must be set: a status of 0x6 passes, 0x2 alone fails,
                       // and 0x16 fails because the node is being removed.
                       return (n.status & kNodeMigrates) == kNodeMigrates && (n.status & kNodeGoing) == 0;
                     });
}

// Brings the radio buttons into a state the chosen set allows, then derives the enabling from that
// state. The choices must be settled first, since the enabling reads them back through radio().
void CStgMgmtPage::StorageSetRules() {
  auto* sets = dynamic_cast<wxChoice*>(item(kStorageSetList));
  const bool chosen = sets != nullptr && sets->GetSelection() != wxNOT_FOUND;
  const bool m = ChosenSetCanMigrate();
  if (m && radio(kMigrateNoNode)) setRadio(kMigrateAtEnd);
  // Without migration one combination remains: cached, with kMigrateNoNode. The handlers are
  // called because setRadio raises no event, and the emptied day count lets OnMigrateRadio propose
  // the cache days again later.
  if (!chosen || !m) {
    setRadio(kCached);
    OnCached();
    setRadio(kMigrateNoNode);
    OnMigrateRadio(kMigrateNoNode);
    setText(kMigrateDays, "");
  }
  if (owner_->mode() == kAdmSheetView) return;
  const bool s = (owner_->generalPage()->type() & kAdmApplGroupStorageSet) != 0;
  const bool cached = radio(kCached);
  // kNotCached needs kMigrateAtEnd, while kMigrateNow and kMigrateAfter need kCached. Each side
  // locks the other, so the user cannot combine no caching with a migration after some days.
  enable(kNotCached, s && radio(kMigrateAtEnd) && m);
  enable(kCacheDays, s && cached);
  enable(kCacheKept, s && radio(kNotCached));
  enable(kMigrateNoNode, s && !m && cached);
  enable(kMigrateAtEnd, s && m);
  for (int id : {kMigrateNow, kMigrateAfter, kMigrateLabel}) enable(id, s && cached && m);
  enable(kMigrateDays, s && cached && radio(kMigrateAfter));
  const bool index = s && radio(kIndexMigration);
  enable(kIndexMigrateDays, index);
  enable(kReimportDays, index);
  for (int id : kIndexLabels) enable(id, index);
  enable(kExpireDays, s && radio(kExpires));
}

void CStgMgmtPage::OnNotCached() {
  enable(kCacheDays, false);
  enable(kCacheKept, true);
  setCheck(kCacheKept, false);
  for (int id : {kMigrateNoNode, kMigrateNow, kMigrateAfter, kMigrateDays, kMigrateLabel}) enable(id, false);
}

// A cache period already entered is kept and an empty one becomes 90. The other migration choices
// open up only from kMigrateAtEnd; with kMigrateNoNode, the choice for a set that cannot migrate,
// they stay as they are.
void CStgMgmtPage::OnCached() {
  const bool s = (owner_->generalPage()->type() & kAdmApplGroupStorageSet) != 0;
  enable(kCacheDays, s);
  if (getText(kCacheDays).empty()) setText(kCacheDays, "90");
  setCheck(kCacheKept, true);
  enable(kCacheKept, false);
  if (radio(kMigrateAtEnd))
    for (int id : {kMigrateNow, kMigrateAfter, kMigrateLabel}) enable(id, s);
}

void CStgMgmtPage::OnMigrateRadio(int id) {
  if (id == kMigrateNoNode || id == kMigrateNow) {
    enable(kNotCached, false);
    enable(kMigrateDays, false);
  } else if (id == kMigrateAtEnd) {
    enable(kNotCached, true);
    enable(kMigrateDays, false);
  } else {
    enable(kNotCached, false);
    enable(kMigrateDays, true);
    int32_t days = 0;
    // An empty field takes over the cache days if they are a number. With 90 in both fields the
    // count passes Check, which refuses a migration later than the cache period.
    if (getText(kMigrateDays).empty() && number(getText(kCacheDays), &days)) setText(kMigrateDays, getText(kCacheDays));
  }
}

void CStgMgmtPage::OnIndexMigration(bool on) {
  for (int id : {kIndexMigrateDays, kReimportDays, kIndexLabels[0], kIndexLabels[1]}) enable(id, on);
  if (!on) return;
  int32_t life = 0;
  // Check demands that index migration comes before expiration, so the proposal is one day less: a
  // life of 2555 days gives 2554.
  if (getText(kIndexMigrateDays).empty() && number(getText(kExpireDays), &life))
    setText(kIndexMigrateDays, std::to_string(life - 1));
  if (getText(kReimportDays).empty()) setText(kReimportDays, "30");
}

void CStgMgmtPage::OnExpires(bool on) {
  enable(kExpireDays, on);
  if (on && getText(kExpireDays).empty()) setText(kExpireDays, "2555");
}

bool CStgMgmtPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  if ((owner_->generalPage()->type() & kAdmApplGroupStorageSet) == 0) return true;
  const bool ok = Check();
  // Whatever the outcome, the set chosen now is the one the sheet sends.
  owner_->storage.sid = 0;
  auto* sets = dynamic_cast<wxChoice*>(item(kStorageSetList));
  const int chosen = sets != nullptr ? sets->GetSelection() : wxNOT_FOUND;
  const std::vector<AdmStorageSetNode>& all = owner_->serverNode()->storageSets;
  if (chosen >= 0 && static_cast<size_t>(chosen) < all.size()) owner_->storage.sid = all[static_cast<size_t>(chosen)].sid;
  return ok;
}

// Values go into owner_->storage as each test passes, so a refusal leaves the earlier fields
// written and the later ones untouched. The comparisons between periods come last because they
// need all the numbers.
bool CStgMgmtPage::Check() {
  wxBusyCursor wait;
  AdmApplGroupStorage& st = owner_->storage;
  auto refuse = [this](int text, const std::string& insert, int control) {
    AdmShowFieldError(this, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  // The objects must hold the largest compressed object of the group's applications.
  uint32_t smallest = 0;
  if (const QvrAppGroupInfo* g = owner_->loadedGroup())
    for (uint16_t i = 0; g->apps != nullptr && i < g->appCount; ++i) smallest = std::max(smallest, g->apps[i].compObjSize);
  smallest /= 1024;
  const std::string size = AdmCutText(getText(kObjectSize), kObjectSizeLength);
  int32_t cache = 0, migrate = 0, index = 0, reimport = 0, life = 0;
  if (radio(kCached)) {
    const std::string text = getText(kCacheDays);
    if (text.empty()) return refuse(kCacheEmpty, "", kCacheDays);
    if (!number(text, &cache) || cache < 1) return refuse(kCacheInvalid, "", kCacheDays);
    st.cacheDays = text;
  } else {
    cache = getCheck(kCacheKept) ? 0 : -1;
    st.cacheDays = std::to_string(cache);
  }
  if (radio(kMigrateAfter)) {
    const std::string text = getText(kMigrateDays);
    if (text.empty()) return refuse(kMigrateEmpty, "", kMigrateDays);
    if (!number(text, &migrate) || migrate < 0) return refuse(kMigrateInvalid, "", kMigrateDays);
    st.migrateCacheDays = text;
  } else {
    migrate = radio(kMigrateNow) ? 0 : -1;
    st.migrateCacheDays = std::to_string(migrate);
  }
  if (radio(kIndexMigration)) {
    const std::string days = getText(kIndexMigrateDays), again = getText(kReimportDays);
    if (days.empty()) return refuse(kIndexEmpty, "", kIndexMigrateDays);
    if (!number(days, &index) || index < 1) return refuse(kIndexInvalid, "", kIndexMigrateDays);
    if (again.empty()) return refuse(kReimportEmpty, "", kReimportDays);
    if (!number(again, &reimport) || reimport < 1) return refuse(kReimportInvalid, "", kReimportDays);
    st.migrateDays = days;
    st.reimportDays = again;
  } else {
    // Zero stands for no index migration. The variable index stays 0 as well, so the comparison
    // with the life period further down passes.
    st.migrateDays = st.reimportDays = "0";
  }
  if (radio(kExpires)) {
    const std::string text = getText(kExpireDays);
    if (text.empty()) return refuse(kLifeEmpty, "", kExpireDays);
    if (!number(text, &life) || life < 1) return refuse(kLifeInvalid, "", kExpireDays);
    st.expireDays = text;
  } else {
    st.expireDays = "0";
  }
  auto* sets = dynamic_cast<wxChoice*>(item(kStorageSetList));
  if (sets == nullptr || sets->GetSelection() == wxNOT_FOUND) return refuse(kNoSet, "", kStorageSetList);
  if (size.empty()) return refuse(kSizeEmpty, "", kObjectSize);
  int32_t kb = 0;
  if (!number(size, &kb) || kb < 1 || static_cast<uint32_t>(kb) < smallest)
    return refuse(kSizeInvalid, std::to_string(smallest), kObjectSize);
  st.objSizeKb = size;
  // A cache of 90 days with migration after 100 is refused, while 90 and 90 pass. kMigrateAtEnd
  // counts as -1 here and so never exceeds the cache value, even the -1 of documents that are not
  // cached.
  if (migrate > cache) return refuse(kMigrateAfterCache, st.migrateCacheDays, kCacheDays);
  if (cache != -1 && life != 0 && life < cache) return refuse(kLifeBelowCache, st.expireDays, kCacheDays);
  // A life of 0 means no expiration and skips the test. With a life of 2555 days, an index
  // migration after 2555 is refused and one after 2554 accepted.
  if (life != 0 && index >= life) return refuse(kIndexAfterLife, st.expireDays, kIndexMigrateDays);
  auto* expire = dynamic_cast<wxChoice*>(item(kExpireTypeList));
  const int entry = expire != nullptr ? std::clamp(expire->GetSelection(), 0, 2) : 0;
  const char before = owner_->ExpireType();
  st.expireType = kExpireLetters[entry];
  if (before == 'A' && st.expireType != 'A') {
    // Without expiration by document no field is the expiration date.
    for (AdmApplGroupFieldEntry& f : owner_->fields()) f.mask &= static_cast<uint16_t>(~kAdmFieldExpiration);
    owner_->expirationField.clear();
  }
  return true;
}
