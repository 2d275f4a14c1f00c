// The delete dialog, its question per object and the per-kind deletions.
#include "tav/admin/delete_dialog.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tav/admin/admin_ids.h"
#include "tav/admin/distrib_defs.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/membership.h"
#include "tav/admin/object_list.h"
#include "tav/admin/change_report.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/report_state.h"
#include "tav/admin/storage_set_dialog.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace delids = adm_delete_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

namespace {

// The dialog now open, or null. The constructor sets it, leave and the destructor clear it, and
// the pump at the end reads it through Current.
CAdmDeleteDlg* gDeleteDlg = nullptr;

// What a name may hold when it is read off a row, as the rows' buffers took them.
constexpr size_t kDelNameMax = 255;
// For application rows this limit is applied to the description column, which is where deleteRow
// reads the name of the owning group.
constexpr size_t kDelGroupNameMax = 60;

// The limit counts bytes; a text no longer than max comes back whole.
std::string delCut(const std::string& text, size_t max) { return text.substr(0, std::min(text.size(), max)); }

// The argument array lives only until the end of the calling statement, so the text must be
// formatted here and the list must not be kept.
std::string delFormat(int textId, std::initializer_list<GuiMsgArg> args) {
  return GuiFormatMessageText(GuiLoadTextString(textId), 0, args.begin(), static_cast<int>(args.size()));
}

AdmServerNode* delSelectedNode() {
  return AdmSelectedServerNode();
}

// Rows of the list are asked for by the list control's selection, which is what the user sees.
long delNextSelected(long after) {
  // The search begins behind the given row, so -1 starts at the top. The answer is -1 when no
  // selected row follows or there is no list.
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr || list->listControl() == nullptr) return -1;
  return list->listControl()->GetNextItem(after, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

// The running total of AdmCountApplGroupDocs, which its item callback adds to.
long gDelDocTotal = 0;

// Adds the rows a segment still holds: 1000 inserted and 40 deleted add 960. The casts come first
// so that the difference is taken in signed numbers. A null record adds nothing.
int delOnSegmentItem(void*, void* record) {
  if (auto* segment = static_cast<QvrSegmentInfo*>(record))
    gDelDocTotal += static_cast<long>(segment->insRows) - static_cast<long>(segment->delRows);
  return 1;
}

}  // namespace

// The list names must be numbered in the order of the categories, because the text id is the first
// one plus the category. The two distribution categories have ids of their own, and an unknown
// category falls back to the first list name.
int AdmCategoryListText(int category) {
  if (category >= kAdmUsers && category <= kAdmPrinters) return adm_ids::kTextListNames.first + category;
  if (category == kAdmDistribDefs) return adm_ids::kTextDistribDefsList;
  if (category == kAdmDistribGroups) return adm_ids::kTextDistribGroupsList;
  return adm_ids::kTextListNames.first;
}

// ---- The delete dialog ----------------------------------------------------------------

CAdmDeleteDlg::CAdmDeleteDlg(wxWindow* parent)
    : Dialog(delids::kDialogDelete, parent), category_(AdmCurrentCategory()) {
  gDeleteDlg = this;
}

CAdmDeleteDlg::~CAdmDeleteDlg() {
  // The comparison matters because this dialog may be destroyed after a newer one has registered
  // itself; the newer pointer must then stay.
  if (gDeleteDlg == this) gDeleteDlg = nullptr;
}

CAdmDeleteDlg* CAdmDeleteDlg::Current() { return gDeleteDlg; }

// Builds the quoted list of names, so that rows A and B show as "A" "B", and counts the selected
// rows. RunDeletion later uses that count as its limit.
bool CAdmDeleteDlg::OnInitDialog() {
  GuiPositionDialog(this);
  CAdminListView* list = CAdminListView::Instance();
  std::string names;
  if (list != nullptr) {
    for (int row : list->selectedRows()) {
      if (!names.empty()) names += ' ';
      names += '"' + list->row(row).name + '"';
      ++count_;
    }
  }
  const std::string category = GuiLoadTextString(AdmCategoryListText(category_));
  SetTitle(wxString::FromUTF8(delFormat(delids::kTextTitle, {GuiArgText(category.c_str())})));
  setText(delids::kNames, names);
  if (wxWindow* shown = item(delids::kNames)) shown->SetFocus();
  return true;
}

void CAdmDeleteDlg::OnOK() { RunDeletion(); }

// Can run in the middle of RunDeletion, from inside the pump. There leave sets closed_, which the
// loop tests right after the pump returns. The list gets the focus only after leave has enabled
// the main window again.
void CAdmDeleteDlg::OnCancel() {
  AdmReport().stop = 1;
  leave();
  if (CAdminListView* list = CAdminListView::Instance()) {
    if (list->listControl() != nullptr) {
      list->listControl()->SetFocus();
      list->listControl()->Refresh();
    }
  }
}

// The main window takes input again and the dialog goes; the list view's
// pointer to it goes with it.
void CAdmDeleteDlg::leave() {
  // Both OnCancel and closeRun come here, and the closing must happen once, so a second call does
  // nothing.
  if (closed_) return;
  closed_ = true;
  if (gDeleteDlg == this) gDeleteDlg = nullptr;
  // Enabled before the dialog is hidden, so that the main window can take the activation; while it
  // is disabled the platform may bring another program's window to the front.
  if (CMainFrame* frame = CMainFrame::Instance()) frame->Enable(true);
  Hide();
  // For a top-level window wxWidgets only queues the deletion, so OnCancel and closeRun can finish
  // their work after this call.
  Destroy();
}

// Walks the selected rows from the top, asks about each one while confirmEach is set, deletes, and
// pumps events between rows. The flags confirmEach and deleteThis carry over from row to row, so
// an answer of Delete All holds for the rest of the run.
void CAdmDeleteDlg::RunDeletion() {
  // Disabled because the pump below delivers input during the run, and a second OK would start a
  // nested deletion.
  enable(kIdOk, false);
  show(delids::kProgress, true);
  Layout();
  AdmReport().stop = 0;
  long position = -1;
  int done = 0;
  for (;;) {
    const long row = delNextSelected(position);
    if (row < 0) break;
    CAdminListView* list = CAdminListView::Instance();
    currentName_ = delCut(list->row(static_cast<int>(row)).name, kDelNameMax);
    if (confirmEach != 0) {
      // The returned answer is not needed: ask leaves its result in confirmEach and deleteThis of
      // this dialog.
      CAdmDeleteConfirmDlg(this).ask();
      Refresh();
    }
    int deleted = 0;
    if (deleteThis != 0) {
      setText(delids::kProgress, delFormat(delids::kTextDeleting, {GuiArgText(currentName_.c_str())}));
      deleted = deleteRow(static_cast<int>(row));
      // Any non-zero answer takes the row away, also when the object turned out to be gone
      // already.
      if (deleted != 0) {
        list->DeleteRow(static_cast<int>(row));
        // The rows below have moved up by one, so the search must start one row earlier. With rows
        // 2 and 5 selected, deleting 2 moves 5 to 4; position becomes 1 and the next search finds
        // 4.
        position = row - 1;
      } else {
        position = row;
      }
    } else {
      position = row;
    }
    // Skipped rows count too: with three rows counted at the opening, one skip and two deletions
    // end the run.
    ++done;
    // Lets the dialog repaint and take a Cancel between two objects; a deletion that has begun is
    // finished first.
    Delete_YieldControlCallback();
    // Cancel, taken inside the pump, has closed the dialog already. The
    // report's stop flag alone is no Cancel: a report that could not be
    // written sets it too.
    if (closed_) return;
    // Three things end the run: a deletion that failed, the flag pair 0 and 0 that a cancelled
    // question leaves, and the count reached. If the second of three rows is refused, the third is
    // not tried.
    if ((deleteThis != 0 && deleted == 0) || (confirmEach == 0 && deleteThis == 0) || done >= count_) break;
  }
  closeRun(static_cast<int>(position));
}

// Ends a run that was not cancelled. The position is the last row searched from, and is -1 when
// row 0 was the last one deleted; the partial refresh is then passed over and the full one does
// the work.
void CAdmDeleteDlg::closeRun(int position) {
  leave();
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr) return;
  list->ShowRowCount();
  if (wxListCtrl* control = list->listControl()) {
    control->SetFocus();
    if (position >= 0 && position < control->GetItemCount()) control->RefreshItems(position, control->GetItemCount() - 1);
    control->Refresh();
  }
}

// Sends the row to the deletion of its category. A 0 keeps the row and makes RunDeletion stop;
// anything else lets the row go.
int CAdmDeleteDlg::deleteRow(int index) {
  const AdmListRow& r = CAdminListView::Instance()->row(index);
  const std::string name = delCut(r.name, kDelNameMax);
  switch (category_) {
    case kAdmUsers: return DeleteUser(name.c_str());
    case kAdmGroups: return DeleteGroup(name.c_str());
    case kAdmApplications: return DeleteApplication(name.c_str(), delCut(r.description, kDelGroupNameMax).c_str());
    case kAdmApplGroups: return DeleteApplGroup(name.c_str());
    case kAdmStorageSets: return DeleteStorageSet(name.c_str());
    case kAdmFolders: return DeleteFolder(name.c_str());
    case kAdmPrinters: return DeletePrinter(name.c_str());
    case kAdmDistribDefs: {
      // A definition goes only with its label documents; its font mappings
      // go too, but one that stays does not keep the definition.
      AdmDistribDocs docs(delSelectedNode());
      docs.sourceName = name;
      if (docs.DeleteLabelDocs(nullptr, name.c_str()) == 0) return 0;
      docs.DeleteFontMapDocs("", name.c_str());
      // The type letter tells the two kinds of stored document apart: F for a definition here, G
      // for a distribution group below.
      return DeleteDistribDoc(name.c_str(), 'F');
    }
    case kAdmDistribGroups: return DeleteDistribDoc(name.c_str(), 'G');
    default: return 0;
  }
}

namespace {

// A change report written while the object still exists, with the report in
// its change-report mode; 0 when it was written.
template <class Writer>
int writeReport(Writer write) {
  // The writers need this setting at 0, while 1 is put back for whatever report comes next,
  // whether or not the writing succeeded.
  AdmReport().carriageControl = 0;
  const int rc = write();
  AdmReport().carriageControl = 1;
  return rc;
}

// A report written for an object the server kept is not sent: it goes, so
// that refused deletions leave no files in the temporary folder.
void dropReport(int reported) {
  // Needed only where nothing is sent, since AdmSendChangeReport removes the file itself. With a
  // non-zero value there is no complete report to drop.
  if (reported == 0 && !AdmReport().path.empty()) std::remove(AdmReport().path.c_str());
}

// A refused deletion shows its result, and its report goes.
bool refused(const QvrResult& result, int reported) {
  // Severity 0 is success. This serves the deletions that fill a QvrResult (users, groups,
  // printers); the others test a return code with AdmCheckServerRc and call dropReport themselves.
  if (result.severity == 0) return false;
  GuiShowResult(&result);
  dropReport(reported);
  return true;
}

}  // namespace

// ---- The deletions ----------------------------------------------------------------------
//
// An object that is no longer in the client's lists is gone already for
// users, groups and printers (the caches follow the server), and stays for
// the other kinds, whose lists are the tree's own.

int CAdmDeleteDlg::DeleteUser(const char* name) {
  // The order is fixed: copy the id and name, write the report, forget the client's state, delete,
  // and send the report only after the server agreed. A report that could not be written does not
  // hold back the deletion; it is just not sent.
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->handle == nullptr) return 1;
  QvrUserEntry* entry = AdmUserByName(node->handle, name);
  if (entry == nullptr) return 1;
  // The report describes the user while it still exists.
  const int32_t uid = QvrCs_GetUserUid(entry);
  // Copied into a string because the message goes out after the deletion, when the entry must no
  // longer be read.
  const std::string userId = QvrCs_GetUserName(entry);
  AdmUserSheetMode() = kAdmReportDeletion;
  const int reported = writeReport([&] {
    return AdmChangeReport(node, entry, kAdmReportDeletion, nullptr, nullptr, 0, nullptr, 0, 0, 0);
  });
  // Comes before the deletion because it takes the entry, which has to be valid still.
  AdmForgetUserState(node, entry);
  QvrResult result{};
  QvrCs_DeleteUser(&result, node->handle, entry);
  if (refused(result, reported)) return 0;
  // Without an extra text and with group id -1, the message carries just the name and the id.
  if (reported == 0) AdmSendChangeReport(node, kAdmUserChange.remove, userId.c_str(), uid, nullptr, -1);
  return 1;
}

int CAdmDeleteDlg::DeleteGroup(const char* name) {
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->handle == nullptr) return 1;
  QvrGroupEntry* entry = AdmGroupByName(node->handle, name);
  if (entry == nullptr) return 1;
  // As for a user, id and name are taken now, since the System Log message is sent after the entry
  // has been deleted.
  const int32_t gid = QvrCs_GetGroupGid(entry);
  const std::string groupName = QvrCs_GetGroupName(entry);
  AdmGroupSheetMode() = kAdmReportDeletion;
  const int reported =
      writeReport([&] { return AdmGroupChangeReport(node, entry, kAdmReportDeletion, nullptr, nullptr, 0, 0, 0); });
  QvrResult result{};
  QvrCs_DeleteGroup(&result, node->handle, entry);
  if (refused(result, reported)) return 0;
  if (reported == 0) AdmSendChangeReport(node, kAdmGroupChange.remove, groupName.c_str(), gid, nullptr, -1);
  return 1;
}

// Finds the application by group name and name in the tree, because the same application name may
// occur in several groups. A group or application not in the tree answers 0, which keeps the row.
int CAdmDeleteDlg::DeleteApplication(const char* name, const char* groupName) {
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->session == nullptr) return 0;
  auto group = std::find_if(node->applGroups.begin(), node->applGroups.end(),
                            [&](const AdmApplGroupNode& g) { return g.name == groupName; });
  if (group == node->applGroups.end()) return 0;
  auto app = std::find_if(group->apps.begin(), group->apps.end(), [&](const AdmApplNode& a) { return a.name == name; });
  if (app == group->apps.end()) return 0;
  // Both ids are copied before the report is written, because its fetch may change the lists and
  // make the iterators invalid. The request and the message use just these copies.
  const auto agid = static_cast<int32_t>(group->agid);
  const auto aid = static_cast<int32_t>(app->aid);
  // No record is passed, so the report fetches the group by its name and frees it again.
  const int reported = writeReport([&] { return AdmApplChangeReport(node, name, groupName, nullptr, false); });
  const QvrReqRc rc = QvrReq_DeleteApplication(node->session, agid, aid);
  if (AdmCheckServerRc(rc, name, delids::kTextApplExists, delids::kTextApplMissing) != 0) {
    dropReport(reported);
    return 0;
  }
  // Passing the group's id makes the message carry name, application id and group id.
  if (reported == 0) AdmSendChangeReport(node, kAdmApplChange.remove, name, aid, nullptr, agid);
  // The report's fetch may have changed the tree's lists: find the node again.
  group = std::find_if(node->applGroups.begin(), node->applGroups.end(),
                       [&](const AdmApplGroupNode& g) { return g.name == groupName; });
  // The server has already deleted the application, so a group that has left the tree still counts
  // as success.
  if (group == node->applGroups.end()) return 1;
  app = std::find_if(group->apps.begin(), group->apps.end(), [&](const AdmApplNode& a) { return a.name == name; });
  if (app != group->apps.end()) group->apps.erase(app);
  // The count is kept apart from the list of applications, so it must be lowered as well.
  // CChooseApplGroupDlg compares it with the value texts to see whether another application fits.
  // The test keeps it from going below 0.
  if (group->appCount > 0) --group->appCount;
  return 1;
}

// Unlike the single application, the group is fetched first: the same record feeds the report, the
// reports of its applications and the delete request. It belongs to this method and must be freed
// on every way out.
int CAdmDeleteDlg::DeleteApplGroup(const char* name) {
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->session == nullptr) return 0;
  auto group = std::find_if(node->applGroups.begin(), node->applGroups.end(),
                            [&](const AdmApplGroupNode& g) { return g.name == name; });
  if (group == node->applGroups.end()) return 0;
  QvrAppGroupInfo* record = nullptr;
  QvrReqRc rc = AdmRequests().getApplGroup(node->session, static_cast<int32_t>(group->agid), "=0", &record);
  if (AdmCheckServerRc(rc, node->name.c_str(), delids::kTextGroupLookupExists, delids::kTextGroupLookupMissing) != 0 ||
      record == nullptr) {
    QvrReq_FreeAppGroupInfo(record);
    return 0;
  }
  const auto agid = static_cast<int32_t>(group->agid);
  // One file: the group, then each of its applications appended to it.
  const int reported = writeReport([&] {
    // The applications are written only after the group's part succeeded, and the first failure
    // ends the loop. A partly written report gives a non-zero result and is not sent.
    int rc = AdmApplGroupChangeReport(node, record);
    for (uint16_t i = 0; rc == 0 && record->apps != nullptr && i < record->appCount; ++i) {
      // The name is a fixed field that may be filled to its last byte without a terminator, so the
      // length is bounded by the field's size.
      const std::string app(record->apps[i].name, strnlen(record->apps[i].name, sizeof record->apps[i].name));
      rc = AdmApplChangeReport(node, app.c_str(), name, record, true);
    }
    return rc;
  });
  rc = QvrReq_DeleteApplGroup(node->session, record);
  // Freed only now, because the report and the delete request both read the record, and before the
  // check, so that the failing path needs no release of its own.
  QvrReq_FreeAppGroupInfo(record);
  if (AdmCheckServerRc(rc, name, delids::kTextApplGroupExists, delids::kTextApplGroupMissing) != 0) {
    dropReport(reported);
    return 0;
  }
  if (reported == 0) AdmSendChangeReport(node, kAdmApplGroupChange.remove, name, agid, nullptr, -1);
  // Searched again, because the earlier iterator may not have survived changes to the lists while
  // the report was written.
  group = std::find_if(node->applGroups.begin(), node->applGroups.end(),
                       [&](const AdmApplGroupNode& g) { return g.name == name; });
  if (group != node->applGroups.end()) node->applGroups.erase(group);
  return 1;
}

int CAdmDeleteDlg::DeleteStorageSet(const char* name) {
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->session == nullptr) return 0;
  auto set = std::find_if(node->storageSets.begin(), node->storageSets.end(),
                          [&](const AdmStorageSetNode& s) { return s.name == name; });
  if (set == node->storageSets.end()) return 0;
  // The record is filled from the tree's node and not fetched. A name or description longer than
  // its field is cut, and snprintf still terminates it.
  QvrStorageSetInfo record{};
  record.sid = set->sid;
  std::snprintf(record.name, sizeof record.name, "%s", set->name.c_str());
  std::snprintf(record.description, sizeof record.description, "%s", set->description.c_str());
  AdmStorageSetMode() = kAdmReportDeletion;
  const int reported =
      writeReport([&] { return AdmStorageSetChangeReport(name, nullptr, node, kAdmReportDeletion); });
  const QvrReqRc rc = QvrReq_DeleteStorageSet(node->session, &record);
  // Tested before the general check because for this request the code is reported as a storage set
  // in use, with a message of its own.
  if (rc == QVR_RC_SERVER_NOT_FOUND) {
    AdmShowError(delids::kTextSetInUse, {GuiArgText(name)});
    dropReport(reported);
    return 0;
  }
  if (AdmCheckServerRc(rc, name, delids::kTextSetExists, delids::kTextSetMissing) != 0) {
    dropReport(reported);
    return 0;
  }
  if (reported == 0)
    AdmSendChangeReport(node, kAdmStorageSetChange.remove, record.name, static_cast<int32_t>(record.sid), nullptr, -1);
  // This is still the iterator from the first search, so nothing between the two may add to or
  // remove from node->storageSets.
  node->storageSets.erase(set);
  return 1;
}

int CAdmDeleteDlg::DeleteFolder(const char* name) {
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->session == nullptr) return 0;
  auto folder = std::find_if(node->folders.begin(), node->folders.end(),
                             [&](const AdmFolderNode& f) { return f.name == name; });
  if (folder == node->folders.end()) return 0;
  // The id is kept because the report fetches the folder and the list may change meanwhile. The
  // request, the message and the second search below all use it instead of the iterator.
  const uint32_t fid = folder->fid;
  const int reported = writeReport([&] { return AdmFolderChangeReport(node, name, fid); });
  const QvrReqRc rc = QvrReq_DeleteFolder(node->session, static_cast<int32_t>(fid));
  if (AdmCheckServerRc(rc, name, delids::kTextFolderExists, delids::kTextFolderMissing) != 0) {
    dropReport(reported);
    return 0;
  }
  if (reported == 0) AdmSendChangeReport(node, kAdmFolderChange.remove, name, static_cast<int32_t>(fid), nullptr, -1);
  folder = std::find_if(node->folders.begin(), node->folders.end(), [&](const AdmFolderNode& f) { return f.fid == fid; });
  if (folder != node->folders.end()) node->folders.erase(folder);
  return 1;
}

int CAdmDeleteDlg::DeletePrinter(const char* name) {
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->handle == nullptr) return 1;
  // Printers have no lookup by name here, so the cache is walked to the first exact match; entries
  // without a name are passed over.
  QvrServerPrinter* printer = QvrCs_GetFirstServerPrinter(node->handle);
  while (printer != nullptr && (printer->name == nullptr || std::strcmp(printer->name, name) != 0))
    printer = QvrCs_GetNextServerPrinter(printer);
  if (printer == nullptr) return 1;
  QvrPrinterFields fields{};
  QvrCs_GetPrinterFields(printer, &fields);
  // Name and queue are copied as strings before the deletion, since the message sent afterwards
  // needs them. A missing name is replaced by the one from the row, a missing queue by an empty
  // text.
  const std::string printerName = fields.name != nullptr ? fields.name : name;
  const std::string queue = fields.queue != nullptr ? fields.queue : "";
  const auto pid = static_cast<int32_t>(QvrCs_GetServerPrinterId(printer));
  const int reported =
      writeReport([&] { return AdmPrinterChangeReport(node, printer, kAdmReportDeletion, &fields, 0, nullptr); });
  QvrResult result{};
  QvrCs_DeleteServerPrinter(&result, node->handle, printer);
  if (refused(result, reported)) return 0;
  // The queue goes along as the extra text, so this message carries name, queue and id.
  if (reported == 0) AdmSendChangeReport(node, kAdmPrinterChange.remove, printerName.c_str(), pid, queue.c_str(), -1);
  return 1;
}

// Serves both distribution kinds; the source name selects the document and the type its kind. The
// result is reduced to 1 or 0, as deleteRow expects.
int CAdmDeleteDlg::DeleteDistribDoc(const char* name, char type) {
  AdmDistribDocs docs(delSelectedNode());
  docs.sourceName = name;
  return docs.DeleteStoredDefinition(type) != 0 ? 1 : 0;
}

// ---- The question per object ----------------------------------------------------------

CAdmDeleteConfirmDlg::CAdmDeleteConfirmDlg(CAdmDeleteDlg* parent)
    : Dialog(delids::kDialogConfirm, parent), parent_(parent) {
  // These two buttons close the question with their own ids, which ask looks up in its table of
  // answers.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endDialog(delids::kSkip); }, delids::kSkip);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { endDialog(delids::kDeleteAll); }, delids::kDeleteAll);
}

// For an application group the number of documents is asked from the server each time the question
// opens, so that the user sees what would be lost. The count line is shown for that category
// alone.
bool CAdmDeleteConfirmDlg::OnInitDialog() {
  GuiPositionDialog(this);
  const std::string category = GuiLoadTextString(AdmCategoryListText(parent_->category()));
  SetTitle(wxString::FromUTF8(delFormat(delids::kTextConfirmTitle, {GuiArgText(category.c_str())})));
  if (parent_->category() == kAdmApplGroups) {
    char count[32];
    std::snprintf(count, sizeof count, "%ld", AdmCountApplGroupDocs(this, parent_->currentName().c_str()));
    setText(delids::kConfirmDocCount, delFormat(delids::kTextDocCount, {GuiArgText(count)}));
    show(delids::kConfirmDocCount, true);
  }
  CAdminListView* list = CAdminListView::Instance();
  // Delete All makes sense only with more than one row selected.
  enable(delids::kDeleteAll, list != nullptr && list->selectedRows().size() > 1);
  setText(delids::kConfirmName, delFormat(delids::kTextConfirmName, {GuiArgText(parent_->currentName().c_str())}));
  // Comes last because the size depends on the texts set above and on whether the count line is
  // shown.
  Fit();
  return true;
}

int CAdmDeleteConfirmDlg::ask() {
  // The flags each button leaves: {button, confirm-each, delete-this}. Any
  // other end of the question (Cancel, Esc, the window closed) stops the run.
  static constexpr int kAnswers[][3] = {{kIdOk, 1, 1}, {delids::kSkip, 1, 0}, {delids::kDeleteAll, 0, 1}};
  const int answer = doModal();
  // Both flags are cleared first, so an answer that is not in the table leaves 0 and 0, which
  // RunDeletion takes as the end of the run. Skip gives 1 and 0: this object stays and the next
  // one is asked about.
  parent_->confirmEach = 0;
  parent_->deleteThis = 0;
  for (const auto& row : kAnswers) {
    if (row[0] != answer) continue;
    parent_->confirmEach = row[1];
    parent_->deleteThis = row[2];
  }
  return answer;
}

long AdmCountApplGroupDocs(wxWindow*, const char* name) {
  // Reset before the early returns, so that the total of an earlier group cannot be carried into
  // this one.
  gDelDocTotal = 0;
  AdmServerNode* node = delSelectedNode();
  if (node == nullptr || node->session == nullptr || name == nullptr) return 0;
  auto group = std::find_if(node->applGroups.begin(), node->applGroups.end(),
                            [&](const AdmApplGroupNode& g) { return g.name == name; });
  if (group == node->applGroups.end()) return 0;
  char selection[48];
  // The segments are selected by the group's id; for group 5012 the text is "AGID = 5012". The
  // buffer has room for the longest long.
  std::snprintf(selection, sizeof selection, "AGID = %ld", static_cast<long>(group->agid));
  GuiBeginBusy(adm_ids::kTextListing);
  const QvrReqRc rc = QvrReq_ListSegments(node->session, selection, delOnSegmentItem);
  // The busy state ends before the result is checked, because the check may show a message.
  GuiEndBusy();
  // On an error the partial total is given up and 0 is answered, so 0 can mean an empty group as
  // well as a failed listing.
  if (AdmCheckServerRc(rc, name, delids::kTextSegmentsExist, delids::kTextSegmentsMissing) != 0) return 0;
  return gDelDocTotal;
}

// ---- The pump -------------------------------------------------------------------------------

extern "C" int Delete_YieldControlCallback(void) {
  // The dialog is looked up at each call and not remembered, because a Cancel taken in an earlier
  // pump has set the pointer to null.
  return AdmYieldToDialog(CAdmDeleteDlg::Current());
}
