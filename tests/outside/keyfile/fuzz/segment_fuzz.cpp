// libFuzzer target for what a segment reads from disk: the segment
// description in the group's .seg file, the records of the data file, the
// index file, and the WHERE text the search parses.
//
// A good segment (three fields, 20 rows) is built once. Byte 0 picks what the
// input replaces:
//   0  the .seg text
//   1  the data file's records (behind a valid header, so every input
//      reaches the record reader)
//   2  both: the .seg text up to the first NUL byte, the records after it
//   3  the WHERE text
//   4  the whole index file (.ind)
// The segment is then opened and searched with a few texts; every answer is
// fine as long as nothing is read out of bounds, nothing crashes and no
// answer other than the documented ones comes back.
//
// The seeds are the good segment's own files, one per choice
// (segment_fuzz.h); SEGMENT_FUZZ_WRITE_SEEDS=<folder> writes them there and
// exits. The suite runs this entry over its seeds and their mutations
// (tests/outside/keyfile/segment_fuzz_test.cpp); run_fuzz.sh is the longer run.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outside/keyfile/qvrct32_api.h"
#include "tests/outside/keyfile/fuzz/segment_fuzz.h"
#include "platform/os/ordinal_table.h"
#include "tav/cs/local/segment_files.h"
#include "tav/cs/rt/qvrprof.h"

extern "C" const OstrellOrdinalTable ostrell_ordinal_table;

namespace {

using namespace ostrell::local;

void* entry(void*, unsigned ordinal) {
  return ordinal < ostrell_ordinal_table.count ? ostrell_ordinal_table.entries[ordinal] : nullptr;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
}

struct Fixture {
  QvrKfApi kf{};
  SegmentEnv env;
  std::vector<QvrAppGroupField> fields;
  QvrAppGroupInfo group{};
  std::string segFile, dataFile, indexFile, goodSeg, goodData, goodIndex;
  uint32_t headerBytes = 0;

  Fixture() {
    if (!QvrKf_BindApi(&entry, nullptr, &kf) || kf.start(1024, 33, 32) != QVRKF_OK) std::abort();
    char pattern[] = "/tmp/qvrsegfuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    env.kf = &kf;
    env.indexDir = std::string(pattern) + "/";
    fields.resize(3);
    std::memset(fields.data(), 0, fields.size() * sizeof fields[0]);
    std::strcpy(fields[0].name, "name");
    fields[0].type = 'S';
    fields[0].stringLen = 8;
    std::strcpy(fields[1].name, "num");
    fields[1].type = 'I';
    fields[1].mask = 0x04;
    std::strcpy(fields[2].name, "big");
    fields[2].type = 'B';
    std::strcpy(group.agidName, "FZZ");
    group.fields = fields.data();
    group.fieldCount = 3;

    std::vector<std::vector<QvrValue>> values(20, std::vector<QvrValue>(3));
    std::vector<std::string> texts(20);
    std::vector<QvrDocLocator> locs(20);
    std::vector<QvrDocChain> chain(20);
    for (int r = 0; r < 20; ++r) {
      texts[r] = std::string(1, static_cast<char>('a' + r % 5)) + std::to_string(r);
      values[r][0].s = texts[r].data();
      values[r][1].i = r % 4;
      values[r][2].b = (int64_t{1} << 40) * (r % 3);
      chain[r].doc.values = values[r].data();
      chain[r].doc.locator = &locs[r];
      chain[r].next = r + 1 < 20 ? &chain[r + 1] : nullptr;
    }
    QvrSegmentInfo seg{};
    std::strcpy(seg.name, "SEG");
    uint32_t added = 0;
    if (QvrSeg_AddRows(env, &group, &seg, chain.data(), nullptr, 0, 20, &added) != 0 || added != 20) std::abort();
    segFile = env.indexDir + "FZZ.seg";
    QvrProf_WriteString("SEG", "INDEX_FILE", "1", segFile.c_str());
    QvrProf_WriteString("SEG", "VERSION", "4", segFile.c_str());
    QvrProf_WriteString("SEG", "TOTAL_ROWS", "20", segFile.c_str());
    dataFile = env.indexDir + "FZZ/00000001.dat";
    indexFile = env.indexDir + "FZZ/00000001.ind";
    goodSeg = readAll(segFile);
    goodData = readAll(dataFile);
    goodIndex = readAll(indexFile);
    if (goodSeg.empty() || goodData.empty() || goodIndex.empty()) std::abort();
    const uint32_t length = 42 + 8 + 4 + 8;
    headerBytes = length;  // the first record lies one record length in
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(env.indexDir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void search(QvrSegmentFiles& seg, const Fixture& f, std::string_view text) {
  auto expr = QvrSeg_ParseWhere(seg, text);
  if (!expr) return;
  SegmentSearch s;
  QvrDocRecord* hit = nullptr;
  SegmentEnv env = f.env;
  int r = QvrSeg_Search(env, seg, s, *expr, &f.group, &hit, true);
  for (int n = 0; r == 1 && n < 100; ++n) r = QvrSeg_NextHit(seg, s, &f.group, &hit);
  if (r < -1 || r > 1) std::abort();
  QvrXdr_FreeHitRecord(&f.group, &hit);
}

}  // namespace

namespace segfuzz {

std::vector<Seed> seeds() {
  const Fixture& f = fixture();
  auto seed = [](uint8_t mode, const std::string& body) {
    Seed s{mode};
    s.insert(s.end(), body.begin(), body.end());
    return s;
  };
  const std::string records = f.goodData.substr(f.headerBytes);
  return {seed(0, f.goodSeg),
          seed(1, records),
          seed(2, f.goodSeg + std::string(1, '\0') + records),
          seed(3, "num >= 1 AND name LIKE 'b%'"),
          seed(3, "name IN ('a0', 'b1') OR big BETWEEN 0 AND 1099511627776"),
          seed(4, f.goodIndex)};
}

}  // namespace segfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("SEGMENT_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(out);
    int n = 0;
    for (const segfuzz::Seed& seed : segfuzz::seeds()) {
      writeAll(std::string(out) + "/seed-" + std::to_string(n++), seed.data(), seed.size());
    }
    std::printf("wrote %d seeds to %s\n", n, out);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 5;
  const char* body = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  std::string seg = f.goodSeg, records = f.goodData.substr(f.headerBytes), where = "num >= 1 AND name LIKE 'b%'";
  std::string index = f.goodIndex;
  switch (mode) {
    case 0: seg.assign(body, n); break;
    case 1: records.assign(body, n); break;
    case 2: {
      const void* nul = std::memchr(body, 0, n);
      const size_t cut = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - body) : n;
      seg.assign(body, cut);
      records.assign(cut < n ? body + cut + 1 : body, cut < n ? n - cut - 1 : 0);
      break;
    }
    case 3: where.assign(body, n); break;
    default: index.assign(body, n); break;
  }
  writeAll(f.indexFile, index.data(), index.size());
  writeAll(f.segFile, seg.data(), seg.size());
  std::string file = f.goodData.substr(0, f.headerBytes) + records;
  writeAll(f.dataFile, file.data(), file.size());

  int rc = -1;
  auto s = QvrSeg_Open(f.env, &f.group, "SEG", &rc);
  if (!s) {
    if (rc != kSegOpenDamaged && rc != kSegOpenOldVersion && rc != kSegOpenTooManyFields) std::abort();
    return 0;
  }
  search(*s, f, "");
  search(*s, f, where);
  search(*s, f, "big = 1099511627776 OR num < 2");
  return 0;
}
