// Data-distribution definitions: documents of a server's system application
// group "System Data Distribution (F/G)" whose content is an ini text, with
// the label file of a definition in "System Data Distribution (L)" and its
// custom font-mapping files in "System Data Distribution (CFM)", both tied
// to the definition by its name in dd_info.
//
// This file holds the text of a definition (written and read through the
// profile functions on an in-memory text), the per-server list of
// definitions and the server operations on the three groups: listing,
// retrieving into a work file, storing from one, deleting. Documents travel
// in pieces of 32000 bytes between the server and the work files; none is
// held whole in memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tav/admin/server_tree.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"

inline constexpr const char* kDistribFgGroup = "System Data Distribution (F/G)";
inline constexpr const char* kDistribLabelGroup = "System Data Distribution (L)";
inline constexpr const char* kDistribFontMapGroup = "System Data Distribution (CFM)";
inline constexpr uint32_t kDistribChunk = 32000;
inline constexpr size_t kDistribNameMax = 60;
inline constexpr size_t kDistribInfoMax = 120;

// ---- The definition text ---------------------------------------------------------

enum DistribCategory : int {
  kDdUsers = 0,
  kDdGroups,
  kDdQueries,
  kDdFolders,
  kDdClients,
  kDdLabels,
  kDdFiles,
  kDdFontMaps,
  kDdCategoryCount
};

struct DistribSection {
  const char* name;
  uint32_t buffer;  // read buffer of a value, terminator included
};
extern const DistribSection kDistribSections[kDdCategoryCount];

struct DistribEntry {
  std::string text;
  std::string data;
  bool operator==(const DistribEntry&) const = default;
};
using DistribEntries = std::array<std::vector<DistribEntry>, kDdCategoryCount>;

// The label record: eleven fields in double quotes joined by commas (kind,
// AVN, MF, F1 to F8); the fields are given without their quotes.
std::string DistribLabelRecord(std::string_view kind, std::string_view avn, std::string_view mf,
                               const std::array<std::string, 8>& fields);
// The record's fields with their quotes, split at its commas (missing ones empty).
std::vector<std::string> DistribSplitLabelRecord(std::string_view record);
// "BTW" when the path holds those letters in any case, else "LAB".
const char* DistribLabelKind(std::string_view path);

// Writes the sections of the first categoryCount categories (7 without the
// font-mapping group, 8 with it) into a new text. False when the profile
// functions refuse a value (one holding a line break); *text is then freed.
bool DistribWriteText(const DistribEntries& entries, int categoryCount, char** text);
// Reads the sections of the first categoryCount categories of the text.
void DistribReadText(const char* text, int categoryCount, DistribEntries* entries);
// A distribution group: the member definitions in order.
bool DistribWriteGroupText(const std::vector<std::string>& members, char** text);
std::vector<std::string> DistribReadGroupText(const char* text);

// ---- Helpers -------------------------------------------------------------------

// The text cut to at most maxChars characters and maxBytes bytes (0: no
// limit), never inside a character of several bytes.
std::string DistribCut(std::string_view text, size_t maxChars, size_t maxBytes = 0);
// The text with every apostrophe doubled, for a quoted WHERE value.
std::string AdmSqlQuoted(std::string_view text);
// The folder of work files: TEMP, else the installation folder.
std::string DistribWorkFolder();
// A new work file (created empty, mode 0600) with the prefix "QVR"; empty
// when none could be made.
std::string DistribNewTempFile();
// The process-wide name of the current definition work file: NewWorkFile
// draws a new name into it (false when none could be made).
std::string& DistribWorkFile();
bool DistribNewWorkFile();
void DistribRemoveWorkFile();
// Writes the text into the current work file; false (shown with the work
// file's path) when it was not written whole.
bool DistribWriteWorkFile(const char* content);
// The length of the group's field of that name; 0 when it has none.
uint16_t DistribFieldLength(const QvrAppGroupInfo* group, const char* field);
// Today's day number through the archive's date parser (1 = 1 January 1970).
int32_t DistribToday();
// The 40-byte options block every data-distribution query passes.
QvrQueryField DistribQueryOptions();

// ---- Requests --------------------------------------------------------------------

// The requests the definitions send; tests put their own in.
struct AdmDistribRequests {
  QvrReqRc (*getStorageSet)(QvrSession*, uint32_t sid, QvrServerDefFn, QvrStorageSetInfo** out);
  void (*freeStorageSet)(QvrStorageSetInfo*);
  QvrReqRc (*queryApplGroup)(QvrSession*, QvrAppGroupInfo*, const char* where, QvrQueryField* options,
                             QvrTextSearchTerm*, QvrNoteFilter*, uint8_t flags, char notesLetter, int32_t area,
                             QvrItemFn hit);
  QvrReqRc (*retrieveDoc)(const QvrRetrieveDocCall* call);
  QvrReqRc (*storeDocument)(QvrSession*, QvrAppGroupInfo*, QvrStorageSetInfo*, QvrValue* values, QvrDocLocator*,
                            char kind, uint8_t compression, QvrProducerFn read);
  QvrReqRc (*deleteDocument)(QvrSession*, QvrAppGroupInfo*, QvrDocRecord*);
  void (*cancel)(QvrSession*);
};
AdmDistribRequests& AdmDistribReq();
void AdmResetDistribRequests();

// The server node the definitions work on: the tree's current server, or
// the node a test names.
AdmServerNode*& AdmDistribNodeOverride();
AdmServerNode* AdmDistribCurrentNode();

// What a server node keeps of the label and font-mapping groups while it
// stays logged on.
struct AdmDistribCache {
  QvrAppGroupInfo* labelGroup = nullptr;
  QvrStorageSetInfo* labelSet = nullptr;
  QvrAppGroupInfo* mapGroup = nullptr;
  QvrStorageSetInfo* mapSet = nullptr;
  AdmDistribCache() = default;
  AdmDistribCache(const AdmDistribCache&) = delete;
  AdmDistribCache& operator=(const AdmDistribCache&) = delete;
  ~AdmDistribCache();
};
AdmDistribCache& AdmDistribCacheOf(AdmServerNode* node);

// The value of a field of a hit as text ("" when the hit has no such field).
std::string DistribHitText(const QvrAppGroupInfo* group, const QvrDocRecord* hit, const char* field);

// Loads the current server's definition list once; non-zero on success
// (also when it was loaded before: nothing is sent then).
int AdmEnsureDistribDefsLoaded();
// 0 on success: fetches the F/G group and queries its hits.
int AdmLoadDistribDefs();

// ---- The documents of one definition ------------------------------------------------

// The state and the server operations of one definition (or distribution
// group) being opened, stored or deleted: what the definition dialog keeps
// and what the object list's display and delete commands use on an object
// that is never shown. The results are non-zero on success unless said.
class AdmDistribDocs {
 public:
  explicit AdmDistribDocs(AdmServerNode* node = nullptr);
  ~AdmDistribDocs();
  AdmDistribDocs(const AdmDistribDocs&) = delete;
  AdmDistribDocs& operator=(const AdmDistribDocs&) = delete;

  AdmServerNode* node() const { return node_; }

  // The sheet mode (0 add, 8 add from selected, 2 update, 3 view), the name
  // and description read on OK, the definition the dialog was opened from.
  int mode = 0;
  std::string name;
  std::string info;
  std::string sourceName;
  // Label state: the pending label file (a temporary copy when tempCopy).
  std::string pendingLabelFile;
  std::string labelName;
  bool tempCopy = false;

  int RetrieveDefinition(const char* defName, char type);
  int StoreDefinition(char type);
  // The stored definition's text through a work file that is gone after;
  // 0 when it was not retrieved (the message was shown).
  int ReadStoredDefinition(const std::string& defName, char type, std::string* content);
  // Stores the text makeText writes (malloc'ed) through a work file that is
  // gone after; 0 when it was not stored (the message was shown).
  int WriteStoredDefinition(char type, const std::function<bool(char**)>& makeText);
  int DeleteStoredDefinition(char type);

  int LoadLabelGroup();
  // 0, -1 when the server has no font-mapping group, else a failure code.
  int LoadFontMapGroup();

  int CopyLabelDoc();
  int StoreLabelDoc(const char* path, const char* defName);
  int DeleteLabelDocs(const char* unused, const char* defName);

  int RetrieveFontMapDoc(const char* mapping, const char* defName, std::string* pathOut);
  int StoreFontMapDoc(const char* mapping, const char* defName, const char* path);
  int DeleteFontMapDocs(const char* mapping, const char* defName);

  // The server has the font-mapping group (after LoadFontMapGroup).
  bool hasFontMapGroup() const;

  // Used by the request callbacks.
  int onData(const void* buffer, uint32_t count);
  int onRead(void** buffer, uint32_t* count);

 private:
  QvrSession* session() const;
  // The name of the object list's selected row (the source name when set).
  std::string selectedName() const;
  // Retrieves the hit into the file at path; non-zero when the requests succeeded.
  int retrieveInto(QvrAppGroupInfo* group, QvrStorageSetInfo* set, QvrDocRecord* hit, const std::string& path,
                   const std::string& shownName);
  // Stores the file at path with the index values; the request's code (-1:
  // the file could not be opened, shown).
  QvrReqRc storeFrom(QvrAppGroupInfo* group, QvrStorageSetInfo* set, QvrValue* values, const std::string& path);
  int loadGroup(const char* groupName, bool required, QvrAppGroupInfo** group, QvrStorageSetInfo** set);

  AdmServerNode* node_;
  int fd_ = -1;
  bool gotData_ = false;
  bool writeError_ = false;
  bool readError_ = false;
  std::vector<char> buffer_;
};
