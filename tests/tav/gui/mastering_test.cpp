// CD-ROM mastering of a folder's hits: a fixture archive is mastered through
// client services into a staging folder, with a stand-in burning program
// that records its arguments; the staged tree then opens as a local archive
// for the CD-ROM user, who finds the documents and their notes again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/library.h"
#include "platform/os/process.h"
#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/wire/page_index.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/gui/mastering/mastering.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolder = "Customer documents";
constexpr const char* kCdUser = "CDUSER";
constexpr const char* kCdPassword = "disc42";
constexpr uint16_t kIndexField = 0x01;

std::string readFile(const fs::path& p) { return TempDir::read(p); }

std::string ini(const fs::path& file, const char* section, const char* key) {
  std::ifstream in(file);
  std::string line, current;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      current = line.substr(1, line.find(']') - 1);
    } else if (current == section && line.rfind(std::string(key) + "=", 0) == 0) {
      std::string v = line.substr(std::strlen(key) + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
  }
  return "<none>";
}

// The lines of the manifest log that the mastering dialog hands over.
int gLinesLeft = 0;
int gLineAt = 0;
std::string gLine;
int masterLine(QvrHandle*, char** line) {
  if (gLinesLeft <= 0) return 0;
  gLine = gLineAt == 0 ? "Account  Date" : gLineAt == 1 ? "-------  ----" : "A-1001   01/01/2022";
  ++gLineAt;
  --gLinesLeft;
  *line = gLine.data();
  return 1;
}
std::vector<std::pair<int, int>> gProgress;
std::function<void(int, int)> gOnProgress;
void masterProgress(QvrHandle*, int item, int state, int32_t) {
  gProgress.emplace_back(item, state);
  if (gOnProgress) gOnProgress(item, state);
}

class Mastering : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manifest log and the volume manifests go into the temporary
    // folder: the test's own, not the one every run on the machine shares.
    if (const char* t = std::getenv("TMPDIR")) oldTmp_ = t;
    hadTmp_ = std::getenv("TMPDIR") != nullptr;
    ::setenv("TMPDIR", tmp_.str().c_str(), 1);
    archive::ArchiveModel model = archive::standardArchive();
    for (archive::AppGroupDef& g : model.appGroups) {
      g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | kIndexField);
      g.fields[1].mask = static_cast<uint16_t>(g.fields[1].mask | kIndexField);
    }
    // A copyable note beside one that may not be copied; a document whose
    // only note may not be copied.
    model.documents[0].notes[0].flags = 0x6;
    archive::NoteDef onlyPrivate;
    onlyPrivate.userId = "ADMIN";
    onlyPrivate.text = "Not for the disc";
    onlyPrivate.flags = 0x4;
    model.documents[5].notes = {onlyPrivate};
    extraDocuments(model);
    builder_ = std::make_unique<archive::ArchiveBuilder>(std::move(model));
    source_ = tmp_ / "archive";
    builder_->write(source_);
    afterWrite();

    locale_ = tmp_.write("locale/qvrcpcs.cfg", "# no aliases\n").parent_path().string();
    installFolder_ = binDir().string() + "/";
    QvrClientSettings s{};
    s.kind = QVR_KIND_CLIENT;
    s.loadFolderList = 1;
    s.codePage = 1208;
    std::strcpy(s.dateFormat, "%m/%d/%Y");
    std::strcpy(s.timeFormat, "%H:%M:%S");
    std::strcpy(s.dateTimeFormat, "%m/%d/%Y %H:%M:%S");
    s.decimalChar = '.';
    s.localeFolder = locale_.c_str();
    s.installFolder = installFolder_.c_str();
    ASSERT_TRUE(QvrCs_Init(&s));
    started_ = true;
    ASSERT_EQ(archive::loadIndexRows(builder_->model(), source_), "");

    library_ = os::Library::load("QVRMST32.DLL");
    ASSERT_TRUE(library_);
    makeProgramFolder();
    GuiMasteringReset();
    GuiMasteringHooks() = {};
    GuiInstallMastering();
  }

  void TearDown() override {
    GuiWaitBurningPrograms();
    GuiMasteringReset();
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    if (started_) QvrCs_Term();
    if (hadTmp_) ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  virtual void extraDocuments(archive::ArchiveModel&) {}
  virtual void afterWrite() {}

  void makeProgramFolder() {
    program_ = tmp_ / "program";
    stage_ = tmp_ / "stage";
    fs::create_directories(program_ / "master");
    fs::copy_file(source_ / "table" / "system.tbl", program_ / "master" / "qvrddsys.bst");
    tmp_.write("program/master/qvrddusr.bst", "");
    tmp_.write("program/qvrview.cfg", "client file\n");
    tmp_.write("program/uconvtab/00819.tab", "table\n");
    writeClientList("# client files\n\\qvrview.cfg,\\bin\n\\uconvtab\\00819.tab,\\uconvtab\n\\locale\\deu\\qvrlgc32.so,\\locale\n");
    // The stand-in burning program writes its arguments one per line.
    tmp_.write("program/burner.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/burnt.txt\"\n");
    fs::permissions(program_ / "burner.sh", fs::perms::owner_all);
    settings("[OPTIONS]\nSTAGINGDRIVE=" + stage_.string() + "\nSOFTWARE=BURN\nUSERID=" + kCdUser +
             "\nPASSWORD=" + kCdPassword + "\n[BURN]\nEXEC=burner.sh\nDRIVEPARM=out=\nVOLUMEPARM=volume=\n"
             "COPIES=-n\n[TITLE]\nVOLUMEID=1\n[VERSION]\nVERSION=2\n");
  }
  void writeClientList(const std::string& text) { tmp_.write("program/master/CLIENT.W32", text); }
  void settings(const std::string& text) { tmp_.write("program/QVRMSTR.INI", text); }
  fs::path iniPath() const { return program_ / "QVRMSTR.INI"; }

  QvrResult logon(const fs::path& root, const char* user, const char* password) {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    h_ = nullptr;
    return QvrCs_Logon("MASTERED", "", user, password, 'L', 0, root.c_str(), &h_);
  }

  // Searches the folder for an account: the hit count, -1 on failure.
  int search(QvrFolder** folder, const char* account, const char* name = kFolder) {
    if (QvrCs_OpenFolder(h_, name, folder).severity != QVR_SEV_OK) return -1;
    for (int i = 0; i < (*folder)->fieldCount; ++i) {
      (*folder)->criteria[i].value1 = (*folder)->criteria[i].value2 = nullptr;
      (*folder)->criteria[i].op = QVR_OP_EQ;
    }
    account_ = account;
    (*folder)->criteria[0].value1 = account_.data();
    int32_t errorAt[2] = {};
    if (QvrCs_SearchFolder(h_, *folder, 0, 0, nullptr, nullptr, nullptr, errorAt).severity != QVR_SEV_OK) return -1;
    return QvrCs_GetHitCount(h_, *folder);
  }

  QvrResult master(QvrFolder* folder, const char* description = "Volume one") {
    gLinesLeft = 2 + QvrCs_GetHitCount(h_, folder);
    gLineAt = 0;
    gProgress.clear();
    const std::string programArg = program_.string() + "/";
    return QvrCs_MasterCdRomFromHits(h_, folder, programArg.c_str(), kFolder, description, &*library_, nullptr,
                                     &masterProgress, &masterLine);
  }

  // The first volume asked for stays open for the next folder; a second is refused.
  void keepTheFirstVolumeOpen() {
    QvrProf_WriteString("OPTIONS", "CANCELDLG", "True", iniPath().c_str());
    volumesAsked_ = 0;
    GuiMasteringHooks().confirmNextVolume = [this](const std::string&) {
      if (++volumesAsked_ > 1) return 0;
      GuiMasteringKeepVolumeOpen();
      return 1;
    };
  }

  // Masters the folder's hits under that name onto the volume "Volume".
  QvrResult masterNamed(QvrFolder* folder, const char* name, QvrCsMasterProgressFn progress = &masterProgress) {
    gLinesLeft = 2 + QvrCs_GetHitCount(h_, folder);
    gLineAt = 0;
    const std::string programArg = program_.string() + "/";
    return QvrCs_MasterCdRomFromHits(h_, folder, programArg.c_str(), name, "Volume", &*library_, nullptr, progress,
                                     &masterLine);
  }

  // Logs on locally as the administrator and masters the hits of one account.
  QvrResult masterLocal(const char* account = "A-1001") {
    EXPECT_EQ(logon(source_, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
    QvrFolder* folder = nullptr;
    EXPECT_GT(search(&folder, account), 0);
    return master(folder);
  }

  // The data of every hit of the folder, as the CD-ROM user retrieves it.
  std::multiset<std::string> retrieved(QvrFolder* folder) {
    static std::string received;
    std::multiset<std::string> out;
    for (QvrHit* hit = QvrCs_GetFirstHit(h_, folder); hit != nullptr; hit = QvrCs_GetNextHit(hit)) {
      received.clear();
      QvrOpenDoc* doc = nullptr;
      const QvrResult r = QvrCs_OpenDoc(
          h_, folder, hit, &doc, 0, 0,
          [](QvrFolder*, const void* data, uint32_t n) -> uint8_t {
            received.append(static_cast<const char*>(data), n);
            return 1;
          },
          nullptr);
      EXPECT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
      if (doc != nullptr) QvrCs_CloseDoc(doc);
      out.insert(received);
    }
    return out;
  }
  std::multiset<std::string> modelData(const char* account) const {
    std::multiset<std::string> out;
    for (const archive::DocumentDef& d : builder_->model().documents) {
      if (d.values[0] == account) out.insert(d.data);
    }
    return out;
  }

  std::vector<std::string> burnt() const {
    std::vector<std::string> out;
    std::ifstream in(program_ / "burnt.txt");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  TempDir tmp_;
  fs::path source_, program_, stage_;
  std::string locale_, installFolder_, account_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
  std::optional<os::Library> library_;
  bool started_ = false;
  int volumesAsked_ = 0;
  std::string oldTmp_;
  bool hadTmp_ = false;
  QvrHandle* h_ = nullptr;
};

// The expected bytes of a note record in a staged note file.
std::string stagedNoteRecord(const archive::NoteDef& n) {
  std::string r = archive::noteRecord(n);
  r[r.size() - 2] = '\xFF';
  r[r.size() - 1] = '\xFF';
  return r;
}

TEST_F(Mastering, LocalFolderIsStagedBurntAndOpensForTheCdRomUser) {
  const QvrResult r = masterLocal();
  ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
  GuiWaitBurningPrograms();

  // The burning program got the vector: drive + folder, copies, volume, no title.
  const std::vector<std::string> expected{"out=" + stage_.string() + "/", "-n", "1", "volume=UJO00000001"};
  EXPECT_EQ(burnt(), expected);
  EXPECT_EQ(ini(iniPath(), "TITLE", "VOLUMEID"), "99999999");
  struct stat st {};
  ASSERT_EQ(::stat(iniPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Catalogue of the groups.
  const fs::path ag = stage_ / "table" / "ag.tbl";
  EXPECT_EQ(ini(ag, "APPLICATION_GROUPS", "APPLICATION_GROUPS"), "5001,5002,5003");
  EXPECT_EQ(ini(ag, "5001", "ANN_TYPE"), "78");
  EXPECT_EQ(ini(ag, "5001", "SM_CACHE_DOC"), "9999");
  EXPECT_EQ(ini(ag, "5002", "MGRT_CACHE_DATE"), "-1");
  EXPECT_EQ(ini(ag, "5003", "LOAD_ID_SUFFIX"), "AAA");

  // Notes: only the copyable one, byte for byte; the scan's only note stays behind.
  const std::vector<archive::NoteDef>& notes = builder_->model().documents[0].notes;
  EXPECT_EQ(readFile(stage_ / "note" / "ujo00000.not"), stagedNoteRecord(notes[0]));
  EXPECT_FALSE(fs::exists(stage_ / "note" / "ujo00001.not"));
  const fs::path ann = stage_ / "table" / "ann.tbl";
  EXPECT_EQ(ini(ann, "NOTES", "NOTE"), "1");

  // Client files: copied to their folders; the missing locale file passed over.
  EXPECT_EQ(readFile(stage_ / "bin" / "qvrview.cfg"), "client file\n");
  EXPECT_EQ(readFile(stage_ / "uconvtab" / "00819.tab"), "table\n");
  EXPECT_TRUE(fs::exists(stage_ / kGuiStagingMark));

  // The manifest log of the volume.
  const std::string log = readFile(fs::path(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") / "manifest.log");
  EXPECT_EQ(log.rfind("\fFOLDER    Customer documents - Volume one\n\nAccount  Date\n-------  ----\n", 0), 0u) << log;

  // The staged tree as a local archive for the CD-ROM user.
  const QvrResult cd = logon(stage_, kCdUser, kCdPassword);
  ASSERT_EQ(cd.severity, QVR_SEV_OK) << "reason " << cd.reason;
  QvrFolder* folder = nullptr;
  ASSERT_EQ(search(&folder, "A-1001"), 5);
  std::map<uint32_t, int> groups;
  int withNotes = 0;
  for (QvrHit* hit = QvrCs_GetFirstHit(h_, folder); hit != nullptr; hit = QvrCs_GetNextHit(hit)) {
    ++groups[hit->group->agid];
    const QvrDocLocator* l = hit->doc->locator;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::string(l->objName).substr(1, 2), "FA");
    if (l->annot == 'Y') {
      ++withNotes;
      // The staged note file is found under the staged document's key.
      const std::string key = std::to_string(hit->group->agid) + "|" + l->objName + "|" + std::to_string(l->off) +
                              "|" + std::to_string(l->len) + "|" + std::to_string(l->compOff) + "|" +
                              std::to_string(l->compLen);
      EXPECT_EQ(ini(ann, key.c_str(), "FILE"), "ujo00000.not") << key;
      EXPECT_EQ(ini(ann, key.c_str(), "NOTE"), "1") << key;
    }
  }
  EXPECT_EQ(groups, (std::map<uint32_t, int>{{5001, 2}, {5002, 1}, {5003, 2}}));
  EXPECT_EQ(retrieved(folder), modelData("A-1001"));
  // Each group change started a new object file.
  std::set<std::string> objects;
  for (const auto& [agid, dir] : std::map<int, const char*>{{5001, "AAA"}, {5002, "AAB"}, {5003, "AAC"}}) {
    for (const auto& e : fs::directory_iterator(stage_ / "data" / dir / "DOC")) objects.insert(e.path().filename());
  }
  EXPECT_EQ(objects.size(), 3u);
  EXPECT_EQ(withNotes, 1);
  // Progress reached every stage.
  for (int item : {'C', 'S', 'F', 'I', 'V'}) {
    EXPECT_NE(std::find(gProgress.begin(), gProgress.end(), std::make_pair(item, static_cast<int>('D'))),
              gProgress.end())
        << static_cast<char>(item);
  }
}

TEST_F(Mastering, FailuresMapToTheirReasonsAndDeleteNothing) {
  struct Case {
    const char* name;
    std::string settings;
    std::string clientList;
    bool foreignFile;
    uint32_t reason;
  };
  const std::string base = "[VERSION]\nVERSION=2\n[OPTIONS]\nUSERID=CDUSER\nPASSWORD=disc42\n";
  const std::string staging = "STAGINGDRIVE=" + stage_.string() + "\n";
  const std::string list = "\\qvrview.cfg,\\bin\n";
  const Case cases[] = {
      {"no staging folder", base, list, false, 56},
      {"a drive letter", base + "STAGINGDRIVE=e:\n", list, false, 56},
      {"a foreign folder", base + staging, list, true, 56},
      {"no volume number", base + staging + "[TITLE]\nVOLUMEID=none\n", list, false, 69},
      {"missing code-page table", base + staging, "\\uconvtab\\01208.tab,\\uconvtab\n", false, 71},
      {"no client list", base + staging, "", false, 66},
      {"not enabled", "[OPTIONS]\n" + staging, list, false, 53},
      {"the home folder", base + "STAGINGDRIVE=" + std::string(std::getenv("HOME")) + "\n", list, false, 56},
      {"the whole system", base + "STAGINGDRIVE=/\n", list, false, 56},
  };
  // Even a staging mark does not make the home folder a staging tree.
  const fs::path home = std::getenv("HOME");
  fs::create_directories(home);
  std::ofstream(home / kGuiStagingMark) << "";
  std::ofstream(home / "mine.txt") << "mine";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(stage_, ec);
    settings(c.settings);
    if (c.clientList.empty()) {
      fs::remove(program_ / "master" / "CLIENT.W32");
    } else {
      writeClientList(c.clientList);
    }
    if (c.foreignFile) tmp_.write("stage/keep.txt", "mine");
    const QvrResult r = masterLocal();
    EXPECT_EQ(r.severity, QVR_SEV_ERROR);
    EXPECT_EQ(r.reason, c.reason);
    if (c.foreignFile) {
      EXPECT_EQ(readFile(stage_ / "keep.txt"), "mine");
    }
    EXPECT_FALSE(GuiMasteringState().volumeOpen);
  }
  EXPECT_EQ(readFile(home / "mine.txt"), "mine");
}

// The manifest log's name in a temporary folder every user shares: what
// another user put there first under that name is never written through.
TEST_F(Mastering, AManifestLogAnotherUserPlantedIsNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
  constexpr uid_t kOther = 61237;
  const fs::path shared = tmp_ / "shared-tmp";
  fs::create_directories(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string oldTmp = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", shared.c_str(), 1);
  const fs::path log = shared / "manifest.log";
  const fs::path victim = tmp_ / "victim.txt";
  struct Case {
    const char* name;
    bool link;
  };
  for (const Case& c : {Case{"a link to the user's own file", true}, Case{"a file of the other user", false}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(victim) << "mine";
    if (c.link) {
      ASSERT_EQ(::symlink(victim.c_str(), log.c_str()), 0);
      ASSERT_EQ(::lchown(log.c_str(), kOther, kOther), 0);
    } else {
      std::ofstream(log) << "theirs";
      ASSERT_EQ(::chown(log.c_str(), kOther, kOther), 0);
      ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
    }
    const QvrResult r = masterLocal();
    EXPECT_EQ(r.severity, QVR_SEV_ERROR);
    EXPECT_EQ(r.reason, 70u);
    EXPECT_EQ(readFile(victim), "mine");
    if (!c.link) {
      EXPECT_EQ(readFile(log), "theirs");
    }
    fs::remove(log);
  }
  // Once the name is free the log is the user's own and private.
  const QvrResult r = masterLocal();
  EXPECT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
  GuiWaitBurningPrograms();
  struct stat st {};
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(log).rfind("\fFOLDER    Customer documents", 0), 0u);
  if (oldTmp.empty()) ::unsetenv("TMPDIR");
  else ::setenv("TMPDIR", oldTmp.c_str(), 1);
}

// The disk fills while the staging tree's tables are copied from their
// templates: the run fails, and no table cut short is left for the next run to
// take as made; with room again, the next run stages the volume.
TEST_F(Mastering, TablesTheDiskCannotTakeAreNotLeftCutShort) {
  ASSERT_EQ(logon(source_, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  ASSERT_GT(search(&folder, "A-1001"), 0);
  const std::string system = readFile(program_ / "master" / "qvrddsys.bst");
  ASSERT_GT(system.size(), 64u);
  QvrResult r;
  {
    ostrell::test::FileSizeLimit full(system.size() / 2);
    r = master(folder);
  }
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_FALSE(fs::exists(stage_ / "table" / "system.tbl")) << "a table cut short is left";
  EXPECT_FALSE(GuiMasteringState().volumeOpen);
  const QvrResult again = masterLocal();
  EXPECT_EQ(again.severity, QVR_SEV_OK) << "reason " << again.reason;
}

TEST_F(Mastering, TableTheLibraryCannotWriteStopsTheRunWithItsCause) {
  // Once the documents are fetched, a folder stands where the library writes app.tbl.
  gOnProgress = [&](int item, int state) {
    if (item == 'F' && state == 'D') fs::create_directories(stage_ / "table" / "app.tbl");
  };
  const QvrResult r = masterLocal();
  gOnProgress = nullptr;
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, 60u);
  EXPECT_NE(GuiMasteringFailure().find("app.tbl"), std::string::npos) << GuiMasteringFailure();
  GuiWaitBurningPrograms();
  EXPECT_TRUE(burnt().empty()) << "nothing is burnt";
  EXPECT_EQ(ini(stage_ / "table" / "fol.tbl", "FOLDERS", "FOLDERS"), "<none>") << "the folder is not on the volume";
  EXPECT_FALSE(GuiMasteringState().volumeOpen);
  // The next run starts without the old cause.
  fs::remove_all(stage_ / "table" / "app.tbl");
  const QvrResult again = masterLocal();
  EXPECT_EQ(again.severity, QVR_SEV_OK) << "reason " << again.reason;
  EXPECT_EQ(GuiMasteringFailure(), "");
}

TEST_F(Mastering, CancelFromTheProgressStopsTheRun) {
  static QvrHandle* handle = nullptr;
  handle = nullptr;
  EXPECT_EQ(logon(source_, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
  handle = h_;
  QvrFolder* folder = nullptr;
  ASSERT_EQ(search(&folder, "A-1001"), 5);
  const std::string programArg = program_.string() + "/";
  gLinesLeft = 0;
  const QvrResult r = QvrCs_MasterCdRomFromHits(
      h_, folder, programArg.c_str(), kFolder, "Cancelled", &*library_, nullptr,
      [](QvrHandle*, int item, int, int32_t) {
        if (item == 'F') QvrReq_Cancel(&handle->session);
      },
      &masterLine);
  EXPECT_EQ(r.severity, QVR_SEV_CANCELLED);
  EXPECT_FALSE(fs::exists(program_ / "burnt.txt"));
  EXPECT_FALSE(fs::exists(stage_ / "table" / "ann.tbl"));
}

TEST_F(Mastering, VolumeNumbersCountDownAndAnOpenVolumeRefusesAFolderTwice) {
  // 0 stands for the top number.
  QvrProf_WriteString("TITLE", "VOLUMEID", "0", iniPath().c_str());
  QvrProf_WriteString("OPTIONS", "CANCELDLG", "True", iniPath().c_str());
  std::vector<std::string> asked;
  GuiMasteringHooks().confirmNextVolume = [&](const std::string& id) {
    asked.push_back(id);
    GuiMasteringKeepVolumeOpen();
    return 1;
  };
  ASSERT_EQ(masterLocal().severity, QVR_SEV_OK);
  EXPECT_EQ(asked, std::vector<std::string>{"UJO99999999"});
  EXPECT_EQ(ini(iniPath(), "TITLE", "VOLUMEID"), "99999998");
  EXPECT_TRUE(GuiMasteringState().volumeOpen);
  EXPECT_FALSE(fs::exists(program_ / "burnt.txt"));

  const QvrResult again = masterLocal();
  EXPECT_EQ(again.severity, QVR_SEV_ERROR);
  EXPECT_EQ(again.reason, 55u);
  EXPECT_TRUE(GuiMasteringState().volumeOpen);
}

TEST_F(Mastering, FolderCancelledOnAnOpenVolumeGoesOnItOnceWhenMasteredAgain) {
  keepTheFirstVolumeOpen();
  ASSERT_EQ(logon(source_, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
  QvrFolder* invoices = nullptr;
  ASSERT_EQ(search(&invoices, "A-1002", "Invoices"), 1);
  ASSERT_EQ(masterNamed(invoices, "Invoices").severity, QVR_SEV_OK);
  ASSERT_TRUE(GuiMasteringState().volumeOpen);

  // The second folder is stopped once its rows have gone to the staged index.
  static QvrHandle* handle = nullptr;
  handle = h_;
  QvrFolder* customers = nullptr;
  ASSERT_EQ(search(&customers, "A-1001"), 5);
  const QvrResult stopped = masterNamed(customers, kFolder, [](QvrHandle*, int item, int state, int32_t) {
    if (item == 'I' && state == 'D') QvrReq_Cancel(&handle->session);
  });
  ASSERT_EQ(stopped.severity, QVR_SEV_CANCELLED);

  // Mastered again and burnt: the disc holds each document once.
  const QvrResult again = masterNamed(customers, kFolder);
  ASSERT_EQ(again.severity, QVR_SEV_OK) << "reason " << again.reason;
  GuiWaitBurningPrograms();
  ASSERT_FALSE(burnt().empty());
  ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  EXPECT_EQ(search(&folder, "A-1001"), 5);
  EXPECT_EQ(retrieved(folder), modelData("A-1001"));
  EXPECT_EQ(search(&folder, "A-1002", "Invoices"), 1);
}

// The disk fills while a stopped folder's rows are being taken back out of
// the staged index: the staging tree keeps what it had, the saved copy is kept,
// and the next run, with room again, takes the rows back before it stages the
// folder, which then goes onto the volume once.
TEST_F(Mastering, RowsTakenBackOnAFullDiskAreKeptForTheNextRun) {
  keepTheFirstVolumeOpen();
  ASSERT_EQ(logon(source_, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
  QvrFolder* invoices = nullptr;
  ASSERT_EQ(search(&invoices, "A-1002", "Invoices"), 1);
  ASSERT_EQ(masterNamed(invoices, "Invoices").severity, QVR_SEV_OK);
  ASSERT_TRUE(GuiMasteringState().volumeOpen);

  // Stopped once its rows are in the staged index, with no room left to put
  // the earlier files back.
  static QvrHandle* handle = nullptr;
  static std::unique_ptr<FileSizeLimit> full;
  handle = h_;
  QvrFolder* customers = nullptr;
  ASSERT_EQ(search(&customers, "A-1001"), 5);
  const QvrResult stopped = masterNamed(customers, kFolder, [](QvrHandle*, int item, int state, int32_t) {
    if (item == 'I' && state == 'D') {
      full = std::make_unique<FileSizeLimit>(1);
      QvrReq_Cancel(&handle->session);
    }
  });
  full.reset();
  ASSERT_EQ(stopped.severity, QVR_SEV_CANCELLED);
  for (const char* table : {"seg.tbl", "ag.tbl"}) {
    EXPECT_NE(readFile(stage_ / "table" / table), "") << table << " is left cut short";
  }

  const QvrResult again = masterNamed(customers, kFolder);
  ASSERT_EQ(again.severity, QVR_SEV_OK) << "reason " << again.reason;
  GuiWaitBurningPrograms();
  ASSERT_FALSE(burnt().empty());
  ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  EXPECT_EQ(search(&folder, "A-1001"), 5);
  EXPECT_EQ(retrieved(folder), modelData("A-1001"));
  EXPECT_EQ(search(&folder, "A-1002", "Invoices"), 1);
  for (const auto& entry : fs::directory_iterator(stage_)) {
    EXPECT_EQ(entry.path().filename().string().find(".index."), std::string::npos) << "left behind: " << entry.path();
  }
}

// A program killed while it put a stopped folder's files back leaves copies
// beside the staged ones: the next run finishes or clears them, so the
// volume gets the index whole and no leftover goes onto the disc.
TEST_F(Mastering, CopiesAKilledRunLeftInTheStagingTreeAreSettledByTheNext) {
  struct Case {
    const char* name;
    bool indexMovedAside;  // killed between moving the old index aside and moving the copy in
  };
  for (const Case& c : {Case{"killed while copying", false}, Case{"killed between the renames", true}}) {
    SCOPED_TRACE(c.name);
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    h_ = nullptr;
    GuiMasteringReset();
    fs::remove_all(stage_);
    fs::remove(program_ / "burnt.txt");
    keepTheFirstVolumeOpen();
    ASSERT_EQ(logon(source_, archive::kAdminUser, archive::kAdminPassword).severity, QVR_SEV_OK);
    QvrFolder* invoices = nullptr;
    ASSERT_EQ(search(&invoices, "A-1002", "Invoices"), 1);
    ASSERT_EQ(masterNamed(invoices, "Invoices").severity, QVR_SEV_OK);
    ASSERT_TRUE(GuiMasteringState().volumeOpen);

    const fs::path index = stage_ / "index";
    if (c.indexMovedAside) {
      fs::copy(index, stage_ / ".index.restore", fs::copy_options::recursive);
      fs::rename(index, stage_ / ".index.undone");
    } else {
      tmp_.write("stage/.index.restore/AAA.seg", "");
    }
    tmp_.write("stage/table/.seg.tbl.k3m9q2x7w1aa.tmp", "[SEG");
    tmp_.write("stage/table/.app.tbl.p0x7c2m4n8bb.new", "[APP");

    QvrFolder* customers = nullptr;
    ASSERT_EQ(search(&customers, "A-1001"), 5);
    const QvrResult r = masterNamed(customers, kFolder);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
    for (const auto& entry : fs::recursive_directory_iterator(stage_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == kGuiStagingMark || name[0] != '.') << "left behind: " << entry.path();
    }
    GuiWaitBurningPrograms();
    ASSERT_FALSE(burnt().empty());
    ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
    QvrFolder* folder = nullptr;
    EXPECT_EQ(search(&folder, "A-1001"), 5);
    EXPECT_EQ(search(&folder, "A-1002", "Invoices"), 1);
  }
}

TEST_F(Mastering, DocumentsOfASharedGroupGoOnAnOpenVolumeOnce) {
  keepTheFirstVolumeOpen();
  ASSERT_EQ(masterLocal().severity, QVR_SEV_OK);
  ASSERT_TRUE(GuiMasteringState().volumeOpen);
  // The invoices' group is one of the first folder's: its document is there already.
  QvrFolder* invoices = nullptr;
  ASSERT_EQ(search(&invoices, "A-1001", "Invoices"), 1);
  gLinesLeft = 3;
  gLineAt = 0;
  const std::string programArg = program_.string() + "/";
  const QvrResult r = QvrCs_MasterCdRomFromHits(h_, invoices, programArg.c_str(), "Invoices", "Volume",
                                                &*library_, nullptr, &masterProgress, &masterLine);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
  GuiWaitBurningPrograms();
  ASSERT_FALSE(burnt().empty());

  ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  EXPECT_EQ(search(&folder, "A-1001"), 5);
  EXPECT_EQ(retrieved(folder), modelData("A-1001"));
  // Through the second folder too, each document shows once.
  ASSERT_GT(search(&folder, "A-1001", "Invoices"), 0);
  const std::multiset<std::string> invoiced = retrieved(folder);
  EXPECT_EQ(std::set<std::string>(invoiced.begin(), invoiced.end()).size(), invoiced.size());
}

TEST_F(Mastering, UncompressedVolumeWithoutNotesStoresPlainObjects) {
  QvrProf_WriteString("OPTIONS", "COMPRESSION", "none", iniPath().c_str());
  QvrProf_WriteString("OPTIONS", "EXCLUDE", "yes", iniPath().c_str());
  const QvrResult r = masterLocal();
  ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
  // The zlib-stored invoices lie in their object as plain text now.
  std::string invoices;
  for (const auto& e : fs::directory_iterator(stage_ / "data" / "AAA" / "DOC")) invoices += readFile(e.path());
  EXPECT_NE(invoices.find(builder_->model().documents[0].data), std::string::npos);
  EXPECT_TRUE(fs::is_empty(stage_ / "note"));
  ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  ASSERT_EQ(search(&folder, "A-1001"), 5);
  EXPECT_EQ(retrieved(folder), modelData("A-1001"));
  for (QvrHit* hit = QvrCs_GetFirstHit(h_, folder); hit != nullptr; hit = QvrCs_GetNextHit(hit)) {
    EXPECT_EQ(hit->doc->locator->compType, 'N');
    EXPECT_NE(hit->doc->locator->annot, 'Y');
  }
}

// A document stored in four parts behind its page index: part 1 alone in
// the object with suffix "AC", parts 2 and 3 one after the other in "AB".
const std::vector<std::string> kParts = {"1PAGES 1-2 OF THE LARGE INVOICE\n", "1PAGES 3-4\n", "1PAGES 5-6\n",
                                         "1PAGES 7-8\n"};

std::string largePrefix() {
  QvrPagePart table[3] = {{0, static_cast<uint32_t>(kParts[1].size()), "AC"},
                          {0, static_cast<uint32_t>(kParts[2].size()), "AB"},
                          {static_cast<uint32_t>(kParts[2].size()), static_cast<uint32_t>(kParts[3].size()), "AB"}};
  QvrPagePart* blocks[] = {table};
  char groupName[] = "ACCOUNT";
  char* names[] = {groupName};
  char itemText[] = "A-1003";
  QvrPageItem item{0, 9, itemText};
  QvrPageEntry entry{1, nullptr, 1, &item};
  QvrPageEntry* entryBlocks[] = {&entry};
  QvrPageIndex index{};
  index.flags = QVR_PX_OFFSET_EVERY_PART | QVR_PX_HAS_CCSID;
  index.totalPages = 8;
  index.pagesPerPart = 2;
  index.partCount = 4;
  index.partsPerBlock = 3;
  index.partBlocks = blocks;
  index.ccsid = 1208;
  index.entryCount = 1;
  index.entriesPerBlock = 1;
  index.entryBlocks = entryBlocks;
  index.groupCount = 1;
  index.groupNames = names;
  std::string prefix;
  EXPECT_EQ(QvrReq_BuildPageIndex(nullptr, &index, &prefix,
                                  [](void* cookie, const void* bytes, uint32_t n) {
                                    static_cast<std::string*>(cookie)->append(static_cast<const char*>(bytes), n);
                                    return 0;
                                  }),
            QVR_RC_OK);
  return prefix;
}

class MasteringLarge : public Mastering {
  void extraDocuments(archive::ArchiveModel& m) override {
    archive::DocumentDef d = m.documents[0];
    d.objectName = "5FAA";
    d.comp = 'N';
    d.notes.clear();
    d.values[0] = "A-1003";
    d.values[1] = "1003";
    d.data = largePrefix() + kParts[0];
    m.documents.push_back(d);
  }
  void afterWrite() override {
    archive::DocumentDef& d = builder_->model().documents.back();
    std::ofstream(source_ / "data/AAA/DOC/5FAAAC") << kParts[1];
    std::ofstream(source_ / "data/AAA/DOC/5FAAAB") << kParts[2] + kParts[3];
    d.locator.objectName = "5FAA$";
    d.locator.length = static_cast<uint32_t>(d.data.size() - kParts[0].size());
  }
};

TEST_F(MasteringLarge, DocumentInPartsIsStagedWholeBehindItsRewrittenPageIndex) {
  const QvrResult r = masterLocal("A-1003");
  ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
  ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  ASSERT_EQ(search(&folder, "A-1003"), 1);
  QvrHit* hit = QvrCs_GetFirstHit(h_, folder);
  EXPECT_EQ(std::string(hit->doc->locator->objName), "1FAB$");
  static std::string received;
  received.clear();
  auto collect = [](QvrFolder*, const void* data, uint32_t n) -> uint8_t {
    received.append(static_cast<const char*>(data), n);
    return 1;
  };
  QvrOpenDoc* doc = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(h_, folder, hit, &doc, 0, 0, collect, nullptr).severity, QVR_SEV_OK);
  for (int32_t part = 1; part < 4; ++part) {
    const QvrResult pr = QvrCs_RetrieveDocPart(doc, part, collect, nullptr);
    EXPECT_EQ(pr.severity, QVR_SEV_OK) << "part " << part << " reason " << pr.reason;
  }
  QvrCs_CloseDoc(doc);
  EXPECT_EQ(received, kParts[0] + kParts[1] + kParts[2] + kParts[3]);
}

TEST(MasteringNames, ObjectNamesCountLikeAnOdometerFromTheFourthCharacter) {
  const std::pair<const char*, const char*> steps[] = {
      {"1FAA", "1FAB"},         {"1FAZ", "1FAAA"},       {"1FAAZ", "1FABA"},        {"12FAA", "12FAB"},
      {"1FAZZ", "1FAAAA"},      {"1FA", "1FAA"},         {"1FAZZZZZZZZ", "1FAAAAAAAAA"},
  };
  for (const auto& [from, to] : steps) EXPECT_EQ(GuiNextObjectName(from), to) << from;
}

// Enough documents of one group for two retrieval batches.
class MasteringBatches : public Mastering {
  void extraDocuments(archive::ArchiveModel& m) override {
    for (int i = 0; i < 501; ++i) {
      archive::DocumentDef d = m.documents[2];
      d.objectName = "9FAA";
      d.values[0] = "B-7";
      d.values[1] = std::to_string(5000 + i);
      d.notes.clear();
      m.documents.push_back(d);
    }
  }
};

TEST_F(MasteringBatches, FiveHundredAndOneLocalHitsGoInTwoBatches) {
  const QvrResult r = masterLocal("B-7");
  ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
  EXPECT_TRUE(fs::exists(stage_ / "data" / "AAA" / "DOC" / "1FAB"));
  EXPECT_TRUE(fs::exists(stage_ / "data" / "AAA" / "DOC" / "2FAB"));
  EXPECT_EQ(fs::file_size(stage_ / "data" / "AAA" / "DOC" / "2FAB"), builder_->model().documents[2].data.size());
  ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  EXPECT_EQ(search(&folder, "B-7"), 501);
}

TEST_F(Mastering, ServerFolderTakesTheServersVolumeAndLogsTheManifest) {
  peer::ArchivePeer peer(source_.string());
  const fs::path manifests = tmp_ / "manifests";
  const std::string qvrIni = (Registry::hiveFolder(Hive::Machine) / "qvr.ini").string();
  fs::create_directories(Registry::hiveFolder(Hive::Machine));
  std::ofstream(qvrIni) << "[PATHS]\nMANIFEST=" << manifests.string() << "\nQVR=" << tmp_.path().string() << "\n";
  QvrProf_WriteString("OPTIONS", "KEEP", "NO", iniPath().c_str());
  ASSERT_EQ(QvrCs_Logon("PEER", peer::ArchivePeer::kHost, archive::kAdminUser, archive::kAdminPassword, 'T',
                        peer.port(), nullptr, &h_)
                .severity,
            QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  ASSERT_EQ(search(&folder, "A-1001"), 5);
  const QvrResult r = master(folder);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << "reason " << r.reason;
  GuiWaitBurningPrograms();
  // The volume number came from the server's counter, not from the settings.
  const std::vector<std::string> args = burnt();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[3], "volume=UJO00000001");
  EXPECT_EQ(ini(iniPath(), "TITLE", "VOLUMEID"), "1");
  const std::vector<uint32_t> requests = peer.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), 85u), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), 91u), requests.end());
  // KEEP=NO is a value: the manifest file stays; the log is gone.
  EXPECT_TRUE(fs::exists(manifests / "00000001.man"));
  EXPECT_FALSE(fs::exists(tmp_ / "manifest.log"));
  QvrCs_Logoff(h_, 0);
  h_ = nullptr;

  ASSERT_EQ(logon(stage_, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  EXPECT_EQ(search(&folder, "A-1001"), 5);
}

// A manifest folder another user made first, holding a manifest of theirs
// under the volume's name: this user's library cannot write there, and
// their file is not sent to the server as this user's manifest.
TEST_F(Mastering, AManifestAnotherUserPlantedIsNotSentAsTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as two other users";
  constexpr uid_t kUser = 61238, kOther = 61237;
  peer::ArchivePeer peer(source_.string());
  const fs::path manifests = tmp_ / "manifests";
  fs::create_directories(manifests);
  const fs::path planted = manifests / "00000001.man";
  const std::string theirs = "CD-ROM Volume UJO00000001\r\nnot this user's\r\n";
  std::ofstream(planted) << theirs;
  const std::string qvrIni = (Registry::hiveFolder(Hive::Machine) / "qvr.ini").string();
  fs::create_directories(Registry::hiveFolder(Hive::Machine));
  std::ofstream(qvrIni) << "[PATHS]\nMANIFEST=" << manifests.string() << "\nQVR=" << tmp_.path().string() << "\n";
  // The run is the user's: their folders and settings become theirs.
  // Only folders of this test's own below the system's temporary folder are opened up.
  const fs::path settings = fs::path(std::getenv("HOME")).parent_path();
  // The system's: TMPDIR names this test's own folder while the test runs.
  const fs::path systemTemp = hadTmp_ ? fs::path(oldTmp_) : fs::path("/tmp");
  auto below = [&](const fs::path& p) {
    const fs::path rest = p.lexically_relative(systemTemp);
    return !rest.empty() && rest != "." && *rest.begin() != "..";
  };
  for (const fs::path& top : {tmp_.path(), settings}) {
    ASSERT_TRUE(below(top)) << top;
    for (fs::path p = top; below(p); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    for (const auto& e : fs::recursive_directory_iterator(top)) ::lchown(e.path().c_str(), kUser, kUser);
    ::chown(top.c_str(), kUser, kUser);
  }
  for (const fs::path& p : {manifests, planted}) ASSERT_EQ(::chown(p.c_str(), kOther, kOther), 0);
  ASSERT_EQ(::chmod(manifests.c_str(), 0755), 0);
  ASSERT_EQ(QvrCs_Logon("PEER", peer::ArchivePeer::kHost, archive::kAdminUser, archive::kAdminPassword, 'T',
                        peer.port(), nullptr, &h_)
                .severity,
            QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  ASSERT_EQ(search(&folder, "A-1001"), 5);
  ASSERT_EQ(::setegid(kUser), 0);
  ASSERT_EQ(::seteuid(kUser), 0);
  const QvrResult r = master(folder);
  GuiWaitBurningPrograms();
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_EQ(::setegid(0), 0);
  QvrCs_Logoff(h_, 0);
  h_ = nullptr;
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, 70u);
  EXPECT_EQ(readFile(planted), theirs);
}

TEST_F(Mastering, DefaultBurningProgramMakesAnImageThatOpensAsAnArchive) {
  const auto xorriso = os::findProgram("xorriso");
  if (!xorriso) GTEST_SKIP() << "xorriso is not installed";
  ASSERT_EQ(masterLocal().severity, QVR_SEV_OK);
  GuiWaitBurningPrograms();
  const fs::path out = tmp_ / "volumes";
  fs::create_directories(out);
  const std::string script = (binDir() / "qvrburn.sh").string();
  ASSERT_EQ(os::runProgram({script, out.string() + "=" + stage_.string() + "/", "1", "volume=UJO00000001"}), 0);
  const fs::path image = out / "UJO00000001.iso";
  ASSERT_TRUE(fs::exists(image));
  const fs::path extracted = tmp_ / "extracted";
  ASSERT_EQ(os::runProgram({xorriso->string(), "-osirrox", "on", "-indev", image.string(), "-extract", "/",
                            extracted.string()}),
            0);
  EXPECT_FALSE(fs::exists(extracted / kGuiStagingMark));
  // Extracted files keep the image's read-only modes.
  for (const auto& e : fs::recursive_directory_iterator(extracted)) {
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  fs::permissions(extracted, fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(logon(extracted, kCdUser, kCdPassword).severity, QVR_SEV_OK);
  QvrFolder* folder = nullptr;
  EXPECT_EQ(search(&folder, "A-1001"), 5);
}

// Without a drive parameter the staging folder comes alone; a folder whose
// path holds "=" is still the staging folder, not a target and a folder.
TEST(MasteringBurner, StagingFolderWhosePathHoldsAnEqualSign) {
  const auto xorriso = os::findProgram("xorriso");
  if (!xorriso) GTEST_SKIP() << "xorriso is not installed";
  TempDir tmp;
  const fs::path stage = tmp.path() / "cd=1 stage";
  tmp.write("cd=1 stage/table/system.tbl", "[SYSTEM]\n");
  const std::string script = (binDir() / "qvrburn.sh").string();
  ASSERT_EQ(os::runProgram({script, stage.string() + "/", "1", "volume=UJO00000002"}), 0);
  EXPECT_TRUE(fs::exists(tmp.path() / "UJO00000002.iso"));
}

}  // namespace
}  // namespace ostrell::test
