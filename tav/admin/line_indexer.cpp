/*
 * Runs the window in which triggers, indexes and fields are marked on a sample of line data and
 * turned into indexer parameters. Opening asks for the sample file, loads or presets the
 * parameters, runs the parameter sheet and only then reads the sample with the resulting format.
 * Commands, sheets and the list window work on two process-wide objects, the parameters and the
 * window state, and after a change the window brings panes, buttons and highlights up to date.
 * Paging also searches for the trigger group again, because what may be added depends on where it
 * was found. Closing either saves the parameters or puts the field definitions back, then clears
 * the shared state.
 */
#include "tav/admin/line_indexer.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/commands.h"
#include "platform/ui/menus.h"
#include "platform/ui/resources.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/indexer_dialogs.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_window_common.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/parm_text_editor.h"
#include "tav/admin/print_sample.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_viewer_commands.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/zoom_dialog.h"


namespace {

// The open window, or null. The constructor sets it; a failed opening, a completed close and the
// destructor clear it.
CLineIndexerDlg* gCurrent = nullptr;

bool equalNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return QvrOs_CharToUpper(x) == QvrOs_CharToUpper(y); });
}

int32_t numberOf(const std::string& text, int32_t def) {
  int32_t n = def;
  // An empty text and one that AdmParseLong refuses both give the default, so callers need no
  // check of their own.
  if (text.empty() || AdmParseLong(text.c_str(), &n, def) != 0) return def;
  return n;
}

// Counts the slots in use instead of relying on the highest number: definitions keep their slot,
// so there may be gaps between them.
int triggersInUse() {
  int n = 0;
  for (const AdmIndexerTrigger& t : AdmParms().triggers) n += t.inUse() ? 1 : 0;
  return n;
}
int fieldsInUse() {
  int n = 0;
  for (const AdmIndexerField& f : AdmParms().fields) n += f.inUse() ? 1 : 0;
  return n;
}
int indexesInUse() {
  int n = 0;
  for (const AdmIndexerIndex& i : AdmParms().indexes) n += i.inUse() ? 1 : 0;
  return n;
}

// The bytes of a client text in the document code page, as hex digits; the
// text's own bytes when it does not convert.
std::string hexInDocument(UconvConverter* converter, const std::string& text) {
  if (converter != nullptr && !text.empty()) {
    char out[kAdmWorkBufferSize];
    // The size goes in as the room in the buffer and comes back as the number of bytes converted.
    uint32_t size = sizeof out;
    if (Uconv_Convert(converter, text.data(), static_cast<uint32_t>(text.size()), out, &size) == 0)
      return AdmBytesToHex(std::string_view(out, size));
  }
  return AdmBytesToHex(text);
}

}  // namespace

void (*CLineIndexerDlg::beep)() = wxBell;
// While null, the real context menu is shown; a function set here gets the menu and picks the
// command in the user's place.
int (*CLineIndexerDlg::popupHook)(wxMenu* menu) = nullptr;

LineIndexerState& AdmIndexerWindowState() {
  // The state outlives the window, so openWindow resets it at each opening, and references to it
  // stay valid for as long as the program runs.
  static LineIndexerState state;
  return state;
}

int AdmIndexerEntryNumber(const std::string& text) {
  // Reads what follows the first blank: a word, a blank and 12 give 12. The word itself must
  // therefore hold no blank. A text without a blank, or without digits after it, gives 0.
  const size_t blank = text.find(' ');
  if (blank == std::string::npos) return 0;
  return std::atoi(text.c_str() + blank + 1);
}

bool AdmIsNoPrintCC(unsigned char control) {
  static const unsigned char codes[] = {0x0B, 0x13, 0x1B, 0x8B, 0x93, 0x9B, 0xA3, 0xAB,
                                        0xB3, 0xBB, 0xC3, 0xCB, 0xD3, 0xDB, 0xE3};
  return std::find(std::begin(codes), std::end(codes), control) != std::end(codes);
}

CLineIndexerDlg::CLineIndexerDlg(wxWindow* parent, char dataType, bool definesDatabaseFields)
    : Dialog(adm_indexer::kTemplate, parent), dataType_(dataType), definesDbFields_(definesDatabaseFields) {
  gCurrent = this;
  link_ = AdmMakeIndexerWindowLink(this);
  // The link is registered here because the sheets find the window through AdmIndexerWindow, and
  // the parameter sheet already runs during the opening.
  AdmIndexerWindow() = link_.get();
}

CLineIndexerDlg::~CLineIndexerDlg() {
  LineIndexerState& st = AdmIndexerWindowState();
  // After a regular close the list is gone and the pointer null; this covers a window destroyed
  // without passing through ConfirmClose.
  if (st.listWindow != nullptr) st.listWindow->Destroy();
  st.listWindow = nullptr;
  if (gCurrent == this) gCurrent = nullptr;
  unlink();
}

CLineIndexerDlg* CLineIndexerDlg::Current() { return gCurrent; }

void CLineIndexerDlg::unlink() {
  // Clears the global link only if it is this window's own, so that a newer window's registration
  // survives the end of an older one.
  if (link_ != nullptr && AdmIndexerWindow() == link_.get()) AdmIndexerWindow() = nullptr;
}

std::string CLineIndexerDlg::PaneText(int pane) const { return panes_ != nullptr ? panes_->text(pane) : ""; }

// ---- Opening -------------------------------------------------------------------------------

bool CLineIndexerDlg::OnInitDialog() {
  if (!openWindow()) {
    // A failed or cancelled opening leaves no definitions behind. With closed_ set, a later
    // ConfirmClose ends the dialog at once, without the question and without saving.
    FreeIndexerState();
    AdmParms().text.clear();
    gCurrent = nullptr;
    unlink();
    closed_ = true;
    return false;
  }
  return true;
}

bool CLineIndexerDlg::openWindow() {
  const std::optional<std::string> path = AdmAskIndexerSampleFile(this, adm_indexer::kTextSampleFilter, 255);
  if (!path) return false;
  samplePath_ = *path;

  GuiPositionDialog(this);
  LineIndexerState& st = AdmIndexerWindowState();
  // Replaces whatever the previous window left behind. This must come before the loading below,
  // which sets the state's code page and transaction flag.
  st = LineIndexerState{};
  st.ansiCcsid = QvrOs_GetAnsiCcsid();
  lastPage_ = 1;
  matchCase_ = true;
  // Takes the copy of the field definitions that ConfirmClose restores when the user answers no.
  AdmIndexerSaveFieldDefinitions();

  AdmIndexerParms& p = AdmParms();
  bool ok = true;
  if (!p.text.empty()) {
    // Reads, checks and parses the entries with a converter from CPGID.
    ok = AdmLoadIndexerParms(QvrCs_GetCodePageServices());
    // With CONVERT=YES a line count from the loaded entries is dropped, so ReadSampleParms hands
    // the sample 0 unless the parameter sheet sets a new one.
    if (!p.values[kAdmKwLineCnt].empty() && equalNoCase(p.values[kAdmKwConvert], "YES")) {
      p.values[kAdmKwLineCnt].clear();
      p.savedValues[kAdmKwLineCnt].clear();
    }
    if (definesDbFields_) AdmSetIndexerParm(dataType_ == 'A' ? "YES" : "NO", kAdmKwConvert);
  } else {
    AdmClearIndexerState();
    p.previousText.clear();
    // Only type 'L' tries the view information. The fixed values in this block apply to the other
    // types and to an 'L' for which that call returns false.
    if (dataType_ != 'L' || !AdmIndexerSetParmsFromViewInfo()) {
      AdmSetIndexerParm("YES", kAdmKwConvert);
      AdmSetIndexerParm("STREAM", kAdmKwFileFormat);
      AdmSetIndexerParm("YES", kAdmKwCc);
      AdmSetIndexerParm("NO", kAdmKwTrc);
      AdmSetIndexerParm("Z", kAdmKwCcType);
      AdmSetIndexerParm("500", kAdmKwCpgid);
    }
    AdmSetIndexerParm("NO", kAdmKwKvfPageNames);
    AdmSetIndexerParm("YES", kAdmKwUniqueBngs);
    AdmSetIndexerParm("NO", kAdmKwInsertImm);
    AdmSetIndexerParm("ASIS", kAdmKwImageOut);
    AdmSetIndexerParm("GROUP", kAdmKwIndexObj);
    AdmSetIndexerParm("CPCS", kAdmKwMcf2Ref);
    AdmSetIndexerParm("1", kAdmKwIndexStartBy);
    AdmSetIndexerParm("NONE", kAdmKwResType);
  }
  p.text.clear();
  st.dataCcsid = numberOf(p.values[kAdmKwCpgid], 500);
  // A field with a mask is the transaction field. Finding one among the loaded fields keeps the
  // command for adding another one disabled.
  for (const AdmIndexerField& f : p.fields)
    if (f.inUse() && !f.mask.empty()) st.transactionFieldExists = true;
  // The baseline for ApplyParameters, which compares against it to decide whether the sample must
  // be read again.
  p.savedValues = p.values;
  if (!ok) {
    AdmShowError(adm_indexer::kTextUnreadable);
    return false;
  }
  if (!CSamplePageWnd::InitGlobals()) return false;

  wxWindow* placeholder = item(adm_indexer::kSampleId);
  sample_ = new CSamplePageWnd();
  // The sample is created under a temporary id while the placeholder still holds kSampleId. It
  // takes over that id once the placeholder is gone, so two controls never share it.
  if (!sample_->Create(AdmPlaceholderRect(placeholder), this, adm_indexer::kSampleId + 20000)) return false;
  AdmReplacePlaceholder(placeholder, sample_);
  sample_->SetId(ostrell::ui::windowId(adm_indexer::kSampleId));

  // The parameter sheet of the opening derives the sample's parameters itself.
  initialSetup_ = true;
  reopenNeeded_ = false;
  previousLimitChoice_ = 2124;
  // The sheet runs before openSample so that the file is read with the format, code page and page
  // limit chosen there. initialSetup_ is true for just this run.
  if (AdmIndexerParmSheetReady()) AdmIndexerRunParmSheet(this);
  initialSetup_ = false;

  if (!openSample()) return false;
  SetTitle(wxString::FromUTF8(AdmFormatMessage(adm_indexer::kTextTitle, {GuiArgText(samplePath_.c_str())})));
  panes_ = AdmAddIndexerBars(*this, adm_indexer::kToolBar, status_);
  addCommands();
  Bind(EVT_SAMPLE_NOTIFY, &CLineIndexerDlg::onSampleNotify, this);
  AdmBindIndexerFrameEvents(
      *this, adm_indexer::kHelpContext,
      [] {
        // The pointer is cleared along with the window, so that toggleList makes a new list the
        // next time instead of showing a destroyed one.
        LineIndexerState& st = AdmIndexerWindowState();
        if (st.listWindow != nullptr) st.listWindow->Destroy();
        st.listWindow = nullptr;
        st.listVisible = false;
      },
      [this] { placeListWindow(); });
  AdmPlaceIndexerWindow(*this);
  Layout();
  sample_->SetZoom(100);

  // The group on the first page it is found on, up to INDEXSTARTBY.
  const int startBy = std::max(1, static_cast<int>(numberOf(p.values[kAdmKwIndexStartBy], 1)));
  // A start value below 1 counts as 1, and the page count caps the search: with INDEXSTARTBY 3 and
  // a sample of 2 pages, pages 1 and 2 are tried.
  for (int page = 1; page <= std::min(startBy, static_cast<int>(sample_->GetPageCount())); ++page)
    if (LocateGroupOn(page)) break;

  refreshPanes();
  sample_->SetSelectionMode(0);
  st.showDefinitions = false;
  refreshModePane();
  message(AdmLoadText(adm_indexer::kTextIdle));
  UpdateAddButtons();
  return true;
}

// Translates the parameter texts into the members that openSample passes to the sample. FILEFORMAT
// "RECORD" gives 'V' with length 0, "RECORD,133" gives 'F' with length 133, and
// "STREAM,(NEWLINE=X'0D0A')" gives 'S' with the delimiter 0D0A, the text between the quotes.
void CLineIndexerDlg::ReadSampleParms() {
  const AdmIndexerParms& p = AdmParms();
  lineCount_ = numberOf(p.values[kAdmKwLineCnt], 0);
  // Only an explicit NO turns carriage control off; an empty value counts as yes. Of the control
  // types only M is kept apart, every other value becomes 'A'.
  if (equalNoCase(p.values[kAdmKwCc], "NO"))
    ccKind_ = 'N';
  else
    ccKind_ = equalNoCase(p.values[kAdmKwCcType], "M") ? 'M' : 'A';
  AdmIndexerWindowState().dataCcsid = numberOf(p.values[kAdmKwCpgid], 500);
  trc_ = !equalNoCase(p.values[kAdmKwTrc], "NO");
  const std::string& format = p.values[kAdmKwFileFormat];
  const size_t comma = format.find(',');
  std::string first = format.substr(0, comma);
  for (char& c : first) c = static_cast<char>(QvrOs_CharToUpper(c));
  if (first == "RECORD") {
    const std::string rest = comma == std::string::npos ? std::string() : format.substr(comma + 1);
    if (rest.empty()) {
      recordFormat_ = 'V';
      recordLength_ = 0;
    } else {
      recordFormat_ = 'F';
      recordLength_ = numberOf(rest, 0);
    }
    return;
  }
  recordFormat_ = 'S';
  delimiter_.clear();
  if (comma != std::string::npos) {
    const size_t open = format.find('\'', comma + 1);
    const size_t close = open == std::string::npos ? std::string::npos : format.find('\'', open + 1);
    if (close != std::string::npos) delimiter_ = format.substr(open + 1, close - open - 1);
  }
  // Without a quoted delimiter the document's code page decides between 0A and 25. This relies on
  // dataCcsid having been set further up in this method.
  if (delimiter_.empty()) delimiter_ = Uconv_IsAsciiCcsid(AdmIndexerWindowState().dataCcsid) != 0 ? "0A" : "25";
}

bool CLineIndexerDlg::openSample() {
  wxBusyCursor wait;
  // Read anew at each opening, because ApplyParameters comes here after the user changed them.
  // Open also fills in the zoom limits that the zoom dialog uses.
  ReadSampleParms();
  return sample_->Open(samplePath_.c_str(), recordFormat_, recordLength_, delimiter_.c_str(), trc_ ? 1 : 0, ccKind_,
                       AdmIndexerWindowState().dataCcsid, lineCount_, &minZoom_, &maxZoom_,
                       AdmIndexerWindowState().pageLimit);
}

void CLineIndexerDlg::addCommands() {
  auto& c = commands();
  // The lambda for the check mark keeps this reference after the method returns, which works
  // because the state is a static object and not a member or local.
  const LineIndexerState& st = AdmIndexerWindowState();
  c.add(adm_indexer::kCmdNextPage, [this](int) { nextPage(); }, [this](int) { return sample_->GetCurrentPage() < sample_->GetPageCount(); });
  c.add(adm_indexer::kCmdPreviousPage, [this](int) { previousPage(); }, [this](int) { return sample_->GetCurrentPage() > 1; });
  c.add(adm_indexer::kCmdGoToPage, [this](int) { goToPageCommand(); }, [this](int) { return sample_->GetPageCount() > 1; });
  c.add(adm_indexer::kCmdZoom, [this](int) { zoom(); });
  c.add(adm_indexer::kCmdFind, [this](int) { find(); });
  c.add(adm_indexer::kCmdFindNext, [this](int) { findAgain(true); }, [this](int) { return SearchActive(); });
  c.add(adm_indexer::kCmdFindPrevious, [this](int) { findAgain(false); }, [this](int) { return SearchActive(); });
  c.add(adm_indexer::kCmdClearFind, [this](int) { clearFind(); }, [this](int) { return SearchActive(); });
  c.add(adm_indexer::kCmdPrint, [this](int) { print(); });
  c.add(adm_indexer::kCmdShowDefinitions, [this](int) { toggleDefinitions(); }, {}, [&st](int) { return st.showDefinitions; });
  c.add(adm_indexer::kCmdList, [this](int) { toggleList(); });
  c.add(adm_indexer::kCmdDisplayParms, [this](int) { displayParameters(); });
  // The editing commands take their enabled test from IsCommandEnabled, which the context menu
  // asks too, so toolbar and menu agree.
  c.add(adm_indexer::kCmdAddTrigger, [this](int) { addTrigger(); }, [this](int cmd) { return IsCommandEnabled(cmd); });
  c.add(adm_indexer::kCmdAddIndex, [this](int) { addIndex(); }, [this](int cmd) { return IsCommandEnabled(cmd); });
  c.add(adm_indexer::kCmdAddField, [this](int) { addField(false); }, [this](int cmd) { return IsCommandEnabled(cmd); });
  c.add(adm_indexer::kCmdAddTransField, [this](int) { addField(true); }, [this](int cmd) { return IsCommandEnabled(cmd); });
  c.add(adm_indexer::kCmdDelete, [this](int) { EditAtSelection(adm_indexer::kModeDelete, false, false); },
        [this](int cmd) { return IsCommandEnabled(cmd); });
  c.add(adm_indexer::kCmdModify, [this](int) { EditAtSelection(adm_indexer::kModeModify, true, false); },
        [this](int cmd) { return IsCommandEnabled(cmd); });
  c.add(adm_indexer::kCmdParameters, [this](int) { EditAtSelection(adm_indexer::kModeModify, true, true); },
        [](int) { return AdmIndexerParmSheetReady(); });
}

// ---- Panes and buttons -----------------------------------------------------------------------

void CLineIndexerDlg::refreshPanes() {
  // There are no panes until openWindow has added the bars, yet the parameter sheet of the opening
  // can already lead here through ApplyParameters.
  if (panes_ == nullptr || sample_ == nullptr) return;
  AdmShowIndexerPageAndZoom(*panes_, sample_->GetCurrentPage(), sample_->GetPageCount(), sample_->GetZoom());
}

void CLineIndexerDlg::refreshModePane() {
  if (panes_ == nullptr) return;
  panes_->setText(adm_indexer::kPaneMode, AdmLoadText(AdmIndexerWindowState().showDefinitions ? adm_indexer::kTextAreasMode : adm_indexer::kTextTextMode));
}

void CLineIndexerDlg::message(const std::string& text) {
  if (panes_ != nullptr) panes_->setText(adm_indexer::kPaneMessage, text);
}

void CLineIndexerDlg::wrapNotice() {
  beep();
  message(AdmLoadText(adm_indexer::kTextWrapped));
}

int CLineIndexerDlg::selectionCount() const {
  if (sample_ == nullptr) return 0;
  // Nine slots, one more than the eight selections a transaction field may have, are enough to
  // recognise too many.
  SampleSelection s[9];
  const int n = sample_->GetSelections(s, 9);
  // A single selection of length 0 is only a position in the text and counts as no selection.
  if (n == 1 && s[0].length == 0) return 0;
  return n;
}

bool CLineIndexerDlg::selectionOnNoPrintRecord() const {
  // The no-print codes apply to control kind 'M' alone. With another kind, without a selection or
  // when the record's control cannot be read, the answer is false and adding a field is not held
  // back.
  if (ccKind_ != 'M' || !ccYes()) return false;
  SampleSelection s[1];
  if (sample_->GetSelections(s, 1) < 1) return false;
  char cc = 0;
  if (!sample_->GetRecordControl(sample_->GetCurrentPage(), s[0].record, &cc)) return false;
  return AdmIsNoPrintCC(static_cast<unsigned char>(cc));
}

bool CLineIndexerDlg::IsCommandEnabled(int command) const {
  if (sample_ == nullptr || !sample_->IsOpen()) return false;
  const LineIndexerState& st = AdmIndexerWindowState();
  const AdmIndexerParms& p = AdmParms();
  const int triggers = triggersInUse(), fields = fieldsInUse(), indexes = indexesInUse();
  // New definitions are made from selected text, so none of the add commands is enabled while the
  // definitions are shown.
  const bool adding = !st.showDefinitions;
  switch (command) {
    case adm_indexer::kCmdAddTrigger: {
      if (!adding || triggers >= kAdmTriggerCount || selectionCount() != 1) return false;
      // The first trigger can be added at any time. Further ones need fieldsAllowed, like the
      // fields and indexes.
      return triggers == 0 || st.fieldsAllowed;
    }
    case adm_indexer::kCmdAddIndex:
      // An index is built from existing fields, so it needs at least one of them and, unlike the
      // other add commands, no selection.
      return adding && st.fieldsAllowed && indexes < kAdmIndexCount && fields >= 1 && selectionCount() == 0;
    case adm_indexer::kCmdAddField:
      return adding && AdmIndexerFieldSheetReady() && st.fieldsAllowed && fields < kAdmFieldCount &&
             p.triggers[0].inUse() && selectionCount() == 1 && !selectionOnNoPrintRecord();
    case adm_indexer::kCmdAddTransField: {
      if (!adding || !AdmIndexerTransFieldSheetReady() || !st.fieldsAllowed || fields >= kAdmFieldCount ||
          !p.triggers[0].inUse() || st.transactionFieldExists)
        return false;
      const int n = selectionCount();
      // One to eight selections are accepted. The no-print test applies only to a single one,
      // since it looks at the first selection's record alone.
      return n >= 1 && n <= 8 && (n != 1 || !selectionOnNoPrintRecord());
    }
    case adm_indexer::kCmdDelete:
    case adm_indexer::kCmdModify: {
      if (triggers + fields + indexes == 0) return false;
      // In text mode one definition of any kind is enough. With the definitions shown, an area
      // must also be marked, which its fill tells.
      if (!st.showDefinitions) return true;
      SampleSelection s[64];
      const int n = sample_->GetSelections(s, 64);
      for (int i = 0; i < n; ++i)
        if (s[i].fill != 0) return true;
      return false;
    }
    // The other commands use the tests registered in addCommands. A command whose registered test
    // calls this method needs a case above, or the two would call each other without end.
    default: return const_cast<CLineIndexerDlg*>(this)->commands().isEnabled(command);
  }
}

void CLineIndexerDlg::UpdateAddButtons(bool removeEmpty) {
  if (sample_ == nullptr) return;
  if (removeEmpty && !AdmIndexerWindowState().showDefinitions) {
    SampleSelection s[2];
    // Two slots suffice to tell a single selection from several. Only a lone one of length 0 is
    // removed, and only in text mode, so definition areas are never dropped here.
    if (sample_->GetSelections(s, 2) == 1 && s[0].length == 0) sample_->SetAreas(nullptr, 0);
  }
  // The toolbar follows at the next update of the window's controls.
  UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

// ---- The sample's messages ---------------------------------------------------------------------

void CLineIndexerDlg::onSampleNotify(wxCommandEvent& event) {
  if (sample_ == nullptr || !sample_->IsOpen()) return;
  switch (event.GetId()) {
    case kSampleScrolled: {
      const int page = sample_->GetCurrentPage();
      // Scrolling within a page is ignored. On a new page the sample has already moved, so
      // GoToPage is called with false and only brings the window's own state up to date.
      if (page != lastPage_) {
        LocateGroupOn(page);
        GoToPage(page, false);
      }
      break;
    }
    case kSampleSelected: onSelected(event.GetInt(), static_cast<int>(event.GetExtraLong())); break;
    case kSampleContext: onContextMenu(event.GetInt(), static_cast<int>(event.GetExtraLong())); break;
    default: break;
  }
}

void CLineIndexerDlg::onSelected(int x, int y) {
  if (AdmIndexerWindowState().showDefinitions) {
    const int hit = sample_->AreaAtPoint(x, y);
    // At least one element is allocated, so that GetSelections gets a usable buffer even when the
    // sample reports no areas.
    std::vector<SampleSelection> areas(static_cast<size_t>(std::max(sample_->GetSelectionCount(), 1)));
    const int n = sample_->GetSelections(areas.data(), static_cast<int>(areas.size()));
    areas.resize(static_cast<size_t>(n));
    bool changed = false;
    for (int i = 0; i < n; ++i) {
      // A click marks the area it hits and unmarks the rest; when hit is no index of this list,
      // all of them end up unmarked.
      const int want = i == hit ? 1 : 0;
      if (areas[i].fill != want) changed = true;
      areas[i].fill = want;
    }
    if (changed && hit >= 0 && hit < n) {
      // The areas of a transaction field go together.
      if (areas[hit].kind == 'G')
        for (SampleSelection& a : areas)
          if (a.kind == 'G' && a.record == areas[hit].record) a.fill = 1;
      MoveSelectionToFront(areas.data(), hit);
    }
    // The areas are handed back only when a mark changed, so a second click on the only marked
    // area leaves the sample as it is.
    if (changed) sample_->SetAreas(areas.data(), n);
  }
  UpdateAddButtons(true);
}

void CLineIndexerDlg::onContextMenu(int x, int y) {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(adm_indexer::kContextMenu));
  if (menu == nullptr) return;
  // Relies on the command numbers from kCmdAddTrigger to kCmdModify being consecutive; numbers
  // that the menu does not contain are passed over.
  for (int command = adm_indexer::kCmdAddTrigger; command <= adm_indexer::kCmdModify; ++command)
    if (wxMenuItem* item = menu->FindItem(command)) item->Enable(IsCommandEnabled(command));
  const int chosen = AdmIndexerMenuChoice(*this, *menu, x, y, popupHook);
  // Tested once more before running, because popupHook may return a command that is disabled in
  // the menu.
  if (chosen != wxID_NONE && IsCommandEnabled(chosen)) commands().run(chosen);
}

// ---- Paging --------------------------------------------------------------------------------

bool CLineIndexerDlg::LocateGroupOn(int page) {
  // The second pass runs only when the first one succeeded, so a page without the group is left
  // after the first.
  if (!LocateTriggers(page, false)) return false;
  return LocateTriggers(page, true);
}

void CLineIndexerDlg::nextPage() {
  wxBusyCursor wait;
  const int page = sample_->GetCurrentPage();
  if (page >= sample_->GetPageCount()) return;
  sample_->GoToPage(page + 1);
  // Kept in step with the sample, so that a later scroll message for this page is not taken for
  // another page change.
  lastPage_ = page + 1;
  refreshPanes();
  LocateGroupOn(page + 1);
  clearFind();
  if (AdmIndexerWindowState().showDefinitions) BuildDefinitionHighlights();
  UpdateAddButtons();
}

void CLineIndexerDlg::previousPage() {
  const int page = sample_->GetCurrentPage();
  if (page <= 1) return;
  sample_->GoToPage(page - 1);
  lastPage_ = page - 1;
  refreshPanes();
  const AdmIndexerTrigger& t1 = AdmParms().triggers[0];
  // A group found on a later page does not cover the page now shown. If it was found on page 5 and
  // the user goes back to 4, pages 4, 3, 2, 1 are tried until one has the group. From foundPage
  // onwards the group found still holds.
  if (t1.inUse() && t1.foundPage > 0 && page - 1 < t1.foundPage)
    for (int p = page - 1; p >= 1; --p)
      if (LocateGroupOn(p)) break;
  SetFieldsAllowed();
  clearFind();
  if (AdmIndexerWindowState().showDefinitions) BuildDefinitionHighlights();
  UpdateAddButtons();
}

void CLineIndexerDlg::GoToPage(int page, bool set) {
  if (sample_ == nullptr) return;
  // With set false the sample already shows the page, as after scrolling or a find, and only the
  // window's state follows.
  if (set) sample_->GoToPage(page);
  lastPage_ = page;
  refreshPanes();
  const AdmIndexerTrigger& t1 = AdmParms().triggers[0];
  // Searches backwards from the page for the nearest group at or before it. Without a first
  // trigger that was found before, there is nothing to search for.
  if (t1.inUse() && t1.foundPage > 0)
    for (int p = page; p >= 1; --p)
      if (LocateGroupOn(p)) break;
  SetFieldsAllowed();
  UpdateAddButtons();
  if (AdmIndexerWindowState().showDefinitions) BuildDefinitionHighlights();
}

void CLineIndexerDlg::goToPageCommand() {
  CTextFileGoToPageDlg dialog(this, sample_->GetPageCount(), sample_->GetCurrentPage());
  const int answer = runHeld(dialog);
  if (answer != ostrell::ui::kIdOk) return;
  {
    wxBusyCursor wait;
    // Choosing the page already shown moves nothing, but the find result is cleared below in
    // either case.
    if (dialog.Chosen() != sample_->GetCurrentPage()) GoToPage(dialog.Chosen());
  }
  clearFind();
}

void CLineIndexerDlg::zoom() {
  // The dialog exchanges its values through the shared zoom object: the current percent goes in
  // before it runs, and the chosen one is read only after OK.
  GuiZoom().current = sample_->GetZoom();
  CZoomDlg dialog(this);
  if (dialog.RunModal(minZoom_, maxZoom_) != ostrell::ui::kIdOk) return;
  sample_->SetZoom(GuiZoom().chosen);
  refreshPanes();
}

// ---- Find ----------------------------------------------------------------------------------------

void CLineIndexerDlg::clearFind() {
  if (sample_ != nullptr) sample_->ClearFound();
  // An empty findText_ is what makes findAgain return at once.
  findText_.clear();
  findRecord_ = -1;
}

void CLineIndexerDlg::find() {
  const std::string text = AdmAskIndexerFindText(*this, AdmIndexerWindowState().listWindow);
  if (text.empty()) return;
  SearchText(text, AdmSampleSearchMatchCase());
}

bool CLineIndexerDlg::SearchText(const std::string& text, bool matchCase) {
  findMatchCase_ = matchCase;
  findRecord_ = -1;
  const int start = sample_->GetCurrentPage();
  const bool found = AdmSearchIndexerPages(
      sample_->GetPageCount(), start, text, [this](const std::string& m) { message(m); },
      [&](int page) {
        int32_t record = -1, column = -1;
        // Each page is searched forward with the record at -1, which leaves the start on the page
        // to FindText; record then holds the hit.
        if (!sample_->FindText(text.c_str(), matchCase, page, true, false, false, &record, &column, false))
          return false;
        findText_ = text;
        findPage_ = page;
        findRecord_ = record;
        sample_->ShowFound(page, record, false);
        if (page != start) GoToPage(page, false);
        // The walk begins at the start page and goes upwards, so a hit on a lower page means that
        // it passed the end. With start 4, a hit on page 2 brings the wrap notice.
        if (page < start)
          wrapNotice();
        else
          message(AdmLoadText(adm_indexer::kTextIdle));
        return true;
      });
  // A search without a hit also drops the previous one, so find next has nothing to repeat.
  if (!found) clearFind();
  return found;
}

void CLineIndexerDlg::findAgain(bool forward) {
  if (findText_.empty()) return;
  const bool matchCase = findMatchCase_;
  const int pages = sample_->GetPageCount();
  int page = findPage_;
  bool wrapped = false;
  // AdmStepPage must stay on the left of the ||. With wrapped first, the page would no longer be
  // stepped once the search had wrapped.
  auto step = [&] { wrapped = AdmStepPage(page, pages, forward) || wrapped; };
  // Continues one record beyond the last hit, so several hits in one record count as one stop.
  int32_t record = forward ? findRecord_ + 1 : findRecord_ - 1;
  // When the last hit was at the page's edge, the search moves to the neighbouring page, and -1
  // again leaves the starting record to FindText.
  if ((forward && record > sample_->GetLastRecord(page)) || (!forward && record < 1)) {
    record = -1;
    step();
  }
  // Enough rounds to come back to the first page and search it in full. With 3 pages and the only
  // hit on page 2, the pages tried are 2 from the next record, then 3, 1 and 2 again, where the
  // same hit is found and reported as wrapped.
  for (int tries = 0; tries <= pages + 1; ++tries) {
    int32_t position = record, column = -1;
    if (sample_->FindText(findText_.c_str(), matchCase, page, forward, false, false, &position, &column, false)) {
      const int before = sample_->GetCurrentPage();
      findPage_ = page;
      findRecord_ = position;
      sample_->ShowFound(page, position, false);
      if (page != before) GoToPage(page, false);
      if (wrapped) wrapNotice();
      return;
    }
    step();
    record = -1;
  }
}

// ---- Other commands ------------------------------------------------------------------------------

void CLineIndexerDlg::toggleDefinitions() {
  LineIndexerState& st = AdmIndexerWindowState();
  st.showDefinitions = !st.showDefinitions;
  if (st.showDefinitions) {
    // The selection mode and showDefinitions must change together: 2 while the definitions are
    // shown, 0 for selecting text. The highlights are built after the mode is set.
    sample_->SetSelectionMode(2);
    BuildDefinitionHighlights();
  } else {
    sample_->SetSelectionMode(0);
  }
  refreshModePane();
  UpdateAddButtons();
}

void CLineIndexerDlg::placeListWindow() { AdmPlaceIndexerList(*this, AdmIndexerWindowState().listWindow); }

void CLineIndexerDlg::toggleList() {
  LineIndexerState& st = AdmIndexerWindowState();
  // The list is made on first use and afterwards only shown or hidden. After F1, which destroys
  // it, the next call makes a new one.
  if (st.listWindow == nullptr) {
    st.listWindow = CIndexerListDlg::CreateModeless(this);
    if (st.listWindow == nullptr) return;
    st.listVisible = true;
    placeListWindow();
    st.listWindow->Show();
    return;
  }
  st.listVisible = !st.listVisible;
  st.listWindow->Show(st.listVisible);
}

void CLineIndexerDlg::displayParameters() {
  // The order matters: the measuring sets the comment column and width before the entries are
  // written, and the dialog opens last. AdmIndexerParmsSaved is not set here, so looking at the
  // parameters does not count as accepting the changes.
  MeasureParmLines();
  AdmSaveIndexerParms(QvrCs_GetCodePageServices());
  CParmDisplayDlg dialog(this);
  runHeld(dialog);
}

void CLineIndexerDlg::print() {
  CPrintSampleDlg dialog(this, sample_);
  runHeld(dialog);
}

void CLineIndexerDlg::addTrigger() {
  LineIndexerState& st = AdmIndexerWindowState();
  // The dialog gets its mode and number through the shared state and not as arguments, so both
  // must be set before it is built.
  st.triggerMode = adm_indexer::kModeAdd;
  st.triggerNumber = 0;
  CTriggerDlg dialog(this);
  runHeld(dialog);
  UpdateAddButtons();
}

void CLineIndexerDlg::addIndex() {
  runIndexDialog(adm_indexer::kModeAdd);
  UpdateAddButtons();
}

void CLineIndexerDlg::runIndexDialog(int mode) {
  LineIndexerState& st = AdmIndexerWindowState();
  st.indexMode = mode;
  st.indexNumber = 0;
  // Set to false so that a value left by an earlier run from the list does not carry over.
  st.indexFromList = false;
  CIndexDlg dialog(this);
  runHeld(dialog);
}

void CLineIndexerDlg::addField(bool transaction) {
  LineIndexerState& st = AdmIndexerWindowState();
  // The sheet measures the new field from the selection it starts on.
  SampleSelection first{};
  // Without a usable selection the earlier record and column stay as they are.
  if (firstTextOrMarked(&first) >= 0) {
    st.selectionRecord = first.record;
    st.selectionColumn = first.column;
  }
  // A distance left over from an earlier field must not reach the new one.
  st.floatingDistance.clear();
  // The sheets are started by functions, not as a Dialog object, so runHeld cannot wrap them. Each
  // begin needs its end on every path, or the window and its list stay disabled.
  BeginSubDialog();
  if (transaction)
    AdmIndexerRunTransFieldSheet(this, adm_indexer::kModeAdd, -1);
  else
    AdmIndexerRunFieldSheet(this, adm_indexer::kModeAdd, -1);
  EndSubDialog();
  UpdateAddButtons();
}

void CLineIndexerDlg::BeginSubDialog() { AdmHoldIndexerList(*this, AdmIndexerWindowState().listWindow); }

void CLineIndexerDlg::EndSubDialog() { AdmReleaseIndexerList(*this, AdmIndexerWindowState().listWindow); }

int CLineIndexerDlg::runHeld(ostrell::ui::Dialog& dialog) {
  return AdmRunHeldDialog(*this, AdmIndexerWindowState().listWindow, dialog);
}

// ---- Parameters after the parameter sheet ------------------------------------------------------

void CLineIndexerDlg::ApplyParameters() {
  AdmIndexerParms& p = AdmParms();
  bool reopen = reopenNeeded_;
  // These five parameters change how the file is cut into records and read, so a difference in one
  // of them, ignoring case, requires a new opening.
  for (int kw : {kAdmKwCc, kAdmKwCpgid, kAdmKwTrc, kAdmKwCcType, kAdmKwFileFormat})
    if (!equalNoCase(p.values[kw], p.savedValues[kw])) reopen = true;
  // The line count matters only when both the old and the new value are given; setting it for the
  // first time or clearing it does not reopen the sample.
  if (!p.values[kAdmKwLineCnt].empty() && !p.savedValues[kAdmKwLineCnt].empty() &&
      !equalNoCase(p.values[kAdmKwLineCnt], p.savedValues[kAdmKwLineCnt]))
    reopen = true;
  reopenNeeded_ = false;
  if (reopen && sample_ != nullptr) {
    if (openSample()) {
      // The texts are converted from the new code page before the triggers are searched for again,
      // since the search follows on the reopened sample.
      RefreshTexts();
      LocateGroupOn(sample_->GetCurrentPage());
      lastPage_ = sample_->GetCurrentPage();
      refreshPanes();
    }
    clearFind();
    UpdateAddButtons();
  }
  p.savedValues = p.values;
}

// Derives the displayed texts again from the written forms after the code page changed. The
// written forms stay untouched, so this can be repeated. When no converter can be opened, the
// texts remain as they were.
void CLineIndexerDlg::RefreshTexts() {
  AdmIndexerParms& p = AdmParms();
  const LineIndexerState& st = AdmIndexerWindowState();
  UconvConverter* converter = nullptr;
  if (Uconv_Open(QvrCs_GetCodePageServices(), st.dataCcsid, st.ansiCcsid, &converter) != 0) return;
  auto shown = [&](const std::string& written, bool isHex, std::string& out) {
    std::string bytes = written;
    // A text written in hex is turned into bytes before the conversion. The output is assigned
    // only at the end, so a text that fails any step keeps its former display form.
    if (isHex && !AdmHexToBytes(written, bytes)) return false;
    char buffer[kAdmWorkBufferSize];
    uint32_t size = sizeof buffer - 1;
    if (Uconv_Convert(converter, bytes.data(), static_cast<uint32_t>(bytes.size()), buffer, &size) != 0) return false;
    out.assign(buffer, size);
    return true;
  };
  for (AdmIndexerTrigger& t : p.triggers) {
    if (!t.inUse() || !shown(t.writtenText, t.isHex, t.text)) continue;
    // Only the first character decides whether the trigger's text can serve as its comment.
    const bool printable = !t.text.empty() && std::isprint(static_cast<unsigned char>(t.text[0])) != 0;
    t.commentText = ccKind_ == 'M' || !printable ? "Carriage Control Character" : t.text;
  }
  for (AdmIndexerIndex& i : p.indexes)
    if (i.inUse() && shown(i.nameWritten, i.nameIsHex, i.name)) i.commentText = i.name;
  for (AdmIndexerField& f : p.fields) {
    if (!f.inUse()) continue;
    // A constant goes before a default: the default is looked at only for a field without a
    // constant text.
    if (!f.constantText.empty()) {
      if (shown(f.constantWritten, f.constantIsHex, f.constantText)) f.commentText = f.constantText;
    } else if (!f.defaultWritten.empty()) {
      if (shown(f.defaultWritten, f.defaultIsHex, f.defaultText)) f.commentText = f.defaultText;
    }
  }
  Uconv_Close(converter);
}

// ---- Indexes made for fields of the report wizard ------------------------------------------

void CLineIndexerDlg::AddIndexForField(int field) {
  if (field < 0 || field >= kAdmIndexCount) return;
  std::string name, type;
  if (!AdmIndexerFieldDefinitionIndex(field, name, type)) return;
  AdmIndexerParms& p = AdmParms();
  // The index takes the slot with the field's number, which is cleared of old values first. Field
  // 2, counted from 0, fills slot 2 and names "FIELD3", as the written names count from 1.
  AdmClearIndexerIndex(field);
  AdmIndexerIndex& index = p.indexes[field];
  index.name = index.nameWritten = index.commentText = name;
  index.type = type;
  index.fields = "FIELD" + std::to_string(field + 1);
  index.breakOption = "YES";
  ++p.indexCount;
  if (CIndexerListDlg* list = AdmIndexerWindowState().listWindow) list->RefillIndexList();
  if (AdmIndexerWindowState().showDefinitions) BuildDefinitionHighlights();
}

void CLineIndexerDlg::RemoveIndexForField(int field) {
  if (field < 0 || field >= kAdmIndexCount) return;
  AdmIndexerParms& p = AdmParms();
  // The count is lowered before the slot is cleared, while inUse can still tell whether there was
  // an index.
  if (p.indexes[field].inUse()) --p.indexCount;
  AdmClearIndexerIndex(field);
  if (CIndexerListDlg* list = AdmIndexerWindowState().listWindow) list->RemoveIndexLine(field + 1);
}

void CLineIndexerDlg::DeleteUnusedField(int index) {
  if (index < 0 || index >= kAdmFieldCount) return;
  AdmIndexerParms& p = AdmParms();
  // A field that another index names is kept. The index in the field's own slot is passed over,
  // being the one AddIndexForField makes for it.
  for (int i = 0; i < kAdmIndexCount; ++i)
    if (i != index && p.indexes[i].inUse() && AdmIndexNamesField(p.indexes[i], index)) return;
  // The mask must be looked at before the field is cleared; deleting the transaction field allows
  // a new one to be added.
  if (!p.fields[index].mask.empty()) AdmIndexerWindowState().transactionFieldExists = false;
  if (p.fields[index].inUse()) --p.fieldCount;
  AdmClearIndexerField(index);
  AdmIndexerResetFieldDefinition(index);
  if (CIndexerListDlg* list = AdmIndexerWindowState().listWindow) list->RemoveFieldLine(index + 1);
  if (AdmIndexerWindowState().showDefinitions) BuildDefinitionHighlights();
}

// ---- Closing -----------------------------------------------------------------------------------

void CLineIndexerDlg::MeasureParmLines() {
  // Builds each entry only to measure it: the longest one gives the comment column, the longest
  // comment the width. A trigger entry TRIGGER1=*,1,X'F1',(TYPE=GROUP) counts 31 characters.
  AdmIndexerParms& p = AdmParms();
  const LineIndexerState& st = AdmIndexerWindowState();
  UconvConverter* converter = nullptr;
  // Without a converter hexInDocument uses the text's own bytes, so the measuring still gives a
  // result. The null also keeps the close at the end from being called.
  if (Uconv_Open(QvrCs_GetCodePageServices(), st.ansiCcsid, st.dataCcsid, &converter) != 0) converter = nullptr;
  size_t column = 0, width = 0;
  auto take = [&](const std::string& line, const std::string& comment) {
    column = std::max(column, line.size());
    width = std::max(width, comment.size());
  };
  for (int i = 0; i < kAdmTriggerCount; ++i) {
    const AdmIndexerTrigger& t = p.triggers[i];
    if (!t.inUse()) continue;
    std::string line = "TRIGGER" + std::to_string(i + 1) + "=" + t.record + "," + t.column + ",X'" +
                       hexInDocument(converter, t.text) + "',(TYPE=" + t.type;
    if (!t.rangeFirst.empty()) line += ",RECORDRANGE=(" + t.rangeFirst + "," + t.rangeLast + ")";
    take(line + ")", t.commentText);
  }
  for (int i = 0; i < kAdmFieldCount; ++i) {
    const AdmIndexerField& f = p.fields[i];
    // Fields without a trigger or without a default text add nothing to the widths.
    if (!f.inUse() || f.trigger.empty() || f.defaultText.empty()) continue;
    take("FIELD" + std::to_string(i + 1) + "=" + f.record + "," + f.column + "," + f.length + ",(TRIGGER=" + f.trigger +
             ",BASE=" + f.base + ",DEFAULT=X'" + hexInDocument(converter, f.defaultText) + "')",
         f.commentText);
  }
  for (int i = 0; i < kAdmIndexCount; ++i) {
    const AdmIndexerIndex& x = p.indexes[i];
    if (!x.inUse()) continue;
    std::string line = "INDEX" + std::to_string(i + 1) + "=X'" + hexInDocument(converter, x.name) + "'," + x.fields +
                       ",(TYPE=" + x.type;
    if (x.type == "GROUP" && !x.breakOption.empty()) line += ",BREAK=" + x.breakOption;
    take(line + ")", x.commentText);
  }
  if (converter != nullptr) Uconv_Close(converter);
  p.commentColumn = static_cast<int>(column);
  p.commentWidth = static_cast<int>(width);
}

void CLineIndexerDlg::FreeIndexerState() {
  // Empties the definitions, their counts and the saved values. The parameter text is left to the
  // callers: a failed opening and the answer no clear it themselves.
  AdmIndexerParms& p = AdmParms();
  AdmClearIndexerTriggers();
  AdmClearIndexerFields();
  AdmClearIndexerIndexes();
  AdmClearIndexerUserMasks();
  p.triggerCount = p.fieldCount = p.indexCount = 0;
  for (int i = 0; i < kAdmKeywordCount; ++i) {
    p.savedValues[i].clear();
    p.comments[i].clear();
  }
  p.previousText.clear();
  // The sample does not exist yet when the opening failed before creating it.
  if (sample_ != nullptr) {
    sample_->Close();
    sample_->Refresh(false);
  }
  findText_.clear();
}

bool CLineIndexerDlg::ConfirmClose(int code) {
  // Once closed, the dialog is only ended with the code; the question, the saving and the clean-up
  // do not run a second time.
  if (closed_) {
    endDialog(code);
    return true;
  }
  const int answer = AdmAskKeepIndexerChanges(this);
  AdmIndexerParms& p = AdmParms();
  if (answer == ostrell::ui::kIdYes) {
    MeasureParmLines();
    // A text that does not convert into the document's code page was named
    // in a message; the window stays so that the definitions are not lost.
    if (!AdmSaveIndexerParms(QvrCs_GetCodePageServices())) return false;
    AdmIndexerParmsSaved() = true;
  } else if (answer == ostrell::ui::kIdNo) {
    // Discards the changes: the parameter text is emptied and the field definitions return to the
    // copy taken at the opening.
    p.text.clear();
    AdmIndexerRestoreFieldDefinitions();
  } else {
    // Cancel, or an answer that is neither yes nor no, keeps the window open with everything
    // unchanged.
    return false;
  }
  // From here on the close goes through. The definitions are freed only now, after a save has had
  // the chance to read them.
  AdmStoreIndexerWindowRect(*this);
  FreeIndexerState();
  gCurrent = nullptr;
  unlink();
  closed_ = true;
  LineIndexerState& st = AdmIndexerWindowState();
  if (st.listWindow != nullptr) st.listWindow->Destroy();
  st.listWindow = nullptr;
  st.listVisible = false;
  endDialog(code);
  return true;
}

// OK and Cancel ask the same question and differ only in the code the dialog ends with.
void CLineIndexerDlg::OnOK() { ConfirmClose(ostrell::ui::kIdOk); }
void CLineIndexerDlg::OnCancel() { ConfirmClose(ostrell::ui::kIdCancel); }
