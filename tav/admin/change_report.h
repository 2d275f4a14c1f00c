// Change reports: every add, copy, update and delete of a user, group,
// server printer, storage set, application group, application or folder is
// described in a small text file that goes to the server's System Log as the
// data of the operation's message. For updates the lines that changed are
// marked and carry their old values.
//
// A writer makes a new temporary file (the report path), writes the kind's
// header block, the object's sections through the report line writer in its
// converter mode (UTF-8), and the closing text; AdmSendChangeReport sends
// the file and removes it. Writers answer 0 when the report is complete,
// non-zero after their message was shown (the caller then sends nothing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tav/admin/report_sections.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/wire/server_records.h"

struct AdmServerNode;

// System Log message indexes of the kinds: add (and copy), delete, update.
struct AdmChangeIndexes {
  int add, remove, update;
};
inline constexpr AdmChangeIndexes kAdmUserChange{16, 17, 18};
inline constexpr AdmChangeIndexes kAdmGroupChange{21, 22, 23};
inline constexpr AdmChangeIndexes kAdmFolderChange{26, 27, 28};
inline constexpr AdmChangeIndexes kAdmApplGroupChange{35, 36, 37};
inline constexpr AdmChangeIndexes kAdmApplChange{41, 42, 43};
inline constexpr AdmChangeIndexes kAdmStorageSetChange{77, 78, 79};
inline constexpr AdmChangeIndexes kAdmPrinterChange{82, 83, 84};

// The mode of the sheet a report describes: kAdmSheetUpdate marks changes
// against the old values; any other mode (add, copy, a deletion's 0x10000)
// describes the object as it is.
inline constexpr int kAdmReportDeletion = 0x10000;

// A user: the old values are read only in update mode.
int AdmChangeReport(AdmServerNode* node, QvrUserEntry* user, int mode, const char* oldGroups,
                    const QvrUserFields* oldUser, int idPermsChanged, const std::vector<AdmOldIdHolder>* oldHolders,
                    int membershipsChanged, int applGroupRefused, int folderRefused);
int AdmGroupChangeReport(AdmServerNode* node, QvrGroupEntry* group, int mode, const char* oldMembers,
                         const QvrGroupFields* oldGroup, int membersChanged, int applGroupRefused, int folderRefused);
int AdmPrinterChangeReport(AdmServerNode* node, QvrServerPrinter* printer, int mode, const QvrPrinterFields* old,
                           int permsChanged, const char* oldPerms);
int AdmStorageSetChangeReport(const char* name, const QvrStorageSetInfo* old, AdmServerNode* node, int mode);
// An application group: the body writes the sections between the header and
// the closing lines and answers non-zero when it stopped.
int AdmApplGroupChangeReport(const std::function<int()>& body);
// An application, as an application group; appended to the file at the
// report path (no new file) with `append`.
int AdmApplChangeReport(const std::function<int()>& body, bool append = false);
// A folder, as an application group.
int AdmFolderChangeReport(const std::function<int()>& body);

// The reports of objects described as the server holds them (a deletion, an
// export): no old values, nothing marked.
// The group of the record with all its sections.
int AdmApplGroupChangeReport(AdmServerNode* node, const QvrAppGroupInfo* group);
// The named application of the group record; without a record the group of
// that name is fetched (and freed) here. An application the record does not
// hold writes nothing and answers 1.
int AdmApplChangeReport(AdmServerNode* node, const char* applName, const char* applGroupName,
                        const QvrAppGroupInfo* group, bool append);
// The folder's definition is fetched here; when it cannot be, nothing is
// written and the error is answered.
int AdmFolderChangeReport(AdmServerNode* node, const char* name, uint32_t fid);

// Sends the report at the report path with the System Log message of the
// index and removes the file (in every case). With a group id other than -1
// the message carries name, id and group id; else with an extra text name,
// extra text and id; else name and id.
void AdmSendChangeReport(AdmServerNode* node, int index, const char* name, int32_t id, const char* extra,
                         int32_t groupId);
// What AdmSendChangeReport hands the System Log: the message's index and
// inserts and the report's text. A test looks at it through the hook, which
// is called before the request goes.
struct AdmSentChangeReport {
  int index = 0;
  std::string name;
  int32_t id = 0;
  bool hasExtra = false;
  std::string extra;
  int32_t groupId = -1;
  std::string text;
};
std::function<void(const AdmSentChangeReport&)>& AdmChangeReportSentHook();
// The data callback of the System Log request: the open report in pieces of
// at most 32000 bytes; none (and the file rewound) at its end.
int AdmOnChangeReportData(void* cookie, void** data, uint32_t* count);

// A user's authority in words, from its authority bits.
std::string AdmChangeReportAuthorityText(uint16_t bits);
// "%ld" of the id; text 64095 for -1 and 64096 for 0.
std::string AdmIdText(int32_t id);
