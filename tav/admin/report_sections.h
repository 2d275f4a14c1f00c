// The report sections of users, groups, server printers and storage sets,
// and of the application groups and folders one id holds a permission on.
// The summaries call them per object; the property sheets call them for
// their change reports with the previous values, which marks the lines that
// changed. Every line goes through the report writer.
//
// Writers that ask the server answer an error (non-zero) after its message
// was shown; a request that ends cancelled sets the report's stop flag and
// they write nothing more. No section writes a password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/wire/request_engine.h"
#include "tav/cs/wire/server_records.h"

struct AdmServerNode;

// A holder of the user sheet's id-permission list as the sheet loaded it.
struct AdmOldIdHolder {
  uint32_t holderId = 0;
  uint32_t perms = 0;
  bool isNew = false;  // added in the sheet
};

// The folder rows one id holds a permission on, listed for a report.
struct AdmIdFolderRow {
  QvrFolderInfo* record = nullptr;
  int removed = 0;       // set only by the sheets' permission pages
  int serverRecord = 0;  // 1: the request layer's record
};
std::vector<AdmIdFolderRow>& AdmIdFolderRows();
int AdmOnIdFolderItem(void* cookie, void* record);
void AdmFreeIdFolderRows();

// One node of the storage set being reported; its password is not kept.
struct AdmReportNode {
  int16_t nid = 0;
  std::string name, description, logon, server;  // server: empty for the archive's own
  uint32_t status = 0;
  int16_t secNid = 0;
  std::string secName, secServer;
  bool hasSecondary = false;
  bool isSecondary = false;  // another node of the set names it as its secondary
};
std::vector<AdmReportNode>& AdmReportNodes();
void AdmFreeStorageNodeList();

// The name the reports give a holder id: "*NONE" for 0, a group's name
// above 80000, else the user id; "**********" for an id neither cached list has.
std::string AdmReportHolderName(int32_t id, QvrHandle* handle);
// A permission holder as the lists show it: the user id, or "+" and the
// group's name; false for an id neither cached list has.
bool AdmReportHolderText(QvrHandle* handle, uint32_t id, std::string* out);
// The node the writers resolve ids against: the report's override, else the
// node selected in the tree.
AdmServerNode* AdmReportServerNode();
// The report's override for the length of a call; none keeps the one there.
class AdmReportNodeOverride {
 public:
  explicit AdmReportNodeOverride(AdmServerNode* node);
  ~AdmReportNodeOverride();
  AdmReportNodeOverride(const AdmReportNodeOverride&) = delete;
  AdmReportNodeOverride& operator=(const AdmReportNodeOverride&) = delete;

 private:
  AdmServerNode* saved_;
};
// The end of a listing a writer asked for: a cancelled one stops the report,
// a failed one is shown (the texts of results 5 and 11, the name as their
// insert). 0 when it went or was cancelled, 1 after a failure.
int AdmReportListEnd(QvrReqRc rc, const char* name, int existText, int noneText, QvrSession* session);

void AdmReportUserDetails(const QvrUserFields* user, const QvrUserFields* old);
int AdmReportUserIdPerms(AdmServerNode* node, QvrUserEntry* user, int changed,
                         const std::vector<AdmOldIdHolder>* oldHolders);
int AdmReportUserGroups(QvrUserEntry* user, int changed, const char* oldGroups);
int AdmReportGroupGeneral(QvrGroupEntry* group, const QvrGroupFields* old, int changed, const char* oldMembers);
int AdmReportIdApplGroupPerms(int32_t id);
int AdmReportIdFolderPerms(int32_t id);

void AdmReportPrinterGeneral(QvrServerPrinter* printer, const QvrPrinterFields* old);
int AdmReportPrinterPerms(AdmServerNode* node, QvrServerPrinter* printer, int changed, const char* oldHolders);

void AdmReportStorageSetGeneral(QvrStorageSetInfo* set, const QvrStorageSetInfo* old);
void AdmReportStorageNodes(QvrStorageSetInfo* set, const QvrStorageSetInfo* old);
void AdmReportStorageNodeList(QvrStorageSetInfo* set);
void AdmReportStorageNodeTable(QvrStorageSetInfo* set, const QvrStorageSetInfo* old);

// The texts of the bits set in a permission word, joined by ", ".
struct AdmPermText {
  uint32_t mask;
  int text;
};
std::string AdmPermTexts(const AdmPermText* table, size_t count, uint32_t word);
template <size_t N>
std::string AdmPermTexts(const AdmPermText (&table)[N], uint32_t word) {
  return AdmPermTexts(table, N, word);
}
// As wide as all texts of the table together, so that the columns line up.
template <size_t N>
int AdmPermTextsWidth(const AdmPermText (&table)[N]) {
  return static_cast<int>(AdmPermTexts(table, 0xFFFFFFFFu).size());
}
// The texts of an application group's three permission words and of a
// folder's permission word (in two runs), in the order the reports list them.
inline constexpr AdmPermText kAdmApplGroupIdPermTexts[] = {{0x06, 63404}, {0x01, 63405}, {0x08, 63406}};
inline constexpr AdmPermText kAdmApplGroupDocPermTexts[] = {{0x01, 63407}, {0x10, 63408}, {0x20, 63409}, {0x40, 63410},
                                                            {0x02, 63411}, {0x04, 63412}, {0x08, 63413}};
inline constexpr AdmPermText kAdmApplGroupAnnPermTexts[] = {
    {0x01, 63407}, {0x02, 63411}, {0x40, 63410}, {0x04, 63412}, {0x08, 63413}};
inline constexpr AdmPermText kAdmFolderPermTextsFirst[] = {{0x06, 63414}, {0x01, 63415}, {0x08, 63416}};
inline constexpr AdmPermText kAdmFolderPermTextsSecond[] = {{0x20, 63417}, {0x40, 63418}, {0x80, 63419}};
