// The report sections of users, groups, printers and storage sets.
#include "tav/admin/report_sections.h"

#include <cstdlib>
#include <cstring>

#include "tav/admin/admin_ids.h"
#include "tav/admin/busy_scope.h"
#include "tav/admin/membership.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"

namespace {

using namespace adm_ids;

// Stands for a holder id of 0 and for a user without a default printer.
constexpr const char* kNoName = "*NONE";
constexpr const char* kUnknownName = QVR_ADM_UNKNOWN_ID;
// Node records may hold this name or an empty server field for the same server. nodeServer turns
// it into the empty form for comparing, serverShown turns the empty form back into this name for
// the report.
constexpr const char* kOwnServer = "*OSTRELL";
// Shown for permission id 0 in a printer's holder list, which is neither a user nor a group there.
constexpr const char* kPrinterHolder = "*PRINTER";
constexpr size_t kGroupsPerLine = 6;
constexpr size_t kMembersPerLine = 5;
constexpr size_t kHoldersPerLine = 6;
// Status bits of a storage node.
constexpr uint32_t kNodePrimary = 0x04;
constexpr uint32_t kNodeCache = 0x02;
constexpr uint32_t kNodeMigrate = 0x10;

// A word of 0x03 gives both texts joined by a comma, 0x02 only the second one.
constexpr AdmPermText kIdPermBits[] = {{0x01, kTextIdPermSee}, {0x02, kTextIdPermChange}};
constexpr const auto& kApplGroupIdPerms = kAdmApplGroupIdPermTexts;
constexpr const auto& kApplGroupDocPerms = kAdmApplGroupDocPermTexts;
constexpr const auto& kApplGroupAnnPerms = kAdmApplGroupAnnPermTexts;
constexpr const auto& kFolderPermsFirst = kAdmFolderPermTextsFirst;
constexpr const auto& kFolderPermsSecond = kAdmFolderPermTextsSecond;


// Reads a fixed-size field that may fill its array without a terminating zero: strnlen stops at
// the first zero or at size, whichever comes first. A null pointer gives an empty string.
std::string fixed(const char* text, size_t size) { return text != nullptr ? std::string(text, strnlen(text, size)) : ""; }
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }
// Null and the empty string count as equal, so a field going from one to the other is not marked
// as changed.
bool differs(const char* a, const char* b) { return std::strcmp(orEmpty(a), orEmpty(b)) != 0; }
// The node the writers resolve ids against: the one a sheet handed over,
// else the one selected in the tree.
AdmServerNode* reportNode() {
  if (AdmReport().serverNode != nullptr) return AdmReport().serverNode;
  return AdmSelectedServerNode();
}

// Null when there is no node. The name lookups below accept a null handle and then report each id
// as not found.
QvrHandle* reportHandle() {
  AdmServerNode* node = reportNode();
  return node != nullptr ? node->handle : nullptr;
}

// The flag is set when a load or listing is cancelled. Sections test it on entry and again after
// their server calls, so a cancel ends the rest of the report without counting as an error.
bool stopped() { return AdmReport().stop != 0; }

// A text line, marked against the old value when there is one.
void compared(int textId, const char* value, const char* oldValue, bool withOld) {
  // withOld tells "no old record" from "old value is null". With an old record, a new "B" against
  // an old "A" is marked and carries "A"; equal values, or no old record, give mark 0 and no old
  // text.
  const bool changed = withOld && differs(value, oldValue);
  AdmReportText(textId, orEmpty(value), changed ? 1 : 0, changed ? orEmpty(oldValue) : nullptr);
}

// Names each followed by two blanks, so many to a line: the first line by
// `first`, the others by `more`; no names: `first` with an empty text.
void writeNameLines(const std::vector<std::string>& names, size_t perLine, int first, int more, int changed) {
  // An empty list still writes its caption line, so that the mark has a line to sit on.
  if (names.empty()) {
    AdmReportText(first, "", changed, nullptr);
    return;
  }
  // Seven names at six to a line give a first line of six under `first` and a second line of one
  // under `more`. Only the first line carries the mark.
  for (size_t i = 0; i < names.size(); i += perLine) {
    std::string line;
    for (size_t k = i; k < names.size() && k < i + perLine; ++k) line += names[k] + "  ";
    if (i == 0)
      AdmReportText(first, line.c_str(), changed, nullptr);
    else
      AdmReportText(more, line.c_str(), 0, nullptr);
  }
}

// found is separate from the name because a group that exists may still return no name; the result
// is then empty but found is true.
std::string serverGroupName(QvrHandle* handle, int32_t gid, bool* found) {
  QvrGroupEntry* g = handle != nullptr ? AdmGroupByGid(handle, gid) : nullptr;
  *found = g != nullptr;
  // orEmpty is needed because building a std::string from a null pointer is undefined.
  return g != nullptr ? orEmpty(QvrCs_GetGroupName(g)) : std::string();
}

std::string userName(QvrHandle* handle, int32_t uid, bool* found) {
  QvrUserEntry* u = handle != nullptr ? AdmUserByUid(handle, uid) : nullptr;
  *found = u != nullptr;
  return u != nullptr ? orEmpty(QvrCs_GetUserName(u)) : std::string();
}

// A holder as the permission lists show it: "+" and the group's name, or
// the user id; false for an id neither cached list has.
bool holderText(QvrHandle* handle, uint32_t id, std::string* out) {
  bool found = false;
  // Users and groups share one number range: ids up to QVR_ADM_MAX_UID are users, those above it
  // are groups. Out is only meaningful when the result is true; for an unknown user it has been
  // overwritten with an empty string.
  if (id > QVR_ADM_MAX_UID) {
    const std::string name = serverGroupName(handle, static_cast<int32_t>(id), &found);
    if (found) *out = "+" + name;
  } else {
    *out = userName(handle, static_cast<int32_t>(id), &found);
  }
  return found;
}

}  // namespace

// Walks the table in its own order, so the texts follow the table and not the bit positions. Bits
// without a table row are left out, and a word matching no row gives an empty string.
std::string AdmPermTexts(const AdmPermText* table, size_t count, uint32_t word) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // A row counts as set when at least one bit of its mask is in the word.
    if ((word & table[i].mask) == 0) continue;
    // Testing the output rather than the index keeps a comma from leading when the first rows were
    // skipped.
    if (!out.empty()) out += ", ";
    out += GuiLoadTextString(table[i].text);
  }
  return out;
}

bool AdmReportHolderText(QvrHandle* handle, uint32_t id, std::string* out) { return holderText(handle, id, out); }

AdmServerNode* AdmReportServerNode() { return reportNode(); }

// Keeps the current node before replacing it, so overrides can be nested and unwind in reverse
// order. A null node leaves the present one in force.
AdmReportNodeOverride::AdmReportNodeOverride(AdmServerNode* node) : saved_(AdmReport().serverNode) {
  if (node != nullptr) AdmReport().serverNode = node;
}

// Puts back the saved node even if none was set, which also undoes a change made by other code
// during the scope.
AdmReportNodeOverride::~AdmReportNodeOverride() { AdmReport().serverNode = saved_; }

// Returns 1 only for a real failure, after passing it to AdmCheckServerRc. A cancel returns 0 like
// success but raises the stop flag, so callers must test stopped() before they write the rows.
int AdmReportListEnd(QvrReqRc rc, const char* name, int existText, int noneText, QvrSession* session) {
  if (rc == QVR_RC_CANCELLED) {
    AdmReport().stop = 1;
  } else if (rc != QVR_RC_OK) {
    AdmCheckServerRc(rc, name, existText, noneText, session);
    return 1;
  }
  return 0;
}

// Unlike holderText this does not fail: id 0 becomes kNoName and an id missing from the cached
// lists becomes kUnknownName. Groups come without the leading "+"; a caller that wants it adds it,
// as ownerText does.
std::string AdmReportHolderName(int32_t id, QvrHandle* handle) {
  if (id == 0) return kNoName;
  bool found = false;
  std::string name = id > QVR_ADM_MAX_UID ? serverGroupName(handle, id, &found) : userName(handle, id, &found);
  return found ? name : kUnknownName;
}

// ---- Users ----------------------------------------------------------------------------------

void AdmReportUserDetails(const QvrUserFields* user, const QvrUserFields* old) {
  if (user == nullptr || stopped()) return;
  const bool withOld = old != nullptr;
  // Takes a pointer to member so that the same field is read from the new and the old record,
  // which keeps the two from being mixed up.
  auto line = [&](int textId, char* const QvrUserFields::*field) {
    compared(textId, user->*field, withOld ? old->*field : nullptr, withOld);
  };
  AdmReportText(63522, nullptr, 0, nullptr);
  line(63523, &QvrUserFields::description);
  line(63524, &QvrUserFields::name);
  line(63525, &QvrUserFields::company);
  line(63526, &QvrUserFields::title);
  // The four address lines use text ids 63527 to 63530; the department goes on at 63531.
  for (int i = 0; i < 4; ++i)
    compared(63527 + i, user->address[i], withOld ? old->address[i] : nullptr, withOld);
  line(63531, &QvrUserFields::department);
  line(63532, &QvrUserFields::building);
  line(63533, &QvrUserFields::room);
  line(63534, &QvrUserFields::accountInfo);
  line(63535, &QvrUserFields::phone);
  line(63536, &QvrUserFields::fax);
  line(63537, &QvrUserFields::coverPage);
  // Zero means the default and a negative value means no time-out. Positive seconds are cut to
  // whole minutes, so 150 is shown as 2. A text without "%1" is used unchanged.
  auto timeOutText = [](int64_t seconds) {
    if (seconds == 0) return GuiLoadTextString(kTextTimeOutDefault);
    if (seconds < 0) return GuiLoadTextString(kTextTimeOutNone);
    const std::string minutes = std::to_string(seconds / 60);
    std::string t = GuiLoadTextString(kTextTimeOutMinutes);
    if (size_t at = t.find("%1"); at != std::string::npos) t.replace(at, 2, minutes);
    return t;
  };
  const std::string timeOut = timeOutText(user->timeOut);
  const std::string oldTimeOut = withOld ? timeOutText(old->timeOut) : std::string();
  compared(kTextUserTimeOut, timeOut.c_str(), oldTimeOut.c_str(), withOld);
  // The name is replaced before the compare, so going from no printer to a named one is marked
  // with kNoName as the old value.
  auto printer = [](const QvrUserFields* f) { return f->defaultPrinter != nullptr ? f->defaultPrinter : kNoName; };
  compared(63538, printer(user), withOld ? printer(old) : nullptr, withOld);
}

int AdmReportUserIdPerms(AdmServerNode* node, QvrUserEntry* user, int changed,
                         const std::vector<AdmOldIdHolder>* oldHolders) {
  if (stopped() || user == nullptr) return 0;
  // The node is swapped by hand, so each path from here must reach the line that restores it; do
  // not add a return in between.
  AdmServerNode* saved = AdmReport().serverNode;
  if (node != nullptr) AdmReport().serverNode = node;
  // Must follow the node swap, because the handle comes from whichever node is current now.
  QvrHandle* handle = reportHandle();
  AdmReportSpacer();
  AdmReportText(kTextIdPermsHeading, "", changed, nullptr);
  int error = 0;
  // Drops rows of an earlier load so that the count and rows read below come from the load that
  // follows.
  QvrCs_FreeIdPerms(user);
  QvrResult result{};
  QvrCs_LoadIdPerms(&result, handle, user);
  if (int shown = AdmCheckCsResult(result); shown != 0) {
    error = shown;
  } else {
    const int32_t count = QvrCs_GetIdPermCount(user);
    // The stop test is repeated for each row, so a cancel during writing ends the list but still
    // runs the freeing and restoring below.
    for (int32_t i = 0; i < count && !stopped(); ++i) {
      QvrIdPermRow row{};
      QvrCs_GetIdPerm(&row, user, i);
      std::string holder;
      // A holder in neither cached list is skipped before its spacer is written, so it leaves no
      // gap.
      if (!holderText(handle, row.holderId, &holder)) continue;
      int holderMark = 0, permMark = 0;
      std::string oldPerms;
      // Without an old list nothing is marked. A holder that is absent from it or flagged isNew
      // gets its name marked; a known holder with another word gets only the permission line
      // marked. For example, old 0x01 and new 0x03 marks that line and shows the first text as the
      // old value.
      if (oldHolders != nullptr) {
        const AdmOldIdHolder* before = nullptr;
        for (const AdmOldIdHolder& h : *oldHolders)
          if (h.holderId == row.holderId) before = &h;
        if (before == nullptr || before->isNew) {
          holderMark = 1;
        } else if (before->perms != row.perms) {
          permMark = 1;
          oldPerms = AdmPermTexts(kIdPermBits, before->perms);
        }
      }
      AdmReportSpacer();
      AdmReportText(kTextIdPermHolder, holder.c_str(), holderMark, nullptr);
      const std::string perms = AdmPermTexts(kIdPermBits, row.perms);
      AdmReportText(kTextIdPermBits, perms.c_str(), permMark, permMark != 0 ? oldPerms.c_str() : nullptr);
    }
    if (count <= 0) AdmReportSpacer();
  }
  QvrCs_FreeIdPerms(user);
  AdmReport().serverNode = saved;
  // An error of the load comes first; otherwise the result is whatever AdmReportError returns.
  return error != 0 ? error : AdmReportError();
}

int AdmReportUserGroups(QvrUserEntry* user, int changed, const char* oldGroups) {
  if (stopped() || user == nullptr) return 0;
  QvrHandle* handle = reportHandle();
  int error = 0;
  {
    // The inner block limits the busy scope to the load; it has ended before lines are written.
    AdmBusyScope busy(63944);
    const std::string uid = std::to_string(QvrCs_GetUserUid(user));
    QvrResult result{};
    QvrCs_LoadUserGroups(&result, handle, user, uid.c_str());
    // A cancel is kept apart from errors: it raises the stop flag and leaves error at 0, and the
    // test after the block then skips the writing.
    if (result.severity == QVR_SEV_CANCELLED)
      AdmReport().stop = 1;
    else
      error = AdmCheckCsResult(result);
  }
  if (error == 0 && !stopped()) {
    AdmReportText(63539, nullptr, 0, nullptr);
    // The names are copied out of the library's list, so they do not depend on it once it is freed
    // below.
    std::vector<std::string> names;
    for (QvrUserGroupNode* g = QvrCs_FirstUserGroup(user); g != nullptr; g = QvrCs_NextUserGroup(g))
      names.push_back(fixed(g->name, sizeof g->name));
    writeNameLines(names, kGroupsPerLine, 63540, 63541, changed);
    // The old groups arrive as one ready text and are written below the new ones, under the text
    // used for continuation lines and without a mark.
    if (changed != 0 && oldGroups != nullptr) {
      AdmReportSpacer();
      AdmReportText(63541, oldGroups, 0, nullptr);
    }
  }
  // Runs after success, error and cancel alike, since the load may have been attempted in each
  // case.
  QvrCs_FreeUserGroupList(user);
  return error != 0 ? error : AdmReportError();
}

// ---- Groups ---------------------------------------------------------------------------------

int AdmReportGroupGeneral(QvrGroupEntry* group, const QvrGroupFields* old, int changed, const char* oldMembers) {
  if (stopped() || group == nullptr) return 0;
  QvrHandle* handle = reportHandle();
  QvrGroupFields* fields = nullptr;
  QvrCs_GetGroupFields(group, &fields);
  if (fields == nullptr) return 0;
  // Adds "+" only to a group that was found, so kNoName and kUnknownName appear bare.
  auto ownerText = [handle](int32_t owner) {
    std::string name = AdmReportHolderName(owner, handle);
    if (owner > QVR_ADM_MAX_UID && name != kUnknownName) name.insert(0, "+");
    return name;
  };
  AdmReportText(kTextGroupHeading, nullptr, 0, nullptr);
  const std::string owner = ownerText(fields->ownerId);
  // Compares ids and not the shown names, so a change between two unknown owners is still marked.
  const bool ownerChanged = old != nullptr && old->ownerId != fields->ownerId;
  const std::string oldOwner = ownerChanged ? ownerText(old->ownerId) : std::string();
  AdmReportText(kTextGroupOwner, owner.c_str(), ownerChanged ? 1 : 0, ownerChanged ? oldOwner.c_str() : nullptr);
  compared(kTextGroupDescription, fields->description, old != nullptr ? old->description : nullptr, old != nullptr);
  int error = 0;
  {
    AdmBusyScope busy(63943);
    QvrResult result{};
    const std::string gid = std::to_string(QvrCs_GetGroupGid(group));
    QvrCs_LoadGroupMembers(&result, handle, group, gid.c_str());
    if (result.severity == QVR_SEV_CANCELLED)
      AdmReport().stop = 1;
    else
      error = AdmCheckCsResult(result);
  }
  if (error == 0 && !stopped()) {
    std::vector<std::string> members;
    // Members are written by the user id in the node itself; no cached user list is consulted, so
    // none is skipped. Twelve members give lines of five, five and two.
    for (QvrGroupMemberNode* m = QvrCs_FirstGroupMember(group); m != nullptr; m = QvrCs_NextGroupMember(m))
      members.push_back(fixed(m->userId, sizeof m->userId));
    writeNameLines(members, kMembersPerLine, kTextGroupMembers, kTextGroupMembersMore, changed);
    if (changed != 0 && oldMembers != nullptr) {
      AdmReportSpacer();
      AdmReportText(kTextGroupMembersMore, oldMembers, 0, nullptr);
    }
  }
  QvrCs_FreeGroupMemberList(group);
  return error != 0 ? error : AdmReportError();
}

// ---- Permissions held by one id ----------------------------------------------------------------

int AdmReportIdApplGroupPerms(int32_t id) {
  // Needs a node with a session and that node's application group list, which later serves as the
  // filter for the rows. Returns 1 if one of these can't be had or the listing fails, and 0 at
  // once if the report is already stopped.
  if (stopped()) return 0;
  AdmServerNode* node = reportNode();
  if (node == nullptr || node->session == nullptr) return 1;
  if (node->applGroups.empty()) {
    CAdminTreeView* tree = CAdminTreeView::Instance();
    if (tree == nullptr || tree->LoadCategory(kAdmApplGroups) == 0) return 1;
  }
  // The id becomes the tail of a condition: 1207 gives " IN( 1207 )".
  const std::string restriction = " IN( " + std::to_string(id) + " )";
  QvrReqRc rc;
  {
    AdmBusyScope busy(63946);
    // The permission list is shared, so it is emptied before the request to keep rows of an
    // earlier id out of this section.
    AdmFreeApplGroupPermList();
    rc = QvrReq_ListApplGroups(node->session, 0, restriction.c_str(), nullptr, 0, AdmOnIdApplGroupItem);
  }
  if (AdmReportListEnd(rc, "", kTextApplGroupsExist, kTextApplGroupsNone, node->session) != 0) {
    AdmFreeApplGroupPermList();
    return 1;
  }
  if (!stopped()) {
    const auto& rows = AdmApplGroupPermList();
    AdmReportText(63697, nullptr, 0, nullptr);
    if (rows.empty()) AdmReportText(63698, nullptr, 0, nullptr);
    for (size_t i = 0; i < rows.size(); ++i) {
      const QvrAppGroupInfo* g = rows[i].record;
      // Rows waiting to be deleted are left out of the report, as are rows without a record.
      if (g == nullptr || rows[i].state == kAdmPendingDelete) continue;
      const std::string name = fixed(g->name, sizeof g->name);
      bool listed = false;
      // Only groups also present in the node's own list are written, matched by name.
      for (const AdmApplGroupNode& n : node->applGroups)
        if (QvrOs_StrICmp(n.name.c_str(), name.c_str()) == 0) listed = true;
      if (!listed) continue;
      AdmReportText(63699, name.c_str(), 0, nullptr);
      AdmReportText(63700, AdmPermTexts(kApplGroupIdPerms, g->perm.idPerms).c_str(), 0, nullptr);
      AdmReportText(63701, AdmPermTexts(kApplGroupDocPerms, g->perm.docPerms).c_str(), 0, nullptr);
      AdmReportText(63702, AdmPermTexts(kApplGroupAnnPerms, g->perm.annPerms).c_str(), 0, nullptr);
      AdmReportText(63703, orEmpty(g->perm.qRestrict), 0, nullptr);
      if (i + 1 < rows.size()) AdmReportText(63698, nullptr, 0, nullptr);
    }
  }
  AdmFreeApplGroupPermList();
  return AdmReportError();
}

// The callback has no context of its own here, so it and the report section meet in this one
// static list. Its rows last until AdmFreeIdFolderRows is called.
std::vector<AdmIdFolderRow>& AdmIdFolderRows() {
  static std::vector<AdmIdFolderRow> rows;
  return rows;
}

// Callback of the folder listing. Returns 0 when the record was kept in the shared rows, which
// then hold the pointer until AdmFreeIdFolderRows, and 1 when it was not taken.
int AdmOnIdFolderItem(void*, void* record) {
  auto* folder = static_cast<QvrFolderInfo*>(record);
  if (folder == nullptr || stopped()) return 1;
  const uint32_t holder = folder->perm.id;
  const int category = AdmCurrentCategory();
  // The holder must fit the category selected now: a user id from 1 to QVR_ADM_MAX_UID for users,
  // a larger id for groups. Id 0 and other categories never fit.
  const bool fits = (category == kAdmUsers && holder >= 1 && holder <= QVR_ADM_MAX_UID) ||
                    (category == kAdmGroups && holder > QVR_ADM_MAX_UID);
  if (!fits) return 1;
  AdmIdFolderRows().push_back({folder, 0, 1});
  return 0;
}

void AdmFreeIdFolderRows() {
  for (AdmIdFolderRow& r : AdmIdFolderRows()) {
    // The release must match where the record came from: the library's own call for server
    // records, std::free for the rest.
    if (r.serverRecord != 0)
      QvrReq_FreeFolderInfo(r.record);
    else
      std::free(r.record);
  }
  // Emptying the list removes the freed pointers, so a second call finds nothing to release.
  AdmIdFolderRows().clear();
}

// Works only while the selected category matches the kind of id, because AdmOnIdFolderItem filters
// by AdmCurrentCategory: a group's id requested with users selected yields no rows.
int AdmReportIdFolderPerms(int32_t id) {
  if (stopped()) return 0;
  AdmServerNode* node = reportNode();
  if (node == nullptr || node->session == nullptr) return 1;
  // Tests a flag rather than an empty list, so a loaded node that simply has no folders is not
  // loaded again.
  if (!node->foldersLoaded) {
    CAdminTreeView* tree = CAdminTreeView::Instance();
    if (tree == nullptr || tree->LoadCategory(kAdmFolders) == 0) return 1;
  }
  const std::string restriction = " IN( " + std::to_string(id) + " )";
  QvrReqRc rc;
  {
    AdmBusyScope busy(63948);
    rc = QvrReq_ListFolders(node->session, restriction.c_str(), nullptr, nullptr, AdmOnIdFolderItem);
  }
  if (AdmReportListEnd(rc, "", kTextFoldersExist, kTextFoldersNone, node->session) != 0) {
    AdmFreeIdFolderRows();
    return 1;
  }
  if (!stopped()) {
    const auto& rows = AdmIdFolderRows();
    AdmReportText(63704, nullptr, 0, nullptr);
    if (rows.empty()) AdmReportText(63705, nullptr, 0, nullptr);
    for (const AdmIdFolderRow& r : rows) {
      if (r.record == nullptr || r.removed != 0) continue;
      const std::string name = fixed(r.record->name, sizeof r.record->name);
      bool listed = false;
      for (const AdmFolderNode& f : node->folders)
        if (QvrOs_StrICmp(f.name.c_str(), name.c_str()) == 0) listed = true;
      if (!listed) continue;
      // One word feeds three lines: the two permission tables each pick their own bits, and bit
      // 0x10 is shown as yes or no.
      const uint16_t perms = r.record->perm.perms;
      AdmReportText(63706, name.c_str(), 0, nullptr);
      AdmReportText(63707, AdmPermTexts(kFolderPermsFirst, perms).c_str(), 0, nullptr);
      AdmReportText(63708, AdmPermTexts(kFolderPermsSecond, perms).c_str(), 0, nullptr);
      AdmReportTextId(63709, (perms & 0x10) != 0 ? kTextYes : kTextNo, 0, nullptr);
      // Read as signed, because -1 stands for all hits. Zero means none, a positive value is
      // written as a number, and values below -1 write no line.
      const auto hits = static_cast<int32_t>(r.record->perm.hits);
      if (hits == -1)
        AdmReportTextId(63710, kTextHitsAll, 0, nullptr);
      else if (hits == 0)
        AdmReportTextId(63710, kTextHitsNone, 0, nullptr);
      else if (hits > 0)
        AdmReportValue(63710, &hits, kAdmFieldLong, 1, 0, nullptr);
    }
    AdmFreeIdFolderRows();
  }
  return AdmReportError();
}

// ---- Printers -------------------------------------------------------------------------------

namespace {

// The kind's text; a letter the table does not know is written as stored.
std::string kindText(char kind) {
  switch (kind) {
    case 'P': return GuiLoadTextString(kTextPrinterKindPrinter);
    case 'F': return GuiLoadTextString(kTextPrinterKindFax);
    case 'I': return GuiLoadTextString(kTextPrinterKindInfo);
    // A zero letter gives an empty text; without the test the result would be a one-character
    // string holding a zero byte.
    default: return kind != '\0' ? std::string(1, kind) : std::string();
  }
}

}  // namespace

void AdmReportPrinterGeneral(QvrServerPrinter* printer, const QvrPrinterFields* old) {
  if (printer == nullptr || stopped()) return;
  QvrPrinterFields fields{};
  QvrCs_GetPrinterFields(printer, &fields);
  // The letter as stored, also one the library's view leaves out.
  const char kind = printer->self != nullptr && printer->self->printer != nullptr ? printer->self->printer->kind : fields.kind;
  AdmReportText(63666, nullptr, 0, nullptr);
  compared(63667, fields.description, old != nullptr ? old->description : nullptr, old != nullptr);
  compared(63668, fields.queue, old != nullptr ? old->queue : nullptr, old != nullptr);
  // The letters are compared, not their texts, and the old text is loaded only when they differ.
  const bool kindChanged = old != nullptr && old->kind != kind;
  const std::string oldKind = kindChanged ? kindText(old->kind) : std::string();
  AdmReportText(63669, kindText(kind).c_str(), kindChanged ? 1 : 0, kindChanged ? oldKind.c_str() : nullptr);
}

int AdmReportPrinterPerms(AdmServerNode* node, QvrServerPrinter* printer, int changed, const char* oldHolders) {
  if (printer == nullptr || stopped()) return 0;
  // As in AdmReportUserIdPerms, the node is swapped by hand and the handle is taken after it; all
  // paths from here must pass the restore at the end.
  AdmServerNode* saved = AdmReport().serverNode;
  if (node != nullptr) AdmReport().serverNode = node;
  QvrHandle* handle = reportHandle();
  AdmReportText(64233, nullptr, 0, nullptr);
  QvrCs_FreePrinterPerms(printer);
  QvrResult result{};
  QvrCs_LoadPrinterPerms(&result, handle, printer);
  int error = AdmCheckCsResult(result);
  if (error == 0) {
    std::vector<std::string> names;
    const int32_t count = QvrCs_GetPrinterPermCount(printer);
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t id = QvrCs_GetPrinterPerm(printer, i);
      std::string name;
      // Id 0 must be caught first, since holderText would look it up as a user id.
      if (id == 0)
        name = kPrinterHolder;
      else if (!holderText(handle, id, &name))
        continue;
      names.push_back(name);
    }
    writeNameLines(names, kHoldersPerLine, 64234, 64235, changed);
    if (changed != 0 && oldHolders != nullptr) {
      AdmReportSpacer();
      AdmReportText(64235, oldHolders, 0, nullptr);
    }
  }
  QvrCs_FreePrinterPerms(printer);
  AdmReport().serverNode = saved;
  return error != 0 ? error : AdmReportError();
}

// ---- Storage sets ---------------------------------------------------------------------------

std::vector<AdmReportNode>& AdmReportNodes() {
  static std::vector<AdmReportNode> nodes;
  return nodes;
}

void AdmFreeStorageNodeList() { AdmReportNodes().clear(); }

namespace {

// The pointer is either the constant or the argument's own buffer, so it is valid only as long as
// that string. Callers with a temporary copy the result within the same expression.
const char* serverShown(const std::string& server) { return server.empty() ? kOwnServer : server.c_str(); }

// The old set is not rewritten as the new one is, so both go through here; otherwise kOwnServer in
// one and an empty field in the other would look like a change.
std::string nodeServer(const QvrStorageNodeInfo& n) {
  std::string server = fixed(n.server, sizeof n.server);
  return QvrOs_StrICmp(server.c_str(), kOwnServer) == 0 ? std::string() : server;
}

// Nodes of the old and new set are paired by exact name. A null set or one without nodes gives
// null, as does a name that is not there.
const QvrStorageNodeInfo* nodeNamed(const QvrStorageSetInfo* set, const std::string& name) {
  for (uint16_t i = 0; set != nullptr && set->nodes != nullptr && i < set->nodeCount; ++i)
    if (fixed(set->nodes[i].name, sizeof set->nodes[i].name) == name) return &set->nodes[i];
  return nullptr;
}

// Node ids are looked up within a given set, so an old node's secondary has to be searched in the
// old set.
const QvrStorageNodeInfo* nodeById(const QvrStorageSetInfo* set, int16_t nid) {
  for (uint16_t i = 0; set != nullptr && set->nodes != nullptr && i < set->nodeCount; ++i)
    if (set->nodes[i].nid == nid) return &set->nodes[i];
  return nullptr;
}

std::string loadTypeText(char type) { return GuiLoadTextString(type == 'L' ? kTextLoadTypeL : kTextLoadTypeOther); }
std::string yesNoText(bool yes) { return GuiLoadTextString(yes ? kTextYes : kTextNo); }

}  // namespace

// Rebuilds the shared list from the set in passes: normalize the servers, copy each node with its
// secondary, then flag the secondaries. It changes the caller's set, and a null set leaves the
// list empty.
void AdmReportStorageNodeList(QvrStorageSetInfo* set) {
  auto& list = AdmReportNodes();
  list.clear();
  if (set == nullptr || set->nodes == nullptr) return;
  for (uint16_t i = 0; i < set->nodeCount; ++i) {
    QvrStorageNodeInfo& n = set->nodes[i];
    // The archive's own server is kept as no server, in the set too.
    if (QvrOs_StrICmp(fixed(n.server, sizeof n.server).c_str(), kOwnServer) == 0) n.server[0] = '\0';
  }
  for (uint16_t i = 0; i < set->nodeCount; ++i) {
    const QvrStorageNodeInfo& n = set->nodes[i];
    AdmReportNode e;
    e.nid = n.nid;
    e.name = fixed(n.name, sizeof n.name);
    e.description = fixed(n.description, sizeof n.description);
    e.logon = fixed(n.logon, sizeof n.logon);
    e.server = nodeServer(n);
    e.status = n.status;
    e.secNid = n.secNid;
    // A secondary counts only if its id is not 0, is found in this set and is not the node itself.
    // Otherwise hasSecondary stays false, though secNid keeps the stored id.
    if (const QvrStorageNodeInfo* sec = n.secNid != 0 ? nodeById(set, n.secNid) : nullptr; sec != nullptr && sec != &n) {
      e.hasSecondary = true;
      e.secName = fixed(sec->name, sizeof sec->name);
      e.secServer = nodeServer(*sec);
    }
    list.push_back(std::move(e));
  }
  // Needs the complete list, since a secondary may stand before the node that names it. If node 3
  // has secNid 5, node 5 gets isSecondary here.
  for (AdmReportNode& e : list)
    for (const AdmReportNode& other : list)
      if (&other != &e && other.hasSecondary && other.secNid == e.nid) e.isSecondary = true;
}

void AdmReportStorageNodeTable(QvrStorageSetInfo* set, const QvrStorageSetInfo* old) {
  if (stopped()) return;
  if (AdmReportNodes().empty()) AdmReportStorageNodeList(set);
  // A primary node gets a row with its secondary in the last two columns. Another node gets a row
  // of its own, with the first three columns blank, only if no node names it as secondary;
  // otherwise it already appears beside that node.
  for (const AdmReportNode& e : AdmReportNodes()) {
    if ((e.status & kNodePrimary) != 0) {
      int mark = 0;
      // Marks a node that existed before under this name with a different secondary id; a node new
      // to the set is not marked in this table.
      if (old != nullptr)
        if (const QvrStorageNodeInfo* before = nodeNamed(old, e.name); before != nullptr && before->secNid != e.secNid)
          mark = 1;
      // An empty server of an existing secondary is shown as kOwnServer, while a node without a
      // secondary gets a blank column.
      const std::string secServer = e.hasSecondary ? serverShown(e.secServer) : "";
      AdmReportValues5(63691, AdmTextField(serverShown(e.server), 20),
                       AdmTextField((e.status & kNodeCache) != 0 ? "*" : "", 1), AdmTextField(e.name.c_str(), 20),
                       AdmTextField(secServer.c_str(), 20), AdmTextField(e.secName.c_str(), 20), mark);
    } else if (!e.isSecondary) {
      AdmReportValues5(63691, AdmTextField("", 20), AdmTextField("", 1), AdmTextField("", 20),
                       AdmTextField(serverShown(e.server), 20), AdmTextField(e.name.c_str(), 20), 0);
    }
  }
}

void AdmReportStorageSetGeneral(QvrStorageSetInfo* set, const QvrStorageSetInfo* old) {
  if (set == nullptr || stopped()) return;
  AdmReportText(63671, nullptr, 0, nullptr);
  const std::string description = fixed(set->description, sizeof set->description);
  const std::string oldDescription = old != nullptr ? fixed(old->description, sizeof old->description) : "";
  compared(63672, description.c_str(), oldDescription.c_str(), old != nullptr);
  const bool typeChanged = old != nullptr && old->loadType != set->loadType;
  const std::string oldType = typeChanged ? loadTypeText(old->loadType) : std::string();
  AdmReportText(63673, loadTypeText(set->loadType).c_str(), typeChanged ? 1 : 0, typeChanged ? oldType.c_str() : nullptr);
  if (old == nullptr) {
    AdmReportText(63674, nullptr, 0, nullptr);
  } else {
    AdmReportSpacer();
    // Marked only when the node count fell, for example from 3 to 2: a removed node has no row of
    // its own that could carry the mark.
    AdmReportText(63674, "", set->nodeCount < old->nodeCount ? 1 : 0, nullptr);
  }
  // Rebuilt even if the list is filled, so the table and a later AdmReportStorageNodes see this
  // set.
  AdmReportStorageNodeList(set);
  AdmReportStorageNodeTable(set, old);
}

void AdmReportStorageNodes(QvrStorageSetInfo* set, const QvrStorageSetInfo* old) {
  if (set == nullptr || stopped()) return;
  if (AdmReportNodes().empty()) AdmReportStorageNodeList(set);
  const auto& list = AdmReportNodes();
  AdmReportText(63676, nullptr, 0, nullptr);
  // One line of a node, marked against the same node of the old set.
  auto line = [&](int textId, const std::string& value, const QvrStorageNodeInfo* before, bool missing,
                  const std::string& oldValue, bool differ) {
    // A node missing from the old set has its lines marked without an old value, since there is
    // none; a differing value is marked with the old one beside it.
    const bool mark = old != nullptr && (missing || differ);
    AdmReportText(textId, value.c_str(), mark ? 1 : 0, mark && !missing ? oldValue.c_str() : nullptr);
    (void)before;
  };
  // The primary nodes, then the others: server, name, description and logon
  // from the text firstText on; a primary node's cache, migration and
  // secondary node after them.
  auto nodes = [&](bool primary, int firstText) {
    bool written = false;
    for (size_t i = 0; i < list.size(); ++i) {
      const AdmReportNode& e = list[i];
      // One list serves both calls; each pass takes only the nodes whose primary bit matches.
      if (((e.status & kNodePrimary) != 0) != primary) continue;
      const QvrStorageNodeInfo* before = old != nullptr ? nodeNamed(old, e.name) : nullptr;
      const bool missing = old != nullptr && before == nullptr;
      const std::string oldServer = before != nullptr ? serverShown(nodeServer(*before)) : "";
      const std::string oldDescription = before != nullptr ? fixed(before->description, sizeof before->description) : "";
      const std::string oldLogon = before != nullptr ? fixed(before->logon, sizeof before->logon) : "";
      // Both servers are compared in their shown form, so an empty field and kOwnServer are the
      // same here too.
      const std::string server = serverShown(e.server);
      // The first four ids count up from firstText: 63677 to 63680 for primary nodes, with the
      // fixed 63681 to 63684 following, and 63687 to 63690 for the others.
      line(firstText, server, before, missing, oldServer, before != nullptr && oldServer != server);
      // The name is the key the old node was found by, so it can't differ; this line is marked
      // only when the node is new.
      line(firstText + 1, e.name, before, missing, e.name, false);
      line(firstText + 2, e.description, before, missing, oldDescription,
           before != nullptr && oldDescription != e.description);
      line(firstText + 3, e.logon, before, missing, oldLogon, before != nullptr && oldLogon != e.logon);
      if (primary) {
        const bool cache = (e.status & kNodeCache) != 0, migrate = (e.status & kNodeMigrate) != 0;
        line(63681, yesNoText(cache), before, missing,
             before != nullptr ? yesNoText((before->status & kNodeCache) != 0) : "",
             before != nullptr && ((before->status & kNodeCache) != 0) != cache);
        line(63682, yesNoText(migrate), before, missing,
             before != nullptr ? yesNoText((before->status & kNodeMigrate) != 0) : "",
             before != nullptr && ((before->status & kNodeMigrate) != 0) != migrate);
        if (e.hasSecondary) {
          // The change is decided by the secondary's id, so its server and name lines are marked
          // together even if only one of the texts differs.
          const bool secChanged = before != nullptr && before->secNid != e.secNid;
          const QvrStorageNodeInfo* oldSec = before != nullptr ? nodeById(old, before->secNid) : nullptr;
          const std::string oldSecServer = oldSec != nullptr ? serverShown(nodeServer(*oldSec)) : "";
          const std::string oldSecName = oldSec != nullptr ? fixed(oldSec->name, sizeof oldSec->name) : "";
          line(63683, serverShown(e.secServer), before, missing, oldSecServer, secChanged);
          line(63684, e.secName, before, missing, oldSecName, secChanged);
        }
      }
      written = true;
      if (i + 1 < list.size()) AdmReportText(63685, nullptr, 0, nullptr);
    }
    // When no node passed the filter, this one line stands in for the whole group.
    if (!written) AdmReportText(63685, nullptr, 0, nullptr);
  };
  nodes(true, 63677);
  AdmReportText(63686, nullptr, 0, nullptr);
  nodes(false, 63687);
}
