// Builds a local archive tree on disk from a model held in memory: the catalogue
// tables, the volume file, view and load files, archive notes and object files,
// and the client-side note and named-query files of one installation folder.
//
// Everything is written in the interchange format that the archive's own
// administration and mastering tools write, so the client library reads a built
// tree exactly as it reads a real one. Tests of the local archive and the sample
// archive of scripts/run.sh both come from here.
//
// Index rows are not written: the segment bookkeeping and the keyed segment index
// files belong to the index load. The model keeps every document with its index
// values and its finished locator (after write()) so that the load can add them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrell::test::archive {

// Extra keys are written in the order given, after the keys the model names.
using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct UserDef {
  std::string name;  // the user id as the user types it (at most 20 characters)
  int32_t uid = 0;
  std::string password;  // stored as its DES crypt(3) hash; empty: no PASSWD key
  std::string description;
  uint16_t admin = 0;  // authority bits (0x0004 system administrator)
  int32_t pid = 0;
  int64_t lastUpdate = 0;
  int64_t timeout = 0;
  KeyValues extra;  // ACCT_INFO, NAME, COMPANY, ... as wanted
};

struct GroupDef {
  int32_t gid = 0;
  std::string name;
  std::string description;
  int32_t owner = 0;
  std::vector<std::string> members;  // user names
};

struct AgFieldDef {
  std::string name;
  char type = 'S';  // B D I N S
  char qual = 'B';  // B, or C D T Z for dates and times
  uint16_t mask = 0;
  int stringLen = 0;  // TYPE S only
  char stringType = 'F';
  char stringCase = 'M';
  std::string leading, strip, trailing;
  std::vector<std::pair<std::string, std::string>> aliases;  // (shown, stored)
};

struct AppDef {
  int32_t aid = 0;
  std::string name;
  std::string description;
  char docType = 'L';  // A L R T U ...
  char docComp = 'N';
  char resComp = 'N';
  int32_t compObjSize = 102400;
  int32_t pid = 0;
  std::string alias;       // application identifier; empty: no ALIAS key
  std::string optionText;  // the FIXED_VIEW text; empty: no view file
  char idxType = 0;        // 0: no IDX_TYPE key
  std::string indexer;       // INDEXER parameters; empty: none
  std::string preprocessor;  // PREPROCESSOR parameters; empty: none
};

struct AgPermDef {
  int32_t id = 0;  // user or group id, 0 for everyone
  int16_t idPerms = 1;
  int16_t docPerms = -1;
  int16_t annPerms = -1;
  std::string restriction;  // Q_RESTRICT; empty: none
};

struct AppGroupDef {
  int32_t agid = 0;
  std::string name;
  std::string description;
  std::string agidName;  // short name, at most 8 characters
  char dbSeg = 'M';
  char annType = 'Y';
  char expireType = 'D';
  int32_t dbExpDate = 0, dbMgrtDate = 0, smCacheDoc = 0, log = 0, mgrtCacheDate = 0, reimportExpDate = 0;
  int32_t sid = 0;
  int32_t segRows = 10000;
  int32_t objSize = 102400;
  int32_t type = 0;
  std::vector<AgFieldDef> fields;
  std::vector<AppDef> apps;
  std::vector<AgPermDef> perms;
  int64_t loadId = 1;  // next load id handed out
  std::string loadIdSuffix = "FAA";
  int32_t segId = 1;
};

// How one folder field is offered (folfldus). Keys a TYPE does not use are not written.
struct FieldUseDef {
  int queryOrder = 0, dsplOrder = 0, sortOrder = 0;
  char sortType = 'A';
  uint16_t usrMask = 0;
  uint16_t ops = 1;  // search operator bits (EQ 1 ...)
  uint16_t defOp = 1;
  std::string min, max;  // numeric types: required, written as given
  std::optional<std::string> def1, def2;
  char dateDefType = 'N';  // dates kept in numeric fields
  int32_t dateDefArg = 0;
  std::string dsplDateFmt = "%m/%d/%Y";
  std::string dateFmt = "%m/%d/%Y";
  int decimalPtPos = 0;
  int stringWild = 0;
};

struct FolderFieldDef {
  std::string name;
  std::string description;
  char type = 'S';
  char qual = 'B';
  uint16_t mapType = 0;
  FieldUseDef use;  // the settings for everyone (perm id 0)
  // One entry per application group of the folder, in the folder's order:
  // the group field indexes that serve this folder field (-1 none).
  std::vector<std::pair<int16_t, int16_t>> maps;
};

struct FolderPermDef {
  int32_t id = 0;
  int16_t perms = 1;
  int32_t hits = -1;
};

struct FolderDef {
  int32_t fid = 0;
  std::string name;
  std::string description;
  char annSearch = 'N';
  std::vector<FolderFieldDef> fields;
  std::vector<int32_t> agids;
  std::map<int32_t, std::vector<int32_t>> apps;  // folagapp: agid -> aids the folder shows
  std::vector<FolderPermDef> perms;
  std::map<int32_t, std::vector<FieldUseDef>> perIdUse;  // perm id -> one use per field
};

struct NodeDef {
  int16_t nid = 1;
  std::string name = "DISC.1";  // a local node: a name, a full stop and the disc number
  std::string description;
  std::string logon;  // a local node: the volume id
  std::string password;
  std::string server = "LOCAL";
  int32_t status = 15;
  int16_t secNid = 0;
};

struct StorageSetDef {
  int32_t sid = 0;
  std::string name;
  std::string description;
  char loadType = 'F';
  std::vector<NodeDef> nodes;
};

struct ResourceDef {
  int32_t agid = 0;
  int32_t rid = 0;
  int16_t priNid = 1;
  int16_t secNid = 0;
  char comp = 'N';
};

// A note in the byte layout of a note file record.
struct NoteDef {
  int32_t owner = 0;
  std::string userId;
  uint32_t flags = 0x4;
  int64_t dateTime = 0;
  uint32_t pos1 = 0, pos2 = 0, pos3 = 0;
  uint8_t colour = 0;  // first attribute byte
  std::string text;
  bool deleted = false;
};

struct UserViewDef {
  int32_t agid = 0, aid = 0, uid = 0;
  std::string text;
};

// What the retrieval needs to find a document (the row form of a locator).
struct Locator {
  std::string objectName;
  uint32_t offset = 0, length = 0, compOffset = 0, compLength = 0;
  char noteFlag = 'N';
  char comp = 'N';
  int32_t rid = 0;
  int16_t priNid = 1, secNid = 0;
};

struct DocumentDef {
  int32_t agid = 0;
  int32_t aid = 0;
  std::string objectName;           // documents that share an object are stored in it one after the other
  std::vector<std::string> values;  // one per application-group field, as text
  std::string data;                 // the document as it was loaded
  char comp = 'N';                  // N (stored) or O (zlib); every document of an object uses the same
  std::vector<NoteDef> notes;       // notes that came with the archive
  Locator locator;                  // filled by write()
};

struct NamedQueryDef {
  int32_t owner = 0;
  int32_t fid = 0;
  std::string name;
  std::string criteria;
};

struct ClientNoteDef {
  int32_t agid = 0;
  size_t document = 0;  // index into ArchiveModel::documents
  NoteDef note;
};

struct SystemDef {
  int32_t codepage = 1208;
  int32_t cdid = 1;
  int32_t passwdExp = -1;
  int64_t timeOut = 0;
  int32_t syslogMask = 0, exitlogMask = 0;
  int32_t passwdMinLen = 0;
  int32_t sysMask = 0;
  int32_t nextId = 9000;  // ID: the object id counter of the administration client
  int32_t nextNid = 10;   // NID
  std::string nextAgidName = "AAZ";
};

struct ArchiveModel {
  // Made, copied and freed in one place: every test file builds models, and
  // the copies of twenty vectors would be compiled into each of them.
  ArchiveModel();
  ArchiveModel(const ArchiveModel&);
  ArchiveModel(ArchiveModel&&) noexcept;
  ArchiveModel& operator=(const ArchiveModel&);
  ArchiveModel& operator=(ArchiveModel&&) noexcept;
  ~ArchiveModel();

  std::string volumeId;        // empty: no volume file
  std::vector<int> discs{1};   // disc numbers present in this tree
  SystemDef system;
  std::vector<UserDef> users;
  std::vector<GroupDef> groups;
  std::vector<AppGroupDef> appGroups;
  std::vector<FolderDef> folders;
  std::vector<StorageSetDef> storageSets;
  std::vector<ResourceDef> resources;
  std::vector<UserViewDef> userViews;
  std::vector<DocumentDef> documents;
  // Client installation side.
  std::vector<NamedQueryDef> namedQueries;
  std::vector<ClientNoteDef> clientNotes;
};

// Writes model.root tables etc.; throws std::runtime_error on an I/O failure and
// std::invalid_argument when a value would break a table line.
class ArchiveBuilder {
 public:
  explicit ArchiveBuilder(ArchiveModel model) : model_(std::move(model)) {}

  ArchiveModel& model() { return model_; }
  const ArchiveModel& model() const { return model_; }

  // Writes the archive tree below root (created as needed) and fills the documents' locators.
  void write(const std::filesystem::path& root);
  // Writes the client-side note and named-query folders below installFolder,
  // in the volume's own subfolders when the model has a volume id. Call after write().
  void writeClient(const std::filesystem::path& installFolder) const;

  // The note key of a document, as the library builds it.
  std::string noteKey(const DocumentDef& doc) const;

 private:
  ArchiveModel model_;
  int appCounter_ = 1;
};

// The small complete archive that tests share: four users with passwords, three
// groups, three application groups (string, integer, decimal, date and 64-bit
// fields; line data, PDF, AFP, EBCDIC line data, TIFF and user-defined
// applications), two folders, permissions with a query restriction, a storage
// set, a resource, user views, a handful of documents with archive notes, and
// client notes and named queries. Documents carry small placeholder data.
ArchiveModel standardArchive();

// Names and passwords of the standard archive's users, for logon tests.
inline constexpr const char* kAdminUser = "ADMIN";
inline constexpr const char* kAdminPassword = "admin";
inline constexpr const char* kClerkUser = "CLERK1";
inline constexpr const char* kClerkPassword = "clerk1";

// The DES crypt(3) hash that the archive stores for a password (13 characters).
std::string cryptPassword(const std::string& password, const std::string& salt = "OS");

// Little-endian note file record of one note.
std::string noteRecord(const NoteDef& note);
// Named-query file record.
std::string namedQueryRecord(const NamedQueryDef& q);

}  // namespace ostrell::test::archive
