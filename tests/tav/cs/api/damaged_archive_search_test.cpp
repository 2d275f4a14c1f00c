// Folder searches through the programming interface on damaged copies of
// the fixture archive: each kind of damage gives the archive's damage error,
// told with the damaged file's name, and never another set of hits.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
    QvrAppGroupInfo invoices{};
    ASSERT_EQ(QvrReq_BeginCall(&h->session), QVR_RC_OK);
    ASSERT_EQ(QvrReq_LocalBeginCall(&h->session), QVR_RC_OK);
    const QvrReqRc got = QvrLocal_GetAppGroup(&h->session, 5001, &invoices);
    QvrReq_LocalEndCall(&h->session, QVR_RC_OK);
    QvrReq_EndCall(&h->session, QVR_RC_OK);
    ASSERT_EQ(got, QVR_RC_OK);
    invoices.perm.docPerms = 0xFF;
    constexpr int kRows = 30;
    std::vector<std::vector<QvrValue>> cells(kRows, std::vector<QvrValue>(6));
    std::vector<std::string> accounts(kRows);
    std::string app = "INVTXT";
    std::vector<QvrDocLocator> locators(kRows);
    std::vector<QvrDocChain> chain(kRows);
    for (int i = 0; i < kRows; ++i) {
      accounts[i] = "A-" + std::to_string(i % 3);
      cells[i][0].s = accounts[i].data();
      cells[i][1].i = 1000 + i % 5;
      cells[i][2].d = i * 1.5;
      cells[i][3].n = static_cast<int16_t>(19000 + i % 3);
      cells[i][4].b = 1641600000 + i;
      cells[i][5].s = app.data();
      std::snprintf(locators[i].objName, sizeof locators[i].objName, "%s", (std::to_string(i) + "FAA").c_str());
      locators[i].off = static_cast<uint32_t>(i);
      locators[i].annot = 'N';
      locators[i].compType = 'N';
      locators[i].priNid = 1;
      chain[i].doc.values = cells[i].data();
      chain[i].doc.locator = &locators[i];
      chain[i].next = i + 1 < kRows ? &chain[i + 1] : nullptr;
    }
    QvrSegmentInfo segment{};
    QvrLoadInfo load{};
    load.long1 = 19000;
    load.long2 = 19002;
    uint32_t count = 0;
    const QvrReqRc loaded =
        QvrReq_LoadIndexRows(&h->session, &invoices, chain.data(), nullptr, &segment, &load, &count);
    QvrXdr_Free(QvrXdr_AppGroupInfo, &invoices);
    QvrCs_Logoff(h, 0);
    ASSERT_EQ(loaded, QVR_RC_OK);
    ASSERT_EQ(count, static_cast<uint32_t>(kRows));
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
    const fs::path seg = data.parent_path().parent_path() / (data.parent_path().filename().string() + ".seg");
    // The row layout from the segment's description: 42 bytes before the
    // cells, then each field's cell length.
    const std::string segText = slurp(seg);
    std::string section;
    for (size_t at = segText.find('['); at != std::string::npos; at = segText.find('[', at + 1)) {
      section = segText.substr(at + 1, segText.find(']', at) - at - 1);
      if (section != "INDEXES") break;
    }
    auto entry = [&](const char* key) {
      char out[512] = {};
      QvrProf_GetString(section.c_str(), key, "", out, sizeof out, seg.c_str());
      return std::string(out);
    };
    const long length = std::strtol(entry("DATA_OFFSET").c_str(), nullptr, 10);
    const long multiplier = std::strtol(entry("BLOCK_MULTIPLIER").c_str(), nullptr, 10);
    const std::string first = entry("0");
    const long accountLength = std::strtol(first.substr(first.find(',') + 1).c_str(), nullptr, 10);
    if (length <= 0 || accountLength <= 0) return fs::path();
    // Row 6 (customer 1001): the customer number's high byte.
    std::string bytes = slurp(data);
    bytes[static_cast<size_t>((6 + multiplier) * length + 42 + accountLength)] = 0x40;
    spill(data, bytes);
    return data;
  });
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
