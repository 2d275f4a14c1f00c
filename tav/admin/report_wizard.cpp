// The report wizard's sheet and its first four pages.
#include "tav/admin/report_wizard.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_prop_sheet.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/object_list.h"
#include "tav/admin/parm_sync.h"
#include "tav/admin/parm_text_editor.h"
#include "tav/admin/report_wizard_finish.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/storage_set_dialog.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/gui/env/message.h"

namespace aw = adm_wizard;
using ostrell::ui::PropertySheet;

// Gathers the definition of an application, its application group and its folder page by page in
// one process-wide state, returned here by reference. The sheet's constructor resets that state
// before it builds the pages; each page then checks its input on Next and stores it there for the
// pages after it. Keyword values and field definitions live outside the state, shared with the
// indexer's dialogs, and are carried over into option and indexer texts. The application record
// only points into those texts, so a change to either must be followed by AdmWizardSyncTexts. With
// a single state, two wizards cannot run side by side.
ReportWizardState& AdmWizardState() {
  static ReportWizardState state;
  return state;
}

namespace {

// Serves both as the starting value and as the value the General page puts back when indexing by
// group is chosen.
constexpr uint32_t kNewAppObjectSize = 102400;
constexpr int kNameMax = 60;
// Tested as a mask: one matching bit is enough to be offered the wizard.
constexpr uint16_t kWizardAuthority = 0x17;
constexpr uint16_t kSystemAdministrator = 0x04;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(QvrOs_CharToUpper(c));
  return text;
}

bool equalNoCase(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// The language library's words for yes and no, as the indexer writes its
// keywords: in capitals.
std::string word(int textId) { return upper(AdmLoadText(textId)); }

// The reference goes straight into the shared keyword table, so a copy is needed to keep a value
// across a call that rewrites the keywords.
std::string& kw(int keyword) { return AdmParms().values[static_cast<size_t>(keyword)]; }

// The option text of a new report, before the indexer said anything.
std::string defaultOptions(int32_t codePage, bool lineCount) {
  // Each setter edits the same text in turn. Line data starts with code page 500 and a line count
  // of 0; AFP data starts with 850 and no line count entry at all.
  std::string text;
  QvrOpt_SetCodePage(text, codePage);
  if (lineCount) QvrOpt_SetLineCount(text, 0);
  QvrOpt_SetPageWidth(text, 0.0f);
  QvrOpt_SetPageLength(text, 0.0f);
  QvrOpt_SetOrientation(text, 0);
  QvrOpt_SetCarriageControl(text, 1);
  QvrOpt_SetTrc(text, 0);
  QvrOpt_SetShiftMode(text, 0);
  QvrOpt_SetRecordFormat(text, 2);
  QvrOpt_SetRecordLength(text, 133);
  QvrOpt_SetRecordDelimiter(text, "0A");
  return text;
}

// The indexer's new text from the keyword values becomes the application's.
void rewriteIndexerText() {
  // The shared parameter text serves as a scratch buffer: it is emptied first so that what is
  // found afterwards can only come from this write, and emptied again so that the next user does
  // not inherit it. If nothing was written, the application keeps its earlier indexer text.
  ReportWizardState& st = AdmWizardState();
  AdmIndexerParms& p = AdmParms();
  p.text.clear();
  AdmWriteIndexerParms();
  if (!p.text.empty()) st.indexer = p.text;
  p.text.clear();
  AdmWizardSyncTexts();
}

// Cuts a longer name to size - 1 bytes and always ends it with a zero, so the fixed arrays of the
// records cannot be overrun.
void copyName(char* out, size_t size, const std::string& name) { std::snprintf(out, size, "%s", name.c_str()); }

PropertySheet* sheetOf(ostrell::ui::PropertyPage* page) { return page->sheet(); }

}  // namespace

// ---- State ----------------------------------------------------------------------------------------------

void AdmWizardSyncTexts() {
  // The record holds bare pointers into the state's strings. Assigning or growing a string can
  // move its buffer, which would leave the old pointer dangling, so this must run after each edit
  // and before the record is used. Empty options and a missing indexer text are passed on as null.
  ReportWizardState& st = AdmWizardState();
  st.app.options = st.options.empty() ? nullptr : st.options.data();
  st.app.indexer = st.indexer ? st.indexer->data() : nullptr;
}

// Puts everything the wizard touches back to its start, including what lives outside its own
// state: the sheet modes, the indexer's keywords and the field definitions. Without this a second
// run would begin with leftovers of the first.
void AdmWizardInitState(AdmServerNode* server) {
  ReportWizardState& st = AdmWizardState();
  st = ReportWizardState{};
  st.server = server;
  st.tree = CAdminTreeView::Instance();
  st.list = CAdminListView::Instance();
  st.options = defaultOptions(500, true);

  QvrAppInfo& app = st.app;
  app.docType = 'L';
  app.docCompType = 'O';
  app.resCompType = 'O';
  app.idxType = 'A';
  app.compObjSize = kNewAppObjectSize;
  // Must agree with the group's expiration type: it is true only for 'A', and the type set below
  // is 'S'. The Storage page updates both together.
  AdmExpiresByDateField() = false;
  // What the wizard defines is added: the sheets' dialogs it reuses (the
  // indexer's CONVERT among them) must not keep the mode of an earlier
  // update or view.
  AdmApplSheetMode() = kAdmSheetAdd;
  AdmApplGroupSheetMode() = kAdmSheetAdd;
  AdmFolderSheetMode() = kAdmSheetAdd;

  QvrAppGroupInfo& group = st.group;
  group.type = 0x11;
  group.dbSeg = 'M';
  group.segRows = 2500000;
  group.annType = 'N';
  group.expireType = 'S';
  group.dbExpDate = 2555;
  group.smCacheDoc = 90;
  // Stored as an unsigned field, so -1 becomes 0xFFFFFFFF.
  group.mgrtCacheDate = static_cast<uint32_t>(-1);
  group.log = 6;
  group.objSize = 10240000;

  st.folder.annSearch = 'D';
  st.folder.perm.hits = static_cast<uint32_t>(-1);

  // The indexer starts from nothing: no keywords, no field definitions.
  AdmClearIndexerState();
  AdmParms().text.clear();
  AdmIndexerParmsSaved() = false;
  // The definitions are not part of the wizard's state, so the assignment above did not clear
  // them; old ones would be counted as folder fields on the Start page.
  for (int i = 0; i < kAdmFieldCount; ++i) AdmResetFieldDefinition(i);
  // Comes last because the assignment of a fresh state and the new options text have both replaced
  // what the record pointed to.
  AdmWizardSyncTexts();
}

std::string AdmWizardAfpOptions() { return defaultOptions(850, false); }

// Translates the indexer's keywords into the wizard's data format and then into the option text. A
// line count or shift mode whose keyword is empty keeps its earlier value, while the other
// settings are derived anew.
void AdmIndexerParmsToOptions() {
  ReportWizardState& st = AdmWizardState();
  const std::string no = word(aw::kTextNo);
  // Only the word for no switches carriage control off; an empty keyword counts as on. With it on,
  // type M gives 2 and anything else 1.
  st.carriageControl = equalNoCase(kw(kAdmKwCc), no) ? 0 : equalNoCase(kw(kAdmKwCcType), "M") ? 2 : 1;
  int32_t codePage = 0;
  AdmParseLong(kw(kAdmKwCpgid).c_str(), &codePage, 0);
  st.codePage = std::to_string(codePage);
  const bool lineCountSet = !kw(kAdmKwLineCnt).empty();
  if (lineCountSet) AdmParseLong(kw(kAdmKwLineCnt).c_str(), &st.lineCount, 0);
  st.trc = equalNoCase(kw(kAdmKwTrc), no) ? 0 : 1;
  if (!kw(kAdmKwPrMode).empty()) {
    const std::string mode = upper(kw(kAdmKwPrMode));
    // A mode other than the three listed falls back to 0.
    st.shiftMode = mode == "SOSI1" ? 1 : mode == "SOSI2" ? 2 : mode == "SOSI3" ? 3 : 0;
  }
  const std::string& format = kw(kAdmKwFileFormat);
  const size_t comma = format.find(',');
  // The part before the first comma decides. Without a comma, substr takes the whole value, so a
  // plain RECORD is recognised too.
  if (upper(format.substr(0, comma)) != "RECORD") {
    st.recordFormat = 2;
    // The delimiter is the text between the first pair of apostrophes: a value containing X'0D0A'
    // yields 0D0A.
    const size_t open = format.find('\'');
    const size_t close = open == std::string::npos ? std::string::npos : format.find('\'', open + 1);
    if (close != std::string::npos) {
      // An empty pair of apostrophes leaves the delimiter empty, as written.
      st.recordDelimiter = format.substr(open + 1, close - open - 1);
    } else {
      // Without a complete pair of apostrophes the newline follows the code page: 0A for an ASCII
      // one, 25 otherwise.
      st.recordDelimiter = Uconv_IsAsciiCcsid(codePage) != 0 ? "0A" : "25";
    }
  } else {
    const std::string rest = comma == std::string::npos ? std::string() : format.substr(comma + 1);
    // Takes only what stands between the first and second comma. RECORD,133 gives format 0 with
    // length 133; RECORD alone or with something that is no number gives format 1 and leaves the
    // earlier length in place.
    const std::string length = AdmStripChar(rest.substr(0, rest.find(',')), 3, ' ');
    int32_t n = 0;
    if (!length.empty() && AdmParseLong(length.c_str(), &n, 0) == 0) {
      st.recordFormat = 0;
      st.recordLength = n;
    } else {
      st.recordFormat = 1;
    }
    st.recordDelimiter.clear();
  }
  // Edits a copy of the present options, so entries that are not set below, such as page width and
  // length, survive.
  std::string text = st.options;
  QvrOpt_SetCodePage(text, codePage);
  if (lineCountSet) QvrOpt_SetLineCount(text, st.lineCount);
  QvrOpt_SetCarriageControl(text, st.carriageControl);
  QvrOpt_SetTrc(text, st.trc);
  QvrOpt_SetShiftMode(text, st.shiftMode);
  QvrOpt_SetRecordFormat(text, st.recordFormat);
  QvrOpt_SetRecordLength(text, st.recordLength);
  // The delimiter is written only for format 2; the record formats get an empty one, which
  // replaces a delimiter left from before.
  QvrOpt_SetRecordDelimiter(text, st.recordFormat == 2 ? st.recordDelimiter : std::string());
  st.options = std::move(text);
  AdmWizardSyncTexts();
}

// Replaces the INDEXOBJ entry up to the end of its line, so a trailing part of the old value goes
// too and the line break stays. With INDEXOBJ=ALL wanted, a line INDEXOBJ=GROUP becomes
// INDEXOBJ=ALL. A text without the keyword is left alone. The replacement may move the string's
// buffer, so the caller must sync the texts afterwards.
void AdmWizardSetIndexObj(std::string& text, const char* wanted) {
  if (text.find(wanted) != std::string::npos) return;
  const size_t at = text.find("INDEXOBJ=");
  if (at == std::string::npos) return;
  const size_t end = text.find_first_of("\r\n", at);
  text.replace(at, end == std::string::npos ? std::string::npos : end - at, wanted);
}

// One definition can give up to three folder fields: its database field and two range display
// names. A definition with all three filled counts as 3, and one with none as 0.
int32_t AdmWizardFolderFieldCount() {
  int32_t n = 0;
  for (const AdmFieldDefinition& d : AdmFieldDefinitions()) {
    if (!d.dbName.empty()) ++n;
    if (!d.rangeDisplayName1.empty()) ++n;
    if (!d.rangeDisplayName2.empty()) ++n;
  }
  return n;
}

// Definitions without a database name are skipped even if a date usage is set on them. Any flag
// other than the segment date asks for the expiration date.
bool AdmWizardAnyUsage(int flag) {
  const auto& defs = AdmFieldDefinitions();
  return std::any_of(defs.begin(), defs.end(), [flag](const AdmFieldDefinition& d) {
    if (d.dbName.empty()) return false;
    return flag == aw::kUsageSegmentDate ? d.segmentDate != 0 : d.expirationDate != 0;
  });
}

// ---- Sheet ----------------------------------------------------------------------------------------------

CReportWizardSheet::CReportWizardSheet(wxWindow* parent, AdmServerNode* server)
    : PropertySheet(AdmLoadText(aw::kTitle), parent) {
  // Must come before the pages are added, since they work on the shared state; the order of the
  // addPage calls is the order in which the wizard shows them.
  AdmWizardInitState(server);
  addPage(new CStartPage());
  addPage(new CGeneralPage());
  addPage(new CAGStgMgmtPage());
  addPage(new CNamesPage());
  addPage(new CFinishPage());
  setWizardMode();
}

bool CReportWizardSheet::Build() {
  const bool ok = create();
  CentreOnParent();
  return ok;
}

// Answers -1 when the window could not be created, and otherwise the result of the modal run.
int CReportWizardSheet::Run() {
  if (!Build()) return -1;
  return doModal();
}

// ---- Start page -----------------------------------------------------------------------------------------

CStartPage::CStartPage() : PropertyPage(aw::kStartPage, "") {}

bool CStartPage::OnInitPage() {
  // Matches the document type 'L' set by AdmWizardInitState; the two must start out equal, because
  // the handlers compare against the state and not against the buttons.
  setCheck(aw::kLineData, true);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnLineData(); }, aw::kLineData);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnAfpData(); }, aw::kAfpData);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDesign(); }, aw::kDesign);
  return true;
}

bool CStartPage::OnSetActive() {
  sheetOf(this)->setWizardButtons(PropertySheet::kNext);
  return true;
}

void CStartPage::OnLineData() {
  ReportWizardState& st = AdmWizardState();
  // Choosing the type already in force must not rewrite the indexer text.
  if (st.app.docType == 'L') return;
  st.app.docType = 'L';
  AdmSetIndexerParm(word(aw::kTextNo).c_str(), kAdmKwConvert);
  // After a sample was defined, the keywords describe real data and the options follow them.
  // Without one, the keywords are given the starting code page and carriage-control type instead.
  if (st.sampleDefined) {
    AdmIndexerParmsToOptions();
  } else {
    AdmSetIndexerParm("500", kAdmKwCpgid);
    AdmSetIndexerParm("A", kAdmKwCcType);
  }
  rewriteIndexerText();
}

void CStartPage::OnAfpData() {
  ReportWizardState& st = AdmWizardState();
  if (st.app.docType == 'A') return;
  // Line-data options do not carry over: the whole text is replaced by the AFP defaults.
  if (!st.options.empty()) st.options = AdmWizardAfpOptions();
  st.app.docType = 'A';
  AdmSetIndexerParm(word(aw::kTextYes).c_str(), kAdmKwConvert);
  rewriteIndexerText();
}

// Hands the present definition to the line indexer and takes back its text, then lets the CONVERT
// keyword decide the document type, since the user may have changed it in there. The shared
// parameter text carries the definition both ways.
void CStartPage::OnDesign() {
  ReportWizardState& st = AdmWizardState();
  AdmIndexerParms& p = AdmParms();
  // These are the same values that defaultOptions gives line data; for line data, a saved indexer
  // run replaces them further down through AdmIndexerParmsToOptions.
  st.trc = 0;
  st.recordFormat = 2;
  st.shiftMode = 0;
  st.carriageControl = 1;
  st.recordLength = 133;
  st.codePage = "500";
  st.lineCount = 0;
  st.recordDelimiter = "0A";
  if (st.indexer) {
    p.text = *st.indexer;
  } else {
    // The indexer reads the sample's format from its keywords: a line-data
    // report without a text yet hands it the wizard's data format.
    AdmClearIndexerState();
    AdmSyncViewInfo view;
    view.carriageControl = true;
    view.ccCode = st.carriageControl;
    view.trc = st.trc != 0;
    view.recordFormat = st.recordFormat;
    view.codePage = 500;
    view.shiftMode = st.shiftMode;
    view.optionText = st.options;
    AdmSetParmsFromViewInfo(view, st.app.docType);
    // Agrees with the General page, which starts with indexing by group.
    AdmSetIndexerParm("GROUP", kAdmKwIndexObj);
    p.text.clear();
    AdmWriteIndexerParms();
  }
  // Cleared before the dialog opens so that a set flag afterwards can only mean that this run
  // saved.
  AdmIndexerParmsSaved() = false;
  int rc = 0;
  {
    CLineIndexerDlg indexer(this, st.app.docType, true);
    rc = indexer.doModal();
  }
  st.sampleDefined = rc == ostrell::ui::kIdOk;
  // A text left behind is taken over whatever way the dialog ended; an empty one leaves the
  // earlier text in place.
  if (!p.text.empty()) st.indexer = p.text;
  p.text.clear();
  AdmWizardSyncTexts();
  // Without a save, the document type and the options stay as they were.
  if (!AdmIndexerParmsSaved()) return;
  AdmIndexerParmsSaved() = false;
  const std::string& convert = kw(kAdmKwConvert);
  if (upper(convert) == word(aw::kTextYes) && st.app.docType == 'L') {
    setCheck(aw::kAfpData, true);
    // Type and options are set directly instead of through OnAfpData, which would also write the
    // indexer text anew over the one just received.
    st.app.docType = 'A';
    st.options = AdmWizardAfpOptions();
    QvrOpt_SetLineCount(st.options, 0);
  } else if (upper(convert) == word(aw::kTextNo) && st.app.docType == 'A') {
    setCheck(aw::kLineData, true);
    st.app.docType = 'L';
  }
  if (st.app.docType == 'L') AdmIndexerParmsToOptions();
  // Needed a second time: the options may have been replaced since the sync above, which would
  // leave the record pointing at the old buffer.
  AdmWizardSyncTexts();
}

int CStartPage::OnWizardNext() {
  ReportWizardState& st = AdmWizardState();
  // At least one folder field is required to leave this page; -1 keeps the wizard on it. The count
  // and the expiration usage are stored in the state each time Next is pressed, as the fields may
  // have changed after a Back.
  st.folderFieldCount = AdmWizardFolderFieldCount();
  if (st.folderFieldCount == 0) {
    AdmShowError(aw::kTextNoFields);
    return -1;
  }
  st.usage16 = AdmWizardAnyUsage(aw::kUsageExpirationDate) ? 1 : 0;
  if (!AdmWizardAnyUsage(aw::kUsageSegmentDate) && !st.questionAnswered) {
    // A yes is remembered, so returning to this page does not bring the question up again.
    if (AdmAskYesNo(aw::kTextNoSegmentField, {}, false) == 1) st.questionAnswered = true;
  }
  return kDefaultPage;
}

void CStartPage::OnCancel() { AdmWizardFreeState(); }

// ---- General page ---------------------------------------------------------------------------------------

CGeneralPage::CGeneralPage() : PropertyPage(aw::kGeneralPage, "") {}

bool CGeneralPage::OnInitPage() {
  setCheck(aw::kIndexByGroup, true);
  setCheck(aw::kNoAnnotations, true);
  if (auto* size = dynamic_cast<wxTextCtrl*>(item(aw::kObjectSize))) size->SetMaxLength(4);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    // A number typed for indexing everything would no longer apply, so it is dropped before the
    // field is disabled.
    setText(aw::kObjectSize, "");
    enableSize();
  }, aw::kIndexByGroup);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { enableSize(); }, aw::kIndexAll);
  // The handlers run only on a click, so the first state of the size field has to be set here.
  enableSize();
  return true;
}

void CGeneralPage::enableSize() {
  const bool all = getCheck(aw::kIndexAll);
  enable(aw::kObjectSize, all);
  enable(aw::kObjectSizeLabel, all);
}

bool CGeneralPage::OnSetActive() {
  sheetOf(this)->setWizardButtons(PropertySheet::kBack | PropertySheet::kNext);
  return true;
}

int CGeneralPage::OnWizardNext() {
  ReportWizardState& st = AdmWizardState();
  const char* wanted = "INDEXOBJ=GROUP";
  if (getCheck(aw::kIndexAll)) {
    const std::string text = getText(aw::kObjectSize);
    int32_t size = 0;
    // Accepts 1 to 1023. The four characters the field allows would let 1024 to 9999 through,
    // hence the test. A refusal comes before anything is stored, so the state keeps its earlier
    // values.
    if (AdmParseLong(text.c_str(), &size, 0) != 0 || size < 1 || size > 1023) {
      AdmShowFieldError(this, aw::kTextBadObjectSize, GuiArgText(text.c_str()), aw::kObjectSize);
      return -1;
    }
    st.app.compObjSize = static_cast<uint32_t>(size);
    wanted = "INDEXOBJ=ALL";
  } else {
    st.app.compObjSize = kNewAppObjectSize;
  }
  // The indexer's text was written before this choice was made, so its INDEXOBJ entry has to be
  // brought into line with it.
  if (st.indexer) AdmWizardSetIndexObj(*st.indexer, wanted);
  AdmWizardSyncTexts();
  st.group.annType = getCheck(aw::kAnnotations) ? 'Y' : 'N';
  return kDefaultPage;
}

// ---- Storage page ---------------------------------------------------------------------------------------

CAGStgMgmtPage::CAGStgMgmtPage() : PropertyPage(aw::kStoragePage, "") {}

bool CAGStgMgmtPage::OnInitPage() {
  ReportWizardState& st = AdmWizardState();
  if (auto* sets = dynamic_cast<wxChoice*>(item(aw::kStorageSet))) {
    if (st.server != nullptr)
      for (const AdmStorageSetNode& s : st.server->storageSets) sets->Append(wxString::FromUTF8(s.name));
    // SetSelection needs an existing row, so an empty server leaves the choice without a
    // selection, which OnKillActive then refuses.
    if (sets->GetCount() > 0) sets->SetSelection(0);
  }
  setCheck(aw::kExpireSegment, true);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNewStorageSet(); }, aw::kNewStorageSet);
  return true;
}

bool CAGStgMgmtPage::OnSetActive() {
  ReportWizardState& st = AdmWizardState();
  // Back is assumed until Next is pressed, so a value left from an earlier visit cannot trigger
  // the expiration check.
  st.storageForward = false;
  // A server without a storage set can get one here; otherwise the sets
  // are the server's business, not the wizard's.
  if (wxWindow* button = item(aw::kNewStorageSet)) {
    button->Show(st.server != nullptr && st.server->storageSets.empty());
    Layout();
  }
  sheetOf(this)->setWizardButtons(PropertySheet::kBack | PropertySheet::kNext);
  return true;
}

int CAGStgMgmtPage::OnWizardNext() {
  // Only notes the direction; the checks themselves are in OnKillActive, which reads it.
  AdmWizardState().storageForward = true;
  return kDefaultPage;
}

int CAGStgMgmtPage::OnWizardBack() {
  // A Next refused before must not make Back check the expiration.
  AdmWizardState().storageForward = false;
  return kDefaultPage;
}

// Stores the storage set and the expiration type when the page is left. A storage set is required
// in both directions, while the match between expiration type and field is checked only on the way
// forward, so that the user can go back and change the fields.
bool CAGStgMgmtPage::OnKillActive() {
  ReportWizardState& st = AdmWizardState();
  auto* sets = dynamic_cast<wxChoice*>(item(aw::kStorageSet));
  const AdmStorageSetNode* chosen = nullptr;
  if (sets != nullptr && sets->GetSelection() != wxNOT_FOUND && st.server != nullptr) {
    const std::string name = sets->GetStringSelection().utf8_string();
    // The choice holds only names, so the set is looked up again to get at its id.
    for (const AdmStorageSetNode& s : st.server->storageSets)
      if (s.name == name) chosen = &s;
  }
  if (chosen == nullptr) {
    AdmShowFieldError(this, aw::kTextNoStorageSet, GuiArgText(""), aw::kStorageSet);
    st.storageForward = false;
    return false;
  }
  if (st.storageForward) {
    const bool byDocument = getCheck(aw::kExpireDocument);
    const bool expirationField = AdmWizardAnyUsage(aw::kUsageExpirationDate);
    int refusal = 0;
    // Expiring by document and having an expiration date field require each other: either one
    // without the other is refused, each with its own message.
    if (!expirationField && byDocument) refusal = aw::kTextNeedExpirationField;
    if (expirationField && !byDocument) refusal = aw::kTextNeedExpireByDocument;
    if (refusal != 0) {
      AdmShowError(refusal);
      st.storageForward = false;
      return false;
    }
  }
  st.group.expireType = getCheck(aw::kExpireDocument) ? 'A' : getCheck(aw::kExpireLoad) ? 'L' : 'S';
  // Keeps the flag shared with the other dialogs in step with the type just chosen.
  AdmExpiresByDateField() = st.group.expireType == 'A';
  st.group.sid = chosen->sid;
  return true;
}

void CAGStgMgmtPage::OnNewStorageSet() {
  ReportWizardState& st = AdmWizardState();
  if (st.server == nullptr) return;
  const size_t before = st.server->storageSets.size();
  if (AdmRunStorageSetDialog(this, kAdmSheetAdd) != ostrell::ui::kIdOk) return;
  // Ok alone is not taken as proof of a new set: the server's list must have grown, and only then
  // is its last entry the one to show.
  if (st.server->storageSets.size() <= before) return;
  if (auto* sets = dynamic_cast<wxChoice*>(item(aw::kStorageSet))) {
    sets->Append(wxString::FromUTF8(st.server->storageSets.back().name));
    // The button is offered when the server has no set, so the first one added becomes row 0.
    sets->SetSelection(0);
  }
}

// ---- Names page -----------------------------------------------------------------------------------------

CNamesPage::CNamesPage() : PropertyPage(aw::kNamesPage, "") {}

bool CNamesPage::OnInitPage() {
  for (int id : {aw::kApplName, aw::kGroupName, aw::kFolderName})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(kNameMax);
  setCheck(aw::kCopyToGroup, true);
  setCheck(aw::kCopyToFolder, true);
  // What is typed runs on into the names below while their boxes are checked.
  auto copyOn = [this](int from) {
    const std::string text = getText(from);
    // An application name reaches the folder only through the group: with the group's box
    // unchecked it stops there, even if the folder's box is checked. With both checked, typing ABC
    // fills all three names.
    if (from == aw::kApplName) {
      if (!getCheck(aw::kCopyToGroup)) return;
      setText(aw::kGroupName, text);
    }
    if (getCheck(aw::kCopyToFolder)) setText(aw::kFolderName, text);
  };
  Bind(wxEVT_TEXT, [copyOn](wxCommandEvent&) { copyOn(aw::kApplName); }, aw::kApplName);
  Bind(wxEVT_TEXT, [copyOn](wxCommandEvent&) { copyOn(aw::kGroupName); }, aw::kGroupName);
  return true;
}

bool CNamesPage::OnSetActive() {
  sheetOf(this)->setWizardButtons(PropertySheet::kBack | PropertySheet::kNext);
  return true;
}

// Checks the names in the order of the page and stops at the first refusal, with the focus meant
// for the field at fault. Nothing is stored until all three have passed, so the state never holds
// a mix of new and old names.
int CNamesPage::OnWizardNext() {
  ReportWizardState& st = AdmWizardState();
  QvrSession* session = st.server != nullptr ? st.server->session : nullptr;
  const std::string app = getText(aw::kApplName), group = getText(aw::kGroupName), folder = getText(aw::kFolderName);
  auto refuse = [this](int textId, const std::string& insert, int control) {
    AdmShowFieldError(this, textId, GuiArgText(insert.c_str()), control);
    return -1;
  };
  auto blank = [](const std::string& name) { return name.empty() || AdmIsBlank(name.c_str()) != 0; };

  if (blank(app)) return refuse(aw::kTextNoApplName, "", aw::kApplName);
  if (AdmHasNoSpecialChars(app.c_str(), 2) == 0) return refuse(aw::kTextBadCharacters, app, aw::kApplName);
  if (AdmTextFitsServer(session, app.c_str(), kNameMax) != 1) return refuse(aw::kTextTooLong, app, aw::kApplName);

  if (blank(group)) return refuse(aw::kTextNoGroupName, "", aw::kGroupName);
  // Compared without regard to case, so *unassigned is refused as well. It is tested before the
  // character check so that the user gets the message about the reserved name.
  if (equalNoCase(group, "*UNASSIGNED")) return refuse(aw::kTextReservedName, group, aw::kGroupName);
  if (AdmHasNoSpecialChars(group.c_str(), 3) == 0) return refuse(aw::kTextBadCharacters, group, aw::kGroupName);
  if (AdmTextFitsServer(session, group.c_str(), kNameMax) != 1) return refuse(aw::kTextTooLong, group, aw::kGroupName);
  if (AdmWizardGroupNameUsed(group.c_str()) != 0) {
    // No message is given from here; the page just returns the user to the field.
    if (wxWindow* edit = item(aw::kGroupName)) edit->SetFocus();
    return -1;
  }

  if (blank(folder)) return refuse(aw::kTextNoFolderName, "", aw::kFolderName);
  if (AdmHasNoSpecialChars(folder.c_str(), 5) == 0) return refuse(aw::kTextBadCharacters, folder, aw::kFolderName);
  if (AdmTextFitsServer(session, folder.c_str(), kNameMax) != 1) return refuse(aw::kTextTooLong, folder, aw::kFolderName);
  if (AdmWizardFolderNameUsed(folder.c_str()) != 0) {
    if (wxWindow* edit = item(aw::kFolderName)) edit->SetFocus();
    return -1;
  }

  copyName(st.app.name, sizeof st.app.name, app);
  copyName(st.group.name, sizeof st.group.name, group);
  copyName(st.folder.name, sizeof st.folder.name, folder);
  return kDefaultPage;
}

// ---- The tree's command ---------------------------------------------------------------------------------

bool AdmCanRunReportWizard(CAdminTreeView* tree, AdmServerNode* node) {
  if (tree == nullptr || node == nullptr || node->session == nullptr) return false;
  // A node without a user record counts as having no authority, which makes the test below fail.
  const uint16_t authority = node->user != nullptr ? node->user->authority : 0;
  return (authority & kWizardAuthority) != 0 && tree->IsCurrentServerLoggedOn() != 0;
}

void AdmOnReportWizard(CAdminTreeView* tree, wxWindow* parent) {
  AdmServerNode* node = tree != nullptr ? tree->GetServerNode(nullptr) : nullptr;
  if (node == nullptr || node->session == nullptr) return;
  // The sets are loaded on first need, because the Storage page fills its choice from this list
  // and does not load it itself. If the load fails, the wizard does not open.
  if (node->storageSets.empty()) {
    if (tree->LoadCategory(kAdmStorageSets) == 0) return;
    const uint16_t authority = node->user != nullptr ? node->user->authority : 0;
    if (node->storageSets.empty() && (authority & kSystemAdministrator) != 0) {
      AdmShowError(aw::kTextNoStorageSets);
      return;
    }
  }
  // The sheet lives on the stack for the length of the modal run; its constructor resets the
  // shared state for this server.
  CReportWizardSheet sheet(parent, node);
  sheet.Run();
}
