// Open, close and the per-call bracket of a local archive, and the sharing of
// one archive's state between the local sessions that use it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "tav/cs/local/local_state.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/local/segment_state.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/rt/qvrprof.h"

namespace ostrell::local {
namespace {

constexpr size_t kDirectoryLimit = 2048;
constexpr size_t kVolumeLineLimit = 1023;

constexpr std::array<const char*, kDirCount> kDirNames = {"data", "view", "index", "load", "note", "table"};
constexpr std::array<const char*, kTableCount> kTableNames = {
    "ag",     "ag2fol", "agfld", "agfldal", "agperms", "ann", "app",  "appusr", "folagapp", "folfld", "folfldus",
    "fol",    "folperms", "group", "note",  "res",     "seg", "snode", "ss",    "system",   "ugid",   "user"};

// Guards the session-to-state links and the table of open archives. Never
// held while an operation works, so a cancel from another thread is never kept waiting.
std::mutex& stateMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::weak_ptr<Archive>>& openArchives() {
  static std::map<std::string, std::weak_ptr<Archive>> archives;
  return archives;
}

thread_local std::vector<LocalSession*> tRunning;
// The thread's table-damage count when each running call began (beside tRunning).
thread_local std::vector<uint64_t> tDamageMarks;

std::shared_ptr<Archive> shareArchive(const std::string& root) {
  std::lock_guard g(stateMutex());
  auto& archives = openArchives();
  for (auto it = archives.begin(); it != archives.end();) {
    it = it->second.expired() ? archives.erase(it) : std::next(it);
  }
  if (auto it = archives.find(root); it != archives.end()) {
    if (auto live = it->second.lock()) return live;
  }
  auto archive = std::make_shared<Archive>(root);
  archives[root] = archive;
  return archive;
}

void freeVolumeIds(QvrSession* session) {
  auto* ids = static_cast<QvrLocalVolumeIds*>(session->volumeIds);
  if (ids == nullptr) return;
  std::free(ids->volumeId);
  std::free(ids);
  session->volumeIds = nullptr;
}

// The first line of the tree's volume file becomes the session's volume id.
QvrReqRc readVolumeId(QvrSession* session, const std::string& root) {
  if (session->volumeIds != nullptr) return QVR_RC_OK;
  auto* ids = static_cast<QvrLocalVolumeIds*>(std::calloc(1, sizeof(QvrLocalVolumeIds)));
  if (ids == nullptr) return QVR_RC_FAILURE;
  std::ifstream in(root + "volume", std::ios::binary);
  std::string line;
  if (in && std::getline(in, line)) {
    if (line.size() > kVolumeLineLimit) line.resize(kVolumeLineLimit);
    // A volume file written on another system may end its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) ids->volumeId = strdup(line.c_str());
  }
  if (ids->volumeId == nullptr) {
    std::free(ids);
    return QVR_RC_OK;
  }
  session->volumeIds = ids;
  return QVR_RC_OK;
}

std::string sectionOf(const QvrSession* session) {
  return std::string("@SRV@_") + (session->serverName[0] != '\0' ? session->serverName : "ARCHIVE");
}

// Builds the folder and table paths once per open archive and reads its code page.
QvrReqRc buildPaths(Archive& a) {
  if (a.built) return QVR_RC_OK;
  for (int d = 0; d < kDirCount; ++d) a.dirs[d] = a.root + kDirNames[d] + '/';
  const std::string& tableDir = a.dirs[static_cast<int>(Dir::Table)];
  for (int t = 0; t < kTableCount; ++t) a.tables[t] = tableDir + kTableNames[t] + ".tbl";
  auto codepage = readNumber(a.tables[static_cast<int>(Table::System)], "SYSTEM", "CODEPAGE");
  if (!codepage) return QVR_RC_FAILURE;
  a.codepage = static_cast<int32_t>(*codepage);
  a.built = true;
  return QVR_RC_OK;
}

// Checks the medium for as long as the user asks for another try.
QvrReqRc checkMedium(QvrSession* session, const std::string& root) {
  const char* volumeId = QvrLocal_GetVolumeId(session);
  if (volumeId == nullptr) return QVR_RC_OK;
  for (;;) {
    QvrReqRc rc = QvrLocal_CheckVolume(session, root.c_str(), volumeId, "1");
    if (rc == QVR_LOCAL_VOLUME_ABSENT) continue;
    if (rc == QVR_RC_OK || rc == QVR_RC_CANCELLED) return rc;
    return QVR_RC_FAILURE;
  }
}

QvrReqRc prepare(LocalSession& ls) {
  QvrReqRc rc = checkMedium(ls.session, ls.archive->root);
  if (rc == QVR_RC_OK) {
    ArchiveLock lock(&ls);
    rc = buildPaths(*ls.archive);
  }
  ls.cancel.store(0);
  return rc;
}

void detach(QvrSession* session, std::unique_ptr<LocalSession>& out) {
  std::lock_guard g(stateMutex());
  out.reset(static_cast<LocalSession*>(session->info.localArchive));
  session->info.localArchive = nullptr;
  for (size_t i = tRunning.size(); i-- > 0;) {
    if (tRunning[i] != out.get()) continue;
    tRunning.erase(tRunning.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < tDamageMarks.size()) tDamageMarks.erase(tDamageMarks.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

QvrReqRc closeState(QvrSession* session) {
  std::unique_ptr<LocalSession> ls;
  detach(session, ls);
  freeVolumeIds(session);
  QvrReqRc rc = QVR_RC_OK;
  if (ls && ls->archive) {
    std::shared_ptr<Archive> archive = std::move(ls->archive);
    // The last session to leave stops the keyed-file library.
    std::unique_lock g(stateMutex());
    if (archive.use_count() == 1) {
      openArchives().erase(archive->root);
      g.unlock();
      std::lock_guard al(archive->mutex);
      // Cached segments hold open files of the keyed-file library: close them first.
      releaseSegmentState(*archive);
      rc = stopKeyfile(*archive);
    }
  }
  return rc;
}

}  // namespace

Archive::~Archive() {
  releaseSegmentState(*this);
  stopKeyfile(*this);
}

LocalSession* stateOf(QvrSession* session) {
  if (session == nullptr) return nullptr;
  std::lock_guard g(stateMutex());
  return static_cast<LocalSession*>(session->info.localArchive);
}

LocalSession* bound() { return tRunning.empty() ? nullptr : tRunning.back(); }

LocalSession* stateOrBound(QvrSession* session) { return session != nullptr ? stateOf(session) : bound(); }

const std::string& tablePath(const LocalSession& s, Table t) { return s.archive->tables[static_cast<int>(t)]; }
const std::string& dirPath(const LocalSession& s, Dir d) { return s.archive->dirs[static_cast<int>(d)]; }

}  // namespace ostrell::local

using namespace ostrell::local;

extern "C" {

QvrReqRc QvrLocal_Open(QvrSession* session) {
  if (session == nullptr) return QVR_RC_FAILURE;
  if (const char* sleep = std::getenv("QVR_SLEEP_DB"); sleep != nullptr && *sleep != '\0') {
    QvrOs_SleepSeconds(static_cast<uint32_t>(std::strtoul(sleep, nullptr, 10)));
  }
  std::string directory(kDirectoryLimit + 1, '\0');
  const char* definition = session->info.localDefinition != nullptr ? session->info.localDefinition : "";
  uint32_t n = QvrProf_GetStringFromText(sectionOf(session).c_str(), "DIRECTORY", "", directory.data(),
                                         static_cast<uint32_t>(directory.size()), definition);
  directory.resize(n);
  std::string root = directory.substr(0, directory.find(','));
  if (root.empty()) return QVR_RC_FAILURE;
  if (root.back() != '/') root += '/';

  if (LocalSession* open = stateOf(session); open != nullptr) {
    if (open->archive && open->archive->root == root) return prepare(*open);
    closeState(session);
  }
  if (readVolumeId(session, root) != QVR_RC_OK) return QVR_RC_FAILURE;

  auto ls = std::make_unique<LocalSession>(session);
  ls->archive = shareArchive(root);
  LocalSession* raw = ls.get();
  {
    std::lock_guard g(stateMutex());
    session->info.localArchive = ls.release();
  }
  QvrReqRc rc = prepare(*raw);
  if (rc == QVR_RC_OK) {
    ArchiveLock lock(raw);
    rc = startKeyfile(*raw->archive);
  }
  if (rc != QVR_RC_OK) closeState(session);
  return rc;
}

QvrReqRc QvrLocal_Close(QvrSession* session) {
  if (session == nullptr) return QVR_RC_FAILURE;
  return closeState(session);
}

QvrReqRc QvrLocal_BeginCall(QvrSession* session) {
  LocalSession* ls = stateOf(session);
  if (ls == nullptr || !ls->archive) {
    std::fprintf(stderr, "ostrell: a local call began on a session whose local archive is not open\n");
    return QVR_RC_FAILURE;
  }
  ls->yield = QvrReq_GetYield(session);
  QvrReqRc rc = prepare(*ls);
  if (rc == QVR_RC_OK) {
    tRunning.push_back(ls);
    tDamageMarks.push_back(damageCount());
  }
  return rc;
}

QvrReqRc QvrLocal_EndCall(QvrSession* session, QvrReqRc rc) {
  LocalSession* ls = stateOf(session);
  if (ls == nullptr) return rc;
  for (auto it = tRunning.rbegin(); it != tRunning.rend(); ++it) {
    if (*it == ls) {
      const size_t at = static_cast<size_t>(std::distance(tRunning.begin(), std::next(it).base()));
      // A call that read a damaged table fails, whatever its lookups made of it.
      if (at < tDamageMarks.size()) {
        if (damageCount() != tDamageMarks[at] && (rc == QVR_RC_OK || rc == QVR_RC_NOT_FOUND)) rc = QVR_RC_FAILURE;
        tDamageMarks.erase(tDamageMarks.begin() + static_cast<std::ptrdiff_t>(at));
      }
      tRunning.erase(std::next(it).base());
      break;
    }
  }
  if (std::find(tRunning.begin(), tRunning.end(), ls) == tRunning.end()) ls->yield = nullptr;
  return rc;
}

void QvrLocal_SetCancel(QvrSession* session, int flag) {
  std::lock_guard g(stateMutex());
  auto* ls = session != nullptr ? static_cast<LocalSession*>(session->info.localArchive) : nullptr;
  if (ls != nullptr) ls->cancel.store(flag != 0 ? 1 : 0);
}

int QvrLocal_IsCancelled(QvrSession* session) {
  if (session == nullptr) {
    LocalSession* ls = bound();
    return ls != nullptr ? ls->cancel.load() : 0;
  }
  std::lock_guard g(stateMutex());
  auto* ls = static_cast<LocalSession*>(session->info.localArchive);
  return ls != nullptr ? ls->cancel.load() : 0;
}

QvrYieldFn QvrLocal_BoundYield(void) {
  LocalSession* ls = bound();
  return ls != nullptr ? ls->yield : nullptr;
}

QvrReqRc QvrLocal_TraceRc(QvrSession*, QvrReqRc rc, const char*, int) { return rc; }

const char* QvrLocal_GetVolumeId(const QvrSession* session) {
  if (session == nullptr || session->volumeIds == nullptr) return nullptr;
  return static_cast<const QvrLocalVolumeIds*>(session->volumeIds)->volumeId;
}

const char* QvrLocal_GetRoot(QvrSession* session) {
  LocalSession* ls = stateOf(session);
  return ls != nullptr && ls->archive ? ls->archive->root.c_str() : nullptr;
}

int32_t QvrLocal_GetCodePage(QvrSession* session) {
  LocalSession* ls = stateOf(session);
  if (ls == nullptr || !ls->archive) return 0;
  ArchiveLock lock(ls);
  return ls->archive->codepage;
}

void QvrLocal_RegisterWithRequestLayer(void) {
  static const QvrLocalArchiveOps ops = {QvrLocal_Open, QvrLocal_Close, QvrLocal_BeginCall, QvrLocal_EndCall,
                                         QvrLocal_SetCancel};
  QvrReq_RegisterLocalArchive(&ops);
  // The request functions of a local session answer from the archive's tables.
  QvrLocalRequestOps requests{};
  requests.listUsers = QvrLocal_ListUsers;
  requests.listGroups = QvrLocal_ListGroups;
  requests.nextGroup = QvrLocal_NextGroup;
  requests.updateUser = QvrLocal_UpdateUser;
  requests.readSystemParams = QvrLocal_ReadSystemParams;
  requests.nextCdId = QvrLocal_NextCdId;
  requests.nextLoadId = QvrLocal_NextLoadId;
  requests.listSegments = QvrLocal_ListSegments;
  requests.nextSegment = QvrLocal_NextSegment;
  requests.getFolderPermissions = QvrLocal_GetFolderPermissions;
  requests.getAgPermissions = QvrLocal_GetAgPermissions;
  requests.listFolders = QvrLocal_ListFolders;
  requests.nextFolder = QvrLocal_NextFolder;
  requests.getFolder = QvrLocal_GetFolder;
  requests.listAppGroups = QvrLocal_ListAppGroups;
  requests.nextAppGroup = QvrLocal_NextAppGroup;
  requests.getAppGroup = QvrLocal_GetAppGroup;
  requests.listApplications = QvrLocal_ListApplications;
  requests.nextApplication = QvrLocal_NextApplication;
  requests.readFieldMap = QvrLocal_ReadFieldMap;
  requests.listFolderApps = QvrLocal_ListFolderApps;
  requests.nextFolderApp = QvrLocal_NextFolderApp;
  requests.addUserView = QvrLocal_AddUserView;
  requests.updateUserViews = QvrLocal_UpdateUserViews;
  requests.getStorageSet = QvrLocal_GetStorageSet;
  requests.addNamedQuery = QvrLocal_AddNamedQuery;
  requests.deleteNamedQuery = QvrLocal_DeleteNamedQuery;
  requests.updateNamedQuery = QvrLocal_UpdateNamedQuery;
  requests.listNamedQueries = QvrLocal_ListNamedQueries;
  requests.nextNamedQuery = QvrLocal_NextNamedQuery;
  QvrReq_RegisterLocalRequests(&requests);
}

QvrReqRc QvrLocal_Unsupported(QvrSession*, ...) { return QVR_RC_FAILURE; }
QvrReqRc QvrLocal_NoItems(QvrSession*, ...) { return QVR_RC_NOT_FOUND; }

}  // extern "C"
