// The application sheet: one application of an application group added,
// added from the selected application, updated or viewed. The sheet loads
// the application from its group with the views its users and groups keep,
// holds the edited application in state that all its pages share, and its
// general page sends the application, then each changed user view, and
// reports the change to the server's System Log.
//
// The pages after the general page edit the shared state directly: the
// view-information values, the option text of each view holder (the
// "*APPLICATION" entry's working text is the application's own option text),
// the load text and the logical-view fields. They write what they changed
// into that state when they are left (OnKillActive), which the sheet also
// asks of the page that is up when OK is pressed, so the general page finds
// every value in place when it sends. A page the sheet does not have leaves
// its part of the option text exactly as loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "platform/ui/resource_ids.h"
#include "tav/admin/parm_sync.h"
#include "tav/cs/wire/server_records.h"

class wxWindow;
struct AdmApplGroupNode;
struct AdmServerNode;

namespace adm_ids {
inline constexpr ostrell::ui::DialogId kDialogApplGeneral{1107};
inline constexpr ostrell::ui::ControlId kApplName{1140};
inline constexpr ostrell::ui::ControlId kApplDescription{1015};
inline constexpr ostrell::ui::ControlId kApplGroupShown{1293};
inline constexpr ostrell::ui::ControlId kApplGroupShownLabel{1294};
inline constexpr ostrell::ui::ControlId kApplChooseGroup{1682};
inline constexpr ostrell::ui::ControlId kApplIdentifiers{1328};
inline constexpr ostrell::ui::ControlId kApplIdentifiersLabel{1329};
inline constexpr ostrell::ui::ControlId kApplNameLabel{1139};
inline constexpr ostrell::ui::ControlId kApplDescriptionLabel{1141};
inline constexpr ostrell::ui::DialogId kDialogApplIndexer{1109};
inline constexpr ostrell::ui::ControlId kIndexerKindLabel{1147};
inline constexpr ostrell::ui::ControlId kIndexerKind{1249};
inline constexpr ostrell::ui::ControlId kIndexerParms{1463};
inline constexpr ostrell::ui::ControlId kIndexerParmsLabel{1792};
inline constexpr ostrell::ui::ControlId kIndexerOpenLabel{1793};
inline constexpr ostrell::ui::ControlId kIndexerOpenEditor{1789};
inline constexpr ostrell::ui::ControlId kIndexerOpenFile{1790};
inline constexpr ostrell::ui::ControlId kIndexerOpenTool{1791};
inline constexpr ostrell::ui::ControlId kIndexerOpen{1794};
}  // namespace adm_ids

// The holder of an application's own views, always the first view entry.
inline constexpr const char* kAdmApplViewHead = "*APPLICATION";
// Shown in place of a group while none is chosen.
inline constexpr const char* kAdmUnassigned = "*UNASSIGNED";

// The views of the application as one holder sees them.
struct AdmApplViewEntry {
  int32_t id = -1;         // a user id, a group id above 80000, -1 for the head
  std::string holder;      // the user id, "+" and the group name, or the head's name
  std::string working;     // the option text being edited
  std::optional<std::string> saved;  // what the graphical view definer kept for the holder
  std::string loaded;      // the option text as loaded
  int state = 5;           // 5 loaded and unchanged, 0 added, 2 changed, 1 removed
  int onServer = 0;        // 1 loaded (and the head), 0 added in this sheet
};

// One field of the logical views: its columns on the line and its texts.
struct AdmViewFieldEntry {
  int32_t startColumn = 0, endColumn = 0;
  std::string name, heading;
  int number = 0;  // from 1
};

// The data types offered for an application, in the order the view
// information page lists them.
inline constexpr const char* kAdmApplDataTypes = "ALBGPTRJUOEN";

class CApplGeneralPage;
class CIndexerPage;
class CLVFieldsPage;
class CLogViewsPage;
class CViewInfoPage;
class CLoadInfoPage;
class CPrtOptnsPage;

class CApplSheet : public ostrell::ui::PropertySheet {
 public:
  CApplSheet(const std::string& caption, wxWindow* parent);
  ~CApplSheet() override;

  static CApplSheet* Current();

  // False when the application could not be loaded (its message was shown):
  // the sheet has no pages and is not run.
  bool loaded() const { return loaded_; }
  int mode() const { return mode_; }
  bool addMode() const { return mode_ == 0 || mode_ == 8; }
  AdmServerNode* serverNode() const { return node_; }
  CApplGeneralPage* generalPage() const { return general_; }
  CIndexerPage* indexerPage() const { return indexer_; }
  CLVFieldsPage* viewFieldsPage() const { return viewFields_; }
  CLogViewsPage* viewsPage() const { return views_; }
  // The sheet's current view information page (null when the sheet has none).
  CViewInfoPage* viewInfoPage() const { return viewInfo_; }
  CLoadInfoPage* loadInfoPage() const { return loadInfo_; }
  CPrtOptnsPage* printPage() const { return print_; }
  // The option text the view-information values are written into; the
  // "*APPLICATION" holder's working text.
  std::string& workingOptions() { return holders_.front().working; }
  // The group the application goes to (the choose-group dialog's choice), or null.
  AdmApplGroupNode* chosenGroup() const;
  // The group record read at load (update, view and add from selected) and
  // the loaded application inside it.
  const QvrAppGroupInfo* loadedGroup() const { return group_; }
  const QvrAppInfo* loadedAppl() const { return loadedAppl_; }

  // ---- The edited application, shared by the pages -----------------------------------------
  // Scalars, name and description; its text pointers are set only while a
  // request is built.
  QvrAppInfo app{};
  std::optional<std::string> alias;
  std::string options;  // FIXED_VIEW as the pages committed it
  std::optional<std::string> indexer;
  bool indexerSynch = true;  // VORNSYNCH
  int dataTypeIndex = 0;     // of DOC_TYPE in kAdmApplDataTypes
  AdmSyncViewInfo viewInfo;  // carriage control, TRC, code page, ... of the option text
  std::string recordDelimiter = "0A";
  std::string loadText;           // the working copy of PREPROCESSOR
  std::string postProcessText;
  std::string scratchText;
  int holderIndex = -1;
  std::vector<AdmViewFieldEntry> viewFields;
  std::vector<AdmApplViewEntry>& holders() { return holders_; }
  uint32_t objSizeLimit = 0;  // OBJ_SIZE of the group

  // Adds a view holder (user views are loaded this way): after the head, in
  // the order of the holder names. In update mode a holder of that name kept
  // for deletion is taken again with the state and text.
  void AddViewHolder(int32_t id, const std::string& holder, const std::string& text, int state, int onServer);

  // The OK processing: sends the application and its views. False only when
  // no group is chosen (the sheet stays); every request failure was shown
  // and still ends the sheet.
  bool ApplyChanges();

  // Frees what the sheet holds of the application (also run by the destructor).
  void FreeAppl();

 private:
  bool LoadAppl();
  bool AddAppl();
  bool UpdateAppl();
  void AdjustForDataType();
  // The user views after the head; false once one was refused.
  bool SendUserViews(uint32_t agid, uint32_t aid);
  void WriteChangeReport(const std::string& name, int index);
  QvrSession* session() const;

  int mode_;
  bool loaded_ = false;
  AdmServerNode* node_ = nullptr;
  QvrAppGroupInfo* group_ = nullptr;
  const QvrAppInfo* loadedAppl_ = nullptr;
  std::string loadedName_;
  std::vector<AdmApplViewEntry> holders_;
  CApplGeneralPage* general_ = nullptr;
  CIndexerPage* indexer_ = nullptr;
  CLVFieldsPage* viewFields_ = nullptr;
  CLogViewsPage* views_ = nullptr;
  CViewInfoPage* viewInfo_ = nullptr;
  CLoadInfoPage* loadInfo_ = nullptr;
  CPrtOptnsPage* print_ = nullptr;
};

class CApplGeneralPage : public ostrell::ui::PropertyPage {
 public:
  explicit CApplGeneralPage(CApplSheet* sheet);

  bool OnInitPage() override;
  bool OnKillActive() override;
  bool OnApply() override;

  // Runs the choose-group dialog and takes its choice.
  void OnChooseGroup();
  bool CheckPage();

 private:
  void FillIdentifiers(AdmApplGroupNode* group, bool fill);
  void ResetLoadInfo(AdmApplGroupNode* group);
  void showIdentifiers(bool on);

  CApplSheet* owner_;
  bool adding_ = false;
  std::string name_, description_;
};

// The indexer kinds in the order the page offers them.
inline constexpr const char* kAdmIndexerKinds = "AGPN";

class CIndexerPage : public ostrell::ui::PropertyPage {
 public:
  explicit CIndexerPage(CApplSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // The letter of the chosen kind.
  char kind() const;
  void OnKindChange();
  void OnOpen();
  // Reads the file into the parameter text; false after its message.
  bool ImportParameters(const std::string& path);

 private:
  void EnableByKind();
  void EditParameters();
  void OnRadio();

  CApplSheet* owner_;
  char previousKind_ = 'N';
};

// The CONVERT setting of an indexer parameter text: 0 for NO, 1 for YES or
// when the text has none (the last line that sets it counts).
int AdmIndexerParmsConvert(const std::string& text);
// Takes the sheet's indexer parameter text into its view information and
// option text (the line-data keywords when lineData), and commits the option
// text. In the add modes CONVERT may change the data type between line data
// and AFP first.
void AdmSyncViewFromIndexerParms(CApplSheet& sheet, bool lineData);

// The mode the object list sets before it runs the sheet (0 add, 8 add from
// the selected application, 2 update, 3 view).
int& AdmApplSheetMode();
// Runs the sheet in the mode; its result (0 when it did not run).
int AdmRunApplSheet(wxWindow* parent, int mode);
