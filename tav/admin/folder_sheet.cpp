/*
 * Loads a folder and its holders from the server into a property sheet, keeps them for the pages
 * to edit, and sends the holders' permissions back. AdmRunFolderSheet stores the mode and builds
 * the sheet, whose constructor makes it the current one, loads the folder and then keeps only the
 * pages that fit the user's rights. Permission rows arrive through a plain callback that finds the
 * sheet by that global pointer; they pass through the shared edit values into the holder list,
 * where the folder's own entry stays first. Other holders' field settings are read only when
 * needed.
 */
#include "tav/admin/folder_sheet.h"

#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tav/admin/admin_app.h"
#include "tav/admin/folder_field_info.h"
#include "tav/admin/folder_perms_page.h"
#include "tav/admin/membership.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/admin_caches.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace fsheet {

constexpr int kFsCaption = 63506;
constexpr int kFsBusyLoading = 63950;
constexpr int kFsNotAuthorised = 54976;
constexpr int kFsReadExists = 62164, kFsReadMissing = 62163;
constexpr int kFsPermsExists = 62176, kFsPermsMissing = 62175;
// Each pair is handed to AdmCheckServerRc in this order, the message for an existing object first
// and the one for a missing object second.
constexpr int kFsPermAdd[] = {62156, 62155}, kFsPermUpdate[] = {62158, 62157}, kFsPermDelete[] = {62160, 62159};
// Two bits, 0x10 and 0x04; the tests ask for a result other than 0, so either one is enough.
constexpr uint16_t kFsAuthorityAll = 0x14;
constexpr uint16_t kFsOpEq = 0x0001, kFsOpIn = 0x0040, kFsOpNotIn = 0x0080, kFsOpBetween = 0x0400;

// Set at the start of the sheet's constructor, because the load that runs inside it already needs
// the pointer in the row callback.
CFolderSheet* gSheet = nullptr;

// The types whose default values are strings. Their values are pointers in the wire record and
// have to be copied, while the other types carry theirs in the record itself.
bool fsHasTexts(char type) { return type == 'A' || type == 'C' || type == 'T' || type == 'S'; }
bool fsIsDateQual(char qual) { return qual == 'C' || qual == 'D' || qual == 'T' || qual == 'Z'; }
// The same qualifier counts as a date only with certain types: T does with type N but not with
// type I, and C the other way round.
bool fsHasDates(const QvrFolderField& f) {
  return (f.type == 'I' && (f.qual == 'C' || f.qual == 'D' || f.qual == 'Z')) ||
         (f.type == 'N' && (f.qual == 'D' || f.qual == 'T'));
}

// Each permission row goes into the loading sheet; the request frees it.
int fsOnPermRow(void*, void* record) {
  const auto* row = static_cast<const QvrFolderPerm*>(record);
  if (row != nullptr && gSheet != nullptr) gSheet->OnPermRow(*row);
  return 1;
}

}  // namespace fsheet

using namespace fsheet;

// One set of values shared by the loading code and AddPermEntry, which takes the permissions and
// hits of an entry from here and not from its arguments.
AdmFolderEditPerms& AdmFolderEditValues() {
  static AdmFolderEditPerms values;
  return values;
}

int& AdmFolderSheetMode() {
  static int mode = kAdmSheetAdd;
  return mode;
}

// Builds the wire form of one field at the given position, growing the list when needed. Only the
// members that belong to the field's type are copied; the rest stay zero. The text pointers lead
// into packed.texts, so the packed object must outlive the use of its fields.
void AdmPackFolderField(size_t index, AdmPackedFolderFields& packed, const AdmFolderFieldSetting& s) {
  if (packed.fields.size() <= index) packed.fields.resize(index + 1, QvrFolderField{});
  QvrFolderField& f = packed.fields[index];
  f = QvrFolderField{};
  const QvrFolderField& from = s.field;
  std::memcpy(f.name, from.name, sizeof f.name);
  std::memcpy(f.description, from.description, sizeof f.description);
  f.type = from.type;
  f.qual = from.qual;
  f.mapType = from.mapType;
  auto text = [&](const std::string& value, bool has) -> char* {
    // No value and an empty value are kept apart: the first becomes a null pointer, the second a
    // pointer to an empty string.
    if (!has) return nullptr;
    packed.texts.push_back(value);
    return packed.texts.back().data();
  };
  switch (from.type) {
    case 'A':
    case 'C':
    case 'T':
      f.defValue1.s = text(s.value1, s.hasValue1);
      break;
    case 'S':
      f.range.stringWild = from.range.stringWild;
      f.defValue1.s = text(s.value1, s.hasValue1);
      f.defValue2.s = text(s.value2, s.hasValue2);
      break;
    case 'B':
      f.range.b = from.range.b;
      f.defValue1.b = from.defValue1.b;
      f.defValue2.b = from.defValue2.b;
      break;
    case 'D':
      f.range.d = from.range.d;
      f.defValue1.d = from.defValue1.d;
      f.defValue2.d = from.defValue2.d;
      break;
    case 'I':
      f.range.i = from.range.i;
      f.defValue1.i = from.defValue1.i;
      f.defValue2.i = from.defValue2.i;
      break;
    case 'N':
      // Type N keeps its limits in the integer member of the range, although its default values
      // have a member of their own.
      f.range.i = from.range.i;
      f.defValue1.n = from.defValue1.n;
      f.defValue2.n = from.defValue2.n;
      break;
    default:
      break;
  }
  if (fsHasDates(from)) {
    std::memcpy(f.dateFmt, from.dateFmt, sizeof f.dateFmt);
    std::memcpy(f.dsplDateFmt, from.dsplDateFmt, sizeof f.dsplDateFmt);
    f.dateDefType = from.dateDefType;
    f.dateDefArg = from.dateDefArg;
  }
  f.queryOrder = from.queryOrder;
  f.dsplOrder = from.dsplOrder;
  f.sortOrder = from.sortOrder;
  f.sortType = from.sortType;
  f.usrMask = from.usrMask;
  f.ops = from.ops;
  f.defOp = from.defOp;
}

int AdmRunFolderSheet(wxWindow* parent, int mode) {
  // The constructor copies the mode and loads the folder by it, so it has to be set before the
  // sheet is created.
  AdmFolderSheetMode() = mode;
  auto* sheet = new CFolderSheet(AdmSheetCaption(kFsCaption, mode), parent);
  return AdmRunObjectSheet(sheet, sheet->loaded(), [sheet]() -> wxWindow* {
    // The general page may have been dropped, in which case there is no name control to hand over.
    return sheet->generalPage() != nullptr ? sheet->generalPage()->item(adm_ids::kFolderName) : nullptr;
  });
}

// ---- The sheet -----------------------------------------------------------------------------------

CFolderSheet* CFolderSheet::Current() { return gSheet; }

CFolderSheet::CFolderSheet(const std::string& caption, wxWindow* parent)
    : PropertySheet(caption, parent), mode_(AdmFolderSheetMode()) {
  gSheet = this;
  general_ = new CFGeneralPage(this);
  permsPage_ = new CFPermsPage(this);
  fieldInfoPage_ = new CFFieldInfoPage(this);
  fieldPage_ = new CFFieldDefnPage(this);
  mapPage_ = new CFFieldMapPage(this);
  node_ = AdmSelectedServerNode();
  // Loading comes after the pages are created but before they are chosen, since it decides whether
  // the user may change only his own settings.
  loaded_ = AdmLoadSheetObject(node_, kFsBusyLoading, [this] { return LoadFolder(); });
  // The pages in their order: general, permissions, field definitions,
  // field information, field mapping. The folder switch's value "2" leaves
  // only the permissions and the field information for update and view; a
  // user who may change only his own settings gets the field information.
  const AdmSwitchValues& sw = AdmSwitchValuesOf();
  const bool twoPages = sw.folders != 0 && sw.folderValue[0] == '2' && (mode_ == kAdmSheetUpdate || mode_ == kAdmSheetView);
  // When the load failed the list stays empty, and all five pages are destroyed below.
  std::vector<ostrell::ui::PropertyPage*> keep;
  if (loaded_ && ownSettingsOnly_)
    keep = {fieldInfoPage_};
  else if (loaded_ && twoPages)
    keep = {permsPage_, fieldInfoPage_};
  else if (loaded_)
    keep = {general_, permsPage_, fieldPage_, fieldInfoPage_, mapPage_};
  // Takes the member pointer by reference and clears it, so that a null page pointer tells the
  // rest of the code that the sheet runs without that page.
  auto dropUnless = [&](auto*& page) {
    if (std::find(keep.begin(), keep.end(), page) != keep.end()) return;
    page->Destroy();
    page = nullptr;
  };
  for (ostrell::ui::PropertyPage* page : keep) addPage(page);
  dropUnless(general_);
  dropUnless(permsPage_);
  dropUnless(fieldPage_);
  dropUnless(fieldInfoPage_);
  dropUnless(mapPage_);
}

CFolderSheet::~CFolderSheet() {
  if (general_ != nullptr) general_->FreeGroupList();
  if (definition_ != nullptr) QvrReq_FreeFolderInfo(definition_);
  definition_ = nullptr;
  perms_.clear();
  maps_.clear();
  // The edit values are static and outlive the sheet; without this reset the next sheet would
  // start from the last holder's values.
  AdmFolderEditValues() = AdmFolderEditPerms();
  // Cleared only when it still points here, so that a sheet opened later keeps its registration.
  if (gSheet == this) gSheet = nullptr;
}

QvrSession* CFolderSheet::session() const { return node_ != nullptr ? node_->session : nullptr; }

// Without a session or logon data the result is 0, which grants no authority in the tests that use
// it.
uint16_t CFolderSheet::authority() const {
  const QvrSession* s = session();
  return s != nullptr && s->logonInfo != nullptr ? s->logonInfo->authority : 0;
}

std::string CFolderSheet::selfId() const {
  return node_ != nullptr && node_->user != nullptr && node_->user->userId != nullptr ? node_->user->userId : "";
}

void CFolderSheet::ApplyPermissionsAlone(ostrell::ui::PropertyPage* page) {
  // The flag is set before the request goes out, so the permissions are sent at most once for a
  // sheet, whatever the outcome. Without a definition there is no folder id to send them for.
  if (permsSent_ || definition_ == nullptr) return;
  permsSent_ = true;
  GuiBeginBusy(kFsBusyLoading);
  page->Disable();
  AdmApplyFolderPermissions(loadedName_, definition_->fid);
  page->Enable();
  GuiEndBusy();
}

void CFolderSheet::ShowPage(ostrell::ui::PropertyPage* wanted) {
  for (int i = 0; i < pageCount(); ++i)
    if (page(i) == wanted) setActivePage(i);
}

std::string CFolderSheet::HolderName(int32_t id) const {
  return AdmHolderNameOf(node_ != nullptr ? node_->handle : nullptr, id);
}

// Returns the user's own permission bits for a group, asking the server once for each group and
// keeping the answer. A failed request is kept as 0, that is, no permission. General authority
// answers with all bits set and needs no request.
uint16_t CFolderSheet::GroupPerms(const AdmApplGroupNode& group) {
  if ((authority() & kFsAuthorityAll) != 0) return 0xFFFF;
  for (const auto& [agid, bits] : groupPerms_)
    if (agid == group.agid) return bits;
  uint16_t bits = 0;
  QvrAppGroupInfo* own = nullptr;
  {
    wxBusyCursor wait;
    const std::string self = selfId();
    if (QvrReq_GetApplGroup(session(), static_cast<int32_t>(group.agid), self.c_str(), &own) == QVR_RC_OK && own != nullptr)
      bits = own->perm.idPerms;
  }
  QvrReq_FreeAppGroupInfo(own);
  groupPerms_.emplace_back(group.agid, bits);
  return bits;
}

// Fills the holder list, the definition and the edit values for the sheet's mode; false means the
// sheet has nothing to show. The folder's own entry is created first in each mode, and the other
// methods rely on finding it at the front.
bool CFolderSheet::LoadFolder() {
  perms_.clear();
  maps_.clear();
  AdmFolderPermEntry head;
  head.name = kAdmFolderHead;
  head.onServer = 1;
  // State 5 marks an entry as loaded and unchanged. Sending acts on 0 and 2 as changed and on 1 as
  // removed, so a loaded holder already on the server is passed over.
  head.state = 5;
  perms_.push_back(head);
  AdmFolderEditPerms& edit = AdmFolderEditValues();
  edit = AdmFolderEditPerms();
  if (mode_ == kAdmSheetAdd) {
    perms_.front().perms = perms_.front().loadedPerms = 0;
    perms_.front().hits = perms_.front().loadedHits = -1;
    return true;
  }
  const std::string name = AdmSelectedRowName(60);
  const AdmFolderNode* cachedFolder = nullptr;
  for (const AdmFolderNode& f : node_->folders)
    if (f.name == name) cachedFolder = &f;
  if (cachedFolder == nullptr) return false;
  const uint32_t fid = cachedFolder->fid;
  loadedName_ = name;
  QvrSession* s = session();
  const char* inList = s->logonInfo != nullptr && s->logonInfo->inList != nullptr ? s->logonInfo->inList : "";
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    // Outside the view mode the first read uses the user's own id list, so that the returned
    // permissions are those that apply to him. For an update they decide below how he may go on.
    rc = QvrReq_GetFolderDefinition(s, fid, mode_ == kAdmSheetView ? "=0" : inList, &definition_);
  }
  if (mode_ == kAdmSheetUpdate && rc == QVR_RC_OK && definition_ != nullptr) {
    const uint16_t p = definition_->perm.perms;
    const bool administers = (p & kAdmFolderAdminister) != 0 || (authority() & kFsAuthorityAll) != 0;
    // An id other than 0 means that the permissions come from a user or group entry and not from
    // the folder's own. Only such an entry can hold settings that a user without administration
    // rights may change.
    if ((p & kAdmFolderOwnSettings) != 0 && !administers && definition_->perm.id != 0) {
      ownSettingsOnly_ = true;
    } else if (!administers) {
      QvrReq_FreeFolderInfo(definition_);
      definition_ = nullptr;
      AdmShowError(kFsNotAuthorised);
      return false;
    } else {
      // An administrator edits the folder's own settings, so the definition read for his id list
      // is replaced by the one for id 0.
      QvrReq_FreeFolderInfo(definition_);
      definition_ = nullptr;
      wxBusyCursor wait;
      rc = QvrReq_GetFolderDefinition(s, fid, "=0", &definition_);
    }
  }
  if (AdmCheckServerRc(rc, name.c_str(), kFsReadExists, kFsReadMissing, s) != 0 || definition_ == nullptr) return false;
  AdmFolderPermEntry& loadedHead = perms_.front();
  loadedHead.hits = loadedHead.loadedHits = static_cast<int32_t>(definition_->perm.hits);
  edit.hits = loadedHead.hits;
  // The entry itself must be passed, not a copy: LoadFieldSettings knows the folder's own entry by
  // its address and only then fills the sheet's field lists.
  LoadFieldSettings(perms_.front(), *definition_);
  if (ownSettingsOnly_) {
    if (mode_ == kAdmSheetView) return true;
    edit.perms = definition_->perm.perms;
    const int32_t id = static_cast<int32_t>(definition_->perm.id);
    // Ids up to QVR_ADM_MAX_UID are users, here the user himself; a higher id is a group whose
    // name has to be looked up.
    const std::string holder = id <= QVR_ADM_MAX_UID ? selfId() : HolderName(id);
    AddPermEntry(id, holder, 5, 1);
    wxBusyCursor wait;
    // The list held only the folder's own entry, so the holder just added is the last one. State 5
    // left his settings empty, which the fetch needs in order to fill them.
    return AdmFetchHolderFieldSettings(fid, perms_.back(), true) == QVR_RC_OK;
  }
  {
    wxBusyCursor wait;
    rc = QvrReq_ListFolderPerms(s, static_cast<int32_t>(fid), fsOnPermRow);
  }
  if (AdmCheckServerRc(rc, "", kFsPermsExists, kFsPermsMissing, s) != 0) return false;
  // Each row has overwritten the edit values on its way into the list, so they are set back to
  // those of the folder's own entry.
  edit.perms = perms_.front().perms;
  edit.hits = perms_.front().hits;
  return true;
}

// The row with id 0 updates the folder's own entry, without the bit for own settings, which only
// means something for other holders. Rows whose holder has no known name are left out of the list.
void CFolderSheet::OnPermRow(const QvrFolderPerm& row) {
  if (perms_.empty()) return;
  if (row.id == 0) {
    AdmFolderPermEntry& head = perms_.front();
    head.perms = head.loadedPerms = static_cast<uint16_t>(row.perms & ~kAdmFolderOwnSettings);
    head.hits = head.loadedHits = static_cast<int32_t>(row.hits);
    head.permsChanged = head.hitsChanged = head.ownSwitched = 0;
    return;
  }
  const std::string holder = HolderName(static_cast<int32_t>(row.id));
  if (holder.empty()) return;
  AdmFolderEditPerms& edit = AdmFolderEditValues();
  edit.perms = row.perms;
  // AddPermEntry reads permissions and hits from the edit values, so the row has to be stored
  // there before the call.
  edit.hits = static_cast<int32_t>(row.hits);
  AddPermEntry(static_cast<int32_t>(row.id), holder, 5, 1);
}

// Adds a holder, or for an update takes up the entry that already has the name. A holder who was
// removed and is added again thus keeps his mark of being on the server and his loaded values, and
// is sent as an update instead of a second add.
void CFolderSheet::AddPermEntry(int32_t id, const std::string& name, int state, int onServer) {
  const AdmFolderEditPerms& edit = AdmFolderEditValues();
  size_t at = perms_.size();
  if (mode_ == kAdmSheetUpdate) {
    for (size_t i = 1; i < perms_.size(); ++i)
      if (perms_[i].name == name) at = i;
  }
  if (at == perms_.size()) {
    AdmFolderPermEntry e;
    e.onServer = onServer;
    e.permsChanged = e.hitsChanged = e.ownSwitched = onServer == 0 ? 1 : 0;
    e.loadedPerms = edit.perms;
    e.loadedHits = edit.hits;
    // Users and groups in the order of their names, after the folder's own entry.
    const std::string& last = perms_.back().name;
    // A name after the last one is simply appended; otherwise the entry goes before the first
    // greater name. With A and C in the list at 1 and 2, B is put at 2 and C moves to 3. The
    // search starts at 1 to keep the folder's own entry in front.
    if (perms_.size() > 1 && QvrOs_StrCmp(name.c_str(), last.c_str()) <= 0) {
      for (size_t i = 1; i < perms_.size(); ++i)
        if (QvrOs_StrCmp(perms_[i].name.c_str(), name.c_str()) > 0) {
          at = i;
          break;
        }
    }
    perms_.insert(perms_.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
  }
  // Taken only now, because the insertion may move the entries and would leave an earlier
  // reference dangling.
  AdmFolderPermEntry& e = perms_[at];
  const AdmFolderPermEntry& head = perms_.front();
  e.perms = edit.perms;
  e.hits = edit.hits;
  e.state = state;
  e.id = id;
  e.name = name.substr(0, 27);
  e.settings.clear();
  e.notShown = head.notShown;
  e.notQueried = head.notQueried;
  e.notSorted = head.notSorted;
  // A newly set holder starts with a copy of the folder's settings, which also explains the copied
  // counts. A loaded one stays empty until his own settings are fetched.
  if ((e.perms & kAdmFolderOwnSettings) != 0 && state != 5) e.settings = head.settings;
}

void CFolderSheet::RemovePermEntry(const std::string& name) {
  for (size_t i = 1; i < perms_.size(); ++i) {
    if (perms_[i].name != name) continue;
    perms_[i].settings.clear();
    // While adding, the server knows none of the holders and the entry can go. Otherwise it stays
    // in state 1 so that the deletion can be sent; if it was never on the server, sending skips
    // it.
    if (addMode())
      perms_.erase(perms_.begin() + static_cast<std::ptrdiff_t>(i));
    else
      perms_[i].state = 1;
    return;
  }
}

void CFolderSheet::AddMapEntry(const std::string& folderField, const std::string& group, const std::string& groupField) {
  maps_.push_back({folderField.substr(0, 60), group.substr(0, 60), groupField.substr(0, 21)});
}

// A null group or group field matches any. Only the first match is removed, so a caller who wants
// all of them gone has to repeat the call until it returns false.
bool CFolderSheet::RemoveMapEntry(const std::string& folderField, const std::string* group, const std::string* groupField) {
  for (auto it = maps_.begin(); it != maps_.end(); ++it) {
    if (it->folderField != folderField) continue;
    if (group != nullptr && it->group != *group) continue;
    if (groupField != nullptr && it->groupField != *groupField) continue;
    maps_.erase(it);
    return true;
  }
  return false;
}

// Appends the definition's fields to the holder's settings and adds to his counts without clearing
// either, so both must be empty on entry. For the folder's own entry it also rebuilds the sheet's
// lists of shown and hidden fields.
void CFolderSheet::LoadFieldSettings(AdmFolderPermEntry& holder, const QvrFolderInfo& def) {
  const bool isHead = !perms_.empty() && &holder == &perms_.front();
  if (isHead) {
    for (std::string& single : singleField) single.clear();
    hidden_.clear();
    shown_.assign(32, std::string());
    shownCount_ = 0;
  }
  for (uint16_t k = 0; def.fields != nullptr && k < def.fieldCount; ++k) {
    const QvrFolderField& f = def.fields[k];
    AdmFolderFieldSetting s;
    s.field = f;
    // The copied record still points to texts inside the definition, which callers may free. The
    // pointers are dropped here, and string defaults are kept as copies in the setting.
    s.field.defValue1 = QvrValue{};
    s.field.defValue2 = QvrValue{};
    if (fsHasTexts(f.type)) {
      s.hasValue1 = f.defValue1.s != nullptr;
      if (s.hasValue1) s.value1 = f.defValue1.s;
      if (f.type == 'S') {
        s.hasValue2 = f.defValue2.s != nullptr;
        if (s.hasValue2) s.value2 = f.defValue2.s;
      }
    } else {
      s.field.defValue1 = f.defValue1;
      s.field.defValue2 = f.defValue2;
    }
    // A stored -1 is no position.
    for (uint16_t* order : {&s.field.queryOrder, &s.field.dsplOrder, &s.field.sortOrder})
      if (*order == 0xFFFF) *order = 0;
    const std::string name(f.name, strnlen(f.name, sizeof f.name));
    if (isHead) {
      if (const int single = AdmFolderSingleKindOf(f.type); single >= 0) singleField[single] = name;
      if (s.field.dsplOrder == 0) {
        hidden_.push_back(name);
      } else if (s.field.dsplOrder <= shown_.size()) {
        shown_[s.field.dsplOrder - 1] = name;
        ++shownCount_;
      }
    }
    if (s.field.dsplOrder == 0) ++holder.notShown;
    if (s.field.queryOrder == 0) ++holder.notQueried;
    if (s.field.sortOrder == 0) ++holder.notSorted;
    // The operators the mapped group fields allow, in the groups the user may see.
    for (uint16_t l = 0; def.groups != nullptr && def.maps != nullptr && l < def.groupCount; ++l) {
      const QvrAppGroupInfo& g = def.groups[l];
      const QvrFolderGroupMaps& m = def.maps[l];
      if (m.entries == nullptr || k >= m.count) continue;
      const std::string groupName(g.name, strnlen(g.name, sizeof g.name));
      AdmApplGroupNode* cachedGroup = nullptr;
      for (AdmApplGroupNode& c : node_->applGroups)
        if (c.agid == g.agid) cachedGroup = &c;
      // Without general authority a group counts only when it is in the server tree and the user
      // holds the needed bit for it: 0x01 to view, the administration bit otherwise.
      if ((authority() & kFsAuthorityAll) == 0) {
        if (cachedGroup == nullptr) continue;
        const uint16_t need = mode_ == kAdmSheetView ? 0x01 : kAdmFolderAdminister;
        if ((GroupPerms(*cachedGroup) & need) == 0) continue;
      }
      const QvrFolderFieldMap& entry = m.entries[k];
      if (f.type == 'R' && entry.index1 == kAdmMapSegment) {
        if (isHead) segmentGroup = groupName;
        continue;
      }
      for (uint16_t index : {entry.index1, entry.index2}) {
        if (index == kAdmMapNone || index == kAdmMapSegment) continue;
        // The mask comes from the group's fields in the definition or, when they are absent, from
        // the server tree. An index known to neither is skipped.
        uint16_t mask = 0;
        if (g.fields != nullptr && index < g.fieldCount)
          mask = g.fields[index].mask;
        else if (cachedGroup != nullptr && index < cachedGroup->fields.size())
          mask = cachedGroup->fields[index].mask;
        else
          continue;
        QvrFolderField& sf = s.field;
        // The first mask that applies is kept in groupMask and blocks the later ones, also from
        // other groups. Here operators of 0x0041 become 0x0401 with between as the default; when
        // they are already equal and between, the chosen default is left alone.
        if (s.groupMask == 0 && sf.type != 'A' && sf.type != 'C' && sf.type != 'T' && (mask & 0x0004) != 0) {
          s.groupMask = mask;
          if (sf.ops != (kFsOpEq | kFsOpBetween)) {
            sf.ops = kFsOpEq | kFsOpBetween;
            sf.defOp = kFsOpBetween;
          }
        }
        if (s.groupMask == 0 && (mask & 0x0008) != 0) {
          s.groupMask = mask;
          if (sf.ops != kFsOpEq) {
            sf.ops = kFsOpEq;
            sf.defOp = kFsOpEq;
          }
        }
        // Date fields lose both list operators: 0x00C1 becomes 0x0001. A default that was one of
        // them falls back to equal, so that it does not name an operator just taken away.
        if (fsIsDateQual(sf.qual)) {
          sf.ops &= static_cast<uint16_t>(~(kFsOpIn | kFsOpNotIn));
          if (sf.defOp == kFsOpIn || sf.defOp == kFsOpNotIn) sf.defOp = kFsOpEq;
        }
      }
    }
    holder.settings.push_back(std::move(s));
  }
}

// Reads the definition as it applies to one holder and fills his settings from it. The restriction
// is the user's own id list for himself, or a text such as " IN( 120 )" for another holder.
// Settings already present are kept, so edits are not overwritten, and the server's result is
// returned in each case.
QvrReqRc AdmFetchHolderFieldSettings(uint32_t fid, AdmFolderPermEntry& holder, bool ownId) {
  CFolderSheet* sheet = CFolderSheet::Current();
  if (sheet == nullptr) return QVR_RC_FAILURE;
  QvrSession* s = sheet->session();
  std::string restriction;
  if (ownId || holder.name == sheet->selfId()) {
    restriction = s != nullptr && s->logonInfo != nullptr && s->logonInfo->inList != nullptr ? s->logonInfo->inList : "";
  } else {
    char text[48];
    std::snprintf(text, sizeof text, " IN( %ld )", static_cast<long>(holder.id));
    restriction = text;
  }
  QvrFolderInfo* def = nullptr;
  const QvrReqRc rc = QvrReq_GetFolderDefinition(s, fid, restriction.c_str(), &def);
  if (AdmCheckServerRc(rc, holder.name.c_str(), kFsReadExists, kFsReadMissing, s) == 0 && def != nullptr &&
      holder.settings.empty()) {
    // The counts may have been copied from the folder's own entry, and LoadFieldSettings only adds
    // to them.
    holder.notShown = holder.notQueried = holder.notSorted = 0;
    sheet->LoadFieldSettings(holder, *def);
  }
  if (def != nullptr) QvrReq_FreeFolderInfo(def);
  return rc;
}

namespace fsheet {

// The permission record of one holder: the holder's own field settings
// travel with it when it has them.
void fsPermRecord(const AdmFolderPermEntry& e, const std::string& folderName, uint32_t fid, QvrFolderInfo& r,
                  AdmPackedFolderFields& packed) {
  r = QvrFolderInfo{};
  r.fid = fid;
  std::snprintf(r.name, sizeof r.name, "%s", folderName.c_str());
  r.perm.id = static_cast<uint32_t>(e.id);
  r.perm.perms = e.perms;
  r.perm.hits = static_cast<uint32_t>(e.hits);
  // Without the bit for own settings the record carries no fields, even when the entry still holds
  // some. The field pointer leads into packed, so both must live until the request is done.
  if ((e.perms & kAdmFolderOwnSettings) != 0) {
    for (size_t i = 0; i < e.settings.size(); ++i) AdmPackFolderField(i, packed, e.settings[i]);
    r.fieldCount = static_cast<uint16_t>(packed.fields.size());
    r.fields = packed.fields.empty() ? nullptr : packed.fields.data();
  }
}

}  // namespace fsheet

// Sends the holders one by one and stops at the first failure; requests that went through before
// it are not taken back here. The folder's own entry at index 0 is not sent by this function.
QvrReqRc AdmApplyFolderPermissions(const std::string& folderName, uint32_t fid) {
  CFolderSheet* sheet = CFolderSheet::Current();
  if (sheet == nullptr) return QVR_RC_FAILURE;
  QvrSession* s = sheet->session();
  std::vector<AdmFolderPermEntry>& perms = sheet->GetPermEntries();
  QvrReqRc rc = QVR_RC_OK;
  wxBusyCursor wait;
  for (size_t i = 1; i < perms.size() && rc == QVR_RC_OK; ++i) {
    AdmFolderPermEntry& e = perms[i];
    const bool changed = e.state == 0 || e.state == 2;
    // A changed holder's settings may not have been read yet. They are fetched first, so that the
    // record does not go out with the bit for own settings but without fields.
    if (changed && (e.perms & kAdmFolderOwnSettings) != 0 && e.settings.empty()) {
      rc = AdmFetchHolderFieldSettings(fid, e, false);
      if (rc != QVR_RC_OK) break;
    }
    QvrFolderInfo record{};
    AdmPackedFolderFields packed;
    fsPermRecord(e, folderName, fid, record, packed);
    const int* messages = nullptr;
    // The server mark and the state choose the request: not on the server and not removed is an
    // add, on the server in state 0 or 2 an update, in state 1 a delete. A loaded holder in state
    // 5, or one added and removed again, needs none.
    if (e.onServer == 0 && e.state != 1) {
      rc = QvrReq_AddFolderPerm(s, &record, e.id);
      messages = kFsPermAdd;
    } else if (e.onServer != 0 && changed) {
      rc = QvrReq_UpdateFolderPerm(s, &record, e.id);
      messages = kFsPermUpdate;
    } else if (e.onServer != 0 && e.state == 1) {
      rc = QvrReq_DeleteFolderPerm(s, static_cast<int32_t>(fid), e.id);
      messages = kFsPermDelete;
    } else {
      continue;
    }
    // Runs after each request, before the loop tests the result, so that a failure is checked
    // under the name of the holder it belongs to.
    AdmCheckServerRc(rc, e.name.c_str(), messages[0], messages[1], s);
  }
  return rc;
}
