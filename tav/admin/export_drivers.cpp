// The copy drivers of users, groups, server printers and storage sets, and
// the loading of the target's lists they look names up in.
//
// A driver reads the object as the source holds it, maps every reference to
// the target's object of the same name, adds the object on the target,
// keeps the target's caches in step, and describes the new object in a
// change report sent with its System Log message. A conflict (the object
// there already, a reference missing) is a message in the object's row;
// continue-on-errors decides whether the run goes on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tav/admin/change_report.h"
#include "tav/admin/export_dialog.h"
#include "tav/admin/group_sheet.h"
#include "tav/admin/membership.h"
#include "tav/admin/object_list.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/printer_sheet.h"
#include "tav/admin/report_state.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/storage_set_dialog.h"
#include "tav/admin/user_sheet.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/env.h"

namespace exids = adm_export_ids;

namespace {

// Ids above this one are groups.
constexpr int32_t kExportLastUid = 80000;

// Change reports go without the carriage-control column, about the target.
template <typename Writer>
int exportReport(AdmServerNode* node, Writer write) {
  // The report writers read their settings from shared state, so that state is set up around the
  // call. The server node is put back to what it was before, while the carriage-control flag is
  // set to 1 whatever it held. The writer's own result is handed back, and the callers send the
  // report only when it is 0.
  AdmReportState& report = AdmReport();
  AdmServerNode* const previousNode = report.serverNode;
  report.carriageControl = 0;
  report.serverNode = node;
  const int rc = write();
  report.carriageControl = 1;
  report.serverNode = previousNode;
  return rc;
}

// A notice counts as success, so a call that only had something to tell does not end the run.
bool csFailed(const QvrResult& r) { return r.severity != QVR_SEV_OK && r.severity != QVR_SEV_NOTICE; }

// Walks the handle's cached list and compares names exactly, case included. A user counts as
// missing while the list is not loaded, so the drivers load the target's list before they search
// it.
QvrUserEntry* userNamed(QvrHandle* handle, const char* name) {
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) {
    const char* id = QvrCs_GetUserName(u);
    if (id != nullptr && std::strcmp(id, name) == 0) return u;
  }
  return nullptr;
}

QvrGroupEntry* groupNamed(QvrHandle* handle, const char* name) {
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g)) {
    const char* n = QvrCs_GetGroupName(g);
    // The first match wins, which matters where one archive holds two groups of the same name.
    if (n != nullptr && std::strcmp(n, name) == 0) return g;
  }
  return nullptr;
}

QvrServerPrinter* printerNamed(QvrHandle* handle, const char* name) {
  for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(handle); p != nullptr; p = QvrCs_GetNextServerPrinter(p)) {
    // The fields are cleared for each printer, so a name left unfilled stays null and is skipped
    // instead of being compared with the previous printer's.
    QvrPrinterFields f{};
    QvrCs_GetPrinterFields(p, &f);
    if (f.name != nullptr && std::strcmp(f.name, name) == 0) return p;
  }
  return nullptr;
}

// The target node the storage-set listing appends to while it runs.
AdmServerNode* gListTarget = nullptr;

int exportOnStorageSetItem(void*, void* record) {
  const auto* s = static_cast<const QvrStorageSetInfo*>(record);
  // The callback takes its node from gListTarget, so a record that arrives outside a running
  // listing is dropped.
  if (gListTarget != nullptr && s != nullptr) AdmExportAddStorageSetNode(s, gListTarget);
  return 1;
}

int exportOnApplGroupItem(void*, void* record) {
  const auto* g = static_cast<const QvrAppGroupInfo*>(record);
  if (gListTarget != nullptr && g != nullptr) AdmExportAddApplGroupNode(g, gListTarget);
  return 1;
}

// The member text of a group's change report: ">>", the user ids, five to a
// line, and "<<".
std::string memberText(const std::vector<std::string>& ids) {
  std::string indent = GuiLoadTextString(exids::kTextMemberMore);
  // Only the part of the text before its first '%' serves as indent; a text without '%' is used
  // whole.
  indent = indent.substr(0, indent.find('%'));
  std::string text = ">>";
  for (size_t i = 0; i < ids.size(); ++i) {
    // A break comes before ids 6, 11 and so on: seven ids a to g give ">>a b c d e", then a new
    // line with the indent and "f g<<". No ids at all give ">><<".
    if (i > 0) text += (i % 5 == 0) ? "\n  " + indent : " ";
    text += ids[i];
  }
  return text + "<<";
}

}  // namespace

void AdmExportAddStorageSetNode(const QvrStorageSetInfo* set, AdmServerNode* node) {
  if (set == nullptr || node == nullptr) return;
  // The set is appended without looking for one of the same name, so a caller must not add a set
  // that the listing has already brought in. Growing the vector can also move its elements and
  // leave pointers to them dangling.
  node->storageSets.push_back(AdmStorageSetNodeOf(*set));
}

int CServerExportDlg::LoadTargetList(int category) {
  // Loads into target_, not into a node given by the caller, so the drivers rely on their
  // targetNode being this same node.
  AdmServerNode* node = target_;
  if (node == nullptr || node->session == nullptr || node->handle == nullptr) return 0;
  // From here every path must reach GuiEndBusy below, so the cases leave with break and never
  // return.
  GuiBeginBusy(exids::kTextLoading + category);
  int ok = 1;
  QvrResult r{};
  switch (category) {
    case kAdmUsers:
      // An empty cache is taken as not loaded, so a list that is really empty is asked for again
      // at each call.
      if (QvrCs_GetUserListCount(node->handle) == 0) {
        QvrCs_LoadUsers(&r, node->handle);
        ok = AdmExportCheckCsResult(r) == 0;
        // Each loaded user gets its row state here, because ExportGroup marks members in that
        // state and treats a user without one as missing.
        if (ok)
          for (QvrUserEntry* u = QvrCs_FirstUser(node->handle); u != nullptr; u = QvrCs_NextUser(u))
            AdmNewUserState(node, u);
      }
      break;
    case kAdmGroups:
      if (QvrCs_GetGroupListCount(node->handle) == 0) {
        QvrCs_LoadGroups(&r, node->handle);
        ok = AdmExportCheckCsResult(r) == 0;
      }
      break;
    case kAdmStorageSets:
      if (!node->storageSetsLoaded) {
        // The listing callback gets no node, so the target is passed through the global for the
        // length of the request and cleared straight after it.
        gListTarget = node;
        const QvrReqRc rc = QvrReq_ListStorageSets(node->session, exportOnStorageSetItem);
        gListTarget = nullptr;
        ok = AdmExportCheckServerRc(rc, "", exids::kTextSetsListExists, exids::kTextSetsListNone) == 0;
        // The flag is set only on success, so a failed listing is tried again the next time the
        // list is needed.
        node->storageSetsLoaded = ok != 0;
      }
      break;
    case kAdmApplGroups:
      if (!node->applGroupsLoaded) {
        // Without logon information the request goes out with a null list.
        const char* inList = node->session->logonInfo != nullptr ? node->session->logonInfo->inList : nullptr;
        gListTarget = node;
        const QvrReqRc rc = QvrReq_ListApplGroups(node->session, 0, inList, nullptr, 0, exportOnApplGroupItem);
        gListTarget = nullptr;
        ok = AdmExportCheckServerRc(rc, "", exids::kTextApplGroupsListExists, exids::kTextApplGroupsListNone) == 0;
        node->applGroupsLoaded = ok != 0;
      }
      break;
    case kAdmFolders:
      if (!node->foldersLoaded) {
        // This helper fills the folder cache itself, so gListTarget is not needed here.
        const QvrReqRc rc = AdmExportListTargetFolders(node);
        ok = AdmExportCheckServerRc(rc, "", exids::kTextFoldersListExists, exids::kTextFoldersListNone) == 0;
        node->foldersLoaded = ok != 0;
      }
      break;
    case kAdmPrinters:
      if (QvrCs_GetServerPrinterCount(node->handle) == 0) {
        QvrResult loaded = QvrCs_LoadServerPrinters(node->handle);
        ok = AdmExportCheckCsResult(loaded) == 0;
      }
      break;
    // A category with no list here changes nothing and is answered with 1, like a loaded one.
    default:
      break;
  }
  GuiEndBusy();
  return ok;
}

// ---- Users ----------------------------------------------------------------------------------

int CServerExportDlg::ExportUser(const char* name, QvrSession*, AdmServerNode* targetNode) {
  // The user is refreshed on the source, its fields are copied under a new number, and the copy is
  // added to the target. The target's user list has to be loaded before the number is chosen and
  // the user added.
  QvrHandle* source = source_ != nullptr ? source_->handle : nullptr;
  QvrUserEntry* user = source != nullptr ? userNamed(source, name) : nullptr;
  // A name the source no longer lists ends the run even with continue-on-errors, which covers only
  // conflicts on the target.
  if (user == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  QvrResult r{};
  QvrCs_RefreshUser(&r, source, user, 1);
  // The call has failed, so the answer must be non-zero even if the check returns 0; max lifts it
  // to at least 1.
  if (csFailed(r)) return std::max(1, AdmExportCheckCsResult(r));
  if (QvrCs_GetUserListCount(targetNode->handle) == 0 && LoadTargetList(kAdmUsers) == 0) return 1;
  const QvrUserFields* held = QvrCs_GetUserFields(user);
  if (held == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  // Works on a copy, so that the new number and the cleared printer do not alter the source's
  // cached user. Its strings are still those of the source entry, which must stay in place until
  // the add is done.
  QvrUserFields fields = *held;
  // A printer the source's list does not know has no name to find on the target.
  if (fields.defaultPrinter != nullptr && std::strcmp(fields.defaultPrinter, QVR_ADM_UNKNOWN_ID) == 0)
    fields.defaultPrinter = nullptr;
  fields.userNumber = AdmGetFreeUid(targetNode);
  // -1 means there is no number to give, and the run ends before anything is added.
  if (fields.userNumber == -1) return 1;
  QvrCs_AddUser(&r, targetNode->handle, &fields, 1);
  // Reason 7 is handled as a user of that name being there already. It has to be tested before
  // csFailed, which is true for it as well and would end the run despite continue-on-errors.
  if (r.severity == QVR_SEV_ERROR && r.reason == 7) {
    ReportMessage(exids::kTextUserExists, {GuiArgText(name)}, true);
    return continueOnErrors_ != 0 ? 0 : 1;
  }
  if (csFailed(r)) return std::max(1, AdmExportCheckCsResult(r));
  // Set as soon as the add succeeds, since the user now exists on the target whatever becomes of
  // the report.
  exported_ = 1;
  // The new user is taken to be the last in the target's cache. If there is none, the report is
  // skipped and the run goes on.
  QvrUserEntry* added = QvrCs_LastCachedUser(targetNode->handle);
  if (added == nullptr) return 0;
  // Without a row state, a group exported later in the run would report this user as a missing
  // member.
  AdmNewUserState(targetNode, added);
  AdmUserSheetMode() = kAdmSheetAdd;
  const int reported = exportReport(targetNode, [&] {
    return AdmChangeReport(targetNode, added, kAdmSheetAdd, nullptr, nullptr, 0, nullptr, 0, 0, 0);
  });
  // A report that could not be written is not sent, and the driver still answers 0 because the
  // user itself was copied.
  if (reported == 0)
    AdmSendChangeReport(targetNode, kAdmUserChange.add, QvrCs_GetUserName(added), QvrCs_GetUserUid(added), nullptr,
                        -1);
  return 0;
}

// ---- Groups ---------------------------------------------------------------------------------

int CServerExportDlg::ExportGroup(const char* name, QvrSession*, AdmServerNode* targetNode) {
  // Members are handed from one step to the next through the row states of the target's users:
  // work1 and work2 both 0 mark a member of the new group. The marks are set while reading the
  // source group, read after the add and reset at the end.
  QvrHandle* source = source_ != nullptr ? source_->handle : nullptr;
  QvrHandle* target = targetNode->handle;
  QvrGroupEntry* group = source != nullptr ? groupNamed(source, name) : nullptr;
  if (group == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  QvrResult r{};
  QvrCs_RefreshGroup(&r, source, group);
  if (csFailed(r)) return std::max(1, AdmExportCheckCsResult(r));
  QvrGroupFields* held = nullptr;
  QvrCs_GetGroupFields(group, &held);
  if (held == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  // Name, description and ids are copied out now, so that nothing below depends on the source
  // entry's field block.
  const std::string groupName = held->name != nullptr ? held->name : name;
  const std::string description = held->description != nullptr ? held->description : "";
  const int32_t sourceGid = held->gid;
  const int32_t sourceOwner = held->ownerId;
  // Users are needed to match members and a user owner, groups to match a group owner and to find
  // a duplicate name. These are the last early returns: once marks may be set, failures go through
  // result so that the clean-up at the end runs.
  if (QvrCs_GetUserListCount(target) == 0 && LoadTargetList(kAdmUsers) == 0) return 1;
  if (QvrCs_GetGroupListCount(target) == 0 && LoadTargetList(kAdmGroups) == 0) return 1;

  int result = 0;
  char gidText[24];
  std::snprintf(gidText, sizeof gidText, "%ld", static_cast<long>(sourceGid));
  QvrCs_LoadGroupMembers(&r, source, group, gidText);
  if (csFailed(r)) result = std::max(1, AdmExportCheckCsResult(r));
  // With continue-on-errors a missing member is only reported, and the group is created without
  // it. Otherwise result becomes 1, which stops this loop and every later step up to the clean-up.
  for (QvrGroupMemberNode* m = QvrCs_FirstGroupMember(group); result == 0 && m != nullptr;
       m = QvrCs_NextGroupMember(m)) {
    QvrUserEntry* member = userNamed(target, m->userId);
    AdmUserRowState* state = member != nullptr ? AdmUserState(member) : nullptr;
    if (state != nullptr) {
      state->work1 = 0;
      state->work2 = 0;
    } else {
      ReportMessage(exids::kTextMemberMissing, {GuiArgText(m->userId), GuiArgText(groupName.c_str())}, true);
      if (continueOnErrors_ == 0) result = 1;
    }
  }

  int32_t owner = 0;
  // Owner 0 is passed on as 0 with no lookup. Any other id is turned into a name by the source's
  // lists, and that name into the target's id: if the source's 12 is ANNA and ANNA is 40 on the
  // target, the new group gets owner 40.
  if (result == 0 && sourceOwner != 0) {
    std::string ownerName;
    // The limit itself is still a user: 80000 is looked up among the users, 80001 among the
    // groups.
    if (sourceOwner > kExportLastUid) {
      if (QvrGroupEntry* g = AdmGroupByGid(source, sourceOwner)) ownerName = QvrCs_GetGroupName(g);
    } else if (QvrUserEntry* u = AdmUserByUid(source, sourceOwner)) {
      ownerName = QvrCs_GetUserName(u);
    }
    QvrGroupEntry* targetGroup = nullptr;
    QvrUserEntry* targetUser = nullptr;
    if (!ownerName.empty()) {
      if (sourceOwner > kExportLastUid)
        targetGroup = groupNamed(target, ownerName.c_str());
      else
        targetUser = userNamed(target, ownerName.c_str());
    }
    if (targetGroup != nullptr) {
      owner = QvrCs_GetGroupGid(targetGroup);
    } else if (targetUser != nullptr) {
      owner = QvrCs_GetUserUid(targetUser);
    } else {
      // An owner the source's lists do not name is told by its id.
      if (ownerName.empty()) ownerName = std::to_string(sourceOwner);
      ReportMessage(exids::kTextOwnerMissing, {GuiArgText(ownerName.c_str()), GuiArgText(groupName.c_str())}, true);
      // When the run may go on, owner stays 0 and the group is added with that.
      if (continueOnErrors_ == 0) result = 1;
    }
  }

  // A local archive's catalogue takes a second group of a name; a server
  // refuses it. The export answers both alike.
  if (result == 0 && groupNamed(target, groupName.c_str()) != nullptr) {
    ReportMessage(exids::kTextGroupExists, {GuiArgText(groupName.c_str())}, true);
    result = continueOnErrors_ != 0 ? 0 : 1;
  } else if (result == 0) {
    // The field block takes writable character pointers, so it gets copies that live until the add
    // returns.
    std::string newName = groupName;
    std::string newDescription = description;
    QvrGroupFields fields{AdmGetFreeGid(targetNode), newName.data(), newDescription.data(), owner};
    QvrCs_AddGroup(&r, target, &fields);
    // The server can still refuse a name the cached list did not show, for instance a group
    // created after the list was loaded. It is answered like the duplicate found above.
    if (r.severity == QVR_SEV_ERROR && r.reason == 7) {
      ReportMessage(exids::kTextGroupExists, {GuiArgText(groupName.c_str())}, true);
      result = continueOnErrors_ != 0 ? 0 : 1;
    } else if (csFailed(r)) {
      result = std::max(1, AdmExportCheckCsResult(r));
    } else {
      exported_ = 1;
      QvrGroupEntry* added = QvrCs_LastCachedGroup(target);
      std::vector<std::string> members;
      for (QvrUserEntry* u = QvrCs_FirstUser(target); added != nullptr && u != nullptr; u = QvrCs_NextUser(u)) {
        const AdmUserRowState* state = AdmUserState(u);
        // Both values must be 0; a user reset to 5 and -1 by an earlier group is passed over.
        if (state == nullptr || state->work1 != 0 || state->work2 != 0) continue;
        QvrResult m{};
        QvrCs_AddGroupMember(&m, target, added, u);
        // Done before the result is tested, so the list is released after a failed add too.
        QvrCs_FreeGroupMemberList(added);
        // The group stays on the target with the members added so far. The report below still goes
        // out and names just those, and the non-zero result then ends the run.
        if (csFailed(m)) {
          result = std::max(1, AdmExportCheckCsResult(m));
          break;
        }
        members.push_back(QvrCs_GetUserName(u));
      }
      if (added != nullptr) {
        AdmGroupSheetMode() = kAdmSheetAdd;
        const std::string text = memberText(members);
        const int reported = exportReport(targetNode, [&] {
          return AdmGroupChangeReport(targetNode, added, kAdmSheetAdd, text.c_str(), nullptr, 0, 0, 0);
        });
        if (reported == 0)
          AdmSendChangeReport(targetNode, kAdmGroupChange.add, QvrCs_GetGroupName(added), QvrCs_GetGroupGid(added),
                              nullptr, -1);
      }
    }
  }

  // Releases the member list loaded from the source; the loop over it and the use of its user ids
  // are over by now.
  QvrCs_FreeGroupMemberList(group);
  // Runs for success and failure alike. A mark left at 0 would put this group's members into the
  // next group exported.
  for (QvrUserEntry* u = QvrCs_FirstUser(target); u != nullptr; u = QvrCs_NextUser(u)) {
    if (AdmUserRowState* state = AdmUserState(u)) {
      state->work1 = 5;
      state->work2 = -1;
    }
  }
  return result;
}

// ---- Server printers ------------------------------------------------------------------------

int CServerExportDlg::ExportPrinter(const char* name, QvrSession*, AdmServerNode* targetNode) {
  // Printers refer to no other object, so there is nothing to map: the printer is refreshed on the
  // source, its fields are copied, and the target is asked to add it.
  QvrHandle* source = source_ != nullptr ? source_->handle : nullptr;
  QvrServerPrinter* printer = source != nullptr ? printerNamed(source, name) : nullptr;
  if (printer == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  QvrResult r{};
  QvrCs_RefreshServerPrinter(&r, source, printer);
  if (csFailed(r)) return std::max(1, AdmExportCheckCsResult(r));
  QvrPrinterFields held{};
  QvrCs_GetPrinterFields(printer, &held);
  // Local strings give the field block writable text of its own. The block points into them and is
  // used again for the change report, so they must stay unchanged until then.
  std::string pname = held.name != nullptr ? held.name : name;
  std::string description = held.description != nullptr ? held.description : "";
  std::string queue = held.queue != nullptr ? held.queue : "";
  if (QvrCs_GetServerPrinterCount(targetNode->handle) == 0 && LoadTargetList(kAdmPrinters) == 0) return 1;
  QvrPrinterFields fields{pname.data(), description.data(), queue.data(), held.kind};
  QvrCs_AddServerPrinter(&r, targetNode->handle, &fields);
  // As for users, the name conflict is tested before the general failure, so that
  // continue-on-errors can apply to it.
  if (r.severity == QVR_SEV_ERROR && r.reason == 7) {
    ReportMessage(exids::kTextPrinterExists, {GuiArgText(pname.c_str())}, true);
    return continueOnErrors_ != 0 ? 0 : 1;
  }
  if (csFailed(r)) return std::max(1, AdmExportCheckCsResult(r));
  exported_ = 1;
  // The new printer is taken to be the last in the target's cache; with none there, the report is
  // left out.
  QvrServerPrinter* added = QvrCs_GetLastServerPrinter(targetNode->handle);
  if (added == nullptr) return 0;
  AdmPrinterSheetMode() = kAdmSheetAdd;
  const int reported =
      exportReport(targetNode, [&] { return AdmPrinterChangeReport(targetNode, added, kAdmSheetAdd, &fields, 0, nullptr); });
  if (reported == 0)
    AdmSendChangeReport(targetNode, kAdmPrinterChange.add, pname.c_str(), static_cast<int32_t>(QvrCs_GetPrinterPid(added)),
                        queue.c_str(), -1);
  return 0;
}

// ---- Storage sets ---------------------------------------------------------------------------

int CServerExportDlg::ExportStorageSet(const char* name, QvrSession* target, AdmServerNode* targetNode) {
  // This points into the source node's vector and is used down to the last call, while a set is
  // appended to the target node's vector in between. Source and target must therefore be different
  // nodes. If two sets share the name, the later one is taken.
  const AdmStorageSetNode* held = nullptr;
  if (source_ != nullptr)
    for (const AdmStorageSetNode& s : source_->storageSets)
      if (s.name == name) held = &s;
  if (held == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  QvrStorageSetInfo set{};
  // Text longer than the request's fixed field is cut to fit and stays terminated.
  std::snprintf(set.name, sizeof set.name, "%s", held->name.c_str());
  std::snprintf(set.description, sizeof set.description, "%s", held->description.c_str());
  set.loadType = held->loadType;
  QvrReqRc rc = QvrReq_AddStorageSet(target, &set);
  // This one answer leaves the decision to continue-on-errors once its message is shown. Every
  // other failure, a set that exists already included, ends the run at the check below.
  if (rc == QVR_RC_SERVER_NOT_FOUND) {
    AdmExportCheckServerRc(rc, set.name, exids::kTextSetAddExists, exids::kTextSetAddMissing);
    return continueOnErrors_ != 0 ? 0 : 1;
  }
  if (AdmExportCheckServerRc(rc, set.name, exids::kTextSetAddExists, exids::kTextSetAddMissing) != 0) return 1;
  // The set now exists on the target, so it counts as exported even if one of its nodes fails
  // below.
  exported_ = 1;

  // Secondary nodes first, so that each primary node can name the new id
  // of the secondary node it refers to.
  std::vector<QvrStorageNodeInfo> nodes = held->nodes;
  std::vector<QvrStorageNodeInfo> added;
  int result = 0;
  // Pass 0 takes the nodes without the primary flag, pass 1 those with it.
  for (int pass = 0; pass < 2 && result == 0; ++pass) {
    for (size_t i = 0; i < nodes.size() && result == 0; ++i) {
      const bool primary = (nodes[i].status & kAdmNodePrimary) != 0;
      if (primary != (pass == 1)) continue;
      const int16_t oldId = nodes[i].nid;
      QvrStorageNodeInfo copy = nodes[i];
      // The id is cleared for the request and read back afterwards as the one the target gave.
      copy.nid = 0;
      rc = QvrReq_AddStorageNode(target, &copy, static_cast<int32_t>(set.sid));
      // The first node that fails ends both loops. Nodes added before it stay on the target, and
      // the steps below still cache and report the set with them.
      if (AdmExportCheckServerRc(rc, copy.name, exids::kTextNodeAddExists, exids::kTextNodeAddMissing) != 0) {
        result = 1;
        break;
      }
      added.push_back(copy);
      if (!primary)
        for (QvrStorageNodeInfo& n : nodes)
          if ((n.status & kAdmNodePrimary) != 0 && n.secNid == oldId) n.secNid = copy.nid;
    }
  }
  // The set borrows the vector's storage just for the cache update, and the pointer is cleared
  // afterwards.
  set.nodes = added.data();
  set.nodeCount = static_cast<uint16_t>(added.size());
  // One or the other, never both: a list already loaded needs the set appended, while a list
  // loaded now is read after the add and brings the set with it.
  if (targetNode->storageSetsLoaded)
    AdmExportAddStorageSetNode(&set, targetNode);
  else
    LoadTargetList(kAdmStorageSets);
  set.nodes = nullptr;
  set.nodeCount = 0;
  AdmStorageSetMode() = kAdmSheetAdd;
  // The report is given only the name and the node, not the set, and it comes after the cache has
  // been brought up to date.
  const int reported = exportReport(targetNode, [&] {
    return AdmStorageSetChangeReport(held->name.c_str(), nullptr, targetNode, kAdmSheetAdd);
  });
  // The message carries the id the target gave the set, not the source's.
  if (reported == 0)
    AdmSendChangeReport(targetNode, kAdmStorageSetChange.add, held->name.c_str(), static_cast<int32_t>(set.sid),
                        nullptr, -1);
  // Non-zero here means a node failed; the set itself has been added and reported all the same.
  return result;
}
