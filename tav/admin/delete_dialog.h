// Deleting the selected objects of the object list: the modeless dialog that
// names them and runs the deletion row by row, the small modal question it
// asks before each object, the per-kind delete operations, and the message
// pump that keeps the dialog answering between two objects.
//
// A run deletes each object on the server and then drops it from the
// client's caches and its row from the list; a failure shows its message,
// keeps the row and ends the run there. Everything runs on the GUI thread.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "tav/cs/api/qvrexit.h"
#include "tav/admin/routines.h"

struct AdmServerNode;

// The texts the delete run asks of the language library.
namespace adm_delete_ids {
inline constexpr int kDialogDelete = 1085;
inline constexpr int kDialogConfirm = 1086;
inline constexpr int kNames = 1698;
inline constexpr int kProgress = 1702;
inline constexpr int kConfirmName = 1701;
inline constexpr int kConfirmDocCount = 2154;
inline constexpr int kSkip = 1786;
inline constexpr int kDeleteAll = 1699;
inline constexpr int kTextTitle = 63511;
inline constexpr int kTextConfirmTitle = 63512;
inline constexpr int kTextDeleting = 63101;
inline constexpr int kTextConfirmName = 63102;
inline constexpr int kTextDocCount = 64121;
inline constexpr int kTextSetInUse = 62034;
// (in use, not found) pairs of each kind's request.
inline constexpr int kTextApplExists = 62108, kTextApplMissing = 62107;
inline constexpr int kTextApplGroupExists = 62110, kTextApplGroupMissing = 62109;
inline constexpr int kTextSetExists = 62112, kTextSetMissing = 62111;
inline constexpr int kTextFolderExists = 62114, kTextFolderMissing = 62113;
inline constexpr int kTextDocExists = 62284, kTextDocMissing = 62285;
inline constexpr int kTextSegmentsExist = 62340, kTextSegmentsMissing = 62341;
inline constexpr int kTextGroupLookupExists = 62162, kTextGroupLookupMissing = 62161;
}  // namespace adm_delete_ids

// The name of a category in the dialogs' titles (users, groups, ...).
int AdmCategoryListText(int category);

class CAdmDeleteDlg : public ostrell::ui::Dialog {
 public:
  explicit CAdmDeleteDlg(wxWindow* parent);
  ~CAdmDeleteDlg() override;
  // The one delete dialog of the process, or none.
  static CAdmDeleteDlg* Current();

  // The run (OK): deletes the selected rows one after another.
  void RunDeletion();

  // One object each: 1 when it is gone, 0 when it stays.
  int DeleteUser(const char* name);
  int DeleteGroup(const char* name);
  int DeleteApplication(const char* name, const char* groupName);
  int DeleteApplGroup(const char* name);
  int DeleteStorageSet(const char* name);
  int DeleteFolder(const char* name);
  int DeletePrinter(const char* name);
  int DeleteDistribDoc(const char* name, char type);

  int count() const { return count_; }
  const std::string& currentName() const { return currentName_; }
  int category() const { return category_; }
  // Ask before each object, and the answer for the current one.
  int confirmEach = 1;
  int deleteThis = 0;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  int deleteRow(int index);
  void closeRun(int position);
  void leave();

  int category_;
  int count_ = 0;
  std::string currentName_;
  bool closed_ = false;
};

class CAdmDeleteConfirmDlg : public ostrell::ui::Dialog {
 public:
  explicit CAdmDeleteConfirmDlg(CAdmDeleteDlg* parent);
  // Runs the question and sets the parent's two flags from the answer.
  int ask();

 protected:
  bool OnInitDialog() override;

 private:
  CAdmDeleteDlg* parent_;
};

// The documents of the named application group of the selected server:
// inserted minus deleted rows over its segments; 0 when it cannot be told.
long AdmCountApplGroupDocs(wxWindow* dialog, const char* name);

// Dispatches one waiting event while the delete dialog exists: 1 when one
// was dispatched, 0 otherwise (also for a key the dialog takes for itself).
extern "C" QVR_EXPORT int Delete_YieldControlCallback(void);
