// CD-ROM mastering routine of the end-user client (see gui_mastering.h).
#include "tav/gui/mastering/mastering.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "mastering/qvrmst.h"
#include "platform/os/library.h"
#include "platform/os/process.h"
#include "platform/os/temp_file.h"
#include "platform/os/unique_fd.h"
#include "platform/registry/registry.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/rt/qvrsrv.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/page_index.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/qvrsysreq.h"

// Stages the documents of a folder's hit list as a small local archive under one root folder, then
// starts a burning program on that tree. GuiRunMastering checks that mastering is enabled and
// calls GuiMasterCdRom, which builds a Run; Run::steps() empties the root, makes folders, fetches
// documents and resources, builds tables, loads index rows, copies client files and takes a volume
// number. State for a volume that stays open across several folders lives in gVolume and the
// staging session, both released once it closes. RowsUndo takes index rows back when a folder
// fails before it joins the volume.
extern "C" char** environ;

namespace fs = std::filesystem;

namespace {

// Progress items and states as client services pass them on.
enum Item { kItemEmpty = 1, kItemFolders = 2, kItemFetch = 3, kItemIndex = 4, kItemClient = 5 };
// Run::report() passes these with an item and a percentage. A skipped step still sends one report,
// with 0 percent, so the progress callback hears of it even though no work was done.
enum State { kStateDone = 0, kStateSkipped = 1, kStateRunning = 2 };

// The two batch sizes cap how many documents share one batch number in object names; fetch() picks
// one by whether the caller's session is local. With 500, document 501 starts a new batch, and so
// a new object name.
constexpr int kLocalBatch = 500;
constexpr int kRemoteBatch = 4999;
// loadRows() passes at most this many rows to one QvrReq_LoadIndexRows call; a change of
// application group ends a load earlier.
constexpr int kRowsPerLoad = 10;
constexpr int kLogPageLines = 60;
// GuiNextObjectName() lengthens a name only while it is shorter than this, and flushRows() cuts
// the load id to the same 11 characters.
constexpr size_t kNameLimit = 11;
constexpr long kTopVolume = 99999999;
constexpr uint16_t kAddRowsPermission = 0x02;
constexpr uint32_t kNoteCopyable = 0x02;
constexpr uint32_t kNoteGraphic = 0x08;
constexpr uint32_t kLocalOptions = 0x800;
constexpr uint32_t kLocalCodePage = 819;
constexpr int kSourceLineFound = 2080;
constexpr int kSourceLineMade = 2097;
constexpr const char* kSourceFile = "tav/gui/Qvrcdlib";
constexpr const char* kIniName = "QVRMSTR.INI";

// Copies a table whole or not at all: a table cut short (a full disk) would
// be taken by the next run for one already made.
bool copyWhole(const fs::path& from, const fs::path& to) {
  // The temporary file is made in the target's own folder so that the rename stays within one file
  // system and replaces the target in a single step. Its dot name and .tmp ending are what
  // clearCutShortCopies() looks for after an interrupted run.
  std::optional<ostrell::os::TempFile> temp =
      ostrell::os::createTempFile(to.parent_path(), "." + to.filename().string() + ".", ".tmp");
  if (!temp) return false;
  // Only the name is wanted from here on: copy_file opens the path itself, and needs
  // overwrite_existing because the temporary file already exists.
  temp->fd.reset();
  std::error_code ec;
  bool ok = fs::copy_file(from, temp->path, fs::copy_options::overwrite_existing, ec) && !ec;
  if (ok) {
    fs::rename(temp->path, to, ec);
    ok = !ec;
  }
  if (!ok) fs::remove(temp->path, ec);
  return ok;
}
constexpr const char* kDefaultBurner = "qvrburn.sh";
// The staging session's logon; settings of the same name may change them.
constexpr const char* kStagingUser = "creation";
constexpr const char* kStagingPassword = "h3cj2pkk4pax7eyp1luu";

// ---- Small helpers -----------------------------------------------------------

std::string profile(const std::string& ini, const char* section, const char* key, const char* def,
                    uint32_t limit = 255) {
  // The buffer has one byte more than the limit for the terminator, and the string is then cut to
  // the length the call returned. Callers that read long lists, such as the group list in ag.tbl,
  // must pass a larger limit than the default 255.
  std::string out(limit + 1, '\0');
  const uint32_t n = QvrProf_GetString(section, key, def, out.data(), static_cast<uint32_t>(out.size()), ini.c_str());
  out.resize(n);
  return out;
}

// Settings are compared by their first letter only, so "yes", "Y" and "Yes" all give 'Y'. An empty
// setting gives a zero character, which matches none of the letters tested later.
char firstUpper(const std::string& s) {
  return s.empty() ? '\0' : static_cast<char>(QvrOs_CharToUpper(s[0]));
}

std::string qvrIni(const char* section, const char* key) {
  const std::string ini = (ostrell::Registry::hiveFolder(ostrell::Hive::Machine) / "qvr.ini").string();
  return profile(ini, section, key, "");
}

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// True when a name taken from a settings or list file stays inside its folder.
bool isPlainRelative(const std::string& p) {
  // An empty name or an absolute path is refused, and so is any path with a ".." part: "bin/x"
  // passes, "/bin/x" and "bin/../../x" do not. Callers run this before they join a name to the
  // staging root or the program folder.
  if (p.empty() || p[0] == '/') return false;
  for (const auto& part : fs::path(p)) {
    if (part == "..") return false;
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped, and a call
  // interrupted by a signal is repeated. On false, part of the data may already be in the file.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Lowest byte first, whatever the machine's own byte order: 300 (0x12C) is written as 2C 01 00 00.
void putLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// ---- The library's entries ---------------------------------------------------

struct Entries {
  QvrMstMasteringEnabledFn enabled = nullptr;
  QvrMstMakeDirFn makeDir = nullptr;
  QvrMstMakeTablesFn makeTables = nullptr;
  QvrMstMakeManifestFn makeManifest = nullptr;
  QvrMstWalkDirFn walkDir = nullptr;
  // Exported by name only; a library without it still masters, telling no cause.
  QvrMstTablesFailureFn tablesFailure = nullptr;
};

Entries bind(void* library) {
  Entries e;
  const auto* lib = static_cast<const ostrell::os::Library*>(library);
  // A null library leaves every entry null. Run::steps() then stops with kMstNoEntry before
  // touching the disk, so callers need no check of their own.
  if (lib == nullptr) return e;
  e.enabled = reinterpret_cast<QvrMstMasteringEnabledFn>(lib->entryByOrdinal(QVRMST_ORD_MASTERING_ENABLED));
  e.makeDir = reinterpret_cast<QvrMstMakeDirFn>(lib->entryByOrdinal(QVRMST_ORD_MAKE_DIR));
  e.makeTables = reinterpret_cast<QvrMstMakeTablesFn>(lib->entryByOrdinal(QVRMST_ORD_MAKE_TABLES));
  e.makeManifest = reinterpret_cast<QvrMstMakeManifestFn>(lib->entryByOrdinal(QVRMST_ORD_MAKE_MANIFEST));
  e.walkDir = reinterpret_cast<QvrMstWalkDirFn>(lib->entryByOrdinal(QVRMST_ORD_WALK_DIR));
  e.tablesFailure = reinterpret_cast<QvrMstTablesFailureFn>(lib->entry("makeTablesFailure"));
  return e;
}

// ---- The staging session -----------------------------------------------------

struct StagingSession {
  QvrSession session{};
  QvrUserInfo user{};
  bool open = false;

  ~StagingSession() { close(); }
  void close() {
    // The flag makes a second close() harmless, which matters because the destructor calls it too.
    // The local archive is closed first, while the logon data and texts of its session are still
    // there.
    if (!open) return;
    if (session.info.localArchive != nullptr) QvrLocal_Close(&session);
    QvrReq_FreeLogonInfo(session.logonInfo);
    session.logonInfo = nullptr;
    std::free(session.systemParms);
    session.systemParms = nullptr;
    QvrReq_FreeLocalTexts(&session);
    open = false;
  }
};

// Held outside Run because a volume can stay open over several runs. freeVolume() and
// RowsUndo::restore() reset it, which closes the archive's files; the next run then opens a new
// one.
std::unique_ptr<StagingSession>& stagingSession() {
  static std::unique_ptr<StagingSession> s;
  return s;
}

void openStagingSession(const QvrSession* caller, const std::string& root, const std::string& ini) {
  auto& slot = stagingSession();
  // A session left from an earlier folder of the same volume is used again as it is; root and ini
  // are read only when a new one is built.
  if (slot) return;
  slot = std::make_unique<StagingSession>();
  QvrSession& s = slot->session;
  s.clientKind = QVR_CLIENT_KIND_USER;
  s.clientType = QVR_CLIENT_TYPE_SUITE;
  s.serverType = QVR_CLIENT_TYPE_SUITE;
  s.clientCcsid = kLocalCodePage;
  s.serverCcsid = kLocalCodePage;
  s.codePageServices = caller->codePageServices;
  s.info.protocol = QVR_PROTOCOL_LOCAL;
  s.info.optionFlags = kLocalOptions;
  std::memcpy(s.info.transportPath, caller->info.transportPath, sizeof s.info.transportPath);
  QvrReq_SetLocalInstance(&s, QvrReq_DefaultInstance());
  char section[300] = {};
  QvrSrv_FormatSectionName("", section, sizeof section);
  // The definition is made in memory as a section with one DIRECTORY line naming the staging root,
  // so this session's local archive is the staged tree and not an archive set up on the machine.
  const std::string definition = std::string("[") + section + "]\nDIRECTORY=" + root + "\n";
  s.info.localDefinition = strdup(definition.c_str());
  // Set before the logon, whose result is ignored, so that close() also releases what a refused
  // logon left in the session.
  slot->open = true;
  const std::string user = profile(ini, "OPTIONS", "STAGINGUSER", kStagingUser);
  const std::string password = profile(ini, "OPTIONS", "STAGINGPASSWORD", kStagingPassword);
  // The staging tree's user table decides; the rows are loaded either way.
  (void)QvrReq_Logon(&s, user.c_str(), password.c_str(), &slot->user);
}

// ---- Process-wide state -------------------------------------------------------

GuiMasteringHookTable gHooks;
GuiMasteringVolume gVolume;
std::string gFailure;
// Guards gBurners alone. The rest of the state here, such as gVolume and gFailure, is changed
// without a lock.
std::mutex gBurnLock;
std::vector<pid_t> gBurners;

// Forgets the volume's number, batch count, folder list and documents, and closes the staging
// session. The volumeOpen and newLog flags are not touched here; callers set them first.
void freeVolume() {
  gVolume.folders.clear();
  gVolume.tableFolder.clear();
  gVolume.viewFolder.clear();
  gVolume.loadFolder.clear();
  gVolume.volume = 0;
  gVolume.volumeId.clear();
  gVolume.batch = 0;
  gVolume.documents.clear();
  stagingSession().reset();
}

// ---- The run -------------------------------------------------------------------

struct Fetched {
  // Borrowed from the caller's hit list, which must stay alive until the run ends: loadRows() goes
  // back through it for index values, locator and notes.
  QvrHit* hit;
  std::string object;     // name in the staging tree, "$" kept for a large object
  // Where the document starts in its object file and how many bytes it takes there. With 1000
  // bytes already in the file and 300 added, these are 1000 and 300, and the next document starts
  // at 1300.
  uint32_t compOff = 0, compLen = 0;
  char comp = 'N';
  uint32_t len = 0;       // a large object: the length of its page index
};

// Puts a saved folder back in place of `to` whole or not at all: it is copied
// beside its place under a fixed dot name (a copy a kill cut short is found
// and removed by the next attempt) and swapped in only when the copy is whole.
fs::path freshCopyOf(const fs::path& to) { return to.parent_path() / ("." + to.filename().string() + ".restore"); }
fs::path undoneCopyOf(const fs::path& to) { return to.parent_path() / ("." + to.filename().string() + ".undone"); }

// Ends a put-back that a kill cut short. The old folder is moved aside only
// once the fresh copy is whole, so with the folder gone the copy takes its
// place; whatever else is left is thrown away, so that it never goes onto a
// volume (the burner takes the whole tree).
void settlePutBack(const fs::path& to) {
  std::error_code ec;
  // All three conditions together mean the stop came between the two renames of putBackFolder().
  // If the folder is still there, the old contents are in force or the swap was finished, and both
  // side copies can go.
  if (!fs::exists(to, ec) && fs::exists(undoneCopyOf(to), ec) && fs::exists(freshCopyOf(to), ec)) {
    fs::rename(freshCopyOf(to), to, ec);
  }
  fs::remove_all(freshCopyOf(to), ec);
  fs::remove_all(undoneCopyOf(to), ec);
}

// Throws away the new copies of tables and files that a kill left beside
// them: the dot names of copyWhole here and of the mastering library's writers.
void clearCutShortCopies(const fs::path& folder) {
  std::error_code ec;
  // Names are gathered first and deleted after the walk, so the folder does not change under the
  // iterator.
  std::vector<fs::path> doomed;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test asks for something between the dot and the ending: ".a.tmp" is taken, a file
    // named just ".tmp" is not.
    if (name.size() > 5 && name[0] == '.' && (name.ends_with(".tmp") || name.ends_with(".new")) &&
        it->is_regular_file(ec)) {
      doomed.push_back(it->path());
    }
  }
  for (const fs::path& p : doomed) fs::remove(p, ec);
}

bool putBackFolder(const fs::path& from, const fs::path& to) {
  const fs::path fresh = freshCopyOf(to);
  const fs::path old = undoneCopyOf(to);
  settlePutBack(to);
  std::error_code ec;
  // The slow copy, which can run out of space, is made while the old folder is still in place; up
  // to here a failure costs only the fresh copy. After it there are just two renames, old aside
  // and fresh in.
  fs::copy(from, fresh, fs::copy_options::recursive, ec);
  if (ec) {
    fs::remove_all(fresh, ec);
    return false;
  }
  if (fs::exists(to, ec)) {
    fs::rename(to, old, ec);
    if (ec) {
      fs::remove_all(fresh, ec);
      return false;
    }
  }
  fs::rename(fresh, to, ec);
  if (ec) {
    // The old folder goes back under its name. The fresh copy stays beside it and is cleared by
    // the next settlePutBack().
    fs::rename(old, to, ec);
    return false;
  }
  fs::remove_all(old, ec);
  return true;
}

// The files a load of index rows changes in a staging tree that outlives the
// run (a volume kept open for more folders, or MODE 'D'). The local archive
// cannot take a row back, so a folder that is stopped or fails before it is
// on the volume gets these files back as they were: mastered again, it then
// goes onto the volume once, not once per attempt.
class RowsUndo {
 public:
  RowsUndo() = default;
  // exchange() leaves the source with an empty path, so its destructor deletes nothing and the
  // saved files belong to the new object alone. go() relies on this when it hands a failed
  // put-back over to unfinishedUndo().
  RowsUndo(RowsUndo&& other) noexcept : saved_(std::exchange(other.saved_, {})), root_(std::move(other.root_)) {}
  RowsUndo& operator=(RowsUndo&&) = delete;
  ~RowsUndo() { drop(); }
  // Must run after makeTables and before the first row is loaded. It saves the index folder and
  // the three tables under a private temporary folder; a file that does not exist yet is simply
  // not saved, which restore() reads as "was not there". On false nothing is kept.
  bool take(const std::string& root) {
    drop();
    std::string pattern = (fs::temp_directory_path() / "ostrell-rows-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    saved_ = pattern;
    root_ = root;
    std::error_code ec;
    if (fs::exists(fs::path(root_) / "index", ec)) {
      fs::copy(fs::path(root_) / "index", saved_ / "index", fs::copy_options::recursive, ec);
      if (ec) return drop(), false;
    }
    for (const char* table : kTables) {
      const fs::path from = fs::path(root_) / "table" / table;
      if (!fs::exists(from, ec)) continue;
      fs::copy_file(from, saved_ / table, ec);
      if (ec) return drop(), false;
    }
    return true;
  }
  // The saved files stay until every one of them is back whole: a put-back
  // that fails (a full disk) keeps them for another attempt.
  bool restore() {
    // Nothing was saved, so there is nothing to undo. This is the usual case for a run that
    // emptied its tree and will not keep it.
    if (saved_.empty()) return true;
    // The staging session holds the segments' files open: it is opened anew
    // by the next run, over the files put back here.
    stagingSession().reset();
    std::error_code ec;
    bool whole = true;
    if (fs::exists(saved_ / "index", ec)) {
      whole = putBackFolder(saved_ / "index", fs::path(root_) / "index");
    } else {
      // No saved index means there was none before the load, so whatever the load made is removed.
      // The tables below follow the same rule.
      fs::remove_all(fs::path(root_) / "index", ec);
    }
    for (const char* table : kTables) {
      const fs::path to = fs::path(root_) / "table" / table;
      // The copy stands on the left of && so that every table is tried even after one has failed;
      // the other way round, the first failure would skip the remaining copies.
      if (fs::exists(saved_ / table, ec)) whole = copyWhole(saved_ / table, to) && whole;
      else fs::remove(to, ec);
    }
    if (whole) drop();
    return whole;
  }
  void drop() {
    if (saved_.empty()) return;
    std::error_code ec;
    fs::remove_all(saved_, ec);
    saved_.clear();
  }
  const std::string& root() const { return root_; }

 private:
  static constexpr const char* kTables[] = {"seg.tbl", "ag.tbl", "ann.tbl"};
  fs::path saved_;
  std::string root_;
};

// A put-back that failed, kept for the next run of this program.
std::unique_ptr<RowsUndo>& unfinishedUndo() {
  // Lives outside Run so that the saved files outlast the run that could not put them back.
  // steps() tries it again before it changes the tree.
  static std::unique_ptr<RowsUndo> undo;
  return undo;
}

class Run {
 public:
  // ini_ is built from program_, which works because program_ is declared earlier in the class.
  // The program folder must already end in a slash; GuiMasterCdRom() sees to that.
  Run(QvrSession* s, std::string program, const QvrFolderInfo* f, std::string description, int32_t count,
      QvrHit* first, const Entries& e, QvrMasterProgressFn progress, QvrMasterLineFn line)
      : s_(s), program_(std::move(program)), folder_(f), description_(std::move(description)), count_(count),
        first_(first), e_(e), progress_(progress), line_(line), ini_(program_ + kIniName) {}

  uint32_t go();

 private:
  uint32_t steps();
  bool report(int item, int state, int percent);
  bool local() const { return s_->info.protocol == QVR_PROTOCOL_LOCAL; }
  uint32_t formRoot();
  uint32_t empty();
  uint32_t makeFolders();
  void writeGroupEntry(const QvrAppGroupInfo& g);
  uint32_t fetch();
  uint32_t fetchLarge(Fetched& f, int fd, QvrStorageSetInfo* set, const std::string& name);
  uint32_t fetchResources();
  uint32_t loadRows();
  uint32_t flushRows(std::vector<QvrDocChain>& chain, std::vector<QvrDocLocator>& locators, QvrAppGroupInfo* group);
  uint32_t copyNotes(const Fetched& f, QvrDocLocator& staged);
  uint32_t copyClientFiles();
  uint32_t takeVolume();
  uint32_t writeLog();
  uint32_t burn();
  uint32_t sendManifest(uint32_t soFar);
  const char* agidName(const QvrAppGroupInfo* g) const { return g->agidName; }

  QvrSession* s_;
  std::string program_;
  const QvrFolderInfo* folder_;
  std::string description_;
  int32_t count_;
  QvrHit* first_;
  Entries e_;
  QvrMasterProgressFn progress_;
  QvrMasterLineFn line_;
  std::string ini_;
  std::string root_;  // ends with '/'
  // First letters of the EXCLUDE, COMPRESSION and MODE settings. Mode 'D' keeps the staging tree
  // from run to run, so empty() is skipped and the row undo is needed.
  char exclude_ = 'N', compression_ = '\0', mode_ = '\0';
  bool keep_ = false;
  // The next note file number, read from ann.tbl at the start and written back by copyNotes(), so
  // numbering goes on across runs over the same tree.
  long noteNumber_ = 0;
  std::vector<Fetched> fetched_;
  // withData_ counts the documents chosen for fetching and stored_ those that reached an object;
  // loadRows() refuses the run if they differ. rowsDone_ serves only the progress figure.
  int stored_ = 0, withData_ = 0, rowsDone_ = 0;
  std::string logPath_;
  bool burnNow_ = true;
  bool onVolume_ = false;  // the folder is in the volume's list
  // Collected apart from gVolume.documents and merged only once the folder is on the volume;
  // otherwise a folder that failed would make its next attempt skip documents that were never
  // kept.
  std::set<std::string> staged_;   // keys of the documents this run stages
  RowsUndo rowsUndo_;
};

bool Run::report(int item, int state, int percent) {
  // Progress is shown first and the cancel tested after it, so a cancel made while the callback
  // runs is seen at once. False means cancelled, and callers turn it into kMstCancelled.
  if (progress_ != nullptr) progress_(item, state, percent);
  return QvrReq_YieldAndTestCancel(s_) == 0;
}

uint32_t Run::formRoot() {
  std::string v = profile(ini_, "OPTIONS", "STAGINGDRIVE", "");
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
  // A drive letter ("e", "e:", "e:\stage") names no folder on this system:
  // only an absolute folder path does.
  if (v.empty() || v[0] != '/') return kMstNoStaging;
  root_ = withSlash(v);
  return kMstDone;
}

// Deletes what lies below `dir`, depth first; dot names are left.
bool removeBelow(const fs::path& dir, int& done, int total, const std::function<bool(int)>& tick, bool& cancelled) {
  std::error_code ec;
  // The listing is complete before anything is deleted, so removals do not disturb the iterator.
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return false;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || strcasecmp(name.c_str(), "System Volume Information") == 0) continue;
    // A symbolic link to a folder counts as a file here: the link itself is removed and what it
    // points to is not entered.
    const bool isDir = entry.is_directory(ec) && !entry.is_symlink(ec);
    if (isDir && !removeBelow(entry.path(), done, total, tick, cancelled)) return false;
    if (cancelled) return true;
    if (!isDir) {
      struct stat st {};
      // Read-only files are made writable before removal. Links are left out because chmod follows
      // them and would change the target's mode instead.
      if (::lstat(entry.path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        ::chmod(entry.path().c_str(), st.st_mode | S_IWUSR);
      }
    }
    // A folder that keeps a dot name stays.
    if (isDir) {
      // Entries with dot names were passed over one level down, so such a folder is not empty and
      // removing it would fail the whole step. It is left and the walk goes on.
      if (!fs::is_empty(entry.path(), ec)) continue;
    }
    if (!fs::remove(entry.path(), ec) || ec) return false;
    // The share of walkDir's total: the third removal of 12 reports 25. A total of zero is raised
    // to 1 to avoid dividing by it.
    if (!tick(++done * 100 / std::max(total, 1))) {
      cancelled = true;
      return true;
    }
  }
  return true;
}

uint32_t Run::empty() {
  // An open volume still needs the folders staged before this one, and mode 'D' adds to what is
  // there, so in both cases nothing is deleted.
  if (gVolume.volumeOpen || mode_ == 'D') return report(kItemEmpty, kStateSkipped, 0) ? kMstDone : kMstCancelled;
  std::error_code ec;
  const fs::path root(root_);
  // A missing root counts as emptied; makeFolders() creates the tree afterwards.
  if (!fs::exists(root, ec)) return report(kItemEmpty, kStateDone, 100) ? kMstDone : kMstCancelled;
  if (!fs::is_directory(root, ec)) return kMstEmptyFailed;
  // Emptying deletes everything below the root: only a tree of our own (or
  // nothing at all), and never the whole system or the user's home.
  const fs::path canonical = fs::weakly_canonical(root, ec);
  const char* home = std::getenv("HOME");
  if (canonical == "/" || (home != nullptr && *home != '\0' && canonical == fs::weakly_canonical(home, ec))) {
    return kMstEmptyFailed;
  }
  // The mark is written by makeFolders(). A folder that holds files but no mark was not made by
  // this routine and is refused.
  if (!fs::exists(root / kGuiStagingMark, ec) && !fs::is_empty(root, ec)) return kMstEmptyFailed;
  const int total = e_.walkDir(root_.c_str());
  int done = 0;
  bool cancelled = false;
  if (!report(kItemEmpty, kStateRunning, 0)) return kMstCancelled;
  const bool ok = removeBelow(root, done, total, [&](int pc) { return report(kItemEmpty, kStateRunning, pc); },
                              cancelled);
  if (cancelled) return kMstCancelled;
  if (!ok) return kMstEmptyFailed;
  return report(kItemEmpty, kStateDone, 100) ? kMstDone : kMstCancelled;
}

uint32_t Run::makeFolders() {
  if (!report(kItemFolders, kStateRunning, 0)) return kMstCancelled;
  std::vector<std::string> folders{root_ + "data/"};
  // Each application group gets its own DOC and RES folders, named by its agidName. The name
  // becomes part of a path, so it is checked before any folder is made.
  for (uint16_t i = 0; i < folder_->groupCount; ++i) {
    const char* name = agidName(&folder_->groups[i]);
    if (!isPlainRelative(name)) return kMstFoldersFailed;
    folders.push_back(root_ + "data/" + name + "/DOC/");
    folders.push_back(root_ + "data/" + name + "/RES/");
  }
  for (const char* f : {"index/", "note/", "table/", "load/", "view/"}) folders.push_back(root_ + f);
  // The results of makeDir are not looked at. The next loop asks the file system instead, which
  // also accepts folders that were there before.
  for (const std::string& f : folders) e_.makeDir(f.c_str());
  std::error_code ec;
  for (const std::string& f : folders) {
    if (!fs::is_directory(f, ec)) return kMstFoldersFailed;
  }
  {
    // Opened for appending, so an existing mark is kept as it is and a missing one is created.
    std::ofstream mark(root_ + kGuiStagingMark, std::ios::app);
    if (!mark) return kMstFoldersFailed;
  }
  // The system table comes last: it is what says the tables are there.
  if (!fs::exists(root_ + "table/system.tbl", ec)) {
    // If the user table cannot be copied, the system table is not tried either, so its absence
    // makes the next run repeat both copies.
    if (!copyWhole(program_ + "master/qvrddusr.bst", root_ + "table/user.tbl") ||
        !copyWhole(program_ + "master/qvrddsys.bst", root_ + "table/system.tbl")) {
      return kMstFoldersFailed;
    }
  }
  return report(kItemFolders, kStateDone, 100) ? kMstDone : kMstCancelled;
}

void Run::writeGroupEntry(const QvrAppGroupInfo& g) {
  const std::string table = root_ + "table/ag.tbl";
  const std::string id = std::to_string(g.agid);
  // The list keeps the groups in ascending order; a listed group keeps its place.
  std::vector<long> ids;
  {
    std::stringstream in(profile(table, "APPLICATION_GROUPS", "APPLICATION_GROUPS", "", 32000));
    std::string item;
    while (std::getline(in, item, ',')) {
      if (!item.empty()) ids.push_back(std::strtol(item.c_str(), nullptr, 10));
    }
  }
  // A group is inserted before the first larger number: 7 goes into "5,9" as "5,7,9". A group
  // already listed is not added again, though its keys below are written afresh.
  if (std::find(ids.begin(), ids.end(), static_cast<long>(g.agid)) == ids.end()) {
    auto at = std::find_if(ids.begin(), ids.end(), [&](long v) { return v > static_cast<long>(g.agid); });
    ids.insert(at, g.agid);
  }
  std::string list;
  for (long v : ids) list += (list.empty() ? "" : ",") + std::to_string(v);
  std::string apps;
  for (uint16_t i = 0; i < g.appCount; ++i) apps += (apps.empty() ? "" : ",") + std::to_string(g.apps[i].aid);
  auto num = [](long long v) { return std::to_string(v); };
  // Partly the group's own values and partly fixed ones. The fixed values describe the staged
  // copy, whatever the source archive holds for these keys.
  const std::pair<const char*, std::string> keys[] = {
      {"NAME", g.name},
      {"DESCRIPTION", g.description},
      {"TYPE", num(g.type)},
      {"AGID_NAME", g.agidName},
      {"DB_SEG", num(g.dbSeg)},
      {"ANN_TYPE", "78"},
      {"FLDS_NUM", num(g.fieldCount)},
      {"LOG", "0"},
      {"SID", "0"},
      {"DB_MGRT_DATE", "0"},
      {"MGRT_CACHE_DATE", "-1"},
      {"DB_EXP_DATE", "0"},
      {"REIMPORT_EXP_DATE", "0"},
      {"SM_CACHE_DOC", "9999"},
      {"RESGRP", "1"},
      {"LOAD_ID", "1"},
      {"LOAD_ID_SUFFIX", "\"AAA\""},
      {"EXPIRE_TYPE", num(static_cast<unsigned char>(g.expireType))},
      {"SEG_ROWS", num(g.segRows)},
      {"OBJ_SIZE", num(g.objSize)},
      {"SEG_ID", "1"},
      {"APPLICATIONS", apps},
  };
  QvrProf_WriteString("APPLICATION_GROUPS", "APPLICATION_GROUPS", list.c_str(), table.c_str());
  for (const auto& [key, value] : keys) QvrProf_WriteString(id.c_str(), key, value.c_str(), table.c_str());
}

// The data of one retrieval, appended to an object file.
struct Sink {
  int fd = -1;
  bool failed = false;
  uint64_t written = 0;
};

int appendData(void* cookie, void* buffer, uint32_t count) {
  auto* sink = static_cast<Sink*>(cookie);
  if (buffer != nullptr && count > 0 && !sink->failed) {
    if (writeAll(sink->fd, buffer, count)) {
      sink->written += count;
    } else {
      // The failure is only noted, and later pieces are dropped, while the callback goes on
      // returning 1. A good return code from the retrieval is therefore not enough: the caller
      // must look at failed too.
      sink->failed = true;
    }
  }
  return 1;  // the buffer stays the request layer's
}

// The request layer calls data and item callbacks with the session's cookie.
class CookieSwap {
 public:
  // The old cookie comes back at the end of the scope, also on an early return or an exception.
  // Callers keep that scope to the one retrieval, so the pointer to their local sink never stays
  // in the session.
  CookieSwap(QvrSession* s, void* cookie) : s_(s), saved_(s->callbackCookie) { s_->callbackCookie = cookie; }
  ~CookieSwap() { s_->callbackCookie = saved_; }

 private:
  QvrSession* s_;
  void* saved_;
};

QvrSession* noServerDefinition(void*, const char*, QvrServerInfo*) { return nullptr; }

// Looks up each storage set once per number and owns the results. The pointers are valid only
// while the cache lives, so fetch() and fetchResources() each keep one for their whole loop.
struct SetCache {
  std::map<uint32_t, QvrStorageSetInfo*> sets;
  QvrSession* s;
  explicit SetCache(QvrSession* session) : s(session) {}
  ~SetCache() {
    for (auto& [sid, set] : sets) QvrReq_FreeStorageSet(set);
  }
  QvrStorageSetInfo* of(const QvrAppGroupInfo* g) {
    if (g->sid == 0) return nullptr;
    auto it = sets.find(g->sid);
    if (it != sets.end()) return it->second;
    QvrStorageSetInfo* set = nullptr;
    if (QvrReq_GetStorageSet(s, g->sid, &noServerDefinition, &set) != QVR_RC_OK) set = nullptr;
    // A failed lookup is stored as null as well, so documents of the same set do not repeat the
    // request.
    sets[g->sid] = set;
    return set;
  }
};

bool hasData(const QvrHit* h) {
  // An empty object name, or one starting with '-', means a row without a stored document.
  // loadRows() writes '-' itself for such rows.
  return h->doc != nullptr && h->doc->locator != nullptr && h->doc->locator->objName[0] != '\0' &&
         h->doc->locator->objName[0] != '-';
}

// Where the archive keeps a hit's document: the same document found through
// another folder of the volume has the same key.
std::string documentKey(const QvrHit* h) {
  // The offset within the block and the block's own offset both belong to the key, since several
  // documents can share one object and even one compressed block. strnlen covers a name that fills
  // its field without a terminator.
  const QvrDocLocator& l = *h->doc->locator;
  return std::to_string(h->group != nullptr ? h->group->agid : 0) + "|" +
         std::string(l.objName, strnlen(l.objName, sizeof l.objName)) + "|" + std::to_string(l.off) + "|" +
         std::to_string(l.len) + "|" + std::to_string(l.compOff) + "|" + std::to_string(l.compLen);
}

char keptCompression(char compression, char stored) {
  // Setting 'N' asks for plain data, except that type 'D' keeps its type. With any other setting
  // the stored type stays: setting 'N' and stored 'L' gives 'N', an empty setting and 'L' gives
  // 'L'.
  return compression == 'N' && stored != 'D' ? 'N' : stored;
}

uint32_t Run::fetch() {
  if (!report(kItemFetch, kStateRunning, 0)) return kMstCancelled;
  const int batchSize = local() ? kLocalBatch : kRemoteBatch;
  SetCache sets(s_);
  // Starts full so that the first document with data opens batch 1. The name then comes from
  // GuiNextObjectName("1FAA"), which is "1FAB".
  int inBatch = batchSize;
  std::string name;
  const QvrAppGroupInfo* group = nullptr;
  int done = 0;
  for (QvrHit* h = first_; h != nullptr; h = h->next) {
    // Counts every hit, also the skipped ones, so the percentage shows the position in the hit
    // list and not the number of documents stored.
    ++done;
    if (!hasData(h)) continue;
    // A folder of the open volume that shares the group brought it already:
    // its row is found through every folder of the group.
    if (gVolume.documents.count(documentKey(h)) != 0) continue;
    staged_.insert(documentKey(h));
    ++withData_;
    if (inBatch >= batchSize) {
      // The batch number lives in gVolume, so a second folder on an open volume goes on counting
      // and gets object names of its own.
      name = GuiNextObjectName(std::to_string(++gVolume.batch) + "FAA");
      inBatch = 0;
      group = h->group;
    } else if (h->group != group && (h->group == nullptr || group == nullptr || h->group->agid != group->agid)) {
      // A new group gets the next name, "1FAB" then "1FAC", but the batch counter runs on: a batch
      // can span several groups.
      name = GuiNextObjectName(name);
      group = h->group;
    }
    ++inBatch;
    if (h->group == nullptr || !isPlainRelative(h->group->agidName)) return kMstRetrieveFailed;
    const QvrDocLocator& l = *h->doc->locator;
    const bool large = QvrReq_IsLargeObject(&l) != 0;
    const std::string path = root_ + "data/" + h->group->agidName + "/DOC/" + name;
    ostrell::os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd) return kMstRetrieveFailed;
    struct stat st {};
    // The size before writing is this document's offset. It has to be read here because the file
    // is opened for appending and may already hold earlier documents.
    if (::fstat(fd.get(), &st) != 0) return kMstRetrieveFailed;
    if (large) {
      // The "$" goes only into the name recorded for the index row; the file on disk keeps the
      // plain name. fetchLarge() fills in the lengths left at zero here.
      Fetched f{h, name + "$", static_cast<uint32_t>(st.st_size), 0, 'N'};
      if (uint32_t rc = fetchLarge(f, fd.get(), sets.of(h->group), name)) return rc;
      fetched_.push_back(std::move(f));
      ++stored_;
      if (!report(kItemFetch, kStateRunning, static_cast<int>(done * 100LL / std::max(count_, 1)))) {
        return kMstCancelled;
      }
      continue;
    }
    Sink sink{fd.get(), false, 0};
    const char comp = keptCompression(compression_, l.compType);
    const char notes = exclude_ == 'Y' ? 'N' : 'Y';
    QvrReqRc rc;
    {
      CookieSwap swap(s_, &sink);
      const QvrRetrieveDocCall call{s_,    h->group, h->app, sets.of(h->group), h->doc, nullptr,
                                    h->app != nullptr ? h->app->docType : 'N', comp, notes, &appendData, nullptr, 0};
      rc = QvrReq_RetrieveDocFromNode(&call);
    }
    if (rc != QVR_RC_OK || sink.failed) {
      // What came before the refusal (a damaged object is found out only as
      // it is read) leaves the object as it was.
      if (::ftruncate(fd.get(), st.st_size) != 0) return kMstRetrieveFailed;
      return rc == QVR_RC_CANCELLED ? kMstCancelled : kMstRetrieveFailed;
    }
    Fetched f{h, name + (large ? "$" : ""), static_cast<uint32_t>(st.st_size), static_cast<uint32_t>(sink.written),
              comp};
    fetched_.push_back(std::move(f));
    ++stored_;
    if (!report(kItemFetch, kStateRunning, static_cast<int>(done * 100LL / std::max(count_, 1)))) {
      return kMstCancelled;
    }
  }
  // Resources come after all documents, when the full set of resource numbers in use is known.
  return fetchResources();
}

int appendToString(void* cookie, void* buffer, uint32_t count) {
  if (buffer != nullptr && count > 0) static_cast<std::string*>(cookie)->append(static_cast<const char*>(buffer), count);
  return 1;
}

int pageIndexToString(void* cookie, const void* bytes, uint32_t n) {
  static_cast<std::string*>(cookie)->append(static_cast<const char*>(bytes), n);
  return 0;
}

// A document stored in parts goes into one object: its page index, rewritten
// to name the parts where they now lie, then every part in turn, all plain.
// The parts keep the object's own name, so their suffix is what the name
// holds after the third letter past its first letter.
uint32_t Run::fetchLarge(Fetched& f, int fd, QvrStorageSetInfo* set, const std::string& name) {
  QvrHit* h = f.hit;
  const QvrDocLocator& l = *h->doc->locator;
  size_t letter = 0;
  while (letter < name.size() && letter < 8 && !std::isalpha(static_cast<unsigned char>(name[letter]))) ++letter;
  // The suffix must fit the part table, so a name with more than five characters from its first
  // letter on is refused, as is one without a letter. "1FAB" gives an empty suffix and "1FAAA"
  // gives "A".
  if (letter + 5 < name.size() || letter == name.size()) return kMstRetrieveFailed;
  const std::string suffix = name.size() > letter + 3 ? name.substr(letter + 3) : "";
  const char view = h->app != nullptr ? h->app->docType : 'N';
  auto retrieve = [&](QvrPageIndex* index, uint32_t part, std::string& out) {
    CookieSwap swap(s_, &out);
    const QvrRetrieveDocCall call{s_, h->group, h->app, set, h->doc, nullptr, view, 'N', 'N', &appendToString,
                                  index, part};
    return QvrReq_RetrieveDocFromNode(&call);
  };
  std::string first;
  QvrReqRc rc = retrieve(nullptr, 0, first);
  if (rc == QVR_RC_CANCELLED) return kMstCancelled;
  // The first answer holds the page index, l.len bytes long, followed directly by the first part's
  // data. Anything shorter than the index cannot be parsed.
  if (rc != QVR_RC_OK || first.size() < l.len) return kMstRetrieveFailed;
  QvrPageIndex* parsed = nullptr;
  if (QvrReq_ParsePageIndex(s_->codePageServices, first.data(), l.len, 1, &parsed) != QVR_RC_OK || parsed == nullptr) {
    return kMstRetrieveFailed;
  }
  std::unique_ptr<QvrPageIndex, void (*)(QvrPageIndex*)> index(parsed, [](QvrPageIndex* p) { QvrReq_FreePageIndex(p, 1); });
  if (index->parse != nullptr) return kMstRetrieveFailed;
  std::vector<std::string> parts;
  // Starts at 1 because part 0 arrived with the index. All parts are held in memory until the
  // offsets are known, so nothing of this document reaches the file before every part has been
  // read.
  for (uint32_t k = 1; k < index->partCount; ++k) {
    std::string data;
    rc = retrieve(index.get(), k, data);
    if (rc == QVR_RC_CANCELLED) return kMstCancelled;
    if (rc != QVR_RC_OK) return kMstRetrieveFailed;
    parts.push_back(std::move(data));
    if (QvrReq_YieldAndTestCancel(s_) != 0) return kMstCancelled;
  }
  // The rewritten index names every part where it lies in the object; its
  // length does not depend on the offsets, so it is measured first.
  std::vector<QvrPagePart> table(parts.size());
  std::vector<QvrPagePart*> blocks;
  for (size_t i = 0; i < table.size(); i += QVR_PX_PART_BLOCK) blocks.push_back(&table[i]);
  for (QvrPagePart& p : table) std::snprintf(p.suffix, sizeof p.suffix, "%s", suffix.c_str());
  // A shallow copy: apart from the fields replaced here, its pointers still lead into the parsed
  // index, which must outlive both builds.
  QvrPageIndex rewritten = *index;
  rewritten.flags = (rewritten.flags | QVR_PX_OFFSET_EVERY_PART) & ~static_cast<uint32_t>(QVR_PX_OFFSET_FIRST_ONLY);
  rewritten.partsPerBlock = static_cast<uint16_t>(std::min<size_t>(std::max<size_t>(parts.size(), 1), QVR_PX_PART_BLOCK));
  rewritten.partBlocks = blocks.data();
  rewritten.parse = nullptr;
  std::string prefix;
  if (QvrReq_BuildPageIndex(s_->codePageServices, &rewritten, &prefix, &pageIndexToString) != QVR_RC_OK) {
    return kMstRetrieveFailed;
  }
  const size_t firstData = first.size() - l.len;
  // The later parts follow the index and the first part's data. With compOff 1000, an index of 200
  // bytes and 500 bytes of first data, a part of 300 bytes goes to 1700 and the next one to 2000.
  uint64_t at = static_cast<uint64_t>(f.compOff) + prefix.size() + firstData;
  for (size_t i = 0; i < parts.size(); ++i) {
    table[i].offset = static_cast<uint32_t>(at);
    table[i].length = static_cast<uint32_t>(parts[i].size());
    at += parts[i].size();
  }
  // Offsets are kept in 32 bits. The running total has 64, so going past the limit shows here,
  // before anything has been written to the object.
  if (at > UINT32_MAX) return kMstRetrieveFailed;
  const size_t measured = prefix.size();
  prefix.clear();
  // The second build carries the real offsets. If its length differed from the first, every offset
  // just worked out would be wrong, so the document is refused.
  if (QvrReq_BuildPageIndex(s_->codePageServices, &rewritten, &prefix, &pageIndexToString) != QVR_RC_OK ||
      prefix.size() != measured) {
    return kMstRetrieveFailed;
  }
  if (!writeAll(fd, prefix.data(), prefix.size()) || !writeAll(fd, first.data() + l.len, firstData)) {
    return kMstRetrieveFailed;
  }
  for (const std::string& p : parts) {
    if (!writeAll(fd, p.data(), p.size())) return kMstRetrieveFailed;
  }
  // The block is the index plus the first part, while len is the index alone: 700 and 200 in a
  // case with a 200-byte index and 500 bytes of first data. Later parts are reached through the
  // index.
  f.compLen = static_cast<uint32_t>(prefix.size() + firstData);
  f.len = static_cast<uint32_t>(prefix.size());
  f.comp = 'N';
  return kMstDone;
}

uint32_t Run::fetchResources() {
  // A set, because many documents can use the same resource: each pair of group and resource is
  // fetched once. Resource number 0 means the document has none.
  std::set<std::pair<uint32_t, int32_t>> pairs;
  std::map<uint32_t, QvrAppGroupInfo*> groups;
  for (const Fetched& f : fetched_) {
    const int32_t rid = f.hit->doc->locator->rid;
    if (rid == 0) continue;
    pairs.insert({f.hit->group->agid, rid});
    groups[f.hit->group->agid] = f.hit->group;
  }
  SetCache sets(s_);
  const std::string resTable = root_ + "table/res.tbl";
  for (const auto& [agid, rid] : pairs) {
    if (QvrReq_YieldAndTestCancel(s_) != 0) return kMstCancelled;
    QvrAppGroupInfo* g = groups[agid];
    QvrStorageSetInfo* set = sets.of(g);
    QvrResourceInfo* info = nullptr;
    QvrReqRc rc = QvrReq_GetResourceInfo(s_, static_cast<int32_t>(agid), rid, &info);
    std::unique_ptr<QvrResourceInfo, void (*)(QvrResourceInfo*)> owned(info, &QvrReq_FreeResourceInfo);
    if (rc != QVR_RC_OK || info == nullptr) return kMstRetrieveFailed;
    const char comp = keptCompression(compression_, static_cast<char>(info->compression));
    const std::string path = root_ + "data/" + g->agidName + "/RES/" + std::to_string(rid);
    std::error_code ec;
    // An earlier folder of the open volume, or an earlier run in mode 'D', may have brought the
    // file already. It is not fetched again, but its table entries below are still written.
    if (!fs::exists(path, ec)) {
      ostrell::os::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (!fd) return kMstRetrieveFailed;
      Sink sink{fd.get(), false, 0};
      {
        CookieSwap swap(s_, &sink);
        rc = QvrReq_RetrieveResourceFromNode(s_, g, set, comp, info, &appendData);
      }
      if (rc == QVR_RC_CANCELLED) return kMstCancelled;
      if (rc != QVR_RC_OK || sink.failed) {
        fs::remove(path, ec);
        return kMstRetrieveFailed;
      }
    }
    // The resource's entry in the staged archive's resource table.
    const std::string list = std::to_string(agid);
    // Two kinds of section are kept: "5012" lists the resource numbers of group 5012, and "5012|3"
    // describes its resource 3.
    const std::string section = list + "|" + std::to_string(rid);
    std::string rids = profile(resTable, list.c_str(), "RID", "", 32000);
    const std::string ridText = std::to_string(rid);
    bool listed = false;
    {
      std::stringstream in(rids);
      std::string item;
      while (std::getline(in, item, ',')) listed = listed || item == ridText;
    }
    if (!listed) rids += (rids.empty() ? "" : ",") + ridText;
    QvrProf_WriteString(list.c_str(), "RID", rids.c_str(), resTable.c_str());
    QvrProf_WriteString(section.c_str(), "RID", ridText.c_str(), resTable.c_str());
    QvrProf_WriteString(section.c_str(), "PRI_NID", std::to_string(info->priNid).c_str(), resTable.c_str());
    QvrProf_WriteString(section.c_str(), "SEC_NID", std::to_string(info->secNid).c_str(), resTable.c_str());
    // The type goes into the table as the character's number: 'N' is written as 78.
    QvrProf_WriteString(section.c_str(), "COMP_TYPE", std::to_string(static_cast<unsigned char>(comp)).c_str(),
                        resTable.c_str());
  }
  return kMstDone;
}

// Collects the notes of one document into a note file record by record.
struct NoteCollector {
  std::string records;
  int written = 0;
};

int collectNote(void* cookie, void* record) {
  auto* c = static_cast<NoteCollector*>(cookie);
  const auto* n = static_cast<const QvrServerNote*>(record);
  // Only notes marked copyable and not graphic are taken. Others are passed over without a word,
  // so written can be smaller than the number of notes the archive sent.
  if (n != nullptr && (n->flags & kNoteCopyable) != 0 && (n->flags & kNoteGraphic) == 0) {
    const std::string text = n->text != nullptr ? n->text : "";
    const uint32_t withNul = static_cast<uint32_t>(text.size()) + 1;
    std::string& out = c->records;
    putLE32(out, 92 + static_cast<uint32_t>(text.size()));
    putLE32(out, n->owner);
    // The user id always takes its full field width, filled with zero bytes, so the fields after
    // it lie at fixed places in the record.
    out.append(n->userId, strnlen(n->userId, sizeof n->userId));
    out.append(sizeof n->userId - strnlen(n->userId, sizeof n->userId), '\0');
    putLE32(out, n->flags);
    const auto dt = static_cast<uint64_t>(n->dateTime);
    putLE32(out, static_cast<uint32_t>(dt & 0xFFFFFFFFu));
    putLE32(out, static_cast<uint32_t>(dt >> 32));
    putLE32(out, n->position1);
    putLE32(out, n->position2);
    putLE32(out, n->position3);
    out.append(reinterpret_cast<const char*>(n->attributes), sizeof n->attributes);
    // The length given here counts the closing zero byte, so a text of 5 characters has 6. Two FF
    // bytes then end the record.
    putLE32(out, withNul);
    out += text;
    out += '\0';
    out += '\xFF';
    out += '\xFF';
    ++c->written;
  }
  return 1;  // the request layer frees the note
}

uint32_t Run::copyNotes(const Fetched& f, QvrDocLocator& staged) {
  NoteCollector c;
  QvrDocLocator source = *f.hit->doc->locator;
  QvrReqRc rc;
  {
    CookieSwap swap(s_, &c);
    rc = QvrReq_RetrieveNotes(s_, static_cast<int32_t>(f.hit->group->agid), &source, &collectNote);
  }
  if (rc == QVR_RC_CANCELLED) return kMstCancelled;
  // A document without notes answers "not found", which is no failure; it leads to the empty case
  // below.
  if (rc != QVR_RC_OK && rc != QVR_RC_NOT_FOUND) return kMstNotesFailed;
  if (c.written == 0) {
    staged.annot = 'U';
    return kMstDone;
  }
  // The next free note file, counting up from the table's number.
  std::string name;
  ostrell::os::UniqueFd fd;
  // O_EXCL makes creating the file the test for a free number: 7 tries "ujo00007.not", and a name
  // already taken moves on to 8. Any other error ends the search at once.
  for (int tries = 0; tries < 100000 && !fd; ++tries) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "ujo%05ld.not", noteNumber_++);
    name = buf;
    fd = ostrell::os::UniqueFd(::open((root_ + "note/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd && errno != EEXIST) return kMstNotesFailed;
  }
  if (!fd || !writeAll(fd.get(), c.records.data(), c.records.size())) return kMstNotesFailed;
  const std::string ann = root_ + "table/ann.tbl";
  char key[256] = {};
  // The key is formed from the staged locator, not the source one, so that the note is found under
  // the document's new place. loadRows() must have set object name, offsets and lengths before it
  // calls this.
  if (QvrLocal_FormatNoteKey(key, sizeof key, static_cast<int32_t>(f.hit->group->agid), &staged, nullptr) != 0) {
    return kMstNotesFailed;
  }
  // The counter has already moved past the number just used, so the table holds the next one to
  // try.
  if (QvrProf_WriteString("NOTES", "NOTE", std::to_string(noteNumber_).c_str(), ann.c_str()) != 0 ||
      QvrProf_WriteString(key, "NOTE", std::to_string(c.written).c_str(), ann.c_str()) != 0 ||
      QvrProf_WriteString(key, "FILE", name.c_str(), ann.c_str()) != 0) {
    return kMstNotesFailed;
  }
  staged.annot = 'Y';
  return kMstDone;
}

// The segment-date value of a row, for the load's date range.
int64_t segmentDate(const QvrAppGroupInfo& g, const QvrValue* values) {
  if (values == nullptr) return 0;
  for (uint16_t f = 0; f < g.fieldCount; ++f) {
    // The first field with this mask bit decides. Zero is returned when the row has no values or
    // no field carries the bit.
    if ((g.fields[f].mask & 0x04) == 0) continue;
    switch (g.fields[f].type) {
      case 'B': return values[f].b;
      case 'I': return values[f].i;
      default: return values[f].n;
    }
  }
  return 0;
}

uint32_t Run::flushRows(std::vector<QvrDocChain>& chain, std::vector<QvrDocLocator>& locators,
                        QvrAppGroupInfo* group) {
  if (chain.empty()) return kMstDone;
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (size_t i = 0; i < chain.size(); ++i) {
    // Links are set only now, when both vectors have stopped growing, so the pointers into them
    // hold during the load.
    chain[i].doc.locator = &locators[i];
    chain[i].next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
    const int64_t d = segmentDate(*group, chain[i].doc.values);
    low = std::min(low, d);
    high = std::max(high, d);
  }
  // The staged tree is ours to fill, whatever the user may do on the archive.
  QvrAppGroupInfo g = *group;
  // Changed on a copy of the group, so the caller's own permissions stay as they were.
  g.perm.docPerms = static_cast<uint16_t>(g.perm.docPerms | kAddRowsPermission);
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  load.number = g.agid;
  load.short1 = static_cast<int16_t>(locators[0].priNid);
  load.short2 = static_cast<int16_t>(locators[0].secNid);
  std::snprintf(load.loadId, sizeof load.loadId, "%.11s", locators[0].objName);
  // The lowest and highest segment dates among these rows, passed to the load as its date range.
  load.long1 = low;
  load.long2 = high;
  load.long3 = high;
  uint32_t rows = 0;
  const QvrReqRc rc = QvrReq_LoadIndexRows(&stagingSession()->session, &g, chain.data(), nullptr, &segment, &load,
                                           &rows);
  const size_t n = chain.size();
  // Emptied whether or not the load worked, so that the caller's next row starts a new chain.
  chain.clear();
  locators.clear();
  if (rc != QVR_RC_OK) return kMstLoadFailed;
  rowsDone_ += static_cast<int>(n);
  return report(kItemIndex, kStateRunning, static_cast<int>(rowsDone_ * 100LL / std::max(count_, 1)))
             ? kMstDone
             : kMstCancelled;
}

uint32_t Run::loadRows() {
  if (!report(kItemIndex, kStateRunning, 0)) return kMstCancelled;
  std::vector<QvrDocChain> chain;
  std::vector<QvrDocLocator> locators;
  chain.reserve(kRowsPerLoad);
  locators.reserve(kRowsPerLoad);
  QvrAppGroupInfo* group = nullptr;
  auto add = [&](QvrHit* h, const QvrDocLocator& l) -> uint32_t {
    // Rows are loaded when the group changes or ten are waiting, before the new row is added: 23
    // rows of one group go as 10, 10 and 3. The last lot is flushed after both loops.
    if (group != nullptr && (h->group->agid != group->agid || chain.size() >= kRowsPerLoad)) {
      if (uint32_t rc = flushRows(chain, locators, group)) return rc;
    }
    group = h->group;
    QvrDocChain c{};
    c.doc = *h->doc;
    chain.push_back(c);
    locators.push_back(l);
    return kMstDone;
  };
  for (const Fetched& f : fetched_) {
    QvrDocLocator l = *f.hit->doc->locator;
    l.objText = nullptr;
    std::memset(l.objName, 0, sizeof l.objName);
    std::snprintf(l.objName, sizeof l.objName, "%s", f.object.c_str());
    // Every document was fetched as a block of its own.
    l.off = 0;
    l.compOff = f.compOff;
    l.compLen = f.compLen;
    l.compType = f.comp;
    // For plain data the length is the bytes in the block, or just the page index of a large
    // object. Data left compressed keeps the source's length, since compLen is only its packed
    // size.
    if (f.comp == 'N') l.len = f.len != 0 ? f.len : f.compLen;
    l.annot = 'U';
    // Notes are copied before the row is added because copyNotes() sets the row's annotation flag
    // to 'Y' when it has stored any.
    if (exclude_ == 'N' && f.hit->doc->locator->annot == 'Y') {
      if (uint32_t rc = copyNotes(f, l)) return rc;
    }
    if (uint32_t rc = add(f.hit, l)) return rc;
  }
  for (QvrHit* h = first_; h != nullptr; h = h->next) {
    // Hits without a document still get a row, so they can be found on the volume. Documents an
    // earlier folder brought have data, so they fall out here too and get no second row.
    if (hasData(h) || h->group == nullptr || h->doc == nullptr) continue;
    QvrDocLocator l{};
    if (h->doc->locator != nullptr) l = *h->doc->locator;
    l.objText = nullptr;
    std::memset(l.objName, 0, sizeof l.objName);
    l.objName[0] = '-';
    l.annot = 'N';
    if (uint32_t rc = add(h, l)) return rc;
  }
  if (group != nullptr) {
    if (uint32_t rc = flushRows(chain, locators, group)) return rc;
  }
  // A last check on the counts: rows must not go onto a volume where a chosen document is missing
  // from the objects.
  if (stored_ != withData_) return kMstRetrieveFailed;
  return kMstDone;
}

uint32_t Run::copyClientFiles() {
  // The client files went into the tree with the volume's first folder.
  if (gVolume.volumeOpen) return report(kItemClient, kStateSkipped, 0) ? kMstDone : kMstCancelled;
  if (!report(kItemClient, kStateRunning, 0)) return kMstCancelled;
  std::ifstream list(program_ + "master/CLIENT.W32");
  if (!list) return kMstNoClientList;
  std::vector<std::string> lines;
  int files = 0;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Counted in advance for the percentage. Only lines with a leading backslash count, yet others
    // are copied too, so the figure is capped at 100 below.
    if (!line.empty() && line[0] == '\\') ++files;
    lines.push_back(line);
  }
  if (list.bad()) return kMstNoClientList;
  int done = 0;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    // A line is "source,target folder": "\bin\a.exe,\tools" copies bin/a.exe from the program
    // folder to tools/a.exe under the root. Without a target the file goes straight into the root.
    const size_t comma = line.find(',');
    std::string source = line.substr(0, comma);
    std::string target = comma == std::string::npos ? "" : line.substr(comma + 1);
    std::replace(source.begin(), source.end(), '\\', '/');
    std::replace(target.begin(), target.end(), '\\', '/');
    while (!source.empty() && source[0] == '/') source.erase(0, 1);
    while (!target.empty() && target[0] == '/') target.erase(0, 1);
    std::string lower = source;
    for (char& ch : lower) ch = static_cast<char>(QvrOs_CharToLower(ch));
    // A missing locale file is passed over, since not every language need be installed. Paths that
    // also contain "uconvtab" are required like the rest, and a missing one ends the run.
    const bool optional = lower.find("locale") != std::string::npos && lower.find("uconvtab") == std::string::npos;
    const fs::path from = fs::path(program_) / source;
    std::error_code ec;
    if (!isPlainRelative(source) || !fs::is_regular_file(from, ec)) {
      if (optional) continue;
      return kMstClientFileMissing;
    }
    const std::string name = from.filename().string();
    std::string folder = root_;
    if (target.size() > 1) {
      if (!isPlainRelative(target)) return kMstClientCreateFailed;
      folder = withSlash(root_ + target);
      e_.makeDir(folder.c_str());
    }
    std::ifstream in(from, std::ios::binary);
    if (!in) return kMstClientFileMissing;
    ostrell::os::UniqueFd out(::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) return kMstClientCreateFailed;
    char piece[255];
    while (in) {
      in.read(piece, sizeof piece);
      const std::streamsize n = in.gcount();
      if (n > 0 && !writeAll(out.get(), piece, static_cast<size_t>(n))) return kMstClientWriteFailed;
    }
    ++done;
    if (!report(kItemClient, kStateRunning, files > 0 ? std::min(100, done * 100 / files) : 100)) {
      return kMstCancelled;
    }
  }
  return report(kItemClient, kStateDone, 100) ? kMstDone : kMstCancelled;
}

uint32_t Run::takeVolume() {
  // Later folders of an open volume keep the number the first one took; freeVolume() sets it back
  // to 0.
  if (gVolume.volume != 0) return kMstDone;
  long volume = 0;
  if (local()) {
    const std::string text = profile(ini_, "TITLE", "VOLUMEID", "99999999");
    char* end = nullptr;
    volume = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || volume < 0 || volume > kTopVolume) return kMstNoVolume;
    // Local numbers count down and wrap: 0 is read as 99999999, and after 1 the next one stored is
    // 99999999 again. The next number is saved before this one is used, so a run that fails later
    // does not give its number out again.
    if (volume == 0) volume = kTopVolume;
    const long next = volume == 1 ? kTopVolume : volume - 1;
    if (QvrProf_WriteString("TITLE", "VOLUMEID", std::to_string(next).c_str(), ini_.c_str()) != 0) {
      return kMstNoVolume;
    }
    // The file also holds the CD-ROM user's password.
    ::chmod(ini_.c_str(), 0600);
  } else {
    int32_t id = 0;
    if (QvrReq_NextCdId(s_, &id) != QVR_RC_OK || id <= 0) return kMstNoVolume;
    volume = id;
  }
  gVolume.volume = volume;
  char buf[32];
  // Padded to eight digits: volume 42 becomes "UJO00000042".
  std::snprintf(buf, sizeof buf, "UJO%08ld", volume);
  gVolume.volumeId = buf;
  return kMstDone;
}

uint32_t Run::writeLog() {
  std::string folder = qvrIni("PATHS", "QVR");
  if (folder.empty()) folder = tempFolder();
  logPath_ = withSlash(folder) + "manifest.log";
  // The name is the same for every user of a shared temporary folder: a
  // link or a file someone else put there first is never written through.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_APPEND;
  ostrell::os::UniqueFd fd(::open(logPath_.c_str(), flags, 0600));
  if (!fd) return kMstManifestFailed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
    return kMstManifestFailed;
  // Emptied here and not by O_TRUNC, so that a file refused by the checks above is left untouched.
  // Later folders of the same volume are appended.
  if (gVolume.newLog && ::ftruncate(fd.get(), 0) != 0) return kMstManifestFailed;
  gVolume.newLog = false;
  const std::string header = std::string("\fFOLDER    ") + folder_->name + " - " + description_ + "\n\n";
  std::vector<std::string> head;
  std::string text = header;
  int lines = 0;
  for (;;) {
    char* line = nullptr;
    if (line_ == nullptr || line_(&line) == 0) break;
    const std::string l = line != nullptr ? line : "";
    // The first two lines from the callback are taken as column headings and repeated on each
    // page, together with the form feed and folder name.
    if (head.size() < 2) {
      head.push_back(l);
      text += l + "\n";
      continue;
    }
    if (lines > 0 && lines % kLogPageLines == 0) text += header + head[0] + "\n" + head[1] + "\n";
    text += l + "\n";
    ++lines;
  }
  if (!writeAll(fd.get(), text.data(), text.size())) return kMstManifestFailed;
  return kMstDone;
}

void reapBurners(bool wait) {
  std::lock_guard guard(gBurnLock);
  for (auto it = gBurners.begin(); it != gBurners.end();) {
    int status = 0;
    // Zero means the program is still running. An ended one is dropped, and so is one waitpid
    // knows nothing about, so the list cannot fill with stale ids.
    if (::waitpid(*it, &status, wait ? 0 : WNOHANG) != 0) {
      it = gBurners.erase(it);
    } else {
      ++it;
    }
  }
}

uint32_t Run::burn() {
  const std::string software = profile(ini_, "OPTIONS", "SOFTWARE", "");
  // Without a burning program of its own the volume goes to the one installed
  // with the client, which takes the volume id as "volume=<id>".
  const std::string exec = profile(ini_, software.c_str(), "EXEC", kDefaultBurner);
  const bool ownBurner = exec == kDefaultBurner;
  const std::string driveParm = profile(ini_, software.c_str(), "DRIVEPARM", "", 100);
  const std::string volumeParm = profile(ini_, software.c_str(), "VOLUMEPARM", ownBurner ? "volume=" : "", 100);
  const std::string copiesParm = profile(ini_, software.c_str(), "COPIES", "", 100);
  const std::string titleParm = profile(ini_, software.c_str(), "TITLEPARM", "");
  // Without a program or a volume parameter there is nothing to start, and the step counts as
  // done: the tree stays staged for burning by other means.
  if (exec.empty() || volumeParm.empty()) return kMstDone;
  std::optional<fs::path> program;
  // A bare name is looked for in the program folder first; if it is not executable there, or
  // contains a slash, findProgram() decides.
  if (exec.find('/') == std::string::npos && ::access((program_ + exec).c_str(), X_OK) == 0) {
    program = fs::path(program_ + exec);
  } else {
    program = ostrell::os::findProgram(exec);
  }
  if (!program) return kMstBurnFailed;
  // The order is fixed: program, drive prefix joined to the staging root, optional copies switch,
  // number of copies, volume id, optional title file. With the default burner, volume 42 and one
  // copy that gives the root, "1" and "volume=UJO00000042".
  std::vector<std::string> args{program->string(), driveParm + root_};
  if (!copiesParm.empty()) args.push_back(copiesParm);
  args.push_back(std::to_string(gVolume.copies));
  args.push_back(volumeParm + gVolume.volumeId);
  if (!titleParm.empty()) args.push_back(program_ + titleParm);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Collects programs that have ended since the last burn, without waiting, so they do not linger
  // as zombies.
  reapBurners(false);
  pid_t pid = -1;
  // The program is started but not waited for, so success here says only that it began.
  // GuiWaitBurningPrograms() collects the exit status.
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return kMstBurnFailed;
  {
    std::lock_guard guard(gBurnLock);
    gBurners.push_back(pid);
  }
  if (gHooks.minimizeMainWindow) gHooks.minimizeMainWindow();
  return kMstDone;
}

// Hands the manifest file to the system log line by line.
struct ManifestLines {
  std::istringstream in;
  std::string line;
};

// The manifest sent is one this user's mastering library made: in a folder
// others share, a file someone else put there under the volume's name is
// never sent as this user's.
bool readOwnManifest(const std::string& path, ManifestLines& lines) {
  ostrell::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  lines.in.str(std::move(text));
  lines.in.clear();
  return true;
}

int produceLine(void* cookie, void** buffer, uint32_t* count) {
  auto* m = static_cast<ManifestLines*>(cookie);
  // The end is told by a null buffer with count 0, not by the return value, which is 0 both times.
  if (!std::getline(m->in, m->line)) {
    *buffer = nullptr;
    *count = 0;
    return 0;
  }
  if (!m->line.empty() && m->line.back() == '\r') m->line.pop_back();
  // getline took the line end off, and a carriage return is dropped as well, so every line goes
  // out with a single newline. The buffer is the cookie's own string and holds until the next
  // call.
  m->line += '\n';
  *buffer = m->line.data();
  *count = static_cast<uint32_t>(m->line.size());
  return 0;
}

uint32_t Run::sendManifest(uint32_t soFar) {
  std::string folder = qvrIni("PATHS", "MANIFEST");
  if (folder.empty()) {
    folder = qvrIni("PATHS", "QVR");
    if (folder.empty()) folder = tempFolder();
    folder = withSlash(folder) + "manifest";
  }
  std::error_code ec;
  fs::remove(logPath_, ec);
  char name[32];
  std::snprintf(name, sizeof name, "/%08ld.man", gVolume.volume);
  const std::string path = folder + name;
  ManifestLines lines;
  int sourceLine = kSourceLineFound;
  if (!readOwnManifest(path, lines)) {
    e_.makeDir(path.c_str());
    sourceLine = kSourceLineMade;
    if (!readOwnManifest(path, lines)) return kMstManifestFailed;
  }
  // A failed burn is logged as well, under its own message, and the burn's result is returned so
  // that logging does not hide it.
  const int message = soFar != kMstDone ? QVR_MSG_CDROM_MANIFEST_FAILED : QVR_MSG_CDROM_MANIFEST;
  {
    CookieSwap swap(s_, &lines);
    (void)QvrReq_LogMessageWithData(s_, message, nullptr, 'N', &produceLine, 'S', gVolume.volumeId.c_str(), 'S',
                                    kSourceFile, 'I', static_cast<int32_t>(sourceLine), 'V');
  }
  if (!keep_) fs::remove(path, ec);
  return soFar;
}

uint32_t Run::go() {
  const uint32_t rc = steps();
  // Once the folder is on the volume its rows must stay, even if the log or the burn fails. Before
  // that they are taken back; if this fails too, the saved files move to unfinishedUndo(), as this
  // Run's destructor would delete them.
  if (!onVolume_ && !rowsUndo_.restore()) {
    unfinishedUndo() = std::make_unique<RowsUndo>(std::move(rowsUndo_));
    return rc == kMstDone ? kMstLoadFailed : rc;
  }
  rowsUndo_.drop();
  return rc;
}

uint32_t Run::steps() {
  if (e_.makeDir == nullptr || e_.makeTables == nullptr || e_.makeManifest == nullptr || e_.walkDir == nullptr ||
      first_ == nullptr || count_ <= 0) {
    return kMstNoEntry;
  }
  if (folder_ == nullptr) return kMstNoFolder;
  // Comparing whole items keeps "INV" from matching "INVOICES". This comes before any change to
  // the tree, so the open volume is left as it was.
  if (gVolume.volumeOpen) {
    std::stringstream in(gVolume.folders);
    for (std::string item; std::getline(in, item, ',');) {
      if (item == folder_->name) return kMstFolderOnVolume;
    }
  }
  if (uint32_t rc = formRoot()) return rc;
  noteNumber_ = std::strtol(profile(root_ + "table/ann.tbl", "NOTES", "NOTE", "0").c_str(), nullptr, 10);
  exclude_ = firstUpper(profile(ini_, "OPTIONS", "EXCLUDE", "NO"));
  compression_ = firstUpper(profile(ini_, "OPTIONS", "COMPRESSION", ""));
  mode_ = firstUpper(profile(ini_, "OPTIONS", "MODE", ""));
  keep_ = !profile(ini_, "OPTIONS", "KEEP", "").empty();

  // Done before empty(), which passes over dot names and would leave these copies in the tree.
  // Without the mark the folder may not be ours, so nothing is touched.
  if (std::error_code ec; fs::exists(fs::path(root_) / kGuiStagingMark, ec)) {
    settlePutBack(fs::path(root_) / "index");
    for (const char* folder : {"table", "view", "load"}) clearCutShortCopies(fs::path(root_) / folder);
  }
  // The rows of a folder an earlier run could not take back go first, or the
  // folder would go onto the volume twice; a tree the run empties needs none.
  if (auto& unfinished = unfinishedUndo(); unfinished) {
    std::error_code ec;
    // The tree may have been replaced since the failed put-back; without the mark the saved rows
    // are not written into it. A failure here matters only if the tree is kept, since otherwise
    // empty() clears it.
    const bool ours = fs::exists(fs::path(unfinished->root()) / kGuiStagingMark, ec);
    if (ours && !unfinished->restore() && (gVolume.volumeOpen || mode_ == 'D')) return kMstLoadFailed;
    unfinished.reset();
  }
  if (uint32_t rc = empty()) return rc;
  if (uint32_t rc = makeFolders()) return rc;
  // Needs the tables made by makeFolders(), because the logon reads the staged user table.
  openStagingSession(s_, root_, ini_);
  for (uint16_t i = 0; i < folder_->groupCount; ++i) writeGroupEntry(folder_->groups[i]);

  if (uint32_t rc = fetch()) return rc;
  if (!report(kItemFetch, kStateDone, 100)) return kMstCancelled;
  if (!gVolume.volumeOpen) {
    gVolume.tableFolder = root_ + "table/";
    gVolume.viewFolder = root_ + "view/";
    gVolume.loadFolder = root_ + "load/";
  }
  // A table that could not be written leaves a volume without its folder:
  // nothing more is staged or burnt, and the library's cause goes to the user.
  if (e_.makeTables(folder_, description_.c_str(), gVolume.tableFolder.c_str(), gVolume.loadFolder.c_str(),
                    gVolume.viewFolder.c_str(), ini_.c_str(), compression_) < 0) {
    // The cause is copied into gFailure at once, so GuiMasteringFailure() can give it after the
    // library's own text has changed.
    const char* why = e_.tablesFailure != nullptr ? e_.tablesFailure() : nullptr;
    gFailure = why != nullptr ? why : "";
    return kMstTablesFailed;
  }
  // A tree the next run empties needs nothing put back.
  if ((gVolume.volumeOpen || mode_ == 'D') && !rowsUndo_.take(root_)) return kMstLoadFailed;
  if (uint32_t rc = loadRows()) return rc;
  if (!report(kItemIndex, kStateDone, 100)) return kMstCancelled;
  if (uint32_t rc = copyClientFiles()) return rc;

  const std::string copies = profile(ini_, "OPTIONS", "COPIES", "1");
  // Text that is not a number, zero and negative values all become one copy.
  gVolume.copies = std::max(1, static_cast<int>(std::strtol(copies.c_str(), nullptr, 10)));
  if (uint32_t rc = takeVolume()) return rc;

  burnNow_ = true;
  if (firstUpper(profile(ini_, "OPTIONS", "CANCELDLG", "")) == 'T' && gHooks.confirmNextVolume) {
    // Cleared before asking, so that the flag afterwards shows what happened during the question.
    // The answer 0 burns now; any other answer leaves the volume open if
    // GuiMasteringKeepVolumeOpen() was called meanwhile, and abandons it if not.
    gVolume.volumeOpen = false;
    burnNow_ = gHooks.confirmNextVolume(gVolume.volumeId) == 0;
    if (burnNow_) gVolume.volumeOpen = false;
  }
  // From here on the folder counts as mastered: onVolume_ stops go() from taking its rows back,
  // and its documents are skipped by later folders of this volume.
  gVolume.folders += (gVolume.folders.empty() ? "" : ",") + std::string(folder_->name);
  onVolume_ = true;
  gVolume.documents.insert(staged_.begin(), staged_.end());
  if (uint32_t rc = writeLog()) return rc;

  uint32_t rc = kMstDone;
  if (burnNow_) {
    // Closed before burning, so GuiMasterCdRom() frees the volume whatever the burn returns, and
    // the next run starts a new number and a new log.
    gVolume.volumeOpen = false;
    gVolume.newLog = true;
    rc = burn();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[128] = {};
    std::strftime(date, sizeof date, "%A, %B %d, %Y at %X %Z", &tm);
    (void)e_.makeManifest(s_, static_cast<int>(gVolume.volume), gVolume.copies, date, gVolume.folders.c_str(),
                          logPath_.c_str(), ini_.c_str());
  } else if (!gVolume.volumeOpen) {
    // Abandoned: nothing is burnt and the next volume starts its log anew.
    gVolume.newLog = true;
  }
  // Only a server session gets the manifest in its system log; after a local run the manifest and
  // the log stay on disk.
  if (!local() && burnNow_) rc = sendManifest(rc);
  return rc;
}

}  // namespace

GuiMasteringHookTable& GuiMasteringHooks() { return gHooks; }
GuiMasteringVolume& GuiMasteringState() { return gVolume; }
std::string& GuiMasteringFailure() { return gFailure; }

void GuiMasteringKeepVolumeOpen() { gVolume.volumeOpen = true; }

// Changes the flags only. The folder list, number and staging session remain until
// GuiMasterCdRom() ends or GuiMasteringReset() is called.
void GuiMasteringAbandonVolume() {
  gVolume.volumeOpen = false;
  gVolume.newLog = true;
}

void GuiMasteringReset() {
  gVolume.volumeOpen = false;
  gVolume.newLog = true;
  freeVolume();
}

std::string GuiNextObjectName(const std::string& name) {
  std::string n = name;
  // Counts up like an odometer from the last character, leaving the first three alone: "1FAB"
  // gives "1FAC", and "12FAZ" gives "12FBA".
  for (size_t i = n.size(); i > 3; --i) {
    char& c = n[i - 1];
    if (c >= 'A' && c < 'Z') {
      ++c;
      return n;
    }
    c = 'A';
  }
  // Reached when every counted position has rolled over; the name then grows by a letter, "1FAZ"
  // to "1FAAA".
  if (n.size() < kNameLimit) n += 'A';
  return n;
}

int GuiWaitBurningPrograms() {
  std::vector<pid_t> pids;
  {
    std::lock_guard guard(gBurnLock);
    // The list is taken over under the lock and waited for outside it, so a long burn does not
    // hold up a thread that wants to add or reap one.
    pids.swap(gBurners);
  }
  int last = 0;
  for (pid_t pid : pids) {
    int status = 0;
    // A program ended by a signal gives 128 plus the signal number, as shells do: signal 9 gives
    // 137. With several programs the last one in the list decides the result; with none it is 0.
    if (::waitpid(pid, &status, 0) == pid) last = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return last;
}

extern "C" uint32_t GuiMasterCdRom(QvrSession* session, const char* programFolder, const QvrFolderInfo* folder,
                                   const char* description, int32_t hitCount, QvrHit* firstHit, void* library,
                                   QvrMasterProgressFn progress, QvrMasterLineFn line) {
  uint32_t rc;
  gFailure.clear();
  try {
    // The Run lives only inside the try block, so its undo files are dealt with before the volume
    // is freed below.
    Run run(session, withSlash(programFolder != nullptr ? programFolder : ""), folder,
            description != nullptr ? description : "", hitCount, firstHit, bind(library), progress, line);
    rc = run.go();
  } catch (const std::bad_alloc&) {
    rc = kMstNoMemory;
  } catch (...) {
    rc = kMstRetrieveFailed;
  }
  // The cancel has been honoured; left pending it would stop the session's next call.
  if (rc == kMstCancelled && session != nullptr) QvrReq_ClearCancel(session);
  // A cancel or a folder already on the volume leaves an open volume open, so its earlier folders
  // can still be burnt. Any other failure closes it and starts the next log anew.
  if (rc != kMstDone && rc != kMstCancelled && rc != kMstFolderOnVolume) {
    gVolume.volumeOpen = false;
    gVolume.newLog = true;
  }
  if (!gVolume.volumeOpen) freeVolume();
  return rc;
}

extern "C" uint32_t GuiRunMastering(QvrSession* session, const char* programFolder, const QvrFolderInfo* folder,
                                    const char* description, int32_t hitCount, QvrHit* firstHit, void* library,
                                    QvrMasterProgressFn progress, QvrMasterLineFn line) {
  // The Run binds the library again for itself; here only the enabled test is needed. It reads the
  // same settings file, so nothing is staged or emptied while mastering is not enabled.
  const Entries e = bind(library);
  if (e.enabled == nullptr) return kMstNoEntry;
  const std::string ini = withSlash(programFolder != nullptr ? programFolder : "") + kIniName;
  if (e.enabled(QVRMST_INTERFACE_CODE, ini.c_str()) == 0) return kMstNotEnabled;
  return GuiMasterCdRom(session, programFolder, folder, description, hitCount, firstHit, library, progress, line);
}

// Must be called before client services are asked to master a folder, since they reach this code
// only through the routine set here.
void GuiInstallMastering() { QvrCs_SetMasteringRoutine(&GuiRunMastering); }
