// The graphical PDF indexer: the indexer parameters of a PDF application
// designed on the text dump of a sample PDF. The window shows the dump a page
// at a time, turns the user's selections into triggers, fields and indexes
// through the definition dialogs, keeps track of where the current document
// of the sample starts, shows the definitions that belong on a page, and on
// closing writes the parameter text.
//
// Hand-over (the parameter text slot is AdmParms().text): the caller leaves a
// copy of the application's text in the slot (empty for none), keeps its own
// copy and gives it to the constructor as the merge base, and runs the window
// modally. When the user saves, the new text is left in the slot; otherwise
// the slot is empty. The dialog's result says nothing.
//
// One window exists at a time; its definitions are AdmPdfState(). GUI thread
// only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/status_panes.h"
#include "tav/admin/pdf_indexer_host.h"
#include "tav/admin/pdf_page_text.h"
#include "tav/admin/text_viewer.h"

class wxMenu;
class wxStatusBar;
class CPdfPageWnd;
class CPdfDefinitionListDlg;

namespace adm_pdf_indexer {
inline constexpr int kTemplate = 1113;
inline constexpr int kGoToPageTemplate = 1153;
inline constexpr int kListTemplate = 1128;
inline constexpr int kToolBar = 5;
inline constexpr int kContextMenu = 1127;
inline constexpr int kPageId = 1791;
inline constexpr int kPageLimit = 100;
// Commands.
inline constexpr int kCmdProperties = 32772;
inline constexpr int kCmdGoToPage = 32781;
inline constexpr int kCmdZoom = 32782;
inline constexpr int kCmdPreviousPage = 32783;
inline constexpr int kCmdNextPage = 32784;
inline constexpr int kCmdAddTrigger = 32785;
inline constexpr int kCmdAddIndex = 32786;
inline constexpr int kCmdAddField = 32787;
inline constexpr int kCmdUnused = 32788;
inline constexpr int kCmdDelete = 32789;
inline constexpr int kCmdUpdate = 32790;
inline constexpr int kCmdList = 32792;
inline constexpr int kCmdShowParms = 32793;
inline constexpr int kCmdPrint = 32794;
inline constexpr int kCmdDisplayMode = 32801;
inline constexpr int kCmdFind = 32845;
inline constexpr int kCmdFindPrevious = 32846;
inline constexpr int kCmdFindNext = 32847;
inline constexpr int kCmdEndFind = 32848;
// Status panes.
inline constexpr int kPaneMessage = 0;
inline constexpr int kPaneMode = 10;
inline constexpr int kPanePage = 12;
inline constexpr int kPaneZoom = 8;
// The definition list's controls.
inline constexpr int kListTriggers = 1954;
inline constexpr int kListIndexes = 1955;
inline constexpr int kListFields = 1956;
inline constexpr int kListUpdate = 1958;
inline constexpr int kListDelete = 1003;
inline constexpr int kListForward = 1959;
inline constexpr int kGoToPageList = 1925;
// Texts.
inline constexpr int kTextIdle = 57345;
inline constexpr int kTextKeepChanges = 62228;
inline constexpr int kTextUnusable = 62318;
inline constexpr int kTextNotFound = 62345;
inline constexpr int kTextDumpUnreadable = 62354;
inline constexpr int kTextDumpFilter = 63111;
inline constexpr int kTextPropertiesItem = 63774;
inline constexpr int kTextPage = 63843;
inline constexpr int kTextZoom = 63844;
inline constexpr int kTextWrapped = 63874;
inline constexpr int kTextAreasMode = 63891;
inline constexpr int kTextSelectionMode = 63892;
inline constexpr int kTextTitle = 63912;
inline constexpr int kTextSearching = 64124;
inline constexpr int kTextTriggerEntry = 64090;
inline constexpr int kTextIndexEntry = 64089;
inline constexpr int kTextFieldEntry = 64088;
inline constexpr int kHelpContext = 132185;
// Modes of the definition dialogs.
inline constexpr int kModeAdd = 0;
inline constexpr int kModeUpdate = 2;
inline constexpr int kModeDelete = 0x10000;
// Kinds of the list window's lists, as PdfIndexerHost numbers them.
inline constexpr int kKindTriggers = 0;
inline constexpr int kKindFields = 1;
inline constexpr int kKindIndexes = 2;
}  // namespace adm_pdf_indexer

// The page chooser of the go-to-page command: the page numbers 1 to the page
// count, the current one chosen.
class CPdfGoToPageDlg : public CTextFileGoToPageDlg {
 public:
  using CTextFileGoToPageDlg::CTextFileGoToPageDlg;
};

class CPdfIndexerDlg : public ostrell::ui::Dialog, public PdfIndexerHost {
 public:
  CPdfIndexerDlg(wxWindow* parent, std::string mergeBase);
  ~CPdfIndexerDlg() override;

  static CPdfIndexerDlg* Current();
  // The warning sound of a search that went on from the other end (tests count it).
  static void (*beep)();
  // Where the context menu goes instead of the screen (tests): the command chosen.
  static int (*popupHook)(wxMenu* menu);
  // Runs the definition dialogs instead of the AdmPdfRun functions (tests):
  // kind 0 trigger, 1 field, 2 index, 3 parameter sheet; answers how it ended.
  static int (*dialogHook)(int kind, PdfIndexerHost& host);

  CPdfPageWnd* Page() const { return page_; }
  const std::string& DumpPath() const { return dumpPath_; }
  std::string PaneText(int pane) const;
  bool SearchActive() const { return !searchText_.empty(); }
  bool IsCommandEnabled(int command) const;
  CPdfDefinitionListDlg* ListWindow() const { return list_; }
  // Recomputes the enabling of the add, page and search commands; drops a
  // single empty area first when asked (after a button release).
  void UpdateAddButtons(bool dropEmpty = false);
  void BeginSubDialog();
  void EndSubDialog();
  // Drops the current search text and the hit's mark.
  void EndSearch();

  // ---- Locating the document on the sample ----
  // Whether trigger 1 and the other triggers with a page offset stand at
  // their boxes from page p on; with apply, a success locates them there and
  // the in-document flag is recomputed either way.
  bool AdmPdfCheckDocumentStart(int page, bool apply = true);
  // After a page change: the document located from page n backwards; with
  // move the page window goes there first.
  void AdmPdfGoToPage(int page, bool move);
  // The page of the trigger's or field's document found from page b in the
  // search direction; b when no other page starts a document.
  int AdmPdfFindTriggerPage(int trigger, int fromPage);
  int AdmPdfFindFieldPage(int field, int fromPage);
  // In display mode: the triggers and fields that belong on the page shown.
  void AdmPdfShowDefinitions();
  // The box of trigger t or field f (0-based) as it stands on its page; the
  // page of field f (0 when its trigger is not located).
  PdfSelection TriggerBox(int trigger) const;
  PdfSelection FieldBox(int field) const;
  int FieldPage(int field) const;
  // Whether the selection (kind 'B' records, or the filled areas) is the
  // trigger's or field's box on its page.
  bool SelectionMatchesTrigger(int trigger) const;
  bool SelectionMatchesField(int field) const;
  // Opens the definition the selection names in mode; false when the
  // selection has no record that could name one.
  bool EditAtSelection(int mode);
  // The definition the selection names: kind (adm_pdf_indexer::kKind...)
  // and number (0-based), or -1.
  int NamedDefinition(int& number) const;
  bool SelectionQualifies() const;
  // The definition shown as the selection (selection mode) or as the filled
  // area (display mode); none clears it.
  void Highlight(const PdfSelection* box);
  // Looks for the text from the page shown onwards, page after page.
  bool SearchText(const std::string& text, bool matchCase);

  // ---- PdfIndexerHost ----
  wxWindow* HostWindow() override { return this; }
  CPdfPageWnd* PageWindow() override { return page_; }
  int FindTriggerPage(int trigger, int fromPage) override { return AdmPdfFindTriggerPage(trigger, fromPage); }
  void ShowFieldPage(int field) override;
  void ListTriggerAdded(int trigger) override;
  void ListRefill(int kind) override;
  void ListEntryRemoved(int kind, int number) override;
  int ListSelectedIndex() override;
  void RefreshDefinitions() override;

  // ---- Closing ----
  // Asks whether to keep the definitions and ends with code; false when the
  // user chose to stay.
  bool ConfirmClose(int code);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool openWindow();
  bool readParameterText(const std::string& text);
  void addCommands();
  void refreshPanes();
  void refreshModePane();
  void message(const std::string& text);
  void wrapNotice();
  void onPageMessage(wxCommandEvent& event);
  void onLeftButtonUp(int x, int y);
  void onContextMenu(int x, int y);
  void nextPage();
  void previousPage();
  void goToPageCommand();
  void zoom();
  void print();
  void find();
  void findAgain(bool forward);
  bool showHit(int page, int startPage, bool forward);
  void toggleDisplayMode();
  void toggleList();
  void placeListWindow();
  void showParameterText();
  void addDefinition(int command);
  void runUpdate(int mode, bool properties);
  int runDialog(int kind);
  // One of the window's modal dialogs, run with the list window held: its answer.
  int runHeld(ostrell::ui::Dialog& dialog);
  // The trigger's or field's dialog in mode; false for another kind.
  bool runNamed(int kind, int number, int mode);
  // The areas that count as the selection: a single one with no extent and no text is none.
  int areaCount() const;
  void buildParameterText();
  void freeState();

  std::string mergeBase_;
  std::string dumpPath_;
  CPdfPageWnd* page_ = nullptr;
  wxStatusBar* status_ = nullptr;
  std::unique_ptr<ostrell::ui::StatusPanes> panes_;
  int shownPage_ = 1;
  int minZoom_ = 10, maxZoom_ = 1000;
  std::string searchText_;
  bool matchCase_ = false;
  PdfSelection request_;
  int hitPage_ = 0;
  CPdfDefinitionListDlg* list_ = nullptr;
  bool listHidden_ = false;
  bool closed_ = false;
};

// The modeless list of every definition, from which the user goes to a
// trigger's or field's page and opens a definition's dialog.
class CPdfDefinitionListDlg : public ostrell::ui::Dialog {
 public:
  static CPdfDefinitionListDlg* CreateModeless(CPdfIndexerDlg* indexer);
  ~CPdfDefinitionListDlg() override;

  void Fill();
  void AddTriggerLine(int number);
  void Refill(int kind);
  void RemoveLine(int kind, int number);
  // Selecting row of a list, as a click does; -1 selects nothing.
  void SelectLine(int listId, int row);
  void UpdateOrDelete(int mode);
  // The number (1-based) the selected line of a list names, 0 for none.
  int SelectedNumber(int listId) const;
  bool CanEdit() const { return canEdit_; }
  // Shown or hidden without the toolkit's choice of a first line counting as the user's.
  bool Show(bool show = true) override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  explicit CPdfDefinitionListDlg(CPdfIndexerDlg* indexer);
  void fillList(int kind);
  void afterChange(int listId);
  void goToTrigger(int trigger);
  void goToField(int field);

  CPdfIndexerDlg* indexer_;
  bool canEdit_ = false;
  bool quiet_ = false;
};

// What the indexer page does to run the window on its text: the text in the
// slot, the window run with it as the merge base; the text the user saved, or
// none when the window was left without saving or did not open.
std::optional<std::string> AdmRunPdfIndexer(wxWindow* parent, const std::string& text);
