// Named queries of a local session: kept in the client installation's query
// folder, one file per query and an index (namedq.ndq) that lists each
// folder's queries by id.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "tav/cs/local/local_state.h"
#include "tav/cs/rt/qvrprof.h"

using namespace ostrell::local;

namespace {

constexpr uint32_t kQueryFixed = 77;  // bytes of a named-query record besides its text
constexpr size_t kNameField = 61;

// Authority bits of the logon record and permission bits of a folder that let
// a user manage named queries beyond his own.
constexpr uint16_t kAuthoritySystemAdmin = 0x0004;
constexpr uint16_t kAuthorityFolderAdmin = 0x0010;
constexpr uint16_t kFolderAdminBits = 0x02 | 0x04;
constexpr uint16_t kFolderPublicQueries = 0x20;

uint32_t getLE32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::string queryFileName(int32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "ujo%05" PRId32 ".ndq", n);
  return name;
}

std::string ndqSection(int32_t id) { return "NDQ_" + std::to_string(id); }

// Reads one named-query file, its lengths checked against the file.
QvrReqRc readQueryFile(const std::string& path, QvrNamedQuery* out) {
  auto data = readFile(path, kQueryFixed + QVR_TEXT_LIMIT_LONG + 1);
  if (!data) return QVR_RC_FAILURE;
  const auto* p = reinterpret_cast<const unsigned char*>(data->data());
  if (data->size() < kQueryFixed + 1) return QVR_RC_FAILURE;
  const uint32_t length = getLE32(p);
  const uint32_t n = getLE32(p + 73);
  if (n == 0 || n > QVR_TEXT_LIMIT_LONG || length != n + kQueryFixed || length > data->size())
    return QVR_RC_FAILURE;
  char* text = heapText(std::string_view(data->data() + kQueryFixed, strnlen(data->data() + kQueryFixed, n)));
  if (text == nullptr) return QVR_RC_NO_MEMORY;
  out->ownerId = getLE32(p + 4);
  out->folderId = getLE32(p + 8);
  std::memcpy(out->name, p + 12, kNameField);
  out->name[kNameField - 1] = '\0';
  out->criteria = text;
  return QVR_RC_OK;
}

QvrReqRc nextQuery(LocalSession& ls, QvrNamedQuery* out) {
  NamedQueryCursor& c = ls.namedQueries;
  while (c.pos < c.ids.size()) {
    const int32_t id = c.ids[c.pos++];
    // Another session may delete a query between the listing and this read:
    // a query whose entry and file are both gone is no longer listed.
    // A delete takes the entry before the file, so a query whose file is
    // gone and whose entry is gone now was deleted meanwhile.
    const TableText index(c.indexPath);
    if (!index.hasSection(ndqSection(id))) continue;
    auto name = index.get(ndqSection(id), "FILE", 255);
    auto path = name ? joinInside(c.folder, *name) : std::nullopt;
    if (!path) return QVR_RC_FAILURE;
    const QvrReqRc rc = readQueryFile(*path, out);
    if (rc == QVR_RC_FAILURE && !TableText(c.indexPath).hasSection(ndqSection(id))) continue;
    return rc;
  }
  return QVR_RC_NOT_FOUND;
}

// May the session's user delete a query of this owner in this folder?
bool mayDelete(LocalSession& ls, int32_t fid, int32_t owner) {
  const QvrLogonInfo* logon = ls.session->logonInfo;
  if (logon == nullptr) return false;
  if (owner != 0 && owner == logon->uid) return true;
  if ((logon->authority & (kAuthoritySystemAdmin | kAuthorityFolderAdmin)) != 0) return true;
  QvrFolderPerm perm{};
  if (QvrLocal_GetFolderPermissions(ls.session, fid, logon->inList, 0, &perm) != QVR_RC_OK) return false;
  if ((perm.perms & kFolderAdminBits) != 0) return true;
  return owner == 0 && (perm.perms & kFolderPublicQueries) != 0;
}

// The ids of the folder's list, split into the queries of that name and
// owner and the others; nothing when the folder has no list.
bool splitByName(const std::string& index, const std::string& section, int32_t owner, const char* name,
                 std::vector<int32_t>& kept, std::vector<int32_t>& doomed) {
  auto ids = readIdList(index, section, "NAMEDQ");
  if (!ids) return false;
  for (int32_t id : *ids) {
    auto stored = readValue(index, ndqSection(id), "NAME", kNameField - 1);
    const int32_t ugid = static_cast<int32_t>(readNumber(index, ndqSection(id), "UGID").value_or(0));
    if (stored && QvrOs_StrICmp(stored->c_str(), name) == 0 && ugid == owner) {
      doomed.push_back(id);
    } else {
      kept.push_back(id);
    }
  }
  return true;
}

// Takes the entries and files of queries no list names any more.
void dropEntries(const std::string& folder, const std::string& index, const std::vector<int32_t>& doomed) {
  // The entry goes before its file: a list that another program reads
  // meanwhile passes over a query without entry, but fails on one whose file is gone.
  for (int32_t id : doomed) {
    auto file = readValue(index, ndqSection(id), "FILE", 255);
    QvrProf_WriteString(ndqSection(id).c_str(), nullptr, nullptr, index.c_str());
    if (file) {
      if (auto path = joinInside(folder, *file)) QvrOs_RemoveFile(path->c_str());
    }
  }
}

QvrReqRc deleteQuery(LocalSession& ls, int32_t owner, int32_t fid, const char* name) {
  auto folder = clientFolder(ls.session, "query", false);
  if (!folder) return QVR_RC_FAILURE;
  FolderLock change(*folder);
  const std::string index = *folder + "namedq.ndq";
  const std::string section = std::to_string(fid);
  std::vector<int32_t> kept;
  std::vector<int32_t> doomed;
  if (!splitByName(index, section, owner, name, kept, doomed)) return QVR_RC_NOT_FOUND;
  if (doomed.empty()) return QVR_RC_OK;
  if (!mayDelete(ls, fid, owner)) return QVR_RC_REFUSED;
  dropEntries(*folder, index, doomed);
  int rc = kept.empty() ? QvrProf_WriteString(section.c_str(), nullptr, nullptr, index.c_str())
                        : plainWrite(index, section, "NAMEDQ", joinIds(kept));
  return rc == 0 ? QVR_RC_OK : QVR_RC_FAILURE;
}

// Writes the query's file and its entry under a new id; no folder's list
// names it yet. The id, or nothing.
std::optional<int32_t> writeQuery(const std::string& folder, const std::string& index, const QvrNamedQuery* q) {
  const std::string criteria = q->criteria != nullptr ? q->criteria : "";
  if (criteria.size() >= QVR_TEXT_LIMIT_LONG) return std::nullopt;
  const std::string name(q->name, strnlen(q->name, kNameField - 1));

  // The counter holds the last id handed out. A damaged one ends the add
  // before anything is written: an id that is no id would make the folder's
  // list unreadable, and every query in it with it.
  int32_t n = 0;
  if (auto last = readValue(index, "NAMED_QUERIES", "NAMEDQ", 64)) {
    auto value = toNumber(last, 0, INT32_MAX - 1);
    if (!value) return std::nullopt;
    n = static_cast<int32_t>(*value);
  }
  std::string fileName;
  int fd = -1;
  for (; n < INT32_MAX; ++n) {
    fileName = queryFileName(n);
    fd = ::open((folder + fileName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return std::nullopt;
  const int32_t id = n + 1;

  std::string record;
  const uint32_t len = static_cast<uint32_t>(criteria.size()) + 1;
  putLE<uint32_t>(record, len + kQueryFixed);
  putLE<uint32_t>(record, q->ownerId);
  putLE<uint32_t>(record, q->folderId);
  std::string nameField(kNameField, '\0');
  name.copy(nameField.data(), name.size());
  record += nameField;
  putLE<uint32_t>(record, len);
  record += criteria;
  record += '\0';
  // On the disk before an entry names it: after a power cut, a listed query
  // whose file came back empty would fail the folder's whole list.
  const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
                       ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    ::unlink((folder + fileName).c_str());
    return std::nullopt;
  }

  int failed = plainWrite(index, "NAMED_QUERIES", "NAMEDQ", std::to_string(id));
  // The entry is whole before the folder's list names it: another program
  // may be reading that list.
  failed |= plainWrite(index, ndqSection(id), "NAME", name);
  failed |= plainWrite(index, ndqSection(id), "UGID", std::to_string(static_cast<int32_t>(q->ownerId)));
  failed |= plainWrite(index, ndqSection(id), "FILE", fileName);
  if (failed != 0) return std::nullopt;
  return id;
}

QvrReqRc addQuery(LocalSession& ls, const QvrNamedQuery* q) {
  auto folder = clientFolder(ls.session, "query", true);
  if (!folder) return QVR_RC_FAILURE;
  FolderLock change(*folder);
  const std::string index = *folder + "namedq.ndq";
  const std::optional<int32_t> id = writeQuery(*folder, index, q);
  if (!id) return QVR_RC_FAILURE;
  const std::string section = std::to_string(q->folderId);
  auto list = readValue(index, section, "NAMEDQ");
  return plainWrite(index, section, "NAMEDQ", list ? *list + ',' + std::to_string(*id) : std::to_string(*id)) != 0
             ? QVR_RC_FAILURE
             : QVR_RC_OK;
}

// Removes the queries of each folder section that `doomed` picks (by id and
// owner), their files and NDQ sections; a folder left without queries loses
// its section. 0 or 6.
template <class Pick>
QvrReqRc dropQueries(LocalSession& ls, Pick doomed) {
  auto folder = clientFolder(ls.session, "query", false);
  if (!folder) return QVR_RC_OK;  // no query folder: nothing is kept
  FolderLock change(*folder);
  const std::string index = *folder + "namedq.ndq";
  int failed = 0;
  for (const std::string& section : sectionNames(index)) {
    if (section.empty() || section.find_first_not_of("0123456789") != std::string::npos) continue;
    const int32_t fid = static_cast<int32_t>(QvrOs_AtoI64(section.c_str()));
    auto ids = readIdList(index, section, "NAMEDQ");
    if (!ids) continue;
    std::vector<int32_t> kept;
    bool changed = false;
    for (int32_t id : *ids) {
      const int32_t ugid = static_cast<int32_t>(readNumber(index, ndqSection(id), "UGID").value_or(0));
      if (!doomed(fid, ugid)) {
        kept.push_back(id);
        continue;
      }
      changed = true;
      auto file = readValue(index, ndqSection(id), "FILE", 255);
      failed |= QvrProf_WriteString(ndqSection(id).c_str(), nullptr, nullptr, index.c_str()) != 0 ? 1 : 0;
      if (file) {
        if (auto path = joinInside(*folder, *file); path && ::unlink(path->c_str()) != 0 && errno != ENOENT) {
          failed = 1;
        }
      }
    }
    if (!changed) continue;
    failed |= kept.empty() ? (QvrProf_WriteString(section.c_str(), nullptr, nullptr, index.c_str()) != 0 ? 1 : 0)
                           : plainWrite(index, section, "NAMEDQ", joinIds(kept));
  }
  return failed != 0 ? QVR_RC_FAILURE : QVR_RC_OK;
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_DropOwnerData(QvrSession* session, int32_t id) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr) return QVR_RC_FAILURE;
  // Id 0 owns the public queries and notes, which belong to everyone.
  if (id == 0) return QVR_RC_OK;
  ArchiveLock lock(ls);
  const QvrReqRc queries = dropQueries(*ls, [id](int32_t, int32_t owner) { return owner == id; });
  const QvrReqRc notes = dropOwnedNotes(*ls, id);
  return queries != QVR_RC_OK ? queries : notes;
}

QvrReqRc QvrLocal_DropFolderData(QvrSession* session, int32_t fid) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return dropQueries(*ls, [fid](int32_t folder, int32_t) { return folder == fid; });
}

QvrReqRc QvrLocal_AddNamedQuery(QvrSession* session, const QvrNamedQuery* query) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || query == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return addQuery(*ls, query);
}

QvrReqRc QvrLocal_DeleteNamedQuery(QvrSession* session, int32_t owner, int32_t fid, const char* name) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || name == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return deleteQuery(*ls, owner, fid, name);
}

QvrReqRc QvrLocal_UpdateNamedQuery(QvrSession* session, const QvrNamedQuery* query) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || query == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  auto folder = clientFolder(session, "query", true);
  if (!folder) return QVR_RC_FAILURE;
  // No other program adds a query of that name meanwhile.
  FolderLock change(*folder);
  const std::string index = *folder + "namedq.ndq";
  const std::string name(query->name, strnlen(query->name, kNameField - 1));
  const auto owner = static_cast<int32_t>(query->ownerId);
  const auto fid = static_cast<int32_t>(query->folderId);
  const std::string section = std::to_string(fid);
  std::vector<int32_t> kept;
  std::vector<int32_t> doomed;
  (void)splitByName(index, section, owner, name.c_str(), kept, doomed);
  if (!doomed.empty() && !mayDelete(*ls, fid, owner)) return QVR_RC_REFUSED;
  // The new query is written whole first, and one write of the folder's list
  // puts it in the old one's place: a program killed on the way leaves the
  // old query or the new one, never neither.
  const std::optional<int32_t> id = writeQuery(*folder, index, query);
  if (!id) return QVR_RC_FAILURE;
  kept.push_back(*id);
  if (plainWrite(index, section, "NAMEDQ", joinIds(kept)) != 0) return QVR_RC_FAILURE;
  dropEntries(*folder, index, doomed);
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_ListNamedQueries(QvrSession* session, int32_t fid, void*, QvrNamedQuery* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  NamedQueryCursor& c = ls->namedQueries;
  c = NamedQueryCursor{};
  auto folder = clientFolder(session, "query", false);
  if (!folder) return QVR_RC_FAILURE;
  c.folder = *folder;
  c.indexPath = *folder + "namedq.ndq";
  auto ids = readIdList(c.indexPath, std::to_string(fid), "NAMEDQ");
  if (!ids) return QVR_RC_NOT_FOUND;
  c.ids = std::move(*ids);
  return nextQuery(*ls, out);
}

QvrReqRc QvrLocal_NextNamedQuery(QvrSession* session, QvrNamedQuery* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextQuery(*ls, out);
}

}  // extern "C"
