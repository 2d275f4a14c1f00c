// The report sections of folders, application groups and applications: general settings,
// permissions held on the object, fields and their mappings. The summaries
// call them per object; a property sheet calls them for its change report
// with the object as it was, which marks the lines that changed.
//
// Writers that ask the server answer an error (non-zero) after its message
// was shown; a request that ends cancelled sets the report's stop flag and
// they write nothing more. A server node given to a writer is the node its
// ids are resolved against for the call; none means the node selected in
// the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/wire/server_records.h"

struct AdmServerNode;

// A holder of a folder permission, the folder's own default first.
struct AdmFolderHolder {
  int32_t id = 0;
  uint16_t perms = 0;
  int32_t hits = 0;
  std::string name;
};
// Built by the first folder writer that needs it; freed by the caller after
// the folder.
std::vector<AdmFolderHolder>& AdmFolderHolders();
void AdmFreeFolderHolders();

// A holder of an application-group permission, the group's default first.
struct AdmApplGroupHolder {
  bool hasRow = false;
  QvrAppGroupPerm row{};  // qRestrict left empty: the text is kept below
  std::string restriction;
  std::string name;
};
// A permission row of an application group taken into its holders: the
// group's own (id 0) becomes the first, named "*APPL GRP"; another is
// appended when a cached list of the handle names its id.
void AdmTakeApplGroupHolder(std::vector<AdmApplGroupHolder>& holders, const QvrAppGroupPerm& row, QvrHandle* handle);
// One holder's lines: its name, the three permission words and the restriction.
void AdmReportApplGroupHolder(const AdmApplGroupHolder& holder);

void AdmReportFolderGeneral(const QvrFolderInfo* folder, int leaveOutGroups, const char* applName,
                            const char* applGroupName, const QvrFolderInfo* old);
int AdmReportFolderPermissions(const QvrFolderInfo* folder, int leaveOutRows, AdmServerNode* node);
int AdmReportFolderPermRows(const QvrFolderInfo* folder, AdmServerNode* node);
int AdmReportFolderFieldInfo(const QvrFolderInfo* folder, int withDetails, AdmServerNode* node);
void AdmReportFolderFieldList(const QvrFolderInfo* folder);
void AdmReportFolderFieldMap(const QvrFolderInfo* folder);
int AdmReportFolderApplGroupPerms(const QvrFolderInfo* folder);

// The operator texts of an allowed-operator mask, in the report's order,
// and the text of the default operator.
void AdmFolderOperatorTexts(uint16_t mask, uint16_t defaultOp, std::string* list, std::string* defaultText);
// The texts a field's defaults and limits are shown by.
struct AdmFieldDefaults {
  std::string value1, value2, minimum, maximum;
  std::string dateDefault = "*NOT USED", dateFormat = "*NOT USED", displayDateFormat = "*NOT USED";
};
AdmFieldDefaults AdmFormatFieldDefaults(const QvrFolderField& field);
std::string AdmFormatDateDefault(int32_t arg, char type);

void AdmReportApplGroupGeneral(const QvrAppGroupInfo* group, const char* applName, const QvrAppGroupInfo* old);
void AdmReportApplGroupLogging(const QvrAppGroupInfo* group);
void AdmReportApplGroupStorage(const QvrAppGroupInfo* group, const QvrAppGroupInfo* old);
int AdmReportApplGroupPermissions(const QvrAppGroupInfo* group, AdmServerNode* node);
int AdmReportApplGroupPermRows(const QvrAppGroupInfo* group, AdmServerNode* node);
void AdmReportApplGroupFieldList(const QvrAppGroupInfo* group);
void AdmReportApplGroupFields(const QvrAppGroupInfo* group, const QvrAppGroupInfo* old);

void AdmReportApplGeneral(const QvrAppInfo* app, const char* applGroupName, const QvrAppInfo* old);
void AdmReportApplViewInfo(const QvrAppInfo* app, const QvrAppInfo* old);
void AdmReportApplIndexerInfo(const QvrAppInfo* app, const QvrAppInfo* old);
void AdmReportApplLoadInfo(const QvrAppInfo* app, const QvrAppGroupInfo* group, const QvrAppInfo* old);
void AdmReportApplViewFields(const QvrAppInfo* app, const QvrAppInfo* old);
int AdmReportApplLogicalViews(const QvrAppInfo* app, const QvrAppGroupInfo* group, AdmServerNode* node);
void AdmReportApplPrintOptions(const QvrAppInfo* app, const QvrAppInfo* old);
// The logical views of an application sheet's view holders, the
// application's own first: what each holder's views are now, in update mode
// marked against the views the holder had when the sheet loaded them.
struct AdmReportViewHolder {
  std::string holder;
  std::string text, loaded;  // option texts
  int state = 5;             // 5 unchanged, 0 added, 2 changed, 1 removed
  int onServer = 1;
};
void AdmReportApplViewChanges(const std::vector<AdmReportViewHolder>& holders, char docType, bool update);
