// The search dialogs of the application groups, the applications and the
// folders. Each takes a name and a description pattern, and either a
// permission holder with the permission bits the holder must have or a set
// of related objects; it lists the objects from the server, tests every
// record it gets in the client, and puts the matches into the object list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/admin/search_dialogs.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/request_engine.h"

class wxListBox;
struct QvrAppGroupInfo;
struct QvrFolderInfo;

namespace adm_ids {
inline constexpr int kDialogSearchApplGroups = 1056;
inline constexpr int kDialogSearchAppls = 1057;
inline constexpr int kDialogSearchFolders = 118;
inline constexpr int kSearchFolderName = 1338;
inline constexpr int kSearchHolders = 1354;
inline constexpr int kSearchClearHolder = 1445;
inline constexpr int kSearchPermView = 1339;
inline constexpr int kSearchPermAdmin = 1340;
inline constexpr int kSearchPermAll = 1010;
inline constexpr int kSearchPermQueries = 1573;
inline constexpr int kSearchPermPublic = 1574;
inline constexpr int kSearchPermNamed = 1575;
inline constexpr int kSearchRelatedAppls = 1459;
inline constexpr int kSearchRelatedGroups = 1352;
}  // namespace adm_ids

// One object the search found, kept in order until the object list is filled.
struct AdmSearchResult {
  std::string name;
  std::string description;  // for an application: its group's name
  uint32_t id = 0;          // AGID, AID or FID
};

// The three dialogs are one design; what differs is in this table.
struct AdmObjectSearchKind {
  int dialog;
  int nameEdit;
  int namePrompt;
  int related;
  int selectAll, deselectAll;
  int holderRadio, relatedRadio;
  std::vector<int> holderControls, relatedControls;
  std::vector<int> boxes;
  int image;
  int failedExists, failedMissing;
};

class CAdmObjectSearchDlg : public CAdmSearchDlgBase {
 public:
  CAdmObjectSearchDlg(const AdmObjectSearchKind& kind, wxWindow* parent);
  ~CAdmObjectSearchDlg() override;

  // The open dialog the request's item callback reaches.
  static CAdmObjectSearchDlg* Current();

  // 0 on success, else the request's return code (its message was shown).
  virtual int RunSearch() = 0;
  // Adds the results as rows of the object list and frees them.
  virtual void FillList();

  // What OK read, for the item callbacks.
  uint16_t requestedBits() const { return requested_; }
  bool adminHolder() const { return admin_; }
  bool holderChosen() const;
  bool relatedChosen() const;
  std::vector<std::string> selectedRelated() const;
  const std::vector<AdmSearchResult>& results() const { return results_; }

  // A record's permission row against the holder's requested bits.
  bool HolderTest(uint32_t rowId, uint16_t rowBits) const;
  // True when a holder is chosen and selected and the row fails its test.
  bool HolderRejects(uint32_t rowId, uint16_t rowBits) const;
  // The object's name and description against the two patterns.
  bool NameTest(const char* name, const char* description) const;
  // The holder restriction, " IN( ... )", "" or "!BAD!".
  std::string HolderRestriction();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void listMatches() override {}
  virtual void fillRelated() = 0;
  virtual void onBox(int id);

  wxListBox* list(int id) const;
  void onRadio(bool holder);
  // The related list filled with the names (or the node's application
  // groups), its width fitted to the widest.
  void fillRelatedNames(const std::vector<std::string>& names);
  void fillRelatedGroups();
  // The application groups listed from the server under the holder
  // restriction, each record to onGroup; as RunSearch.
  int listApplGroups(QvrItemFn onGroup);
  // 0, or the list request's failure after its message.
  int searchResult(QvrReqRc rc, QvrSession* session) const;

  const AdmObjectSearchKind& kind_;
  std::vector<AdmSearchResult> results_;
  uint16_t requested_ = 0;
  bool admin_ = false;
  int widestRelated_ = 0, widestHolders_ = 0;
};

class CSearchApplGrpsDlg : public CAdmObjectSearchDlg {
 public:
  explicit CSearchApplGrpsDlg(wxWindow* parent);
  int RunSearch() override;
  static int OnGroupRow(void* cookie, void* record);

 protected:
  void fillRelated() override;
};

class CSearchApplsDlg : public CAdmObjectSearchDlg {
 public:
  explicit CSearchApplsDlg(wxWindow* parent);
  int RunSearch() override;
  void FillList() override;
  static int OnGroupRow(void* cookie, void* record);

 protected:
  void fillRelated() override;
};

class CSearchFoldersDlg : public CAdmObjectSearchDlg {
 public:
  explicit CSearchFoldersDlg(wxWindow* parent);
  int RunSearch() override;
  // " IN( 'name', ... )" of the groups selected in the related list, "" for none.
  std::string BuildGroupInList() const;
  static int OnFolderRow(void* cookie, void* record);

 protected:
  void fillRelated() override;
  void onBox(int id) override;
};
