// libFuzzer target for what a segment reads from disk besides its index: the
// segment description in the group's .seg file and the records of the data
// file, and the WHERE text the search parses.
//
// A good segment (three fields, 20 rows) is built once. Byte 0 picks what the
// input replaces:
//   0  the .seg text
//   1  the data file's records (behind a valid header, so every input
//      reaches the record reader)
//   2  both: the .seg text up to the first NUL byte, the records after it
//   3  the WHERE text
// The segment is then opened and searched with a few texts; every answer is
// fine as long as nothing is read out of bounds, nothing crashes and no
// answer other than the documented ones comes back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outside/keyfile/qvrct32_api.h"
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
  std::string segFile, dataFile, goodSeg, goodData;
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
    goodSeg = readAll(segFile);
    goodData = readAll(dataFile);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = fixture();
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 4;
  const char* body = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  std::string seg = f.goodSeg, records = f.goodData.substr(f.headerBytes), where = "num >= 1 AND name LIKE 'b%'";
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
    default: where.assign(body, n); break;
  }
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
