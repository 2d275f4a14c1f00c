// The storage set dialog and its storage node dialog: one storage set of the
// current server with its name, description, load type and nodes, added,
// copied, updated or viewed. Nodes are edited in a working list; nothing
// reaches the server before OK, which sends the set and then its nodes in a
// fixed order (secondary nodes before the primary nodes that refer to them).
//
// Primary nodes (status bit 0x04) may refer to a secondary node; bit 0x01
// marks a node on the archive server itself (shown as "*OSTRELL", stored as
// an empty server), 0x02 a load node, 0x10 a primary node without logon.
#pragma once

#include <wx/listctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/cs/wire/server_records.h"

struct AdmServerNode;
struct AdmStorageSetNode;

namespace adm_ids {
inline constexpr ostrell::ui::DialogId kDialogStorageSet{1077};
inline constexpr ostrell::ui::DialogId kDialogStorageNode{1080};
// The set.
inline constexpr int kSetName = 1628;
inline constexpr int kSetDescription = 1015;
inline constexpr int kSetLoadType = 1627;
inline constexpr int kSetNodes = 2069;
inline constexpr int kSetAddNode = 1638;
inline constexpr int kSetUpdateNode = 1640;
inline constexpr int kSetDeleteNode = 1639;
inline constexpr int kSetViewNode = 1666;
inline constexpr int kSetPrimary = 1714;
// The node: primary layout.
inline constexpr int kNodeServer = 1629;
inline constexpr int kNodeName = 1630;
inline constexpr int kNodeDescription = 1631;
inline constexpr int kNodeLogon = 1632;
inline constexpr int kNodePassword = 1633;
inline constexpr int kNodePassword2 = 1634;
inline constexpr int kNodeLoad = 1635;
inline constexpr int kNodeNoLogon = 1637;
inline constexpr int kNodeSecServer = 1641;
inline constexpr int kNodeSecName = 1642;
// The secondary node's values: shown in the primary layout, edited in the secondary one.
inline constexpr int kNodeSecDescription = 1643;
inline constexpr int kNodeSecLogon = 1644;
inline constexpr int kNodeSecPassword = 1645;
inline constexpr int kNodeSecPassword2 = 1646;
// The node: secondary layout.
inline constexpr int kNodeSecondaryServer = 1715;
inline constexpr int kNodeSecondaryName = 1716;

inline constexpr ostrell::ui::TextId kTextSetCaption{63505};
inline constexpr ostrell::ui::TextId kTextNodeCaption{63508};
inline constexpr ostrell::ui::TextId kTextPrimaryNode{63080};
inline constexpr ostrell::ui::TextId kTextSecondaryNode{63081};
inline constexpr ostrell::ui::TextRange kTextNodeColumns{63920, 63923};
inline constexpr ostrell::ui::TextId kTextModeAdd{63065};
inline constexpr ostrell::ui::TextId kTextModeUpdate{63066};
inline constexpr ostrell::ui::TextId kTextModeView{63067};
inline constexpr ostrell::ui::TextId kTextSetNameEmpty{62025};
inline constexpr ostrell::ui::TextId kTextSetNameReserved{62204};
inline constexpr ostrell::ui::TextId kTextBadCharacters{54921};
inline constexpr ostrell::ui::TextId kTextNoLoadNode{62031};
inline constexpr ostrell::ui::TextId kTextLoadNodePerServer{62050};
inline constexpr ostrell::ui::TextId kTextOneLoadNode{62049};
inline constexpr ostrell::ui::TextId kTextTooLong{62325};
inline constexpr ostrell::ui::TextId kTextSetExists{62200};
inline constexpr ostrell::ui::TextId kTextDeleteNode{62038};
inline constexpr ostrell::ui::TextId kTextSetAddFailed{62125};
inline constexpr ostrell::ui::TextId kTextSetUpdateExists{62140};
inline constexpr ostrell::ui::TextId kTextSetUpdateMissing{62139};
inline constexpr ostrell::ui::TextId kTextNodeAddExists{62170};
inline constexpr ostrell::ui::TextId kTextNodeAddMissing{62169};
inline constexpr ostrell::ui::TextId kTextNodeUpdateExists{62172};
inline constexpr ostrell::ui::TextId kTextNodeUpdateMissing{62171};
inline constexpr ostrell::ui::TextId kTextNodeDeleteExists{62174};
inline constexpr ostrell::ui::TextId kTextNodeDeleteMissing{62173};
inline constexpr ostrell::ui::TextId kTextNodeNameEmpty{62022};
inline constexpr ostrell::ui::TextId kTextNodeServerInvalid{62203};
inline constexpr ostrell::ui::TextId kTextNodeNameInvalid{62202};
inline constexpr ostrell::ui::TextId kTextNodeLogonEmpty{62026};
inline constexpr ostrell::ui::TextId kTextNodePasswordEmpty{62023};
inline constexpr ostrell::ui::TextId kTextNodePasswordsDiffer{54842};
inline constexpr ostrell::ui::TextId kTextNodeServerEmpty{62024};
inline constexpr ostrell::ui::TextId kTextNodeExists{62191};
}  // namespace adm_ids

// The archive server itself as the node dialogs show it.
inline constexpr const char* kAdmArchiveServer = "*OSTRELL";
inline constexpr const char* kAdmNoSecondary = "*NONE";

inline constexpr uint32_t kAdmNodeOwnServer = 0x01;
inline constexpr uint32_t kAdmNodeLoad = 0x02;
inline constexpr uint32_t kAdmNodePrimary = 0x04;
inline constexpr uint32_t kAdmNodeNoLogon = 0x10;

// The working form of one node of the set being edited.
struct AdmStorageNodeEntry {
  int16_t nid = 0;  // 0 until the server assigns one
  std::string name, description, logon, password, server;  // server: empty for the archive server
  uint32_t status = 0;
  int16_t secNid = 0;
  std::string secName, secServer;  // the secondary node referred to, by name and server
  int state = 5;                   // 5 unchanged or new, 2 changed
  bool primary() const { return (status & kAdmNodePrimary) != 0; }
  bool hasSecondary() const { return !secName.empty(); }
};
std::vector<AdmStorageNodeEntry>& AdmStorageNodeEntries();

// The mode the object list sets before it runs the dialog (0 add, 8 copy,
// 2 update, 3 view).
int& AdmStorageSetMode();

// A server text matches a node's SERVER: equal in any case, or the archive
// server's literal against an empty SERVER.
bool AdmNodeServerMatches(const std::string& text, const std::string& server);

class CStorageSetDlg : public ostrell::ui::Dialog {
 public:
  explicit CStorageSetDlg(wxWindow* parent);
  ~CStorageSetDlg() override;

  // For the node dialog.
  bool IsPrimaryMode() const;
  int loadTypeIndex() const;
  int selectedEntry() const;
  // The list's rows: per row the entry it shows (primary rows their primary
  // entry, the other rows their unreferenced secondary entry).
  const std::vector<int>& rowEntries() const { return rowEntries_; }
  std::vector<std::string> rowTexts(int row) const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool LoadSet();
  void FillNodeList();
  void refreshRows();
  void UpdateNodeButtons();
  void OnAddNode();
  void OnUpdateNode();
  void OnDeleteNode();
  void OnViewNode();
  void OnLoadTypeChange();
  bool check();
  bool AddSet();
  bool AddSetNodes(QvrSession* session, uint32_t sid);
  bool UpdateSet();
  bool SyncSetNodes(QvrSession* session, AdmStorageSetNode* cached);
  void ReportChange(int index);
  void runNodeDialog(int mode);

  int mode_ = 0;
  AdmServerNode* node_ = nullptr;
  AdmStorageSetNode* set_ = nullptr;  // the cached set being updated, viewed or copied
  QvrStorageSetInfo* refreshed_ = nullptr;  // the set as the server listed it, for the change report
  std::string name_, description_;
  wxListCtrl* list_ = nullptr;
  std::vector<int> rowEntries_;
  char loadType_ = 'F';
  uint32_t sid_ = 0;
};

class CStorageNodeDlg : public ostrell::ui::Dialog {
 public:
  // mode 0 add, 2 update, 3 view; entry: the entry of the row (update, view), else -1.
  CStorageNodeDlg(CStorageSetDlg* parent, int mode, int entry);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  bool primaryLayout() const { return primary_; }
  void OnServerChange();
  void OnSecondaryServerChange();
  void OnSecondaryNodeChange();
  void OnNoLogonCheck();
  bool Validate();
  void AddNode();
  void AddSecondaryNode();
  void UpdateNode();
  int findSecondary(const std::string& name, const std::string& server) const;
  std::string serverText(int control) const;

  CStorageSetDlg* set_;
  int mode_;
  int entry_;
  bool primary_;
  std::string oldSecName_, oldSecServer_;
  int secondaryEntry_ = -1;  // the secondary node the dialog shows
};

// Runs the dialog in the mode; its result.
int AdmRunStorageSetDialog(wxWindow* parent, int mode);
