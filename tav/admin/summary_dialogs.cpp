// The seven summary dialogs: one family that differs in its template, its
// default file, its header texts, its sections and what it fetches of each
// object before the sections are written.
//
// A run writes while it waits for the server: the request layer pumps the
// window messages through YieldControlCallback, so OK or Cancel can close
// the dialog in the middle of a section. Closing sets the report's stop
// flag and cancels the request; the run then leaves without touching the
// dialog, which is gone by then.
#include "tav/admin/summary_dialogs.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/busy_scope.h"
#include "tav/admin/change_report.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_sections.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace sumids = adm_summary_ids;

namespace summary_run {

// Both View and Run cut the path field to this length before storing it in the shared report
// state, so the two work on the same path.
constexpr size_t kPathMax = 255;
constexpr int kTextWriting = 63472;

// What one dialog of the family is made of.
struct Kind {
  // Handed to the base dialog's constructor, so it has to be known before any other member of the
  // dialog exists.
  int templateId;
  const char* defaultFile;
  // The ranges abut in steps of four: users take 63473 to 63476, with 63476 as the separator, and
  // groups start at 63477.
  int header;      // four texts from here; the fourth also separates objects
  // In the table each kind has either this or nameControl set and the other 0. The end of onRun
  // relies on that: without a completion text it hides nameControl.
  int completion;  // text shown in the progress control, or 0: the completion control is shown
  int nameControl;  // control that names the object being written, or 0
  // Row names are cut to this before writeObject looks the object up by name, so a value shorter
  // than a real name would make that object impossible to find.
  size_t nameMax;  // how much of a row's name is taken
};
// Indexed directly by category value, so the rows must stay in the order of the category
// constants, and a new category needs its row at the matching position.
constexpr std::array<Kind, kAdmSummaryCategories> kKinds = {{
    {1087, "USER.TXT", 63473, 63461, 0, 20},
    {1093, "GROUP.TXT", 63477, 63462, 0, 20},
    {1090, "APPL.TXT", 63481, 0, 1130, 60},
    {1089, "APPLGRP.TXT", 63485, 0, 1262, 60},
    {1092, "SET.TXT", 63489, 63463, 0, 122},
    {1088, "FOLDER.TXT", 63493, 0, 1732, 60},
    {120, "PRINTER.TXT", 63497, 63464, 0, 60},
}};

// The date as the C runtime's ctime writes it (the day padded with a
// space), without its newline.
std::string dateText() { return AdmReportDateText(); }

// The flag does not prove that the dialog is gone: close() sets it, but so does a request that
// came back as cancelled while the dialog stays open. onRun tells the two apart by the category's
// slot.
bool stopped() { return AdmReport().stop != 0; }

// The rows a run works through: the selected rows of the list, in list order.
struct Row {
  // Owned copies, so a run does not depend on the list while messages are being pumped. For an
  // application, the description holds the name of its application group.
  std::string name, description;
};

}  // namespace summary_run

// ---- The family -------------------------------------------------------------------------------

class CAdmSummaryDlg : public ostrell::ui::Dialog {
 public:
  // The constructor enters the dialog in its category's slot, which serves as the sign that it is
  // still alive. The commands are refused while running_ is set, because a run pumps messages and
  // a second Run could otherwise start inside the first.
  CAdmSummaryDlg(int category, wxWindow* parent)
      : Dialog(summary_run::kKinds[static_cast<size_t>(category)].templateId, parent),
        category_(category),
        kind_(summary_run::kKinds[static_cast<size_t>(category)]) {
    AdmSummaryDialog(category_) = this;
    commands().add(sumids::kBrowse, [this](int) { onBrowse(); }, [this](int) { return !running_; });
    commands().add(sumids::kView, [this](int) { onView(); }, [this](int) { return !running_; });
    commands().add(sumids::kRun, [this](int) { onRun(); }, [this](int) { return !running_; });
    // The help button has the toolkit's own id: the program's number is no window id.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) { AdmHelpContents(); }, wxID_HELP);
  }
  ~CAdmSummaryDlg() override {
    // close() has already emptied the slot, and the object may be deleted only later. By then a
    // new dialog of the same category may be registered, and its entry must not be wiped.
    if (AdmSummaryDialog(category_) == this) AdmSummaryDialog(category_) = nullptr;
  }

 protected:
  bool OnInitDialog() override {
    GuiPositionDialog(this);
    AdmReportFilePath(kind_.defaultFile);
    setText(sumids::kPath, AdmReport().path);
    // The previous dialog's close() left this shared flag at 1.
    AdmReport().stop = 0;
    forgetRows();
    show(sumids::kComplete, false);
    if (wxWindow* path = item(sumids::kPath)) path->SetFocus();
    return true;
  }
  // OK and Cancel do the same: neither starts a run, and both end one that is under way.
  void OnOK() override { close(); }
  void OnCancel() override { close(); }

  // What the dialog's writers keep between objects goes when it opens.
  virtual void forgetRows() {}
  // Writes one object: 0, or non-zero when a section failed (its message shown).
  virtual int writeObject(AdmServerNode* node, const summary_run::Row& row) = 0;
  // Whether the ticked sections ask the server.
  virtual bool asksServer() const = 0;
  // Whether the separator follows an object.
  virtual bool separated() const = 0;

  bool ticked(int id) const { return getCheck(id); }
  // A ticked section is written while the run goes on.
  bool writes(int id) const { return !summary_run::stopped() && ticked(id); }
  // False for an empty list; the first ticked box ends the search.
  bool anyTicked(std::initializer_list<int> ids) const {
    for (int id : ids)
      if (ticked(id)) return true;
    return false;
  }
  // With no section ticked the object is passed over; the display still
  // gets its turn.
  bool nothingTicked() {
    // One ticked section is enough to go on with the object. Otherwise the yield below may run
    // close(), so callers return 0 at once and leave the test of the stop flag to onRun.
    if (separated()) return false;
    YieldControlCallback();
    return true;
  }
  // A user's or group's application group and folder permissions, where
  // ticked, while no section before failed.
  int writeHolderPerms(int32_t id, int error) const;
  // Shared by the user and group dialogs, whose permission sections keep rows from one object to
  // the next. Dropping them on opening keeps a new dialog from reporting what an earlier one
  // collected.
  void forgetHolderRows() {
    AdmFreeApplGroupPermList();
    AdmFreeIdFolderRows();
  }
  // Touches controls, so it may be called only after the stop flag has been tested. Kinds without
  // a name control get the name set into the "writing" text of the progress control.
  void showWorkingOn(const std::string& name) {
    if (kind_.nameControl != 0) {
      setText(kind_.nameControl, name);
    } else {
      setText(sumids::kProgress, GuiFormatMessageText(GuiLoadTextString(summary_run::kTextWriting), 0,
                                                      std::array{GuiArgText(name.c_str())}.data(), 1));
    }
  }

 private:
  // May be called from inside a run, through the messages it pumps. It cancels the request, raises
  // the stop flag and empties the slot before Destroy(), so that when control returns to onRun,
  // the run sees both signs and leaves the dialog alone.
  void close() {
    // A second OK or Cancel can arrive before the destroyed window is really deleted.
    if (closed_) return;
    closed_ = true;
    AdmFreeIdFolderRows();
    // The frame is enabled before the dialog hides, so that the window system has an enabled frame
    // to activate instead of some other program's window.
    if (CMainFrame* frame = CMainFrame::Instance()) frame->Enable(true);
    // Set only while a run has its yield callback on the session, which is the only time a request
    // of this dialog can be waiting.
    if (AdmReport().yieldInstalled != 0) {
      AdmServerNode* node = AdmSelectedServerNode();
      if (node != nullptr && node->session != nullptr) QvrReq_Cancel(node->session);
    }
    AdmReport().stop = 1;
    // onRun compares this slot with its own address after the loop; an entry left here would send
    // it back into a destroyed dialog.
    if (AdmSummaryDialog(category_) == this) AdmSummaryDialog(category_) = nullptr;
    Hide();
    Destroy();
    if (CAdminListView* list = CAdminListView::Instance())
      if (list->listControl() != nullptr) list->listControl()->SetFocus();
  }

  // OK and Cancel are left out on purpose, since they are the way to stop a run. Help is looked up
  // separately because it carries the toolkit's id and not a dialog control number.
  void enableButtons(bool on) {
    for (int id : {sumids::kBrowse, sumids::kView, sumids::kRun}) enable(id, on);
    if (wxWindow* help = FindWindow(wxID_HELP)) help->Enable(on);
  }

  void onBrowse() { AdmBrowseReportFile(-1); }

  void onView() {
    std::string path = AdmCutText(getText(sumids::kPath), summary_run::kPathMax);
    AdmReport().path = path;
    // Opening the file here is only a test that it can be read; it is closed again before the
    // viewer runs.
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
      std::fclose(file);
      CTextFileViewDlg viewer;
      viewer.doModal();
      return;
    }
    AdmShowError(adm_ids::kTextReportWriteFailed, {GuiArgText(path.c_str())});
    if (wxWindow* field = item(sumids::kPath)) field->SetFocus();
  }

  // Opens the report, installs the yield callback, writes the selected rows one by one, then
  // undoes all of it. Any row may end with the dialog destroyed, so the code after the loop uses
  // only locals and the shared report state until the slot has been checked.
  void onRun() {
    AdmReportSetLineCount(0);
    AdmServerNode* node = AdmSelectedServerNode();
    AdmReport().path = AdmCutText(getText(sumids::kPath), summary_run::kPathMax);
    const bool append = getCheck(sumids::kAppend);
    // A failed open returns before the buttons, running_ or the yield callback have changed, so
    // nothing needs undoing.
    if (!AdmReportOpen(append)) {
      if (wxWindow* field = item(sumids::kPath)) field->SetFocus();
      return;
    }
    // An earlier run in this same dialog may have ended on a cancelled request and left the flag
    // set, which would stop this one at its first row.
    AdmReport().stop = 0;
    QvrSession* session = node != nullptr ? node->session : nullptr;
    // With no request to wait in, the callback would not be called, so the loop pumps the messages
    // itself before each row instead.
    const bool yield = asksServer() && session != nullptr;
    if (yield) {
      QvrReq_SetYield(session, YieldControlCallback);
      // Tells close() that there may be a request to cancel.
      AdmReport().yieldInstalled = 1;
    }
    // Set before the first message is pumped, so that the command conditions already refuse
    // another Run, View or Browse.
    running_ = true;
    enableButtons(false);
    show(sumids::kProgress, true);
    show(sumids::kComplete, false);
    if (kind_.nameControl != 0) show(kind_.nameControl, true);
    Fit();
    const std::string date = summary_run::dateText();
    // Appending goes straight to the first object, without a new heading.
    if (!append) {
      AdmReportHeading(kind_.header, date);
    }
    // The selection is copied before any object is written, because the list may change while
    // messages are handled. A name longer than nameMax is cut here.
    std::vector<summary_run::Row> rows;
    if (CAdminListView* list = CAdminListView::Instance())
      for (int index : list->selectedRows())
        rows.push_back({list->row(index).name.substr(0, kind_.nameMax), list->row(index).description});
    // For folders, for example, 63493 + 3 gives 63496, the last text before the printers' range
    // begins at 63497.
    const int separator = kind_.header + 3;
    // Copied to locals, since members can no longer be read once a row has closed the dialog.
    const int category = category_;
    const CAdmSummaryDlg* self = this;
    // Read once for the whole run: asking the check boxes after writeObject could reach a dialog
    // that has gone.
    const bool separate = separated();
    int error = 0;
    for (const summary_run::Row& row : rows) {
      if (!yield) YieldControlCallback();
      // Must stand between the yield and showWorkingOn, which writes to the dialog's controls.
      if (summary_run::stopped()) break;
      showWorkingOn(row.name);
      error = writeObject(node, row);
      // Tested before the error and the separator, so a stopped run adds nothing more to the
      // report after the object it was in.
      if (summary_run::stopped()) break;
      if (error != 0) break;
      if (separate) AdmReportText(separator, nullptr, 0, nullptr);
      // The section writers that return nothing can fail only through this shared error, so it is
      // checked after each object and ends the run.
      if (AdmReportError() != 0) {
        error = AdmReportError();
        break;
      }
    }
    // The run may have lost its dialog: from here on only the report and the
    // session, until the category's slot shows the dialog is still there.
    AdmReportClose();
    // The callback comes off the session whether or not the dialog survived, and clearing the mark
    // keeps a later close() from cancelling a request that is not this run's.
    if (yield) {
      QvrReq_SetYield(session, nullptr);
      AdmReport().yieldInstalled = 0;
    }
    // Only the addresses are compared; self is not followed. If they differ, the dialog was closed
    // during the run and no member may be used.
    if (AdmSummaryDialog(category) != self) return;
    running_ = false;
    enableButtons(true);
    // The disabled buttons lost the keys; Esc and Enter need them back.
    if (wxWindow* run = item(sumids::kRun)) run->SetFocus();
    if (summary_run::stopped()) {
      // A request the server ended as cancelled: the dialog stays usable.
    } else if (kind_.completion != 0) {
      setText(sumids::kProgress, GuiLoadTextString(kind_.completion));
    } else if (error == 0) {
      // Reached only by kinds with a name control: progress and name give way to the completion
      // control. After an error they stay visible, so the last object worked on can still be read.
      show(sumids::kProgress, false);
      show(kind_.nameControl, false);
      show(sumids::kComplete, true);
    }
    Fit();
  }

  int category_;
  summary_run::Kind kind_;
  // Guards against a run being started from within a run.
  bool running_ = false;
  // Makes close() take effect once.
  bool closed_ = false;
};

namespace summary_run {

// Check boxes of the sections.
constexpr int kUserDetails = 1727, kUserIdPerms = 2163, kUserGroups = 1710;
// Used by both the user and the group dialog, through writeHolderPerms.
constexpr int kIdApplGroupPerms = 1728, kIdFolderPerms = 1729;
constexpr int kGroupGeneral = 1767;
// Shared between templates: applications, application groups and folders have kGeneral, and
// application groups, folders and printers have kPermissions. Changing a number affects all of
// them.
constexpr int kGeneral = 1753, kPermissions = 1752, kFieldInfo = 1750, kFieldDetails = 1751;
constexpr int kApplViewInfo = 1760, kApplIndexer = 1463, kApplLoad = 1761, kApplViewFields = 1756,
              kApplLogicalViews = 1759, kApplPrint = 1442;
constexpr int kGroupLogging = 1755, kGroupStorage = 1758;
constexpr int kSetGeneral = 1763, kSetNodes = 1764;
constexpr int kFolderMap = 1754, kFolderGroupPerms = 1757;
constexpr int kPrinterGeneral = 1762;

// Walks the handle's user list and compares with exact case. A missing node or handle gives null,
// just like an unknown name.
QvrUserEntry* userNamed(AdmServerNode* node, const std::string& name) {
  for (QvrUserEntry* u = node != nullptr && node->handle != nullptr ? QvrCs_FirstUser(node->handle) : nullptr;
       u != nullptr; u = QvrCs_NextUser(u))
    if (name == QvrCs_GetUserName(u)) return u;
  return nullptr;
}

// The same walk for groups, also with exact case.
QvrGroupEntry* groupNamed(AdmServerNode* node, const std::string& name) {
  for (QvrGroupEntry* g = node != nullptr && node->handle != nullptr ? QvrCs_FirstGroup(node->handle) : nullptr;
       g != nullptr; g = QvrCs_NextGroup(g))
    if (name == QvrCs_GetGroupName(g)) return g;
  return nullptr;
}

// Unlike users and groups, application groups match in any case. The result points into the node's
// own list and holds only as long as that list is not changed.
const AdmApplGroupNode* applGroupNamed(AdmServerNode* node, const std::string& name) {
  if (node == nullptr) return nullptr;
  for (const AdmApplGroupNode& g : node->applGroups)
    if (QvrOs_StrICmp(g.name.c_str(), name.c_str()) == 0) return &g;
  return nullptr;
}

// The group's full definition, or none: with a cancelled request the stop
// flag, with another failure its message and an error.
QvrAppGroupInfo* fetchApplGroup(AdmServerNode* node, const std::string& name, int* error) {
  // An unknown name or a missing session gives null with *error untouched, so the caller passes
  // over the object and the run goes on. A returned group belongs to the caller, who frees it with
  // QvrReq_FreeAppGroupInfo.
  const AdmApplGroupNode* entry = applGroupNamed(node, name);
  if (entry == nullptr || node->session == nullptr) return nullptr;
  QvrAppGroupInfo* group = nullptr;
  QvrReqRc rc;
  {
    // The inner block ends the busy state before a failure message is shown.
    AdmBusyScope busy(64034);
    rc = QvrReq_GetApplGroup(node->session, static_cast<int32_t>(entry->agid), "=0", &group);
  }
  if (rc == QVR_RC_CANCELLED) {
    AdmReport().stop = 1;
  } else if (rc != QVR_RC_OK) {
    AdmCheckServerRc(rc, name.c_str(), 62162, 62161, node->session);
    *error = 1;
  }
  // A failed request may still have delivered something. Freeing it here means that callers get
  // either a usable group or null.
  if (rc != QVR_RC_OK && group != nullptr) {
    QvrReq_FreeAppGroupInfo(group);
    group = nullptr;
  }
  return group;
}

}  // namespace summary_run

// Passes an earlier error straight through: with error 1 neither section runs and 1 is returned.
// The id is a uid or a gid, depending on the calling dialog.
int CAdmSummaryDlg::writeHolderPerms(int32_t id, int error) const {
  if (error == 0 && writes(summary_run::kIdApplGroupPerms)) error = AdmReportIdApplGroupPerms(id);
  if (error == 0 && writes(summary_run::kIdFolderPerms)) error = AdmReportIdFolderPerms(id);
  return error;
}

// User data comes from the handle's list, so a user's basic line needs no request; only some of
// the sections do.
class CUserSummaryDlg : public CAdmSummaryDlg {
 public:
  explicit CUserSummaryDlg(wxWindow* parent) : CAdmSummaryDlg(kAdmUsers, parent) {}

 protected:
  void forgetRows() override { forgetHolderRows(); }
  bool asksServer() const override {
    // The details box is missing here because AdmReportUserDetails works from the fields already
    // at hand.
    return ticked(summary_run::kUserIdPerms) || ticked(summary_run::kUserGroups) || ticked(summary_run::kIdApplGroupPerms) || ticked(summary_run::kIdFolderPerms);
  }
  bool separated() const override {
    // The id permissions box is missing here: with it alone ticked, the users follow each other
    // without a separator. Ticking details as well brings the separator back.
    return ticked(summary_run::kUserDetails) || ticked(summary_run::kUserGroups) || ticked(summary_run::kIdApplGroupPerms) || ticked(summary_run::kIdFolderPerms);
  }
  int writeObject(AdmServerNode* node, const summary_run::Row& row) override {
    QvrUserEntry* user = summary_run::userNamed(node, row.name);
    // A user no longer in the list is passed over without an error, so the remaining rows are
    // still written.
    if (user == nullptr) return 0;
    QvrUserFields* fields = QvrCs_GetUserFields(user);
    const long uid = QvrCs_GetUserUid(user);
    // A user without fields is reported with authority 0.
    const std::string authority = AdmChangeReportAuthorityText(fields != nullptr ? fields->authority : 0);
    // Written for each user found, whatever is ticked, so a run without any section gives a plain
    // list of names, ids and authorities.
    AdmReportValues3(63514, AdmTextField(row.name.c_str(), 20), {&uid, 5, kAdmFieldLong, 0},
                     AdmTextField(authority.c_str()), 0);
    int error = 0;
    if (writes(summary_run::kUserDetails)) AdmReportUserDetails(fields, nullptr);
    if (writes(summary_run::kUserIdPerms)) error = AdmReportUserIdPerms(node, user, 0, nullptr);
    if (error == 0 && writes(summary_run::kUserGroups)) error = AdmReportUserGroups(user, 0, nullptr);
    return writeHolderPerms(static_cast<int32_t>(uid), error);
  }
};

// Works like the user dialog, but here the sections that ask the server are also the ones that
// bring the separator.
class CGroupSummaryDlg : public CAdmSummaryDlg {
 public:
  explicit CGroupSummaryDlg(wxWindow* parent) : CAdmSummaryDlg(kAdmGroups, parent) {}

 protected:
  void forgetRows() override { forgetHolderRows(); }
  bool asksServer() const override { return separated(); }
  bool separated() const override {
    return ticked(summary_run::kGroupGeneral) || ticked(summary_run::kIdApplGroupPerms) || ticked(summary_run::kIdFolderPerms);
  }
  int writeObject(AdmServerNode* node, const summary_run::Row& row) override {
    QvrGroupEntry* group = summary_run::groupNamed(node, row.name);
    if (group == nullptr) return 0;
    const long gid = QvrCs_GetGroupGid(group);
    // As for users, this line does not depend on a ticked section.
    AdmReportValues2(63692, AdmTextField(row.name.c_str(), 20), {&gid, 1, kAdmFieldLong, 0}, 0);
    int error = 0;
    if (writes(summary_run::kGroupGeneral)) error = AdmReportGroupGeneral(group, nullptr, 0, nullptr);
    return writeHolderPerms(static_cast<int32_t>(gid), error);
  }
};

// An application has no request of its own: its whole application group is fetched and the
// application is then picked out of it.
class CApplSummaryDlg : public CAdmSummaryDlg {
 public:
  explicit CApplSummaryDlg(wxWindow* parent) : CAdmSummaryDlg(kAdmApplications, parent) {}

 protected:
  bool asksServer() const override { return separated(); }
  bool separated() const override {
    return anyTicked({summary_run::kGeneral, summary_run::kApplViewInfo, summary_run::kApplIndexer, summary_run::kApplLoad, summary_run::kApplViewFields, summary_run::kApplLogicalViews, summary_run::kApplPrint});
  }
  int writeObject(AdmServerNode* node, const summary_run::Row& row) override {
    if (nothingTicked()) return 0;
    // The list shows the application's group in the description column, and that is the name to
    // fetch.
    const std::string groupName = row.description.substr(0, 60);
    int error = 0;
    QvrAppGroupInfo* group = summary_run::fetchApplGroup(node, groupName, &error);
    // The error is 0 for a cancelled request or an unknown group and 1 after a failure whose
    // message has been shown.
    if (group == nullptr) return error;
    const QvrAppInfo* app = nullptr;
    // The name is a fixed array that may be full and have no terminator, hence strnlen with the
    // array's size.
    for (uint16_t i = 0; group->apps != nullptr && i < group->appCount; ++i)
      if (row.name == std::string(group->apps[i].name, strnlen(group->apps[i].name, sizeof group->apps[i].name)))
        app = &group->apps[i];
    if (app != nullptr) {
      AdmReportText(63615, row.name.c_str(), 0, nullptr);
      if (writes(summary_run::kGeneral)) AdmReportApplGeneral(app, groupName.c_str(), nullptr);
      if (writes(summary_run::kApplViewInfo)) AdmReportApplViewInfo(app, nullptr);
      if (writes(summary_run::kApplIndexer)) AdmReportApplIndexerInfo(app, nullptr);
      if (writes(summary_run::kApplLoad)) AdmReportApplLoadInfo(app, group, nullptr);
      if (writes(summary_run::kApplViewFields)) AdmReportApplViewFields(app, nullptr);
      // Of these sections only this one returns an error, so print options are the only ones that
      // depend on it.
      if (writes(summary_run::kApplLogicalViews)) error = AdmReportApplLogicalViews(app, group, node);
      if (error == 0 && writes(summary_run::kApplPrint)) AdmReportApplPrintOptions(app, nullptr);
    }
    // app points into the group, so the group can go only after the last section has used it.
    QvrReq_FreeAppGroupInfo(group);
    return error;
  }
};

class CApplGrpSummaryDlg : public CAdmSummaryDlg {
 public:
  explicit CApplGrpSummaryDlg(wxWindow* parent) : CAdmSummaryDlg(kAdmApplGroups, parent) {}

 protected:
  bool asksServer() const override { return separated(); }
  bool separated() const override {
    return anyTicked({summary_run::kGeneral, summary_run::kGroupLogging, summary_run::kGroupStorage, summary_run::kPermissions, summary_run::kFieldInfo, summary_run::kFieldDetails});
  }
  int writeObject(AdmServerNode* node, const summary_run::Row& row) override {
    if (nothingTicked()) return 0;
    int error = 0;
    QvrAppGroupInfo* group = summary_run::fetchApplGroup(node, row.name, &error);
    if (group == nullptr) return error;
    // Both boxes are read before the first section is written, as a later section may pump
    // messages and lose the dialog.
    const bool details = ticked(summary_run::kFieldDetails), fields = ticked(summary_run::kFieldInfo);
    AdmReportText(63579, row.name.c_str(), 0, nullptr);
    if (writes(summary_run::kGeneral)) AdmReportApplGroupGeneral(group, nullptr, nullptr);
    if (writes(summary_run::kGroupLogging)) AdmReportApplGroupLogging(group);
    if (writes(summary_run::kGroupStorage)) AdmReportApplGroupStorage(group, nullptr);
    if (writes(summary_run::kPermissions)) error = AdmReportApplGroupPermissions(group, node);
    if (error == 0 && !summary_run::stopped()) {
      // Field info takes precedence. With both boxes ticked only the full fields are written; the
      // short list appears when details is ticked alone.
      if (fields)
        AdmReportApplGroupFields(group, nullptr);
      else if (details)
        AdmReportApplGroupFieldList(group);
    }
    QvrReq_FreeAppGroupInfo(group);
    return error;
  }
};

// Writes from the storage sets already held in the server tree, without any request.
class CStorageSetSummaryDlg : public CAdmSummaryDlg {
 public:
  explicit CStorageSetSummaryDlg(wxWindow* parent) : CAdmSummaryDlg(kAdmStorageSets, parent) {}

 protected:
  void forgetRows() override { AdmFreeStorageNodeList(); }
  // No yield callback is installed, so the dialog stays responsive through the yield in onRun's
  // loop and the one after each set's heading.
  bool asksServer() const override { return false; }
  bool separated() const override {
    return ticked(summary_run::kSetGeneral) || ticked(summary_run::kSetNodes);
  }
  int writeObject(AdmServerNode* node, const summary_run::Row& row) override {
    if (node == nullptr) return 0;
    for (const AdmStorageSetNode& entry : node->storageSets) {
      if (entry.name != row.name) continue;
      // The writers take the wire form of a set, which is built here from the cached entry. Fields
      // not set below stay zero.
      QvrStorageSetInfo set{};
      set.sid = entry.sid;
      std::snprintf(set.name, sizeof set.name, "%s", entry.name.c_str());
      std::snprintf(set.description, sizeof set.description, "%s", entry.description.c_str());
      set.loadType = entry.loadType;
      // set.nodes points into this local copy, so the vector must live until both writers have
      // returned.
      std::vector<QvrStorageNodeInfo> nodes = entry.nodes;
      set.nodeCount = static_cast<uint16_t>(nodes.size());
      set.nodes = nodes.data();
      AdmReportText(63670, row.name.c_str(), 0, nullptr);
      // All that the writers need has been copied by now, so entry is not used again after
      // messages have been handled.
      YieldControlCallback();
      if (writes(summary_run::kSetGeneral)) AdmReportStorageSetGeneral(&set, nullptr);
      if (writes(summary_run::kSetNodes)) AdmReportStorageNodes(&set, nullptr);
      // Dropped after each set, so the next set does not meet the nodes of this one.
      AdmFreeStorageNodeList();
      break;
    }
    return 0;
  }
};

// Fetches each folder's definition. Group permissions, when ticked, replace the plain permission
// section and come last.
class CFolderSummaryDlg : public CAdmSummaryDlg {
 public:
  explicit CFolderSummaryDlg(wxWindow* parent) : CAdmSummaryDlg(kAdmFolders, parent) {}

 protected:
  void forgetRows() override { AdmFreeFolderHolders(); }
  bool asksServer() const override { return separated(); }
  bool separated() const override {
    return anyTicked({summary_run::kGeneral, summary_run::kPermissions, summary_run::kFieldInfo, summary_run::kFieldDetails, summary_run::kFolderMap, summary_run::kFolderGroupPerms});
  }
  int writeObject(AdmServerNode* node, const summary_run::Row& row) override {
    if (nothingTicked()) return 0;
    if (node == nullptr || node->session == nullptr) return 0;
    const AdmFolderNode* entry = nullptr;
    for (const AdmFolderNode& f : node->folders)
      if (QvrOs_StrICmp(f.name.c_str(), row.name.c_str()) == 0) entry = &f;
    if (entry == nullptr) return 0;
    QvrFolderInfo* folder = nullptr;
    QvrReqRc rc;
    {
      AdmBusyScope busy(64035);
      rc = QvrReq_GetFolderDefinition(node->session, entry->fid, "=0", &folder);
    }
    // A cancelled request stops the run through the flag, while a success without a folder just
    // passes over this row. Neither shows a message.
    if (rc == QVR_RC_CANCELLED || (rc == QVR_RC_OK && folder == nullptr)) {
      if (rc == QVR_RC_CANCELLED) AdmReport().stop = 1;
      QvrReq_FreeFolderInfo(folder);
      return 0;
    }
    if (rc != QVR_RC_OK) {
      QvrReq_FreeFolderInfo(folder);
      // Shows the failure; the 1 returned next ends the run, so the remaining folders are not
      // tried.
      AdmCheckServerRc(rc, row.name.c_str(), 62164, 62163, node->session);
      return 1;
    }
    // Read ahead of the sections, while the dialog is certain to exist.
    const bool withGroups = ticked(summary_run::kFolderGroupPerms);
    const bool details = ticked(summary_run::kFieldDetails), fields = ticked(summary_run::kFieldInfo);
    int error = 0;
    AdmReportText(63542, row.name.c_str(), 0, nullptr);
    if (writes(summary_run::kGeneral)) AdmReportFolderGeneral(folder, withGroups ? 1 : 0, nullptr, nullptr, nullptr);
    // With both permission boxes ticked this is skipped, and AdmReportFolderApplGroupPerms writes
    // the permissions at the end instead.
    if (!summary_run::stopped() && !withGroups && ticked(summary_run::kPermissions)) error = AdmReportFolderPermissions(folder, 0, node);
    if (error == 0 && !summary_run::stopped()) {
      // Here details adds to field info through the second argument, 1 or 0; ticked alone it gives
      // the short field list.
      if (fields)
        error = AdmReportFolderFieldInfo(folder, details ? 1 : 0, node);
      else if (details)
        AdmReportFolderFieldList(folder);
    }
    if (error == 0 && writes(summary_run::kFolderMap)) AdmReportFolderFieldMap(folder);
    if (error == 0 && withGroups && !summary_run::stopped()) error = AdmReportFolderApplGroupPerms(folder);
    QvrReq_FreeFolderInfo(folder);
    // The holders gathered for one folder must not carry over to the next.
    AdmFreeFolderHolders();
    return error;
  }
};

// Printers are read from the handle's list; only their permissions need the server.
class CPrinterSummaryDlg : public CAdmSummaryDlg {
 public:
  explicit CPrinterSummaryDlg(wxWindow* parent) : CAdmSummaryDlg(kAdmPrinters, parent) {}

 protected:
  bool asksServer() const override { return ticked(summary_run::kPermissions); }
  // With only permissions ticked, no separator is written between printers.
  bool separated() const override { return ticked(summary_run::kPrinterGeneral); }
  int writeObject(AdmServerNode* node, const summary_run::Row& row) override {
    QvrHandle* handle = node != nullptr ? node->handle : nullptr;
    for (QvrServerPrinter* p = handle != nullptr ? QvrCs_GetFirstServerPrinter(handle) : nullptr; p != nullptr;
         p = QvrCs_GetNextServerPrinter(p)) {
      QvrPrinterFields fields{};
      QvrCs_GetPrinterFields(p, &fields);
      // A printer without a name cannot match a row, and comparing a string with a null pointer
      // would be undefined.
      if (fields.name == nullptr || row.name != fields.name) continue;
      AdmReportText(63665, row.name.c_str(), 0, nullptr);
      if (writes(summary_run::kPrinterGeneral)) AdmReportPrinterGeneral(p, nullptr);
      // The last section for a printer, so its error goes straight back to onRun.
      if (writes(summary_run::kPermissions)) return AdmReportPrinterPerms(node, p, 0, nullptr);
      return 0;
    }
    return 0;
  }
};

// A range test, so the constants from kAdmUsers to kAdmPrinters must stay contiguous and hold only
// categories with a row in kKinds.
bool AdmHasSummaryDialog(int category) { return category >= kAdmUsers && category <= kAdmPrinters; }

bool AdmStartSummaryDialog(int category) {
  // One dialog per category at a time: a second start is refused while the slot is taken.
  if (!AdmHasSummaryDialog(category) || AdmSummaryDialog(category) != nullptr) return false;
  CMainFrame* frame = CMainFrame::Instance();
  // Disabling the frame makes this modeless dialog behave like a modal one. close() enables it
  // again, as does the failure path below.
  if (frame != nullptr) frame->Enable(false);
  CAdmSummaryDlg* dialog = nullptr;
  switch (category) {
    case kAdmUsers: dialog = new CUserSummaryDlg(frame); break;
    case kAdmGroups: dialog = new CGroupSummaryDlg(frame); break;
    case kAdmApplications: dialog = new CApplSummaryDlg(frame); break;
    case kAdmApplGroups: dialog = new CApplGrpSummaryDlg(frame); break;
    case kAdmStorageSets: dialog = new CStorageSetSummaryDlg(frame); break;
    case kAdmFolders: dialog = new CFolderSummaryDlg(frame); break;
    // Can only be the printers, as the range test has ruled out everything else.
    default: dialog = new CPrinterSummaryDlg(frame); break;
  }
  if (!dialog->create()) {
    // close() is not run on this path, so the frame is enabled here; the destructor empties the
    // slot.
    dialog->Destroy();
    if (frame != nullptr) frame->Enable(true);
    return false;
  }
  // Returns at once while the dialog lives on; nobody here owns it, and close() destroys it.
  dialog->Show();
  // Started from a context menu, the dialog would come up below the frame
  // that the menu's end brings forward.
  dialog->CallAfter([dialog] {
    dialog->Raise();
    if (wxWindow* path = dialog->item(sumids::kPath)) path->SetFocus();
  });
  return true;
}
