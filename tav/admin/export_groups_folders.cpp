// The copy driver of folders: the folder with its links to application
// groups (and their field maps) and the permissions users and groups hold
// on it, field settings of holders that have their own included. Links and
// holders are found on the target by name.
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tav/admin/change_report.h"
#include "tav/admin/export_dialog.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/membership.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

namespace exids = adm_export_ids;

namespace {

// Border between user and group ids: ids up to and including it count as users, those above it as
// groups, so 80000 is a user and 80001 a group. The application group driver below uses it too.
constexpr int32_t kFolderLastUid = 80000;
// Bit in a permission row's perms. A holder whose row carries it gets a second read of the folder,
// made for that holder alone, to fetch its field settings.
constexpr uint16_t kFolderOwnFields = 0x10;
// Texts of the folder driver: (exists, not found) pairs and its conflicts.
constexpr int kTextReadExists = 62164, kTextReadMissing = 62163;
constexpr int kTextPermsExists = 62176, kTextPermsMissing = 62175;
constexpr int kTextAddExists = 62128, kTextAddMissing = 62127;
constexpr int kTextLinkExists = 62180, kTextLinkMissing = 62179;
constexpr int kTextPermAddExists = 62156, kTextPermAddMissing = 62155;
constexpr int kTextGroupMissing = 62220;
constexpr int kTextHolderUserMissing = 62222;
constexpr int kTextHolderGroupMissing = 62225;
// The folder change report's header and closing lines.
constexpr int kTextReportTitle = 63493, kTextReportRule = 63496, kTextReportName = 63542;

// One permission row on its way from source to target. row.id starts as the source's id and is
// overwritten with the target's during mapping, so whatever needs the source id has to run before
// that.
struct FolderHolder {
  QvrFolderPerm row{};
  std::string name;
  // 1 while the row is still to be written, 0 once mapping has dropped it. Dropped holders stay in
  // the vector and the write loop steps over them.
  int state = 1;
  bool group = false;
  // Null unless the holder has field settings of its own. The struct has no destructor, so
  // ExportFolder frees it in its closing loop; copying a holder copies just the pointer.
  QvrFolderInfo* own = nullptr;  // the folder as the holder sees it
};

// What the item callbacks fill while a listing runs.
std::vector<FolderHolder>* gHolders = nullptr;
// The row with id 0, kept out of the holder list because it travels inside the add record of the
// folder itself.
QvrFolderPerm gDefaultRow{};
// The callbacks ignore their first argument and pass results through these variables instead, so
// two listings that use the same variable must not overlap. -1 means nothing was reported.
int32_t gFoundAgid = -1;
AdmServerNode* gFolderListTarget = nullptr;

// Splits the rows by id: 0 goes to the default row, the rest to the list gHolders points to. It
// returns 1 on every path, a null record included.
int onFolderPermItem(void*, void* record) {
  const auto* p = static_cast<const QvrFolderPerm*>(record);
  if (p == nullptr) return 1;
  if (p->id == 0) {
    gDefaultRow = *p;
  } else if (gHolders != nullptr) {
    FolderHolder h;
    h.row = *p;
    h.group = static_cast<int32_t>(p->id) > kFolderLastUid;
    gHolders->push_back(std::move(h));
  }
  return 1;
}

// With several matching groups the last one reported wins. The caller must put -1 back before each
// listing, as nothing here clears an earlier hit.
int onApplGroupItem(void*, void* record) {
  if (const auto* g = static_cast<const QvrAppGroupInfo*>(record)) gFoundAgid = static_cast<int32_t>(g->agid);
  return 1;
}

int onFolderListItem(void*, void* record) {
  const auto* f = static_cast<const QvrFolderInfo*>(record);
  if (gFolderListTarget != nullptr && f != nullptr) AdmExportAddFolderNode(f, gFolderListTarget);
  return 1;
}

// The change report of the added folder, as the target now holds it; 0 when written.
int folderChangeReport(AdmServerNode* node, const std::string& name, uint32_t fid) {
  // The report state is shared by all reports, so the two settings changed below are saved first
  // and put back on the way out.
  AdmReportState& r = AdmReport();
  AdmReportUseTempFile();
  AdmReportSetLineCount(0);
  QvrFolderInfo* now = nullptr;
  if (QvrReq_GetFolderDefinition(node->session, fid, "=0", &now) != QVR_RC_OK || now == nullptr) {
    // The definition is freed even after a bad return code, in case the request handed one out
    // along with the error.
    if (now != nullptr) QvrReq_FreeFolderInfo(now);
    return 1;
  }
  const int savedCarriageControl = r.carriageControl;
  AdmServerNode* const savedNode = r.serverNode;
  r.carriageControl = 0;
  r.serverNode = node;
  // Cleared before opening, so that the test after AdmReportClose sees just a converter that was
  // set during this report.
  r.converter = nullptr;
  // Both start as failed. If AdmReportOpen refuses, neither is touched and the function returns 1.
  int sections = 1;
  int closed = 1;
  if (AdmReportOpen(false)) {
    AdmReportConvertToUtf8();
    AdmReportHeading(kTextReportTitle, AdmReportDateText());
    AdmReportText(kTextReportName, name.c_str(), 0, nullptr);
    AdmReportFolderGeneral(now, 0, nullptr, nullptr, nullptr);
    sections = AdmReportFolderPermissions(now, 0, node);
    // The sections form a chain: a nonzero result from the permissions skips the field settings,
    // and a failure in either skips the field maps.
    if (sections == 0) sections = AdmReportFolderFieldInfo(now, 1, node);
    // Runs whether or not the sections succeeded, so holders gathered for the report do not
    // outlive it.
    AdmFreeFolderHolders();
    if (sections == 0) AdmReportFolderFieldMaps(*now, nullptr);
    AdmReportText(kTextReportRule, nullptr, 0, nullptr);
    // Reached after a failed section as well, so an opened report is closed in every case. The
    // converter is released after the close, not before it.
    closed = AdmReportClose();
    if (r.converter != nullptr) Uconv_Close(r.converter);
    r.converter = nullptr;
  }
  r.carriageControl = savedCarriageControl;
  r.serverNode = savedNode;
  QvrReq_FreeFolderInfo(now);
  // Success needs both the sections and the close to have gone well; ExportFolder sends the report
  // only on 0.
  return sections == 0 && closed == 0 ? 0 : 1;
}

}  // namespace

// Appends without looking for an entry of the same name or fid, so a caller must not add a folder
// the node already holds.
void AdmExportAddFolderNode(const QvrFolderInfo* folder, AdmServerNode* node) {
  if (folder == nullptr || node == nullptr) return;
  node->folders.push_back(AdmFolderNodeOf(*folder));
}

// Adds the target's folders to whatever node->folders already contains; the list is not emptied
// here. The node and its session must be set, while missing logon data merely passes a null group
// list. The request's return code goes back unchanged.
int AdmExportListTargetFolders(AdmServerNode* node) {
  const char* inList =
      node->session->logonInfo != nullptr ? node->session->logonInfo->inList : nullptr;
  gFolderListTarget = node;
  const QvrReqRc rc = QvrReq_ListFolders(node->session, inList, nullptr, nullptr, onFolderListItem);
  gFolderListTarget = nullptr;
  return rc;
}

// Reads and maps everything before the first write, so a failed lookup leaves the target as it
// was. Once the folder is added, links and permissions follow in separate requests, and a failure
// there stops the rest but leaves the folder in place. A result of 0 can also mean that a conflict
// was reported and passed over because continueOnErrors_ is set.
int CServerExportDlg::ExportFolder(const char* name, QvrSession* target, AdmServerNode* targetNode) {
  const AdmFolderNode* held = nullptr;
  if (source_ != nullptr)
    for (const AdmFolderNode& f : source_->folders)
      if (f.name == name) held = &f;
  // A non-null held implies a non-null source_, which is why source_->session can be tested here
  // without another check.
  if (held == nullptr || source_->session == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  QvrSession* source = source_->session;
  // Copied out at once, so the rest of the export does not depend on held, a pointer into the
  // source's folder vector.
  const uint32_t sourceFid = held->fid;
  QvrFolderInfo* def = nullptr;
  QvrReqRc rc = QvrReq_GetFolderDefinition(source, sourceFid, "=0", &def);
  // A good return code without a definition also ends the export, because everything below
  // dereferences def.
  if (AdmExportCheckServerRc(rc, name, kTextReadExists, kTextReadMissing) != 0 || def == nullptr) {
    if (def != nullptr) QvrReq_FreeFolderInfo(def);
    return 1;
  }
  std::vector<FolderHolder> holders;
  // Steers the phases below: each runs only while it is 0. From here on there is no early return,
  // since the definition and the holders' own copies are freed at the very end.
  int result = 0;
  // The target's group of each of the folder's groups, -1 where it has none.
  std::vector<int32_t> targetAgids(def->groupCount, -1);
  const char* targetIn = target->logonInfo != nullptr ? target->logonInfo->inList : nullptr;
  for (uint16_t i = 0; i < def->groupCount && result == 0; ++i) {
    const char* groupName = def->groups[i].name;
    char* condition = QvrReq_MakeNameCondition(groupName);
    // Without this reset a group missing on the target would inherit the id found for the group
    // before it and be linked to the wrong one.
    gFoundAgid = -1;
    rc = QvrReq_ListApplGroups(target, 0, targetIn, condition, 0, onApplGroupItem);
    std::free(condition);
    // Not found is no error here; it leaves gFoundAgid at -1 and so reaches the message about the
    // missing group.
    if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) {
      result = AdmExportCheckServerRc(rc, name, kTextReadExists, kTextReadMissing);
    } else if (gFoundAgid < 0) {
      ReportMessage(kTextGroupMissing, {GuiArgText(groupName), GuiArgText(name)}, true);
      // When errors are to be passed over, the entry in targetAgids stays -1 and the link loop
      // skips this group; otherwise the export ends before anything is added.
      if (continueOnErrors_ == 0) result = 1;
    } else {
      targetAgids[i] = gFoundAgid;
    }
  }

  if (result == 0) {
    gHolders = &holders;
    // Zeroed for each folder, since the variable outlives the call. If the source reports no row
    // with id 0, the new folder is added with these zeros.
    gDefaultRow = QvrFolderPerm{};
    rc = QvrReq_ListFolderPerms(source, static_cast<int32_t>(sourceFid), onFolderPermItem);
    gHolders = nullptr;
    // A folder without permission rows is valid, so not found leaves result at 0 and the holder
    // list empty.
    if (rc != QVR_RC_NOT_FOUND) result = AdmExportCheckServerRc(rc, name, kTextPermsExists, kTextPermsMissing);
  }
  if (result == 0 && !holders.empty()) {
    // Holders are matched by name against the target's user and group lists, so both must be
    // filled first. A list counts as missing when it has no entries, and a 0 from LoadTargetList
    // ends the export.
    if (QvrCs_GetUserListCount(targetNode->handle) == 0 && LoadTargetList(kAdmUsers) == 0) result = 1;
    if (result == 0 && QvrCs_GetGroupListCount(targetNode->handle) == 0 && LoadTargetList(kAdmGroups) == 0)
      result = 1;
  }
  // The holders' names in the source's lists.
  for (FolderHolder& h : holders) {
    // Still the source's id. An id the source does not know leaves the name empty, which no target
    // holder can match.
    const int32_t id = static_cast<int32_t>(h.row.id);
    if (h.group) {
      if (QvrGroupEntry* g = AdmGroupByGid(source_->handle, id)) h.name = QvrCs_GetGroupName(g);
    } else if (QvrUserEntry* u = AdmUserByUid(source_->handle, id)) {
      h.name = QvrCs_GetUserName(u);
    }
  }
  // Holders with field settings of their own take the fields as the source shows them.
  for (FolderHolder& h : holders) {
    if (result != 0) break;
    if (h.state != 1 || (h.row.perms & kFolderOwnFields) == 0) continue;
    char in[40];
    std::snprintf(in, sizeof in, " IN( %ld )", static_cast<long>(h.row.id));
    // Has to come before the mapping, because the condition names the holder by its source id.
    rc = QvrReq_GetFolderDefinition(source, sourceFid, in, &h.own);
    result = AdmExportCheckServerRc(rc, name, kTextReadExists, kTextReadMissing);
  }
  // Holder mapping: the target's own logged-on user keeps the row the add gives him.
  const std::string self =
      targetNode->user != nullptr && targetNode->user->userId != nullptr ? targetNode->user->userId : "";
  for (FolderHolder& h : holders) {
    if (result != 0) break;
    if (h.state != 1) continue;
    // Only users are compared with the logon name; a group that happens to bear the same name is
    // mapped as usual.
    if (!h.group && !self.empty() && h.name == self) {
      h.state = 0;
      continue;
    }
    int32_t mapped = -1;
    if (h.group) {
      // The test for an empty name sits in the loop condition, so an unnamed holder scans nothing
      // and keeps -1.
      for (QvrGroupEntry* g = QvrCs_FirstGroup(targetNode->handle); g != nullptr && !h.name.empty();
           g = QvrCs_NextGroup(g))
        if (h.name == QvrCs_GetGroupName(g)) mapped = QvrCs_GetGroupGid(g);
    } else {
      for (QvrUserEntry* u = QvrCs_FirstUser(targetNode->handle); u != nullptr && !h.name.empty();
           u = QvrCs_NextUser(u))
        if (h.name == QvrCs_GetUserName(u)) mapped = QvrCs_GetUserUid(u);
    }
    if (mapped < 0) {
      // A holder the source's lists do not name is told by its id.
      const std::string shown = h.name.empty() ? std::to_string(h.row.id) : h.name;
      ReportMessage(h.group ? kTextHolderGroupMissing : kTextHolderUserMissing,
                    {GuiArgText(shown.c_str()), GuiArgText(name)}, true);
      // The message goes out in either mode. With continueOnErrors_ set, only this holder is lost
      // and the folder is still copied.
      h.state = 0;
      if (continueOnErrors_ == 0) result = 1;
      continue;
    }
    // From here on the row speaks the target's ids: a group with 80005 on the source whose name
    // has 80012 on the target now carries 80012.
    h.row.id = static_cast<uint32_t>(mapped);
  }

  uint32_t newFid = 0;
  if (result == 0) {
    // A shallow copy: pointers not cleared below still belong to def, so def must outlive the
    // request and add must not be freed.
    QvrFolderInfo add = *def;
    add.fid = 0;
    // The links carry the source's group ids, which mean nothing on the target. They are left out
    // here and added one by one with the mapped ids.
    add.groupCount = 0;
    add.groups = nullptr;
    add.maps = nullptr;
    add.perm = gDefaultRow;
    add.perm.id = 0;
    rc = QvrReq_AddFolder(target, &add);
    if (rc == QVR_RC_SERVER_NOT_FOUND) {
      AdmExportCheckServerRc(rc, name, kTextAddExists, kTextAddMissing);
      // The conflict has been reported already. With continueOnErrors_ set it costs just this
      // folder: result is 0, but newFid stays 0 and the whole writing block is skipped.
      result = continueOnErrors_ != 0 ? 0 : 1;
      newFid = 0;
    } else if (AdmExportCheckServerRc(rc, name, kTextAddExists, kTextAddMissing) != 0) {
      result = 1;
    } else {
      // The request writes the id of the new folder back into the record it was given.
      newFid = add.fid;
    }
  }

  if (newFid != 0) {
    exported_ = 1;
    // Kept apart from result so that the cached list and the report below are still handled after
    // a failed link or permission; it becomes the result at the end.
    int step = 0;
    for (uint16_t i = 0; i < def->groupCount && step == 0; ++i) {
      if (targetAgids[i] < 0) continue;
      // maps runs parallel to groups, so index i serves both. A folder without field maps links
      // the group with a count of 0 and a null pointer.
      const uint16_t count = def->maps != nullptr ? def->maps[i].count : 0;
      QvrFolderFieldMap* maps = def->maps != nullptr ? def->maps[i].entries : nullptr;
      rc = QvrReq_AddFolderApplGroup(target, static_cast<int32_t>(newFid), targetAgids[i], 0, count, maps);
      step = AdmExportCheckServerRc(rc, def->groups[i].name, kTextLinkExists, kTextLinkMissing);
    }
    for (FolderHolder& h : holders) {
      if (step != 0) break;
      if (h.state != 1) continue;
      // The permission travels in a folder record that holds just the fid, the name, the row and,
      // where present, the holder's fields. The other members stay zero.
      QvrFolderInfo row{};
      row.fid = newFid;
      std::memcpy(row.name, def->name, sizeof row.name);
      row.perm = h.row;
      if (h.own != nullptr) {
        row.fieldCount = h.own->fieldCount;
        // Borrowed from h.own, which is therefore freed only after this loop.
        row.fields = h.own->fields;
      }
      rc = QvrReq_AddFolderPerm(target, &row, static_cast<int32_t>(h.row.id));
      step = AdmExportCheckServerRc(rc, name, kTextPermAddExists, kTextPermAddMissing);
    }
    // If the tree already has the target's folders, the new one is appended from the values at
    // hand; otherwise the list is loaded.
    if (targetNode->foldersLoaded) {
      QvrFolderInfo cached{};
      cached.fid = newFid;
      std::memcpy(cached.name, def->name, sizeof cached.name);
      std::memcpy(cached.description, def->description, sizeof cached.description);
      AdmExportAddFolderNode(&cached, targetNode);
    } else {
      LoadTargetList(kAdmFolders);
    }
    // The report describes what the target holds now, even if a step above failed. A report that
    // could not be written is not sent and does not change the result.
    if (folderChangeReport(targetNode, name, newFid) == 0)
      AdmSendChangeReport(targetNode, kAdmFolderChange.add, name, static_cast<int32_t>(newFid), nullptr, -1);
    result = step;
  }

  for (FolderHolder& h : holders)
    if (h.own != nullptr) QvrReq_FreeFolderInfo(h.own);
  // Comes after the last use of add, maps and names, all of which point into this definition or
  // were copied from it.
  QvrReq_FreeFolderInfo(def);
  return result;
}

// ---- Application groups ------------------------------------------------------
// The group travels with its applications, the permissions users and groups
// hold on it and the holders' own views of its applications; the public view
// of an application stays behind. Set, printers and holders are found on the
// target by name.

namespace {

// Pairs in the same order as the folder texts: the first is for an object that exists already, the
// second for one that is not found.
constexpr int kAgTextReadExists = 62162, kAgTextReadMissing = 62161;
constexpr int kAgTextSetsExists = 62096, kAgTextSetsMissing = 62095;
constexpr int kAgTextPermsExists = 62168, kAgTextPermsMissing = 62167;
constexpr int kAgTextViewsExists = 62178, kAgTextViewsMissing = 62177;
constexpr int kAgTextAddExists = 62124, kAgTextAddMissing = 62123;
constexpr int kAgTextApplAddExists = 62122, kAgTextApplAddMissing = 62121;
constexpr int kAgTextViewAddExists = 62186, kAgTextViewAddMissing = 62185;
constexpr int kAgTextPermAddExists = 62150, kAgTextPermAddMissing = 62149;
constexpr int kAgTextSetMissing = 62064;
constexpr int kAgTextPrinterMissing = 62218;
constexpr int kAgTextHolderUserMissing = 62221, kAgTextHolderGroupMissing = 62224;
constexpr int kAgTextViewHolderMissing = 62223;
constexpr int kAgWithoutSet = 2073;
constexpr int kAgChangeLogIndex = 35;

// Counterpart of FolderHolder. row.qRestrict stays null while the holder is stored and is pointed
// at restrict just before the row is sent, because moving a holder inside the vector can move the
// string's characters.
struct AgHolder {
  QvrAppGroupPerm row{};
  std::string restrict;  // the row's query restriction, owned here
  std::string name;
  int state = 1;
  bool group = false;
};

// One holder's view of one application, so a holder with views of three applications has three
// entries. id is the source's at first and the target's after mapping.
struct ViewHolder {
  uint32_t id = 0;
  std::string view;
  // For messages only; groups carry a leading plus sign here, which is not part of the name used
  // for the lookup.
  std::string name;
  int state = 1;
  // Ties the view to its application, since the views of all applications share one vector. It
  // keeps the source's id even after the application has a new one.
  uint32_t sourceAid = 0;
};

std::vector<AgHolder>* gAgHolders = nullptr;
QvrAppGroupPerm gAgDefaultRow{};
std::string gAgDefaultRestrict;
std::vector<ViewHolder>* gViewHolders = nullptr;
uint32_t gViewSourceAid = 0;
const char* gSetSought = nullptr;
int32_t gSetFound = -1;

int onApplGroupPermItem(void*, void* record) {
  const auto* p = static_cast<const QvrAppGroupPerm*>(record);
  if (p == nullptr) return 1;
  if (p->id == 0) {
    // The struct copy also takes the record's text pointer. The text is copied into a string of
    // its own and the pointer cleared, so nothing refers to the record after the callback returns.
    gAgDefaultRow = *p;
    gAgDefaultRestrict = p->qRestrict != nullptr ? p->qRestrict : "";
    gAgDefaultRow.qRestrict = nullptr;
  } else if (gAgHolders != nullptr) {
    AgHolder h;
    h.row = *p;
    h.row.qRestrict = nullptr;
    if (p->qRestrict != nullptr) h.restrict = p->qRestrict;
    h.group = static_cast<int32_t>(p->id) > kFolderLastUid;
    gAgHolders->push_back(std::move(h));
  }
  return 1;
}

int onUserViewItem(void*, void* record) {
  const auto* v = static_cast<const QvrViewText*>(record);
  // Id 0 marks the public view, which is dropped here and so does not reach the target.
  if (v == nullptr || v->id == 0 || gViewHolders == nullptr) return 1;
  ViewHolder h;
  h.id = v->id;
  if (v->text != nullptr) h.view = v->text;
  h.sourceAid = gViewSourceAid;
  gViewHolders->push_back(std::move(h));
  return 1;
}

int onTargetSetItem(void*, void* record) {
  const auto* s = static_cast<const QvrStorageSetInfo*>(record);
  // The comparison is bounded by the size of the name field, so a name that fills the field
  // without a terminator is still read correctly.
  if (s != nullptr && gSetSought != nullptr && std::strncmp(s->name, gSetSought, sizeof s->name) == 0)
    gSetFound = static_cast<int32_t>(s->sid);
  return 1;
}

// Gives an empty string both for a null handle and for an id the lists do not know; callers then
// show the id instead.
std::string sourceHolderName(QvrHandle* handle, int32_t id, bool group) {
  if (handle == nullptr) return {};
  if (group) {
    if (QvrGroupEntry* g = AdmGroupByGid(handle, id)) return QvrCs_GetGroupName(g);
  } else if (QvrUserEntry* u = AdmUserByUid(handle, id)) {
    return QvrCs_GetUserName(u);
  }
  return {};
}

// The target's id of the named holder, -1 when it has none.
int32_t targetHolderId(QvrHandle* handle, const std::string& name, bool group) {
  // Turned away before the scan, so that an unknown source holder cannot match a target entry
  // whose name is empty.
  if (handle == nullptr || name.empty()) return -1;
  if (group) {
    for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g))
      if (name == QvrCs_GetGroupName(g)) return QvrCs_GetGroupGid(g);
  } else {
    for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u))
      if (name == QvrCs_GetUserName(u)) return QvrCs_GetUserUid(u);
  }
  return -1;
}

std::string printerName(QvrServerPrinter* p) {
  QvrPrinterFields f{};
  QvrCs_GetPrinterFields(p, &f);
  return f.name != nullptr ? f.name : "";
}

}  // namespace

// The application goes to the group added last, so its group node has to be added first. With no
// group in the list the application is dropped.
void AdmExportAddApplNode(const QvrAppInfo* app, AdmServerNode* node) {
  if (app == nullptr || node == nullptr || node->applGroups.empty()) return;
  node->applGroups.back().apps.push_back(AdmApplNodeOf(*app));
}

void AdmExportAddApplGroupNode(const QvrAppGroupInfo* group, AdmServerNode* node) {
  if (group == nullptr || node == nullptr) return;
  AdmApplGroupNode n = AdmApplGroupNodeOf(*group);
  // A count without an array behind it is stored as 0.
  n.appCount = group->apps != nullptr ? group->appCount : 0;
  node->applGroups.push_back(std::move(n));
}

// Follows the same plan as ExportFolder: storage set, printers, holders and views are all resolved
// before the group is added. After the add, applications, views and permissions are written until
// the first failure.
int CServerExportDlg::ExportApplGroup(const char* name, QvrSession* target, AdmServerNode* targetNode) {
  const bool withoutSet = getCheck(kAgWithoutSet);
  const AdmApplGroupNode* held = nullptr;
  if (source_ != nullptr)
    for (const AdmApplGroupNode& g : source_->applGroups)
      if (g.name == name) held = &g;
  if (held == nullptr || source_->session == nullptr) {
    ReportMessage(exids::kTextUnknown, {}, true);
    return 1;
  }
  QvrSession* source = source_->session;
  QvrAppGroupInfo* def = nullptr;
  QvrReqRc rc = QvrReq_GetApplGroup(source, static_cast<int32_t>(held->agid), "=0", &def);
  if (AdmExportCheckServerRc(rc, name, kAgTextReadExists, kAgTextReadMissing) != 0 || def == nullptr) {
    if (def != nullptr) QvrReq_FreeAppGroupInfo(def);
    return 1;
  }
  int result = 0;
  // Forced to 0 when there is no array, so the loops below can index def->apps without further
  // checks.
  const uint16_t appCount = def->apps != nullptr ? def->appCount : 0;

  // The storage set, by name.
  int32_t targetSid = 0;
  // targetSid stays 0 if the box is ticked, if the source group has no set, or if the set is
  // missing and errors are passed over. The group is then added without a set.
  if (!withoutSet && def->sid != 0) {
    std::string setName;
    for (const AdmStorageSetNode& s : source_->storageSets)
      if (s.sid == def->sid) setName = s.name;
    // Points into setName, which must stay unchanged until the listing is done.
    gSetSought = setName.c_str();
    gSetFound = -1;
    rc = QvrReq_ListStorageSets(target, onTargetSetItem);
    gSetSought = nullptr;
    if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) {
      result = AdmExportCheckServerRc(rc, name, kAgTextSetsExists, kAgTextSetsMissing);
    } else if (gSetFound < 0 || setName.empty()) {
      // A set the source's list does not name is told by its id.
      const std::string shown = setName.empty() ? std::to_string(def->sid) : setName;
      ReportMessage(kAgTextSetMissing, {GuiArgText(shown.c_str()), GuiArgText(name)}, true);
      if (continueOnErrors_ == 0) result = 1;
    } else {
      targetSid = gSetFound;
    }
  }

  // The applications' printers, by name.
  std::vector<uint32_t> printers(appCount, 0);
  for (uint16_t i = 0; i < appCount && result == 0; ++i) {
    const QvrAppInfo& a = def->apps[i];
    // Without a printer on the source the entry in printers stays 0, and so does the printer of
    // the new application.
    if (a.pid == 0) continue;
    if (CAdminListView* objects = CAdminListView::Instance()) objects->EnsureListsLoaded(this, kAdmApplications);
    std::string pname;
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(source_->handle); p != nullptr;
         p = QvrCs_GetNextServerPrinter(p))
      if (QvrCs_GetServerPrinterId(p) == a.pid) pname = printerName(p);
    if (QvrCs_GetServerPrinterCount(targetNode->handle) == 0) LoadTargetList(kAdmPrinters);
    bool found = false;
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(targetNode->handle); p != nullptr && !pname.empty();
         p = QvrCs_GetNextServerPrinter(p))
      if (printerName(p) == pname) {
        printers[i] = QvrCs_GetServerPrinterId(p);
        found = true;
      }
    if (!found) {
      const std::string shown = pname.empty() ? std::to_string(a.pid) : pname;
      // The name array may lack a terminator when full, so the length is bounded before a string
      // is made from it.
      std::string appName(a.name, strnlen(a.name, sizeof a.name));
      ReportMessage(kAgTextPrinterMissing, {GuiArgText(shown.c_str()), GuiArgText(appName.c_str())}, true);
      if (continueOnErrors_ == 0) result = 1;
    }
  }

  // The permission holders.
  std::vector<AgHolder> holders;
  // Both default values survive from one export to the next; without this a group with no default
  // row would receive those of the group exported before.
  gAgDefaultRow = QvrAppGroupPerm{};
  gAgDefaultRestrict.clear();
  if (result == 0) {
    gAgHolders = &holders;
    rc = QvrReq_ListApplGroupPerms(source, static_cast<int32_t>(def->agid), onApplGroupPermItem);
    gAgHolders = nullptr;
    if (rc != QVR_RC_NOT_FOUND) result = AdmExportCheckServerRc(rc, name, kAgTextPermsExists, kAgTextPermsMissing);
  }
  if (result == 0 && !holders.empty()) {
    if (QvrCs_GetUserListCount(targetNode->handle) == 0 && LoadTargetList(kAdmUsers) == 0) result = 1;
    if (result == 0 && QvrCs_GetGroupListCount(targetNode->handle) == 0 && LoadTargetList(kAdmGroups) == 0)
      result = 1;
  }
  const std::string self =
      targetNode->user != nullptr && targetNode->user->userId != nullptr ? targetNode->user->userId : "";
  for (AgHolder& h : holders) {
    if (result != 0) break;
    // Has to read row.id before the mapping below replaces it with the target's id.
    h.name = sourceHolderName(source_->handle, static_cast<int32_t>(h.row.id), h.group);
    // The target's own logged-on user keeps the row the add gives him.
    if (!h.group && !self.empty() && h.name == self) {
      h.state = 0;
      continue;
    }
    const int32_t mapped = targetHolderId(targetNode->handle, h.name, h.group);
    if (mapped < 0) {
      const std::string shown = h.name.empty() ? std::to_string(h.row.id) : h.name;
      ReportMessage(h.group ? kAgTextHolderGroupMissing : kAgTextHolderUserMissing,
                    {GuiArgText(shown.c_str()), GuiArgText(name)}, true);
      h.state = 0;
      if (continueOnErrors_ == 0) result = 1;
      continue;
    }
    h.row.id = static_cast<uint32_t>(mapped);
  }

  // The holders' own views of each application.
  std::vector<ViewHolder> views;
  for (uint16_t i = 0; i < appCount && result == 0; ++i) {
    // Marks where this application's views begin in the shared vector. Only entries from here on
    // are mapped, since the earlier ones already hold target ids.
    const size_t first = views.size();
    gViewHolders = &views;
    gViewSourceAid = def->apps[i].aid;
    rc = QvrReq_ListUserViews(source, static_cast<int32_t>(def->agid), static_cast<int32_t>(def->apps[i].aid),
                              onUserViewItem);
    gViewHolders = nullptr;
    if (rc != QVR_RC_NOT_FOUND) {
      result = AdmExportCheckServerRc(rc, name, kAgTextViewsExists, kAgTextViewsMissing);
      if (result != 0) break;
    }
    if (views.size() > first) {
      if (QvrCs_GetUserListCount(targetNode->handle) == 0 && LoadTargetList(kAdmUsers) == 0) result = 1;
      if (result == 0 && QvrCs_GetGroupListCount(targetNode->handle) == 0 && LoadTargetList(kAdmGroups) == 0)
        result = 1;
    }
    const std::string appName(def->apps[i].name, strnlen(def->apps[i].name, sizeof def->apps[i].name));
    for (size_t k = first; k < views.size() && result == 0; ++k) {
      ViewHolder& v = views[k];
      const bool group = static_cast<int32_t>(v.id) > kFolderLastUid;
      const std::string held = sourceHolderName(source_->handle, static_cast<int32_t>(v.id), group);
      v.name = group ? "+" + held : held;
      // Searches with the bare name; with the plus sign in front no group would be found.
      const int32_t mapped = held.empty() ? -1 : targetHolderId(targetNode->handle, held, group);
      if (mapped < 0) {
        const std::string shown = held.empty() ? std::to_string(v.id) : v.name;
        ReportMessage(kAgTextViewHolderMissing, {GuiArgText(shown.c_str()), GuiArgText(appName.c_str())}, true);
        v.state = 0;
        if (continueOnErrors_ == 0) result = 1;
        continue;
      }
      v.id = static_cast<uint32_t>(mapped);
    }
  }

  // The add record: a copy without its id, internal name and applications.
  QvrAppGroupInfo add = *def;
  add.agid = 0;
  std::memset(add.agidName, 0, sizeof add.agidName);
  add.appCount = 0;
  add.apps = nullptr;
  add.sid = static_cast<uint32_t>(targetSid);
  add.perm = gAgDefaultRow;
  add.perm.id = 0;
  // Points into gAgDefaultRestrict, which is not changed again before the group is added and
  // reported.
  add.perm.qRestrict = gAgDefaultRestrict.empty() ? nullptr : gAgDefaultRestrict.data();
  const bool sourceLimited = QvrCs_UserHasAuthority(source_->handle, 6) != 0;
  const bool sourceFull = QvrCs_UserHasAuthority(source_->handle, 5) != 0;
  const bool targetLimited = QvrCs_UserHasAuthority(targetNode->handle, 6) != 0;
  const bool targetFull = QvrCs_UserHasAuthority(targetNode->handle, 5) != 0;
  // With this pair of authorities 0x40 gives way to 0x10: a type of 0x41 becomes 0x11. This case
  // is tested first and wins if both conditions hold.
  if (sourceLimited && targetFull) {
    add.type = static_cast<uint16_t>((add.type & ~0x40u) | 0x10u);
  } else if (sourceFull && targetLimited) {
    // The opposite direction clears all three bits, so 0x71 becomes 0x01. With any other
    // combination the type is copied as it is.
    add.type = static_cast<uint16_t>(add.type & ~(0x40u | 0x10u | 0x20u));
  }

  // The applications as the target accepted them, new ids included. It feeds the node and the
  // reports, so after a failure it holds only those that were really added.
  std::vector<QvrAppInfo> apps;
  if (result == 0) {
    rc = QvrReq_AddApplGroup(target, &add, targetSid);
    if (AdmExportCheckServerRc(rc, name, kAgTextAddExists, kAgTextAddMissing) != 0) {
      // A group of that name on the target is the conflict of this object alone.
      result = rc == QVR_RC_SERVER_NOT_FOUND && continueOnErrors_ != 0 ? 0 : 1;
      // Makes sure the writing block is skipped even when the conflict leaves result at 0.
      add.agid = 0;
    }
  }

  if (result == 0 && add.agid != 0) {
    exported_ = 1;
    const int32_t newAgid = static_cast<int32_t>(add.agid);
    int step = 0;
    // The applications, each followed by its holders' own views.
    for (uint16_t i = 0; i < appCount && step == 0; ++i) {
      QvrAppInfo a = def->apps[i];
      // Saved before the id is cleared, because the views are still keyed by the source's
      // application id.
      const uint32_t sourceAid = a.aid;
      const std::string appName(a.name, strnlen(a.name, sizeof a.name));
      a.aid = 0;
      a.pid = printers[i];
      a.userView = QvrViewText{0, nullptr};
      rc = QvrReq_AddApplication(target, newAgid, &a);
      step = AdmExportCheckServerRc(rc, appName.c_str(), kAgTextApplAddExists, kAgTextApplAddMissing);
      if (step != 0) break;
      apps.push_back(a);
      for (ViewHolder& v : views) {
        if (step != 0) break;
        if (v.state != 1 || v.sourceAid != sourceAid) continue;
        // a.aid is the new id by now, filled in by QvrReq_AddApplication, so an application's
        // views can only be written after it has been added.
        rc = QvrReq_AddUserView(target, add.agid, a.aid, v.view.c_str(), v.id);
        step = AdmExportCheckServerRc(rc, v.name.c_str(), kAgTextViewAddExists, kAgTextViewAddMissing);
      }
    }
    for (AgHolder& h : holders) {
      if (step != 0) break;
      if (h.state != 1) continue;
      QvrAppGroupPerm row = h.row;
      row.qRestrict = h.restrict.empty() ? nullptr : h.restrict.data();
      rc = QvrReq_AddApplGroupPerm(target, newAgid, &row, static_cast<int32_t>(h.row.id));
      step = AdmExportCheckServerRc(rc, h.name.c_str(), kAgTextPermAddExists, kAgTextPermAddMissing);
    }
    // Set after the add request, so it shows in the node and the change reports but was not part
    // of what was sent.
    add.perm.idPerms = 15;
    // The new group as the target holds it, applications included.
    add.appCount = static_cast<uint16_t>(apps.size());
    // Points into the vector, so apps must not grow or shrink while add is still in use below.
    add.apps = apps.empty() ? nullptr : apps.data();
    if (targetNode->applGroupsLoaded) {
      AdmExportAddApplGroupNode(&add, targetNode);
    } else {
      LoadTargetList(kAdmApplGroups);
    }
    AdmReportState& r = AdmReport();
    const int savedCarriageControl = r.carriageControl;
    r.carriageControl = 0;
    // Turns the report's 0 for success into a flag. The loop below stops at the first application
    // whose report fails, and the report is sent only if all were written.
    int written = AdmApplGroupChangeReport(targetNode, &add) == 0;
    for (size_t i = 0; i < apps.size() && written; ++i) {
      const std::string appName(apps[i].name, strnlen(apps[i].name, sizeof apps[i].name));
      written = AdmApplChangeReport(targetNode, appName.c_str(), name, &add, true) == 0;
    }
    r.carriageControl = savedCarriageControl;
    if (written) AdmSendChangeReport(targetNode, kAgChangeLogIndex, name, newAgid, nullptr, -1);
    result = step;
  }

  // Freed last because add and the entries of apps are shallow copies that share its pointers; for
  // the same reason they are not freed themselves.
  QvrReq_FreeAppGroupInfo(def);
  return result;
}
