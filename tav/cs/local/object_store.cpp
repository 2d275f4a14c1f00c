// The object store of a local archive: object paths, the cache root, the
// archive folders and storage nodes, piece-by-piece reads and the write-back
// into the cache.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/unique_fd.h"
#include "platform/registry/registry.h"
#include "tav/cs/local/local_state.h"
#include "tav/cs/local/qvrobjstore.h"
#include "tav/cs/local/sm_report.h"
#include "tav/cs/rt/qvrprof.h"

namespace ostrell::objstore {
// The file of the object a handle read its last piece from, kept open for
// the next piece: a retrieval reads a large object in thousands of pieces,
// and opening, seeking and closing the file for each cost more than the read.
struct OpenObject {
  std::string group;
  std::string object;
  std::string path;
  ostrell::os::UniqueFd fd;
  dev_t device = 0;  // which file the path named when it was opened
  ino_t inode = 0;

  bool holds(const char* g, const char* o) const {
    return fd && g != nullptr && o != nullptr && group == g && object == o;
  }
  void reset() {
    fd.reset();
    group.clear();
    object.clear();
    path.clear();
  }
};
}  // namespace ostrell::objstore

struct QvrObjCache {
  std::string root;
};
struct QvrObjCacheRef {
  QvrObjCache* cache;  // the session's handle, not a copy
  ostrell::objstore::OpenObject open{};
};
struct QvrObjArchive {
  std::vector<std::string> folders;  // each ends in '/'
};
struct QvrObjNode {
  QvrObjArchive* archive;
  std::string disc;      // NAME after its first '.'
  std::string volumeId;  // LOGON
  ostrell::objstore::OpenObject open{};
};

namespace ostrell::objstore {
namespace {

using ostrell::os::UniqueFd;
using sm::report;

constexpr size_t kValueLimit = 1024;
// Parent folders of an object below its root: data, the group, RES or DOC.
constexpr int kObjectFolderDepth = 3;

// A value of the session's server-definition text.
std::string definitionValue(const QvrSession* session, const char* key) {
  std::string section = std::string("@SRV@_") + (session->serverName[0] != '\0' ? session->serverName : "ARCHIVE");
  const char* text = session->info.localDefinition != nullptr ? session->info.localDefinition : "";
  std::string out(kValueLimit + 1, '\0');
  uint32_t n = QvrProf_GetStringFromText(section.c_str(), key, "", out.data(), static_cast<uint32_t>(out.size()), text);
  out.resize(n);
  return out;
}

std::string qvrIniValue(const std::string& section, const char* key) {
  const std::string ini = (Registry::hiveFolder(Hive::Machine) / "qvr.ini").string();
  std::string out(kValueLimit + 1, '\0');
  uint32_t n = QvrProf_GetString(section.c_str(), key, "", out.data(), static_cast<uint32_t>(out.size()), ini.c_str());
  out.resize(n);
  return out;
}

// "data/<group>/RES|DOC/<object>", or nothing for an empty or unsafe name.
std::optional<std::string> relativePath(const char* group, const char* object) {
  if (group == nullptr || object == nullptr) return std::nullopt;
  const std::string_view g(group);
  const std::string_view o(object);
  if (!local::isSafeName(g) || !local::isSafeName(o)) return std::nullopt;
  const bool resource = QvrOs_IsDigit(static_cast<unsigned char>(o.back())) != 0;
  std::string path = "data/";
  path += g;
  path += resource ? "/RES/" : "/DOC/";
  path += o;
  return path;
}

std::string join(const std::string& root, const std::string& relative) {
  std::string path = root;
  if (path.empty() || path.back() != '/') path += '/';
  return path + relative;
}

bool isVolumeArchive(const QvrSession* session) { return QvrLocal_GetVolumeId(session) != nullptr; }

int copyOut(const std::optional<std::string>& path, char* out, size_t room) {
  if (!path || out == nullptr || path->size() + 1 > room) return QVR_OBJ_FAILED;
  std::memcpy(out, path->c_str(), path->size() + 1);
  return QVR_OBJ_OK;
}

// Finds the file of a piece of an object. The handle's open file serves
// when it is the same object's and its path still names it; else where()
// finds the file (QVR_OBJ_OK and the path, or the answer to give) and it is
// opened and kept in its place. *size is the file's size. Every failure
// after the open closes it, so the next read starts afresh.
template <typename Where>
int openPiece(QvrSession* session, OpenObject& file, const char* group, const char* object, Where&& where,
              int absentRc, bool messages, uint64_t* size) {
  struct stat st {};
  // An object removed or put in place anew since the last piece is looked
  // for again, as a read that opens its file each time would: one that is
  // gone is absent, not read on from the old file.
  if (file.holds(group, object) &&
      (::stat(file.path.c_str(), &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode)) {
    file.reset();
  }
  if (!file.holds(group, object)) {
    file.reset();
    std::string path;
    const int rc = where(path);
    if (rc != QVR_OBJ_OK) return rc;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return absentRc;
    if (::fstat(fd.get(), &st) != 0) {
      if (messages) report(session, sm::kMsgStatFailed, {path, errno}, __LINE__);
      return QVR_OBJ_FAILED;
    }
    try {
      file.group = group;
      file.object = object;
      file.path = std::move(path);
    } catch (const std::bad_alloc&) {
      file.reset();
      report(session, sm::kMsgNoMemory, {}, __LINE__);
      return QVR_OBJ_FAILED;
    }
    file.fd = std::move(fd);
    file.device = st.st_dev;
    file.inode = st.st_ino;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return QVR_OBJ_OK;
}

// The bytes a piece at offset may cover: *wanted (0: to the end of the file)
// when the file holds them, else false (a seek no offset could reach, or a
// range past the end).
bool pieceRange(uint64_t size, uint64_t offset, uint64_t* wanted) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  if (*wanted == 0) *wanted = offset <= size ? size - offset : 0;
  return offset <= size && *wanted <= size - offset;
}

// Reads one piece of an object from the file openPiece finds. `messages`
// reports seek, stat and range failures (reads from the cache do, reads
// from a node do not).
template <typename Where>
int readPiece(QvrSession* session, OpenObject& file, const char* group, const char* object, Where&& where,
              int absentRc, bool messages, void** buffer, uint32_t room, uint64_t offset, uint32_t* length,
              int* complete) {
  if (complete != nullptr) *complete = 0;
  if (length == nullptr) return QVR_OBJ_FAILED;
  uint64_t size = 0;
  const int rc = openPiece(session, file, group, object, where, absentRc, messages, &size);
  if (rc != QVR_OBJ_OK) return rc;
  auto fail = [&file] {
    file.reset();
    return QVR_OBJ_FAILED;
  };
  const std::string& path = file.path;
  // The piece is read at its offset (pread), so the file's position does not
  // matter; an offset no seek could reach fails as the seek would have.
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    if (messages) report(session, sm::kMsgSeekFailed, {path, 0, offset, EINVAL}, __LINE__);
    return fail();
  }
  uint64_t wanted = *length;
  if (!pieceRange(size, offset, &wanted)) {
    if (messages) report(session, sm::kMsgRangeTooLarge, {offset, *length, path, size}, __LINE__);
    return fail();
  }
  if (buffer == nullptr) {
    report(session, sm::kMsgNoMemory, {}, __LINE__);
    return fail();
  }
  uint64_t piece = std::min<uint64_t>(wanted, QVR_OBJ_PIECE_MAX);
  bool allocated = false;
  if (*buffer == nullptr) {
    *buffer = std::malloc(std::max<uint64_t>(piece, 1));
    if (*buffer == nullptr) {
      report(session, sm::kMsgNoMemory, {}, __LINE__);
      return fail();
    }
    allocated = true;
  } else {
    // A caller's buffer is never written past its room.
    piece = std::min<uint64_t>(piece, room);
  }
  char* out = static_cast<char*>(*buffer);
  uint64_t got = 0;
  while (got < piece) {
    ssize_t n = ::pread(file.fd.get(), out + got, piece - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      if (allocated) {
        std::free(*buffer);
        *buffer = nullptr;
      }
      report(session, sm::kMsgReadFailed, {path, err}, __LINE__);
      return fail();
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  *length = static_cast<uint32_t>(got);
  if (complete != nullptr && got == wanted) *complete = 1;
  return QVR_OBJ_OK;
}

// The file of a range that the caller takes in the kernel. Only a file the
// handle holds open already, whose path still names it, and that holds the
// whole range serves: anything else is left to the next read, which looks
// the object up, checks it and reports as it always does. Nothing is
// reported or closed here.
int rangeFile(OpenObject& file, const char* group, const char* object, uint64_t offset, uint64_t* length,
              int* fd) {
  *fd = -1;
  if (!file.holds(group, object)) return QVR_OBJ_FAILED;
  struct stat st {};
  if (::stat(file.path.c_str(), &st) != 0 || st.st_dev != file.device || st.st_ino != file.inode)
    return QVR_OBJ_FAILED;
  uint64_t wanted = *length;
  if (!pieceRange(static_cast<uint64_t>(st.st_size), offset, &wanted)) return QVR_OBJ_FAILED;
  *length = wanted;
  *fd = file.fd.get();
  return QVR_OBJ_OK;
}

template <typename T, typename... Args>
T* makeHandle(Args&&... args) {
  try {
    return std::make_unique<T>(T{std::forward<Args>(args)...}).release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace
}  // namespace ostrell::objstore

using namespace ostrell::objstore;
using ostrell::sm::report;

extern "C" {

int QvrObjStore_FormatPath(const char* group, const char* object, char* out, size_t room) {
  auto rel = relativePath(group, object);
  return copyOut(rel ? std::optional<std::string>("/" + *rel) : std::nullopt, out, room);
}

int QvrObjStore_FormatNodePath(const char* group, const char* object, char* out, size_t room) {
  return copyOut(relativePath(group, object), out, room);
}

int QvrObjStore_MakeParentDirs(const char* path) {
  if (path == nullptr || errno != ENOENT) return QVR_OBJ_FAILED;
  const std::string p(path);
  int made = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    if (i == 0 || p[i - 1] == '/') continue;
    if (p[i - 1] == '.' && (i == 1 || p[i - 2] == '/')) continue;
    if (::mkdir(p.substr(0, i).c_str(), 0777) == 0) {
      ++made;
    } else if (errno != EEXIST && errno != EACCES) {
      break;
    }
  }
  return made > 0 ? QVR_OBJ_OK : QVR_OBJ_FAILED;
}

int QvrObjStore_RemoveDirs(const char* path, int count) {
  if (path == nullptr) return 0;
  std::string p(path);
  for (int i = 0; i < count; ++i) {
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash < 2) break;
    p.resize(slash);
    if (::rmdir(p.c_str()) != 0) return -1;
  }
  return 0;
}

int QvrObjStore_OpenCache(QvrSession* session, QvrObjCache** out, const char* serverName) {
  if (out == nullptr) return QVR_OBJ_FAILED;
  *out = nullptr;
  if (session == nullptr) return QVR_OBJ_FAILED;
  std::string root = qvrIniValue(std::string("@SRV@_") + (serverName != nullptr ? serverName : ""), "CACHE_NAME");
  if (root.empty()) {
    root = qvrIniValue("PATHS", "QVR");
    if (!root.empty()) {
      if (root.back() == '/') root.pop_back();
      root += "/set";
    }
  }
  if (root.empty()) {
    const std::string directory = definitionValue(session, "DIRECTORY");
    root = directory.substr(0, directory.find(','));
  }
  if (root.empty()) return QVR_OBJ_NO_FOLDER;
  if (const char* volumeId = QvrLocal_GetVolumeId(session); volumeId != nullptr) {
    // The volume id comes from the medium: it must name one folder below the root.
    if (!ostrell::local::isSafeName(volumeId)) return QVR_OBJ_NO_FOLDER;
    if (root.back() != '/') root += '/';
    root += volumeId;
  }
  *out = makeHandle<QvrObjCache>(std::move(root));
  return *out != nullptr ? QVR_OBJ_OK : QVR_OBJ_FAILED;
}

int QvrObjStore_CloseCache(QvrSession*, QvrObjCache** cache) {
  if (cache != nullptr) {
    std::unique_ptr<QvrObjCache> owned(*cache);
    *cache = nullptr;
  }
  return QVR_OBJ_OK;
}

int QvrObjStore_UseCache(QvrSession* session, QvrObjCache* cache, QvrObjCacheRef** out) {
  if (out == nullptr) return QVR_OBJ_FAILED;
  *out = nullptr;
  if (cache == nullptr) return QVR_OBJ_FAILED;
  *out = makeHandle<QvrObjCacheRef>(cache);
  if (*out == nullptr) {
    report(session, ostrell::sm::kMsgNoMemory, {}, __LINE__);
    return QVR_OBJ_FAILED;
  }
  return QVR_OBJ_OK;
}

int QvrObjStore_ReleaseCache(QvrSession*, QvrObjCacheRef* ref) {
  std::unique_ptr<QvrObjCacheRef> owned(ref);
  return QVR_OBJ_OK;
}

int QvrObjStore_StatCache(QvrSession*, QvrObjCacheRef* ref, const char* group, const char* object, int* writable) {
  if (writable != nullptr) *writable = 0;
  if (ref == nullptr || ref->cache == nullptr) return QVR_OBJ_FAILED;
  auto rel = relativePath(group, object);
  if (!rel) return QVR_OBJ_FAILED;
  struct stat st {};
  if (::stat(join(ref->cache->root, *rel).c_str(), &st) != 0) return QVR_OBJ_ABSENT;
  if (writable != nullptr) *writable = (st.st_mode & S_IWUSR) != 0 ? 1 : 0;
  return QVR_OBJ_OK;
}

int QvrObjStore_ReadCache(QvrSession* session, QvrObjCacheRef* ref, const char* group, const char* object, void*,
                          void** buffer, uint32_t room, uint64_t offset, uint32_t* length, int* complete) {
  if (complete != nullptr) *complete = 0;
  if (session == nullptr || ref == nullptr || ref->cache == nullptr) return QVR_OBJ_FAILED;
  auto where = [&](std::string& path) {
    auto rel = relativePath(group, object);
    if (!rel) return QVR_OBJ_FAILED;
    std::string base;
    if (isVolumeArchive(session)) {
      base = ref->cache->root;
    } else {
      // An archive on disk is its own cache: the objects lie below DIRECTORY.
      base = definitionValue(session, "DIRECTORY");
      if (!base.empty() && base.back() == '/') base.pop_back();
    }
    path = join(base, *rel);
    return QVR_OBJ_OK;
  };
  return readPiece(session, ref->open, group, object, where, QVR_OBJ_ABSENT, true, buffer, room, offset, length,
                   complete);
}

int QvrObjStore_RangeCache(QvrSession*, QvrObjCacheRef* ref, const char* group, const char* object,
                           uint64_t offset, uint64_t* length, int* fd) {
  if (fd != nullptr) *fd = -1;
  if (ref == nullptr || length == nullptr || fd == nullptr) return QVR_OBJ_FAILED;
  return rangeFile(ref->open, group, object, offset, length, fd);
}

int QvrObjStore_WriteCache(QvrSession* session, QvrObjCacheRef* ref, const char* group, const char* object,
                           const void* data, uint32_t length, int64_t, int64_t, int) {
  if (ref == nullptr || ref->cache == nullptr || (data == nullptr && length > 0)) return QVR_OBJ_FAILED;
  auto rel = relativePath(group, object);
  if (!rel) return QVR_OBJ_FAILED;
  const std::string path = join(ref->cache->root, *rel);
  // Written beside its place and renamed over it, so a reader never meets a
  // half-written object and a failure leaves nothing behind.
  std::string temp = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd && errno == ENOENT && QvrObjStore_MakeParentDirs(path.c_str()) == QVR_OBJ_OK) {
    temp = path + ".XXXXXX";
    fd.reset(::mkostemp(temp.data(), O_CLOEXEC));
  }
  if (!fd) {
    report(session, ostrell::sm::kMsgOpenFailed, {path, errno}, __LINE__);
    return QVR_OBJ_FAILED;
  }
  const char* p = static_cast<const char*>(data);
  uint32_t left = length;
  int err = 0;
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    left -= static_cast<uint32_t>(n);
  }
  if (err == 0 && ::close(fd.release()) != 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    fd.reset();
    report(session, ostrell::sm::kMsgWriteFailed, {path, err}, __LINE__);
    QvrOs_RemoveFile(temp.c_str());
    QvrObjStore_RemoveDirs(path.c_str(), kObjectFolderDepth);
    return QVR_OBJ_FAILED;
  }
  return QVR_OBJ_OK;
}

int QvrObjStore_RemoveCache(QvrSession*, QvrObjCacheRef* ref, const char* group, const char* object) {
  if (ref == nullptr || ref->cache == nullptr) return QVR_OBJ_FAILED;
  auto rel = relativePath(group, object);
  if (!rel) return QVR_OBJ_FAILED;
  const std::string path = join(ref->cache->root, *rel);
  if (::unlink(path.c_str()) == 0) {
    QvrObjStore_RemoveDirs(path.c_str(), kObjectFolderDepth);
    return QVR_OBJ_OK;
  }
  return errno == ENOENT ? QVR_OBJ_ABSENT : QVR_OBJ_FAILED;
}

int QvrObjStore_OpenArchive(QvrSession* session, QvrObjArchive** out) {
  if (out == nullptr) return QVR_OBJ_FAILED;
  *out = nullptr;
  if (session == nullptr) return QVR_OBJ_FAILED;
  std::vector<std::string> folders;
  try {
    for (std::string& item : ostrell::local::splitList(definitionValue(session, "DIRECTORY"))) {
      if (item.back() != '/') item += '/';
      folders.push_back(std::move(item));
    }
  } catch (const std::bad_alloc&) {
    return QVR_OBJ_FAILED;
  }
  if (folders.empty()) return QVR_OBJ_NO_FOLDER;
  *out = makeHandle<QvrObjArchive>(std::move(folders));
  return *out != nullptr ? QVR_OBJ_OK : QVR_OBJ_FAILED;
}

int QvrObjStore_CloseArchive(QvrSession*, QvrObjArchive* archive) {
  std::unique_ptr<QvrObjArchive> owned(archive);
  return QVR_OBJ_OK;
}

int QvrObjStore_OpenNode(QvrSession*, QvrObjArchive* archive, QvrObjNode** out, const char*, const char* name,
                         const char* logon, const char*) {
  if (out == nullptr) return QVR_OBJ_FAILED;
  *out = nullptr;
  if (archive == nullptr || name == nullptr || logon == nullptr || *logon == '\0') return QVR_OBJ_FAILED;
  const char* dot = std::strchr(name, '.');
  *out = makeHandle<QvrObjNode>(archive, std::string(dot != nullptr ? dot + 1 : ""), std::string(logon));
  return *out != nullptr ? QVR_OBJ_OK : QVR_OBJ_FAILED;
}

int QvrObjStore_NodeInfo(QvrSession*, QvrObjNode* node, const char*, const char*, uint32_t out[5]) {
  if (out == nullptr) return QVR_OBJ_OK;
  std::fill(out, out + 5, 0u);
  if (node != nullptr) out[0] = static_cast<uint32_t>(QvrOs_AtoI64(node->disc.c_str()));
  return QVR_OBJ_OK;
}

namespace {
// The folder that holds a node's objects: the only folder, or folder n for
// disc n (a disc beyond the folders takes the second).
const std::string* nodeFolder(const QvrObjNode* node) {
  if (node == nullptr || node->archive == nullptr || node->archive->folders.empty()) return nullptr;
  const std::vector<std::string>& folders = node->archive->folders;
  const std::string* folder = &folders.front();
  if (folders.size() > 1) {
    const int64_t disc = QvrOs_AtoI64(node->disc.c_str());
    if (disc > static_cast<int64_t>(folders.size())) {
      folder = &folders[1];
    } else if (disc >= 1) {
      folder = &folders[static_cast<size_t>(disc - 1)];
    }
  }
  return folder;
}
}  // namespace

int QvrObjStore_ReadNode(QvrSession* session, QvrObjNode* node, const char* group, const char* object, void*,
                         void** buffer, uint32_t room, uint64_t offset, uint32_t* length, int* complete) {
  if (complete != nullptr) *complete = 0;
  const std::string* folder = nodeFolder(node);
  if (folder == nullptr) return QVR_OBJ_FAILED;
  // The medium is checked before its file is opened; while the file stays
  // open between pieces, it is on the medium that was checked.
  auto where = [&](std::string& path) {
    int rc;
    do {
      rc = QvrLocal_CheckVolume(session, folder->c_str(), node->volumeId.c_str(), node->disc.c_str());
    } while (rc == QVR_LOCAL_VOLUME_ABSENT);
    if (rc != QVR_RC_OK) return rc == QVR_RC_CANCELLED ? QVR_OBJ_CANCELLED : QVR_OBJ_FAILED;
    auto rel = relativePath(group, object);
    if (!rel) return QVR_OBJ_FAILED;
    path = *folder + *rel;
    return QVR_OBJ_OK;
  };
  return readPiece(session, node->open, group, object, where, QVR_OBJ_FAILED, false, buffer, room, offset, length,
                   complete);
}

int QvrObjStore_RangeNode(QvrSession*, QvrObjNode* node, const char* group, const char* object, uint64_t offset,
                          uint64_t* length, int* fd) {
  if (fd != nullptr) *fd = -1;
  if (node == nullptr || length == nullptr || fd == nullptr) return QVR_OBJ_FAILED;
  return rangeFile(node->open, group, object, offset, length, fd);
}

int QvrObjStore_EndNodeRead(QvrSession*, QvrObjNode* node) {
  if (node != nullptr) node->open.reset();
  return QVR_OBJ_OK;
}

int QvrObjStore_RemoveMatching(QvrSession*, QvrObjCacheRef* ref, QvrObjNode* node, const char* group,
                               const char* prefix, int32_t* count) {
  if (count != nullptr) *count = 0;
  if (group == nullptr || prefix == nullptr || !ostrell::local::isSafeName(group)) return QVR_OBJ_FAILED;
  std::string root;
  if (ref != nullptr && ref->cache != nullptr) {
    root = ref->cache->root;
  } else if (const std::string* folder = nodeFolder(node)) {
    root = *folder;
  } else {
    return QVR_OBJ_FAILED;
  }
  const std::string groupFolder = join(root, std::string("data/") + group);
  const std::string_view wanted(prefix);
  for (const char* kind : {"/DOC", "/RES"}) {
    const std::string folder = groupFolder + kind;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) {
      if (errno == ENOENT) continue;
      return QVR_OBJ_FAILED;
    }
    // Names are matched as they stand in the folder, never joined from the
    // caller's text, so no pattern can reach outside the group's folders.
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string_view name(e->d_name);
      if (name == "." || name == ".." || name.substr(0, wanted.size()) != wanted) continue;
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      if (::unlinkat(::dirfd(dir.get()), e->d_name, 0) != 0) return QVR_OBJ_FAILED;
      if (count != nullptr) ++*count;
    }
    dir.reset();
    ::rmdir(folder.c_str());  // only when it is empty now
  }
  ::rmdir(groupFolder.c_str());
  return QVR_OBJ_OK;
}

int QvrObjStore_CloseNode(QvrSession*, QvrObjNode* node) {
  std::unique_ptr<QvrObjNode> owned(node);
  return QVR_OBJ_OK;
}

int QvrObjStore_Nothing(QvrSession*, void*, int32_t* out) {
  if (out != nullptr) *out = 0;
  return QVR_OBJ_OK;
}

int QvrObjStore_NotSupported(QvrSession*) { return QVR_OBJ_FAILED; }

}  // extern "C"
