// Sending the pending permission lists of a user or group sheet once the
// user or group itself went through: each entry by its state, a refusal of
// the server (not authorised) reported per entry without ending the walk,
// any other failure reported once and ending it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/admin/pending_perms.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"

namespace adm_send_perms {

// Sends the pending lists to the server under the id just added or updated, with at most one
// permission change per entry. The four entry points differ in the list they walk and in whether
// sendFor looks at an entry's state: the add forms send adds, the apply forms choose add, update,
// delete or nothing. Walk carries the last answer from entry to entry and decides whether the loop
// goes on and what it returns. AdmOnApplGroupPermItem works the other way, turning listed server
// records into entries of the same application-group list.
constexpr QvrReqRc kNotAuthorised = 13;
constexpr int kApplGroupRefused = 62198, kFolderRefused = 62199;
// The pairs from here on go to AdmCheckServerRc together, chosen to match the request just made.
constexpr int kAgAddExists = 62150, kAgAddOther = 62149;
constexpr int kAgUpdateExists = 62152, kAgUpdateOther = 62151;
constexpr int kAgDeleteExists = 62154, kAgDeleteOther = 62153;
constexpr int kFolderAddExists = 62156, kFolderAddOther = 62155;
constexpr int kFolderUpdateExists = 62158, kFolderUpdateOther = 62157;
constexpr int kFolderDeleteExists = 62160, kFolderDeleteOther = 62159;
constexpr int kDefinitionExists = 62164, kDefinitionOther = 62163;
// Named queries and own field settings: a new holder never starts with them.
constexpr uint16_t kFolderOwnBits = 0x08 | 0x10;
constexpr uint16_t kFolderFieldsBit = 0x10;

// When the tree exists its answer is final, even a null session; the AdmTree hook is asked only
// without a tree.
QvrSession* selectedSession() {
  if (CAdminTreeView* tree = CAdminTreeView::Instance()) {
    AdmServerNode* node = tree->GetServerNode(nullptr);
    return node != nullptr ? node->session : nullptr;
  }
  return AdmTree().selectedSession != nullptr ? AdmTree().selectedSession() : nullptr;
}

bool inUpdateMode() { return AdmUserSheetMode() == kAdmSheetUpdate || AdmGroupSheetMode() == kAdmSheetUpdate; }

char* copyText(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

std::string groupName(const QvrAppGroupInfo* record) {
  return std::string(record->name, strnlen(record->name, sizeof record->name));
}

std::string folderName(const QvrFolderInfo* record) {
  return std::string(record->name, strnlen(record->name, sizeof record->name));
}

// What one walk keeps: the answer of the last request and whether any
// entry was refused as not authorised.
struct Walk {
  QvrReqRc last = QVR_RC_OK;
  int checked = 0;
  bool refused = false;
  bool goesOn() const { return last == QVR_RC_OK || last == kNotAuthorised; }
  // One refusal decides the result even if later entries succeed: answers 13, then OK, give -1.
  int result() const { return refused ? -1 : checked; }
};

enum class Send { kNothing, kAdd, kUpdate, kDelete };

// With byState, an entry the server lacks is added unless it was deleted, so adding one and then
// removing it costs no request. One the server has is updated, deleted, or skipped while still
// loaded. Without byState the state is ignored, so rows loaded from a copy source are added for
// the new holder too.
template <typename Entry>
Send sendFor(const Entry& e, bool byState) {
  if (!byState) return Send::kAdd;
  if (e.exists == 0) return e.state != kAdmPendingDelete ? Send::kAdd : Send::kNothing;
  if (e.state == kAdmPendingNew || e.state == kAdmPendingChanged) return Send::kUpdate;
  if (e.state == kAdmPendingDelete) return Send::kDelete;
  return Send::kNothing;
}

int sendApplGroupPerms(int32_t id, bool byState) {
  auto& list = AdmApplGroupPermList();
  if (list.empty()) return 0;
  QvrSession* session = selectedSession();
  Walk walk;
  for (AdmPendingApplGroupPerm& e : list) {
    if (!walk.goesOn()) break;
    if (e.record == nullptr) continue;
    const Send send = sendFor(e, byState);
    if (send == Send::kNothing) continue;
    const std::string name = groupName(e.record);
    // The permission is built for the id passed in, not the one in the record, which may be that
    // of a copy source. The restriction is copied, so freeing it after the request leaves the
    // entry's own text alone.
    QvrAppGroupPerm perm{static_cast<uint32_t>(id), e.record->perm.idPerms, e.record->perm.docPerms,
                         e.record->perm.annPerms, copyText(e.record->perm.qRestrict)};
    int exists = kAgAddExists, other = kAgAddOther;
    switch (send) {
      case Send::kUpdate:
        walk.last = QvrReq_UpdateApplGroupPerm(session, static_cast<int32_t>(e.record->agid), &perm, id);
        exists = kAgUpdateExists, other = kAgUpdateOther;
        break;
      case Send::kDelete:
        walk.last = QvrReq_DeleteApplGroupPerm(session, static_cast<int32_t>(e.record->agid), id);
        exists = kAgDeleteExists, other = kAgDeleteOther;
        break;
      default:
        walk.last = QvrReq_AddApplGroupPerm(session, static_cast<int32_t>(e.record->agid), &perm, id);
        break;
    }
    std::free(perm.qRestrict);
    if (walk.last == kNotAuthorised) {
      AdmShowError(kApplGroupRefused, {GuiArgText(name.c_str())});
      walk.refused = true;
    } else {
      walk.checked = AdmCheckServerRc(walk.last, name.c_str(), exists, other, session);
    }
  }
  return walk.result();
}

int sendFolderPerms(const char* name, int32_t id, bool byState) {
  auto& list = AdmFolderPermList();
  if (list.empty()) return 0;
  QvrSession* session = selectedSession();
  // For id 80001 this becomes " IN( 80001 )"; a 32-bit id fits the buffer with room to spare.
  char inList[32];
  std::snprintf(inList, sizeof inList, " IN( %ld )", static_cast<long>(id));
  Walk walk;
  for (AdmPendingFolderPerm& e : list) {
    if (!walk.goesOn()) break;
    if (e.record == nullptr) continue;
    const Send send = sendFor(e, byState);
    if (send == Send::kNothing) continue;
    // Clears the bits in the entry itself, so a copied permission does not bring them over: 0x1B
    // becomes 0x03.
    if (!byState) e.record->perm.perms = static_cast<uint16_t>(e.record->perm.perms & ~kFolderOwnBits);
    const std::string shown = folderName(e.record);
    QvrFolderInfo perm{};
    perm.fid = e.record->fid;
    if (!byState) std::snprintf(perm.name, sizeof perm.name, "%s", shown.c_str());
    perm.perm = {static_cast<uint32_t>(id), e.record->perm.perms, e.record->perm.hits};
    // Own field settings travel with the update: the server stores them
    // from the folder's definition as this id sees it.
    QvrFolderInfo* definition = nullptr;
    // Needs all three: an apply form, a changed entry and bit 0x10. A perms word of 0x19 passes,
    // 0x09 does not.
    if (byState && e.state == kAdmPendingChanged && (e.record->perm.perms & kFolderFieldsBit) != 0) {
      walk.last = QvrReq_GetFolderDefinition(session, e.record->fid, inList, &definition);
      // A failed definition ends the walk before this permission is sent, and it is reported under
      // the holder's name instead of the folder's.
      if (walk.last != QVR_RC_OK) {
        walk.checked = AdmCheckServerRc(walk.last, name, kDefinitionExists, kDefinitionOther, session);
        QvrReq_FreeFolderInfo(definition);
        break;
      }
      if (definition != nullptr) {
        // The fields are borrowed from the definition, not copied, so it must outlive the request
        // and is freed just after it.
        perm.fieldCount = definition->fieldCount;
        perm.fields = definition->fields;
      }
    }
    int exists = kFolderAddExists, other = kFolderAddOther;
    switch (send) {
      case Send::kUpdate:
        walk.last = QvrReq_UpdateFolderPerm(session, &perm, id);
        exists = kFolderUpdateExists, other = kFolderUpdateOther;
        break;
      case Send::kDelete:
        walk.last = QvrReq_DeleteFolderPerm(session, static_cast<int32_t>(e.record->fid), id);
        exists = kFolderDeleteExists, other = kFolderDeleteOther;
        break;
      default:
        walk.last = QvrReq_AddFolderPerm(session, &perm, id);
        break;
    }
    QvrReq_FreeFolderInfo(definition);
    if (walk.last == kNotAuthorised) {
      AdmShowError(kFolderRefused, {GuiArgText(shown.c_str())});
      walk.refused = true;
    } else {
      walk.checked = AdmCheckServerRc(walk.last, shown.c_str(), exists, other, session);
    }
  }
  return walk.result();
}

}  // namespace adm_send_perms

int AdmOnApplGroupPermItem(void*, void* record) {
  auto* group = static_cast<QvrAppGroupInfo*>(record);
  if (group == nullptr) return 1;
  const int category = AdmCurrentCategory();
  const uint32_t id = group->perm.id;
  // Only the user and group categories take rows here: id 500 fits the users, 80001 the groups,
  // and 0 neither.
  const bool fits = (category == kAdmUsers && id >= 1 && id <= QVR_ADM_MAX_UID) ||
                    (category == kAdmGroups && id > QVR_ADM_MAX_UID);
  if (!fits) return 1;
  auto& list = AdmApplGroupPermList();
  if (adm_send_perms::inUpdateMode()) {
    for (AdmPendingApplGroupPerm& e : list) {
      if (e.record == nullptr || std::strncmp(e.record->name, group->name, sizeof group->name) != 0) continue;
      // The entry keeps its own record (and how it is freed); the server's
      // values replace the ones it holds.
      e.record->perm.id = group->perm.id;
      e.record->perm.idPerms = group->perm.idPerms;
      e.record->perm.docPerms = group->perm.docPerms;
      e.record->perm.annPerms = group->perm.annPerms;
      // Both texts stay separately owned: the entry drops its old one and copies the new, because
      // the 1 below has the caller free the incoming record.
      std::free(e.record->perm.qRestrict);
      e.record->perm.qRestrict = adm_send_perms::copyText(group->perm.qRestrict);
      return 1;
    }
  }
  AdmPendingApplGroupPerm entry;
  entry.exists = 1;
  // A loaded entry is skipped by the apply walk until an edit changes its state, while the add
  // walk sends it as it stands.
  entry.state = kAdmPendingLoaded;
  entry.idPermsLoaded = group->perm.idPerms;
  entry.docPermsLoaded = group->perm.docPerms;
  entry.annPermsLoaded = group->perm.annPerms;
  if (group->perm.qRestrict != nullptr) entry.restrictLoaded = group->perm.qRestrict;
  // From here the entry owns the record, and the 0 returned tells the caller not to free it.
  entry.record = group;
  list.push_back(std::move(entry));
  return 0;
}

int AdmAddApplGroupPerms(const char*, int32_t id) { return adm_send_perms::sendApplGroupPerms(id, false); }
int AdmAddFolderPerms(const char* name, int32_t id) { return adm_send_perms::sendFolderPerms(name, id, false); }
int AdmApplyApplGroupPerms(const char*, int32_t id) { return adm_send_perms::sendApplGroupPerms(id, true); }
int AdmApplyFolderPerms(const char* name, int32_t id) { return adm_send_perms::sendFolderPerms(name, id, true); }
