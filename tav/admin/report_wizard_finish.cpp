// The report wizard's finish page: the preview of the report, and Finish,
// which creates the application group, its application and the folder on
// the wizard's server, enters them in the tree, and sends the report to the
// server's System Log. The name checks of the names page live here too, as
// Finish asks the same questions again just before it creates anything.
#include <wx/button.h>

#include <cstdio>
#include <cstring>

#include "tav/admin/busy_scope.h"
#include "tav/admin/change_report.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_wizard_finish.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"

using namespace adm_ids;

namespace wizard_finish {

// Checks that the names are free, previews the report, and on Finish sends four requests in a
// fixed order: group, application, folder, then the link between folder and group. The order
// matters because later requests use the ids that earlier ones leave in the records. Those ids are
// copied into the shared wizard state and the server node's lists, and the closing report is
// rebuilt from that state. Returning false keeps the state for another try, while reaching the end
// of Finish releases it.
constexpr int kTextGroupNameUsed = 62195, kTextFolderNameUsed = 62193;
constexpr int kTextGroupsExist = 62094, kTextGroupsNone = 62093;
constexpr int kTextFoldersExist = 62098, kTextFoldersNone = 62097;
constexpr int kTextWizardReportFailed = 62058;
constexpr uint16_t kNewGroupIdPerms = 15;
constexpr int kApplChangeIndex = 41;
constexpr uint32_t kUtf8 = 1208;

template <size_t N>
std::string fixed(const char (&text)[N]) {
  // The bounded length lets a text that fills its array without a terminator be read without
  // running past the end.
  return std::string(text, strnlen(text, N));
}

// The indexer parameters as the server takes them: without carriage
// returns, as the application sheet sends them too.
std::string withoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// What the name checks' item callbacks saw since the last request.
bool gObjectFound = false;

// The tree's current category for the length of a scope: the result texts
// of AdmCheckServerRc depend on it.
class CategoryScope {
 public:
  explicit CategoryScope(int category) : saved_(AdmCurrentCategory()) { AdmCurrentCategory() = category; }
  // Also runs on the early returns inside Finish, so the category on show before the requests is
  // back by the time the list view is updated.
  ~CategoryScope() { AdmCurrentCategory() = saved_; }
  void set(int category) { AdmCurrentCategory() = category; }
  CategoryScope(const CategoryScope&) = delete;
  CategoryScope& operator=(const CategoryScope&) = delete;

 private:
  int saved_;
};

AdmServerNode* wizardNode() {
  // The server stored when the wizard started wins over the tree's selection, which serves only
  // when no server was stored.
  if (AdmServerNode* node = AdmWizardState().server) return node;
  return AdmSelectedServerNode();
}

// 1 used (message shown), 0 free, -1 the list could not be loaded.
int nameUsed(AdmServerNode* node, const char* name, bool group) {
  if (node == nullptr || name == nullptr) return 0;
  CAdminTreeView* tree = CAdminTreeView::Instance();
  const int usedText = group ? kTextGroupNameUsed : kTextFolderNameUsed;
  bool used = false;
  // The local server is checked against the names held in the tree, any other server by a list
  // request that asks for this one name.
  if (tree != nullptr && tree->IsLocalServer(node->name.c_str())) {
    const bool empty = group ? node->applGroups.empty() : node->folders.empty();
    // An empty list is taken as not loaded yet. A server that really has no such objects is
    // therefore loaded again at each check, and only a load result of 0 counts as failure.
    if (empty && tree->LoadCategory(group ? kAdmApplGroups : kAdmFolders) == 0) return -1;
    if (group) {
      for (const AdmApplGroupNode& g : node->applGroups) used = used || g.name == name;
    } else {
      for (const AdmFolderNode& f : node->folders) used = used || f.name == name;
    }
  } else {
    QvrSession* s = node->session;
    if (s == nullptr) return 0;
    const char* inList = s->logonInfo != nullptr ? s->logonInfo->inList : nullptr;
    const std::string where = AdmWizardNameWhere(name);
    // The callbacks answer through this flag alone, so it must be cleared before each request. A
    // hit left from the group check would otherwise make a free folder name look used.
    gObjectFound = false;
    const QvrReqRc rc = group ? AdmRequests().listApplGroups(s, 0, inList, where.c_str(), 0, AdmOnApplGroupFound)
                              : AdmRequests().listFolders(s, inList, nullptr, where.c_str(), AdmOnFolderFound);
    if (rc != QVR_RC_OK) {
      AdmCheckServerRc(rc, name, group ? kTextGroupsExist : kTextFoldersExist,
                       group ? kTextGroupsNone : kTextFoldersNone, s);
      return 0;
    }
    used = gObjectFound;
  }
  // Only a name that was found gets this message; the paths for a failed load or request have
  // returned above.
  if (used) AdmShowError(usedText, {GuiArgText(name)});
  return used ? 1 : 0;
}

}  // namespace wizard_finish

// ---- Name checks -----------------------------------------------------------------------------

std::string AdmWizardNameWhere(const char* name) {
  std::string quoted;
  for (const char* p = name != nullptr ? name : ""; *p != '\0'; ++p) {
    // An apostrophe is pushed twice, so the name O'Neil gives the text IN ( 'O''Neil' ) and the
    // quoted literal does not end early. A null name gives an empty literal.
    quoted.push_back(*p);
    if (*p == '\'') quoted.push_back('\'');
  }
  const int size = std::snprintf(nullptr, 0, "%s%s'%s'%s", " IN ", " ( ", quoted.c_str(), " ) ");
  // The measured size leaves out the terminator that snprintf writes, so the buffer has one byte
  // more, and that byte is dropped again before the text is returned.
  std::string where(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
  std::snprintf(where.data(), where.size(), "%s%s'%s'%s", " IN ", " ( ", quoted.c_str(), " ) ");
  where.pop_back();
  return where;
}

// The record is not looked at: the request's WHERE text names a single object, so the arrival of
// any record already means that the name is taken.
int AdmOnApplGroupFound(void*, void*) {
  wizard_finish::gObjectFound = true;
  return 1;
}
int AdmOnFolderFound(void*, void*) {
  wizard_finish::gObjectFound = true;
  return 1;
}

int AdmWizardGroupNameUsed(const char* name) { return wizard_finish::nameUsed(wizard_finish::wizardNode(), name, true); }
int AdmWizardFolderNameUsed(const char* name) { return wizard_finish::nameUsed(wizard_finish::wizardNode(), name, false); }

bool CFinishPage::CheckNamesFree(AdmServerNode* node, const char* groupName, const char* folderName) {
  // Compares with 0 rather than 1, so a list that could not be loaded (-1) stops Finish just as a
  // used name does. The folder name is checked only once the group name has passed.
  if (wizard_finish::nameUsed(node, groupName, true) != 0) return false;
  return wizard_finish::nameUsed(node, folderName, false) == 0;
}

// ---- State -------------------------------------------------------------------------------------

void AdmWizardFreeState() {
  // Empties the keyword values but keeps their slots, so the indexer's parameter table retains its
  // shape.
  for (std::string& value : AdmParms().values) value.clear();
  ReportWizardState& state = AdmWizardState();
  state.options.clear();
  state.indexer.reset();
  // The record's pointers lead into the two texts just released, so they have to be reset along
  // with them.
  state.app.options = nullptr;
  state.app.indexer = nullptr;
}

void AdmWizardShowReport() {
  const std::string path = AdmReport().path;
  // Opened only to find out whether the file can be read, and closed again before the viewer
  // starts.
  std::FILE* probe = std::fopen(path.c_str(), "r");
  if (probe == nullptr) {
    AdmShowError(wizard_finish::kTextWizardReportFailed, {GuiArgText(path.c_str())});
    return;
  }
  std::fclose(probe);
  CTextFileViewDlg viewer;
  viewer.doModal();
}

// ---- The page ------------------------------------------------------------------------------------

CFinishPage::CFinishPage() : ostrell::ui::PropertyPage(kWizardFinishTemplate, "") {}

bool CFinishPage::OnInitPage() {
  Bind(wxEVT_BUTTON, &CFinishPage::onShowReport, this, kWizardShowReport);
  return true;
}

bool CFinishPage::OnSetActive() {
  // Finish takes the place of Next here. The buttons belong to the sheet and not to the page, so
  // OnWizardBack has to put Next back for the page before.
  if (sheet() != nullptr) sheet()->setWizardButtons(ostrell::ui::PropertySheet::kBack | ostrell::ui::PropertySheet::kFinish);
  return true;
}

int CFinishPage::OnWizardBack() {
  if (sheet() != nullptr) sheet()->setWizardButtons(ostrell::ui::PropertySheet::kBack | ostrell::ui::PropertySheet::kNext);
  return kDefaultPage;
}

void CFinishPage::onShowReport(wxCommandEvent&) { WriteReport(true); }

bool CFinishPage::WriteReport(bool preview) {
  ReportWizardState& state = AdmWizardState();
  // The derived fields and the load information must outlive the records, which only point into
  // them; all three therefore stay local until the file is written.
  AdmWizardDerived derived = AdmWizardDerive(AdmFieldDefinitions());
  const std::string loadInfo = AdmWizardLoadInfo(derived, true);
  const AdmWizardRecords records = AdmWizardBindRecords(state, derived, loadInfo);
  // Called for its effect on the report state: it sets the path that the report is written to and
  // that AdmWizardShowReport reads.
  AdmReportFilePath(kAdmWizardReportName);
  const std::string applName = wizard_finish::fixed(state.app.name);
  const bool written = WriteReportFile(records, derived, applName.c_str(), preview ? "wt" : "wb");
  if (preview && written) AdmWizardShowReport();
  return written;
}

// Returns false, and so leaves the collected state alone, when there is no session or tree, a name
// is not free or a list cannot be loaded. A refused request instead skips the remaining steps and
// falls through to the release at the end.
bool CFinishPage::OnWizardFinish() {
  ReportWizardState& state = AdmWizardState();
  AdmServerNode* node = wizard_finish::wizardNode();
  CAdminTreeView* tree = CAdminTreeView::Instance();
  if (node == nullptr || node->session == nullptr || tree == nullptr) return false;
  QvrSession* session = node->session;
  const std::string applName = wizard_finish::fixed(state.app.name);
  const std::string groupName = wizard_finish::fixed(state.group.name);
  const std::string folderName = wizard_finish::fixed(state.folder.name);

  if (!CheckNamesFree(node, groupName.c_str(), folderName.c_str())) return false;

  AdmWizardDerived derived = AdmWizardDerive(AdmFieldDefinitions());
  std::string loadInfo;
  // The load information is still empty here, so the application record starts with a null
  // preprocessor pointer; the real text is attached once the group exists.
  AdmWizardRecords records = AdmWizardBindRecords(state, derived, loadInfo);
  bool ok = true;
  {
    wizard_finish::CategoryScope category(kAdmApplGroups);
    // The list must be loaded before the new group is added. One entry in an unloaded list would
    // make it look loaded, and the server's other groups would stay out of the tree and the name
    // check.
    if (node->applGroups.empty() && tree->LoadCategory(kAdmApplGroups) == 0) return false;

    QvrReqRc rc;
    {
      AdmBusyScope busy(kTextAddingApplGroup);
      rc = QvrReq_AddApplGroup(session, &records.group, static_cast<int32_t>(records.group.sid));
    }
    ok = AdmCheckServerRc(rc, groupName.c_str(), 62124, 62123, session) == 0;
    size_t groupEntry = 0;
    if (ok) {
      records.group.perm.idPerms = wizard_finish::kNewGroupIdPerms;
      // Copied back because WriteReport binds new records from the state; the id, permissions and
      // id name would otherwise be absent from the final report.
      state.group.agid = records.group.agid;
      state.group.perm.idPerms = wizard_finish::kNewGroupIdPerms;
      std::memcpy(state.group.agidName, records.group.agidName, sizeof state.group.agidName);
      AdmApplGroupNode entry;
      entry.name = groupName;
      entry.description = wizard_finish::fixed(records.group.description);
      entry.agid = records.group.agid;
      entry.settingByte = records.group.annType;
      entry.settingWord = records.group.type;
      entry.settingLong = records.group.sid;
      entry.objSize = records.group.objSize;
      AdmCopyApplGroupFields(&entry, &records.group);
      node->applGroups.push_back(std::move(entry));
      // Remembered as an index, since a reference into the vector would not survive a
      // reallocation.
      groupEntry = node->applGroups.size() - 1;

      // Built in the application's form, without date formats, unlike the text WriteReport builds
      // for the file.
      loadInfo = AdmWizardLoadInfo(derived, false);
      records.app.preprocessor = loadInfo.empty() ? nullptr : loadInfo.data();
      category.set(kAdmApplications);
      std::string indexerSent;
      if (records.app.indexer != nullptr) {
        // The copy without carriage returns has to live until the request returns; the state's own
        // text keeps them.
        indexerSent = wizard_finish::withoutCarriageReturns(records.app.indexer);
        records.app.indexer = indexerSent.data();
      }
      {
        AdmBusyScope busy(kTextAddingAppl);
        rc = QvrReq_AddApplication(session, static_cast<int32_t>(records.group.agid), &records.app);
      }
      ok = AdmCheckServerRc(rc, applName.c_str(), 62122, 62121, session) == 0;
      // The pointers are taken off the temporary texts before those are cleared or go out of
      // scope.
      records.app.preprocessor = nullptr;
      records.app.indexer = state.indexer ? state.indexer->data() : nullptr;
      loadInfo.clear();
    }
    if (ok) {
      state.app.aid = records.app.aid;
      AdmApplNode app;
      app.name = applName;
      app.description = wizard_finish::fixed(records.app.description);
      app.aid = records.app.aid;
      AdmApplGroupNode& entry = node->applGroups[groupEntry];
      entry.apps.push_back(std::move(app));
      ++entry.appCount;

      // Switched before the load and the request, so that result texts speak of folders.
      category.set(kAdmFolders);
      // The group is made already: a refusal here keeps the wizard open, and
      // the next Finish reports the group's name as used.
      if (node->folders.empty() && tree->LoadCategory(kAdmFolders) == 0) return false;
      {
        AdmBusyScope busy(kTextAddingFolder);
        rc = QvrReq_AddFolder(session, &records.folder);
      }
      ok = AdmCheckServerRc(rc, folderName.c_str(), 62128, 62127, session) == 0;
    }
    if (ok) {
      state.folder.fid = records.folder.fid;
      AdmFolderNode folder;
      folder.name = folderName;
      folder.description = wizard_finish::fixed(records.folder.description);
      folder.fid = records.folder.fid;
      node->folders.push_back(std::move(folder));
      // Sends one map entry per folder field. It comes last because it needs the ids of both the
      // folder and the group.
      rc = QvrReq_AddFolderApplGroup(session, static_cast<int32_t>(records.folder.fid),
                                     static_cast<int32_t>(records.group.agid), 0,
                                     static_cast<uint16_t>(derived.map.size()), derived.map.data());
      ok = AdmCheckServerRc(rc, groupName.c_str(), 62180, 62179, session) == 0;
    }
  }

  if (ok) {
    AdmReportState& report = AdmReport();
    const int savedMode = report.carriageControl;
    UconvConverter* savedConverter = report.converter;
    // The log copy is written without carriage control and converted from the ANSI code page to
    // UTF-8. Both settings are shared with other reports, so the old values are put back
    // afterwards.
    report.carriageControl = 0;
    UconvConverter* converter = nullptr;
    // If the converter cannot be opened, the report is written with none.
    if (Uconv_Open(QvrCs_GetCodePageServices(), QvrOs_GetAnsiCcsid(), wizard_finish::kUtf8, &converter) != 0) converter = nullptr;
    report.converter = converter;
    WriteReport(false);
    report.carriageControl = savedMode;
    AdmSendChangeReport(node, wizard_finish::kApplChangeIndex, applName.c_str(), static_cast<int32_t>(state.app.aid), nullptr,
                        static_cast<int32_t>(state.group.agid));
    // Closed only after the report has been sent, and then replaced at once so that the shared
    // state does not keep a closed converter.
    if (converter != nullptr) Uconv_Close(converter);
    report.converter = savedConverter;
    if (CAdminListView* list = CAdminListView::Instance()) {
      // One row at most is added, for the category now on show; the other new objects are already
      // in the node's lists.
      switch (AdmCurrentCategory()) {
        case kAdmApplications:
          list->AddObjectRow(list->rowCount(), applName.c_str(), kAdmApplications, groupName.c_str());
          break;
        case kAdmApplGroups:
          list->AddObjectRow(list->rowCount(), groupName.c_str(), kAdmApplGroups, wizard_finish::fixed(state.group.description).c_str());
          break;
        case kAdmFolders:
          list->AddObjectRow(list->rowCount(), folderName.c_str(), kAdmFolders, wizard_finish::fixed(state.folder.description).c_str());
          break;
        default:
          break;
      }
    }
  }
  // Nothing may use the option or indexer texts after this point; the names above are separate
  // copies.
  AdmWizardFreeState();
  return true;
}
