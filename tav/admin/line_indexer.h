// The graphical line-data indexer: the indexer parameters of a line-data or
// AFP application designed on a sample file. The window shows the sample a
// page at a time, turns the user's selections into triggers, fields and
// indexes, shows where the definitions fall on each page, and on closing
// writes the parameter text back into AdmParms().text.
//
// Hand-over: the caller leaves the application's text in AdmParms().text (or
// none) and runs the window modally. When the user saves, the new text is in
// AdmParms().text and AdmIndexerParmsSaved() is set; otherwise the text is
// empty. One window exists at a time; CLineIndexerDlg::Current() reaches it
// from the dialogs and sheets it opens.
//
// GUI thread only; the tables it edits are the process-wide ones of
// indexer_parms.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/status_panes.h"
#include "tav/admin/indexer_window_common.h"
#include "tav/admin/sample_page.h"

class wxMenu;
class wxStatusBar;
class CIndexerListDlg;
class AdmIndexerWindowLink;
class CLineIndexerDlg;

namespace adm_indexer {
inline constexpr int kTemplate = 1114;
inline constexpr int kToolBar = 5;
inline constexpr int kContextMenu = 1127;
inline constexpr int kSampleId = 1791;
// Commands.
inline constexpr int kCmdParameters = 32772;
inline constexpr int kCmdGoToPage = 32781;
inline constexpr int kCmdZoom = 32782;
inline constexpr int kCmdPreviousPage = 32783;
inline constexpr int kCmdNextPage = 32784;
inline constexpr int kCmdAddTrigger = 32785;
inline constexpr int kCmdAddIndex = 32786;
inline constexpr int kCmdAddField = 32787;
inline constexpr int kCmdAddTransField = 32788;
inline constexpr int kCmdDelete = 32789;
inline constexpr int kCmdModify = 32790;
inline constexpr int kCmdList = 32792;
inline constexpr int kCmdDisplayParms = 32793;
inline constexpr int kCmdPrint = 32794;
inline constexpr int kCmdShowDefinitions = 32801;
inline constexpr int kCmdFind = 32845;
inline constexpr int kCmdFindPrevious = 32846;
inline constexpr int kCmdFindNext = 32847;
inline constexpr int kCmdClearFind = 32848;
// Status panes.
inline constexpr int kPaneMessage = 0;
inline constexpr int kPaneMode = 10;
inline constexpr int kPanePage = 12;
inline constexpr int kPaneZoom = 8;
// Texts.
inline constexpr int kTextKeepChanges = 62228;
inline constexpr int kTextUnreadable = 62318;
inline constexpr int kTextNotFound = 62345;
inline constexpr int kTextIdle = 57345;
inline constexpr int kTextSampleFilter = 63111;
inline constexpr int kTextParametersItem = 63774;
inline constexpr int kTextPage = 63843;
inline constexpr int kTextZoom = 63844;
inline constexpr int kTextWrapped = 63874;
inline constexpr int kTextAreasMode = 63891;
inline constexpr int kTextTextMode = 63892;
inline constexpr int kTextTitle = 63913;
inline constexpr int kTextSearching = 64124;
// The help topic: the help identifier base and the template.
inline constexpr int kHelpContext = 0x20000 + kTemplate;
// Modes of the dialogs and sheets the window opens.
inline constexpr int kModeAdd = 0;
inline constexpr int kModeModify = 2;
inline constexpr int kModeDelete = 0x10000;
}  // namespace adm_indexer

// The values the window keeps beside the parameter tables, which its dialogs
// and sheets read and set.
struct LineIndexerState {
  CIndexerListDlg* listWindow = nullptr;
  bool listVisible = false;
  bool showDefinitions = false;
  int groupPage = 0;             // page on which the group was last located; 0 none
  bool fieldsAllowed = false;
  int searchDirection = 1;       // 1 forward, 0 backward
  int32_t ansiCcsid = 0;
  int32_t dataCcsid = 500;
  int selectionRecord = 0, selectionColumn = 0;
  int triggerMode = 0, triggerNumber = 0;
  int indexMode = 0, indexNumber = 0;
  int fieldMode = 0, fieldNumber = 0;
  bool indexFromList = false;    // the index dialog was opened from the list window
  bool transactionFieldExists = false;
  // The record distance MatchFloatingField found, for the field sheet.
  std::string floatingDistance;
  // Pages of the sample to prepare; 0 the whole file (the format page's choice).
  int32_t pageLimit = 0;
  // The start columns of the transaction field's pieces, as its sheet left them.
  std::vector<int> transactionStarts;
};
LineIndexerState& AdmIndexerWindowState();

// The number read back from an entry's text (AdmIndexerEntryText: text
// 64090 trigger, 64089 index, 64088 field).
int AdmIndexerEntryNumber(const std::string& text);
inline constexpr int kAdmTextTriggerEntry = 64090;
inline constexpr int kAdmTextIndexEntry = 64089;
inline constexpr int kAdmTextFieldEntry = 64088;

// The immediate machine carriage-control codes, which print nothing.
bool AdmIsNoPrintCC(unsigned char control);

// The sheets and field definitions of other files that the window uses,
// joined in line_indexer_links.cpp; a sheet that is not ready leaves its
// commands disabled. The run functions note the mode and field number in
// AdmIndexerWindowState() and hand the sheet the floating distance that
// MatchFloatingField found (modify and delete).
bool AdmIndexerFieldSheetReady();
int AdmIndexerRunFieldSheet(wxWindow* parent, int mode, int field);
bool AdmIndexerTransFieldSheetReady();
int AdmIndexerRunTransFieldSheet(wxWindow* parent, int mode, int field);
bool AdmIndexerParmSheetReady();
int AdmIndexerRunParmSheet(wxWindow* parent);
// Without view information the defaults of AFP stand (false).
bool AdmIndexerSetParmsFromViewInfo();
// The field definitions the window takes at opening and puts back when its
// changes are not kept.
void AdmIndexerSaveFieldDefinitions();
void AdmIndexerRestoreFieldDefinitions();
// The index name and type of field definition n (from 0): false without one.
bool AdmIndexerFieldDefinitionIndex(int field, std::string& name, std::string& type);
// The database names of the field definitions (and their range names), for
// the index dialog; none without definitions.
std::vector<std::string> AdmIndexerFieldDefinitionNames();
// Resets field definition n after its field was deleted.
void AdmIndexerResetFieldDefinition(int field);
// What the sheets reach the window through while it is open.
std::unique_ptr<AdmIndexerWindowLink> AdmMakeIndexerWindowLink(CLineIndexerDlg* window);

class CLineIndexerDlg : public ostrell::ui::Dialog {
 public:
  // dataType: the application's DOC_TYPE letter; definesDatabaseFields when
  // no application group is being edited.
  CLineIndexerDlg(wxWindow* parent, char dataType, bool definesDatabaseFields = false);
  ~CLineIndexerDlg() override;

  static CLineIndexerDlg* Current();
  // The warning sound of a search that found nothing or went on from the
  // other end (tests count it).
  static void (*beep)();
  // Where the context menu goes instead of the screen (tests): the command chosen.
  static int (*popupHook)(wxMenu* menu);

  CSamplePageWnd* Sample() const { return sample_; }
  std::string PaneText(int pane) const;
  bool SearchActive() const { return !findText_.empty(); }
  int Trigger1Record() const { return trigger1Record_; }
  char CarriageControlKind() const { return ccKind_; }
  char RecordFormat() const { return recordFormat_; }
  const std::string& Delimiter() const { return delimiter_; }
  int32_t RecordLength() const { return recordLength_; }
  int32_t LineCount() const { return lineCount_; }

  // ---- What the other windows call ----
  void ReadSampleParms();
  void ApplyParameters();
  void RefreshTexts();
  void GoToPage(int page, bool set = true);
  // Enables the add commands by the selection; removes an empty selection
  // when asked.
  void UpdateAddButtons(bool removeEmpty = false);
  void BeginSubDialog();
  void EndSubDialog();
  bool DefinesDatabaseFields() const { return definesDbFields_; }
  void AddIndexForField(int field);
  void RemoveIndexForField(int field);
  void DeleteUnusedField(int index);
  bool IsCommandEnabled(int command) const;
  // The format page sets it when the page limit changed.
  void SetReopenNeeded(bool needed = true) { reopenNeeded_ = needed; }
  bool InitialSetup() const { return initialSetup_; }
  // The format page's choice of the sample's pages: control 2124 (the whole
  // file) or 2125 (the first pages), and the choice before the sheet ran.
  int& PageLimitChoice() { return limitChoice_; }
  int& PreviousPageLimitChoice() { return previousLimitChoice_; }

  // ---- Locating on the sample page ----
  bool LocateTrigger(int trigger, int page, bool oneRecord, int expectedRecord, bool apply);
  bool LocateTriggers(int page, bool apply);
  bool ShowTrigger(int trigger, bool search);
  bool FindFloatingTrigger(int trigger, bool search);
  bool FindFloatingTriggerFrom(int page, int trigger, int record);
  void FindGroupPage(int page);
  // The record distance of the selection record from the trigger as decimal
  // text; empty when the trigger was not found.
  void GetTriggerDistance(std::string& out, int trigger);
  bool MatchFloatingField(int field, int trigger, int column);
  bool MatchTransactionField(int field, int count, const SampleSelection* selections);
  bool MaskMismatch(const char* text, int length, const char* mask) const;
  bool ShowFieldOnPage(int field, bool search);
  bool ShowTransactionField(int field);
  void BuildDefinitionHighlights();
  void EditAtSelection(int mode, bool openParameters, bool noIndex);
  static void MoveSelectionToFront(SampleSelection* selections, int index);
  // In show-definitions mode: the areas that match filled, the others not,
  // the first match in front.
  void focusAreas(const std::function<bool(const SampleSelection&)>& match);
  // Start columns of a transaction field's offsets into starts (8, empty -1); their count.
  static int ParseFieldOffsets(const std::string& offsets, int starts[8]);
  // Locates the group on the page: test, then apply.
  bool LocateGroupOn(int page);
  void SetFieldsAllowed();
  // Records from one position to another, counted across page ends.
  int distanceAcrossPages(int fromPage, int fromRecord, int toPage, int toRecord) const;
  void SetTrigger1Record(int record) { trigger1Record_ = record; }
  // The database field names of the edited application group (the index
  // names offered when the window does not define database fields).
  void SetApplGroupFieldNames(std::vector<std::string> names) { groupFieldNames_ = std::move(names); }
  const std::vector<std::string>& ApplGroupFieldNames() const { return groupFieldNames_; }

  // Looks for the text from the top of the page shown, page after page,
  // and marks the first hit; false (after its message) without one.
  bool SearchText(const std::string& text, bool matchCase);

  // ---- Closing ----
  // Asks whether to keep the changes and ends with code; false when the
  // user chose to stay.
  bool ConfirmClose(int code);
  void FreeIndexerState();
  void MeasureParmLines();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool openWindow();
  bool openSample();
  void addCommands();
  void refreshPanes();
  void refreshModePane();
  void message(const std::string& text);
  void wrapNotice();
  void onSampleNotify(wxCommandEvent& event);
  void onSelected(int x, int y);
  void onContextMenu(int x, int y);
  void nextPage();
  void previousPage();
  void goToPageCommand();
  void zoom();
  void find();
  void findAgain(bool forward);
  void clearFind();
  void toggleDefinitions();
  void toggleList();
  void displayParameters();
  void print();
  void addTrigger();
  void addIndex();
  // One of the window's modal dialogs, run with the list window held: its answer.
  int runHeld(ostrell::ui::Dialog& dialog);
  // The index dialog in mode on no index in particular.
  void runIndexDialog(int mode);
  // Add field and Add transaction field: the sheet over the selection.
  void addField(bool transaction);
  // The sheets no longer reach the window.
  void unlink();
  // Keeps the list window in the window's corner.
  void placeListWindow();
  // The selections that count: a single empty one is none.
  int selectionCount() const;
  bool selectionOnNoPrintRecord() const;
  int firstTextOrMarked(SampleSelection* out) const;
  void pointAt(int record, int column, int length, const char* text, bool marked);
  void showFoundOccurrence(int trigger);
  int pageRecords(int page) const;
  bool isCcTrigger(int trigger) const;
  bool ccYes() const;

  char dataType_;
  bool definesDbFields_;
  CSamplePageWnd* sample_ = nullptr;
  wxStatusBar* status_ = nullptr;
  std::unique_ptr<ostrell::ui::StatusPanes> panes_;
  std::string samplePath_;
  char ccKind_ = 'N';
  int32_t minZoom_ = 10, maxZoom_ = 400;
  int foundColumn_ = -1;
  int32_t lineCount_ = 0;
  int trigger1Record_ = -1;
  int lastPage_ = 1;
  int32_t recordLength_ = 0;
  std::string delimiter_;
  std::string searchText_;
  bool trc_ = false;
  bool matchCase_ = true;
  bool oneRecordSearch_ = false, columnFixed_ = false;
  char recordFormat_ = 'S';
  bool initialSetup_ = false;
  bool reopenNeeded_ = false;
  int previousLimitChoice_ = 2124, limitChoice_ = 2124;
  std::string findText_;
  int findPage_ = 0, findRecord_ = -1;
  bool findMatchCase_ = false;
  bool closed_ = false;
  std::vector<std::string> groupFieldNames_;
  std::unique_ptr<AdmIndexerWindowLink> link_;
};
