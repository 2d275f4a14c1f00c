// The pending permission lists of the user and group sheets.
#include "tav/admin/pending_perms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace {

// Holds the permission entries a sheet is editing and decides what becomes of each record handed
// in. Listing callbacks filter server records by the current category and append them, the page
// functions add, refresh or remove entries by name, and AdmReleasePending empties the lists.
// Entries own their records, and exists picks the matching free in the destructor. The lists, the
// input for the next folder entry and the two sheet modes are function-local statics, so modes and
// input must be set before an add. Cached groups get a separate row state, kept in a map by
// pointer.
bool fitsCategory(uint32_t id, bool applGroupsToo) {
  switch (AdmCurrentCategory()) {
    case kAdmUsers:
      return id >= 1 && id <= QVR_ADM_MAX_UID;
    case kAdmGroups:
      return id > QVR_ADM_MAX_UID;
    case kAdmApplGroups:
      return applGroupsToo;
    default:
      return false;
  }
}

bool inUpdateMode() { return AdmUserSheetMode() == kAdmSheetUpdate || AdmGroupSheetMode() == kAdmSheetUpdate; }

// In update mode a removed entry has to stay in the list, because the apply walk needs it to send
// the delete for a permission the server already has.
bool keepsRemoved() {
  return inUpdateMode() || AdmUserSheetMode() == kAdmSheetView || AdmGroupSheetMode() == kAdmSheetView;
}

// Matches on name alone, comparing no more than the record's name array, so a name that fills it
// without a terminator is still handled. Entries marked deleted match as well, which lets an add
// revive one.
template <typename Entry>
Entry* pendingNamed(std::vector<Entry>& list, const char* name) {
  for (Entry& e : list)
    if (e.record != nullptr && std::strncmp(e.record->name, name, sizeof e.record->name) == 0) return &e;
  return nullptr;
}

template <typename Entry>
void removePending(std::vector<Entry>& list, const char* name) {
  Entry* e = pendingNamed(list, name != nullptr ? name : "");
  if (e == nullptr) return;
  // With no update or view open the entry goes at once: erase moves later entries down, and the
  // move assignment or the destructor frees the dropped record.
  if (keepsRemoved())
    e->state = kAdmPendingDelete;
  else
    list.erase(list.begin() + (e - list.data()));
}

// Owns the row states; the unique_ptr keeps a state's address fixed while the map changes, so a
// group's programWord can point at it.
std::map<QvrCachedGroup*, std::unique_ptr<AdmGroupRowState>>& groupStates() {
  static std::map<QvrCachedGroup*, std::unique_ptr<AdmGroupRowState>> states;
  return states;
}

// A cached group freed by the library (a logoff, a refresh) takes its state along.
void onGroupFreed(QvrCachedGroup* group) { groupStates().erase(group); }

}  // namespace

// ---- Entries ---------------------------------------------------------------------

void AdmFreePlainApplGroupRecord(QvrAppGroupInfo* record) {
  if (record == nullptr) return;
  std::free(record->perm.qRestrict);
  std::free(record);
}

// Starts from the member defaults, so the assignment finds a null record and frees nothing.
AdmPendingApplGroupPerm::AdmPendingApplGroupPerm(AdmPendingApplGroupPerm&& other) noexcept { *this = std::move(other); }

AdmPendingApplGroupPerm& AdmPendingApplGroupPerm::operator=(AdmPendingApplGroupPerm&& other) noexcept {
  if (this != &other) {
    this->~AdmPendingApplGroupPerm();
    // Emptying the source makes its destructor return early, so the record has one owner.
    record = std::exchange(other.record, nullptr);
    state = other.state;
    exists = other.exists;
    idPermsLoaded = other.idPermsLoaded;
    docPermsLoaded = other.docPermsLoaded;
    annPermsLoaded = other.annPermsLoaded;
    restrictLoaded = std::move(other.restrictLoaded);
  }
  return *this;
}

AdmPendingApplGroupPerm::~AdmPendingApplGroupPerm() {
  if (record == nullptr) return;
  // exists alone picks the free, so it must be set along with the record and keep its value while
  // the entry holds it.
  if (exists != 0)
    QvrReq_FreeAppGroupInfo(record);
  else
    AdmFreePlainApplGroupRecord(record);
  record = nullptr;
}

AdmPendingFolderPerm::AdmPendingFolderPerm(AdmPendingFolderPerm&& other) noexcept { *this = std::move(other); }

AdmPendingFolderPerm& AdmPendingFolderPerm::operator=(AdmPendingFolderPerm&& other) noexcept {
  if (this != &other) {
    this->~AdmPendingFolderPerm();
    record = std::exchange(other.record, nullptr);
    state = other.state;
    exists = other.exists;
    permsLoaded = other.permsLoaded;
    hitsLoaded = other.hitsLoaded;
  }
  return *this;
}

AdmPendingFolderPerm::~AdmPendingFolderPerm() {
  if (record == nullptr) return;
  if (exists != 0)
    QvrReq_FreeFolderInfo(record);
  else
    std::free(record);
  record = nullptr;
}

std::vector<AdmPendingApplGroupPerm>& AdmApplGroupPermList() {
  static std::vector<AdmPendingApplGroupPerm> list;
  return list;
}

std::vector<AdmPendingFolderPerm>& AdmFolderPermList() {
  static std::vector<AdmPendingFolderPerm> list;
  return list;
}

AdmFolderPermInput& AdmFolderPermIn() {
  static AdmFolderPermInput input;
  return input;
}

int& AdmUserSheetMode() {
  static int mode = 0;
  return mode;
}

int& AdmGroupSheetMode() {
  static int mode = 0;
  return mode;
}

// ---- Filling ---------------------------------------------------------------------

int AdmOnIdApplGroupItem(void*, void* record) {
  auto* group = static_cast<QvrAppGroupInfo*>(record);
  if (group == nullptr || AdmReport().stop != 0) return 1;
  if (!fitsCategory(group->perm.id, true)) return 1;
  AdmPendingApplGroupPerm entry;
  entry.exists = 1;
  entry.record = group;
  AdmApplGroupPermList().push_back(std::move(entry));
  return 0;
}

int AdmOnFolderPermItem(void*, void* record) {
  auto* folder = static_cast<QvrFolderInfo*>(record);
  if (folder == nullptr || !fitsCategory(folder->perm.id, false)) return 1;
  // AdmAddFolderPermEntry overwrites the record's perms and hits from this input, so the server's
  // values have to be put there first.
  AdmFolderPermIn().perms = folder->perm.perms;
  AdmFolderPermIn().hits = folder->perm.hits;
  // A copy is needed because the add may free the record when it refreshes an existing entry, and
  // the array may lack a terminator.
  const std::string name(folder->name, strnlen(folder->name, sizeof folder->name));
  AdmAddFolderPermEntry(folder->fid, name.c_str(), kAdmPendingLoaded, 1, folder);
  // 0 holds even when the add has freed the record, since the caller must not free it again.
  return 0;
}

void AdmAddFolderPermEntry(uint32_t fid, const char* name, int state, int exists, QvrFolderInfo* record) {
  // Bits 0x08 and 0x10 let the holder keep named queries and his own field
  // settings; a refresh keeps what the server granted, a new entry never
  // starts with them.
  constexpr uint16_t kKeptBits = 0x08 | 0x10;
  const AdmFolderPermInput in = AdmFolderPermIn();
  const char* folderName = name != nullptr ? name : "";
  auto& list = AdmFolderPermList();
  if (inUpdateMode()) {
    for (AdmPendingFolderPerm& e : list) {
      if (e.record == nullptr || std::strncmp(e.record->name, folderName, sizeof e.record->name) != 0) continue;
      e.state = kAdmPendingChanged;
      // The 0x08 and 0x10 already held are merged in, so a refresh can set them but cannot clear
      // them: input 0x03 over a held 0x19 gives 0x1B.
      e.record->perm.perms = static_cast<uint16_t>(in.perms | (e.record->perm.perms & kKeptBits));
      e.record->perm.hits = in.hits;
      // The record handed in is not kept: the entry has its own.
      if (record != nullptr && record != e.record) {
        if (exists != 0)
          QvrReq_FreeFolderInfo(record);
        else
          std::free(record);
      }
      return;
    }
  }
  AdmPendingFolderPerm entry;
  entry.record = record != nullptr ? record : static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
  if (entry.record == nullptr) return;
  entry.exists = exists;
  entry.state = state;
  entry.record->perm.perms = in.perms;
  entry.permsLoaded = in.perms;
  entry.hitsLoaded = in.hits;
  entry.record->perm.hits = in.hits;
  // Input 0x1B is stored as 0x03 here, and permsLoaded follows so that both start equal.
  if (state == kAdmPendingNew) {
    entry.record->perm.perms = static_cast<uint16_t>(entry.record->perm.perms & ~kKeptBits);
    entry.permsLoaded = entry.record->perm.perms;
  }
  entry.record->fid = fid;
  // A name pointing into this same record is already in place, and copying it onto itself would be
  // an overlapping snprintf.
  if (folderName != entry.record->name)
    std::snprintf(entry.record->name, sizeof entry.record->name, "%s", folderName);
  list.push_back(std::move(entry));
}

void AdmAddApplGroupPermEntry(uint32_t agid, const char* name, const char* restriction) {
  const AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  const char* groupName = name != nullptr ? name : "";
  auto& list = AdmApplGroupPermList();
  if (inUpdateMode()) {
    if (AdmPendingApplGroupPerm* e = pendingNamed(list, groupName)) {
      e->record->perm.idPerms = edit.idPerms;
      e->record->perm.docPerms = edit.docPerms;
      e->record->perm.annPerms = edit.annPerms;
      // The old text is freed before the copy is made, so restriction must not point at it.
      std::free(e->record->perm.qRestrict);
      e->record->perm.qRestrict = restriction != nullptr ? strdup(restriction) : nullptr;
      // New rather than changed still leads to an update when exists is 1, and it also undoes a
      // pending delete.
      e->state = kAdmPendingNew;
      return;
    }
  }
  auto* record = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
  if (record == nullptr) return;
  record->agid = agid;
  std::snprintf(record->name, sizeof record->name, "%s", groupName);
  record->perm.idPerms = edit.idPerms;
  record->perm.docPerms = edit.docPerms;
  record->perm.annPerms = edit.annPerms;
  record->perm.qRestrict = restriction != nullptr ? strdup(restriction) : nullptr;
  AdmPendingApplGroupPerm entry;
  entry.record = record;
  entry.state = kAdmPendingNew;
  entry.exists = 0;
  entry.idPermsLoaded = edit.idPerms;
  entry.docPermsLoaded = edit.docPerms;
  entry.annPermsLoaded = edit.annPerms;
  if (restriction != nullptr) entry.restrictLoaded = restriction;
  list.push_back(std::move(entry));
}

void AdmRemoveApplGroupPermEntry(const char* name) { removePending(AdmApplGroupPermList(), name); }

void AdmRemoveFolderPermEntry(const char* name) { removePending(AdmFolderPermList(), name); }

// ---- Emptying --------------------------------------------------------------------

void AdmFreeApplGroupPermList() { AdmApplGroupPermList().clear(); }
void AdmFreeFolderPermList() { AdmFolderPermList().clear(); }

AdmGroupRowState* AdmGroupState(QvrCachedGroup* group, bool create) {
  if (group == nullptr) return nullptr;
  auto& states = groupStates();
  auto it = states.find(group);
  if (it != states.end()) return it->second.get();
  if (!create) return nullptr;
  // The static initialiser registers the hook once, just before the first state is made, so the
  // hook is in place before any group has a state to lose.
  static const bool hooked = (QvrCs_SetCachedGroupHook(onGroupFreed), true);
  (void)hooked;
  auto state = std::make_unique<AdmGroupRowState>();
  group->programWord = state.get();
  return states.emplace(group, std::move(state)).first->second.get();
}

// The cached groups are touched only for a non-zero flag; without a selected handle their states
// stay.
void AdmReleasePending(int flag) {
  AdmFreeApplGroupPermList();
  AdmFreeFolderPermList();
  if (flag == 0) return;
  QvrHandle* handle = AdmTree().selectedHandle != nullptr ? AdmTree().selectedHandle() : nullptr;
  if (handle == nullptr) return;
  for (QvrCachedGroup* g = QvrCs_FirstCachedGroup(handle); g != nullptr; g = g->next) {
    auto it = groupStates().find(g);
    if (it == groupStates().end()) continue;
    // The pointer is cleared before the erase destroys the state it points at.
    g->programWord = nullptr;
    groupStates().erase(it);
  }
}
