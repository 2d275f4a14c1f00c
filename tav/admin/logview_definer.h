// The logical-view definer: the administrator marks on a sample file of a
// line-data application the rows of its page header and field header, the
// value that tells a data page, and the columns of each field, with the
// mouse, and the application's option text takes them as its logical-view
// layout (PAGEHDRROWS, FLDHDRROWS, VALROW, VALCOL, VALVALUE, FLDnn).
//
// The definer runs modally from the application sheet's logical-view fields
// page. It reads the layout from the application's option text when it
// starts and writes it back only when the administrator says Yes at its
// end; until then the layout lives in AdmLogViewLayout() and the option
// texts it changed (deleting a field renumbers every view's field order) in
// the saved copies of the sheet's view holders. The four definition dialogs
// and the list of definitions work on that same layout.
//
// GUI thread only; one definer runs at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/admin/sample_page.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/opt/qvropt.h"

class CApplSheet;
class CLVFieldListDlg;
class AdmSampleCommands;
class wxMenu;
class wxStatusBar;
namespace ostrell::ui {
class StatusPanes;
}

namespace adm_lvdef {
inline constexpr ostrell::ui::DialogId kTemplate{1114};
inline constexpr ostrell::ui::ToolBarId kToolBar{9};
inline constexpr ostrell::ui::MenuId kContextMenu{11};
inline constexpr ostrell::ui::ControlId kPlaceholder{1791};
inline constexpr ostrell::ui::CommandId kCmdMode{32795};
inline constexpr ostrell::ui::CommandId kCmdPageHeader{32796};
inline constexpr ostrell::ui::CommandId kCmdFieldHeader{32797};
inline constexpr ostrell::ui::CommandId kCmdValue{32798};
inline constexpr ostrell::ui::CommandId kCmdField{32799};
inline constexpr ostrell::ui::CommandId kCmdFieldList{32800};
inline constexpr ostrell::ui::CommandId kCmdUpdate{32790};
inline constexpr ostrell::ui::CommandId kCmdDelete{32789};
inline constexpr int kPaneMessage = 0;
inline constexpr int kPaneMode = 10;
inline constexpr int kPanePage = 12;
inline constexpr int kPaneZoom = 8;
inline constexpr ostrell::ui::TextId kTextHeaderMode{63879};
inline constexpr ostrell::ui::TextId kTextFieldMode{63880};
inline constexpr ostrell::ui::TextId kTextSampleFilter{63111};
inline constexpr ostrell::ui::TextId kTextKeep{62265};
// The help of the question at the end.
inline constexpr int kKeepHelp = 62228;
inline constexpr int kHelpTopic = 132186;

// The definition dialogs and the list of definitions.
inline constexpr ostrell::ui::DialogId kPageHeaderDlg{121};
inline constexpr ostrell::ui::DialogId kValueDlg{122};
inline constexpr ostrell::ui::DialogId kFieldDlg{123};
inline constexpr ostrell::ui::DialogId kFieldHeaderDlg{124};
inline constexpr ostrell::ui::DialogId kFieldListDlg{125};
inline constexpr ostrell::ui::ControlId kFirstRow{1967};
inline constexpr ostrell::ui::ControlId kLastRow{1968};
inline constexpr ostrell::ui::ControlId kRows{1969};
inline constexpr ostrell::ui::ControlId kValueText{1970};
inline constexpr ostrell::ui::ControlId kValueColumn{1971};
inline constexpr ostrell::ui::ControlId kFirstRowLabel{1974};
inline constexpr ostrell::ui::ControlId kLastRowLabel{1975};
inline constexpr ostrell::ui::ControlId kRowsLabel{1976};
inline constexpr ostrell::ui::ControlId kValueTextLabel{1977};
inline constexpr ostrell::ui::ControlId kValueColumnLabel{1978};
inline constexpr ostrell::ui::ControlId kFieldLabel{1416};
inline constexpr ostrell::ui::ControlId kFieldStart{1417};
inline constexpr ostrell::ui::ControlId kFieldEnd{1420};
inline constexpr ostrell::ui::ControlId kFieldName{1587};
inline constexpr ostrell::ui::ControlId kFieldNumber{1439};
inline constexpr ostrell::ui::ControlId kFieldText{1904};
inline constexpr ostrell::ui::ControlId kFieldLabelLabel{1418};
inline constexpr ostrell::ui::ControlId kFieldNameLabel{1585};
inline constexpr ostrell::ui::ControlId kFieldStartLabel{1419};
inline constexpr ostrell::ui::ControlId kFieldEndLabel{1421};
inline constexpr ostrell::ui::ControlId kFieldNumberLabel{1440};
inline constexpr ostrell::ui::ControlId kFieldTextLabel{1903};
inline constexpr ostrell::ui::ControlId kListHeaders{1973};
inline constexpr ostrell::ui::ControlId kListFields{1956};
inline constexpr ostrell::ui::ControlId kListUpdate{1958};
inline constexpr ostrell::ui::ControlId kListDelete{1003};
inline constexpr ostrell::ui::TextId kTextEntryPageHeader{63882};
inline constexpr ostrell::ui::TextId kTextEntryFieldHeader{63883};
inline constexpr ostrell::ui::TextId kTextEntryValue{63884};
inline constexpr ostrell::ui::TextId kTextTitleField{63885};
inline constexpr ostrell::ui::TextId kTextTitleValue{63886};
inline constexpr ostrell::ui::TextId kTextTitlePageHeader{63887};
inline constexpr ostrell::ui::TextId kTextTitleFieldHeader{63888};
inline constexpr ostrell::ui::TextId kTextAdd{63065};
inline constexpr ostrell::ui::TextId kTextUpdate{63066};
inline constexpr ostrell::ui::TextId kTextDelete{63871};
inline constexpr ostrell::ui::TextId kTextAskDelete{62260};
inline constexpr ostrell::ui::TextId kTextLabelEmpty{54895};
inline constexpr ostrell::ui::TextId kTextLabelTaken{62196};
inline constexpr ostrell::ui::TextId kTextValueKept{54919};

// The dialogs' modes.
inline constexpr int kModeAdd = 0;
inline constexpr int kModeUpdate = 2;
inline constexpr int kModeDelete = 0x10000;

inline constexpr size_t kMaxFields = 30;
inline constexpr size_t kMaxValueText = 8;
inline constexpr size_t kMaxLabel = 20;
inline constexpr size_t kMaxName = 18;
}  // namespace adm_lvdef

// The layout being defined.
struct LogViewLayout {
  int32_t pageHeaderDefined = 0;  // page headers always begin at record 1
  int32_t pageHeaderRows = 0;
  int32_t fieldHeaderDefined = 0;
  int32_t fieldHeaderRows = 0;
  int32_t fieldHeaderFirstRow = 1;  // page header rows + 1
  int32_t valueDefined = 0;
  int32_t valueRow = 0, valueColumn = 0;
  std::string valueText;  // at most 8 characters
  std::vector<QvrFieldLayout> fields;
  int32_t headerMode = 1;  // 1: the sample selects blocks of lines; 0: areas on one line
  int32_t dialogMode = adm_lvdef::kModeAdd;       // of the header and value dialogs
  int32_t fieldDialogMode = adm_lvdef::kModeAdd;  // of the field dialog
  int32_t fieldIndex = -1;                        // the field the field dialog works on
  int32_t openedFromList = 0;

  int32_t firstDataRow() const { return pageHeaderRows + fieldHeaderRows + 1; }
  bool anythingDefined() const { return pageHeaderDefined || fieldHeaderDefined || valueDefined || !fields.empty(); }
};
LogViewLayout& AdmLogViewLayout();

// The layout that an option text holds.
LogViewLayout AdmReadLogViewLayout(const char* optionText);
// The layout into the option text: the header rows, the value and every
// FLDnn key (written anew from FLD01).
void AdmWriteLogViewLayout(const LogViewLayout& layout, std::string& optionText);
// Field k (from 1) is gone: every view of every view holder of the sheet
// drops it from its field order and numbers the later ones down. A holder
// whose text changed keeps the new text as its saved copy until the definer
// ends.
void AdmRenumberDefinerViews(CApplSheet& sheet, int removed);

class CLogViewDefinerDlg : public ostrell::ui::Dialog {
 public:
  CLogViewDefinerDlg(wxWindow* parent, CApplSheet* sheet);
  ~CLogViewDefinerDlg() override;

  // Runs the definer: kIdOk when the layout went into the application,
  // kIdCancel when the administrator kept it out, 0 when no sample was
  // chosen or it could not be opened, 3 without the line engine.
  int RunModal();
  static CLogViewDefinerDlg* Running();

  CApplSheet* Sheet() const { return sheet_; }
  CSamplePageWnd* Sample() const { return sample_; }
  CLVFieldListDlg* FieldList() const { return list_; }
  std::string PaneText(int pane) const;
  const std::string& SamplePath() const { return path_; }

  // The window's first selection; none without one.
  std::optional<SampleSelection> FirstSelection() const;
  // Recomputes which of the four definitions the selection allows.
  void UpdateDefinitionButtons();
  bool DefinitionAllowed(int command) const;
  // Header mode (true) or field mode: the sample's selection follows.
  void SetHeaderMode(bool on);
  // Runs a definition dialog modally with the list of definitions held still.
  int RunDialog(ostrell::ui::Dialog& dialog);
  // Opens the dialog of the definition that matches the selection, in the
  // mode (update or delete); false when none matches.
  bool EditMatchingDefinition(int mode);
  // Opens the dialog of a definition: 0 page header, 1 field header, 2
  // value, 3 the field at fieldIndex, in the layout's modes.
  void OpenDefinition(int kind);
  void ShowContextMenu(const wxPoint& screenPoint);
  // Tests answer the context menu instead of the user: the chosen command or wxID_NONE.
  static std::function<int(wxMenu*)>& PopupHook();
  // Places the list of definitions beside the window's top-right corner.
  void PlaceFieldList();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool start();
  void toggleFieldList();
  void onSampleNote(wxCommandEvent& event);
  void askAndEnd(int code);
  void finish();
  void showHelp();

  CApplSheet* sheet_;
  CSamplePageWnd* sample_ = nullptr;
  CLVFieldListDlg* list_ = nullptr;
  wxStatusBar* status_ = nullptr;
  std::unique_ptr<ostrell::ui::StatusPanes> panes_;
  std::unique_ptr<AdmSampleCommands> sampleCommands_;
  std::string path_;
  int endCode_ = 0;
  bool allowed_[4] = {false, false, false, false};
};

// What the four definition dialogs share: the definer, the mode, the title
// made from the mode's text, and the input controls locked for a deletion.
class CLVDefinitionDlg : public ostrell::ui::Dialog {
 public:
  CLVDefinitionDlg(int templateId, CLogViewDefinerDlg* definer, int mode, int titleFormat);
  int Mode() const { return mode_; }

 protected:
  void setUp(std::initializer_list<int> inputs);
  // The selection the dialog shows and adds; none without one.
  std::optional<SampleSelection> selection() const { return definer_->FirstSelection(); }
  // Add mode: the selection to add, or none after the dialog ended with
  // Cancel (also for a selection of no characters when withLength).
  std::optional<SampleSelection> selectionToAdd(bool withLength = false);
  // The entry's line in the list of definitions, when the list is open.
  void listEntry(int entry, bool add);
  // Ends with OK once the definer's buttons follow the layout.
  void finish();

  CLogViewDefinerDlg* definer_;
  int mode_;
  int titleFormat_;
};

// The page header (fieldHeader false) or the field header.
class CLVHeaderDlg : public CLVDefinitionDlg {
 public:
  CLVHeaderDlg(CLogViewDefinerDlg* definer, bool fieldHeader);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  bool fieldHeader_;
};

class CLVPageHeaderDlg : public CLVHeaderDlg {
 public:
  explicit CLVPageHeaderDlg(CLogViewDefinerDlg* definer) : CLVHeaderDlg(definer, false) {}
};

class CLVFieldHeaderDlg : public CLVHeaderDlg {
 public:
  explicit CLVFieldHeaderDlg(CLogViewDefinerDlg* definer) : CLVHeaderDlg(definer, true) {}
};

class CLVValueDlg : public CLVDefinitionDlg {
 public:
  explicit CLVValueDlg(CLogViewDefinerDlg* definer);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
};

class CLVFieldDlg : public CLVDefinitionDlg {
 public:
  explicit CLVFieldDlg(CLogViewDefinerDlg* definer);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::string chosenName() const;
};

// The definer's go-to-page dialog: the text viewer's, over the definer's middle.
class CLVGoToPageDlg : public CTextFileGoToPageDlg {
 public:
  using CTextFileGoToPageDlg::CTextFileGoToPageDlg;

 protected:
  bool OnInitDialog() override;
};

// The list of definitions beside the definer (modeless, on top).
class CLVFieldListDlg : public ostrell::ui::Dialog {
 public:
  explicit CLVFieldListDlg(CLogViewDefinerDlg* definer);

  // The header or value entry (its text number) in the first list.
  void AddEntry(int textId);
  void RemoveEntry(int textId);
  void AddField(const std::string& label);
  void ReplaceField(size_t index, const std::string& label);
  void RemoveField(size_t index);
  // A row chosen in the first list (true) or the fields' list: the other
  // list loses its selection and the definition shows on the page.
  void OnHeaderSelected();
  void OnFieldSelected();
  // Update (true) or delete the chosen definition in its dialog.
  void EditChosen(bool update);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void showEntry(const std::string& text);
  void showField(const std::string& label);
  void enableButtons(bool on);

  CLogViewDefinerDlg* definer_;
};
