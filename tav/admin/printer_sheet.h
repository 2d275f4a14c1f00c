// The server printer sheet: one server printer of the current server with
// its name, description, queue and kind, and the users and groups that may
// print on it, added, copied, updated or viewed. The holders are edited in a
// pending list; nothing reaches the server before OK, which sends the printer
// and then the holders in list order, and ends with the change report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "tav/cs/admin/qvradmcache.h"

class wxListBox;
class wxWindow;
struct AdmServerNode;

namespace adm_ids {
inline constexpr int kDialogPrinterGeneral = 1075;
inline constexpr int kDialogPrinterPerms = 191;
inline constexpr int kPrinterName = 1140;
inline constexpr int kPrinterDescription = 1015;
inline constexpr int kPrinterQueue = 1624;
inline constexpr int kPrinterKind = 1623;
inline constexpr int kPrinterOthers = 1354;   // users and groups without permission
inline constexpr int kPrinterHolders = 1353;  // holders with permission
inline constexpr int kPrinterAddHolder = 1286;
inline constexpr int kPrinterRemoveHolder = 1285;
inline constexpr int kPrinterDefaultEntry = 1339;
}  // namespace adm_ids

// The printer's default entry: every user of the server.
inline constexpr const char* kAdmPrinterDefaultEntry = "*PRINTER";

// States of a pending holder.
inline constexpr int kAdmHolderKeep = 0;     // keep, or to be added
inline constexpr int kAdmHolderRemove = 1;
inline constexpr int kAdmHolderLoaded = 5;   // loaded and unchanged

struct AdmPrinterPermNode {
  int32_t id = 0;          // 0 the default entry, a uid, or a gid above 80000
  std::string shown;       // "*PRINTER", the user id, or "+" and the group name
  int state = kAdmHolderKeep;
  int origin = 0;          // 1 loaded from the server, 0 added in the sheet
  QvrUserEntry* user = nullptr;
  QvrGroupEntry* group = nullptr;
};

// The mode the object list sets before it runs the sheet (0 add, 8 copy,
// 2 update, 3 view).
int& AdmPrinterSheetMode();

class CPrtrGeneralPage;
class CPrtrPermsPage;

class CPrinterSheet : public ostrell::ui::PropertySheet {
 public:
  CPrinterSheet(const std::string& caption, wxWindow* parent);
  ~CPrinterSheet() override;

  // False when the printer's holders could not be loaded (the message was
  // shown): the sheet is not run.
  bool loaded() const { return loaded_; }
  int mode() const { return mode_; }
  AdmServerNode* serverNode() const { return node_; }
  QvrServerPrinter* printer() const { return printer_; }
  void setPrinter(QvrServerPrinter* printer) { printer_ = printer; }
  CPrtrGeneralPage* generalPage() const { return general_; }
  CPrtrPermsPage* permsPage() const { return perms_; }

  const std::vector<AdmPrinterPermNode>& permNodes() const { return nodes_; }
  AdmPrinterPermNode* AddPermNode(int32_t id, const std::string& shown, QvrUserEntry* user, QvrGroupEntry* group,
                                  int state, int origin);
  void RemovePermNode(const std::string& shown);
  void FreePermNodes() { nodes_.clear(); }
  // Sends the holders' changes in list order until one fails; false then.
  bool ApplyPermChanges(QvrHandle* handle, QvrServerPrinter* printer);
  // The shown name of a held id, "" for an id with no cached user or group.
  std::string HolderName(uint32_t id) const;
  // Frees what the sheet holds: the pending list and the entry's cached ids.
  void Release();

  int permsChanged = 0;
  int defaultEntry = 0;

 private:
  void LoadPermNodes();

  int mode_;
  bool loaded_ = true;
  AdmServerNode* node_ = nullptr;
  QvrServerPrinter* printer_ = nullptr;
  CPrtrGeneralPage* general_ = nullptr;
  CPrtrPermsPage* perms_ = nullptr;
  std::vector<AdmPrinterPermNode> nodes_;
};

class CPrtrGeneralPage : public ostrell::ui::PropertyPage {
 public:
  explicit CPrtrGeneralPage(CPrinterSheet* sheet);

  bool OnInitPage() override;
  bool OnKillActive() override;
  bool OnApply() override;
  void OnCancel() override;

  // The old permission text of the change report: the holders' names
  // between ">>" and "<<", six to a line.
  static std::string OldPermText(const std::vector<std::string>& names);

 private:
  // Non-zero: the sheet must end.
  int LoadPrinter();
  bool Validate();
  bool AddPrinter(int kind, const std::string& name, const std::string& description, const std::string& queue);
  bool UpdatePrinter(QvrServerPrinter* printer, int kind, const std::string& name, const std::string& description,
                     const std::string& queue);
  void ReportChange(QvrServerPrinter* printer, int index);
  void FreeOldValues();
  // False after the result's message: a name taken is shown at the name.
  bool sent(const QvrResult& r, const std::string& name);

  CPrinterSheet* owner_;
  AdmServerNode* node_ = nullptr;
  std::string oldName_, oldDescription_, oldQueue_;
  char oldKind_ = 0;
  bool failed_ = false;
};

class CPrtrPermsPage : public ostrell::ui::PropertyPage {
 public:
  explicit CPrtrPermsPage(CPrinterSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;

  void OnAdd();
  void OnRemove();
  void OnDefaultEntry();

 private:
  void OnOthersChange();
  void OnHoldersChange();
  wxListBox* list(int id) const;
  void fit(int id, const char* text);
  void fitAll(int id);

  CPrinterSheet* owner_;
  int widestOthers_ = 0, widestHolders_ = 0;
};

// Runs the sheet in the mode; its result (0 when it did not run).
int AdmRunPrinterSheet(wxWindow* parent, int mode);
