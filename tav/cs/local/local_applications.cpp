// Applications of a local archive and the logical views of their users.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/os/durable.h"
#include "tav/cs/local/local_state.h"
#include "tav/cs/rt/qvrprof.h"

using namespace ostrell::local;

namespace {

// Serves the applications of a local archive from its table files and keeps the views that belong
// to single users. A list call loads the ids of an application group into a cursor of the session,
// and each later call takes the next id from it, so the list call has to come first. Every listed
// application is completed with the view of the user, read through a second cursor. A user's view
// is spread over a text file, a table entry that names it and the id list of the application;
// storing and deleting keep the three in step under the change lock.
constexpr char kViewMarker = '\x01';

// Type codes are stored as numbers: 65 becomes 'A', and a missing code becomes the zero character.
char letter(const std::optional<int64_t>& code) { return static_cast<char>(code.value_or(0)); }

// A view, option or parameter file of the archive, read whole (a leading
// byte 01 dropped). Nothing when the name is missing, the file does not open
// or is empty; 6 when the name leaves its folder or the file is too long.
QvrReqRc readTextFile(const std::string& folder, const std::optional<std::string>& name, char** out) {
  *out = nullptr;
  if (!name) return QVR_RC_OK;
  auto path = joinInside(folder, *name);
  if (!path) return QVR_RC_FAILURE;
  auto data = readFile(*path, QVR_TEXT_LIMIT_LONG + 1);
  if (!data || data->empty()) return QVR_RC_OK;
  std::string_view text(*data);
  if (text.front() == kViewMarker) text.remove_prefix(1);
  // The limit is checked after the marker is dropped, so the longest text accepted is one byte
  // short of it.
  if (text.size() >= QVR_TEXT_LIMIT_LONG) return QVR_RC_FAILURE;
  // A file that holds nothing but the marker counts as no text, which is a success with a null
  // result.
  if (text.empty()) return QVR_RC_OK;
  *out = heapText(text);
  return *out != nullptr ? QVR_RC_OK : QVR_RC_NO_MEMORY;
}

// Frees whatever the pointers hold, even after a read that failed before setting them, so the
// caller must hand in a cleared structure. They are set to null so that a second call frees
// nothing twice.
void freeApp(QvrAppInfo* app) {
  std::free(app->alias);
  std::free(app->options);
  std::free(app->indexer);
  std::free(app->preprocessor);
  std::free(app->userView.text);
  app->alias = app->options = app->indexer = app->preprocessor = app->userView.text = nullptr;
}

// Delivers the view of the next user id in the cursor. A nonzero agid selects an application and
// rewinds to the first id, a zero agid with an aid changes only the application, and two zeros
// simply go on. The id is used up even when reading its view fails.
QvrReqRc readViewText(LocalSession& ls, int32_t agid, int32_t aid, QvrViewText* out) {
  ViewCursor& c = ls.views;
  if (agid != 0) {
    c.agid = agid;
    c.aid = aid;
    c.pos = 0;
  } else if (aid != 0) {
    c.aid = aid;
  }
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  const int32_t uid = c.ids[c.pos++];
  // Group 12, application 5 and user 7 give the section "12|5|7".
  const std::string section = std::to_string(c.agid) + '|' + std::to_string(c.aid) + '|' + std::to_string(uid);
  const std::string& viewDir = dirPath(ls, Dir::View);
  out->text = nullptr;
  // The entry decides, not the file: where the entry exists but its file is gone, the result is a
  // success without text, not the application's view.
  if (auto name = readValue(tablePath(ls, Table::Appusr), section, "USER_VIEW", 255)) {
    out->id = static_cast<uint32_t>(uid);
    return readTextFile(viewDir, name, &out->text);
  }
  // Id 0 tells the caller that this is the application's own view, not one of the user.
  out->id = 0;
  return readTextFile(viewDir, readValue(tablePath(ls, Table::App), std::to_string(c.aid), "FIXED_VIEW", 255),
                      &out->text);
}

// Replaces the cursor's id list with this single user and reads at once. Afterwards the list is
// used up, so a further read with agid 0 ends in QVR_RC_NOT_FOUND.
QvrReqRc getUserView(LocalSession& ls, int32_t agid, int32_t aid, int32_t uid, QvrViewText* out) {
  ls.views.ids = {uid};
  ls.views.pos = 0;
  return readViewText(ls, agid, aid, out);
}

QvrReqRc readApplication(LocalSession& ls, int32_t agid, QvrAppInfo* out, bool full) {
  IdCursor& c = ls.apps;
  if (c.pos >= c.ids.size()) return QVR_RC_NOT_FOUND;
  // The cursor moves on before anything is read, so an application that fails is not met again by
  // the next call.
  const int32_t aid = c.ids[c.pos++];
  const std::string section = std::to_string(aid);
  TableText t(tablePath(ls, Table::App));
  out->aid = static_cast<uint32_t>(aid);
  auto name = t.get(section, "NAME", 60);
  if (!name) {
    noteMissingSection(tablePath(ls, Table::App), aid);
    return QVR_RC_FAILURE;
  }
  copyField(out->name, *name);
  copyField(out->description, t.get(section, "DESCRIPTION", 120).value_or(""));
  QvrReqRc rc = QVR_RC_OK;
  // A missing number only sets rc and reading goes on: without PID, pid becomes 0 and the other
  // fields are still filled.
  auto required = [&](const char* key) {
    auto v = toNumber(t.get(section, key, 64));
    if (!v) rc = QVR_RC_FAILURE;
    return v;
  };
  out->docType = letter(required("DOC_TYPE"));
  out->docCompType = letter(required("DOC_COMP_TYPE"));
  out->resCompType = letter(required("RES_COMP_TYPE"));
  out->compObjSize = static_cast<uint32_t>(toNumber(t.get(section, "COMP_OBJSIZE", 64)).value_or(102400));
  out->pid = static_cast<uint32_t>(required("PID").value_or(0));
  // The short form ends here and leaves the alias, the index type and the texts in out untouched.
  if (!full) return rc;

  if (auto alias = t.get(section, "ALIAS", QVR_TEXT_LIMIT_VALUE)) {
    std::string id = *alias;
    QvrAppGroupInfo group{};
    QvrReqRc grc = QvrLocal_GetAppGroup(ls.session, agid, &group);
    if (grc == QVR_RC_OK) {
      for (uint16_t i = 0; i < group.fieldCount; ++i) {
        const QvrAppGroupField& f = group.fields[i];
        if ((f.mask & QVR_AGF_MASK_APPL_ID) == 0) continue;
        // Only the first field flagged as application id counts. A fixed-length one has the alias
        // padded with blanks: "INV" for a length of 8 gets five of them.
        if (f.type == 'S' && id.size() < f.stringLen) id.resize(std::min<size_t>(f.stringLen, QVR_TEXT_LIMIT_VALUE), ' ');
        break;
      }
    }
    // Done before grc is looked at, so that whatever a failed call put into the group is freed
    // too.
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    if (grc != QVR_RC_OK) return grc;
    out->alias = heapText(id);
    if (out->alias == nullptr) return QVR_RC_NO_MEMORY;
  }
  // Missing required numbers end the call here, before any text file is read. The alias may be set
  // by now; applicationWithView frees it, while QvrLocal_ReadApplication leaves it to its caller.
  if (rc != QVR_RC_OK) return rc;
  const std::string& viewDir = dirPath(ls, Dir::View);
  const std::string& loadDir = dirPath(ls, Dir::Load);
  if (QvrReqRc r = readTextFile(viewDir, t.get(section, "FIXED_VIEW", 255), &out->options); r != QVR_RC_OK) return r;
  if (auto idx = toNumber(t.get(section, "IDX_TYPE", 64))) out->idxType = letter(idx);
  if (QvrReqRc r = readTextFile(loadDir, t.get(section, "INDEXER", 255), &out->indexer); r != QVR_RC_OK) return r;
  return readTextFile(loadDir, t.get(section, "PREPROCESSOR", 255), &out->preprocessor);
}

// The application and the view of the user: what the list and next calls deliver.
QvrReqRc applicationWithView(LocalSession& ls, int32_t agid, int32_t uid, bool full, QvrAppInfo* out) {
  QvrReqRc rc = readApplication(ls, agid, out, full);
  if (rc == QVR_RC_OK) {
    rc = getUserView(ls, agid, static_cast<int32_t>(out->aid), uid, &out->userView);
    // QVR_RC_NOT_FOUND means the end of the list to a caller that steps through it, so a view must
    // not return it.
    if (rc == QVR_RC_NOT_FOUND) rc = QVR_RC_FAILURE;
  }
  // With QVR_RC_NOT_FOUND no text has been set in out yet, so there is nothing to free.
  if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) freeApp(out);
  return rc;
}

// Deletes only the file. It finds the name through the USER_VIEW entry, so it has to run before
// that entry is dropped. A missing entry or a file already gone counts as success.
QvrReqRc removeViewFile(LocalSession& ls, const std::string& section) {
  const std::string& appusr = tablePath(ls, Table::Appusr);
  auto name = readValue(appusr, section, "USER_VIEW", 255);
  if (!name) return QVR_RC_OK;
  auto path = joinInside(dirPath(ls, Dir::View), *name);
  if (!path) return QVR_RC_FAILURE;
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return errno == EACCES ? QVR_RC_NOT_CONFIRMED : QVR_RC_FAILURE;
  return QVR_RC_OK;
}

// The view of one holder; holder 0 is the application's own.
QvrReqRc deleteHolderView(LocalSession& ls, int32_t agid, int32_t aid, int32_t uid) {
  const std::string& appusr = tablePath(ls, Table::Appusr);
  const std::string base = std::to_string(agid) + '|' + std::to_string(aid);
  auto ids = readIdList(appusr, base, "IDS");
  if (!ids) return QVR_RC_NOT_FOUND;
  auto it = std::find(ids->begin(), ids->end(), uid);
  // storeUserView takes this result as nothing to replace and carries on.
  if (it == ids->end()) return QVR_RC_NOT_FOUND;
  ids->erase(it);
  const std::string section = base + '|' + std::to_string(uid);
  // A view entry that names a file outside the view folder changes nothing.
  if (auto name = readValue(appusr, section, "USER_VIEW", 255); name && !isSafeName(*name)) return QVR_RC_FAILURE;
  // The shortened list is written first, so a failure here leaves the view file and its entry as
  // they were.
  if (QvrReqRc rc = verifiedWrite(appusr, base, "IDS", joinIds(*ids)); rc != QVR_RC_OK) return rc;
  if (QvrReqRc rc = removeViewFile(ls, section); rc != QVR_RC_OK) return rc;
  // The entry goes with its file, so the user falls back to the application's view.
  return QvrLocal_WriteTableValue(section.c_str(), nullptr, nullptr, appusr.c_str());
}

QvrReqRc deleteUserViews(LocalSession& ls, int32_t agid, int32_t aid, int32_t uid) {
  const std::string& appusr = tablePath(ls, Table::Appusr);
  const std::string base = std::to_string(agid) + '|' + std::to_string(aid);
  // Here uid 0 stands for all holders. To delete only the application's own entry,
  // deleteHolderView has to be called directly, as storeUserView does.
  if (uid != 0) return deleteHolderView(ls, agid, aid, uid);
  auto ids = readIdList(appusr, base, "IDS");
  if (ids) {
    for (int32_t id : *ids) {
      const std::string section = base + '|' + std::to_string(id);
      // A failure stops with the id list still in place, so the call can be repeated: holders
      // already done pass as success.
      if (QvrReqRc rc = removeViewFile(ls, section); rc != QVR_RC_OK) return rc;
      QvrLocal_WriteTableValue(section.c_str(), nullptr, nullptr, appusr.c_str());
    }
  }
  if (QvrLocal_WriteTableValue(base.c_str(), nullptr, nullptr, appusr.c_str()) != QVR_RC_OK) return QVR_RC_FAILURE;
  return ids ? QVR_RC_OK : QVR_RC_NOT_FOUND;
}

QvrReqRc storeUserView(LocalSession& ls, bool add, int32_t agid, int32_t aid, int32_t uid, const char* view) {
  if (!add) {
    // Replacing one holder's view, the application's own (holder 0)
    // included, leaves every other holder's view where it is.
    QvrReqRc rc = deleteHolderView(ls, agid, aid, uid);
    if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) return rc;
  }
  const std::string& appusr = tablePath(ls, Table::Appusr);
  const std::string base = std::to_string(agid) + '|' + std::to_string(aid);
  // Without a text no file or entry is written, but the id is still listed below; reading that
  // user's view then gives the application's own.
  if (view != nullptr && view[0] != '\0') {
    char name[64];
    QvrReqRc rc = QvrLocal_WriteViewFile(name, sizeof name, 2, dirPath(ls, Dir::View).c_str(), view);
    if (rc != QVR_RC_OK) return rc;
    // The file is complete before the entry names it, and the id joins the list last.
    rc = verifiedWrite(appusr, base + '|' + std::to_string(uid), "USER_VIEW", name);
    if (rc != QVR_RC_OK) return rc;
  }
  std::vector<int32_t> ids = readIdList(appusr, base, "IDS").value_or(std::vector<int32_t>{});
  auto it = std::lower_bound(ids.begin(), ids.end(), uid);
  if (it != ids.end() && *it == uid) return QVR_LOCAL_RC_EXISTS;
  // Insert before the first larger id, as the list is kept.
  it = std::find_if(ids.begin(), ids.end(), [uid](int32_t id) { return id > uid; });
  // With the list 2, 5, 9 and uid 7, the new id goes before 9; the search above relies on this
  // ascending order.
  ids.insert(it, uid);
  return verifiedWrite(appusr, base, "IDS", joinIds(ids));
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_ListApplications(QvrSession* session, int32_t agid, int32_t uid, int full, QvrAppInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  ls->apps.reset(agid);
  auto ids = readIdList(tablePath(*ls, Table::Ag), std::to_string(agid), "APPLICATIONS");
  if (!ids || ids->empty()) return QVR_RC_NOT_FOUND;
  // The cursor belongs to the session, so listing another group replaces a list still being
  // stepped through.
  ls->apps.ids = std::move(*ids);
  return applicationWithView(*ls, agid, uid, full != 0, out);
}

QvrReqRc QvrLocal_NextApplication(QvrSession* session, int32_t agid, int32_t uid, int full, QvrAppInfo* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  // With agid 0 the group of the last list call is used. A different agid changes only the alias
  // and view lookup, as the ids still come from that list.
  return applicationWithView(*ls, agid != 0 ? agid : ls->apps.object, uid, full != 0, out);
}

// Takes the next id from the same cursor as QvrLocal_NextApplication, but without the user's view.
QvrReqRc QvrLocal_ReadApplication(QvrSession* session, int32_t agid, QvrAppInfo* out, int full) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readApplication(*ls, agid, out, full != 0);
}

QvrReqRc QvrLocal_GetUserView(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, QvrViewText* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return getUserView(*ls, agid, aid, uid, out);
}

QvrReqRc QvrLocal_ReadViewText(int32_t agid, int32_t aid, QvrViewText* out) {
  LocalSession* ls = builtSession(nullptr);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return readViewText(*ls, agid, aid, out);
}

QvrReqRc QvrLocal_AddUserView(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, const char* view) {
  return QvrLocal_StoreUserView(session, 1, agid, aid, uid, view);
}

QvrReqRc QvrLocal_UpdateUserViews(QvrSession* session, int32_t agid, int32_t aid, int32_t uid, const char* view) {
  return QvrLocal_StoreUserView(session, 0, agid, aid, uid, view);
}

QvrReqRc QvrLocal_StoreUserView(QvrSession* session, int add, int32_t agid, int32_t aid, int32_t uid,
                                const char* view) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr) return QVR_RC_FAILURE;
  // The id list is read, changed and written back, so the exclusive lock must span the whole call;
  // otherwise two programs could each drop the other's id.
  ArchiveLock lock(ls, Change::Yes);
  return storeUserView(*ls, add != 0, agid, aid, uid, view);
}

QvrReqRc QvrLocal_DeleteUserViews(QvrSession* session, int32_t agid, int32_t aid, int32_t uid) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls, Change::Yes);
  return deleteUserViews(*ls, agid, aid, uid);
}

QvrReqRc QvrLocal_WriteViewFile(char* out, size_t room, int kind, const char* folder, const char* text) {
  if (out == nullptr || room == 0 || folder == nullptr) return QVR_RC_FAILURE;
  // An empty text is turned away before a number is drawn from the counter.
  if (text == nullptr || text[0] == '\0') return QVR_RC_NOT_FOUND;
  static constexpr const char* kPrefix[] = {"indx", "prep", "view"};
  static constexpr const char* kSuffix[] = {".lsv", ".lsv", ".fvw"};
  if (kind < 0 || kind > 2) return QVR_RC_FAILURE;
  std::string data;
  // Only views carry the marker; readTextFile drops it again.
  if (kind == 2) data += kViewMarker;
  data += text;
  std::string dir = folder;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int32_t number = 0;
    if (QvrReqRc rc = QvrLocal_NextAppCount(&number); rc != QVR_RC_OK) return rc;
    char name[64];
    // Kind 2 with number 42 gives "view0042.fvw"; numbers above 9999 just make the name longer.
    std::snprintf(name, sizeof name, "%s%04" PRId32 "%s", kPrefix[kind], number, kSuffix[kind]);
    // A file of that number left behind is never overwritten: the counter moves on.
    int fd = ::open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Only a name already in use is worth another number; after 1000 such names the call gives
      // up.
      if (errno == EEXIST) continue;
      return QVR_RC_FAILURE;
    }
    // On the disk, name and all, before the table names it: after a power
    // cut the application would otherwise point at an empty text.
    const bool written = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                         ::fsync(fd) == 0;
    // The close comes first in the condition so that it runs even after a failed write. On any
    // failure the file is removed, since no table names it yet.
    if (::close(fd) != 0 || !written || !ostrell::os::syncFolder(dir)) {
      ::unlink((dir + name).c_str());
      return QVR_RC_FAILURE;
    }
    if (std::strlen(name) + 1 > room) return QVR_RC_FAILURE;
    // The caller gets the bare file name without the folder, which is the form the tables store.
    std::memcpy(out, name, std::strlen(name) + 1);
    return QVR_RC_OK;
  }
  return QVR_RC_FAILURE;
}

}  // extern "C"
