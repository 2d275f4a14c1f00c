// Damaged archive files, kind by kind: catalogue tables, segment index and
// row files, and stored objects of every compression type. Each damage gives
// the call an error or the exact answer of the whole file; never a crash, a
// hang, or success with another answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tav/cs/codec/qvrcmp.h"
#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"
#include "tests/tav/cs/local/segment_fixture.h"
#include "tests/tav/cs/local/storage_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct Damage {
  const char* name;
  std::function<std::string(const std::string&)> apply;
};

// The first number of every id list and user id, replaced.
std::string replaceIds(const std::string& text, const std::string& by) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    for (const char* key : {"GROUPS=", "IDS=", "APPLICATIONS=", "UID="}) {
      if (line.rfind(key, 0) == 0) {
        const size_t from = std::strlen(key);
        size_t to = from;
        while (to < line.size() && line[to] >= '0' && line[to] <= '9') ++to;
        if (to > from) line = line.substr(0, from) + by + line.substr(to);
      }
    }
    out += line;
    if (end < text.size()) out += '\n';
    pos = end + 1;
  }
  return out;
}

const std::vector<Damage>& tableDamages() {
  static const std::vector<Damage> kinds = {
      {"emptied", [](const std::string&) { return std::string(); }},
      {"cut inside a line",
       [](const std::string& t) {
         size_t at = t.size() / 2;
         while (at > 1 && (t[at - 1] == '\n' || t[at] == '\n')) --at;
         return t.substr(0, at);
       }},
      {"garbage inside",
       [](const std::string& t) {
         std::string g = t;
         for (size_t i = g.size() / 3; i < g.size() / 3 + 40 && i < g.size(); ++i) g[i] = static_cast<char>(0x80 + i % 90);
         g[g.size() / 3] = '\n';
         return g;
       }},
      {"NUL-filled", [](const std::string& t) { return std::string(t.size(), '\0'); }},
      {"huge numbers", [](const std::string& t) { return replaceIds(t, "99999999999999999999"); }},
      {"negative numbers", [](const std::string& t) { return replaceIds(t, "-7"); }},
  };
  return kinds;
}

// ---- Catalogue tables -------------------------------------------------------

class TableDamageTest : public LocalArchiveTest {
 protected:
  // What one lookup answers, as text: its code and what it delivered.
  using Probe = std::function<std::string(QvrSession*)>;

  // Runs the probe inside a local call as the request layer does, and
  // answers its text with the call's own code.
  std::string run(const Probe& probe) {
    EXPECT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_OK);
    const std::string answer = probe(*session_);
    const QvrReqRc callRc = QvrLocal_EndCall(*session_, QVR_RC_OK);
    return answer + " call " + std::to_string(callRc);
  }

  // emptied: what an emptied table may answer, where an empty table is as
  // valid as a full one (an archive without any entry of it): an absent
  // permission entry refuses access; a folder without application links
  // offers every application of its groups, which no check can tell apart.
  void check(const char* table, const Probe& probe, std::optional<std::string> emptied = std::nullopt) {
    ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
    const std::string whole = run(probe);
    ASSERT_NE(whole.rfind("0 ", 0), std::string::npos) << "the whole table answers: " << whole;
    const std::string path = this->table(table);
    const std::string text = slurp(path);
    for (const Damage& d : tableDamages()) {
      SCOPED_TRACE(std::string(table) + ".tbl " + d.name);
      spill(path, d.apply(text));
      const std::string damaged = run(probe);
      // The exact answer, or the lookup and its call both fail with 6.
      const bool allowed = emptied && std::string(d.name) == "emptied" && damaged == *emptied;
      if (damaged != whole && !allowed) {
        EXPECT_EQ(damaged.substr(0, 2), "6 ") << damaged << " (whole: " << whole << ")";
        EXPECT_EQ(damaged.substr(damaged.size() - 7), " call 6") << damaged;
      }
      spill(path, text);
    }
    EXPECT_EQ(run(probe), whole);
  }
};

TEST_F(TableDamageTest, GroupsOfAUserFailClosed) {
  check("group", [](QvrSession* s) {
    QvrGroupInfo g{};
    QvrReqRc rc = QvrLocal_ListGroups(s, nullptr, nullptr, 1003, &g);
    std::string out = std::to_string(rc);
    for (; rc == QVR_RC_OK; rc = QvrLocal_NextGroup(s, &g)) out += " " + std::to_string(g.gid) + ":" + g.name;
    return out;
  });
}

TEST_F(TableDamageTest, UsersFailClosed) {
  check("user", [](QvrSession* s) {
    QvrUserInfo u{};
    QvrReqRc rc = QvrLocal_ListUsers(s, "'VIEWER'", nullptr, 3, &u);
    return std::to_string(rc) + " " + std::to_string(u.uid) + " " + u.password;
  });
}

TEST_F(TableDamageTest, PermissionsAndRestrictionsFailClosed) {
  check("agperms", [](QvrSession* s) {
    QvrAppGroupPerm p{};
    QvrReqRc rc = QvrLocal_GetAgPermissions(s, 5002, "IN (1003,80005)", 0, 1, &p);
    std::string out = std::to_string(rc) + " " + std::to_string(p.id) + " " + std::to_string(p.idPerms) + " " +
                      (p.qRestrict != nullptr ? p.qRestrict : "-");
    std::free(p.qRestrict);
    return out;
  }, "11 0 0 - call 0");
}

TEST_F(TableDamageTest, ApplicationsOfAFolderFailClosed) {
  // An emptied table would let the folder show every application of its
  // groups: it is damage like any other.
  check("folagapp", [](QvrSession* s) {
    int32_t aid = 0;
    QvrReqRc rc = QvrLocal_ListFolderApps(s, 7001, 5001, &aid);
    std::string out = std::to_string(rc);
    for (; rc == QVR_RC_OK; rc = QvrLocal_NextFolderApp(s, &aid)) out += " " + std::to_string(aid);
    return out;
  });
}

// A table without a section that its writers always give it, or without the
// section of an id its list names: the lookup and its call fail, and the
// message names the table.
TEST_F(TableDamageTest, MissingSectionsAreDamage) {
  ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
  const auto folders = [](QvrSession* s) {
    QvrFolderInfo f{};
    QvrReqRc rc = QvrLocal_ListFolders(s, &f);
    std::string out = std::to_string(rc);
    for (; rc == QVR_RC_OK; rc = QvrLocal_NextFolder(s, &f)) out += " " + std::to_string(f.fid);
    return out;
  };
  const auto groups = [](QvrSession* s) {
    QvrAppGroupInfo g{};
    QvrReqRc rc = QvrLocal_ListAppGroups(s, nullptr, 0, &g);
    std::string out = std::to_string(rc);
    for (; rc == QVR_RC_OK; rc = QvrLocal_NextAppGroup(s, &g)) out += " " + std::to_string(g.agid);
    return out;
  };
  const auto applications = [](QvrSession* s) {
    QvrAppInfo a{};
    QvrReqRc rc = QvrLocal_ListApplications(s, 5001, 0, 0, &a);
    std::string out = std::to_string(rc);
    while (rc == QVR_RC_OK) {
      out += " " + std::to_string(a.aid);
      QvrXdr_Free(QvrXdr_AppInfo, &a);
      a = QvrAppInfo{};
      rc = QvrLocal_NextApplication(s, 5001, 0, 0, &a);
    }
    return out;
  };
  const auto storageSets = [](QvrSession* s) {
    QvrStorageSetInfo ss{};
    QvrReqRc rc = QvrLocal_ListStorageSets(0, 0, 1, &ss);
    std::string out = std::to_string(rc);
    for (; rc == QVR_RC_OK; rc = QvrLocal_ListStorageSets(0, 0, 0, &ss)) {
      out += " " + std::to_string(ss.sid);
      QvrXdr_Free(QvrXdr_StorageSetInfo, &ss);
    }
    (void)s;
    return out;
  };
  const auto system = [](QvrSession* s) {
    QvrSystemParms p{};
    const QvrReqRc rc = QvrLocal_ReadSystemParams(s, &p);
    return std::to_string(rc) + " " + std::to_string(p.passwdMinLen);
  };
  struct Case {
    const char* table;
    const char* section;
    std::function<std::string(QvrSession*)> probe;
  } cases[] = {{"fol", "FOLDERS", folders},          {"fol", "7002", folders},
               {"ag", "APPLICATION_GROUPS", groups}, {"ag", "5002", groups},
               {"app", "APPLICATIONS", applications}, {"app", "6002", applications},
               {"ss", "STORAGE_SETS", storageSets},  {"ss", "100", storageSets},
               {"system", "SYSTEM", system}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " [" + c.section + "]");
    const std::string path = table(c.table);
    const std::string text = slurp(path);
    const std::string whole = run(c.probe);
    ASSERT_EQ(whole.rfind("0 ", 0), 0u) << whole;
    ASSERT_EQ(QvrProf_WriteString(c.section, nullptr, nullptr, path.c_str()), 0);
    ::testing::internal::CaptureStderr();
    const std::string damaged = run(c.probe);
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(damaged.substr(damaged.size() - 7), " call 6") << damaged;
    EXPECT_NE(told.find(path), std::string::npos) << told;
    spill(path, text);
    EXPECT_EQ(run(c.probe), whole);
  }
}

// A hit's value is kept by its group field's type and shown by its folder
// field's: a folder field and the group field it shows that disagree on the
// type (a damaged TYPE line of either table) fail the folder's field map,
// where the hit list would have read a number as the address of a text.
TEST_F(TableDamageTest, FieldMapOfFieldsOfAnotherTypeIsDamage) {
  ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
  const auto map = [](QvrSession* s) {
    QvrFolderFieldMap m[4]{};
    const QvrReqRc rc = QvrLocal_ReadFieldMap(s, 7001, 5001, 4, m);
    std::string out = std::to_string(rc);
    for (const QvrFolderFieldMap& e : m) out += " " + std::to_string(e.index1);
    return out;
  };
  const std::string whole = run(map);
  ASSERT_EQ(whole, "0 0 1 3 2 call 0");
  struct Case {
    const char* table;
    const char* section;
    const char* type;
  } cases[] = {{"folfld", "7001|1", "83"}, {"agfld", "5001|1", "83"}, {"folfld", "7001|3", "73"}};
  // A folder field of a text kind serves a field of any type.
  const std::string folderFields = slurp(table("folfld"));
  ASSERT_EQ(QvrProf_WriteString("7001|1", "TYPE", "84", table("folfld").c_str()), 0);
  EXPECT_EQ(run(map), whole);
  spill(table("folfld"), folderFields);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " [" + c.section + "] TYPE=" + c.type);
    const std::string path = table(c.table);
    const std::string text = slurp(path);
    ASSERT_EQ(QvrProf_WriteString(c.section, "TYPE", c.type, path.c_str()), 0);
    ::testing::internal::CaptureStderr();
    const std::string damaged = run(map);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(damaged.substr(0, 2), "6 ") << damaged;
    EXPECT_EQ(damaged.substr(damaged.size() - 7), " call 6") << damaged;
    spill(path, text);
    EXPECT_EQ(run(map), whole);
  }
}

TEST_F(TableDamageTest, SegmentListsFailClosed) {
  ASSERT_EQ(QvrLocal_Open(*session_), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_BeginCall(*session_), QVR_RC_OK);
  QvrAppGroupInfo group{};
  ASSERT_EQ(QvrLocal_GetAppGroup(*session_, 5001, &group), QVR_RC_OK);
  for (const char* name : {"S1", "S2"}) {
    QvrSegmentInfo seg{};
    seg.agid = 5001;
    std::strncpy(seg.name, name, sizeof seg.name - 1);
    seg.startDate = 100;
    seg.stopDate = 200;
    seg.maxRows = 1000;
    ASSERT_EQ(QvrLocal_AddSegment(*session_, &group, &seg), QVR_RC_OK);
  }
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  QvrLocal_EndCall(*session_, QVR_RC_OK);
  check("seg", [](QvrSession* s) {
    QvrSegmentInfo seg{};
    QvrReqRc rc = QvrLocal_ListSegments(s, 5001, 0, 0, 0, nullptr, 0, &seg);
    std::string out = std::to_string(rc);
    for (; rc == QVR_RC_OK; rc = QvrLocal_NextSegment(s, &seg)) out += " " + std::string(seg.name);
    return out;
  });
}

// ---- Segment index and row files --------------------------------------------

class SegmentDamageTest : public ::testing::Test {
 protected:
  SegmentDamageTest() : seg_({{"ACCOUNT", 'S', 8}, {"CUSTNO", 'I'}, {"AMOUNT", 'D'}}) {}

  void SetUp() override {
    std::vector<RowValues> rows;
    for (int i = 0; i < 3000; ++i) {
      rows.push_back({{"A-" + std::to_string(i % 13)}, {"", 1000 + i % 7}, {"", 0, i / 4.0}});
    }
    ASSERT_EQ(seg_.load(rows), 0);
  }

  // The hits of a few searches, or nothing when the segment does not open.
  std::optional<std::vector<std::vector<int64_t>>> answers() {
    seg_.segment.reset();
    if (seg_.open() != 0) return std::nullopt;
    std::vector<std::vector<int64_t>> all;
    for (const char* where : {"CUSTNO = 1003", "ACCOUNT LIKE 'A-1%'", "AMOUNT > 700"}) all.push_back(*seg_.search(where));
    seg_.segment.reset();
    return all;
  }

  void check(const std::string& path, const std::vector<Damage>& kinds) {
    const auto whole = answers();
    ASSERT_TRUE(whole);
    const std::string bytes = slurp(path);
    for (const Damage& d : kinds) {
      SCOPED_TRACE(d.name);
      spill(path, d.apply(bytes));
      fs::remove(path + "-lock");
      const auto damaged = answers();
      // Each search answers as on the whole file, or fails and says so ({-1}).
      for (size_t i = 0; damaged && i < damaged->size(); ++i) {
        if ((*damaged)[i] != (*whole)[i] && (*damaged)[i] != std::vector<int64_t>{-1}) {
          ADD_FAILURE() << "search " << i << " answered other rows";
        }
      }
      spill(path, bytes);
    }
    EXPECT_EQ(answers(), whole);
  }

  SegmentFixture seg_;
};

TEST_F(SegmentDamageTest, IndexFileDamage) {
  const size_t page = 4096;
  check(seg_.env_.indexDir + "AAA/00000001.ind",
        {{"emptied", [](const std::string&) { return std::string(); }},
         {"one page", [&](const std::string& b) { return b.substr(0, page); }},
         {"cut at a page inside", [&](const std::string& b) { return b.substr(0, (b.size() / page / 2) * page); }},
         {"last page cut", [&](const std::string& b) { return b.substr(0, b.size() - page); }},
         {"meta pages zeroed", [&](const std::string& b) { return std::string(2 * page, '\0') + b.substr(2 * page); }}});
}

TEST_F(SegmentDamageTest, RowFileDamage) {
  // Record length 42 + 8 + 4 + 8 = 62; the first record lies at 62.
  const size_t length = 62;
  auto flip = [length](size_t row, size_t at, uint8_t to) {
    return [=](const std::string& b) {
      std::string d = b;
      d[length * (row + 1) + at] = static_cast<char>(to);
      return d;
    };
  };
  check(seg_.dataFile(), {{"zero bytes before the locator", flip(3, 1, 0x41)},
                          {"object name", flip(5, 4 + 2, 0x01)},
                          {"compression letter", flip(7, 4 + 28, 'q')},
                          {"zero byte after the locator", flip(9, 41, 0x7F)},
                          {"text cell", flip(14, 42 + 3, 0x02)},
                          {"floating cell not a number", [&](const std::string& b) {
                             std::string d = b;
                             const char nan[8] = {'\x7f', '\xf8', 0, 0, 0, 0, 0, 0};
                             std::memcpy(&d[length * 21 + 42 + 12], nan, 8);
                             return d;
                           }},
                          {"cut inside a record", [&](const std::string& b) { return b.substr(0, b.size() - 30); }},
                          {"header", flip(static_cast<size_t>(-1), 3, 'x')}});
}

// A segment whose second field is its segment-date field: a condition on it
// is tested on the rows another condition leaves, so the rows' number cells
// decide the hits.
class DateCellDamageTest : public ::testing::Test {
 protected:
  DateCellDamageTest() : seg_({{"ACCOUNT", 'S', 8}, {"POSTED", 'I', 0, 0x04}, {"AMOUNT", 'D'}}) {}

  void SetUp() override {
    std::vector<RowValues> rows;
    for (int i = 0; i < 400; ++i) {
      rows.push_back({{"A-" + std::to_string(i % 4)}, {"", 19000 + i % 9}, {"", 0, i * 0.25}});
    }
    ASSERT_EQ(seg_.load(rows), 0);
    ASSERT_EQ(seg_.open(), 0);
  }

  // Record length 42 + 8 + 4 + 8 = 62; the first record lies at 62.
  static constexpr size_t kLength = 62;
  SegmentFixture seg_;
};

TEST_F(DateCellDamageTest, AFlippedByteInANumberCellFailsTheSearch) {
  const char* where = "ACCOUNT = 'A-1' AND POSTED = 19001 AND AMOUNT < 60";
  const auto whole = seg_.search(where);
  ASSERT_TRUE(whole);
  ASSERT_FALSE(whole->empty());
  const std::string bytes = slurp(seg_.dataFile());
  // Row 37 holds A-1 and 19001; the cells of its date field and its amount.
  struct Flip {
    const char* name;
    size_t at;
    uint8_t to;
  } flips[] = {{"date cell, high byte", 50, 0x40},
               {"date cell, sign", 50, 0x80},
               {"date cell, second byte", 51, 0x7F},
               {"amount cell, exponent", 54, 0x7F},
               {"amount cell, sign", 54, 0xC0}};
  for (const Flip& f : flips) {
    SCOPED_TRACE(f.name);
    std::string damaged = bytes;
    damaged[kLength * (37 + 1) + f.at] = static_cast<char>(f.to);
    spill(seg_.dataFile(), damaged);
    EXPECT_EQ(seg_.search(where), std::vector<int64_t>{-1});
    spill(seg_.dataFile(), bytes);
    EXPECT_EQ(seg_.search(where), whole);
  }
}

TEST_F(DateCellDamageTest, ADataFileCutShortWhileASearchReadsItFailsTheSearch) {
  auto expr = local::QvrSeg_ParseWhere(*seg_.segment, "ACCOUNT LIKE 'A-%'");
  ASSERT_TRUE(expr);
  QvrDocRecord* hit = nullptr;
  ASSERT_EQ(local::QvrSeg_Search(seg_.env_, *seg_.segment, seg_.search_, *expr, &seg_.group_, &hit, true), 1);
  // Another process cuts the file to its first page while the hits are read.
  std::filesystem::resize_file(seg_.dataFile(), 4096);
  int r = 1;
  int hits = 1;
  while (r == 1 && hits < 1000) {
    r = local::QvrSeg_NextHit(*seg_.segment, seg_.search_, &seg_.group_, &hit);
    if (r == 1) ++hits;
  }
  QvrXdr_FreeHitRecord(&seg_.group_, &hit);
  EXPECT_EQ(r, -1);
  EXPECT_LT(hits, 4096 / static_cast<int>(kLength));
  // The segment stays usable: its searches fail, they do not bring the process down.
  EXPECT_EQ(seg_.search("AMOUNT > 50"), std::vector<int64_t>{-1});
}

// ---- Stored objects of each compression type --------------------------------

std::string pack(char type, const std::string& data) {
  QvrCmpStream* s = nullptr;
  if (QvrCmp_Open('N', type, 0, 0, nullptr, &s) != QVRCMP_OK) return {};
  std::string out;
  std::vector<char> buf(65536);
  size_t produced = 0;
  int r;
  while ((r = QvrCmp_Process(s, data.data(), data.size(), buf.data(), buf.size(), &produced)) == QVRCMP_OUTPUT) {
    out.append(buf.data(), produced);
  }
  while ((r = QvrCmp_Process(s, nullptr, 0, buf.data(), buf.size(), &produced)) == QVRCMP_OUTPUT) {
    out.append(buf.data(), produced);
  }
  QvrCmp_Close(s);
  return out;
}

class ObjectDamageTest : public StorageTest {};

TEST_F(ObjectDamageTest, EveryCompressionTypeFailsClosed) {
  build(model());
  open();
  const std::string data = patterned(90000, 3);
  QvrAppInfo app{};
  app.docType = 'L';
  for (char type : {'N', 'O', 'L', '3', '4', '5', 'Z'}) {
    const std::string packed = type == 'N' ? data : pack(type, data);
    ASSERT_FALSE(packed.empty());
    struct Case {
      const char* name;
      std::string object;
      uint32_t length;
    };
    std::string zeroed = packed;
    std::memset(&zeroed[packed.size() / 2], 0, 24);
    std::vector<Case> cases = {{"whole", packed, static_cast<uint32_t>(data.size())},
                               {"cut short", packed.substr(0, packed.size() * 2 / 3), static_cast<uint32_t>(data.size())},
                               {"absurd length", packed, 0x7FFFFFF0u}};
    if (type != 'N') cases.push_back({"bytes zeroed", zeroed, static_cast<uint32_t>(data.size())});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(1, type) + " " + c.name);
      writeObject("9FAA", c.object);
      archive::Locator l;
      l.objectName = "9FAA";
      l.offset = 0;
      l.length = c.length;
      l.comp = type;
      l.compOffset = 0;
      l.compLength = static_cast<uint32_t>(c.object.size());
      SinkRecord rec;
      session()->callbackCookie = &rec;
      const QvrReqRc rc = QvrSm_RetrieveDocument(session(), &group_, &app, node(), hitFor(l), 'L', 'N', nullptr,
                                                 nullptr, recordSink);
      session()->callbackCookie = nullptr;
      if (std::string(c.name) == "whole") {
        EXPECT_EQ(rc, QVR_RC_OK);
      }
      if (rc == QVR_RC_OK) {
        EXPECT_TRUE(rec.data == data) << rec.data.size() << " bytes delivered as success";
      } else {
        EXPECT_EQ(rc, QVR_RC_FAILURE);
      }
    }
  }
}

}  // namespace
}  // namespace ostrell::test
