// What the permission pages share: the check boxes of the permission bits
// and the rules between them, the query restriction and maximum-hits inputs,
// and the holder list of an object's permission page (the object's default
// holder first, then users and groups; beside it the users and groups that
// may still be added). The pages of one object kind keep the permission list
// of their sheet; the pages of the user and group sheets keep the pending
// lists, with objects in place of holders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "platform/ui/resource_ids.h"

class wxListBox;
struct AdmServerNode;
struct QvrSession;

namespace adm_perm_ids {
// ID_PERMS, and bits 0x01 to 0x08 of a folder's PERMS.
inline constexpr int kAccess = 1339;      // 0x01
inline constexpr int kAdminister = 1010;  // 0x06, both bits
inline constexpr int kViews = 1340;       // 0x08
// DOC_PERMS 0x01 to 0x40.
inline constexpr int kDocFirst = 1230, kDocLast = 1236;
// ANN_PERMS 0x01 to 0x40.
inline constexpr int kAnnFirst = 1238, kAnnLast = 1244;
// Folder PERMS: own field settings (0x10 set or clear), 0x20, 0x40, 0x80.
inline constexpr int kOwnFields = 1525, kFolderFields = 1526, kOwnFieldsLabel = 1523;
inline constexpr int kPublicQueries = 1573, kPrivateQueries = 1574, kQueries = 1575;
// Maximum hits: none, 0, the number in the edit.
inline constexpr int kHitsAll = 2088, kHitsNone = 2089, kHitsCount = 2090, kHitsText = 2092;
// The query restriction.
inline constexpr int kRestriction = 1142;
}  // namespace adm_perm_ids

// Texts of the inputs.
inline constexpr ostrell::ui::TextId kAdmTextRestrictionTooLong{62325};
inline constexpr ostrell::ui::TextId kAdmTextHitsMissing{62015};
inline constexpr ostrell::ui::TextId kAdmTextHitsNotPositive{62016};
// The longest restriction, in characters for the edit and in bytes of the
// server's code page.
inline constexpr int kAdmMaxRestriction = 32700;
// HITS of "no limit".
inline constexpr uint32_t kAdmHitsAll = 0xFFFFFFFFu;

// The three words of an application-group permission.
struct AdmApplGroupBits {
  uint16_t idPerms = 0, docPerms = 0, annPerms = 0;
  bool operator==(const AdmApplGroupBits&) const = default;
};

// Whether the access and logical-views boxes may be used.
struct AdmPermBoxEnables {
  bool access = true, views = true;
};

// The bit of an application-group box (its word in *word: 0 ID_PERMS,
// 1 DOC_PERMS, 2 ANN_PERMS), 0 for no box of the three words.
uint16_t AdmApplGroupBoxBit(int box, int* word);

// A click on an application-group box left it checked or unchecked: the bits
// and the enables after the rules between the boxes.
void AdmApplGroupBoxRule(int box, bool checked, AdmApplGroupBits& bits, AdmPermBoxEnables& enables);

// A click on a box of the folder page of a user or group sheet: access,
// administer, the three named-query boxes.
void AdmHolderFolderBoxRule(int box, bool checked, uint16_t& perms, AdmPermBoxEnables& enables);

// A click on a box or own-field radio of a folder's permission page. The
// holder the values are for is the folder's default holder when defaultHolder.
void AdmFolderBoxRule(int box, bool checked, bool defaultHolder, uint16_t& perms, AdmPermBoxEnables& enables);

// A click on an application-group box of the page: the rules applied to
// the bits, every box shown from them, access and logical views enabled as
// the rules leave them.
void AdmApplGroupBoxClicked(ostrell::ui::PropertyPage* page, int box, AdmApplGroupBits& bits);

// The boxes of a page from the bits; with withHiddenAnn the two note boxes
// that entries never show (0x10 and 0x20) too.
void AdmShowApplGroupBits(ostrell::ui::PropertyPage* page, const AdmApplGroupBits& bits, bool withHiddenAnn);
void AdmShowFolderBits(ostrell::ui::PropertyPage* page, uint16_t perms);
// The boxes of the application-group words, in control order.
const std::vector<int>& AdmApplGroupBoxes();

// The restriction passes when it is empty or fits the server; otherwise the
// message, the focus on the edit, and false.
bool AdmCheckRestriction(ostrell::ui::PropertyPage* page, QvrSession* session, const std::string& text);

// The HITS radios and edit: the value they give, or false after the message
// (focus on the edit).
bool AdmReadHits(ostrell::ui::PropertyPage* page, uint32_t* hits);
// Shows a HITS value: its radio, the number, and the edit enabled only for a
// number (and while enabled is true).
void AdmShowHits(ostrell::ui::PropertyPage* page, uint32_t hits, bool enabled, bool emptyOtherwise);
// Radio 2090 chosen: the edit enabled, "200" when it has no number yet.
void AdmOnHitsCount(ostrell::ui::PropertyPage* page);

// Sorted selections of a list box, and its entries.
std::vector<int> AdmListSelections(wxListBox* box);
// The two list boxes of a page, each with a horizontal extent as wide as its
// widest text: the list of the first control and the other one.
class AdmFittedLists {
 public:
  AdmFittedLists(const ostrell::ui::PropertyPage* page, int first, int margin)
      : page_(page), first_(first), margin_(margin) {}
  wxListBox* list(int id) const;
  // The text went into the list: the extent grows when it is wider.
  void fit(int id, const std::string& text);
  // Items left the list: the extent is its widest item's.
  void fitAll(int id);
  // The selected items of one list go to the end of the other, in list
  // order or last first, and leave the first; their texts in that order.
  std::vector<std::string> moveSelected(int from, int to, bool lastFirst);

 private:
  int* widest(int id) { return id == first_ ? &widestFirst_ : &widestOther_; }

  const ostrell::ui::PropertyPage* page_;
  int first_, margin_;
  int widestFirst_ = 0, widestOther_ = 0;
};
std::string AdmListText(wxListBox* box, int index);
void AdmListDeselectAll(wxListBox* box);
// Deletes the entries at rows (any order) from the list.
void AdmListDeleteRows(wxListBox* box, std::vector<int> rows);
bool AdmListHas(wxListBox* box, const std::string& text);

// The holders a server offers: every group as "+name", then the users the
// administrator may pick (all of them when the users category is not in the
// tree, else those marked as listed), the logged-on user left out when
// withoutSelf.
std::vector<std::string> AdmOfferedHolders(AdmServerNode* node, bool withoutSelf);
// The id of a holder text ("+name" a gid, else a uid); 0 when unknown.
int32_t AdmHolderId(AdmServerNode* node, const std::string& text);

// The holder list of an object's permission page and the list of users and
// groups beside it. The derived page keeps the values of one holder, its
// sheet the entries.
class CObjPermsPageBase : public ostrell::ui::PropertyPage {
 public:
  struct Controls {
    int holders, available, add, remove;
    const char* defaultHolder;
    bool multipleAdd;
  };
  CObjPermsPageBase(int templateId, std::string title, const Controls& controls);

  // The holder shown, "" for none.
  const std::string& currentHolder() const { return current_; }

  void OnAdd();
  void OnRemove();
  void OnHolderSelect();
  void OnAvailableSelect();

 protected:
  // What the sheet answers.
  virtual int SheetMode() const = 0;
  virtual AdmServerNode* Node() const = 0;
  // The names of the sheet's entries after the default holder.
  virtual std::vector<std::string> EntryNames() const = 0;
  virtual void AddEntry(int32_t id, const std::string& holder) = 0;
  virtual void RemoveEntry(const std::string& holder) = 0;
  // The page's values of one holder.
  virtual bool CheckInput() = 0;
  virtual void ShowValues(const std::string& holder) = 0;
  virtual void SaveValues(const std::string& holder) = 0;
  // Before holders are added: the input read into the edit values.
  virtual void TakeInput() {}
  // The available list took a selection: the boxes prepare new holders.
  virtual void PrepareNewHolders() {}
  // The holders were added; the last one is current.
  virtual void AfterAdd() {}

  // Fills both lists; the default holder is selected and current.
  void FillLists();
  // Add, Remove, a selection and a double click in either list.
  void BindLists();
  // ShowHolder: the selected holder after the current one was checked and saved.
  bool ShowHolder();
  void SaveCurrent();
  bool viewMode() const;
  wxListBox* holderList() const;
  wxListBox* availableList() const;
  void fit(int id, const std::string& text) { lists_.fit(id, text); }
  void fitAll(int id) { lists_.fitAll(id); }
  void setCurrent(const std::string& holder) { current_ = holder; }

  Controls controls_;

 private:
  std::string current_;
  AdmFittedLists lists_;
};
