/*
 * Loads one application of a group into a property sheet, then sends the edited copy back with its
 * user views and reports the change. AdmRunApplSheet stores the mode, and the constructor reads
 * it, publishes the sheet through apsGSheet and runs LoadAppl, whose view request delivers rows to
 * that pointer. The pages edit public state such as app, loadText and holders_, where entry 0 must
 * be the application's own head. ApplyChanges then runs AddAppl or UpdateAppl, followed by
 * SendUserViews and WriteChangeReport. The chosen group lives outside the sheet, in
 * AdmApplSheet().group, and is cleared on load and on destruction.
 */
#include "tav/admin/appl_sheet.h"

#include <wx/button.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_view_pages.h"
#include "tav/admin/appl_pages.h"
#include "tav/admin/change_report.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/object_list.h"
#include "tav/admin/parm_text_editor.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_sections.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/env.h"

namespace applsheet {

using ostrell::ui::TextId;

constexpr TextId kApsCaption{63503};
constexpr TextId kApsBusyLoading{63950}, kApsBusyReport{64034};
constexpr TextId kApsGroupExists{62162}, kApsGroupMissing{62161};
constexpr TextId kApsViewsExist{62178}, kApsViewsMissing{62177};
constexpr TextId kApsAddExists{62122}, kApsAddMissing{62121}, kApsUpdateExists{62136}, kApsUpdateMissing{62135};
constexpr TextId kApsViewAdd[] = {{62186}, {62185}}, kApsViewUpdate[] = {{62190}, {62189}}, kApsViewDelete[] = {{62188}, {62187}};
constexpr TextId kApsViewNotAllowed{62063};
constexpr int kApsImageAppl = 2;
constexpr int kApsNotAuthorised = 13;
// Serves in two places: LoadAppl substitutes it when the user's own row grants too little, and
// SendUserViews tests for it to show a message naming the holder.
constexpr uint16_t kApsListingAuthority = 0x15;
// Either bit is enough: idPerms 0x04 passes the test in LoadAppl, while 0x09 is refused because
// 0x09 & 0x06 is 0.
constexpr uint16_t kApsApplAdministerBits = 0x06;

// What a new application is given before its pages say otherwise.
constexpr int32_t kApsDefaultCodePage = 850, kApsUnicodeCodePage = 1208;
constexpr int32_t kApsDefaultRecordLength = 133;
constexpr uint32_t kApsDefaultCompObjSize = 102400;
constexpr int kApsDateTypeIndex = 5;
constexpr const char* kApsDefaultDateFormat = "%m/%d/%y";

// The user view callback ignores its cookie and finds the sheet through this pointer, so it has to
// be set before a load starts.
CApplSheet* apsGSheet = nullptr;

// The records' character arrays may be filled to the last byte with no terminator, so the length
// is bounded by the array size.
std::string apsFixedText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The result points into the node's own list, so it is usable only while that entry stays in
// place.
AdmApplGroupNode* apsGroupNamed(AdmServerNode* node, const std::string& name) {
  if (node == nullptr) return nullptr;
  for (AdmApplGroupNode& g : node->applGroups)
    if (g.name == name) return &g;
  return nullptr;
}

bool apsIsSystemGroup(const std::string& name) { return name == "System Log" || name == "System Migration"; }

std::string apsWithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Each user view goes into the loading sheet; the request frees the row.
int apsOnUserView(void*, void* record) {
  // Returns 1 on each path, so a row that is skipped looks the same to the request as one that was
  // taken. Skipped are rows with id 0 and rows whose holder text can't be resolved.
  const auto* view = static_cast<const QvrViewText*>(record);
  CApplSheet* sheet = CApplSheet::Current();
  if (view == nullptr || sheet == nullptr || view->id == 0) return 1;
  sheet->scratchText = view->text != nullptr ? view->text : "";
  std::string holder;
  AdmServerNode* node = sheet->serverNode();
  if (!AdmReportHolderText(node != nullptr ? node->handle : nullptr, view->id, &holder)) return 1;
  sheet->AddViewHolder(static_cast<int32_t>(view->id), holder, sheet->scratchText, kAdmEntryLoaded, 1);
  return 1;
}

}  // namespace applsheet

using namespace applsheet;

int& AdmApplSheetMode() { return AdmApplSheet().mode; }

int AdmRunApplSheet(wxWindow* parent, int mode) {
  // The mode must be stored before the sheet is created, because the constructor copies it into
  // mode_ and loads accordingly.
  AdmApplSheetMode() = mode;
  auto* sheet = new CApplSheet(AdmSheetCaption(kApsCaption, mode), parent);
  // generalPage() is null after a failed load, so the lambda may run only when loaded() is true.
  return AdmRunObjectSheet(sheet, sheet->loaded(), [sheet] { return sheet->generalPage()->item(adm_ids::kApplName); });
}

// ---- The sheet -----------------------------------------------------------------------------------

CApplSheet* CApplSheet::Current() { return apsGSheet; }

CApplSheet::CApplSheet(const std::string& caption, wxWindow* parent)
    : PropertySheet(caption, parent), mode_(AdmApplSheetMode()) {
  // Set before LoadAppl runs, since the callback of its view request drops each row when there is
  // no current sheet.
  apsGSheet = this;
  general_ = new CApplGeneralPage(this);
  viewInfo_ = new CViewInfoPage(this);
  indexer_ = new CIndexerPage(this);
  viewFields_ = new CLVFieldsPage(this);
  views_ = new CLogViewsPage(this);
  loadInfo_ = new CLoadInfoPage(this);
  print_ = new CPrtOptnsPage(this);
  AdmIndexerParmsSaved() = false;
  node_ = AdmSelectedServerNode();
  loaded_ = AdmLoadSheetObject(node_, kApsBusyLoading, [this] { return LoadAppl(); });
  if (loaded_) {
    addPage(general_);
    addPage(viewInfo_);
    addPage(indexer_);
    addPage(loadInfo_);
    addPage(viewFields_);
    addPage(views_);
    addPage(print_);
  } else {
    // Pages that were not handed to addPage have to be destroyed here. The pointers are cleared so
    // that the page getters return null for a sheet that failed to load.
    general_->Destroy();
    indexer_->Destroy();
    viewFields_->Destroy();
    views_->Destroy();
    general_ = nullptr;
    indexer_ = nullptr;
    viewFields_ = nullptr;
    views_ = nullptr;
    viewInfo_->Destroy();
    loadInfo_->Destroy();
    print_->Destroy();
    viewInfo_ = nullptr;
    loadInfo_ = nullptr;
    print_ = nullptr;
  }
}

CApplSheet::~CApplSheet() {
  FreeAppl();
  // loadedAppl_ points inside this record, so both are cleared together. The record has to live
  // this long because the change report of an update still reads the old values from it.
  if (group_ != nullptr) QvrReq_FreeAppGroupInfo(group_);
  group_ = nullptr;
  loadedAppl_ = nullptr;
  AdmApplSheet().group = nullptr;
  AdmApplSheet().objSize = 0;
  // The test keeps a sheet that is destroyed late from clearing the pointer of another sheet
  // created after it.
  if (apsGSheet == this) apsGSheet = nullptr;
}

QvrSession* CApplSheet::session() const { return node_ != nullptr ? node_->session : nullptr; }

AdmApplGroupNode* CApplSheet::chosenGroup() const { return AdmApplSheet().group; }

void CApplSheet::AddViewHolder(int32_t id, const std::string& holder, const std::string& text, int state,
                               int onServer) {
  const std::string name = holder.substr(0, 31);
  // In update mode a known holder keeps its id, loaded text and onServer flag; just the state and
  // working text change. So a server view marked removed and then added again keeps onServer 1,
  // and SendUserViews sends an update instead of a second add.
  if (mode_ == kAdmSheetUpdate) {
    for (size_t i = 1; i < holders_.size(); ++i) {
      if (holders_[i].holder != name) continue;
      holders_[i].state = state;
      holders_[i].working = text;
      return;
    }
  }
  AdmApplViewEntry e;
  e.id = id;
  e.holder = name;
  e.working = e.loaded = text;
  e.state = state;
  e.onServer = onServer;
  auto at = holders_.end();
  // Entry 0 is left out of the search so that the head stays first. The new entry goes before the
  // first greater name: with ANN and CARL held, BOB lands in front of CARL. When the list is
  // empty, the entry becomes the head.
  if (!holders_.empty())
    at = std::find_if(holders_.begin() + 1, holders_.end(), [&](const AdmApplViewEntry& h) {
      return QvrOs_StrCmp(h.holder.c_str(), name.c_str()) > 0;
    });
  holders_.insert(at, std::move(e));
}

// After this holders_ has no head, so workingOptions() must not be called until a load has put one
// back.
void CApplSheet::FreeAppl() {
  // The state of these two indexer kinds is kept outside the sheet and would otherwise carry over
  // to the next application. app.idxType decides which one is reset.
  if (app.idxType == 'A') AdmClearIndexerState();
  if (app.idxType == 'P') AdmPdfResetState();
  holders_.clear();
  options.clear();
  scratchText.clear();
  loadText.clear();
  indexer.reset();
  alias.reset();
  viewFields.clear();
}

// Add mode fills in defaults and returns without contacting the server. The other modes take the
// first selected row, check the authority unless viewing, read the whole group, pick the
// application out of it and unpack its option text, then list the user views. False means the
// sheet must not be run.
bool CApplSheet::LoadAppl() {
  viewFields.clear();
  postProcessText.clear();
  scratchText.clear();
  holders_.clear();
  // The head has to be the first entry: later code reaches it with holders_.front(), and the loops
  // over user views start at index 1.
  AddViewHolder(-1, kAdmApplViewHead, "", kAdmEntryLoaded, 1);
  AdmApplSheet().group = nullptr;
  AdmApplSheet().objSize = 0;
  holderIndex = -1;
  if (mode_ == kAdmSheetAdd) {
    indexerSynch = true;
    dataTypeIndex = 0;
    viewInfo = AdmSyncViewInfo();
    viewInfo.carriageControl = true;
    viewInfo.ccCode = 1;
    viewInfo.codePage = kApsDefaultCodePage;
    viewInfo.trc = false;
    viewInfo.recordFormat = 2;
    viewInfo.shiftMode = 0;
    viewInfo.recordLength = kApsDefaultRecordLength;
    viewInfo.lineCount = 0;
    viewInfo.lineCountText.clear();
    recordDelimiter = "0A";
    loadText.clear();
    QvrOpt_SetPageId(loadText, 0);
    app = QvrAppInfo{};
    app.docType = kAdmApplDataTypes[0];
    app.docCompType = 'O';
    app.resCompType = 'O';
    app.idxType = 'N';
    app.compObjSize = kApsDefaultCompObjSize;
    return true;
  }
  loadText.clear();
  CAdminListView* list = CAdminListView::Instance();
  const std::vector<int> selected = list != nullptr ? list->selectedRows() : std::vector<int>{};
  if (selected.empty()) return false;
  // For an application row the list's description column holds the group name, which is what
  // locates the cached group.
  const std::string applName = list->row(selected.front()).name.substr(0, 60);
  const std::string groupName = list->row(selected.front()).description.substr(0, 60);
  AdmApplGroupNode* cached = apsGroupNamed(node_, groupName);
  if (cached == nullptr) return false;
  AdmApplSheet().group = cached;
  loadedName_ = applName;
  QvrSession* s = session();
  QvrReqRc rc = QVR_RC_OK;
  const uint16_t authority = node_->user != nullptr ? node_->user->authority : 0;
  // Viewing skips this check, as does a user whose authority has one of the listed bits.
  if (mode_ != kAdmSheetView && (authority & kApsListingAuthority) == 0) {
    // Without an administering authority the user's own row on the group
    // must allow administering its applications.
    const char* userId = node_->user != nullptr && node_->user->userId != nullptr ? node_->user->userId : "";
    QvrAppGroupInfo* own = nullptr;
    {
      wxBusyCursor wait;
      rc = QvrReq_GetApplGroup(s, static_cast<int32_t>(cached->agid), userId, &own);
    }
    // No row at all counts as no permission. Replacing the successful code sends this case through
    // the same failure path as a refused request.
    if (rc == QVR_RC_OK && (own == nullptr || (own->perm.idPerms & kApsApplAdministerBits) == 0))
      rc = static_cast<QvrReqRc>(kApsNotAuthorised);
    QvrReq_FreeAppGroupInfo(own);
  }
  if (rc == QVR_RC_OK) {
    wxBusyCursor wait;
    rc = QvrReq_GetApplGroup(s, static_cast<int32_t>(cached->agid), "=0", &group_);
  }
  if (AdmCheckServerRc(rc, groupName.c_str(), kApsGroupExists, kApsGroupMissing, s) != 0 || group_ == nullptr) return false;
  // The cached group gets its details once; a group that already has fields is left as it is.
  if (cached->fields.empty()) AdmCopyApplGroupDetails(cached, group_);
  if (mode_ == kAdmSheetAddFromSelected) {
    // The copy must find its own group when this one has no identifier left.
    const bool full = group_->appCount > 0 && group_->appCount >= cached->valueTexts.size();
    // With no chosen group ApplyChanges returns false, so the user has to pick one first. For
    // example, 3 applications against 3 value texts is full, 3 against 4 is not, and a group
    // without applications never counts as full.
    if (full || apsIsSystemGroup(groupName)) AdmApplSheet().group = nullptr;
  }
  objSizeLimit = group_->objSize;
  AdmApplSheet().objSize = group_->objSize;
  // The match is a pointer into group_, not a copy, so it is valid only as long as that record.
  // The loop does not stop at a match, so the last one of equal names would be used.
  for (uint16_t i = 0; group_->apps != nullptr && i < group_->appCount; ++i)
    if (apsFixedText(group_->apps[i].name, sizeof group_->apps[i].name) == applName) loadedAppl_ = &group_->apps[i];
  if (loadedAppl_ == nullptr) {
    AdmShowError(kApsUpdateMissing, {GuiArgText(applName.c_str())});
    return false;
  }
  const QvrAppInfo& a = *loadedAppl_;
  // Only scalars and the two fixed arrays are copied. The text pointers stay null, so app does not
  // refer to strings owned by group_.
  app = QvrAppInfo{};
  std::memcpy(app.name, a.name, sizeof app.name);
  std::memcpy(app.description, a.description, sizeof app.description);
  app.aid = a.aid;
  app.pid = a.pid;
  app.docCompType = a.docCompType;
  app.resCompType = a.resCompType;
  app.compObjSize = a.compObjSize;
  app.docType = a.docType;
  app.idxType = a.idxType;
  const char* found = std::strchr(kAdmApplDataTypes, a.docType);
  // strchr also finds the terminator, so a zero docType would give index 12, one past the last
  // type; the extra test turns it into 0. A docType of 'B' gives 2.
  dataTypeIndex = found != nullptr && a.docType != '\0' ? static_cast<int>(found - kAdmApplDataTypes) : 0;
  options = a.options != nullptr ? a.options : "";
  // The head was added with empty text before the record was read. Setting both copies to the same
  // text makes the loaded one the baseline for the change report.
  holders_.front().working = holders_.front().loaded = options;
  const char* t = options.c_str();
  const int32_t fieldCount = QvrOpt_GetFieldCount(t);
  if (fieldCount > 0) {
    int number = 1;
    for (const QvrFieldLayout& l : QvrOpt_GetFieldLayouts(t).value_or(std::vector<QvrFieldLayout>{})) {
      AdmViewFieldEntry f;
      f.startColumn = l.startColumn;
      f.endColumn = l.endColumn;
      f.name = apsFixedText(l.name, sizeof l.name);
      f.heading = apsFixedText(l.text, sizeof l.text);
      f.number = number++;
      viewFields.push_back(std::move(f));
    }
  }
  indexerSynch = QvrOpt_GetIndexerSynch(t) != 0;
  viewInfo = AdmSyncViewInfo();
  viewInfo.trc = QvrOpt_GetTrc(t) != 0;
  viewInfo.recordFormat = QvrOpt_GetRecordFormat(t);
  viewInfo.shiftMode = QvrOpt_GetShiftMode(t);
  viewInfo.ccCode = QvrOpt_GetCarriageControl(t);
  viewInfo.carriageControl = viewInfo.ccCode != 0;
  viewInfo.codePage = QvrOpt_GetCodePage(t);
  viewInfo.lineCount = QvrOpt_GetLineCount(t);
  viewInfo.lineCountText = viewInfo.lineCount == 0 ? std::string() : std::to_string(viewInfo.lineCount);
  viewInfo.recordLength = QvrOpt_GetRecordLength(t);
  viewInfo.optionText = options;
  recordDelimiter = QvrOpt_GetRecordDelimiter(t);
  // An absent text leaves the optional unset, which is distinct from a text that is present but
  // empty.
  if (a.indexer != nullptr) indexer = std::string(a.indexer);
  loadText = a.preprocessor != nullptr ? a.preprocessor : "";
  postProcessText = QvrOpt_GetPostProcessCommands(loadText.c_str()).value_or("");
  // An application added from the selected one starts without an identifier, since the source
  // application keeps its own.
  if (mode_ != kAdmSheetAddFromSelected && a.alias != nullptr) alias = std::string(a.alias);
  {
    wxBusyCursor wait;
    // Runs last because each row is inserted behind the head entry, which must already exist. A
    // failure here fails the whole load, although the application itself was read.
    rc = QvrReq_ListUserViews(s, static_cast<int32_t>(group_->agid), static_cast<int32_t>(a.aid), apsOnUserView);
  }
  return AdmCheckServerRc(rc, "", kApsViewsExist, kApsViewsMissing, s) == 0;
}

// ---- OK -----------------------------------------------------------------------------------------

bool CApplSheet::ApplyChanges() {
  // Viewing ends the sheet without sending anything.
  if (mode_ == kAdmSheetView) return true;
  AdmApplGroupNode* group = chosenGroup();
  if (group == nullptr) return false;
  // A date field the load text gives no format is read as month, day, year.
  for (const AdmApplGroupField& f : group->fields) {
    if (AdmFieldTypeIndex(f.type, f.qual) != kApsDateTypeIndex) continue;
    // Fields with no section in the load text are passed over, so the default format does not
    // create one for them.
    if (QvrOpt_FindSection(loadText.c_str(), f.name) == nullptr) continue;
    QvrFieldExtraction rules = QvrOpt_GetFieldExtraction(loadText.c_str(), f.name);
    if (rules.DateFormat[0] != '\0') continue;
    std::snprintf(rules.DateFormat, sizeof rules.DateFormat, "%s", kApsDefaultDateFormat);
    QvrOpt_SetFieldExtraction(loadText, f.name, rules);
  }
  // The flag is true for sizes below 1024, so the default of 102400 gives false. This precedes the
  // send because both paths pack the indexer text.
  if (app.idxType == 'A') AdmSetIndexObjAll(app.compObjSize < 1024, indexer);
  return addMode() ? AddAppl() : UpdateAppl();
}

// Drops the settings that do not apply to the data type before an add. Line data 'L' loses just
// its orientation and image view settings. Types E, N, O and U lose their print options and all
// views, and the remaining types keep their views but lose field order and header lock. UpdateAppl
// does not call this.
void CApplSheet::AdjustForDataType() {
  std::string& text = holders_.front().working;
  const char type = app.docType;
  if (type == 'L') {
    QvrOpt_SetOrientation(text, 0);
    for (AdmApplViewEntry& h : holders_) {
      for (const std::string& v : QvrOpt_GetViewNames(h.working.c_str()).value_or(std::vector<std::string>{})) {
        QvrOpt_SetViewCopyGroup(h.working, v, 1);
        QvrOpt_SetViewImageColor(h.working, v, 2);
        QvrOpt_SetViewImageIntensity(h.working, v, 0);
      }
    }
    return;
  }
  QvrOpt_SetCodePage(text, type == 'O' ? kApsUnicodeCodePage : kApsDefaultCodePage);
  QvrOpt_SetCarriageControl(text, 0);
  QvrOpt_SetPageHeaderRows(text, 0);
  QvrOpt_SetFieldHeaderRows(text, 0);
  QvrOpt_SetValueRow(text, 0);
  QvrOpt_SetValueColumn(text, 0);
  QvrOpt_SetValueText(text, "");
  if (std::strchr("ENOU", type) != nullptr) {
    QvrOpt_SetPrintOptions(text, "");
    QvrOpt_SetPageWidth(text, 0.0f);
    QvrOpt_SetPageLength(text, 0.0f);
    QvrOpt_SetOrientation(text, 0);
    for (const std::string& v : QvrOpt_GetViewNames(text.c_str()).value_or(std::vector<std::string>{}))
      QvrOpt_DeleteView(text, v);
    // Only the head survives, so SendUserViews will have nothing to send. Erasing behind the first
    // element leaves the reference text valid for the call at the end.
    holders_.erase(holders_.begin() + 1, holders_.end());
  } else {
    for (AdmApplViewEntry& h : holders_) {
      for (const std::string& v : QvrOpt_GetViewNames(h.working.c_str()).value_or(std::vector<std::string>{})) {
        QvrOpt_SetViewFieldOrder(h.working, v, 0, nullptr);
        QvrOpt_SetViewLockHeader(h.working, v, 0);
      }
    }
  }
  // Reached by each type except 'L'. The views that remain have had their field order cleared
  // above, so they do not refer to the layouts removed here.
  QvrOpt_SetFieldLayouts(text, 0, nullptr);
}

namespace applsheet {

// The texts of one request, kept alive while it is sent.
struct ApsPackedAppl {
  ApsPackedAppl(std::string opts, std::string loadText, const std::optional<std::string>& indexerParms,
                std::optional<std::string> identifier)
      : options(std::move(opts)), preprocessor(std::move(loadText)), alias(std::move(identifier)) {
    // Carriage returns are removed first, so a text made up of nothing else also counts as empty
    // and is sent as a null pointer.
    const std::string parms = indexerParms.has_value() ? apsWithoutCarriageReturns(*indexerParms) : std::string();
    if (!parms.empty()) indexer = parms;
  }
  std::string options, preprocessor;
  std::optional<std::string> indexer, alias;
  // The record receives pointers into this object's strings, so the object must outlive the
  // request and must not be moved or changed after this call. The user view is left empty because
  // SendUserViews sends the views one by one.
  void into(QvrAppInfo& r) {
    r.options = options.data();
    r.preprocessor = preprocessor.data();
    r.indexer = indexer.has_value() ? indexer->data() : nullptr;
    r.alias = alias.has_value() ? alias->data() : nullptr;
    r.userView = QvrViewText{0, nullptr};
  }
};

}  // namespace applsheet

bool CApplSheet::AddAppl() {
  AdmApplGroupNode* group = chosenGroup();
  // Must come before the next line, because it edits the head's working text, which is then copied
  // into options and packed.
  AdjustForDataType();
  options = holders_.front().working;
  ApsPackedAppl packed(options, loadText, indexer, alias);
  QvrAppInfo record = app;
  // A copy still carries the id of its source in app.aid. The request writes the new application's
  // id into this record, from where it is read below.
  record.aid = 0;
  packed.into(record);
  const std::string name = apsFixedText(app.name, sizeof app.name);
  QvrSession* s = session();
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_AddApplication(s, static_cast<int32_t>(group->agid), &record);
  }
  // Leaving here keeps the cached group and the object list unchanged when the server did not take
  // the application.
  if (AdmCheckServerRc(rc, name.c_str(), kApsAddExists, kApsAddMissing, s) != 0) return true;
  app.aid = record.aid;
  AdmApplNode added;
  added.name = name;
  added.description = apsFixedText(app.description, sizeof app.description);
  added.identifier = alias.value_or("");
  added.hasIdentifier = alias.has_value();
  added.aid = record.aid;
  group->apps.insert(group->apps.begin(), std::move(added));
  ++group->appCount;
  AdmListAddedObject(name.c_str(), kApsImageAppl, group->name.c_str());
  // Needs the id the server just assigned. The result is not used, so the change report is written
  // even when a view was refused.
  SendUserViews(group->agid, record.aid);
  WriteChangeReport(name, kAdmApplChange.add);
  return true;
}

bool CApplSheet::UpdateAppl() {
  AdmApplGroupNode* group = chosenGroup();
  // Sends options as the pages committed it, not the head's working text that AddAppl takes.
  ApsPackedAppl packed(options, loadText, indexer, alias);
  QvrAppInfo record = app;
  packed.into(record);
  const std::string name = apsFixedText(app.name, sizeof app.name);
  QvrSession* s = session();
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_UpdateApplication(s, static_cast<int32_t>(group->agid), &record);
  }
  if (AdmCheckServerRc(rc, name.c_str(), kApsUpdateExists, kApsUpdateMissing, s) != 0) return true;
  for (AdmApplNode& entry : group->apps) {
    // Matched by id because the name may be the very thing that changed.
    if (entry.aid != app.aid) continue;
    if (entry.name != name) {
      entry.name = name;
      AdmListUpdatedObject(true, name.c_str(), false, nullptr);
    }
    entry.description = apsFixedText(app.description, sizeof app.description);
    // Without an alias the cached identifier is left alone rather than cleared.
    if (alias.has_value()) {
      entry.identifier = *alias;
      entry.hasIdentifier = true;
    }
  }
  SendUserViews(group->agid, app.aid);
  WriteChangeReport(name, kAdmApplChange.update);
  return true;
}

// Picks one request per holder from its state and onServer flag, and stops at the first failure.
// Views sent before that stay on the server, as nothing is rolled back.
bool CApplSheet::SendUserViews(uint32_t agid, uint32_t aid) {
  QvrSession* s = session();
  wxBusyCursor wait;
  for (size_t i = 1; i < holders_.size(); ++i) {
    const AdmApplViewEntry& e = holders_[i];
    const auto uid = static_cast<uint32_t>(e.id);
    QvrReqRc rc = QVR_RC_OK;
    const TextId* messages = nullptr;
    if (addMode() || (e.onServer == 0 && e.state != kAdmEntryRemoved)) {
      // A new application has none of the views yet, whatever was loaded with the copy.
      rc = QvrReq_AddUserView(s, agid, aid, e.working.c_str(), uid);
      messages = kApsViewAdd;
    } else if (e.onServer != 0 && (e.state == kAdmEntryAdded || e.state == kAdmEntryChanged)) {
      rc = QvrReq_UpdateUserView(s, agid, aid, e.working.c_str(), uid);
      messages = kApsViewUpdate;
    } else if (e.onServer != 0 && e.state == kAdmEntryRemoved) {
      rc = QvrReq_DeleteUserViews(s, static_cast<int32_t>(agid), static_cast<int32_t>(aid), e.id);
      messages = kApsViewDelete;
    } else {
      // Nothing is sent for a loaded view that was not changed or, in update mode, for one that
      // was both added and removed in this sheet.
      continue;
    }
    if (rc == kApsNotAuthorised) {
      AdmShowError(kApsViewNotAllowed, {GuiArgText(e.holder.c_str())});
      return false;
    }
    if (AdmCheckServerRc(rc, e.holder.c_str(), messages[0], messages[1], s) != 0) return false;
  }
  return true;
}

// ---- The change report ---------------------------------------------------------------------------

void CApplSheet::WriteChangeReport(const std::string& name, int index) {
  // Reads the group again so that the report describes what the server stored, not what was sent.
  // An update is compared with the record kept from the load; an add has no old record.
  AdmApplGroupNode* group = chosenGroup();
  if (group == nullptr) return;
  QvrSession* s = session();
  QvrAppGroupInfo* now = nullptr;
  GuiBeginBusy(kApsBusyReport);
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_GetApplGroup(s, static_cast<int32_t>(group->agid), "=0", &now);
  }
  GuiEndBusy();
  if (AdmCheckServerRc(rc, group->name.c_str(), kApsGroupExists, kApsGroupMissing, s) != 0 || now == nullptr) {
    QvrReq_FreeAppGroupInfo(now);
    return;
  }
  const QvrAppInfo* readBack = nullptr;
  // Looks for the name just sent, so a renamed application is found under its new name.
  for (uint16_t i = 0; now->apps != nullptr && i < now->appCount; ++i)
    if (apsFixedText(now->apps[i].name, sizeof now->apps[i].name) == name) readBack = &now->apps[i];
  if (readBack == nullptr) {
    QvrReq_FreeAppGroupInfo(now);
    return;
  }
  const bool update = mode_ == kAdmSheetUpdate;
  const QvrAppInfo* old = update ? loadedAppl_ : nullptr;
  std::vector<AdmReportViewHolder> views;
  // The head is included, and both texts go along so that the report can compare loaded with
  // working.
  for (const AdmApplViewEntry& h : holders_)
    views.push_back({h.holder, h.working, h.loaded, h.state, h.onServer});
  const int result = AdmApplChangeReport([&] {
    const bool renamed = update && name != loadedName_;
    AdmReportText(63615, name.c_str(), renamed ? 1 : 0, renamed ? loadedName_.c_str() : nullptr);
    AdmReportApplGeneral(readBack, group->name.c_str(), old);
    AdmReportApplViewInfo(readBack, old);
    AdmReportApplIndexerInfo(readBack, old);
    AdmReportApplLoadInfo(readBack, now, old);
    AdmReportApplViewFields(readBack, old);
    AdmReportApplViewChanges(views, readBack->docType, update);
    AdmReportApplPrintOptions(readBack, old);
    return AdmReportError();
  });
  // The report is sent only if it was written without an error. readBack points into now, so the
  // record can be freed only after this call.
  if (result == 0)
    AdmSendChangeReport(node_, index, name.c_str(), static_cast<int32_t>(readBack->aid), nullptr,
                        static_cast<int32_t>(group->agid));
  QvrReq_FreeAppGroupInfo(now);
}
