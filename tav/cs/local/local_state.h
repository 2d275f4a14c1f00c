// The local archive's state inside the library: one Archive per archive tree,
// shared by every local session open on it, and one LocalSession per session.
//
// The archive (root, folder and table paths, code page, keyed-file library,
// the caches of the index layer) is reference-counted: each session that opens
// the tree holds it, and it is freed when the last of them closes, so a
// session that closes never pulls the state from under another one. Its mutex
// is taken by every operation for its whole length, so operations of two
// sessions on one archive never interleave. The working lists and the cancel
// flag belong to the session: a list walked by one session is never replaced
// by another session's list.
//
// Operations whose interface names no session (QvrLocal_ReadGroup,
// QvrLocal_NextSystemCounter, ...) work on the session whose local call is
// running on the calling thread: QvrLocal_BeginCall binds it, QvrLocal_EndCall
// unbinds it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/wire/server_records.h"

namespace ostrell::local {

enum class Dir : int { Data, View, Index, Load, Note, Table, Count };
inline constexpr int kDirCount = static_cast<int>(Dir::Count);

enum class Table : int {
  Ag, Ag2fol, Agfld, Agfldal, Agperms, Ann, App, Appusr, Folagapp, Folfld, Folfldus,
  Fol, Folperms, Group, Note, Res, Seg, Snode, Ss, System, Ugid, User, Count
};
inline constexpr int kTableCount = static_cast<int>(Table::Count);

// The keyed-file library of the segment index files, bound by name when the
// archive opens (see keyfile_binding.cpp).
struct KeyfileBinding {
  QvrOsLibrary* library = nullptr;
  bool started = false;
  std::unique_ptr<uint32_t> block;  // the library's per-process status block
};

struct Archive {
  explicit Archive(std::string r) : root(std::move(r)) {}
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  const std::string root;  // ends in '/'
  std::recursive_mutex mutex;
  bool built = false;  // folder and table paths built, code page read
  std::array<std::string, kDirCount> dirs;      // each ends in '/'
  std::array<std::string, kTableCount> tables;  // <table folder><name>.tbl
  int32_t codepage = 0;
  KeyfileBinding keyfile;
};

// Ids collected by a "list" operation and handed out by its "next" calls.
struct IdCursor {
  std::vector<int32_t> ids;
  size_t pos = 0;
  int32_t object = 0;  // the group, folder or application group the list belongs to
  void reset(int32_t owner = 0) {
    ids.clear();
    pos = 0;
    object = owner;
  }
};

struct NameCursor {
  std::vector<std::string> names;
  size_t pos = 0;
  void reset() {
    names.clear();
    pos = 0;
  }
};

// Running note retrieval (client and archive notes of one document).
struct NoteCursor {
  int32_t archiveCount = 0;
  int32_t clientCount = 0;
  int32_t index = 0;
  std::string archiveFile;
  std::string clientFile;
  bool active = false;
};

struct NamedQueryCursor {
  std::vector<int32_t> ids;
  size_t pos = 0;
  std::string indexPath;
  std::string folder;  // the client query folder, ends in '/'
};

struct ViewCursor {
  std::vector<int32_t> ids;
  size_t pos = 0;
  int32_t agid = 0;
  int32_t aid = 0;
};

struct LocalSession {
  explicit LocalSession(QvrSession* s) : session(s) {}
  QvrSession* session;
  std::shared_ptr<Archive> archive;
  std::atomic<int> cancel{0};
  QvrYieldFn yield = nullptr;  // bound for the running call

  IdCursor groups;
  NameCursor users;
  IdCursor agPerms;
  IdCursor folderPerms;
  NoteCursor notes;
  NamedQueryCursor namedQueries;
  IdCursor apps;          // applications of a group
  IdCursor appGroups;     // application groups
  IdCursor folders;
  IdCursor folderApps;    // applications a folder shows of one group
  IdCursor storageSets;
  ViewCursor views;
};

// ---- Sessions and the running call -----------------------------------

// The local state of a session, or nullptr when its archive is not open.
LocalSession* stateOf(QvrSession* session);
// The local state of the call running on this thread, or nullptr.
LocalSession* bound();
// The session of the running call, or of the given session when it is not null.
LocalSession* stateOrBound(QvrSession* session);
// The same, only once its archive is built: the table, definition and note
// calls work on no other.
inline LocalSession* builtSession(QvrSession* session) {
  LocalSession* ls = stateOrBound(session);
  return ls != nullptr && ls->archive && ls->archive->built ? ls : nullptr;
}

class FolderLock;
// An operation that writes back what it read of the archive's tables or
// segment files holds their change lock as well (FolderLock of the table
// folder), against the other programs on the archive; one that reads the
// segments' rows, which a change rewrites in place, holds it shared (Read)
// or reads each row through the archive's RowGuard.
enum class Change { No, Yes, Read };

// Holds the archive's mutex for one operation.
class ArchiveLock {
 public:
  explicit ArchiveLock(LocalSession* s, Change change = Change::No);
  ~ArchiveLock();
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  std::unique_ptr<FolderLock> change_;  // let go before the mutex
};

// Holds the change lock of the tables in one folder (the archive's table
// folder, the client's note or query folder): a count, counter or list read
// and written back under it is one step for every thread and every program
// on the machine, so none of them writes back over another's change. The
// lock is a lock file's flock, which the system drops with the program that
// held it: a program killed while it changed a table leaves no lock behind.
// A thread may take the lock of a folder again while it holds it. On a folder
// where the lock file can be neither made nor opened (a read-only medium)
// nothing is locked: nobody changes its tables. Taken after ArchiveLock, never
// before it.
class FolderLock {
 public:
  // A reader of files that are changed in place (the segments' rows) takes
  // the lock shared: the programs reading wait only for one that changes.
  enum class Mode { Exclusive, Shared };
  explicit FolderLock(const std::string& folder, Mode mode = Mode::Exclusive);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  struct Holder;

 private:
  Holder* holder_;
  Mode mode_;
};

// Lets a reader of rows that a change rewrites in place (the segments' rows)
// go without a lock while no program changes them. Every program that takes
// a folder's change lock exclusive makes a count kept in its lock file odd on
// taking it and even again on letting go (one killed while it held the lock
// leaves it odd, and the next one that takes it makes it even). A row read
// between two looks at the count that find it even and the same is whole;
// any other read is made again under the lock taken shared. Rows on a
// read-only medium are read without the lock; where the count cannot be
// shared otherwise (a lock file that cannot be made or grown) every read
// takes the lock. Used under the archive's mutex only.
class RowGuard {
 public:
  explicit RowGuard(std::string folder);
  ~RowGuard();
  RowGuard(const RowGuard&) = delete;
  RowGuard& operator=(const RowGuard&) = delete;

  // Looks again at which lock file the folder holds: an archive removed and
  // made again at its path has a new one.
  void follow();
  // The count before a read; false when the read must take the lock.
  bool before(uint64_t* count) const;
  // Whether no change began or ended since before() gave count.
  bool after(uint64_t count) const;
  // Whether every program that may change the rows of file counts its
  // change: one whose user the lock file lets only read takes the lock
  // without a word to the count, so rows it may change are read under
  // the lock.
  bool countedFor(const std::string& file) const;
  const std::string& folder() const { return folder_; }

 private:
  void unmap();
  std::string folder_;
  uint64_t* count_ = nullptr;  // mapped from the lock file, read only
  bool fixed_ = false;         // the folder lies on a read-only medium
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  // The lock file's owner, group and mode.
  uint64_t lockUser_ = 0, lockGroup_ = 0;
  unsigned lockMode_ = 0;
};

const std::string& tablePath(const LocalSession& s, Table t);
const std::string& dirPath(const LocalSession& s, Dir d);

// ---- Table access ------------------------------------------------------

// A table file read once, for operations that read many keys of it. The file
// is replaced whole by every write, so a snapshot is always consistent.
class TableText {
 public:
  explicit TableText(const std::string& path);
  // The value of key in section (trimmed, one pair of quotes removed), cut to
  // limit characters; nothing when the key is missing or its value is empty.
  std::optional<std::string> get(const char* section, const char* key, size_t limit = 32767) const;
  std::optional<std::string> get(const std::string& section, const char* key, size_t limit = 32767) const {
    return get(section.c_str(), key, limit);
  }
  bool hasSection(const std::string& section) const;

 private:
  std::string text_;
};

// Tables live on removable media and shared folders, where they get cut,
// overwritten or edited by hand. A table file is checked before any of it is
// believed: ini syntax line by line, no NUL or other control bytes, a last line
// that ends (a cut file), and the list section that the catalogue's own
// writers always give that table. A damaged table reads as if it had no keys,
// and the damage is counted on the calling thread: a lookup or a local call
// that met damage fails (6, the code of a damaged table), so that a
// permission, a group membership, a restriction or a segment list that cannot
// be read lets nothing through. The file is named on standard error once per
// damaged state.
bool tableSound(const std::string& path);
// Counts damage met on this thread (a value that is no number, an id out of
// range, ...), naming what was damaged.
void noteDamage(const std::string& what);
// A list names the id, yet its table has no section for it: damage, told
// with the table's name. True when the section is missing.
bool noteMissingSection(const std::string& table, int32_t id);
// A file of the archive other than a table (a segment's index or data file)
// is damaged or cut short; the call that met it fails.
void noteFileDamage(const std::string& path);
uint64_t damageCount();

// Turns a lookup's answer into a failure when the thread met table damage
// since the watch began.
class DamageWatch {
 public:
  DamageWatch() : start_(damageCount()) {}
  bool seen() const { return damageCount() != start_; }
  QvrReqRc result(QvrReqRc rc) const {
    return seen() && (rc == QVR_RC_OK || rc == QVR_RC_NOT_FOUND) ? QVR_RC_FAILURE : rc;
  }

 private:
  uint64_t start_;
};

std::optional<std::string> readValue(const std::string& path, const std::string& section, const char* key,
                                     size_t limit = 32767);
// A decimal value (blanks around it allowed). A value that is no decimal
// number counts as damage and reads as missing.
std::optional<int64_t> readNumber(const std::string& path, const std::string& section, const char* key);
std::optional<int64_t> toNumber(const std::optional<std::string>& text);
// The same, also refusing (as damage) a number outside [low, high].
std::optional<int64_t> toNumber(const std::optional<std::string>& text, int64_t low, int64_t high);
// The range of a 16-bit word as the tables write it: signed, or the unsigned
// form of a negative one (65535 is -1).
inline constexpr int64_t kWordLow = -32768, kWordHigh = 65535;
// The items of a "," list (empty items are dropped); nothing when the key is missing.
// An id list's items must be 32-bit decimals (else damage).
std::optional<std::vector<std::string>> readList(const std::string& path, const std::string& section,
                                                 const char* key);
std::vector<std::string> splitList(const std::string& text);
std::optional<std::vector<int32_t>> readIdList(const std::string& path, const std::string& section,
                                               const char* key);
std::string joinIds(const std::vector<int32_t>& ids);
// A working list of this many ids is refused.
inline constexpr size_t kListLimit = 256;

// A table value without its quotes: the text less its first and last
// character (empty when shorter than two).
inline std::string unquote(const char* text) {
  const size_t n = std::strlen(text);
  return n >= 2 ? std::string(text + 1, n - 2) : std::string();
}

// Appends the value's bytes, lowest first, as the binary note and query
// records keep their numbers.
template <typename T>
void putLE(std::string& out, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

// The note keys of the documents that have notes added on this machine (in
// the client's note folder, more notes than deleted ones). A local archive's
// index rows keep the mark they were loaded with, and the archive may lie on
// read-only media, so a search marks its hits from these.
std::unordered_set<std::string> clientNotedKeys(QvrSession* session);

// The names of the sections of an ini file, in file order; none when it
// does not open.
std::vector<std::string> sectionNames(const std::string& path);

// A plain write (no quotes added, not read back); 0 or the store's code.
int plainWrite(const std::string& path, const std::string& section, const char* key, const std::string& value);
// QvrLocal_WriteTableValue with C++ texts.
QvrReqRc verifiedWrite(const std::string& path, const std::string& section, const char* key,
                       const std::string& value);

// ---- Paths -------------------------------------------------------------

// Joins a file or folder name read from a table, a note index or a volume file
// to its folder, only when the name stays inside that folder: a single path
// component, not "." or "..", without '/', '\\' or a control character.
std::optional<std::string> joinInside(const std::string& folder, std::string_view name);
bool isSafeName(std::string_view name);

// Reads a whole file; nothing when it does not open. limit bounds what is read.
std::optional<std::string> readFile(const std::string& path, size_t limit = SIZE_MAX);

// Copies text into a fixed field of a record, cut to the field's width less one.
template <size_t N>
void copyField(char (&field)[N], std::string_view text) {
  size_t n = std::min(text.size(), N - 1);
  text.copy(field, n);
  field[n] = '\0';
}

// A copy of text on the C heap (the records' free routines release it with free()).
char* heapText(std::string_view text);

// The ids of an IN-list text "IN (1,2,3)": the text from its first digit to
// its last character, exclusive, split on ",".
std::vector<int32_t> inListIds(const char* inList);

// The client installation's folder for notes ("note") or named queries
// ("query"), with the session's volume id as a subfolder when it has one;
// ends in '/'. Created when create is set. Nothing when it cannot be found,
// made, or the volume id is no plain folder name.
std::optional<std::string> clientFolder(QvrSession* session, const char* kind, bool create);
// Marks deleted every live client note restricted to the id. 0 or 6.
QvrReqRc dropOwnedNotes(LocalSession& ls, int32_t id);

// ---- Keyed-file library ------------------------------------------------

QvrReqRc startKeyfile(Archive& archive);
QvrReqRc stopKeyfile(Archive& archive);

}  // namespace ostrell::local
