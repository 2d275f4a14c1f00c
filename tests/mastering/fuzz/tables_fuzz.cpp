// libFuzzer target for what the CD-ROM mastering reads back from a staged
// volume before it adds a folder: the definition tables already in the
// volume's table folder (their id lists, sections and keys) and the
// mastering settings file.
//
// The claims folder is staged once into a table folder of its own; those
// tables and a settings file are the good files. Byte 0 of an input picks one
// of them; the rest of the input replaces its bytes. A second folder (other
// ids, the same groups) is then staged onto the tables, as a second run of
// the mastering does. Any answer of makeTables is fine as long as nothing is
// read or written out of bounds, nothing hangs and nothing crashes; the files
// are put back before the next input.
//
// The seeds are the good files, one per choice of byte 0;
// TABLES_FUZZ_WRITE_SEEDS=<folder> writes them there and exits. The suite
// runs this entry over its seeds and their mutations for a few seconds;
// run_fuzz.sh is the longer run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mastering/qvrmst.h"
#include "tests/mastering/claims_folder.h"

namespace {

namespace fs = std::filesystem;

const char* const kTables[] = {"ag2fol.tbl", "agfld.tbl", "agperms.tbl",  "app.tbl",      "agfldal.tbl",
                               "fol.tbl",    "folfld.tbl", "folfldus.tbl", "folperms.tbl", "user.tbl"};
constexpr char kSettings[] = "[VERSION]\nVERSION=2\n[OPTIONS]\nUSERID=cdrom\nPASSWORD=secret\nCOMPRESSION=Yes\n";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string folderArg(const fs::path& p) { return p.string() + '/'; }

struct Fixture {
  fs::path top;
  std::vector<std::pair<fs::path, std::string>> files;  // the good files
  ostrell::test::FolderModel first, second;

  Fixture() {
    char pattern[] = "/tmp/qvrmstfuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    top = pattern;
    for (const char* sub : {"table", "load", "view", "machine", "user"}) fs::create_directories(top / sub);
    // The settings store (where qvr.ini lies) is the run's own.
    setenv("OSTRELL_MACHINE_SETTINGS", (top / "machine").c_str(), 1);
    setenv("OSTRELL_USER_SETTINGS", (top / "user").c_str(), 1);
    writeAll(top / "QVRMSTR.INI", kSettings, sizeof kSettings - 1);
    ostrell::test::buildClaimsFolder(first);
    ostrell::test::buildClaimsFolder(second);
    second.info.fid = 8;
    ostrell::test::FolderModel::put(second.info.name, "Claims of 2026");
    if (stage(first) != 1) std::abort();
    for (const char* name : kTables) files.emplace_back(top / "table" / name, readAll(top / "table" / name));
    files.emplace_back(top / "QVRMSTR.INI", kSettings);
    restore();
  }

  ~Fixture() {
    std::error_code ec;
    fs::remove_all(top, ec);
  }

  int stage(ostrell::test::FolderModel& model) {
    return makeTables(model.finish(), "Claims on the volume", folderArg(top / "table").c_str(),
                      folderArg(top / "load").c_str(), folderArg(top / "view").c_str(),
                      (top / "QVRMSTR.INI").c_str(), 'N');
  }

  void restore() {
    for (const auto& [path, bytes] : files) writeAll(path, bytes.data(), bytes.size());
    for (const char* sub : {"load", "view"}) {
      std::error_code ec;
      fs::remove_all(top / sub, ec);
      fs::create_directories(top / sub);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("TABLES_FUZZ_WRITE_SEEDS")) {
    const Fixture& f = fixture();
    fs::create_directories(out);
    for (size_t i = 0; i < f.files.size(); ++i) {
      std::string seed(1, static_cast<char>(i));
      seed += f.files[i].second;
      writeAll(fs::path(out) / ("seed-" + std::to_string(i)), seed.data(), seed.size());
    }
    std::printf("wrote %zu seeds to %s\n", f.files.size(), out);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  if (size == 0) return 0;
  writeAll(f.files[data[0] % f.files.size()].first, data + 1, size - 1);
  const int rc = f.stage(f.second);
  if (rc < -1 || rc > 1) std::abort();
  f.restore();
  return 0;
}
