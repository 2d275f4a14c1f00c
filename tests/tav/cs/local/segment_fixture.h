// A segment of generated rows in a temporary index folder, loaded and opened
// through the segment layer with the keyed-file library bound as the archive
// binds it. Each row's locator offset holds its row number, so hits name the
// rows they come from.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outside/keyfile/qvrct32_api.h"
#include "platform/os/library.h"
#include "tav/cs/local/segment_files.h"
#include "tav/cs/rt/qvrprof.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

struct FieldDef {
  std::string name;
  char type;
  uint16_t length = 0;  // 'S' only
  uint16_t mask = 0;    // 0x04: the segment-date field
};

// One value per field: text for 'S', the integer for 'B', 'I', 'N', the double for 'D'.
struct CellValue {
  std::string text;
  int64_t integer = 0;
  double floating = 0;
};
using RowValues = std::vector<CellValue>;

class SegmentFixture {
 public:
  explicit SegmentFixture(std::vector<FieldDef> fields, const char* agidName = "AAA") : defs_(std::move(fields)) {
    std::string error;
    lib_ = os::Library::load(QVRKF_LIBRARY_NAME, &error);
    EXPECT_TRUE(lib_) << error;
    if (!lib_) return;
    EXPECT_TRUE(QvrKf_BindApi(&lookup, &*lib_, &kf_));
    kf_.start(1024, 33, 32);
    env_.kf = &kf_;
    env_.indexDir = (tmp_ / "index").string() + "/";
    std::filesystem::create_directories(env_.indexDir);
    env_.cancel = &cancel_;
    std::memset(&group_, 0, sizeof group_);
    group_.agid = 5001;
    std::strncpy(group_.agidName, agidName, sizeof group_.agidName - 1);
    fields_.resize(defs_.size());
    for (size_t i = 0; i < defs_.size(); ++i) {
      QvrAppGroupField& f = fields_[i];
      std::memset(&f, 0, sizeof f);
      std::strncpy(f.name, defs_[i].name.c_str(), sizeof f.name - 1);
      f.type = defs_[i].type;
      f.stringLen = defs_[i].length;
      f.mask = defs_[i].mask;
    }
    group_.fields = fields_.data();
    group_.fieldCount = static_cast<uint16_t>(fields_.size());
    std::memset(&segment_, 0, sizeof segment_);
    std::strcpy(segment_.name, "SEG1");
  }
  ~SegmentFixture() {
    segment.reset();
    if (lib_) kf_.stop();
  }
  SegmentFixture(const SegmentFixture&) = delete;
  SegmentFixture& operator=(const SegmentFixture&) = delete;

  // Adds rows through the row loader as a chain (or a block list) and keeps
  // the bookkeeping the index load keeps. Row numbers continue across loads.
  int load(const std::vector<RowValues>& rows, bool asBlocks = false) {
    std::vector<std::vector<QvrValue>> values(rows.size());
    std::vector<std::vector<std::string>> texts(rows.size());
    std::vector<QvrDocLocator> locators(rows.size());
    std::vector<QvrDocChain> chain(rows.size());
    std::vector<QvrDocRecord> records(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      texts[r].resize(defs_.size());
      values[r].resize(defs_.size());
      for (size_t i = 0; i < defs_.size(); ++i) {
        const CellValue& c = rows[r][i];
        QvrValue& v = values[r][i];
        switch (defs_[i].type) {
          case 'S':
            texts[r][i] = c.text;
            v.s = texts[r][i].data();
            break;
          case 'B': v.b = c.integer; break;
          case 'I': v.i = static_cast<int32_t>(c.integer); break;
          case 'N': v.n = static_cast<int16_t>(c.integer); break;
          case 'D': v.d = c.floating; break;
        }
      }
      QvrDocLocator& l = locators[r];
      std::memset(&l, 0, sizeof l);
      std::snprintf(l.objName, sizeof l.objName, "OBJ%06zu", loaded_ + r);
      l.off = static_cast<uint32_t>(loaded_ + r);
      l.len = 100;
      l.annot = 'N';
      l.compType = 'N';
      l.priNid = 1;
      QvrDocRecord& d = asBlocks ? records[r] : chain[r].doc;
      std::memset(&d, 0, sizeof d);
      d.values = values[r].data();
      d.locator = &l;
      if (!asBlocks) chain[r].next = r + 1 < rows.size() ? &chain[r + 1] : nullptr;
    }
    std::vector<QvrDocRecord*> blockPtrs;
    for (size_t b = 0; b < rows.size(); b += QVR_DOC_BLOCK) blockPtrs.push_back(&records[b]);
    QvrDocBlockList blocks{static_cast<uint32_t>(rows.size()), blockPtrs.data()};
    uint32_t added = 0;
    int rc = local::QvrSeg_AddRows(env_, &group_, &segment_, asBlocks ? nullptr : chain.data(),
                                   asBlocks ? &blocks : nullptr, 0, static_cast<uint32_t>(rows.size()), &added);
    if (rc == 0) {
      loaded_ += added;
      write("INDEX_FILE", "1");
      write("VERSION", "4");
      write("TOTAL_ROWS", std::to_string(loaded_));
    }
    return rc;
  }

  void write(const char* key, const std::string& value) {
    QvrProf_WriteString("SEG1", key, value.c_str(), segFile().c_str());
  }
  std::string read(const char* key) const {
    char out[2048];
    QvrProf_GetString("SEG1", key, "", out, sizeof out, segFile().c_str());
    return out;
  }
  std::string segFile() const { return env_.indexDir + group_.agidName + ".seg"; }
  std::string dataFile() const { return env_.indexDir + group_.agidName + "/00000001.dat"; }

  int open() {
    int rc = -1;
    segment = local::QvrSeg_Open(env_, &group_, "SEG1", &rc);
    return rc;
  }

  // The row numbers of the hits in the order they come; nothing when the
  // text does not parse; {-1} when the search fails.
  std::optional<std::vector<int64_t>> search(const std::string& where) {
    auto expr = local::QvrSeg_ParseWhere(*segment, where);
    if (!expr) return std::nullopt;
    std::vector<int64_t> rows;
    QvrDocRecord* hit = nullptr;
    int r = local::QvrSeg_Search(env_, *segment, search_, *expr, &group_, &hit, true);
    while (r == 1) {
      rows.push_back(hit->locator->off);
      r = local::QvrSeg_NextHit(*segment, search_, &group_, &hit);
    }
    QvrXdr_FreeHitRecord(&group_, &hit);
    if (r < 0) return std::vector<int64_t>{-1};
    return rows;
  }

  // The first hit of a search, for looking at its values; the caller frees it.
  QvrDocRecord* firstHit(const std::string& where) {
    auto expr = local::QvrSeg_ParseWhere(*segment, where);
    QvrDocRecord* hit = nullptr;
    if (expr) local::QvrSeg_Search(env_, *segment, search_, *expr, &group_, &hit, true);
    return hit;
  }

  static void* lookup(void* lib, unsigned ordinal) { return static_cast<os::Library*>(lib)->entryByOrdinal(ordinal); }

  TempDir tmp_;
  std::vector<FieldDef> defs_;
  std::optional<os::Library> lib_;
  QvrKfApi kf_{};
  std::atomic<int> cancel_{0};
  local::SegmentEnv env_;
  std::vector<QvrAppGroupField> fields_;
  QvrAppGroupInfo group_{};
  QvrSegmentInfo segment_{};
  local::SegmentSearch search_;
  std::unique_ptr<local::QvrSegmentFiles> segment;
  size_t loaded_ = 0;
};

}  // namespace ostrell::test
