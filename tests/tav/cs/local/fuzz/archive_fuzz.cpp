// libFuzzer target for the files a local archive is read from when the
// client opens it and works in it: the catalogue tables, the volume file, the
// view and load files, the archive's note files and index, the stored
// objects, the segment files (whose readers have a target of their own,
// tests/outside/keyfile/fuzz: here their rows' document locators reach the
// retrieval), and the note and named-query files of the client's installation.
//
// The standard fixture archive, with its documents' index rows loaded, is
// built once in a temporary folder. Byte 0 of an input picks one of its files
// (in the order of their paths); the rest of the input replaces that file's
// bytes. The client then logs on, lists the folders, opens each, searches it,
// opens the first documents with their notes and loads the named queries,
// as a user of a damaged disc would. Every answer is fine as long as nothing
// is read or written out of bounds, nothing hangs and nothing crashes; the
// file is put back before the next input.
//
// The seeds are the archive's own files, one per choice of byte 0;
// ARCHIVE_FUZZ_WRITE_SEEDS=<folder> writes them there and exits. The suite
// runs this entry over its seeds and their mutations for a few seconds;
// run_fuzz.sh is the longer run.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_queries.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrell::test;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct Stamp {
  off_t size = 0;
  int64_t mtime = 0;
};

Stamp stampOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {-1, 0};
  return {st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// One file of the built archive or client folder, as it was built.
struct GoodFile {
  fs::path path;
  std::string bytes;
  Stamp stamp;
};

struct Fixture {
  fs::path top, root, client;
  std::vector<GoodFile> files;
  std::string settingsFolder;
  QvrClientSettings settings{};

  Fixture() {
    char pattern[] = "/tmp/qvrarcfuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    top = pattern;
    // The settings store and the home folder of the run are its own.
    for (const char* sub : {"user", "machine", "home", "codepages"}) fs::create_directories(top / sub);
    setenv("OSTRELL_USER_SETTINGS", (top / "user").c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", (top / "machine").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (top / "home" / ".config").c_str(), 1);
    setenv("HOME", (top / "home").c_str(), 1);
    // The keyed-file library is loaded by name from the build's install folder.
    if (const char* bin = std::getenv("OSTRELL_BIN_DIR")) {
      setenv("OSTRELL_INSTALL_DIR", bin, 1);
    } else if (std::getenv("OSTRELL_INSTALL_DIR") == nullptr) {
      std::error_code ec;
      const fs::path self = fs::read_symlink("/proc/self/exe", ec);
      if (!ec) setenv("OSTRELL_INSTALL_DIR", (self.parent_path().parent_path() / "bin").c_str(), 1);
    }
    writeAll(top / "codepages" / "qvrcpcs.cfg", "#\n", 2);
    settingsFolder = (top / "codepages").string();
    settings.kind = QVR_KIND_CLIENT;
    settings.loadFolderList = settings.loadNamedQueries = settings.useNoteFlags = 1;
    settings.codePage = 1208;
    settings.localeFolder = settingsFolder.c_str();
    std::strcpy(settings.dateFormat, "%m/%d/%Y");
    std::strcpy(settings.timeFormat, "%H:%M:%S");
    std::strcpy(settings.dateTimeFormat, "%m/%d/%Y %H:%M:%S");
    settings.decimalChar = '.';
    settings.thousandsChar = ',';
    if (!QvrCs_Init(&settings)) std::abort();

    root = top / "archive";
    client = top / "client";
    archive::ArchiveModel model = archive::standardArchive();
    // The account and customer fields indexed, as a loaded archive's are.
    for (archive::AppGroupDef& g : model.appGroups) {
      g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | 0x1);
      g.fields[1].mask = static_cast<uint16_t>(g.fields[1].mask | 0x1);
    }
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root);
    builder.writeClient(client);
    ostrell::Registry machine(ostrell::Hive::Machine);
    if (!machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client.string()).ok()) std::abort();
    if (const std::string failed = archive::loadIndexRows(builder.model(), root); !failed.empty()) {
      std::fprintf(stderr, "archive fuzz: the index load failed: %s\n", failed.c_str());
      std::abort();
    }
    for (const fs::path& base : {root, client}) {
      for (const auto& e : fs::recursive_directory_iterator(base)) {
        if (!e.is_regular_file()) continue;
        files.push_back({e.path(), readAll(e.path()), stampOf(e.path())});
      }
    }
    std::sort(files.begin(), files.end(), [](const GoodFile& a, const GoodFile& b) { return a.path < b.path; });
    if (files.empty()) std::abort();
  }

  ~Fixture() {
    QvrCs_Term();
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  // Puts back every file the last input changed, directly or through a write
  // of the client (a note added, a counter stepped).
  void restore() {
    for (GoodFile& f : files) {
      const Stamp now = stampOf(f.path);
      if (now.size == f.stamp.size && now.mtime == f.stamp.mtime) continue;
      writeAll(f.path, f.bytes.data(), f.bytes.size());
      f.stamp = stampOf(f.path);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

uint8_t collectDoc(QvrFolder*, const void*, uint32_t) { return 1; }

void workIn(QvrHandle* h, const char* name) {
  QvrFolder* folder = nullptr;
  if (QvrCs_OpenFolder(h, name, &folder).severity != QVR_SEV_OK || folder == nullptr) return;
  const int32_t queries = QvrCs_GetNamedQueryCount(folder);
  if (queries > 0 && queries < 10000) {
    std::vector<QvrQueryName> names(static_cast<size_t>(queries));
    QvrCs_ListNamedQueries(folder, names.data());
    for (const QvrQueryName& q : names) {
      QvrQueryCriteria criteria{};
      QvrCs_LoadNamedQuery(folder, &q, &criteria);
    }
  }
  // The account most documents of the archive are filed under.
  static char account[] = "A-1001";
  for (int i = 0; i < folder->fieldCount; ++i) {
    folder->criteria[i].value1 = folder->criteria[i].value2 = nullptr;
    folder->criteria[i].op = QVR_OP_EQ;
  }
  if (folder->fieldCount > 0) folder->criteria[0].value1 = account;
  int32_t at[2] = {};
  if (QvrCs_SearchFolder(h, folder, 0, 0, nullptr, nullptr, nullptr, at).severity == QVR_SEV_OK) {
    int opened = 0;
    for (QvrHit* hit = QvrCs_GetFirstHit(h, folder); hit != nullptr && opened < 8; hit = QvrCs_GetNextHit(hit)) {
      for (int f = 0; f < folder->fieldCount; ++f) QvrCs_GetHitFieldText(h, folder, hit, f);
      QvrCs_GetHitNoteState(h, hit);
      QvrOpenDoc* doc = nullptr;
      ++opened;
      if (QvrCs_OpenDoc(h, folder, hit, &doc, 0, 0, collectDoc, nullptr).severity != QVR_SEV_OK || doc == nullptr)
        continue;
      if (QvrCs_RetrieveNotes(doc).severity == QVR_SEV_OK) {
        int n = 0;
        for (QvrNote* note = QvrCs_GetFirstNote(doc); note != nullptr && n < 100000; note = QvrCs_GetNextNote(note))
          ++n;
      }
      QvrCs_CloseDoc(doc);
    }
  }
  QvrCs_CloseFolder(h, folder, 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("ARCHIVE_FUZZ_WRITE_SEEDS")) {
    const Fixture& f = fixture();
    fs::create_directories(out);
    for (size_t i = 0; i < f.files.size() && i < 256; ++i) {
      std::string seed(1, static_cast<char>(i));
      seed += f.files[i].bytes;
      writeAll(fs::path(out) / ("seed-" + std::to_string(i)), seed.data(), seed.size());
    }
    std::printf("wrote %zu seeds to %s\n", std::min<size_t>(f.files.size(), 256), out);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  if (size == 0) return 0;
  const GoodFile& target = f.files[data[0] % f.files.size()];
  writeAll(target.path, data + 1, size - 1);

  QvrHandle* h = nullptr;
  const QvrResult r = QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0,
                                  f.root.c_str(), &h);
  if (r.severity == QVR_SEV_OK && h != nullptr) {
    const int32_t count = QvrCs_GetFolderCount(h);
    std::vector<std::string> names;
    if (count > 0 && count < 10000) {
      std::vector<QvrNamePair> pairs(static_cast<size_t>(count));
      QvrCs_GetFolderNames(h, pairs.data());
      for (const QvrNamePair& p : pairs) {
        if (p.name != nullptr && names.size() < 4) names.emplace_back(p.name);
      }
    }
    for (const std::string& name : names) workIn(h, name.c_str());
  }
  if (h != nullptr) QvrCs_Logoff(h, 0);
  f.restore();
  return 0;
}
