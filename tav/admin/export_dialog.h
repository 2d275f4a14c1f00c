// Copying objects from one logged-on server to another: the modeless export
// dialog that lists the objects with their status and last message, the
// export log every message also goes to, and the copy driver of each object
// kind. Objects are matched across servers by name; every id on the target
// is the one the target gives.
//
// A run copies the selected rows one after another on the GUI thread and
// pumps one waiting event between two objects, so Stop takes effect before
// the next object. A driver answers 0 to go on and non-zero to end the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "tav/admin/routines.h"
#include "tav/cs/api/qvrexit.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/wire/qvrsession.h"

struct AdmServerNode;
struct QvrStorageSetInfo;
struct QvrFolderInfo;

namespace adm_export_ids {
inline constexpr int kDialog = 1094;
inline constexpr int kList = 2046;
inline constexpr int kTarget = 2071;
inline constexpr int kTargetLabel = 2072;
inline constexpr int kWithoutSet = 2073;
inline constexpr int kContinue = 1787;
inline constexpr int kExport = 1768;
inline constexpr int kStop = 2055;
inline constexpr int kViewLog = 1726;
inline constexpr int kHelp = 57670;
inline constexpr int kTextCaption = 63513;
inline constexpr int kTextWriting = 63472;
inline constexpr int kTextRunDone = 63103;
inline constexpr int kTextStatusHeader = 64058;
inline constexpr int kTextMessageHeader = 64059;
inline constexpr int kTextExporting = 64057;
inline constexpr int kTextExported = 64056;
inline constexpr int kTextFailedGoOn = 64083;
inline constexpr int kTextFailed = 64075;
inline constexpr int kTextCloseRunning = 64092;
inline constexpr int kTextCloseDone = 64091;
inline constexpr int kTextNoTarget = 62321;
inline constexpr int kTextLogMissing = 62058;
// Conflicts of the drivers.
inline constexpr int kTextUserExists = 62322;
inline constexpr int kTextGroupExists = 62323;
inline constexpr int kTextPrinterExists = 62324;
inline constexpr int kTextMemberMissing = 62219;
inline constexpr int kTextOwnerMissing = 62217;
// Results.
inline constexpr int kTextNotAuthorised = 54976;
inline constexpr int kTextNoCommunication = 54977;
inline constexpr int kTextNoMemory = 54978;
inline constexpr int kTextUnknown = 54981;
inline constexpr int kTextNotProcessed = 62067;  // + category
inline constexpr int kTextCancelled = 62075;     // + category
inline constexpr int kTextNoCommLibrary = 62350;
inline constexpr int kTextLocalMismatch = 62065;
inline constexpr int kTextTimedOut = 54975;
inline constexpr int kTextLoading = 63943;  // + category
// (exists, not found) of the requests the drivers send.
inline constexpr int kTextSetAddExists = 62126, kTextSetAddMissing = 62125;
inline constexpr int kTextNodeAddExists = 62170, kTextNodeAddMissing = 62169;
inline constexpr int kTextUsersListExists = 62088, kTextUsersListNone = 62087;
inline constexpr int kTextGroupsListExists = 62090, kTextGroupsListNone = 62089;
inline constexpr int kTextApplGroupsListExists = 62094, kTextApplGroupsListNone = 62093;
inline constexpr int kTextSetsListExists = 62096, kTextSetsListNone = 62095;
inline constexpr int kTextFoldersListExists = 62098, kTextFoldersListNone = 62097;
inline constexpr int kTextPrintersListExists = 62100, kTextPrintersListNone = 62099;
inline constexpr int kTextMemberMore = 63696;
// The export log, in the report folder.
inline constexpr const char* kLogName = "QVREXPRT.TXT";
inline constexpr int kLogPageLines = 74;
}  // namespace adm_export_ids

// Whether the category's objects can be exported: users, groups, application
// groups, storage sets, folders and printers.
bool AdmCanExportCategory(int category);

// The export source and target a drop on another server's item names, and
// the flag that the dialog runs in drop mode.
struct AdmExportRequest {
  int inProgress = 0;
  std::string source;
  std::string target;
};
AdmExportRequest& AdmExportState();

// Appends the set to the node's cached storage sets, as the tree's listing does.
void AdmExportAddStorageSetNode(const QvrStorageSetInfo* set, AdmServerNode* node);

// Appends the folder to the node's cached folders, as the tree's listing does.
void AdmExportAddFolderNode(const QvrFolderInfo* folder, AdmServerNode* node);
// Lists the node's folders into its cache: the request's result.
int AdmExportListTargetFolders(AdmServerNode* node);
// Appends the group with an application node per application to the node's
// cached application groups; the application alone goes to the last one.
void AdmExportAddApplGroupNode(const QvrAppGroupInfo* group, AdmServerNode* node);
void AdmExportAddApplNode(const QvrAppInfo* app, AdmServerNode* node);

// Creates the export dialog over the disabled main window; false (and the
// main window enabled again) when there is no server to export to, after
// message 62321, or when one is open already.
bool AdmStartExportDialog(wxWindow* parent);

class CServerExportDlg : public ostrell::ui::Dialog {
 public:
  explicit CServerExportDlg(wxWindow* parent);
  ~CServerExportDlg() override;
  // The one export dialog of the process, or none.
  static CServerExportDlg* Current();
  // Creates the dialog modeless; false when it ended at once (no target).
  bool Create();

  void OnExport();
  void OnStop();
  void OnViewLog();

  // Formats the numbered text with up to two inserts; with toRow the text
  // becomes the current row's message. Every message goes to the log.
  void ReportMessage(int textId, std::initializer_list<GuiMsgArg> args, bool toRow);
  void SetRowStatus(int textId);

  // The copy drivers: 0 go on, non-zero end the run.
  int ExportUser(const char* name, QvrSession* target, AdmServerNode* targetNode);
  int ExportGroup(const char* name, QvrSession* target, AdmServerNode* targetNode);
  int ExportPrinter(const char* name, QvrSession* target, AdmServerNode* targetNode);
  int ExportStorageSet(const char* name, QvrSession* target, AdmServerNode* targetNode);
  int ExportFolder(const char* name, QvrSession* target, AdmServerNode* targetNode);
  int ExportApplGroup(const char* name, QvrSession* target, AdmServerNode* targetNode);

  // 1 when the target's cached list of the category is there (loaded now
  // when it was not).
  int LoadTargetList(int category);

  // Results shown in the row instead of a box: see the .cpp.
  int AdmExportCheckCsResult(QvrResult result);
  int AdmExportCheckServerRc(QvrReqRc rc, const char* name, int existsText, int notFoundText);

  // State for tests.
  int category() const { return category_; }
  const std::string& logPath() const { return logPath_; }
  bool exportedSomething() const { return exported_ != 0; }
  bool dropMode() const { return dropMode_; }
  int rowCount() const;
  std::string rowText(int row, int column) const;
  AdmServerNode* sourceNode() const { return source_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;

 private:
  int runDriver(const char* name, QvrSession* target, AdmServerNode* targetNode);
  void openLog();
  void WriteLogLines(const std::string& text);
  void leave();

  int category_;
  bool dropMode_ = false;
  int lineCount_ = 0;
  std::string logPath_;
  std::FILE* log_ = nullptr;
  bool logOpened_ = false;
  bool logTried_ = false;
  bool reopenAppend_ = false;
  int continueOnErrors_ = 0;
  int exported_ = 0;
  int currentRow_ = 0;
  bool messageShown_ = false;
  bool closed_ = false;
  bool running_ = false;
  bool stopped_ = false;
  AdmServerNode* source_ = nullptr;
  AdmServerNode* target_ = nullptr;
  std::vector<std::string> names_;
};

// Dispatches one waiting event while the export dialog exists: 1 when one
// was dispatched, 0 otherwise (also for a key the dialog takes itself).
extern "C" QVR_EXPORT int ExportYieldControlCallback(void);
