// Folder searches through the programming interface on damaged copies of
// the fixture archive: each kind of damage gives the archive's damage error,
// told with the damaged file's name, and never another set of hits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/wire/qvrquery.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The rows of the invoices' segment as its description in the group's
// segment file lays them out: 42 bytes before the cells, then each field's
// cell, with the type letter, length and range of each.
struct RowLayout {
  struct Cell {
    char type = 0;
    size_t offset = 0;
    size_t length = 0;
    double low = 0, high = 0;
    // A value of the cell's type inside the range (a decimal's ends are
    // kept with six places).
    bool holds(const uint8_t* p) const {
      uint64_t bits = 0;
      for (size_t i = 0; i < length; ++i) bits = bits << 8 | p[i];
      double v = 0;
      switch (type) {
        case 'N': v = static_cast<int16_t>(bits); break;
        case 'I': v = static_cast<int32_t>(bits); break;
        case 'B': v = static_cast<double>(static_cast<int64_t>(bits)); break;
        case 'D': std::memcpy(&v, &bits, sizeof v); break;
        default: return true;
      }
      const double slack = type == 'D' ? 1e-6 : 0;
      return !std::isnan(v) && v >= low - slack && v <= high + slack;
    }
  };
  size_t length = 0;
  size_t multiplier = 0;
  std::vector<Cell> cells;
  size_t rowAt(size_t row) const { return (row + multiplier) * length; }
};

RowLayout rowLayout(const fs::path& data) {
  RowLayout out;
  const fs::path seg = data.parent_path().parent_path() / (data.parent_path().filename().string() + ".seg");
  const std::string segText = slurp(seg);
  std::string section;
  for (size_t at = segText.find('['); at != std::string::npos; at = segText.find('[', at + 1)) {
    section = segText.substr(at + 1, segText.find(']', at) - at - 1);
    if (section != "INDEXES") break;
  }
  auto entry = [&](const std::string& key) {
    char text[512] = {};
    QvrProf_GetString(section.c_str(), key.c_str(), "", text, sizeof text, seg.c_str());
    return std::string(text);
  };
  out.length = std::strtoul(entry("DATA_OFFSET").c_str(), nullptr, 10);
  out.multiplier = std::strtoul(entry("BLOCK_MULTIPLIER").c_str(), nullptr, 10);
  size_t offset = 42;
  for (int i = 0;; ++i) {
    // Type code, cell length, lowest and highest value.
    std::vector<std::string> items;
    std::stringstream in(entry(std::to_string(i)));
    for (std::string item; std::getline(in, item, ',');) {
      if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'') item = item.substr(1, item.size() - 2);
      items.push_back(item);
    }
    if (items.size() < 4) break;
    RowLayout::Cell c;
    c.type = static_cast<char>(std::strtol(items[0].c_str(), nullptr, 10));
    c.length = std::strtoul(items[1].c_str(), nullptr, 10);
    c.offset = offset;
    c.low = std::strtod(items[2].c_str(), nullptr);
    c.high = std::strtod(items[3].c_str(), nullptr);
    offset += c.length;
    out.cells.push_back(c);
  }
  return out;
}

// What a search of customer 1001 answered: its hits as account and customer
// texts, or the step that failed.
struct Answer {
  bool ok = false;
  std::string failed;
  std::vector<std::string> hits;
};

class DamagedArchiveSearch : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = tmp_ / "archive";
    archive::ArchiveModel model = archive::standardArchive();
    for (archive::AppGroupDef& g : model.appGroups) {
      g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | 0x1);
      g.fields[1].mask = static_cast<uint16_t>(g.fields[1].mask | 0x1);
    }
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    loadInvoices();
    sound_ = search(root_);
    ASSERT_TRUE(sound_.ok) << sound_.failed;
    ASSERT_EQ(sound_.hits.size(), 6u);
  }

  // Thirty invoice rows, customers 1000 to 1004 in turn.
  void loadInvoices() {
    QvrHandle* h = nullptr;
    QvrResult r = QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0,
                              root_.c_str(), &h);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    const std::string failed = archive::loadThirtyInvoices(&h->session);
    QvrCs_Logoff(h, 0);
    ASSERT_EQ(failed, "");
  }

  static Answer search(const fs::path& archive) {
    Answer a;
    QvrHandle* h = nullptr;
    QvrResult r = QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0,
                              archive.c_str(), &h);
    if (r.severity != QVR_SEV_OK) {
      a.failed = "logon";
      return a;
    }
    QvrFolder* f = nullptr;
    if (QvrCs_OpenFolder(h, "Customer documents", &f).severity != QVR_SEV_OK) {
      a.failed = "open";
    } else {
      for (int i = 0; i < f->fieldCount; ++i) {
        f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
        f->criteria[i].op = QVR_OP_EQ;
      }
      char customer[] = "1001";
      f->criteria[1].value1 = customer;
      int32_t at[2];
      if (QvrCs_SearchFolder(h, f, 0, 0, nullptr, nullptr, nullptr, at).severity != QVR_SEV_OK) {
        a.failed = "search";
      } else {
        a.ok = true;
        for (QvrHit* x = QvrCs_GetFirstHit(h, f); x != nullptr; x = QvrCs_GetNextHit(x)) {
          a.hits.push_back(std::string(QvrCs_GetHitFieldText(h, f, x, 0)) + "/" + QvrCs_GetHitFieldText(h, f, x, 1));
        }
      }
      QvrCs_CloseFolder(h, f, 1);
    }
    QvrCs_Logoff(h, 0);
    return a;
  }

  // A copy of the archive with one file damaged; the damaged file's path.
  fs::path damagedCopy(const std::string& name, const std::function<fs::path(const fs::path&)>& damage) {
    const fs::path copy = tmp_ / name;
    fs::copy(root_, copy, fs::copy_options::recursive);
    return damage(copy);
  }

  // The segment's files of the invoices.
  static fs::path segmentFile(const fs::path& archive, const char* ext) {
    for (const auto& e : fs::recursive_directory_iterator(archive / "index")) {
      if (e.path().extension() == ext) return e.path();
    }
    return {};
  }

  // Searches the damaged copy: a failure, told with the file's name.
  void expectDamageError(const std::string& name, const std::function<fs::path(const fs::path&)>& damage) {
    SCOPED_TRACE(name);
    const fs::path file = damagedCopy(name, damage);
    ASSERT_FALSE(file.empty());
    ::testing::internal::CaptureStderr();
    const Answer a = search(tmp_ / name);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(a.ok) << "answered " << a.hits.size() << " hits";
    if (a.ok) {
      EXPECT_EQ(a.hits, sound_.hits) << "another set of hits";
    }
    EXPECT_NE(told.find(file.filename().string()), std::string::npos) << told;
  }

  TempDir tmp_;
  fs::path root_;
  Answer sound_;
};

TEST_F(DamagedArchiveSearch, AFlippedByteInANumberCellOfTheRowFile) {
  expectDamageError("number-cell", [](const fs::path& copy) {
    const fs::path data = segmentFile(copy, ".dat");
    const RowLayout row = rowLayout(data);
    if (row.cells.size() < 2) return fs::path();
    // Row 6 (customer 1001): the customer number's high byte.
    std::string bytes = slurp(data);
    bytes[row.rowAt(6) + row.cells[1].offset] = 0x40;
    spill(data, bytes);
    return data;
  });
}

// Every single-bit flip, and the complement, of each byte of the number
// cells of one row that the search shows. The row files carry no checksum:
// a flip is told by its value alone, so one that leaves the range the
// segment's description gives the field (or is no number at all) is
// refused as damage, and one that gives another value inside that range
// reads as that value. The figure of each field is printed.
TEST_F(DamagedArchiveSearch, FlipsInTheNumberCellsOfARowAreRefusedOutsideTheFieldsRange) {
  const fs::path copy = tmp_ / "flips";
  fs::copy(root_, copy, fs::copy_options::recursive);
  const fs::path data = segmentFile(copy, ".dat");
  const RowLayout row = rowLayout(data);
  ASSERT_EQ(row.cells.size(), 6u);
  const std::string sound = slurp(data);
  int flips = 0, outside = 0, caught = 0;
  for (const RowLayout::Cell& cell : row.cells) {
    if (cell.type == 'S') continue;
    int fieldFlips = 0, fieldCaught = 0;
    for (size_t b = 0; b < cell.length; ++b) {
      for (int mask : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF}) {
        std::string bytes = sound;
        const size_t at = row.rowAt(6) + cell.offset;
        bytes[at + b] = static_cast<char>(bytes[at + b] ^ mask);
        spill(data, bytes);
        const bool leaves = !cell.holds(reinterpret_cast<const uint8_t*>(bytes.data() + at));
        ::testing::internal::CaptureStderr();
        const Answer a = search(copy);
        const std::string told = ::testing::internal::GetCapturedStderr();
        const bool refused = !a.ok && told.find(data.filename().string()) != std::string::npos;
        EXPECT_EQ(refused, leaves) << cell.type << " cell, byte " << b << " ^ " << mask << ": " << told;
        if (!refused) {
          EXPECT_TRUE(a.ok) << a.failed;
          EXPECT_EQ(a.hits.size(), sound_.hits.size());
        }
        ++fieldFlips;
        fieldCaught += refused ? 1 : 0;
        outside += leaves ? 1 : 0;
      }
    }
    std::printf("%c cell of %u bytes: %d of %d flips refused\n", cell.type, static_cast<unsigned>(cell.length),
                fieldCaught, fieldFlips);
    flips += fieldFlips;
    caught += fieldCaught;
  }
  spill(data, sound);
  std::printf("number cells of row 6: %d of %d flips refused\n", caught, flips);
  EXPECT_EQ(flips, 22 * 9);
  EXPECT_EQ(caught, outside);
}

TEST_F(DamagedArchiveSearch, KeysOutOfOrderInAnIndexPage) {
  expectDamageError("key-order", [](const fs::path& copy) {
    const fs::path index = segmentFile(copy, ".ind");
    std::string bytes = slurp(index);
    // Every leaf page of plain keys holding three or more (the live ones
    // among the copies a writer left): its first two keys change places.
    bool swapped = false;
    for (size_t at = 4096 * 2; at + 4096 <= bytes.size(); at += 4096) {
      uint16_t flags, lower;
      std::memcpy(&flags, &bytes[at + 10], 2);
      std::memcpy(&lower, &bytes[at + 12], 2);
      const size_t keys = lower >= 16 ? (lower - 16u) / 2 : 0;
      if ((flags & 0x7) != 0x2 || keys < 3) continue;
      uint16_t first, second, nodeFlags;
      std::memcpy(&first, &bytes[at + 16], 2);
      std::memcpy(&second, &bytes[at + 18], 2);
      std::memcpy(&nodeFlags, &bytes[at + first + 4], 2);
      if (nodeFlags != 0) continue;
      std::memcpy(&bytes[at + 16], &second, 2);
      std::memcpy(&bytes[at + 18], &first, 2);
      swapped = true;
    }
    if (!swapped) return fs::path();
    spill(index, bytes);
    return index;
  });
}

TEST_F(DamagedArchiveSearch, AnEmptiedTableOfFolderApplications) {
  expectDamageError("folagapp", [](const fs::path& copy) {
    const fs::path table = copy / "table" / "folagapp.tbl";
    spill(table, "");
    return table;
  });
}

TEST_F(DamagedArchiveSearch, AMissingSectionOfTheCatalogue) {
  struct Case {
    const char* table;
    const char* section;
  } cases[] = {{"fol", "FOLDERS"},      {"fol", "7001"}, {"ag", "APPLICATION_GROUPS"}, {"ag", "5001"},
               {"app", "APPLICATIONS"}, {"app", "6001"}, {"system", "SYSTEM"}};
  for (const Case& c : cases) {
    expectDamageError(std::string(c.table) + "-" + c.section, [&](const fs::path& copy) {
      const fs::path table = copy / "table" / (std::string(c.table) + ".tbl");
      QvrProf_WriteString(c.section, nullptr, nullptr, table.c_str());
      return table;
    });
  }
}

}  // namespace
}  // namespace ostrell::test
