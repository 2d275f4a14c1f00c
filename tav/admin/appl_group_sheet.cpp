/*
 * Loads an application group into field and permission lists, checks what the pages made of them,
 * and sends the result to the server. The constructor runs Load, which needs the current-sheet
 * pointer because permission rows arrive through a callback without a sheet argument. On OK,
 * ApplyChanges validates, normalises the field values and calls AddGroup or UpdateGroup; both
 * build the request with FillRecord, then refresh the tree entry, send the permission rows and
 * write the change report, in that order. One shared set of edit values carries permissions
 * between the callback, the permission page and AddPermEntry.
 */
#include "tav/admin/appl_group_sheet.h"

#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/ui/dialog.h"
#include "tav/admin/appl_group_perms_page.h"
#include "tav/admin/appl_group_field_info.h"
#include "tav/admin/change_report.h"
#include "tav/admin/membership.h"
#include "tav/admin/object_list.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/admin_caches.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace agsheet {

constexpr int kCaption = 63504;
constexpr int kBusyLoading = 63950, kBusyReport = 64034;
constexpr int kNoStorageSets = 62208;
constexpr int kGroupExists = 62162, kGroupMissing = 62161;
constexpr int kPermsListExists = 62168, kPermsListMissing = 62167;
constexpr int kNoFields = 54852, kNeedExpirationField = 62046, kNoStringLength = 54853, kValueTooLong = 54854;
constexpr int kChooseStorageSet = 62207, kNoSegmentDateField = 54974;
constexpr int kSheetNameTaken = 62195;
constexpr int kAddExists = 62124, kAddMissing = 62123, kUpdateExists = 62138, kUpdateMissing = 62137;
constexpr int kNowInStorageSet = 62037;
// Each pair goes to AdmCheckServerRc in the two positions where the other calls pass their Exists
// and Missing texts.
constexpr int kPermAdd[] = {62150, 62149}, kPermUpdate[] = {62152, 62151}, kPermDelete[] = {62154, 62153};
constexpr const char* kMaxStringLength = "254";
constexpr int kImageApplGroup = 3;
// Load sets the first code itself when the user's row lacks the right to administer, so that
// refusal is shown the same way as one from the server.
constexpr int kNotAuthorised = 13, kDuplicate = 5;
constexpr uint16_t kAllIdPerms = 15;
// Load accepts either bit: idPerms 0x02 passes, while 0x09 gives 0 and is refused.
constexpr uint16_t kAdministerBits = 0x06;

// The values a group without a storage set is added with.
constexpr uint32_t kFixedObjSize = 10240000, kFixedExpireDays = 2555, kFixedCacheDays = 90;

// The link from onPermRow to the sheet being loaded. It is set before Load runs and cleared by the
// destructor.
CApplGrpSheet* gSheet = nullptr;

// The record's text arrays may be filled to the last byte without a terminator, so the length is
// capped at the array size.
std::string agsText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Returns a pointer into the node's own list, so a caller can change the tree entry in place. The
// match is exact, and the result is null for a null node or an unknown name.
AdmApplGroupNode* groupNamed(AdmServerNode* node, const std::string& name) {
  if (node == nullptr) return nullptr;
  for (AdmApplGroupNode& g : node->applGroups)
    if (g.name == name) return &g;
  return nullptr;
}

QvrSession* sessionOf(const AdmServerNode* node) { return node != nullptr ? node->session : nullptr; }

// Each permission row goes into the loading sheet; the request frees it.
int onPermRow(void*, void* record) {
  const auto* row = static_cast<const QvrAppGroupPerm*>(record);
  CApplGrpSheet* sheet = CApplGrpSheet::Current();
  // The head must already be in the list, because the row with id 0 is written to front().
  if (row == nullptr || sheet == nullptr || sheet->perms().empty()) return 1;
  const std::string text = row->qRestrict != nullptr ? row->qRestrict : "";
  // Id 0 is the group's own row. Current and loaded values are set together, so the change report
  // finds no difference until the user edits the head.
  if (row->id == 0) {
    AdmApplGroupPermEntry& head = sheet->perms().front();
    head.idPerms = head.loadedId = row->idPerms;
    head.docPerms = head.loadedDoc = row->docPerms;
    head.annPerms = head.loadedAnn = row->annPerms;
    head.restriction = head.loadedRestriction = text;
    return 1;
  }
  const std::string holder = sheet->HolderName(static_cast<int32_t>(row->id));
  // A row whose holder cannot be named is left out of the list, so it is neither shown nor sent
  // again.
  if (holder.empty()) return 1;
  // AddPermEntry takes the permissions from the shared edit values, not from its arguments, so
  // they must be filled first. Load puts the head's bits back once the rows are in.
  AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  edit.idPerms = row->idPerms;
  edit.docPerms = row->docPerms;
  edit.annPerms = row->annPerms;
  edit.restriction = text;
  sheet->AddPermEntry(static_cast<int32_t>(row->id), holder, kAdmEntryLoaded, 1);
  return 1;
}

// A case letter other than U or L leaves the text as it is.
void upperOrLower(std::string& text, char stringCase) {
  if (stringCase != 'U' && stringCase != 'L') return;
  for (char& c : text)
    c = static_cast<char>(stringCase == 'U' ? QvrOs_CharToUpper(c)
                                            : QvrOs_CharToLower(c));
}

}  // namespace agsheet

using namespace agsheet;

// The field table as the request takes it: every text copied into storage
// that lives as long as the request.
struct AdmPackedApplGroupFields {
  // The pointer vectors point into the strings of internal and external, and fields points into
  // the pointer vectors. Once FillRecord has filled them, none of these may be changed or copied
  // elsewhere while the record is in use.
  std::vector<QvrAppGroupField> fields;
  std::vector<std::vector<std::string>> internal, external;
  std::vector<std::vector<char*>> internalPointers, externalPointers;
  std::string restriction;
};

// One instance serves the whole program. Load and the sheet's destructor reset it, so values do
// not carry over from one sheet to the next.
AdmApplGroupEditPerms& AdmApplGroupEditValues() {
  static AdmApplGroupEditPerms values;
  return values;
}

// The three words travel through a temporary and are all copied back, since one click may change
// more than the box clicked. The restriction text is not touched.
void AdmApplGroupEditBoxClicked(ostrell::ui::PropertyPage* page, int box) {
  AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  AdmApplGroupBits bits{edit.idPerms, edit.docPerms, edit.annPerms};
  AdmApplGroupBoxClicked(page, box, bits);
  edit.idPerms = bits.idPerms;
  edit.docPerms = bits.docPerms;
  edit.annPerms = bits.annPerms;
}

int& AdmApplGroupSheetMode() {
  static int mode = kAdmSheetAdd;
  return mode;
}

int AdmRunApplGroupSheet(wxWindow* parent, int mode) {
  // The constructor reads the mode from this variable, so it must be set before the sheet is
  // created.
  AdmApplGroupSheetMode() = mode;
  auto* sheet = new CApplGrpSheet(AdmSheetCaption(kCaption, mode), parent);
  // The lambda goes through generalPage(), which is null after a failed load, so it may be called
  // only when loaded() is true.
  return AdmRunObjectSheet(sheet, sheet->loaded(), [sheet] { return sheet->generalPage()->item(adm_ids::kApplGroupName); });
}

// ---- The sheet -----------------------------------------------------------------------------------

CApplGrpSheet* CApplGrpSheet::Current() { return gSheet; }

CApplGrpSheet::CApplGrpSheet(const std::string& caption, wxWindow* parent)
    : PropertySheet(caption, parent), mode_(AdmApplGroupSheetMode()) {
  // Must come before Load, whose permission callback finds the sheet through Current().
  gSheet = this;
  general_ = new CAGGeneralPage(this);
  fieldPage_ = new CAGFieldDefnPage(this);
  logging_ = new CMsgLoggingPage(this);
  storagePage_ = new CStgMgmtPage(this);
  permsPage_ = new CAGPermsPage(this);
  fieldInfo_ = new CAGFieldInfoPage(this);
  node_ = AdmSelectedServerNode();
  loaded_ = AdmLoadSheetObject(node_, kBusyLoading, [this] { return Load(); });
  if (loaded_) {
    addPage(general_);
    addPage(logging_);
    addPage(storagePage_);
    addPage(permsPage_);
    addPage(fieldPage_);
    addPage(fieldInfo_);
  } else {
    // Pages that were not added to the sheet are destroyed here, and the pointers are cleared so
    // that the accessors give null instead of a destroyed window.
    for (wxWindow* w :
         std::initializer_list<wxWindow*>{general_, logging_, storagePage_, permsPage_, fieldPage_, fieldInfo_})
      w->Destroy();
    general_ = nullptr;
    fieldPage_ = nullptr;
    logging_ = nullptr;
    storagePage_ = nullptr;
    permsPage_ = nullptr;
    fieldInfo_ = nullptr;
  }
}

CApplGrpSheet::~CApplGrpSheet() {
  // The sheet owns the loaded group until now: UpdateGroup borrows its application array, and the
  // change report compares against it.
  if (group_ != nullptr) QvrReq_FreeAppGroupInfo(group_);
  AdmApplGroupEditValues() = AdmApplGroupEditPerms();
  // The pointer is left alone when a newer sheet has already taken it over.
  if (gSheet == this) gSheet = nullptr;
}

void CApplGrpSheet::ShowPage(ostrell::ui::PropertyPage* wanted) {
  for (int i = 0; i < pageCount(); ++i)
    if (page(i) == wanted) setActivePage(i);
}

bool CApplGrpSheet::Load() {
  // The head goes in before anything else: onPermRow writes to front(), and the loops over the
  // holders start at index 1 on the assumption that the head is at 0.
  AdmApplGroupPermEntry head;
  head.holder = kAdmApplGroupHead;
  head.state = kAdmEntryLoaded;
  head.onServer = 1;
  perms_.push_back(head);
  AdmApplGroupEditValues() = AdmApplGroupEditPerms();
  // A plain add has nothing to fetch, but it is refused when the server has no storage set to
  // choose from.
  if (mode_ == kAdmSheetAdd) {
    if (node_->storageSets.empty()) {
      AdmShowError(kNoStorageSets);
      return false;
    }
    return true;
  }
  if (mode_ != kAdmSheetAddFromSelected) pendingQuestion = false;
  const std::string name = AdmSelectedRowName(60);
  AdmApplGroupNode* cached = groupNamed(node_, name);
  if (cached == nullptr) return false;
  loadedName_ = name;
  QvrSession* session = node_->session;
  const char* userId = node_->user != nullptr && node_->user->userId != nullptr ? node_->user->userId : "";
  const uint16_t authority = node_->user != nullptr ? node_->user->authority : 0;
  QvrReqRc rc = QVR_RC_OK;
  if (mode_ == kAdmSheetUpdate && (authority & 0x14) == 0) {
    // Without the administration authorities the user's own row on the
    // group must allow administering it.
    QvrAppGroupInfo* own = nullptr;
    {
      wxBusyCursor wait;
      rc = QvrReq_GetApplGroup(session, static_cast<int32_t>(cached->agid), userId, &own);
    }
    // A failed lookup keeps its own return code. Only a successful one that finds no row, or a row
    // without either administer bit, is turned into the refusal.
    if (rc == QVR_RC_OK && (own == nullptr || (own->perm.idPerms & kAdministerBits) == 0))
      rc = static_cast<QvrReqRc>(kNotAuthorised);
    QvrReq_FreeAppGroupInfo(own);
  }
  if (rc == QVR_RC_OK) {
    wxBusyCursor wait;
    // An update asks with "=0", as WriteChangeReport does later, while copy and view ask with the
    // user's own id.
    rc = QvrReq_GetApplGroup(session, static_cast<int32_t>(cached->agid), mode_ == kAdmSheetUpdate ? "=0" : userId,
                             &group_);
  }
  // A successful code with no record also counts as a failed load. Whatever was received stays in
  // group_ for the destructor to free.
  if (AdmCheckServerRc(rc, name.c_str(), kGroupExists, kGroupMissing, session) != 0 || group_ == nullptr) return false;
  AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  edit.idPerms = group_->perm.idPerms;
  edit.docPerms = group_->perm.docPerms;
  edit.annPerms = group_->perm.annPerms;
  logMask = group_->log;
  // Both copies are set from the group record; the row with id 0 replaces them if it arrives
  // later.
  perms_.front().restriction = perms_.front().loadedRestriction = group_->perm.qRestrict != nullptr ? group_->perm.qRestrict : "";
  for (uint16_t i = 0; group_->fields != nullptr && i < group_->fieldCount; ++i) {
    const QvrAppGroupField& f = group_->fields[i];
    AdmApplGroupFieldEntry e;
    e.name = agsText(f.name, sizeof f.name);
    e.type = f.type;
    e.qual = f.qual;
    e.stringType = f.stringType;
    e.stringLen = f.stringLen;
    e.stringCase = f.stringCase;
    e.mask = f.mask;
    // Database and displayed values come as two parallel arrays. A missing string, or a missing
    // displayed array, becomes an empty text, so the pairs stay aligned.
    for (uint16_t k = 0; f.internalValues != nullptr && k < f.aliasNum; ++k) {
      const char* in = f.internalValues[k];
      const char* out = f.externalValues != nullptr ? f.externalValues[k] : nullptr;
      e.values.emplace_back(in != nullptr ? in : "", out != nullptr ? out : "");
    }
    e.leading = agsText(f.leading, sizeof f.leading);
    e.strip = agsText(f.strip, sizeof f.strip);
    e.trailing = agsText(f.trailing, sizeof f.trailing);
    // The role names are kept beside the mask bits for the field information page. If several
    // fields carry the same bit, the last one is remembered.
    if ((f.mask & kAdmFieldExpiration) != 0) expirationField = e.name;
    if ((f.mask & kAdmFieldFlag100) != 0) flagField = e.name;
    if ((f.mask & kAdmFieldSegmentDate) != 0) segmentDateField = e.name;
    if ((f.mask & kAdmFieldApplId) != 0) applIdField = e.name;
    fields_.push_back(std::move(e));
  }
  {
    wxBusyCursor wait;
    // onPermRow fills perms_ while this request runs, so the list is complete only after it
    // returns without an error.
    rc = QvrReq_ListApplGroupPerms(session, static_cast<int32_t>(group_->agid), onPermRow);
  }
  if (AdmCheckServerRc(rc, "", kPermsListExists, kPermsListMissing, session) != 0) return false;
  // The callback used the shared values as a carrier, so they now hold the bits of the last row
  // received. The head's bits are put back, which makes the group's own entry the starting point
  // for editing.
  const AdmApplGroupPermEntry& loadedHead = perms_.front();
  edit.idPerms = loadedHead.idPerms;
  edit.docPerms = loadedHead.docPerms;
  edit.annPerms = loadedHead.annPerms;
  return true;
}

std::string CApplGrpSheet::HolderName(int32_t id) const {
  return AdmHolderNameOf(node_ != nullptr ? node_->handle : nullptr, id);
}

// The entry starts with the struct's defaults, type S and length 0, so an add is refused in
// ApplyChanges until a length has been given.
void CApplGrpSheet::AddFieldEntry(const std::string& name) {
  AdmApplGroupFieldEntry e;
  e.name = name;
  fields_.push_back(std::move(e));
}

void CApplGrpSheet::RemoveFieldEntry(const std::string& name) {
  std::erase_if(fields_, [&](const AdmApplGroupFieldEntry& f) { return f.name == name; });
}

void CApplGrpSheet::AddPermEntry(int32_t id, const std::string& holder, int state, int onServer) {
  const AdmApplGroupEditPerms& edit = AdmApplGroupEditValues();
  // In an update a holder can already have an entry, perhaps marked removed. It is reused and
  // keeps its id, onServer and loaded values: a holder removed and added again has onServer 1 and
  // state added, which SendPermissions sends as an update rather than a second add.
  if (mode_ == kAdmSheetUpdate) {
    for (size_t i = 1; i < perms_.size(); ++i) {
      AdmApplGroupPermEntry& e = perms_[i];
      if (e.holder != holder) continue;
      e.idPerms = edit.idPerms;
      e.docPerms = edit.docPerms;
      e.annPerms = edit.annPerms;
      e.restriction = edit.restriction;
      e.state = state;
      return;
    }
  }
  AdmApplGroupPermEntry e;
  e.id = id;
  e.holder = holder.substr(0, 25);
  // Loaded and current values start equal, so a later difference means an edit made in this sheet.
  e.idPerms = e.loadedId = edit.idPerms;
  e.docPerms = e.loadedDoc = edit.docPerms;
  e.annPerms = e.loadedAnn = edit.annPerms;
  e.restriction = e.loadedRestriction = edit.restriction;
  e.state = state;
  e.onServer = onServer;
  perms_.push_back(std::move(e));
}

void CApplGrpSheet::RemovePermEntry(const std::string& holder) {
  for (size_t i = 1; i < perms_.size(); ++i) {
    if (perms_[i].holder != holder) continue;
    // While a group is being added the server knows none of its rows, so the entry can simply go.
    // Otherwise it stays, marked, because SendPermissions needs its id to delete the row.
    if (addMode())
      perms_.erase(perms_.begin() + static_cast<std::ptrdiff_t>(i));
    else
      perms_[i].state = kAdmEntryRemoved;
    return;
  }
}

// The storage page's choice wins over the loaded group's set, so a copy keeps the source's set
// unless another is chosen. The result 0 means no set at all, which ApplyChanges refuses for a
// group of the storage set type.
uint32_t CApplGrpSheet::StorageSetId() const {
  if (storage.sid != 0) return storage.sid;
  return group_ != nullptr ? group_->sid : 0;
}

// The page's choice comes first, then the loaded group's type, then S for a new group.
char CApplGrpSheet::ExpireType() const {
  if (storage.expireType != 0) return storage.expireType;
  if (group_ != nullptr && group_->expireType != 0) return group_->expireType;
  return 'S';
}

std::string CApplGrpSheet::StorageText(const std::string AdmApplGroupStorage::*text) const {
  const std::string& own = storage.*text;
  // A typed "0" is not empty and therefore counts as set. Without a loaded group an unset value
  // stays empty.
  if (!own.empty() || group_ == nullptr) return own;
  int32_t value = 0;
  // The record holds bytes and the page shows kilobytes: 10240000 becomes "10000", and FillRecord
  // multiplies by 1024 again.
  if (text == &AdmApplGroupStorage::objSizeKb) value = static_cast<int32_t>(group_->objSize / 1024);
  if (text == &AdmApplGroupStorage::expireDays) value = static_cast<int32_t>(group_->dbExpDate);
  if (text == &AdmApplGroupStorage::cacheDays) value = static_cast<int32_t>(group_->smCacheDoc);
  // The cast to a signed number matters here: the unsigned form of -1, 4294967295, is shown as
  // "-1", and FillRecord casts it back.
  if (text == &AdmApplGroupStorage::migrateCacheDays) value = static_cast<int32_t>(group_->mgrtCacheDate);
  if (text == &AdmApplGroupStorage::migrateDays) value = static_cast<int32_t>(group_->dbMgrtDate);
  if (text == &AdmApplGroupStorage::reimportDays) value = static_cast<int32_t>(group_->reimportExpDate);
  return std::to_string(value);
}

int32_t CApplGrpSheet::StorageNumber(const std::string AdmApplGroupStorage::*text) const {
  int32_t value = 0;
  AdmParseLong(StorageText(text).c_str(), &value, 0);
  return value;
}

// ---- OK -----------------------------------------------------------------------------------------

bool CApplGrpSheet::ApplyChanges() {
  if (mode_ == kAdmSheetView) return true;
  // The field checks apply to add and copy; an update goes straight to the storage set check.
  if (addMode()) {
    if (fields_.empty()) {
      AdmShowError(kNoFields);
      ShowPage(fieldPage_);
      return false;
    }
    // Expire type A needs a field that carries the expiration role, so the sheet stays open until
    // one has it.
    const bool expiration = std::any_of(fields_.begin(), fields_.end(),
                                        [](const AdmApplGroupFieldEntry& f) { return (f.mask & kAdmFieldExpiration) != 0; });
    if (!expiration && ExpireType() == 'A') {
      AdmShowError(kNeedExpirationField);
      return false;
    }
    // A missing length stops the check at once, but a value that is too long does not: the loop
    // goes on so that each such field gets one message. With length 3, "ABC" passes and "ABCD" is
    // refused.
    bool refused = false;
    for (const AdmApplGroupFieldEntry& f : fields_) {
      if (f.type != 'S') continue;
      if (f.stringLen == 0) {
        AdmShowError(kNoStringLength, {GuiArgText(f.name.c_str()), GuiArgText(""), GuiArgText(kMaxStringLength)});
        ShowPage(fieldInfo_);
        return false;
      }
      for (const auto& [internal, external] : f.values) {
        if (internal.size() <= f.stringLen) continue;
        AdmShowError(kValueTooLong, {GuiArgText(internal.c_str()), GuiArgText(""), GuiArgText(f.name.c_str())});
        ShowPage(fieldInfo_);
        refused = true;
        break;
      }
    }
    if (refused) return false;
  }
  if ((general_->type() & kAdmApplGroupStorageSet) != 0 && StorageSetId() == 0) {
    AdmShowError(kChooseStorageSet);
    ShowPage(storagePage_);
    return false;
  }
  if (pendingQuestion && std::none_of(fields_.begin(), fields_.end(), [](const AdmApplGroupFieldEntry& f) {
        return (f.mask & kAdmFieldSegmentDate) != 0;
      })) {
    if (AdmAskYesNo(kNoSegmentDateField, {}, false) == 0) return false;
    // The answer is remembered, so pressing OK again after a refused request does not repeat the
    // question.
    pendingQuestion = false;
  }
  GuiBeginBusy(kBusyLoading);
  // The page is disabled while the requests run. There is no return before it is enabled again and
  // the busy state ends.
  general_->Enable(false);
  // Fixed-length strings are stored padded, and in the field's case.
  for (AdmApplGroupFieldEntry& f : fields_) {
    if (f.type != 'S') continue;
    for (auto& [internal, external] : f.values) {
      // With length 5, "AB" becomes "AB" and three spaces. The list itself is changed, so the
      // request and the tree entry get the same text, and a second OK finds nothing left to pad.
      if (f.stringType == 'F' && internal.size() < f.stringLen) internal.resize(f.stringLen, ' ');
      upperOrLower(internal, f.stringCase);
    }
  }
  const bool done = addMode() ? AddGroup() : UpdateGroup();
  general_->Enable(true);
  GuiEndBusy();
  return done;
}

// Fills the record from the pages and lists, leaving agid and the application array to the caller.
// The record points into packed, so packed must outlive each use of the record, and the caller
// must pass a zeroed record.
void CApplGrpSheet::FillRecord(QvrAppGroupInfo& r, AdmPackedApplGroupFields& packed) const {
  const CAGGeneralPage& page = *general_;
  std::snprintf(r.name, sizeof r.name, "%s", page.name().c_str());
  std::snprintf(r.description, sizeof r.description, "%s", page.description().c_str());
  r.type = page.type();
  r.dbSeg = static_cast<uint8_t>(page.dbSeg());
  int32_t rows = 0;
  AdmParseLong(page.rowsText().c_str(), &rows, 0);
  r.segRows = static_cast<uint32_t>(rows);
  r.annType = page.annType();
  // A new cache-only group has no storage set, so the storage and logging pages are ignored and
  // fixed values go in. In an update the pages' values are used for this type too.
  if (addMode() && (r.type & kAdmApplGroupCacheOnly) != 0) {
    r.log = 0;
    r.sid = 0;
    r.objSize = kFixedObjSize;
    r.dbExpDate = kFixedExpireDays;
    r.smCacheDoc = kFixedCacheDays;
    r.mgrtCacheDate = static_cast<uint32_t>(-1);
    r.dbMgrtDate = 0;
    r.reimportExpDate = 0;
    r.expireType = 'S';
  } else {
    r.log = logMask;
    r.sid = StorageSetId();
    r.expireType = ExpireType();
    r.objSize = static_cast<uint32_t>(StorageNumber(&AdmApplGroupStorage::objSizeKb)) * 1024U;
    r.dbExpDate = static_cast<uint32_t>(StorageNumber(&AdmApplGroupStorage::expireDays));
    r.smCacheDoc = static_cast<uint32_t>(StorageNumber(&AdmApplGroupStorage::cacheDays));
    r.mgrtCacheDate = static_cast<uint32_t>(StorageNumber(&AdmApplGroupStorage::migrateCacheDays));
    r.dbMgrtDate = static_cast<uint32_t>(StorageNumber(&AdmApplGroupStorage::migrateDays));
    r.reimportExpDate = static_cast<uint32_t>(StorageNumber(&AdmApplGroupStorage::reimportDays));
  }
  r.reserved = 0;
  // The outer vectors get their final size before any pointer is taken, so later steps cannot move
  // their elements.
  packed.fields.assign(fields_.size(), QvrAppGroupField{});
  packed.internal.resize(fields_.size());
  packed.external.resize(fields_.size());
  packed.internalPointers.resize(fields_.size());
  packed.externalPointers.resize(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    const AdmApplGroupFieldEntry& e = fields_[i];
    QvrAppGroupField& f = packed.fields[i];
    std::snprintf(f.name, sizeof f.name, "%s", e.name.c_str());
    f.type = e.type;
    f.qual = e.qual;
    f.stringType = e.stringType;
    f.stringLen = e.stringLen;
    f.stringCase = e.stringCase;
    f.mask = e.mask;
    std::snprintf(f.leading, sizeof f.leading, "%s", e.leading.c_str());
    std::snprintf(f.strip, sizeof f.strip, "%s", e.strip.c_str());
    std::snprintf(f.trailing, sizeof f.trailing, "%s", e.trailing.c_str());
    for (const auto& [internal, external] : e.values) {
      packed.internal[i].push_back(internal);
      packed.external[i].push_back(external);
    }
    // Pointers are collected in a second pass, after the last push_back. Growing the vector moves
    // its strings, and a short string's characters move with it, so pointers taken during the
    // first pass could dangle.
    for (std::string& s : packed.internal[i]) packed.internalPointers[i].push_back(s.data());
    for (std::string& s : packed.external[i]) packed.externalPointers[i].push_back(s.data());
    f.aliasNum = static_cast<uint16_t>(e.values.size());
    f.internalValues = e.values.empty() ? nullptr : packed.internalPointers[i].data();
    f.externalValues = e.values.empty() ? nullptr : packed.externalPointers[i].data();
  }
  r.fieldCount = static_cast<uint16_t>(packed.fields.size());
  r.fields = packed.fields.empty() ? nullptr : packed.fields.data();
  // The head is sent inside the group record under id 0, the same id onPermRow recognises, which
  // is why SendPermissions skips it.
  const AdmApplGroupPermEntry& head = perms_.front();
  packed.restriction = head.restriction;
  r.perm.id = 0;
  r.perm.idPerms = head.idPerms;
  r.perm.docPerms = head.docPerms;
  r.perm.annPerms = head.annPerms;
  // An empty restriction is sent as null, and loading turns null back into an empty text.
  r.perm.qRestrict = packed.restriction.empty() ? nullptr : packed.restriction.data();
}

bool CApplGrpSheet::AddGroup() {
  QvrAppGroupInfo record{};
  AdmPackedApplGroupFields packed;
  FillRecord(record, packed);
  const std::string name = general_->name();
  QvrSession* session = sessionOf(node_);
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_AddApplGroup(session, &record, static_cast<int32_t>(record.sid));
  }
  // A name already in use is handled before the general check, so the message appears at the name
  // field with the first page in front.
  if (rc == kDuplicate) {
    setActivePage(0);
    AdmShowFieldError(general_, kSheetNameTaken, GuiArgText(name.c_str()), adm_ids::kApplGroupName);
    return false;
  }
  if (AdmCheckServerRc(rc, name.c_str(), kAddExists, kAddMissing, session) != 0) return false;
  // The adder holds all four id permissions on the new group, so the tree entry made from this
  // record must show 15 whatever the head says.
  record.perm.idPerms = kAllIdPerms;
  // A new group has no applications yet.
  node_->applGroups.push_back(AdmApplGroupNodeOf(record));
  AdmListAddedObject(name.c_str(), kImageApplGroup, general_->description().c_str());
  // Nothing here sets record.agid, so it comes from the add request, which must succeed first. The
  // group exists by now, so a refused row does not keep the sheet open.
  SendPermissions(record.agid, true);
  // The report looks the group up by name in the tree, so the entry must have been added before
  // this call.
  WriteChangeReport(name, kAdmApplGroupChange.add);
  return true;
}

bool CApplGrpSheet::UpdateGroup() {
  QvrAppGroupInfo record{};
  AdmPackedApplGroupFields packed;
  FillRecord(record, packed);
  // The chosen set travels as a separate argument, while the record keeps the set the group was
  // loaded with.
  const uint32_t chosenSid = record.sid;
  record.agid = group_->agid;
  std::memcpy(record.agidName, group_->agidName, sizeof record.agidName);
  record.sid = group_->sid;
  record.appCount = group_->appCount;
  // Only borrowed from group_, which goes on owning the array; the pointer is dropped again after
  // the request.
  record.apps = group_->apps;
  const std::string name = general_->name();
  QvrSession* session = sessionOf(node_);
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    rc = QvrReq_UpdateApplGroup(session, &record, static_cast<int32_t>(chosenSid));
  }
  const bool renamed = name != loadedName_;
  // A duplicate code is blamed on the name only if the name was changed; otherwise it goes through
  // the general check.
  if (rc == kDuplicate && renamed) {
    setActivePage(0);
    AdmShowFieldError(general_, kSheetNameTaken, GuiArgText(name.c_str()), adm_ids::kApplGroupName);
    return false;
  }
  if (AdmCheckServerRc(rc, name.c_str(), kUpdateExists, kUpdateMissing, session) != 0) return false;
  if (group_->sid == 0 && chosenSid != 0) AdmShowError(kNowInStorageSet);
  // The entry still has its old name here. It must be renamed before WriteChangeReport, which
  // searches by the new one.
  if (AdmApplGroupNode* entry = groupNamed(node_, loadedName_)) {
    // Compared before the description is overwritten, because the object list is told what
    // changed.
    const bool described = entry->description != general_->description();
    if (renamed) entry->name = name;
    if (described) entry->description = general_->description();
    AdmListUpdatedObject(renamed, name.c_str(), described, entry->description.c_str());
    entry->objSize = record.objSize;
    // The tree entry caches the database values of the application id field, so they are rebuilt
    // from the edited list, already padded and in the right case.
    for (const AdmApplGroupFieldEntry& f : fields_) {
      if ((f.mask & kAdmFieldApplId) == 0) continue;
      entry->valueTexts.clear();
      for (const auto& [internal, external] : f.values) entry->valueTexts.push_back(internal);
    }
  }
  record.apps = nullptr;
  record.appCount = 0;
  SendPermissions(record.agid, false);
  WriteChangeReport(name, kAdmApplGroupChange.update);
  return true;
}

bool CApplGrpSheet::SendPermissions(uint32_t agid, bool adding) {
  QvrSession* session = sessionOf(node_);
  const std::string self = node_->user != nullptr && node_->user->userId != nullptr ? node_->user->userId : "";
  wxBusyCursor wait;
  for (size_t i = 1; i < perms_.size(); ++i) {
    const AdmApplGroupPermEntry& e = perms_[i];
    // The row needs a writable pointer, so it gets a local copy that lives until the request of
    // this round has returned.
    std::string restriction = e.restriction;
    QvrAppGroupPerm row{static_cast<uint32_t>(e.id), e.idPerms, e.docPerms, e.annPerms,
                        restriction.empty() ? nullptr : restriction.data()};
    QvrReqRc rc = QVR_RC_OK;
    const int* messages = nullptr;
    if (adding) {
      // The server gives the user who adds the group every permission himself.
      if (e.holder == self) continue;
      rc = QvrReq_AddApplGroupPerm(session, static_cast<int32_t>(agid), &row, e.id);
      messages = kPermAdd;
    } else if (e.onServer == 0 && e.state != kAdmEntryRemoved) {
      // The holder is new in this sheet. One that was added and removed again before OK fails this
      // test and the later ones, so nothing is sent for it.
      rc = QvrReq_AddApplGroupPerm(session, static_cast<int32_t>(agid), &row, e.id);
      messages = kPermAdd;
    } else if (e.onServer != 0 && (e.state == kAdmEntryAdded || e.state == kAdmEntryChanged)) {
      // State added together with onServer set means the holder was removed and then added again;
      // its row still exists and is updated.
      rc = QvrReq_UpdateApplGroupPerm(session, static_cast<int32_t>(agid), &row, e.id);
      messages = kPermUpdate;
    } else if (e.onServer != 0 && e.state == kAdmEntryRemoved) {
      rc = QvrReq_DeleteApplGroupPerm(session, static_cast<int32_t>(agid), e.id);
      messages = kPermDelete;
    } else {
      // A loaded row that nobody touched needs no request.
      continue;
    }
    // The first refusal ends the loop. Rows sent before it stay in force, and later ones are not
    // tried.
    if (AdmCheckServerRc(rc, e.holder.c_str(), messages[0], messages[1], session) != 0) return false;
  }
  return true;
}

// ---- The change report ---------------------------------------------------------------------------

namespace agsheet {

const char* agsYesNo(bool on) { return AdmLoadText(on ? 63458 : 63459); }

void comparedBit(int text, uint32_t now, uint32_t old, uint32_t bits, bool isNew) {
  // A mask of several bits counts as on only if all are set: for mask 6, a change from 2 to 6 is
  // reported as No becoming Yes, while 2 alone is No.
  const bool on = (now & bits) == bits, was = (old & bits) == bits;
  const std::string value = agsYesNo(on), before = agsYesNo(was);
  const bool changed = isNew || on != was;
  // A new entry is marked as changed but has no earlier value to show.
  AdmReportText(text, value.c_str(), changed ? 1 : 0, !isNew && on != was ? before.c_str() : nullptr);
}

void loggingChanges(uint32_t now, uint32_t old) {
  struct Line {
    uint32_t bit;
    int text;
  };
  // The lines are reported in table order, not in bit order. A log word of 6 gives Yes for bits 2
  // and 4 and No for the rest.
  static constexpr Line kFirst[] = {{8, 64179}, {2, 64180}, {1, 64181}, {4, 64182}, {256, 64183}, {16, 64184}, {512, 64185}};
  static constexpr Line kObjects[] = {{32, 64187}, {64, 64188}};
  static constexpr Line kNotes[] = {{1024, 64190}, {2048, 64191}, {4096, 64192}};
  AdmReportText(63587, nullptr, 0, nullptr);
  AdmReportText(64178, nullptr, 0, nullptr);
  for (const Line& l : kFirst) comparedBit(l.text, now, old, l.bit, false);
  AdmReportText(64186, nullptr, 0, nullptr);
  for (const Line& l : kObjects) comparedBit(l.text, now, old, l.bit, false);
  AdmReportText(64189, nullptr, 0, nullptr);
  for (const Line& l : kNotes) comparedBit(l.text, now, old, l.bit, false);
}

void permissionChanges(const std::vector<AdmApplGroupPermEntry>& perms) {
  struct Line {
    uint16_t bits;
    int text;
  };
  // Each permission word has its own table, since a bit's meaning depends on the word: bit 8 has
  // one text here and another in the two tables below.
  static constexpr Line kId[] = {{6, 64203}, {1, 64204}, {8, 64205}};
  static constexpr Line kDoc[] = {{1, 64194}, {16, 64195}, {32, 64196}, {64, 64197}, {2, 64198}, {4, 64199}, {8, 64200}};
  static constexpr Line kAnn[] = {{1, 64194}, {2, 64198}, {64, 64197}, {4, 64199}, {8, 64200}};
  // Removed holders get no section of their own; they show only as the change mark on the heading.
  const bool removed = std::any_of(perms.begin(), perms.end(),
                                   [](const AdmApplGroupPermEntry& e) { return e.state == kAdmEntryRemoved; });
  AdmReportText(64114, nullptr, 0, nullptr);
  AdmReportText(63600, nullptr, removed ? 1 : 0, nullptr);
  for (const AdmApplGroupPermEntry& e : perms) {
    if (e.state == kAdmEntryRemoved) continue;
    // Sending the rows does not alter onServer, so a holder added in this sheet still counts as
    // new here. The head has onServer 1 and is compared with its loaded values.
    const bool isNew = e.onServer == 0;
    AdmReportText(64114, nullptr, 0, nullptr);
    AdmReportText(63711, e.holder.c_str(), isNew ? 1 : 0, nullptr);
    AdmReportText(64202, nullptr, 0, nullptr);
    for (const Line& l : kId) comparedBit(l.text, e.idPerms, e.loadedId, l.bits, isNew);
    AdmReportText(64193, nullptr, 0, nullptr);
    for (const Line& l : kDoc) comparedBit(l.text, e.docPerms, e.loadedDoc, l.bits, isNew);
    AdmReportText(64201, nullptr, 0, nullptr);
    for (const Line& l : kAnn) comparedBit(l.text, e.annPerms, e.loadedAnn, l.bits, isNew);
    AdmReportText(64114, nullptr, 0, nullptr);
    const bool changed = isNew || e.restriction != e.loadedRestriction;
    AdmReportText(63715, e.restriction.c_str(), changed ? 1 : 0,
                  !isNew && changed ? e.loadedRestriction.c_str() : nullptr);
  }
}

}  // namespace agsheet

void CApplGrpSheet::WriteChangeReport(const std::string& name, int index) {
  QvrSession* session = sessionOf(node_);
  AdmApplGroupNode* entry = groupNamed(node_, name);
  if (entry == nullptr) return;
  QvrAppGroupInfo* now = nullptr;
  GuiBeginBusy(kBusyReport);
  QvrReqRc rc = QVR_RC_OK;
  {
    wxBusyCursor wait;
    // The group is read again, so the report describes what the server stored rather than what the
    // pages hold.
    rc = QvrReq_GetApplGroup(session, static_cast<int32_t>(entry->agid), "=0", &now);
  }
  GuiEndBusy();
  if (AdmCheckServerRc(rc, name.c_str(), kGroupExists, kGroupMissing, session) != 0 || now == nullptr) {
    QvrReq_FreeAppGroupInfo(now);
    return;
  }
  const bool update = mode_ == kAdmSheetUpdate;
  // Null after a plain add, the source group after a copy, and the state before the change after
  // an update. The update branch can dereference it because Load fails without a group.
  const QvrAppGroupInfo* old = group_;
  const int result = AdmApplGroupChangeReport([&] {
    const bool renamed = update && name != loadedName_;
    AdmReportText(63579, name.c_str(), renamed ? 1 : 0, renamed ? loadedName_.c_str() : nullptr);
    AdmReportApplGroupGeneral(now, nullptr, old);
    if (update)
      loggingChanges(now->log, old->log);
    else
      AdmReportApplGroupLogging(now);
    AdmReportApplGroupStorage(now, old);
    int sections = 0;
    if (update)
      permissionChanges(perms_);
    else
      sections = AdmReportApplGroupPermissions(now, node_);
    AdmReportApplGroupFields(now, old);
    return sections;
  });
  // The report is sent only if building it returned 0. The new record is freed afterwards either
  // way, once its agid has been used.
  if (result == 0) AdmSendChangeReport(node_, index, name.c_str(), static_cast<int32_t>(now->agid), nullptr, -1);
  QvrReq_FreeAppGroupInfo(now);
}
