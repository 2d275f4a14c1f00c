// The folder window: one per open folder, a panel of the main frame laid
// over its client area (only the active one shows). The user fills in the
// folder's criteria rows, searches, and works on the hits in the document
// list beside the window's two button columns.
//
// A folder window finds its folder and the folder finds its window (the
// folder's user-data pointer), so code that only holds a QvrFolder reaches
// the window. The criteria rows are owned by the window; each criterion's
// first user word holds its row number plus one.
//
// A panel has no system menu of its own. What that menu offered maps onto
// the panel: Close is the Close button 383, Esc and the frame's close-folder
// command (all refused with /Z unless a command is driven); "back to the
// main window" is the window's command 33802, which gives the frame the
// focus.
#pragma once

#include <wx/panel.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/gui/print/print_hits.h"
#include "tav/gui/folder/criteria_dialogs.h"
#include "tav/gui/folder/doc_list.h"

class wxScrollBar;
class wxStaticText;
class CDocList;
class GuiChoiceBox;
class GuiOperatorButton;
class GuiValueListButton;
struct GuiDocView;
struct GuiRetrievalState;

// After a hit of the list gave no view record: the next row, or none.
enum class GuiHitEnd { Next, Stop };

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogFolder{109};
inline constexpr ostrell::ui::MenuId kMenuListValue{7001};
inline constexpr ostrell::ui::TextId kTextAnd{9034};
inline constexpr ostrell::ui::TextId kTextValueListButton{9035};
inline constexpr ostrell::ui::TextId kTextEmptyChoice{9036};
inline constexpr ostrell::ui::TextId kTextToMainWindow{9075};
inline constexpr ostrell::ui::TextRange kTextNoteColours{9090, 9096};
inline constexpr ostrell::ui::TextId kTextCreatingFolderWindow{9203};
inline constexpr ostrell::ui::TextId kTextCloseFolderQuestion{10006};
inline constexpr ostrell::ui::TextId kTextSingleOperator{10018};
inline constexpr ostrell::ui::TextId kTextListValueFull{10019};
inline constexpr ostrell::ui::TextId kTextNothingSelected{10020};
inline constexpr ostrell::ui::TextId kTextTooManySelected{10021};
inline constexpr ostrell::ui::TextId kTextNoAuditField{10062};
// Controls of template 109.
inline constexpr ostrell::ui::ControlId kControlSearch{382};
inline constexpr ostrell::ui::ControlId kControlClear{205};
inline constexpr ostrell::ui::ControlId kControlDefaults{208};
inline constexpr ostrell::ui::ControlId kControlUser1{401};
inline constexpr ostrell::ui::ControlId kControlUser6{396};
inline constexpr ostrell::ui::ControlId kControlClose{383};
inline constexpr ostrell::ui::ControlId kControlAndOrFrame{230};
inline constexpr ostrell::ui::ControlId kControlAnd{228};
inline constexpr ostrell::ui::ControlId kControlOr{229};
inline constexpr ostrell::ui::ControlId kControlView{204};
inline constexpr ostrell::ui::ControlId kControlPrint{206};
inline constexpr ostrell::ui::ControlId kControlSort{227};
inline constexpr ostrell::ui::ControlId kControlPass{320};
inline constexpr ostrell::ui::ControlId kControlFail{321};
inline constexpr ostrell::ui::ControlId kControlAppend{209};
inline constexpr ostrell::ui::ControlId kControlFollow{226};
inline constexpr ostrell::ui::ControlId kControlCriteriaFrame{212};
inline constexpr ostrell::ui::ControlId kControlListFrame{213};
}  // namespace gui_ids

// Ids of the controls of a criteria row (every row uses the same ones).
inline constexpr int kGuiRowLabelId = 1000;
inline constexpr int kGuiRowOperatorId = 1100;
inline constexpr int kGuiRowValueId = 700;
inline constexpr int kGuiRowAndLabelId = 800;
inline constexpr int kGuiRowValueListId = 900;
inline constexpr int kGuiToMainWindowCommand = 33802;
inline constexpr int kGuiHelpIdBase = 0x50000;
inline constexpr size_t kGuiValueLimit = 254;
inline constexpr size_t kGuiListValueLimit = 5000;
inline constexpr int kGuiAuditMostRows = 20000;

// The hide flags and user-button captions a new folder window takes at its
// creation. The DDE open-folder command fills them before it opens a folder;
// by default nothing is hidden and no user button has a caption.
struct GuiFolderWindowOptions {
  enum Hide { kSearch, kClear, kDefaults, kAndOr, kView, kPrint, kSort, kAudit, kAppend, kFollow, kHideCount };
  std::array<bool, kHideCount> hide{};
  // 0-4: user buttons 401-405; 5-9: 396-400 (at most 50 characters each).
  std::array<std::string, 10> captions;
};
GuiFolderWindowOptions& GuiNewFolderWindowOptions();

// Where the user buttons report their item (0-9); the DDE service sets it.
void GuiSetUserButtonReport(std::function<void(int item)> report);

// One query field's controls and values.
struct GuiCriteriaRow {
  QvrCriterion* criterion = nullptr;
  int field = 0;  // index of the field in the folder
  uint32_t op = 0;
  const QvrSegmentNode* segment = nullptr;
  bool fixed = false;
  wxStaticText* label = nullptr;
  GuiOperatorButton* operatorButton = nullptr;
  wxWindow* first = nullptr;   // a GuiValueEdit, or a wxStaticText for a fixed field
  wxWindow* second = nullptr;  // kinds A, N, T
  wxWindow* list = nullptr;    // kinds A, N, T
  wxStaticText* andLabel = nullptr;
  GuiChoiceBox* choice = nullptr;  // kinds C and Z, not fixed
  GuiValueListButton* valueListButton = nullptr;
  std::string firstBuffer, secondBuffer;
  std::unique_ptr<std::string> listBuffer;  // made the first time it is needed

  char kind() const { return criterion != nullptr ? criterion->kind : 0; }
  bool listOperator() const { return op == QVR_OP_IN || op == QVR_OP_NOT_IN; }
  bool rangeOperator() const { return op == QVR_OP_BETWEEN || op == QVR_OP_NOT_BETWEEN; }
  bool hasRange() const { return kind() == 'A' || kind() == 'N' || kind() == 'T'; }
  // The row's controls that move with it.
  std::vector<wxWindow*> controls() const;
};

// While alive, the state the shared code reads is the one the folder
// window's program loads for it (GuiAppHooks' enterFolderEvent).
class GuiFolderEventScope {
 public:
  explicit GuiFolderEventScope(wxWindow* folderWindow);
  ~GuiFolderEventScope();
  GuiFolderEventScope(const GuiFolderEventScope&) = delete;
  GuiFolderEventScope& operator=(const GuiFolderEventScope&) = delete;

 private:
  void* entered_ = nullptr;
};

class CFolderDlg : public wxPanel, public GuiPrintHitSource {
 public:
  CFolderDlg();
  ~CFolderDlg() override;

  // Every event of the window, its own, queued or come up from a control,
  // runs in the window's state.
  bool ProcessEvent(wxEvent& event) override;

  // What the print dialog prints when it prints this window's hits.
  QvrFolder* PrintFolder() override { return folder_; }
  std::vector<QvrHit*> PrintSelectedHits(int max = -1) override;
  wxWindow* PrintWindow() override { return this; }

  // Binds the folder and makes the window on parent (the main frame when
  // null); false when the window cannot be made. Whether the rows came up
  // is Initialised(); a window that did not is closed with its folder.
  bool Create(QvrFolder* folder, wxWindow* parent = nullptr);
  bool Initialised() const { return initialised_; }
  QvrFolder* Folder() const { return folder_; }
  std::string FolderName() const;
  CDocList* DocList() const { return docList_; }
  int GetHitCount() const;
  // The window of an open folder, or null.
  static CFolderDlg* FromFolder(QvrFolder* folder);

  void FocusFirstField();
  void FocusRowValue(int field, bool second);
  void FocusDocList();
  void RestoreFocus();
  // The control that gets the focus back after a command.
  wxWindow* RefocusControl() const { return refocus_; }

  void LayoutControls();
  void ShowOperatorControls(GuiCriteriaRow& row);
  bool CreateDocList();
  bool RecreateDocList();
  void EnableHitButtons(bool enable);

  void OnClear();
  void OnRestoreDefaults();
  void SetSegmentDefault(int field);
  void AuditSelected(bool fail);
  // The search (382) and the sort of the hit list (227) run on a worker
  // thread while the GUI thread waits and handles events (gui_folder_search.cpp).
  void OnSearch();
  void OnSort();
  // The retrieval of the selected hits and their printing (gui_doc_retrieve.cpp).
  void OnView();
  // Retrieves one hit of the list (with `existing`, the record of the same
  // document open already, only a new record of it) into a new view record
  // titled `title`, row `index` of a collection; user-defined documents go to
  // their program instead. The record comes back under the opening wait
  // (GuiBeginWait: the caller ends it) with *made false when its tables
  // could not be made; null when the hit gives no record, *end telling
  // whether the next row is tried. The user hears what failed.
  GuiDocView* RetrieveHit(QvrHit* hit, GuiDocView* existing, const std::string& title, int index, bool* made,
                          GuiHitEnd* end);
  void OnPrint();
  // The file, flags and result of the retrieval this window runs.
  GuiRetrievalState& Retrieval();

  void OnOperatorButton();
  // The operator chosen for a row: its button, the value control used and,
  // into a range, the typed date's range.
  void ApplyOperator(GuiCriteriaRow& row, uint32_t op);
  void OnValueListButton();
  // A value dragged from the list, at a point of the window's client area.
  void OnDropValue(const wxPoint& at, const std::string& text, bool append);

  // The window's cancel operation: Esc, Close, the frame's close-folder
  // command and DDE.
  void OnCancelCommand();
  // A character before the window handles it: true when it was a key of
  // the main frame's commands and went to the frame.
  bool PreTranslateChar(int character);
  // Vertical scrolling: a wxEVT_SCROLL_* kind and, for the thumb, the
  // position in percent of the maximum.
  void OnVScroll(wxEventType kind, int position);
  int ScrollOffset() const { return scrollOffset_; }
  int ScrollMaximum() const { return scrollMax_; }

  // Criteria rows in query order; the row of a folder field or of a control.
  const std::vector<std::unique_ptr<GuiCriteriaRow>>& Rows() const { return rows_; }
  GuiCriteriaRow* RowOfField(int field);
  GuiCriteriaRow* RowOfControl(const wxWindow* control);
  // The text a value control shows (for a choice box its chosen text, the
  // empty entry counting as empty).
  static std::string ValueText(const wxWindow* control);
  static void SetValueText(wxWindow* control, const std::string& text);

  bool AppendFlag() const { return append_; }
  // Whether the next search appends its hits to the list (the Append box).
  void SetAppendFlag(bool append);
  // A word of the program that made the window (the viewer control keeps
  // the control that owns the window there); null in the client.
  void* OwnerWord() const { return ownerWord_; }
  void SetOwnerWord(void* owner) { ownerWord_ = owner; }
  bool FollowFlag() const { return follow_; }
  bool OrFlag() const { return or_; }
  bool RightToLeft() const { return rightToLeft_; }
  GuiSortSpec& SortSpec() { return sortSpec_; }
  int SortRows() const { return sortRows_; }
  int RowHeight() const { return rowHeight_; }
  int TextHeight() const { return textHeight_; }
  int FolderListIndex() const { return folderListIndex_; }
  std::mutex& HandOverMutex() { return handOver_; }
  // What the search and sort workers hand to the GUI thread; read and
  // written only under HandOverMutex.
  struct HandOverRecord {
    bool pending = false;  // a 0x465 or 0x466 is queued and not yet drained
    QvrHit* firstHit = nullptr;
    int firstRow = 0;
    int total = 0;
    int thisSearch = 0;
    int sorted = 0;
    // Every hit linked since the last drain with its row at that moment, in
    // the order linked: the list learns its rows from these, never from links.
    std::vector<std::pair<QvrHit*, int>> arrivals;
    bool sortWaitActive = false;  // the sort reports its progress
    int queued = 0;      // hand-over messages posted and not yet handled
    int mostQueued = 0;  // the most that were ever queued at once
  };
  HandOverRecord& HandOver() { return handOverRecord_; }
  // The result of the last search or sort worker and the criterion in error.
  const QvrResult& WorkerResult() const { return workerResult_; }
  int ErrorField() const { return errorAt_[0]; }
  int ErrorValue() const { return errorAt_[1]; }
  bool WorkerRunning() const { return workerRunning_; }
  // Hits of the folder's list handed over to the document list (under the
  // hand-over mutex), and the list's column layout, both kept across a
  // re-creation of the list.
  int HandedOverCount() const { return handedOver_; }
  void SetHandedOverCount(int count) { handedOver_ = count; }
  GuiDocListLayout& DocListLayout() { return docListLayout_; }
  // A sort by a list column: the field and the direction the sort command reads.
  void SetHeaderSort(int field, bool ascending) {
    headerSortField_ = field;
    headerSortAscending_ = ascending;
  }
  int HeaderSortField() const { return headerSortField_; }
  const std::vector<int>& HitButtons() const { return hitButtons_; }
  int DefaultButton() const { return defaultButton_; }
  void SetDefaultButton(int id);
  // Enter in a control of the window: the default button is pressed.
  void PressDefaultButton();
  // Whether the window offers to close (no /Z).
  bool OffersClose() const;

  // Bookkeeping of the criteria controls (gui_criteria_controls.h).
  void ValueEditFocused(wxWindow* edit);
  void ChoiceFocused(GuiChoiceBox* box);
  void OperatorButtonFocused(int field) { operatorField_ = field; }
  void ValueListButtonFocused(int field) { valueListField_ = field; }
  void ListValueFull(wxWindow* edit);
  void ChoiceClosed(GuiChoiceBox* box);
  wxWindow* LastValueEdit() const { return lastValueEdit_; }
  GuiChoiceBox* LastChoice() const { return lastChoice_; }
  int OperatorField() const { return operatorField_; }
  int ValueListField() const { return valueListField_; }

  // The folder is closing: the rows let go of their criteria.
  void FreeRows();

 private:
  bool OnInitDialog();
  // Messages of the workers: 0x464 (sent: the worker waits), 0x465, 0x466.
  void OnClearList();
  void OnHitBatch();
  void OnSortProgress();
  void OnWorkerMessage(wxThreadEvent& event);
  bool CreateRow(int field);
  void OnButton(wxCommandEvent& event);
  void OnMenuCommand(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  // The shown and enabled control whose label's access key is the letter
  // (lower case), pressed as its click would; false when none has it.
  bool PressAccessKey(int letter);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollEvent& event);
  void OnSetCursor(wxSetCursorEvent& event);
  bool ButtonUsable(int id) const;
  wxWindow* Control(int id) const;
  void ShowControl(int id, bool show);
  void UpdateScrollBar();

  QvrFolder* folder_ = nullptr;
  CDocList* docList_ = nullptr;
  std::mutex handOver_;
  int handedOver_ = 0;
  HandOverRecord handOverRecord_;
  QvrResult workerResult_{};
  int32_t errorAt_[2] = {0, 0};
  bool workerRunning_ = false;
  bool draining_ = false;
  bool handOverMissed_ = false;  // a message came while draining_ and was left to the drain
  bool clearedBySearch_ = false;
  bool clearDone_ = false;  // under handOver_
  std::condition_variable clearCv_;
  std::vector<std::pair<QvrHit*, int>> drained_;
  friend struct GuiFolderSearch;
  GuiDocListLayout docListLayout_;
  std::vector<std::unique_ptr<GuiCriteriaRow>> rows_;
  GuiFolderWindowOptions options_;
  GuiSortSpec sortSpec_;
  int sortRows_ = 0;
  int headerSortField_ = -1;
  bool headerSortAscending_ = true;
  int folderListIndex_ = 0;
  bool initialised_ = false;
  bool append_ = false, follow_ = false, or_ = false;
  void* ownerWord_ = nullptr;
  bool rightToLeft_ = false;
  bool printBusy_ = false;
  wxWindow* lastValueEdit_ = nullptr;
  GuiChoiceBox* lastChoice_ = nullptr;
  wxWindow* refocus_ = nullptr;
  int operatorField_ = -1;
  int valueListField_ = -1;
  int defaultButton_ = 382;
  bool settingDefault_ = false;
  std::vector<int> hitButtons_;
  wxScrollBar* scrollBar_ = nullptr;
  int scrollOffset_ = 0, scrollMax_ = 0;
  // Layout measures, in pixels.
  int labelWidth_ = 0, operatorWidth_ = 0, valueWidth_ = 0, andWidth_ = 0, valueListWidth_ = 0;
  int rowHeight_ = 0, textHeight_ = 0;
  int listBottom_ = 0;
};

// Messages the search and sort workers post to their folder window (the id
// of a wxThreadEvent).
inline constexpr int kGuiMsgClearList = 0x464;
inline constexpr int kGuiMsgHitBatch = 0x465;
inline constexpr int kGuiMsgSortProgress = 0x466;

// Makes window the active folder window (null for none); with place it is
// laid over the frame's client area and shown.
void GuiSetActiveFolderWindow(CFolderDlg* window, bool place);
CFolderDlg* GuiActiveFolder();
// Fills the folder window's print hook (206) with the print dialog.
void GuiInstallPrintDialog();
// Hides a shown folder window (another became active).
void GuiHideFolderWindow(CFolderDlg* window);
// True when the folder may be closed (asks 10006 when one of its documents is open).
bool GuiConfirmCloseFolder(CFolderDlg* window);
// The open folders' windows in open order.
std::vector<CFolderDlg*> GuiFolderWindows();
// The row and text heights of the folder windows, for the sort order dialog.
int GuiFolderRowHeight();
int GuiFolderTextHeight();

// Connects the folder windows to the main frame's commands and the
// application's hooks (folder closed, layout, the Window menu).
void GuiInstallFolderWindowHooks();
